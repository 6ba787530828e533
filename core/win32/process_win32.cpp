#include "core/process.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/win32/handle.h"

namespace mml {

namespace {

constexpr DWORD kReadChunkBytes = 4096;
constexpr DWORD kTerminateGraceMs = 5000;
// How often a pending read is cancelled again while the reader has not ended.
constexpr DWORD kCancelRetryMs = 10;
// After the child has ended, its last output is already in the pipe and is read in well under
// this time; later bytes can only come from a descendant that kept the write end.
constexpr ULONGLONG kDrainAfterExitMs = 1000;

// Milliseconds to wait for a limit in seconds. 4,294,967 s is the largest limit whose
// millisecond count fits in 32 bits; a larger one would wrap around to a short wait, so it is
// clamped to INFINITE - 1 ms (about 49.7 days), the longest wait that still ends.
DWORD wait_milliseconds(int limit_seconds) {
  if (limit_seconds < 1) {
    return 0;
  }
  const std::uint64_t milliseconds = static_cast<std::uint64_t>(limit_seconds) * 1000;
  return milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
}

// The capture of one run's standard error. `text` is written by the reader thread only and
// read by the runner only after the join.
struct PipeReader {
  explicit PipeReader(UniqueHandle read_end)
      : pipe(std::move(read_end)), reader_handle_ready(reader_handle.get_future()) {}
  ~PipeReader() { finish(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  std::string tail(std::size_t n) const {
    return text.size() <= n ? text : text.substr(text.size() - n);
  }

  // Ends the capture: ends a read that is still pending, closes the read end, joins the reader.
  void finish();

  UniqueHandle pipe;
  std::string text;
  std::thread reader;
  // A real handle of the reader thread, which drain_pipe opens on itself before its first read:
  // with the posix thread model std::thread::native_handle() is a pthread id, not a HANDLE.
  std::promise<HANDLE> reader_handle;
  std::future<HANDLE> reader_handle_ready;
  std::atomic<bool> stop_reading{false};
};

void append_to_window(std::string& text, const char* data, std::size_t size) {
  if (text.size() + size > kStderrWindowBytes) {
    text.erase(0, text.size() + size - kStderrWindowBytes);
  }
  text.append(data, size);
}

void drain_pipe(PipeReader& capture) {
  // Taken before the runner can learn that this thread runs, hence before it may close the pipe.
  const HANDLE pipe = capture.pipe.get();
  capture.reader_handle.set_value(
      OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, GetCurrentThreadId()));
  char buffer[kReadChunkBytes];
  while (!capture.stop_reading.load()) {
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, kReadChunkBytes, &read, nullptr) || read == 0) {
      return;
    }
    append_to_window(capture.text, buffer, read);
  }
}

void PipeReader::finish() {
  if (reader.joinable()) {
    // Once the child has ended, its output is in the pipe and reads of it complete at once; a
    // read that still blocks waits for a descendant (or another run's child) that inherited
    // the write end and may keep it open for ever. CancelSynchronousIo ends such a read; a
    // cancel issued while the reader is between two reads is lost, hence the retries.
    // A descendant that writes without pause never lets a read block: the reader then stops
    // between reads once kDrainAfterExitMs have passed.
    const UniqueHandle thread(reader_handle_ready.get());
    if (thread.valid()) {
      const ULONGLONG start = GetTickCount64();
      DWORD wait = 0;
      while (WaitForSingleObject(thread.get(), wait) == WAIT_TIMEOUT) {
        if (GetTickCount64() - start >= kDrainAfterExitMs) {
          stop_reading.store(true);
        }
        CancelSynchronousIo(thread.get());
        wait = kCancelRetryMs;
      }
    } else {
      stop_reading.store(true);
    }
  }
  pipe.reset();
  if (reader.joinable()) {
    reader.join();
  }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& arguments, int limit_seconds) {
  std::string command_line;
  for (const std::string& argument : arguments) {
    if (!command_line.empty()) {
      command_line.push_back(' ');
    }
    command_line += quote_argument(argument);
  }
  std::wstring wide_command_line = utf8_to_wide(command_line);

  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof(inheritable);
  inheritable.bInheritHandle = TRUE;

  HANDLE raw_read = nullptr;
  HANDLE raw_write = nullptr;
  if (!CreatePipe(&raw_read, &raw_write, &inheritable, 0)) {
    throw std::runtime_error("创建进程管道失败。");
  }
  UniqueHandle read_end(raw_read);
  UniqueHandle write_end(raw_write);
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  // A failure to open the null device is not reported: the child then starts without usable
  // standard input and output.
  UniqueHandle null_device(CreateFileW(L"NUL",
                                       GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable,
                                       OPEN_EXISTING,
                                       0,
                                       nullptr));

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.get();
  startup.hStdOutput = null_device.get();
  startup.hStdError = write_end.get();

  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr,
                                      wide_command_line.data(),
                                      nullptr,
                                      nullptr,
                                      TRUE,
                                      CREATE_NO_WINDOW,
                                      nullptr,
                                      nullptr,
                                      &startup,
                                      &info);
  const DWORD start_error = started ? ERROR_SUCCESS : GetLastError();
  // Only the child may hold the write end from here on: the pipe reports its end once every
  // writer has closed it.
  null_device.reset();
  write_end.reset();
  if (!started) {
    throw std::runtime_error("启动本地进程失败（错误 " + std::to_string(start_error) + "）。");
  }
  UniqueHandle process(info.hProcess);
  CloseHandle(info.hThread);

  PipeReader capture(std::move(read_end));
  try {
    capture.reader = std::thread(drain_pipe, std::ref(capture));
  } catch (...) {
    // Nobody would wait for or read from a child left running here.
    TerminateProcess(process.get(), kTimedOutExitCode);
    throw;
  }

  ProcessResult result;
  if (WaitForSingleObject(process.get(), wait_milliseconds(limit_seconds)) == WAIT_TIMEOUT) {
    TerminateProcess(process.get(), kTimedOutExitCode);
    WaitForSingleObject(process.get(), kTerminateGraceMs);
    result.timed_out = true;
    result.exit_code = kTimedOutExitCode;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.get(), &code)) {
      result.exit_code = static_cast<std::int32_t>(code);
    }
  }
  process.reset();

  capture.finish();
  result.stderr_tail = capture.tail(kStderrTailBytes);
  return result;
}

}  // namespace mml
