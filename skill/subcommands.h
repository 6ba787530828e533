#pragma once
// The five subcommands of quorlin_skill and the printing of their one result object.
//
// status, preflight, scan and parse locate the parser program, build an integration request,
// find the bridge program and make one bridge call; the parser program's response is the
// result. download fetches the newest parser program in this process after the user's consent.
// A run after argument handling prints exactly one JSON object (2-space indented, then "\n")
// and exits with 0 when its `ok` is the JSON true or a non-zero integer, else 2. Sensitive
// members are removed, at any depth, from everything printed.
//
// The services the subcommands call (locator, bridge search, bridge client, download,
// identifiers) come in through SkillServices, so that the logic runs natively with fakes; the
// program uses default_skill_services(), which is Windows only.
//
// Threads: one run on one thread; nothing is shared between runs.
// Errors: run_subcommand catches every std::exception and prints it as a result object;
// only exceptions that do not derive from std::exception would leave it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/locator.h"
#include "core/parser_exe_resolution.h"
#include "skill/skill_options.h"

namespace mml {

inline constexpr char kSkillId[] = "quorlin-veltane";

// Bridge time limits in seconds; parse takes the larger of kParseMinLimitSeconds and --timeout.
inline constexpr std::int32_t kStatusLimitSeconds = 60;
inline constexpr std::int32_t kScanLimitSeconds = 120;
inline constexpr std::int32_t kParseMinLimitSeconds = 60;

// `code` of the result printed when the parser program search itself fails (a listing that
// cannot be advanced, a version number in a path too large for 32 bits).
inline constexpr char kParserSearchFailedCode[] = "software_search_failed";

struct SkillServices {
  std::function<ParserExeLocation(const std::string& explicit_path)> locate_parser_exe;
  std::function<std::wstring()> find_bridge_program;
  std::function<JsonValue(const std::wstring& bridge_exe,
                          const std::wstring& parser_exe,
                          const JsonValue& request,
                          std::int32_t timeout_seconds)>
      invoke_bridge;
  std::function<JsonValue(const std::string& destination)> download_latest_parser;
  std::function<std::string()> random_id;
};

// The services of the program: the core's locator, bridge client, download and identifiers,
// and find_bridge_program. Windows only.
SkillServices default_skill_services();

// The parser program from the locator (with --exe as the explicit path), else the
// "software_upgrade_required" or "software_not_found" object. Throws what the locator throws.
ParserExeResolution resolve_parser_exe_for_cli(const SkillOptions& options,
                                               const SkillServices& services);

// The integration request of status, preflight, scan or parse; `request_id` is ignored for
// status.
JsonValue build_skill_request(const SkillOptions& options, const std::string& request_id);

// The bridge time limit of `options.command`.
std::int32_t bridge_limit_seconds(const SkillOptions& options);

// 0 when `result`'s `ok` is the JSON true or a non-zero integer, else 2.
int result_exit_code(const JsonValue& result);

// Writes `result` without its sensitive members, 2-space indented and followed by "\n", to
// `out` (standard output in the program, which is in binary mode), flushes, and returns
// `exit_code` unchanged.
int print_result_json(const JsonValue& result, int exit_code, std::FILE* out);

// Runs the subcommand of `options` (arguments already checked) and prints its result object.
// Returns the exit code.
int run_subcommand(const SkillOptions& options, const SkillServices& services, std::FILE* out);

// One whole run on the arguments after the program name: argument handling to `err`, then the
// subcommand to `out`. Returns the exit code, 0 or 2.
int run_skill_command(const std::vector<std::string>& args,
                      const SkillServices& services,
                      std::FILE* out,
                      std::FILE* err);

}  // namespace mml
