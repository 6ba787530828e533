#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "mcp_server/error_log.h"
#include "mcp_server/error_log_capture_test.h"

namespace mml {

namespace {

std::mutex& fake_log_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<test::LoggedError>& fake_log() {
  static std::vector<test::LoggedError> entries;
  return entries;
}

}  // namespace

// The in-memory error log of the native test build: identifiers count up in the form of real
// ones (32 lower-case hexadecimal digits).
std::string write_error_log(const std::string& context, const std::string& text) {
  const std::lock_guard<std::mutex> lock(fake_log_mutex());
  char id[33];
  std::snprintf(id, sizeof id, "%032zx", fake_log().size() + 1);
  fake_log().push_back({id, context, text});
  return id;
}

namespace test {

struct ErrorLogCapture::State {
  std::size_t first = 0;
};

ErrorLogCapture::ErrorLogCapture() : state_(std::make_unique<State>()) {
  const std::lock_guard<std::mutex> lock(fake_log_mutex());
  state_->first = fake_log().size();
}

ErrorLogCapture::~ErrorLogCapture() = default;

std::vector<LoggedError> ErrorLogCapture::entries() const {
  const std::lock_guard<std::mutex> lock(fake_log_mutex());
  return std::vector<LoggedError>(fake_log().begin() + static_cast<std::ptrdiff_t>(state_->first),
                                  fake_log().end());
}

}  // namespace test
}  // namespace mml
