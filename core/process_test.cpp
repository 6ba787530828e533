#include "core/process.h"

#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(WaitMilliseconds, WaitsNothingBelowOneSecondAndClampsWhatExceeds32Bits) {
  struct Case {
    int limit;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {INT_MIN, 0},
      {-5, 0},
      {0, 0},
      {1, 1000},
      {60, 60000},
      {86400, 86400000},
      // The largest limit that fits, and the first one that would wrap around to 704 ms.
      {4294967, 4294967000u},
      {4294968, 0xFFFFFFFEu},
      {INT_MAX, 0xFFFFFFFEu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wait_milliseconds(c.limit), c.expected) << c.limit;
  }
}

TEST(QuoteArgument, QuotesPathsAndOptionsUnchanged) {
  const std::string cases[] = {
      "--integration-request",
      "C:\\My Files\\a.txt",
      "C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\Quorlin.exe",
      "",
      "a\\\\b",
  };
  for (const std::string& argument : cases) {
    EXPECT_EQ(quote_argument(argument), "\"" + argument + "\"") << argument;
  }
}

TEST(QuoteArgument, EscapesQuotesAndBackslashesThatPrecedeThem) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  const Case cases[] = {
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      // Backslashes before a quote: each doubled, plus one for the quote itself.
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      // Trailing backslashes would escape the closing quote: doubled.
      {"C:\\dir\\", "\"C:\\dir\\\\\""},
      {"\\\\server\\share\\\\", "\"\\\\server\\share\\\\\\\\\""},
      {"\\", "\"\\\\\""},
      // Backslashes elsewhere stay single.
      {"a\\b\\ c", "\"a\\b\\ c\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  }
}

}  // namespace
}  // namespace mml
