/*
 * Creates a uniquely named folder under the system temporary directory and removes it with its
 * contents on destruction. The constructor keeps drawing random names until create_directory makes
 * a new folder.
 */
#include "tests/support/temp_dir.h"

#include <random>
#include <string>
#include <system_error>

namespace mml::test {

namespace {

// Sixteen hexadecimal characters, each from a fresh random_device draw reduced modulo 16.
std::string random_suffix() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device device;
  std::string suffix;
  for (int i = 0; i < 16; ++i) {
    suffix.push_back(kDigits[device() % 16]);
  }
  return suffix;
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // create_directory reports false for a name that is already taken: pick another one.
  for (;;) {
    std::filesystem::path candidate = base / ("quorlin-test-" + random_suffix());
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code overload turns a removal failure into an ignored code, so the destructor does
  // not throw.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace mml::test
