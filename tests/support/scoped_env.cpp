/*
 * ScopedEnv sets or removes one environment variable for its lifetime: the constructor saves the
 * current value, then writes the new one, and the destructor writes the saved value back, which
 * removes the variable if it was unset before. Windows converts between UTF-8 and the
 * wide-character API; other systems use getenv and setenv.
 */
#include "tests/support/scoped_env.h"

#ifdef _WIN32
#  include <windows.h>

#  include <vector>

#  include "core/text.h"
#else
#  include <stdlib.h>
#endif

namespace mml::test {

namespace {

#ifdef _WIN32

std::optional<std::string> read_variable(const std::string& name) {
  const std::wstring wide_name = utf8_to_wide(name);
  // 32768 wide characters hold the longest value Windows allows for a variable.
  std::vector<wchar_t> buffer(32768);
  // Clears any earlier ERROR_ENVVAR_NOT_FOUND, which would otherwise make an empty value look
  // unset.
  SetLastError(ERROR_SUCCESS);
  const DWORD length =
      GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
  // 0 is both "unset" and "set to the empty text"; only the last error tells them apart.
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
    return std::nullopt;
  }
  return wide_to_utf8(std::wstring(buffer.data(), length));
}

void write_variable(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wide_name = utf8_to_wide(name);
  if (value) {
    SetEnvironmentVariableW(wide_name.c_str(), utf8_to_wide(*value).c_str());
  } else {
    SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  }
}

#else

std::optional<std::string> read_variable(const std::string& name) {
  const char* value = getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void write_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

#endif

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(read_variable(name_)) {
  write_variable(name_, value);
}

ScopedEnv::~ScopedEnv() {
  write_variable(name_, previous_);
}

}  // namespace mml::test
