/*
 * Text-only path checks that touch neither the file system nor the environment: a trimmed
 * byte-length bound, detection of network and NT-prefixed forms, recognition of absolute Windows
 * forms and a TXT test on the final component. check_input_paths_with checks the shape of
 * input_paths and hands each string, in input order, to a check supplied by the caller.
 */
#include "mcp_server/path_checks.h"

#include <optional>
#include <stdexcept>

#include "core/text.h"

namespace mml {

namespace {

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Separator, "??", separator at the start of `path`.
bool has_nt_prefix(const std::string& path) {
  return path.size() >= 4 && is_separator(path[0]) && path[1] == '?' && path[2] == '?'
         && is_separator(path[3]);
}

}  // namespace

std::string trimmed_path_text(const std::string& text) {
  std::string trimmed = trim(text);
  // The bound is in bytes after trimming: "C:\" plus 2,045 letters (2,048 bytes) passes even with
  // spaces around it, and one more byte is refused.
  if (trimmed.empty() || trimmed.size() > kMaxLocalPathBytes) {
    throw std::invalid_argument(kPathLengthMessage);
  }
  return trimmed;
}

bool is_network_path_text(const std::string& text) {
  return (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]))
         || has_nt_prefix(text);
}

void check_network_path(const std::string& trimmed, const std::string& allow_unc_value) {
  // The comparison is exact, so " 1", "true" and "01" all leave the refusal in place.
  if (is_network_path_text(trimmed) && allow_unc_value != "1") {
    throw std::invalid_argument(kNetworkPathMessage);
  }
}

void check_home_network_path(const std::string& trimmed,
                             const std::string& home,
                             const std::string& allow_unc_value) {
  // A set home is accepted as the user's own setting; the client's text on its own is judged by
  // check_network_path, which the Windows caller runs first.
  if (!home.empty()) {
    return;
  }
  if (const std::optional<std::string> rest = home_relative_rest(trimmed)) {
    check_network_path(*rest, allow_unc_value);
  }
}

bool is_absolute_path_text(const std::string& path) {
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') {
    // "C:" alone and "C:data" are relative to the drive's current directory; no other form is
    // tried for them.
    return path.size() >= 3 && is_separator(path[2]);
  }
  if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1])
      && !is_separator(path[2])) {
    return true;
  }
  return has_nt_prefix(path) && (path.size() == 4 || !is_separator(path[4]));
}

std::string final_path_component(const std::string& path) {
  const std::size_t last = path.find_last_of("\\/");
  return last == std::string::npos ? path : path.substr(last + 1);
}

bool has_txt_extension(const std::string& path) {
  std::string name = final_path_component(path);
  // "a.txt:stream" names a stream of a.txt; the extension is that of the file.
  if (const std::size_t colon = name.find(':'); colon != std::string::npos) {
    // Cutting at the first colon makes "a.log:x.txt" read as "a.log", so it is not TXT.
    name.resize(colon);
  }
  if (name == "." || name == "..") {
    return false;
  }
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 starts no extension (".txt"), but "..txt" has its last dot at 1 and counts
  // as TXT.
  if (dot == std::string::npos || dot == 0) {
    return false;
  }
  return ascii_lower(name.substr(dot)) == ".txt";
}

std::vector<std::string> check_input_paths_with(
    const JsonValue& arguments, const std::function<std::string(const std::string&)>& check_one) {
  const JsonValue& items = arguments.get("input_paths");
  if (items.kind != JsonKind::Array || items.array_value.empty()
      || items.array_value.size() > kMaxInputPaths) {
    throw std::invalid_argument(kInputPathsMessage);
  }
  std::vector<std::string> checked;
  checked.reserve(items.array_value.size());
  for (const JsonValue& item : items.array_value) {
    if (item.kind != JsonKind::String) {
      throw std::invalid_argument(kInputPathsMessage);
    }
    // An exception from check_one propagates at once, so later items are neither checked nor
    // type-tested.
    checked.push_back(check_one(item.string_value));
  }
  return checked;
}

}  // namespace mml
