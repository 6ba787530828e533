#pragma once
// Byte tests shared by the JSON reader and writers: inside a string, a quotation mark, a
// backslash and the control bytes below 0x20 end a run of bytes that pass unchanged (the reader
// decodes at them, the writers escape them). Internal to the JSON code.

#include <cstdint>

namespace mml::json_bytes {

constexpr bool is_string_special(unsigned char c) {
  return c == '"' || c == '\\' || c < 0x20;
}

// The high bit of each of the eight bytes of `w` that is a quotation mark, a backslash or below
// 0x20, by the usual "has a zero byte" test applied to w XOR each special byte, and to w - 0x20
// for the control bytes. Bytes above the first special one may be flagged wrongly (a borrow runs
// on), but the lowest flagged byte is always the first special byte. Lets the loops move plain
// text eight bytes at a time.
inline std::uint64_t string_special_mask(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
  const std::uint64_t zero_quote = (quote - kOnes) & ~quote;
  const std::uint64_t zero_backslash = (backslash - kOnes) & ~backslash;
  return (below_space | zero_quote | zero_backslash) & kHigh;
}

inline bool word_has_string_special(std::uint64_t w) {
  return string_special_mask(w) != 0;
}

}  // namespace mml::json_bytes
