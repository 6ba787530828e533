#include "core/process.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mml {

std::string quote_argument(const std::string& argument) {
  // The rules CommandLineToArgvW and the C runtime read back: a run of backslashes is literal
  // unless a quote follows it; then each pair stands for one backslash and an odd one escapes
  // the quote. The closing quote we add counts as such a quote too.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::uint32_t wait_milliseconds(int limit_seconds) {
  // 4,294,967 s is the largest limit whose millisecond count fits in 32 bits; a larger one
  // would wrap around to a short wait, so it is clamped to 0xFFFFFFFE ms (about 49.7 days), the
  // longest wait that still ends: 0xFFFFFFFF is INFINITE to the platform's waits.
  constexpr std::uint64_t kLongestWaitMs = 0xFFFFFFFE;
  if (limit_seconds < 1) {
    return 0;
  }
  const std::uint64_t milliseconds = static_cast<std::uint64_t>(limit_seconds) * 1000;
  return static_cast<std::uint32_t>(milliseconds > kLongestWaitMs ? kLongestWaitMs : milliseconds);
}

}  // namespace mml
