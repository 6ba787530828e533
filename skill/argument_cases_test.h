/*
 * Holds the expected usage text, a builder for the accepted-options note, and a table of argument
 * lists with their expected error output and exit code. Exit 0 goes only with help given before
 * any subcommand. Every other case exits 2, and help after a subcommand prints the usage followed
 * by that subcommand's option list.
 */
#pragma once
// The argument paths of quorlin_skill as data: each argument list with the exact standard
// error (LF line ends; the program's text-mode standard error writes CR LF) and the exit code.
// Standard output is empty on all of them. skill_options_test.cpp runs the table through the
// grammar, tests/e2e/skill_e2e_test.cpp through the packaged program.

#include <ostream>
#include <string>
#include <vector>

namespace mml::test {

// The usage text alone is the whole output for help and for argument lists that never reach a
// usable subcommand; it also follows the error line for an invalid subcommand.
inline const std::string kUsage =
    "usage: quorlin_skill [-h] [--exe EXE] {status,download,preflight,scan,parse} ...\n"
    "\n"
    "\n"
    "positional arguments:\n"
    "  {status,download,preflight,scan,parse}\n"
    "    status       查找 EXE 并查询 Quorlin 状态\n"
    "    download     从Veltane官网下载软件\n"
    "    preflight    统计输入文件并执行预检\n"
    "    scan         扫描可导出的报表\n"
    "    parse        安全解析 MML TXT 文件\n"
    "\n"
    "optional arguments:\n"
    "  -h, --help    显示帮助\n"
    "  --exe EXE     显式指定 Quorlin EXE\n";

// Appended after the usage when help follows a subcommand; the command is named as given, even
// when it is not a valid subcommand, and the option list is the same for each.
inline std::string accepts(const std::string& command) {
  return "subcommand " + command
         + " accepts: --model-name --consent --destination --input --request-id --output "
           "--output-format --split-mode --compress --report --all-reports --instruction "
           "--timeout\n";
}

struct ArgumentCase {
  std::string name;  // a test name: letters, digits and "_"
  std::vector<std::string> args;
  std::string err;
  // 2 for every rejected list and for help after a subcommand; 0 only for help before one.
  int exit_code;
};

// Test names and failure messages show the case's name instead of its bytes.
inline void PrintTo(const ArgumentCase& c, std::ostream* os) {
  *os << c.name;
}

// Options match only in full and in exact case, and "--opt=value" is not split. --exe after a
// subcommand, or a subcommand option before one, is refused. Only the first unrecognized argument
// is reported. An option's value is the next argument even when it looks like an option. An empty
// --output counts as missing, and --model-name is reported before --input.
inline const std::vector<ArgumentCase>& argument_cases() {
  // --timeout takes only plain decimal integers: a trailing blank, hexadecimal, an empty value or
  // a lone sign is refused. The choices of --output-format and --split-mode match in exact case,
  // and an invalid subcommand is named whatever its case or script.
  static const std::vector<ArgumentCase> cases = {
      {"NoArguments", {}, kUsage, 2},
      {"HelpAlone", {"--help"}, kUsage, 0},
      {"ShortHelpAlone", {"-h"}, kUsage, 0},
      {"HelpAfterExe", {"--exe", "x", "-h"}, kUsage, 0},
      {"HelpBeforeAnInvalidSubcommand", {"-h", "bogus"}, kUsage, 0},
      {"ExeAlone", {"--exe"}, kUsage, 2},
      {"ExeValueOnly", {"--exe", "status"}, kUsage, 2},
      {"TrailingExeAfterItsValue", {"--exe", "a", "--exe"}, kUsage, 2},
      {"EmptyArgument", {""}, kUsage, 2},
      {"SingleDash", {"-"}, kUsage, 2},
      {"SubcommandOptionBeforeSubcommand", {"--model-name", "m", "status"}, kUsage, 2},
      {"HelpAfterSubcommand", {"status", "--help"}, kUsage + accepts("status"), 2},
      {"ShortHelpAfterOptions", {"parse", "--model-name", "m", "-h"}, kUsage + accepts("parse"), 2},
      {"HelpAfterAnInvalidSubcommand", {"bogus", "-h"}, kUsage + accepts("bogus"), 2},
      {"InvalidSubcommand",
       {"bogus"},
       "error: argument {status,download,preflight,scan,parse}: invalid choice: 'bogus'\n" + kUsage,
       2},
      {"InvalidSubcommandInCapitals",
       {"STATUS"},
       "error: argument {status,download,preflight,scan,parse}: invalid choice: 'STATUS'\n"
           + kUsage,
       2},
      {"InvalidSubcommandInChinese",
       {"状态"},
       "error: argument {status,download,preflight,scan,parse}: invalid choice: '状态'\n" + kUsage,
       2},
      {"InvalidSubcommandThenUnrecognizedOption",
       {"bogus", "--nope"},
       "error: unrecognized arguments: --nope\n",
       2},
      {"ExeAfterSubcommand", {"status", "--exe", "x"}, "error: unrecognized arguments: --exe\n", 2},
      {"AbbreviatedOption",
       {"status", "--model", "m"},
       "error: unrecognized arguments: --model\n",
       2},
      {"OptionInOtherCase",
       {"status", "--Consent"},
       "error: unrecognized arguments: --Consent\n",
       2},
      {"OptionWithEqualsSign",
       {"status", "--model-name=m"},
       "error: unrecognized arguments: --model-name=m\n",
       2},
      {"StrayPositional",
       {"scan", "--model-name", "m", "--input", "a", "b"},
       "error: unrecognized arguments: b\n",
       2},
      {"FirstErrorWins",
       {"status", "--bogus", "--timeout", "x"},
       "error: unrecognized arguments: --bogus\n",
       2},
      {"MissingModelNameValue",
       {"status", "--model-name"},
       "error: argument --model-name: expected one argument\n",
       2},
      {"MissingInputValue",
       {"scan", "--model-name", "m", "--input"},
       "error: argument --input: expected one argument\n",
       2},
      {"MissingTimeoutValue",
       {"parse", "--timeout"},
       "error: argument --timeout: expected one argument\n",
       2},
      {"OutputFormatInCapitals",
       {"parse", "--output-format", "XLSX"},
       "error: argument --output-format: invalid choice: XLSX (choose from 'csv', 'xlsx', 'db')\n",
       2},
      {"UnknownSplitMode",
       {"parse", "--split-mode", "some"},
       "error: argument --split-mode: invalid choice: some (choose from 'partial', 'all', "
       "'none')\n",
       2},
      {"TimeoutWithLetters",
       {"parse", "--timeout", "5x"},
       "error: argument --timeout: invalid int value: '5x'\n",
       2},
      {"TimeoutWithTrailingBlank",
       {"parse", "--timeout", "5 "},
       "error: argument --timeout: invalid int value: '5 '\n",
       2},
      {"TimeoutEmpty",
       {"parse", "--timeout", ""},
       "error: argument --timeout: invalid int value: ''\n",
       2},
      {"TimeoutSignOnly",
       {"parse", "--timeout", "-"},
       "error: argument --timeout: invalid int value: '-'\n",
       2},
      {"TimeoutHexadecimal",
       {"parse", "--timeout", "0x10"},
       "error: argument --timeout: invalid int value: '0x10'\n",
       2},
      {"ModelNameMissing",
       {"scan", "--input", "a"},
       "error: the following arguments are required: --model-name\n",
       2},
      {"InputTakesTheNextOptionAsItsValue",
       {"scan", "--input", "--model-name"},
       "error: the following arguments are required: --model-name\n",
       2},
      {"InputMissing",
       {"preflight", "--model-name", "m"},
       "error: the following arguments are required: --input\n",
       2},
      {"OutputMissing",
       {"parse", "--model-name", "m", "--input", "a"},
       "error: the following arguments are required: --output\n",
       2},
      {"OutputEmpty",
       {"parse", "--model-name", "m", "--input", "a", "--output", ""},
       "error: the following arguments are required: --output\n",
       2},
      {"ModelNameCheckedBeforeInput",
       {"parse"},
       "error: the following arguments are required: --model-name\n",
       2},
  };
  // A reference to the static table, valid until the program exits.
  return cases;
}

}  // namespace mml::test
