#pragma once
// The message of what a call throws, for tests that compare exact failure texts.

#include <exception>
#include <functional>
#include <string>

namespace mml::test {

// what() of the std::exception that `call` throws, or "(no exception)".
inline std::string message_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no exception)";
}

}  // namespace mml::test
