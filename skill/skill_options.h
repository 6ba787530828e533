#pragma once
// The command line of quorlin_skill: global options, a subcommand, then the subcommand's
// options. Argument handling fills one SkillOptions and writes only to the error stream it is
// given (standard error in the program): the usage text, the accepts line of help after the
// subcommand, or exactly one error line. It never writes standard output.
//
// The subcommand options are one table (kSubcommandOptions); parsing, the accepts line and the
// invalid-choice lines are all driven by it. Option names compare byte for byte, without
// abbreviations, and an option and its value are always two arguments.
//
// Nothing here touches the file system, the environment or the OS; every function may run on
// any thread. Nothing throws except on memory exhaustion.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mml {

// One run's options, exactly as the command line gave them (no trimming, no path processing).
struct SkillOptions {
  std::string command;
  std::string exe;  // --exe before the subcommand
  std::string model_name = "unknown-ai-model";
  bool model_given = false;
  bool consent = false;
  std::string destination;
  std::vector<std::string> inputs;
  std::string request_id;
  std::string output;
  std::string output_format = "csv";
  std::string split_mode = "partial";
  bool compress = false;
  std::vector<std::string> reports;
  bool all_reports = false;
  std::string instruction = "解析并导出 MML TXT 数据";
  std::int32_t timeout = 3600;
};

// The five subcommands, in the order the usage text lists them.
inline constexpr std::string_view kSubcommands[] = {
    "status", "download", "preflight", "scan", "parse"};

// How a subcommand option reads its argument.
enum class OptionValue {
  kNone,    // a flag: no argument
  kText,    // any argument
  kChoice,  // one of `choices`
  kInteger  // a base-10 integer, read as strtol does and saturated to 32 bits
};

struct SubcommandOption {
  std::string_view name;
  OptionValue value;
  std::span<const std::string_view> choices;  // kChoice only
  // Stores the flag or the (already checked) argument.
  void (*store)(SkillOptions& options, const std::string& argument);
};

// The thirteen subcommand options, in the order of the accepts line.
std::span<const SubcommandOption> subcommand_options();

// The fourteen lines of the usage text, each ending in "\n".
std::string usage_text();
// Writes usage_text() to `err` (standard error in the program).
void print_usage(std::FILE* err);

// `text` read as strtol reads a base-10 number (leading white space and a sign allowed),
// saturated to the signed 32-bit range; nullopt when no digit was read or anything follows the
// number, trailing blanks included.
std::optional<std::int32_t> parse_timeout_value(const std::string& text);

// Parses args[first..] into `options`. False after writing one error line, or the usage text
// and the accepts line for -h/--help, to `err`.
bool parse_subcommand_options(const std::vector<std::string>& args,
                              std::size_t first,
                              SkillOptions& options,
                              std::FILE* err);

// The whole argument handling of one run (global options, subcommand options, then the
// subcommand name and the required options). Returns the exit code when the run ends here (0
// only for help before the subcommand), or nullopt when the subcommand should run.
std::optional<int> parse_skill_arguments(const std::vector<std::string>& args,
                                         SkillOptions& options,
                                         std::FILE* err);

}  // namespace mml
