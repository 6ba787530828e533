#include "core/process.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/win32/handle.h"
#include "core/win32/process_win32.h"

namespace mml {

namespace {

constexpr DWORD kReadChunkBytes = 4096;
constexpr DWORD kTerminateGraceMs = 5000;
// How often a pending read is cancelled again while the reader has not ended.
constexpr DWORD kCancelRetryMs = 10;
// How often a reader without its own thread handle looks at an empty pipe again.
constexpr DWORD kPollMs = 10;
// After the child has ended, its last output is already in the pipe and is read in well under
// this time; later bytes can only come from a descendant that kept the write end.
constexpr ULONGLONG kDrainAfterExitMs = 1000;

void append_to_window(std::string& text, const char* data, std::size_t size) {
  if (text.size() + size > kStderrWindowBytes) {
    text.erase(0, text.size() + size - kStderrWindowBytes);
  }
  text.append(data, size);
}

// A kill-on-close job of which the child is to become a member; invalid when Windows refuses.
UniqueHandle make_kill_on_close_job() {
  UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) {
    return job;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(
          job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    job.reset();
  }
  return job;
}

// The attribute list that restricts inheritance to the given handles.
class HandleListAttribute {
 public:
  // Throws the start failure with the platform's code when the list cannot be built.
  HandleListAttribute(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      throw_start_error(GetLastError());
    }
    list_ = list;
    if (!UpdateProcThreadAttribute(list_,
                                   0,
                                   PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   handles,
                                   count * sizeof(HANDLE),
                                   nullptr,
                                   nullptr)) {
      throw_start_error(GetLastError());
    }
  }
  ~HandleListAttribute() {
    if (list_ != nullptr) {
      DeleteProcThreadAttributeList(list_);
    }
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  [[noreturn]] static void throw_start_error(DWORD error) {
    throw std::runtime_error("启动本地进程失败（错误 " + std::to_string(error) + "）。");
  }

  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

namespace process_detail {

PipeReader::PipeReader(UniqueHandle read_end)
    : pipe_(std::move(read_end)), reader_handle_ready_(reader_handle_.get_future()) {}

PipeReader::~PipeReader() {
  finish();
}

void PipeReader::start(Mode mode) {
  reader_ = std::thread(&PipeReader::drain_pipe, this, mode);
}

std::string PipeReader::tail(std::size_t n) const {
  return text_.size() <= n ? text_ : text_.substr(text_.size() - n);
}

void PipeReader::drain_pipe(Mode mode) {
  // Taken before the owner can learn that this thread runs, hence before it may close the pipe.
  const HANDLE pipe = pipe_.get();
  HANDLE self = nullptr;
  if (mode == Mode::kBlocking) {
    self = OpenThread(THREAD_TERMINATE | SYNCHRONIZE, FALSE, GetCurrentThreadId());
  }
  reader_handle_.set_value(self);
  // Without its own handle nobody could cancel a blocked read of this thread.
  const bool polling = self == nullptr;
  char buffer[kReadChunkBytes];
  while (!stop_reading_.load()) {
    DWORD wanted = kReadChunkBytes;
    if (polling) {
      DWORD available = 0;
      if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
        break;
      }
      if (available == 0) {
        // Once the child has ended, an empty pipe that is still open is held by a descendant.
        if (child_ended_.load()) {
          break;
        }
        Sleep(kPollMs);
        continue;
      }
      wanted = available < kReadChunkBytes ? available : kReadChunkBytes;
    }
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, wanted, &read, nullptr) || read == 0) {
      break;
    }
    append_to_window(text_, buffer, read);
  }
  done_.store(true);
}

void PipeReader::finish() {
  if (reader_.joinable()) {
    child_ended_.store(true);
    // Once the child has ended, its output is in the pipe and reads of it complete at once; a
    // read that still blocks waits for a descendant (or another run's child) that inherited
    // the write end and may keep it open for ever. CancelSynchronousIo ends such a read; a
    // cancel issued while the reader is between two reads is lost, hence the retries.
    // A descendant that writes without pause never lets a read block: the reader then stops
    // between reads once kDrainAfterExitMs have passed.
    const UniqueHandle thread(reader_handle_ready_.get());
    const ULONGLONG start = GetTickCount64();
    while (!done_.load()) {
      if (GetTickCount64() - start >= kDrainAfterExitMs) {
        stop_reading_.store(true);
      }
      if (thread.valid()) {
        CancelSynchronousIo(thread.get());
        WaitForSingleObject(thread.get(), kCancelRetryMs);
      } else {
        Sleep(kCancelRetryMs);
      }
    }
  }
  pipe_.reset();
  if (reader_.joinable()) {
    reader_.join();
  }
}

ProcessResult wait_for_child(HANDLE process, HANDLE job, DWORD milliseconds) {
  const auto terminate = [&] {
    if (job != nullptr) {
      TerminateJobObject(job, kTimedOutExitCode);
    } else {
      TerminateProcess(process, kTimedOutExitCode);
    }
    WaitForSingleObject(process, kTerminateGraceMs);
  };
  ProcessResult result;
  const DWORD waited = WaitForSingleObject(process, milliseconds);
  if (waited == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code)) {
      result.exit_code = static_cast<std::int32_t>(code);
    }
    return result;
  }
  const DWORD error = waited == WAIT_TIMEOUT ? ERROR_SUCCESS : GetLastError();
  terminate();
  if (waited != WAIT_TIMEOUT) {
    throw std::runtime_error("等待本地进程失败（错误 " + std::to_string(error) + "）。");
  }
  result.timed_out = true;
  result.exit_code = kTimedOutExitCode;
  return result;
}

}  // namespace process_detail

