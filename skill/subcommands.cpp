/*
 * Runs one skill subcommand and prints its one JSON result. run_skill_command handles the
 * arguments, then run_subcommand either runs download directly or resolves the parser program and
 * passes it to print_bridge_call. print_bridge_call checks the report selection, fills the request
 * id, builds the request and calls the bridge. Exceptions derived from std::exception are caught
 * at each stage and printed as objects with ok false and exit code 2. Every printed object goes
 * through print_result_json.
 */
#include "skill/subcommands.h"

#include <algorithm>
#include <exception>
#include <string>

#include "core/errors.h"
#include "core/release_urls.h"
#include "core/sensitive_keys.h"
#include "core/text.h"
#include "core/versions.h"

namespace mml {

namespace {

// Base shape of every error result built here: ok false, a machine-readable code and a human
// message. Callers add further members such as next_action or the download links.
JsonValue failure(const char* code, const std::string& message) {
  JsonValue result = JsonValue::make_object();
  result.set("ok", false);
  result.set("code", code);
  result.set("message", message);
  return result;
}

// A failure that points the agent at the vendor's download page and release manifest.
JsonValue download_failure(const char* code, const std::string& message) {
  // Reuses failure, so code, message and ok stay the same and only the two link members are added.
  JsonValue result = failure(code, message);
  result.set("download_page_url", kDownloadPageUrl);
  result.set("manifest_url", kManifestUrl);
  return result;
}

// Copies the strings in order. An empty vector gives [], which is how a parse request with
// --all-reports sends its reports.
JsonValue string_array(const std::vector<std::string>& items) {
  JsonValue array = JsonValue::make_array();
  for (const std::string& item : items) {
    array.push_back(item);
  }
  return array;
}

// These three commands send input files and a request id; status sends neither, and download never
// builds a request. The same test decides what build_skill_request includes and whether an id is
// generated and echoed into the response.
bool takes_request_id(const std::string& command) {
  return command == "preflight" || command == "scan" || command == "parse";
}

// Exactly one of the two forms: one or more --report, or --all-reports alone.
bool report_selection_is_valid(const SkillOptions& options) {
  // Valid when reports is empty and all_reports is set, or reports is non-empty and all_reports is
  // not. Neither form (no report, no flag) and both forms together are rejected.
  return options.reports.empty() == options.all_reports;
}

int print_download(const SkillOptions& options, const SkillServices& services, std::FILE* out) {
  // Consent is checked before any service call, so without --consent nothing is downloaded and the
  // locator never runs.
  if (!options.consent) {
    return print_result_json(
        failure("download_consent_required", "下载前必须获得用户明确授权。"), 2, out);
  }
  try {
    // The download service's own object is printed as is, so its ok decides the exit code. Only a
    // thrown exception becomes download_failed with the download links.
    const JsonValue result = services.download_latest_parser(options.destination);
    return print_result_json(result, result_exit_code(result), out);
  } catch (const std::exception& error) {
    return print_result_json(download_failure("download_failed", error.what()), 2, out);
  }
}

int print_bridge_call(const SkillOptions& options,
                      const SkillServices& services,
                      const std::wstring& parser_exe,
                      std::FILE* out) {
  try {
    // Checked only for parse, and only after a parser program was found, so a missing program is
    // reported ahead of a bad report selection.
    if (options.command == "parse" && !report_selection_is_valid(options)) {
      JsonValue result =
          failure("report_selection_required",
                  "必须提供一个或多个 --report，或在用户明确选择全部时提供 --all-reports。");
      result.set("next_action", "ask_user_for_report_selection");
      return print_result_json(result, 2, out);
    }
    std::string request_id;
    if (takes_request_id(options.command)) {
      // An explicit --request-id wins. An empty one counts as absent, and a new id comes from
      // random_id, which may throw; that exception is caught below as exe_invoke_failed.
      request_id = options.request_id.empty() ? services.random_id() : options.request_id;
    }
    const JsonValue request = build_skill_request(options, request_id);
    // The bridge path is passed on even when empty; invoke_bridge decides what to do with it.
    const std::wstring bridge = services.find_bridge_program();
    JsonValue response =
        services.invoke_bridge(bridge, parser_exe, request, bridge_limit_seconds(options));
    if (takes_request_id(options.command)) {
      // Added only when the response lacks the member, so a request_id the parser returned, even a
      // null one, is kept.
      response.insert_if_absent("request_id", request_id);
    }
    return print_result_json(response, result_exit_code(response), out);
  } catch (const SkillTimeoutError&) {
    // Listed before the std::exception handler so a timeout gets its own code. The message comes
    // from a newly constructed SkillTimeoutError, not from the caught object.
    return print_result_json(failure("exe_timeout", SkillTimeoutError().what()), 2, out);
  } catch (const std::exception& error) {
    // Any other failure in id generation, bridge search or the bridge call becomes
    // exe_invoke_failed, with the exception text as the message.
    return print_result_json(failure("exe_invoke_failed", error.what()), 2, out);
  }
}

}  // namespace

ParserExeResolution resolve_parser_exe_for_cli(const SkillOptions& options,
                                               const SkillServices& services) {
  // --exe is passed through unchanged. The locator puts a usable program in best_path, or an
  // outdated one in too_old_path.
  const ParserExeLocation location = services.locate_parser_exe(options.exe);
  if (!location.best_path.empty()) {
    // The error is a default JsonValue here; callers test exe_path, not error, to tell whether
    // resolution succeeded.
    return {location.best_path, JsonValue()};
  }
  // The minimum version is written into the upgrade message so the user sees which version is
  // required.
  const std::string minimum = version_text(min_parser_version());
  // Reached only when no usable path exists. An outdated find gives the upgrade object and no find
  // at all gives not-found; both carry the download links.
  if (!location.too_old_path.empty()) {
    return {std::wstring(),
            download_failure("software_upgrade_required",
                             "已找到 Quorlin，但版本低于 " + minimum
                                 + "，必须经用户授权重新下载官网最新 EXE，校验通过后才能调用。")};
  }
  return {std::wstring(),
          download_failure(
              "software_not_found",
              "本机未找到 Quorlin EXE。必须经用户授权从官网下载最新 EXE，校验通过后才能调用。")};
}

// Members are added in three tiers: the four shared ones for every command, then input_files and
// request_id for preflight, scan and parse, then the output and report options for parse only. For
// status the request_id argument is never read.
JsonValue build_skill_request(const SkillOptions& options, const std::string& request_id) {
  JsonValue request = JsonValue::make_object();
  request.set("action", options.command);
  request.set("ai_model_name", options.model_name);
  request.set("skill_id", kSkillId);
  request.set("skill_version", kOwnVersionText);
  if (!takes_request_id(options.command)) {
    return request;
  }
  request.set("input_files", string_array(options.inputs));
  request.set("request_id", request_id);
  if (options.command != "parse") {
    return request;
  }
  request.set("output_path", options.output);
  request.set("output_format", options.output_format);
  request.set("split_mode", options.split_mode);
  request.set("compress_output", options.compress);
  request.set("reports", string_array(options.reports));
  request.set("select_all_reports", options.all_reports);
  request.set("instruction", options.instruction);
  return request;
}

// Example: parse with --timeout 30 gets 60 and with 7200 gets 7200. Status gets 60, and preflight,
// scan and any other command get 120.
std::int32_t bridge_limit_seconds(const SkillOptions& options) {
  if (options.command == "status") {
    return kStatusLimitSeconds;
  }
  if (options.command == "parse") {
    return std::max(kParseMinLimitSeconds, options.timeout);
  }
  return kScanLimitSeconds;
}

int result_exit_code(const JsonValue& result) {
  // Per the tests, true and non-zero integers count as ok. 1.0, strings, null, arrays and a
  // missing ok all give 2.
  return result.get("ok").is_truthy() ? 0 : 2;
}

int print_result_json(const JsonValue& result, int exit_code, std::FILE* out) {
  // Sensitive members are removed only when printing, so exit-code decisions made before this
  // still see the full object.
  const std::string text = strip_sensitive_keys(result).dump_pretty() + "\n";
  std::fwrite(text.data(), 1, text.size(), out);
  // Flushed so the whole object is written before the caller exits with the returned code.
  std::fflush(out);
  return exit_code;
}

int run_subcommand(const SkillOptions& options, const SkillServices& services, std::FILE* out) {
  // download skips parser resolution entirely.
  if (options.command == "download") {
    return print_download(options, services, out);
  }
  ParserExeResolution resolution;
  try {
    // A locator exception is printed as a result before any bridge work, instead of leaving the
    // run.
    resolution = resolve_parser_exe_for_cli(options, services);
  } catch (const std::exception& error) {
    return print_result_json(failure(kParserSearchFailedCode, error.what()), 2, out);
  }
  if (resolution.exe_path.empty()) {
    // An empty exe_path means error holds the not-found or upgrade object.
    return print_result_json(resolution.error, 2, out);
  }
  return print_bridge_call(options, services, resolution.exe_path, out);
}

int run_skill_command(const std::vector<std::string>& args,
                      const SkillServices& services,
                      std::FILE* out,
                      std::FILE* err) {
  SkillOptions options;
  // A value means argument handling ended the run and its message already went to err; nothing is
  // printed to out.
  if (const std::optional<int> code = parse_skill_arguments(args, options, err)) {
    return *code;
  }
  return run_subcommand(options, services, out);
}

}  // namespace mml
