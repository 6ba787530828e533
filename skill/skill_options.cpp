/*
 * Parses the quorlin_skill command line into one SkillOptions and writes either the usage text or
 * one error line to the stream it is given. parse_skill_arguments reads the global --exe and
 * -h/--help up to the first argument that does not begin with '-', which it takes as the
 * subcommand name. It then passes the rest to parse_subcommand_options, which looks each argument
 * up in kSubcommandOptions, checks any value with refusal and stores it through the row's store
 * function. The subcommand name and the options that preflight, scan and parse require are checked
 * only after every option has parsed, so an unrecognized option is reported before an unknown
 * subcommand.
 */
#include "skill/skill_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace mml {

namespace {

// refusal lists these in this order inside the invalid-choice line.
constexpr std::string_view kOutputFormats[] = {"csv", "xlsx", "db"};
constexpr std::string_view kSplitModes[] = {"partial", "all", "none"};

// The short descriptions of the usage text, in the order of kSubcommands.
constexpr std::string_view kSubcommandDescriptions[] = {
    "查找 EXE 并查询 Quorlin 状态",
    "从Veltane官网下载软件",
    "统计输入文件并执行预检",
    "扫描可导出的报表",
    "安全解析 MML TXT 文件",
};
// The padded width of a subcommand name in the usage text, so that every description starts in one
// column after the four-space indent; a name of 13 bytes or more gets no padding.
constexpr std::size_t kDescriptionColumn = 13;

// One row per option: its name, how it reads its argument, and where the argument goes.
// clang-format off
const SubcommandOption kSubcommandOptions[] = {
    {"--model-name", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.model_name = v; o.model_given = true; }},
    {"--consent", OptionValue::kNone, {},
     [](SkillOptions& o, const std::string&) { o.consent = true; }},
    {"--destination", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.destination = v; }},
    {"--input", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.inputs.push_back(v); }},
    {"--request-id", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.request_id = v; }},
    {"--output", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.output = v; }},
    {"--output-format", OptionValue::kChoice, kOutputFormats,
     [](SkillOptions& o, const std::string& v) { o.output_format = v; }},
    {"--split-mode", OptionValue::kChoice, kSplitModes,
     [](SkillOptions& o, const std::string& v) { o.split_mode = v; }},
    {"--compress", OptionValue::kNone, {},
     [](SkillOptions& o, const std::string&) { o.compress = true; }},
    {"--report", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.reports.push_back(v); }},
    {"--all-reports", OptionValue::kNone, {},
     [](SkillOptions& o, const std::string&) { o.all_reports = true; }},
    {"--instruction", OptionValue::kText, {},
     [](SkillOptions& o, const std::string& v) { o.instruction = v; }},
    // The value was checked by parse_timeout_value before it is stored.
    {"--timeout", OptionValue::kInteger, {},
     [](SkillOptions& o, const std::string& v) { o.timeout = *parse_timeout_value(v); }},
};
// clang-format on

void write(std::FILE* err, const std::string& text) {
  // fwrite with an explicit length and no format string, so a '%' in an echoed argument is written
  // as it is; the result is not checked.
  std::fwrite(text.data(), 1, text.size(), err);
}

// "{status,download,preflight,scan,parse}"
std::string subcommand_list() {
  std::string list = "{";
  for (std::string_view name : kSubcommands) {
    // A size above 1 means a name already follows the brace, so a comma goes before every name but
    // the first.
    if (list.size() > 1) {
      list += ',';
    }
    list += name;
  }
  return list + "}";
}

bool is_help(const std::string& argument) {
  // Only these two exact spellings count; "-help" or "--hel" are not help.
  return argument == "-h" || argument == "--help";
}

bool is_subcommand(const std::string& text) {
  return std::find(std::begin(kSubcommands), std::end(kSubcommands), text)
         != std::end(kSubcommands);
}

std::string accepts_line(const std::string& command) {
  // Every table row is listed whatever the command is, so only the command name differs between
  // subcommands, e.g. "subcommand scan accepts: --model-name --consent ... --timeout\n".
  std::string line = "subcommand " + command + " accepts:";
  for (const SubcommandOption& option : kSubcommandOptions) {
    line += ' ';
    line += option.name;
  }
  return line + "\n";
}

// "'csv', 'xlsx', 'db'"
std::string quoted_choices(std::span<const std::string_view> choices) {
  std::string text;
  for (std::string_view choice : choices) {
    if (!text.empty()) {
      text += ", ";
    }
    text += "'";
    text += choice;
    text += "'";
  }
  return text;
}

// The error line for a refused `argument` of `option`; empty when it is accepted.
std::string refusal(const SubcommandOption& option, const std::string& argument) {
  // Only kChoice and kInteger values can be refused; text values pass even when empty or shaped
  // like an option. For example, "--split-mode some" gives "error: argument --split-mode: invalid
  // choice: some (choose from 'partial', 'all', 'none')".
  const std::string prefix = "error: argument " + std::string(option.name) + ": ";
  switch (option.value) {
    case OptionValue::kChoice:
      if (std::find(option.choices.begin(), option.choices.end(), argument)
          == option.choices.end()) {
        return prefix + "invalid choice: " + argument + " (choose from "
               + quoted_choices(option.choices) + ")\n";
      }
      break;
    case OptionValue::kInteger:
      // For example, "--timeout 5x" gives "error: argument --timeout: invalid int value: '5x'".
      if (!parse_timeout_value(argument)) {
        return prefix + "invalid int value: '" + argument + "'\n";
      }
      break;
    case OptionValue::kNone:
    case OptionValue::kText:
      break;
  }
  return std::string();
}

