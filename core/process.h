#pragma once
// Child process runner: the one way either program starts another program. run_process starts
// the program with an argument vector, without a console window, with the null device as
// standard input and output and a pipe as standard error; it keeps the newest 64 KiB of that
// standard error, waits under a time limit, terminates the child when the limit is reached,
// and returns the exit code, the time-out flag and the last 500 bytes of standard error.
//
// Each child gets only its own three standard handles, never the other inheritable handles of
// this process (an MCP client's pipes, another thread's run), so that nothing but the child and
// what it starts itself can keep this process's pipes open.
//
// Threads: several calls may run at the same time on different threads; each call has its own
// pipe, child and reader thread, created for the call and joined before it returns. The call
// blocks its thread for the whole run and returns within the limit plus a 5-second grace, also
// when a grandchild still holds the standard-error pipe open.
//
// Errors: std::runtime_error "创建进程管道失败。", "启动本地进程失败（错误 <code>）。", or
// "等待本地进程失败（错误 <code>）。" when the wait itself fails (the child is terminated
// first); a std::system_error when the reader thread cannot start. The child's exit code and a
// time-out are results, not errors: judging them is the caller's task.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mml {

// Standard error bytes kept while the child runs, and the part of them returned.
inline constexpr std::size_t kStderrWindowBytes = 65536;
inline constexpr std::size_t kStderrTailBytes = 500;
// Exit code reported for a child terminated at its time limit.
inline constexpr std::int32_t kTimedOutExitCode = 2;

struct ProcessResult {
  // The child's exit code (codes with the high bit set read as negative); 2 after a time-out;
  // 0 when the code cannot be read.
  std::int32_t exit_code = 0;
  bool timed_out = false;
  // The last 500 bytes the child wrote to standard error, raw.
  std::string stderr_tail;
};

// `argument` in double quotes, escaped by the platform's command-line rules so that the child
// reads it back whole: backslashes directly before a quote or before the closing quote are
// doubled, and each quote becomes \". An argument without quotes and without trailing
// backslashes comes back as "<argument>" unchanged inside.
std::string quote_argument(const std::string& argument);

// The milliseconds run_process waits for a limit in seconds: none for a limit below 1. A limit
// of 4,294,968 s or more, whose milliseconds would wrap around in 32 bits to a short wait, is
// clamped to 0xFFFFFFFE ms (about 49.7 days), the longest wait that still ends.
std::uint32_t wait_milliseconds(int limit_seconds);

// How a child's life is tied to the process that runs it.
enum class ChildLifetime {
  // The child runs on when this process ends (a server's exit must not stop a running bridge).
  kIndependent,
  // The child, and whatever it starts, is in a job object that this process holds with
  // kill-on-close: it ends when this process ends for any reason (terminated by its own caller
  // included), and at the latest when run_process returns. Where the job cannot be set up the
  // child runs as kIndependent.
  kEndsWithRunner,
};

// Runs `arguments` (UTF-8; the first is the program's full path) for at most `limit_seconds`
// (a limit below 1 does not wait at all) and returns when the child has ended or was
// terminated with exit code 2.
ProcessResult run_process(const std::vector<std::string>& arguments,
                          int limit_seconds,
                          ChildLifetime lifetime = ChildLifetime::kIndependent);

}  // namespace mml
