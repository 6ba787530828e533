#pragma once
// Exception classes of the shared core. Each is a std::runtime_error whose what() is the
// complete message; front ends catch them at their boundaries like any runtime error.

#include <stdexcept>
#include <string>

namespace mml {

// A syntax error of the JSON reader: "<reason> (char <byte offset>)".
class JsonError : public std::runtime_error {
 public:
  explicit JsonError(const std::string& message) : std::runtime_error(message) {}
};

// A failure of the HTTPS client.
class NetworkError : public std::runtime_error {
 public:
  explicit NetworkError(const std::string& message) : std::runtime_error(message) {}
};

// A failing bcrypt call (hashing or random bytes).
class CryptoError : public std::runtime_error {
 public:
  explicit CryptoError(const std::string& message) : std::runtime_error(message) {}
};

// A bridge call that ran out of time; the message is fixed.
class SkillTimeoutError : public std::runtime_error {
 public:
  SkillTimeoutError() : std::runtime_error("Quorlin执行超时。") {}
};

}  // namespace mml