const SubcommandOption* find_option(const std::string& name) {
  // This is a linear search by exact name, and the pointer refers into the static table. It is
  // nullptr for "--exe" and for any other name that is not in the table.
  for (const SubcommandOption& option : kSubcommandOptions) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

}  // namespace

std::span<const SubcommandOption> subcommand_options() {
  return kSubcommandOptions;
}

std::string usage_text() {
  const std::string list = subcommand_list();
  std::string text = "usage: quorlin_skill [-h] [--exe EXE] " + list + " ...\n";
  text += "\n\npositional arguments:\n  " + list + "\n";
  for (std::size_t i = 0; i < std::size(kSubcommands); ++i) {
    std::string name(kSubcommands[i]);
    // For example, "status" (6 bytes) gains 7 blanks, so its description starts 13 bytes after the
    // indent.
    name.resize(std::max(name.size(), kDescriptionColumn), ' ');
    text += "    " + name + std::string(kSubcommandDescriptions[i]) + "\n";
  }
  // Two blank lines after the usage line, five subcommand lines and this blank line make up the
  // fourteen newline-ended lines.
  text += "\noptional arguments:\n";
  text += "  -h, --help    显示帮助\n";
  text += "  --exe EXE     显式指定 Quorlin EXE\n";
  return text;
}

void print_usage(std::FILE* err) {
  write(err, usage_text());
}

std::optional<std::int32_t> parse_timeout_value(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll saturates at 64 bits where the Windows strtol (32-bit long) saturates at 32; the
  // clamp below gives both platforms the 32-bit result.
  errno = 0;
  const long long value = std::strtoll(begin, &end, 10);
  // end == begin catches input with no digits, such as "", " " or "+". The length check rejects
  // anything after the number: with "5x", strtoll stops after 1 byte of 2.
  if (end == begin || static_cast<std::size_t>(end - begin) != text.size()) {
    return std::nullopt;
  }
  // For example, "99999999999" reads in 64 bits and clamps to 2147483647, and "-99999999999"
  // clamps to -2147483648.
  return static_cast<std::int32_t>(std::clamp<long long>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool parse_subcommand_options(const std::vector<std::string>& args,
                              std::size_t first,
                              SkillOptions& options,
                              std::FILE* err) {
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& argument = args[i];
    // Help anywhere after the subcommand ends parsing here, and the caller then exits with 2. The
    // accepts line names options.command even when it is not a known subcommand, because that
    // check comes later.
    if (is_help(argument)) {
      write(err, usage_text() + accepts_line(options.command));
      return false;
    }
    const SubcommandOption* option = find_option(argument);
    // Options stored before an error stay in `options`; parsing stops at the first error.
    if (option == nullptr) {
      write(err, "error: unrecognized arguments: " + argument + "\n");
      return false;
    }
    if (option->value == OptionValue::kNone) {
      option->store(options, std::string());
      continue;
    }
    // For example, a trailing "--input" gives "error: argument --input: expected one argument".
    if (i + 1 >= args.size()) {
      write(err, "error: argument " + argument + ": expected one argument\n");
      return false;
    }
    // The value is taken without a lookup, so "--report --all-reports" stores "--all-reports" as a
    // report.
    const std::string& value = args[++i];
    const std::string refused = refusal(*option, value);
    if (!refused.empty()) {
      write(err, refused);
      return false;
    }
    // The value was checked first, so the kInteger row's store dereferences a parse that
    // succeeded.
    option->store(options, value);
  }
  return true;
}

std::optional<int> parse_skill_arguments(const std::vector<std::string>& args,
                                         SkillOptions& options,
                                         std::FILE* err) {
  std::size_t i = 0;
  // --exe takes the next argument whatever it is, so "--exe status status" sets exe to "status"
  // and the command to "status". A later --exe overwrites an earlier one.
  while (options.command.empty()) {
    if (i >= args.size()) {
      print_usage(err);
      return 2;
    }
    const std::string& argument = args[i];
    if (argument == "--exe" && i + 1 < args.size()) {
      options.exe = args[i + 1];
      i += 2;
    } else if (is_help(argument)) {
      print_usage(err);
      return 0;
    } else if (!argument.empty() && argument[0] != '-') {
      options.command = argument;
      ++i;
    } else {
      print_usage(err);
      return 2;
    }
  }

  if (!parse_subcommand_options(args, i, options, err)) {
    return 2;
  }

  // The invalid-choice line is followed by the full usage text.
  if (!is_subcommand(options.command)) {
    write(err,
          "error: argument " + subcommand_list() + ": invalid choice: '" + options.command + "'\n"
              + usage_text());
    return 2;
  }
  if (options.command == "preflight" || options.command == "scan" || options.command == "parse") {
    const char* missing = nullptr;
    // model_given is tested rather than model_name, because the default is not empty and an
    // explicit "" counts as given. Only the first missing option is named.
    if (!options.model_given) {
      missing = "--model-name";
    } else if (options.inputs.empty()) {
      missing = "--input";
    } else if (options.command == "parse" && options.output.empty()) {
      missing = "--output";
    }
    if (missing != nullptr) {
      write(err, std::string("error: the following arguments are required: ") + missing + "\n");
      return 2;
    }
  }
  // A download without --consent still reaches this point; that refusal is left to the subcommand.
  return std::nullopt;
}

}  // namespace mml
