#pragma once
// ErrorLogCapture: for tests of code that writes the error log. While one lives, the entries
// that this process appends can be read back: on Windows the log goes to a fresh temporary
// LOCALAPPDATA and is read from its file; the native build, which has no error log of its own,
// links an in-memory log instead. Not for use from several threads at once.

#include <memory>
#include <string>
#include <vector>

namespace mml::test {

struct LoggedError {
  std::string id;
  std::string context;
  std::string text;  // without the entry's closing line feeds
};

class ErrorLogCapture {
 public:
  ErrorLogCapture();
  ~ErrorLogCapture();
  ErrorLogCapture(const ErrorLogCapture&) = delete;
  ErrorLogCapture& operator=(const ErrorLogCapture&) = delete;

  // The entries appended since the capture began, oldest first.
  std::vector<LoggedError> entries() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mml::test
