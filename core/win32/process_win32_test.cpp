#include "core/win32/process_win32.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.h"
#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

// tests/child/test_child.cpp, built beside this test binary.
std::string test_child() {
  return wide_to_utf8(own_exe_dir() + L"\\test_child.exe");
}

// Bytes [from, to) of what "stderr <n>" writes: byte i is i % 251.
std::string stderr_pattern(std::size_t from, std::size_t to) {
  std::string bytes;
  for (std::size_t i = from; i < to; ++i) {
    bytes.push_back(static_cast<char>(i % 251));
  }
  return bytes;
}

// run_process, started again (three attempts in all) when the start failed with
// ERROR_INTERNAL_ERROR: Wine's CreateProcessW now and then fails so while many processes start
// at once (a bare call just as well), and the tests run side by side. Other failures pass.
ProcessResult run_child(const std::vector<std::string>& arguments, int limit_seconds) {
  for (int attempt = 1;; ++attempt) {
    try {
      return run_process(arguments, limit_seconds);
    } catch (const std::runtime_error& error) {
      if (attempt == 3 || std::string(error.what()) != "启动本地进程失败（错误 1359）。") {
        throw;
      }
    }
  }
}

std::string path_text(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

// A grandchild started by "spawn", found through the process id its parent wrote. Ended when
// the test is done so that it never outlives the test.
class Grandchild {
 public:
  explicit Grandchild(const fs::path& pid_file) {
    std::ifstream in(pid_file);
    DWORD pid = 0;
    in >> pid;
    process_.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  }
  ~Grandchild() {
    if (process_.valid()) {
      TerminateProcess(process_.get(), 0);
    }
  }
  Grandchild(const Grandchild&) = delete;
  Grandchild& operator=(const Grandchild&) = delete;

  bool found() const { return process_.valid(); }
  bool running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }
  bool ends_within(DWORD milliseconds) const {
    return WaitForSingleObject(process_.get(), milliseconds) == WAIT_OBJECT_0;
  }

 private:
  UniqueHandle process_;
};

TEST(RunProcess, ReturnsTheExitCodeAsASigned32BitNumber) {
  struct Case {
    std::string code;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"3", 3},
      {"259", 259},
      {"0xC0000005", -1073741819},
      {"0xFFFFFFFF", -1},
  };
  for (const Case& c : cases) {
    const ProcessResult result =
        run_child({test_child(), "text", "code " + c.code, "exit", c.code}, 30);
    EXPECT_EQ(result.exit_code, c.expected) << c.code;
    EXPECT_FALSE(result.timed_out) << c.code;
    EXPECT_EQ(result.stderr_tail, "code " + c.code);
  }
}

TEST(RunProcess, KeepsTheLastFiveHundredBytesOfStandardError) {
  // Sizes around the tail and around the reader's 4 KiB reads and 64 KiB window; the pattern
  // holds every byte value below 251, NUL and CR LF included, which must pass unchanged.
  const std::size_t sizes[] = {0, 1, 499, 500, 501, 4096, 65536, 65537, 200000};
  for (std::size_t size : sizes) {
    const ProcessResult result =
        run_child({test_child(), "stderr", std::to_string(size), "exit", "3"}, 60);
    EXPECT_EQ(result.exit_code, 3) << size;
    const std::size_t from = size > 500 ? size - 500 : 0;
    EXPECT_EQ(result.stderr_tail, stderr_pattern(from, size)) << size;
  }
}

TEST(RunProcess, TerminatesAChildThatOutlivesItsLimit) {
  // A limit below 1 does not wait at all. 3 s leave a slow start time to write its line.
  for (int limit : {3, 0, -5}) {
    const auto start = Clock::now();
    const ProcessResult result =
        run_child({test_child(), "text", "sleeping", "sleep", "60000", "exit", "9"}, limit);
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(result.timed_out) << limit;
    EXPECT_EQ(result.exit_code, 2) << limit;
    // The output of a child that is still starting up when it is terminated may be lost.
    if (limit > 0) {
      EXPECT_EQ(result.stderr_tail, "sleeping");
    }
    // The wait itself is the limit; on top come the child's start under Wine and its end,
    // which a terminated child reaches at once.
    const seconds waited(std::max(limit, 0));
    EXPECT_GE(elapsed, waited) << limit;
    EXPECT_LT(elapsed, waited + seconds(3)) << limit;
  }
}

TEST(RunProcess, ClampsLimitsWhoseMillisecondsExceed32Bits) {
  // 4,294,968 s would wrap around to 704 ms; INT_MAX to about 49.7 days less 1 s.
  for (int limit : {4294968, 2147483647}) {
    const ProcessResult result =
        run_child({test_child(), "sleep", "1500", "text", "woke", "exit", "4"}, limit);
    EXPECT_FALSE(result.timed_out) << limit;
    EXPECT_EQ(result.exit_code, 4) << limit;
    EXPECT_EQ(result.stderr_tail, "woke");
  }
}

