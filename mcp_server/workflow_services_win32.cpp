/*
 * Builds the Windows record of workflow services once, on first use, and keeps it for the life of
 * the process. Progress files live in a job folder under the temporary directory, and identifiers
 * come from random_id. Bridge calls and output-path checks convert UTF-8 paths to wide strings for
 * the core helpers.
 */
#include "mcp_server/workflow_services.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/bridge_client.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/text.h"
#include "mcp_server/path_checks.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

// "<temp>\Quorlin\mcp_jobs"; relative to the current directory when the temporary directory
// cannot be had.
fs::path job_directory() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) {
    // With the temporary directory unavailable, the base is emptied, so the two folder names below
    // form a relative path.
    base.clear();
  }
  return base / L"Quorlin" / L"mcp_jobs";
}

std::string progress_path(const std::string& id) {
  const fs::path dir = job_directory();
  std::error_code ignored;
  // Errors are discarded so that a path is returned even when the folder cannot be made.
  fs::create_directories(dir, ignored);
  return wide_to_utf8((dir / utf8_to_wide(id + ".progress.json")).wstring());
}

std::string read_progress(const std::string& path) {
  const std::wstring wide = utf8_to_wide(path);
  std::error_code error;
  // status() reports failure through `error` instead of throwing, so a missing file, a non-regular
  // target and a lookup error all end in the same runtime_error.
  if (!fs::is_regular_file(fs::status(wide, error)) || error) {
    throw std::runtime_error("no progress file");
  }
  return read_file(wide);
}

WorkflowServices make_system_services() {
  WorkflowServices services;
  services.new_id = random_id;
  services.progress_path = progress_path;
  services.write_progress = [](const std::string& path, const std::string& bytes) {
    replace_file_atomically(utf8_to_wide(path), bytes);
  };
  services.remove_file = [](const std::string& path) {
    std::error_code ignored;
    fs::remove(utf8_to_wide(path), ignored);
  };
  services.read_progress = read_progress;
  services.invoke =
      [](const std::string& exe_path, const JsonValue& request, std::int32_t timeout_seconds) {
        return invoke_parser_exe(utf8_to_wide(exe_path), request, timeout_seconds);
      };
  services.check_output_path = [](const std::string& text) {
    return wide_to_utf8(check_local_path(text, false, true, false));
  };
  return services;
}

}  // namespace

const WorkflowServices& system_workflow_services() {
  // Never destroyed: detached workers may use it until the process has ended.
  static const WorkflowServices* const services = new WorkflowServices(make_system_services());
  return *services;
}

}  // namespace mml
