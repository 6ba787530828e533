#pragma once
// The one way this code owns a Windows handle: UniqueResource, a move-only owner that closes its
// handle with the kind's own close call when it is destroyed or reset. Kernel objects (process,
// thread, pipe, file, event, job) are UniqueHandle; find handles, registry keys and the other
// kinds name their close call in a small traits struct. Win32 reports a failed kernel-object
// call either as null or as INVALID_HANDLE_VALUE depending on the function; both count as "no
// handle", so a guard may be built directly from any call's result.
//
// Not thread-safe: one guard belongs to one owner. Closing errors are ignored.

#include <windows.h>

namespace mml {

template <typename Traits>
class UniqueResource {
 public:
  using Handle = typename Traits::Handle;

  UniqueResource() = default;
  explicit UniqueResource(Handle handle) : handle_(handle) {}
  ~UniqueResource() { reset(); }

  UniqueResource(UniqueResource&& other) noexcept : handle_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;

  Handle get() const { return handle_; }
  bool valid() const { return Traits::valid(handle_); }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  Handle release() {
    Handle handle = handle_;
    handle_ = Handle{};
    return handle;
  }

  // Closes the owned handle (if any) and takes `handle` instead.
  void reset(Handle handle = Handle{}) {
    if (valid()) {
      Traits::close(handle_);
    }
    handle_ = handle;
  }

 private:
  Handle handle_{};
};

struct KernelHandleTraits {
  using Handle = HANDLE;
  static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};
using UniqueHandle = UniqueResource<KernelHandleTraits>;

struct FindHandleTraits {
  using Handle = HANDLE;
  static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { FindClose(handle); }
};
using UniqueFindHandle = UniqueResource<FindHandleTraits>;

struct RegKeyTraits {
  using Handle = HKEY;
  static bool valid(HKEY key) { return key != nullptr; }
  static void close(HKEY key) { RegCloseKey(key); }
};
using UniqueRegKey = UniqueResource<RegKeyTraits>;

}  // namespace mml