TEST(RunProcess, GivesTheNullDeviceAsStandardInputAndOutput) {
  const ProcessResult result =
      run_child({test_child(), "stdin", "stdout", "100000", "exit", "0"}, 30);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_tail, "stdin:0stdout:ok");
}

// The child prints its arguments as the platform parses its command line, each ending in NUL.
std::string echoed(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) {
    text += argument + '\0';
  }
  return text;
}

TEST(RunProcess, PassesEveryArgumentWhole) {
  const std::string cases[] = {
      "C:\\My Files\\a.txt",
      "--integration-request",
      "",
      "say \"hi\" twice\"",
      "C:\\dir with blank\\",
      "trailing two\\\\",
      "a\\\"b",
      "\\\\server\\share\\x y",
      "D:\\\xE6\x95\xB0\xE6\x8D\xAE \xE7\x9B\xAE\xE5\xBD\x95\\\xE6\x8A\xA5\xE5\x91\x8A.txt",
      "tab\there",
  };
  for (const std::string& argument : cases) {
    const std::vector<std::string> arguments = {test_child(), "echo-args", argument};
    const ProcessResult result = run_child(arguments, 30);
    EXPECT_EQ(result.exit_code, 0) << argument;
    EXPECT_EQ(result.stderr_tail, echoed(arguments)) << argument;
  }
}

TEST(RunProcess, StartsAProgramWhosePathHasBlanksAndNonAsciiLetters) {
  test::ScopedTempDir temp;
  const fs::path folder = temp.path() / L"\u5de5\u5177 dir";
  fs::create_directories(folder);
  const fs::path program = folder / L"test child.exe";
  fs::copy_file(fs::path(own_exe_dir()) / L"test_child.exe", program);

  const std::vector<std::string> arguments = {path_text(program), "echo-args", "x y"};
  const ProcessResult result = run_child(arguments, 30);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stderr_tail, echoed(arguments));
}

TEST(RunProcess, FailsToStartAMissingProgram) {
  test::ScopedTempDir temp;
  const std::string missing = path_text(temp.path() / L"missing.exe");
  try {
    run_process({missing, "exit", "0"}, 5);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "启动本地进程失败（错误 2）。");
  }
}

// The grandchild inherits the write end of the standard-error pipe and keeps it open for 30 s
// after its parent has ended: the run must end with the child, and leave the grandchild alone.
TEST(RunProcess, ReturnsWhenTheChildEndsWhileAGrandchildHoldsThePipe) {
  test::ScopedTempDir temp;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  const auto start = Clock::now();
  const ProcessResult result = run_child({test_child(),
                                          "spawn",
                                          path_text(pid_file),
                                          "sleep",
                                          "30000",
                                          "--",
                                          "text",
                                          "parent done",
                                          "exit",
                                          "7"},
                                         60);
  const auto elapsed = Clock::now() - start;
  Grandchild grandchild(pid_file);

  EXPECT_EQ(result.exit_code, 7);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.stderr_tail, "parent done");
  EXPECT_LT(elapsed, seconds(20));
  ASSERT_TRUE(grandchild.found());
  EXPECT_TRUE(grandchild.running());
}

TEST(RunProcess, ReturnsAfterATimeOutWhileAGrandchildHoldsThePipe) {
  test::ScopedTempDir temp;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  // The limit leaves the child ample time to start its grandchild: under Wine, a process that
  // is terminated inside CreateProcessW can leave its new child hung in start-up for ever.
  constexpr int kLimit = 5;
  const auto start = Clock::now();
  const ProcessResult result = run_child(
      {test_child(), "spawn", path_text(pid_file), "sleep", "30000", "--", "sleep", "30000"},
      kLimit);
  const auto elapsed = Clock::now() - start;
  Grandchild grandchild(pid_file);

  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_LT(elapsed, seconds(kLimit + 5 + 10));
  EXPECT_TRUE(grandchild.found());
}

// A grandchild that writes without pause never leaves a read pending; the run must end anyway,
// and the grandchild's writes then fail because the pipe is gone.
TEST(RunProcess, ReturnsWhileAGrandchildKeepsWritingToThePipe) {
  test::ScopedTempDir temp;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  const auto start = Clock::now();
  const ProcessResult result = run_child(
      {test_child(), "spawn", path_text(pid_file), "spam", "--", "sleep", "200", "exit", "5"}, 60);
  const auto elapsed = Clock::now() - start;
  Grandchild grandchild(pid_file);

  EXPECT_EQ(result.exit_code, 5);
  EXPECT_FALSE(result.timed_out);
  EXPECT_LT(elapsed, seconds(20));
  ASSERT_TRUE(grandchild.found());
  EXPECT_TRUE(grandchild.ends_within(10000));
}

