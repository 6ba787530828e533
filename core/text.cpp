/*
 * Implements the string and path helpers that need no platform calls: trimming, ASCII
 * lower-casing, splitting a leading home marker off a path, removing long-path prefixes and
 * checking hex identifiers. Each takes its input by const reference and returns a new value.
 */
#include "core/text.h"

#include <string>
#include <string_view>

namespace mml {

std::string trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_space_byte(text[begin])) {
    ++begin;
  }
  while (end > begin && is_space_byte(text[end - 1])) {
    --end;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(const std::string& text) {
  std::string lowered = text;
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lowered;
}

std::optional<std::string> home_relative_rest(const std::string& path) {
  if (path.empty() || path[0] != '~') {
    return std::nullopt;
  }
  if (path.size() == 1) {
    return std::string();
  }
  if (path[1] == '/' || path[1] == '\\') {
    return path.substr(1);
  }
  return std::nullopt;
}

std::wstring strip_long_path_prefix(const std::wstring& path) {
  static constexpr std::wstring_view kUncPrefix = L"\\\\?\\UNC\\";
  static constexpr std::wstring_view kLocalPrefix = L"\\\\?\\";
  std::wstring plain;
  if (path.starts_with(kUncPrefix)) {
    // The eight-character UNC prefix is cut from "\\?\UNC\server\share", which leaves
    // "server\share", and the two leading backslashes of a UNC path are put back in front of it.
    plain = L"\\\\" + path.substr(kUncPrefix.size());
  } else if (path.starts_with(kLocalPrefix)) {
    plain = path.substr(kLocalPrefix.size());
  } else {
    return path;
  }
  // The length test is made on the plain form, not on the input. A 262-character "\\?\C:\..."
  // strips to 258 characters and loses its prefix, while a path whose plain form has 260
  // characters keeps it.
  return plain.size() < kMaxPathChars ? plain : path;
}

bool is_hex_id(const std::string& text) {
  return text.size() == 32 && is_lower_hex(text.begin(), text.end());
}

}  // namespace mml
