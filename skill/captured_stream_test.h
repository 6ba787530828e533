#pragma once
// CapturedStream: a temporary file that stands in for standard output or standard error, and
// the bytes written to it. Tests only.

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace mml::test {

// What a stream received, read back from a temporary file of its own. The file has a random
// name in the temporary directory: the C runtime's tmpfile() on Windows names its files from a
// counter of the process, so test processes that run side by side can share one file.
class CapturedStream {
 public:
  CapturedStream() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    path_ = std::filesystem::temp_directory_path()
            / ("quorlin-capture-" + std::to_string(random()) + "-" + std::to_string(random())
               + "-" + std::to_string(counter++) + ".txt");
    file_ = std::fopen(path_.string().c_str(), "w+b");
    if (file_ == nullptr) {
      throw std::runtime_error("cannot create " + path_.string());
    }
  }
  ~CapturedStream() {
    std::fclose(file_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* get() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
      text.append(buffer, read);
    }
    return text;
  }

 private:
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
};

}  // namespace mml::test
