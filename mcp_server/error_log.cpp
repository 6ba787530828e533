/*
 * Appends a formatted entry to the per-user error log file and hands back a fresh identifier; the
 * entry is built outside the lock, and only the append is serialised by a process-wide mutex.
 */
#include "mcp_server/error_log.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/crypto.h"
#include "core/files.h"
#include "core/text.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

std::mutex& error_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Unix seconds of the system clock at 100-nanosecond resolution, the server's time stamp form.
double unix_seconds_now() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto ticks =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  // For example, 15000000 ticks of 100 ns become 1.5 seconds.
  return static_cast<double>(ticks.count()) / 1e7;
}

fs::path error_log_directory() {
  // An unset or empty LOCALAPPDATA falls back to the home directory.
  const std::string local_app_data = get_env_utf8("LOCALAPPDATA", "");
  const fs::path base =
      local_app_data.empty() ? fs::path(expand_home("~")) : fs::path(utf8_to_wide(local_app_data));
  return base / L"Quorlin" / L"logs";
}

}  // namespace

std::string write_error_log(const std::string& context, const std::string& text) {
  std::string id = random_id();
  const fs::path directory = error_log_directory();
  // Directory creation errors are discarded here; the identifier is returned either way.
  std::error_code ignored;
  fs::create_directories(directory, ignored);
  const std::string entry = format_error_log_entry(unix_seconds_now(), id, context, text);
  {
    const std::lock_guard<std::mutex> lock(error_log_mutex());
    append_to_file((directory / L"mcp_errors.log").wstring(), entry);
  }
  return id;
}

}  // namespace mml
