/*
 * Parses, compares and prints program versions kept as vectors of ints. Text goes through
 * parse_version as runs of digits, paths go through one cached ECMAScript regex, and raw
 * version-resource blocks go through version_from_fixed_file_info, which reads the two
 * file-version words. own_version and min_parser_version parse the fixed version texts again on
 * every call.
 */
#include "core/versions.h"

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>

namespace mml {

namespace {

// VS_FIXEDFILEINFO: thirteen 32-bit fields; the signature comes first, the file version's
// most and least significant words third and fourth.
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
// Byte offsets of the third and fourth 32-bit fields of the block.
constexpr std::size_t kFileVersionMsOffset = 8;
constexpr std::size_t kFileVersionLsOffset = 12;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// memcpy copies the four bytes into an integer without needing the block to be aligned. The bytes
// are taken in the host's byte order.
std::uint32_t read_u32(const unsigned char* bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

const std::regex& path_version_pattern() {
  // A function-local static is initialised once, safely against concurrent first use.
  static const std::regex pattern(R"((?:^|[_-])[Vv]?(\d+\.\d+\.\d+(?:\.\d+)?))",
                                  std::regex::ECMAScript);
  return pattern;
}

}  // namespace

VersionParts parse_version(const std::string& text) {
  VersionParts parts;
  std::size_t pos = 0;
  // The loop stops after four parts, so a fifth run is never converted and cannot throw:
  // "1.2.3.4.99999999999" gives 1, 2, 3, 4.
  while (parts.size() < 4 && pos < text.size()) {
    if (!is_ascii_digit(text[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && is_ascii_digit(text[end])) {
      ++end;
    }
    // std::stoi raises std::out_of_range for a run above INT_MAX; callers rely on that error.
    parts.push_back(std::stoi(text.substr(pos, end - pos)));
    pos = end;
  }
  return parts;
}

bool find_version_in_path(const std::string& path_text, std::string& version) {
  std::smatch match;
  if (!std::regex_search(path_text, match, path_version_pattern())) {
    return false;
  }
  version = match[1].str();
  return true;
}

bool version_from_fixed_file_info(const void* block, std::size_t length, VersionParts& parts) {
  // The length check comes before any read, because the signature and version words lie within the
  // first 16 bytes and must not be read from a short block.
  if (block == nullptr || length < kFixedFileInfoSize) {
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(block);
  if (read_u32(bytes, 0) != kFixedFileInfoSignature) {
    return false;
  }
  const std::uint32_t most = read_u32(bytes, kFileVersionMsOffset);
  const std::uint32_t least = read_u32(bytes, kFileVersionLsOffset);
  // Each 32-bit word holds two unsigned 16-bit parts, high half first: a most word of 0x0002FFFF
  // gives 2 and 65535.
  parts = {static_cast<int>(most >> 16),
           static_cast<int>(most & 0xFFFF),
           static_cast<int>(least >> 16),
           static_cast<int>(least & 0xFFFF)};
  return true;
}

VersionParts own_version() {
  return parse_version(kOwnVersionText);
}

VersionParts min_parser_version() {
  return parse_version(kMinParserVersionText);
}

bool versions_match(const VersionParts& a, const VersionParts& b) {
  // Only indices 0 to 2 are compared, so a fourth part never matters: {2, 1} and {2, 1, 0, 7}
  // match.
  for (std::size_t i = 0; i < 3; ++i) {
    const int left = i < a.size() ? a[i] : 0;
    const int right = i < b.size() ? b[i] : 0;
    if (left != right) {
      return false;
    }
  }
  return true;
}

std::string version_text(const VersionParts& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      text += '.';
    }
    text += std::to_string(parts[i]);
  }
  return text;
}

}  // namespace mml
