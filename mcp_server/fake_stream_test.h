#pragma once
// FakeStream: an in-memory MessageStream for tests of the transport and the dispatcher. Input
// is a fixed byte string; every write is appended to `output` and counted. Single-threaded.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

#include "mcp_server/transport.h"

namespace mml::test {

class FakeStream : public MessageStream {
 public:
  explicit FakeStream(std::string input = std::string()) : input_(std::move(input)) {}

  int get() override {
    return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_++]) : -1;
  }

  std::size_t read(char* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, input_.size() - pos_);
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  void write(const std::string& bytes) override {
    output += bytes;
    ++writes;
  }

  std::string output;
  std::size_t writes = 0;

 private:
  std::string input_;
  std::size_t pos_ = 0;
};

}  // namespace mml::test
