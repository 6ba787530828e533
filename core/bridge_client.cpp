/*
 * Runs the parser program through a bridge child process. invoke_bridge makes a uniquely named
 * work directory in the system temporary directory, writes the request there, and starts the
 * bridge with the request and response paths on its command line. It then reads back the response
 * file the bridge leaves. The WorkDirectoryGuard made right after the directory exists removes it
 * on every later exit, including each throw below. A time-out is reported before the response is
 * looked at; the response is then read under a cap, required to be a JSON object, and stripped of
 * sensitive keys.
 */
#include "core/bridge_client.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/crypto.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/process.h"
#include "core/sensitive_keys.h"
#include "core/text.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

// Followed by a random_id, so concurrent calls never share a directory.
constexpr wchar_t kWorkDirectoryPrefix[] = L"quorlin-veltane-";
// Used both for a JSON syntax error and for valid JSON of another kind, so callers see one message
// for either.
constexpr char kNotAnObject[] = "EXE 返回的 Skill 响应不是 JSON 对象。";

fs::path system_temp_directory() {
  // The platform's temporary path; the library also requires it to name an existing directory.
  std::error_code error;
  // The error_code overload turns a missing or unusable directory into the fixed message below
  // instead of a filesystem_error.
  fs::path temp = fs::temp_directory_path(error);
  if (error || temp.empty()) {
    throw std::runtime_error("无法确定临时目录。");
  }
  return temp;
}

JsonValue parse_response(const std::string& bytes) {
  JsonValue response;
  try {
    response = parse_json(bytes);
  } catch (const JsonError&) {
    throw std::runtime_error(kNotAnObject);
  }
  if (response.kind != JsonKind::Object) {
    throw std::runtime_error(kNotAnObject);
  }
  return response;
}

}  // namespace

JsonValue invoke_bridge(const std::wstring& bridge_exe,
                        const std::wstring& parser_exe,
                        const JsonValue& request,
                        std::int32_t timeout_seconds) {
  // Checked before anything is created, so an empty path leaves the temporary directory untouched.
  if (bridge_exe.empty()) {
    throw std::runtime_error("未找到与当前版本一致的官方 Skill Bridge/MCP Server EXE。");
  }
  const fs::path work_dir =
      system_temp_directory() / (kWorkDirectoryPrefix + utf8_to_wide(random_id()));
  std::error_code error;
  fs::create_directories(work_dir, error);
  if (error) {
    throw std::runtime_error("无法创建临时目录。");
  }
  // Made only after creation succeeded; from here on every throw, including those of write_file
  // and run_process, removes the directory and whatever the children put in it.
  const WorkDirectoryGuard work_dir_guard(work_dir.wstring());

  const fs::path request_path = work_dir / L"request.json";
  const fs::path response_path = work_dir / L"response.json";
  // Written whole, sensitive members included; only the response is stripped.
  write_file(request_path.wstring(), request.dump_pretty());

  const std::vector<std::string> arguments = {
      wide_to_utf8(bridge_exe),
      "--bridge-invoke",
      "--bridge-client-exe",
      wide_to_utf8(parser_exe),
      "--bridge-request",
      wide_to_utf8(request_path.wstring()),
      "--bridge-response",
      wide_to_utf8(response_path.wstring()),
  };
  const ProcessResult result = run_process(arguments, timeout_seconds);
  if (result.timed_out) {
    throw SkillTimeoutError();
  }
  // The exit code only matters when there is no response: a bridge that wrote one and exited
  // with the parser program's non-zero code still delivers it.
  if (!fs::is_regular_file(response_path, error)) {
    // A directory at the response path also fails this check, as does a failure of the check
    // itself.
    throw std::runtime_error("官方桥接程序未生成响应（退出码 " + std::to_string(result.exit_code)
                             + "）。" + trim(result.stderr_tail));
  }
  // The cap is applied before parsing, so an oversized file throws read_file_capped's message
  // naming the response path.
  return strip_sensitive_keys(
      parse_response(read_file_capped(response_path.wstring(), kBridgeResponseCap)));
}

JsonValue invoke_parser_exe(const std::wstring& parser_exe,
                            const JsonValue& request,
                            std::int32_t timeout_seconds) {
  // The running program serves as its own bridge.
  return invoke_bridge(own_exe_path(), parser_exe, request, timeout_seconds);
}

}  // namespace mml
