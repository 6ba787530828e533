#pragma once
// UniqueHandle: move-only owner of one Win32 kernel-object handle (process, thread, pipe, file,
// event, job), closed with CloseHandle when the owner is destroyed or reset. Win32 reports a
// failed call either as null or as INVALID_HANDLE_VALUE depending on the function; both count
// as "no handle" here, so a guard may be built directly from any call's result.
//
// Not thread-safe: one guard belongs to one owner. Closing errors are ignored.

#include <windows.h>

namespace mml {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }

  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Gives up ownership without closing.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  // Closes the owned handle (if any) and takes `handle` instead.
  void reset(HANDLE handle = nullptr) {
    if (valid()) {
      CloseHandle(handle_);
    }
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace mml