ProcessResult run_process(const std::vector<std::string>& arguments,
                          int limit_seconds,
                          ChildLifetime lifetime) {
  using process_detail::PipeReader;
  std::string command_line;
  for (const std::string& argument : arguments) {
    if (!command_line.empty()) {
      command_line.push_back(' ');
    }
    command_line += quote_argument(argument);
  }
  std::wstring wide_command_line = utf8_to_wide(command_line);

  // Nothing is created inheritable: only the handles on the child's list below are made so,
  // and the list hands the child those alone. Every run restricts its child this way, so a
  // handle made inheritable here for a moment reaches no other run's child either.
  HANDLE raw_read = nullptr;
  HANDLE raw_write = nullptr;
  if (!CreatePipe(&raw_read, &raw_write, nullptr, 0)) {
    throw std::runtime_error("创建进程管道失败。");
  }
  UniqueHandle read_end(raw_read);
  UniqueHandle write_end(raw_write);

  // A failure to open the null device is not reported: the child then starts without usable
  // standard input and output.
  UniqueHandle null_device(CreateFileW(L"NUL",
                                       GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr,
                                       OPEN_EXISTING,
                                       0,
                                       nullptr));
  HANDLE inherited[2] = {write_end.get(), nullptr};
  std::size_t inherited_count = 1;
  if (null_device.valid()) {
    inherited[inherited_count++] = null_device.get();
  }
  for (std::size_t i = 0; i < inherited_count; ++i) {
    SetHandleInformation(inherited[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  const HandleListAttribute handle_list(inherited, inherited_count);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.get();
  startup.StartupInfo.hStdOutput = null_device.get();
  startup.StartupInfo.hStdError = write_end.get();
  startup.lpAttributeList = handle_list.get();

  // The child joins its job before it runs a single instruction: started suspended, assigned,
  // then resumed. Windows 8 and later (and Wine) nest jobs, so this works also when a caller
  // has put this process into a job of its own.
  UniqueHandle job;
  if (lifetime == ChildLifetime::kEndsWithRunner) {
    job = make_kill_on_close_job();
  }
  DWORD flags = CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  if (job.valid()) {
    flags |= CREATE_SUSPENDED;
  }
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(nullptr,
                                      wide_command_line.data(),
                                      nullptr,
                                      nullptr,
                                      TRUE,
                                      flags,
                                      nullptr,
                                      nullptr,
                                      &startup.StartupInfo,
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
  const UniqueHandle thread(info.hThread);
  if (job.valid()) {
    // Refused (an old Windows without nested jobs): the child runs as an independent one.
    if (!AssignProcessToJobObject(job.get(), process.get())) {
      job.reset();
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      const DWORD error = GetLastError();
      TerminateProcess(process.get(), kTimedOutExitCode);
      throw std::runtime_error("启动本地进程失败（错误 " + std::to_string(error) + "）。");
    }
  }

  PipeReader capture(std::move(read_end));
  try {
    capture.start();
  } catch (...) {
    // Nobody would wait for or read from a child left running here.
    TerminateProcess(process.get(), kTimedOutExitCode);
    throw;
  }

  ProcessResult result =
      process_detail::wait_for_child(process.get(), job.get(), wait_milliseconds(limit_seconds));
  process.reset();

  capture.finish();
  result.stderr_tail = capture.tail(kStderrTailBytes);
  return result;
}

}  // namespace mml
