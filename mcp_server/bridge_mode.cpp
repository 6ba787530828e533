/*
 * Checks and runs one bridge invocation. run_bridge_mode wraps run_checked and turns any
 * std::exception into one standard-error line and exit code 2. run_checked first resolves the
 * executable and the request file to canonical regular files. It then requires a non-empty
 * absolute response path, an MZ start and a matching version for the executable, and a request
 * holding a JSON object. Only after all of these pass does it create the response folder and start
 * the parser program. A time-out or a missing response file becomes std::runtime_error; otherwise
 * the child's exit code is returned.
 */
#include "mcp_server/bridge_mode.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/locator.h"
#include "core/process.h"
#include "core/text.h"
#include "core/versions.h"
#include "mcp_server/error_log.h"
#include "mcp_server/transport.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

constexpr char kInvalidExe[] = "Quorlin客户端不是有效的 Windows EXE。";
constexpr char kInvalidRequestFile[] = "本地集成请求文件无效。";
constexpr char kRequestTooLarge[] = "本地集成请求超过 2 MB 安全上限。";
constexpr char kRequestNotObject[] = "本地集成请求必须是 JSON 对象。";
constexpr char kInvalidResponsePath[] = "本地集成响应路径无效。";
// This is 2 * 1024 * 1024. The test below is strictly greater-than, so a request of exactly this
// many bytes is still accepted.
constexpr std::uintmax_t kMaxRequestBytes = 2097152;

// The canonical path of a real regular file (links and junctions followed), else
// std::invalid_argument with `message`.
std::wstring resolve_regular_file(const std::string& path, const char* message) {
  std::wstring resolved = canonical_regular_file(utf8_to_wide(path));
  if (resolved.empty()) {
    throw std::invalid_argument(message);
  }
  return resolved;
}

void check_request(const std::wstring& path) {
  // A size query that fails is treated like an oversized request, so the file is never read
  // without a known bound.
  std::error_code error;
  const std::uintmax_t size = fs::file_size(fs::path(path), error);
  if (error || size > kMaxRequestBytes) {
    throw std::invalid_argument(kRequestTooLarge);
  }
  JsonValue request;
  // Parse errors and well-formed non-objects both end in kRequestNotObject, so the caller gets one
  // message for any request that is not a JSON object.
  try {
    request = parse_json(read_file(path));
  } catch (const JsonError&) {
    throw std::invalid_argument(kRequestNotObject);
  }
  if (request.kind != JsonKind::Object) {
    throw std::invalid_argument(kRequestNotObject);
  }
}

int run_checked(const std::string& client_exe,
                const std::string& request_path,
                const std::string& response_path,
                int limit_seconds) {
  const std::wstring exe = resolve_regular_file(client_exe, kInvalidExe);
  const std::wstring request = resolve_regular_file(request_path, kInvalidRequestFile);
  const std::wstring response = absolute_path(utf8_to_wide(response_path));
  // The parser program would be handed an empty argument and write who knows where.
  if (response.empty()) {
    throw std::invalid_argument(kInvalidResponsePath);
  }
  if (!file_starts_with_mz(exe)) {
    throw std::invalid_argument(kInvalidExe);
  }
  // This runs after the MZ test, so a file that is not an executable is refused as invalid before
  // its version is read.
  if (!versions_match(exe_version(exe), own_version())) {
    throw std::invalid_argument(std::string("Quorlin客户端必须为 ") + kOwnVersionText + "。");
  }
  check_request(request);

  // Failures here are ignored on purpose: the child then writes no response, and the regular-file
  // check below reports it together with the exit code.
  std::error_code ignored;
  fs::create_directories(fs::path(response).parent_path(), ignored);
  // The parser program ends with this process: a caller that stops the bridge at its own limit
  // stops the parser program too, instead of leaving it to run with no limit at all.
  const ProcessResult result = run_process({wide_to_utf8(exe),
                                            "--integration-request",
                                            wide_to_utf8(request),
                                            "--integration-response",
                                            wide_to_utf8(response)},
                                           limit_seconds,
                                           ChildLifetime::kEndsWithRunner);
  // The time-out is checked before the response file, so a file left behind by a child that was
  // stopped never counts as success.
  if (result.timed_out) {
    throw std::runtime_error("Quorlin未生成安全响应（超时）。");
  }
  // A regular file at the response path is the only success test. A file that was already there
  // passes, and any exit code, nonzero included, is returned unchanged.
  std::error_code error;
  if (!fs::is_regular_file(fs::path(response), error)) {
    throw std::runtime_error("Quorlin未生成安全响应（退出码 " + std::to_string(result.exit_code)
                             + "）。");
  }
  return result.exit_code;
}

}  // namespace

std::string bridge_rejection_message(const std::exception& error) {
  return "bridge invocation rejected: " + exception_type_name(error) + ": " + error.what();
}

int run_bridge_mode(const std::string& client_exe,
                    const std::string& request_path,
                    const std::string& response_path,
                    int limit_seconds) {
  try {
    return run_checked(client_exe, request_path, response_path, limit_seconds);
  } catch (const std::exception& error) {
    log_stderr_line(bridge_rejection_message(error));
    // A parser program exiting with 2 gives the same code, so only the standard-error line tells a
    // rejection apart.
    return 2;
  }
}

}  // namespace mml
