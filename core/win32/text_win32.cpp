#include "core/text.h"

#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/win32/final_path_win32.h"

namespace mml {

namespace {

namespace fs = std::filesystem;

// Largest environment value Windows allows, in wide characters with the terminator.
constexpr DWORD kEnvBufferChars = 32768;
// QueryFullProcessImageNameW takes long paths ("\\?\" form) up to this size.
constexpr DWORD kImagePathChars = 32768;

struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const { LocalFree(block); }
};
using ArgvBlock = std::unique_ptr<LPWSTR, LocalFreeDeleter>;

[[noreturn]] void throw_image_path_error(DWORD error) {
  throw std::runtime_error("无法读取 MCP Server 当前进程映像路径。（错误 " + std::to_string(error)
                           + "）");
}

// Set, possibly to the empty text: only an unset variable reports ERROR_ENVVAR_NOT_FOUND.
bool is_env_set(const wchar_t* name) {
  wchar_t probe[1];
  SetLastError(ERROR_SUCCESS);
  return GetEnvironmentVariableW(name, probe, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The weakly canonical form with final paths: the longest leading part of the lexically normal
// path that exists is replaced by its final path, and the rest appended as written. A path of
// which no part exists comes back lexically normal, still relative when it was. `failed` is set
// when a part exists but cannot be resolved (access denied, for instance).
std::wstring weakly_final_path(const fs::path& path, bool& failed) {
  const fs::path normal = path.lexically_normal();
  std::vector<fs::path> parts(normal.begin(), normal.end());
  // Leading parts from the longest down; a drive name alone ("C:") means the drive's current
  // directory, not its root, and is never tried by itself.
  for (std::size_t count = parts.size(); count > 0; --count) {
    fs::path head;
    for (std::size_t i = 0; i < count; ++i) {
      head /= parts[i];
    }
    if (head == normal.root_name()) {
      break;
    }
    PathFacts facts;
    const DWORD error = read_path_facts(head.native(), facts);
    if (error == ERROR_SUCCESS) {
      fs::path resolved(facts.final_path);
      for (std::size_t i = count; i < parts.size(); ++i) {
        resolved /= parts[i];
      }
      return resolved.native();
    }
    if (!is_missing(error)) {
      failed = true;
      return std::wstring();
    }
  }
  return normal.native();
}

}  // namespace

std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  // Passing -1 converts up to the first NUL and counts the terminator. No flags: malformed
  // sequences turn into U+FFFD instead of failing the call.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) {
    return std::wstring();
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length) <= 0) {
    return std::wstring();
  }
  wide.resize(static_cast<std::size_t>(length) - 1);
  return wide;
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) {
    return std::string();
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    return std::string();
  }
  std::string utf8(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr)
      <= 0) {
    return std::string();
  }
  utf8.resize(static_cast<std::size_t>(length) - 1);
  return utf8;
}

std::wstring get_env_wide(const char* name) {
  if (name == nullptr) {
    return std::wstring();
  }
  const std::wstring wide_name = utf8_to_wide(name);
  if (wide_name.empty()) {
    return std::wstring();
  }
  std::vector<wchar_t> buffer(kEnvBufferChars);
  // 0 means unset or empty; a count of kEnvBufferChars or more is the size a value that does
  // not fit would need, which cannot happen for a real variable and counts as absent too.
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(), kEnvBufferChars);
  if (length == 0 || length >= kEnvBufferChars) {
    return std::wstring();
  }
  return std::wstring(buffer.data(), length);
}

std::string get_env_utf8(const char* name, const char* fallback) {
  const std::string fallback_text = fallback != nullptr ? fallback : "";
  const std::wstring value = get_env_wide(name);
  if (value.empty()) {
    return fallback_text;
  }
  return wide_to_utf8(value);
}

std::wstring expand_home(const std::string& path) {
  const std::string trimmed = trim(path);
  const std::optional<std::string> rest = home_relative_rest(trimmed);
  if (!rest) {
    return utf8_to_wide(trimmed);
  }
  std::wstring home = get_env_wide("USERPROFILE");
  // A drive alone would make "~/x" drive-relative ("C:/x"), a path alone root-relative: the
  // pair counts only when both are set, either of them possibly empty.
  if (home.empty() && is_env_set(L"HOMEDRIVE") && is_env_set(L"HOMEPATH")) {
    home = get_env_wide("HOMEDRIVE") + get_env_wide("HOMEPATH");
  }
  return home + utf8_to_wide(*rest);
}

std::vector<std::string> get_utf8_arguments() {
  int count = 0;
  const ArgvBlock argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) {
    return {};
  }
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    arguments.push_back(wide_to_utf8(argv.get()[i]));
  }
  return arguments;
}

std::wstring own_exe_path() {
  std::vector<wchar_t> buffer(kImagePathChars);
  DWORD size = kImagePathChars;
  if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, buffer.data(), &size)) {
    throw_image_path_error(GetLastError());
  }
  PathFacts facts;
  const DWORD error = read_path_facts(std::wstring(buffer.data(), size), facts);
  if (error != ERROR_SUCCESS) {
    throw_image_path_error(error);
  }
  if (!facts.regular) {
    throw_image_path_error(GetLastError());
  }
  return facts.final_path;
}

std::wstring own_exe_dir() {
  return fs::path(own_exe_path()).parent_path().wstring();
}

std::wstring absolute_path(const std::wstring& path) {
  if (path.empty()) {
    return std::wstring();
  }
  bool failed = false;
  std::wstring resolved = weakly_final_path(fs::path(path), failed);
  if (!failed && !resolved.empty()) {
    return resolved;
  }
  return full_path_name(path);
}

void add_unique_directory(std::vector<std::wstring>& dirs, const std::wstring& path) {
  if (path.empty()) {
    return;
  }
  PathFacts facts;
  if (read_path_facts(path, facts) != ERROR_SUCCESS || !facts.directory) {
    return;
  }
  const std::string key = ascii_lower(wide_to_utf8(facts.final_path));
  for (const std::wstring& existing : dirs) {
    if (ascii_lower(wide_to_utf8(existing)) == key) {
      return;
    }
  }
  dirs.push_back(std::move(facts.final_path));
}

}  // namespace mml