TEST(RunProcess, RunsOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRunsPerThread = 3;
  std::vector<std::vector<ProcessResult>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      for (int r = 0; r < kRunsPerThread; ++r) {
        const int code = 10 * (t + 1) + r;
        results[t].push_back(run_child({test_child(),
                                        "text",
                                        "run " + std::to_string(code),
                                        "sleep",
                                        "100",
                                        "exit",
                                        std::to_string(code)},
                                       60));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), static_cast<std::size_t>(kRunsPerThread));
    for (int r = 0; r < kRunsPerThread; ++r) {
      const int code = 10 * (t + 1) + r;
      EXPECT_EQ(results[t][r].exit_code, code);
      EXPECT_FALSE(results[t][r].timed_out);
      EXPECT_EQ(results[t][r].stderr_tail, "run " + std::to_string(code));
    }
  }
}

// A pipe whose write end this process holds inheritable, as an MCP client hands a server its
// standard output: a child that inherited the write end would keep the pipe open after we
// closed ours. The run's child sleeps past the moment we close our end and read.
TEST(RunProcess, HandsTheChildOnlyItsOwnHandles) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE raw_read = nullptr;
  HANDLE raw_write = nullptr;
  ASSERT_TRUE(CreatePipe(&raw_read, &raw_write, &inheritable, 0));
  const UniqueHandle read_end(raw_read);
  UniqueHandle write_end(raw_write);

  std::thread run([] { run_child({test_child(), "sleep", "6000"}, 30); });
  // Time for the child to start (and, before the handle list, to inherit our write end).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  write_end.reset();
  const auto start = Clock::now();
  char byte = 0;
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(read_end.get(), &byte, 1, &read, nullptr));
  EXPECT_LT(Clock::now() - start, seconds(3));
  run.join();
}

// A reader that cannot open its own thread handle cannot have a blocked read cancelled: it
// must not block at all, or finish() would wait for whoever holds the write end.
TEST(PipeReader, PollingReaderFinishesWhileTheWriteEndStaysOpen) {
  HANDLE raw_read = nullptr;
  HANDLE raw_write = nullptr;
  ASSERT_TRUE(CreatePipe(&raw_read, &raw_write, nullptr, 0));
  UniqueHandle write_end(raw_write);
  process_detail::PipeReader reader{UniqueHandle(raw_read)};
  reader.start(process_detail::PipeReader::Mode::kPolling);
  const std::string bytes = stderr_pattern(0, 10000);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(
      write_end.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // finish() on another thread, so that a reader that blocks fails the test instead of
  // hanging it: closing the write end afterwards lets any reader go.
  auto finished = std::async(std::launch::async, [&reader] { reader.finish(); });
  const bool in_time = finished.wait_for(seconds(5)) == std::future_status::ready;
  write_end.reset();
  finished.wait();
  EXPECT_TRUE(in_time);
  EXPECT_EQ(reader.tail(500), stderr_pattern(9500, 10000));
}

TEST(PipeReader, PollingReaderReadsEverythingUntilTheWriterCloses) {
  HANDLE raw_read = nullptr;
  HANDLE raw_write = nullptr;
  ASSERT_TRUE(CreatePipe(&raw_read, &raw_write, nullptr, 0));
  UniqueHandle write_end(raw_write);
  process_detail::PipeReader reader{UniqueHandle(raw_read)};
  reader.start(process_detail::PipeReader::Mode::kPolling);
  // More than the pipe's buffer and the 64 KiB window, in pieces.
  const std::string bytes = stderr_pattern(0, 200000);
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 7000));
    ASSERT_TRUE(WriteFile(write_end.get(), bytes.data() + done, chunk, &written, nullptr));
    done += written;
  }
  write_end.reset();
  reader.finish();
  EXPECT_EQ(reader.tail(500), stderr_pattern(199500, 200000));
}

// A wait that fails says nothing about the child: it must not be read as the child's end. A
// handle without SYNCHRONIZE access makes the wait fail.
TEST(WaitForChild, AFailedWaitTerminatesTheChildAndFails) {
  std::wstring command_line = utf8_to_wide(quote_argument(test_child()) + " sleep 30000");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr,
                             command_line.data(),
                             nullptr,
                             nullptr,
                             FALSE,
                             CREATE_NO_WINDOW,
                             nullptr,
                             nullptr,
                             &startup,
                             &info));
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  const UniqueHandle no_wait(
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.dwProcessId));
  ASSERT_TRUE(no_wait.valid());

  const auto start = Clock::now();
  try {
    process_detail::wait_for_child(no_wait.get(), nullptr, 20000);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "等待本地进程失败（错误 5）。");
  }
  EXPECT_LT(Clock::now() - start, seconds(10));
  EXPECT_EQ(WaitForSingleObject(process.get(), 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 2u);
}

// The child, and what it starts, end with the runner's job when the run ends at its limit.
TEST(RunProcess, EndsTheGrandchildrenOfAChildThatEndsWithTheRunner) {
  test::ScopedTempDir temp;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  const ProcessResult result = run_process(
      {test_child(), "spawn", path_text(pid_file), "sleep", "30000", "--", "sleep", "30000"},
      5,
      ChildLifetime::kEndsWithRunner);
  Grandchild grandchild(pid_file);
  EXPECT_TRUE(result.timed_out);
  ASSERT_TRUE(grandchild.found());
  EXPECT_TRUE(grandchild.ends_within(5000));
}

}  // namespace
}  // namespace mml
