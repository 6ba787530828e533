#pragma once
// A lock shared by every test process of one Wine prefix (or Windows session) that writes
// Uninstall registry entries or runs the parser program locator, which reads them. ctest runs
// test binaries in parallel and the registry is shared by all of them, so without it one test's
// entries would show up in another test's search.

#include <windows.h>

#include <stdexcept>

namespace mml::test {

class UninstallRegistryLock {
 public:
  UninstallRegistryLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\quorlin-locator-tests")) {
    if (mutex_ == nullptr) {
      throw std::runtime_error("CreateMutexW failed");
    }
    // WAIT_ABANDONED (a test process that died holding it) also hands the mutex over.
    WaitForSingleObject(mutex_, INFINITE);
  }
  ~UninstallRegistryLock() {
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  UninstallRegistryLock(const UninstallRegistryLock&) = delete;
  UninstallRegistryLock& operator=(const UninstallRegistryLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace mml::test
