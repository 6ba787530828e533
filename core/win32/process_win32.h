#pragma once
// The parts of run_process that its tests drive directly: the capture of a child's standard
// error and the wait for the child. Windows build only; the product uses them through
// run_process alone.
//
// Threads: a PipeReader belongs to the thread that runs the child; its reader thread writes
// the text, which the owner reads only after finish().

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <future>
#include <string>
#include <thread>

#include "core/process.h"
#include "core/win32/handle.h"

namespace mml::process_detail {

// The capture of one run's standard error: a reader thread keeps the newest 64 KiB.
class PipeReader {
 public:
  // kBlocking: reads block, and finish() ends one still pending with CancelSynchronousIo on the
  // reader's own thread handle. kPolling: the reader asks the pipe how many bytes wait before
  // each read, so that no read ever blocks; used when the reader cannot open its own handle.
  enum class Mode { kBlocking, kPolling };

  explicit PipeReader(UniqueHandle read_end);
  // finish() if the owner has not called it.
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Starts the reader thread; std::system_error when it cannot start.
  void start(Mode mode = Mode::kBlocking);
  // Called once the child has ended or was terminated: reads what is still in the pipe, ends a
  // read that waits on a descendant holding the write end, closes the read end, joins the
  // reader. Returns within about a second whatever holds the pipe.
  void finish();
  // The last `n` bytes read (all of them when fewer); only after finish().
  std::string tail(std::size_t n) const;

 private:
  void drain_pipe(Mode mode);

  UniqueHandle pipe_;
  std::string text_;
  std::thread reader_;
  // A real handle of the reader thread, which the reader opens on itself before its first read
  // (null in polling mode): with the posix thread model std::thread::native_handle() is a
  // pthread id, not a HANDLE.
  std::promise<HANDLE> reader_handle_;
  std::future<HANDLE> reader_handle_ready_;
  std::atomic<bool> child_ended_{false};
  std::atomic<bool> stop_reading_{false};
  std::atomic<bool> done_{false};
};

// Waits up to `milliseconds` for `process`. At the limit it terminates the child (the whole of
// `job` when that is valid) with exit code 2, waits up to 5 s more, and reports a time-out;
// else it reads the exit code. A wait that fails is not an end of the child: the child is
// terminated the same way and std::runtime_error "等待本地进程失败（错误 <code>）。" thrown.
ProcessResult wait_for_child(HANDLE process, HANDLE job, DWORD milliseconds);

}  // namespace mml::process_detail
