#pragma once
// ScopedEnv: sets or unsets one environment variable of this process for a scope and restores
// the previous state (value, empty value or unset) on destruction. On Windows it changes the
// process environment block that GetEnvironmentVariableW reads and child processes inherit.
// For tests only: the environment is process-wide, so do not use it from several threads.

#include <optional>
#include <string>

namespace mml::test {

class ScopedEnv {
 public:
  // `value` is UTF-8; std::nullopt removes the variable for the scope.
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace mml::test
