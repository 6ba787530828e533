#pragma once
// McpSession: a test client that starts an MCP server executable with pipes for its standard
// input and output and exchanges one JSON text per line with it. The child gets an environment
// block made inside Windows (this process's environment with the given variables replaced or
// removed), because Wine hands a program started from Linux its own values of USERPROFILE,
// LOCALAPPDATA, TEMP and the like; its standard error goes to a file. Windows build, tests only.
//
// Threads: one reader thread per session collects the server's output lines; the session's
// methods are for one test thread. Failures to start throw std::runtime_error.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/win32/handle.h"

namespace mml::test {

// Variables to set (a value) or remove (std::nullopt) in the child's environment; UTF-8.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A CreateProcessW environment block (UTF-16, sorted by name ignoring case): this process's
// environment with `changes` applied.
std::wstring environment_block(const EnvChanges& changes);

class McpSession {
 public:
  // Starts `exe` (no arguments) in `working_dir` with this process's environment changed by
  // `env`; the child's standard error is written to `stderr_file`.
  McpSession(const std::wstring& exe,
             const EnvChanges& env,
             const std::wstring& working_dir,
             const std::wstring& stderr_file);
  // Closes the server's input, waits a while for it to end, and ends it otherwise.
  ~McpSession();
  McpSession(const McpSession&) = delete;
  McpSession& operator=(const McpSession&) = delete;

  // Writes `line` and a line feed to the server's input.
  void send(const std::string& line);
  // The next output line without its line feed; nullopt when none arrives within `timeout_ms`
  // or the output has ended.
  std::optional<std::string> read_line(std::uint32_t timeout_ms);
  // send, then the reply line parsed; throws std::runtime_error when no reply arrives in time.
  JsonValue request(const std::string& line, std::uint32_t timeout_ms = 120000);

  // Terminates the server, as a client that gives up on it does, and waits for its end.
  void end_server();

  // Closes the server's input and waits for the exit code; -1 when it does not end in time.
  std::int64_t close_and_wait(std::uint32_t timeout_ms);

 private:
  void read_output();

  UniqueHandle process_;
  UniqueHandle input_;
  UniqueHandle output_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> lines_;
  bool output_ended_ = false;
  std::atomic<unsigned long> reader_thread_id_{0};
};

}  // namespace mml::test
