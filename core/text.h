#pragma once
// Text, path and environment helpers that every other module stands on: UTF-8 <-> UTF-16
// conversion, trimming and ASCII lower-casing, environment variables, home expansion, the
// running program's own path, absolute paths, identifier checks, the search-directory list and
// the command line as UTF-8 arguments.
//
// Program logic keeps text as UTF-8 in std::string; paths and every text handed to Windows are
// std::wstring (UTF-16 on Windows). White space is the bytes 0x20 and 0x09-0x0D only, and
// lower-casing touches A-Z only, whatever the locale: bytes 0x80 and above never change.
//
// Nothing here holds state; every function may be called from any thread. All but own_exe_path
// (and own_exe_dir through it) report trouble with an empty or false result instead of throwing.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mml {

// True for the white-space bytes: 0x20 and 0x09 to 0x0D.
constexpr bool is_space_byte(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
// Copy without leading and trailing white-space bytes.
std::string trim(const std::string& text);
std::string ascii_lower(const std::string& text);

// Conversions stop at the first NUL; malformed input becomes U+FFFD. Empty on failure.
std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

// The variable's value; empty when it is unset, empty, or `name` is null.
std::wstring get_env_wide(const char* name);
// The variable's value as UTF-8, else `fallback` (a null `fallback` gives "").
std::string get_env_utf8(const char* name, const char* fallback);

// Trims `path` and replaces a leading "~" (alone, or before "/" or "\") by the home directory
// (USERPROFILE, else HOMEDRIVE followed by HOMEPATH); other texts are only trimmed.
std::wstring expand_home(const std::string& path);
// The part of an already trimmed `path` that follows the home directory: "" for "~", the rest
// from the separator on for "~/..." or "~\...", nullopt when the path does not start with home.
std::optional<std::string> home_relative_rest(const std::string& path);

// True for exactly 32 lower-case hexadecimal digits (the form random_id makes).
bool is_hex_id(const std::string& text);
inline bool is_lower_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}
// True when every byte of [begin, end) is 0-9 or a-f; true for an empty range.
template <typename Iterator>
bool is_lower_hex(Iterator begin, Iterator end) {
  return std::all_of(begin, end, [](char c) { return is_lower_hex_digit(c); });
}

// The process command line split by the platform's rules (the program path first), as UTF-8.
// Empty when the command line cannot be split.
std::vector<std::string> get_utf8_arguments();

// Canonical path of the running executable. Throws std::runtime_error when it cannot be read
// or is not a regular file.
std::wstring own_exe_path();
// The directory of own_exe_path(); throws as it does.
std::wstring own_exe_dir();

// Weakly canonical form of `path`, else the platform's full-path form, else empty.
std::wstring absolute_path(const std::wstring& path);

// Paths of this many characters or more need the "\\?\" prefix to be opened or started: neither
// program declares itself long-path aware.
inline constexpr std::size_t kMaxPathChars = 260;
// `path` without the "\\?\" prefix that the system's final-path queries put in front
// ("\\?\C:\x" becomes "C:\x", "\\?\UNC\server\share" becomes "\\server\share"), unless the
// plain form would be kMaxPathChars long or longer: then `path` comes back unchanged.
std::wstring strip_long_path_prefix(const std::wstring& path);

// Appends the canonical form of `path` to `dirs` when it names an existing directory that is
// not in the list yet (compared ASCII case-insensitively); anything else leaves `dirs` alone.
void add_unique_directory(std::vector<std::wstring>& dirs, const std::wstring& path);

}  // namespace mml
