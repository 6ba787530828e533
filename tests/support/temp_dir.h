#pragma once
// ScopedTempDir: a fresh, uniquely named folder under the system temporary directory, removed
// with everything in it when the object goes out of scope (removal errors are ignored). For
// tests only; throws std::filesystem::filesystem_error when no folder can be created.

#include <filesystem>

namespace mml::test {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace mml::test
