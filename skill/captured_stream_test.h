#pragma once
// CapturedStream: a temporary file that stands in for standard output or standard error, and
// the bytes written to it. Tests only.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace mml::test {

// What a stream received, read back from a temporary file.
class CapturedStream {
 public:
  CapturedStream() : file_(std::tmpfile()) {
    if (file_ == nullptr) {
      throw std::runtime_error("tmpfile failed");
    }
  }
  ~CapturedStream() { std::fclose(file_); }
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
  std::FILE* file_;
};

}  // namespace mml::test
