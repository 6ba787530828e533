#include "core/text.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(Trim, RemovesAsciiWhiteSpaceOnlyAtBothEnds) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"\t a b \r\n", "a b"},
      {"   ", ""},
      {"", ""},
      {"\v\fx\v\f", "x"},
      {"a \t b", "a \t b"},
      // No byte of 0x80 or above is white space: NBSP (0xA0) and the bytes of U+3000 stay.
      {"\xA0x\xA0", "\xA0x\xA0"},
      {" \xE3\x80\x80x\xE3\x80\x80 ", "\xE3\x80\x80x\xE3\x80\x80"},
      {std::string("\0x\0", 3), std::string("\0x\0", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(IsSpaceByte, IsExactlyBlankAndTabToCarriageReturn) {
  std::string spaces;
  for (int c = 0; c < 256; ++c) {
    if (is_space_byte(static_cast<char>(c))) {
      spaces += static_cast<char>(c);
    }
  }
  EXPECT_EQ(spaces, "\t\n\v\f\r ");
}

TEST(AsciiLower, ChangesOnlyAsciiCapitals) {
  EXPECT_EQ(ascii_lower("\xC3\x84"
                        "BC.EXE"),
            "\xC3\x84"
            "bc.exe");
  EXPECT_EQ(ascii_lower("AZaz@[`{09"), "azaz@[`{09");
  // Bytes of multi-byte characters whose low 7 bits look like capitals stay unchanged.
  EXPECT_EQ(ascii_lower("\xC1\xDA\xE1"), "\xC1\xDA\xE1");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(HomeRelativeRest, SplitsOffTheTildeOnlyBeforeASeparatorOrAlone) {
  struct Case {
    std::string input;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"~", ""},
      {"~/Downloads", "/Downloads"},
      {"~\\Downloads\\x", "\\Downloads\\x"},
      {"~/", "/"},
      {"~x", std::nullopt},
      {"~x\\y", std::nullopt},
      {"~~", std::nullopt},
      {"a~", std::nullopt},
      {"C:\\data", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(home_relative_rest(c.input), c.expected) << "input: " << c.input;
  }
}

// Long-path prefixes come off only where the plain form stays below MAX_PATH (260), which is
// what a program that is not long-path aware can open.
TEST(StripLongPathPrefix, KeepsThePrefixWhereThePlainPathWouldReachMaxPath) {
  // A plain path of exactly `length` characters under `head`.
  const auto plain = [](const std::wstring& head, std::size_t length) {
    return head + std::wstring(length - head.size(), L'a');
  };
  const std::wstring local = L"C:\\data\\";
  const std::wstring unc = L"\\\\server\\share\\";
  struct Case {
    std::wstring input;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"\\\\?\\C:\\x", L"C:\\x"},
      {L"\\\\?\\" + plain(local, 259), plain(local, 259)},
      {L"\\\\?\\" + plain(local, 260), L"\\\\?\\" + plain(local, 260)},
      {L"\\\\?\\" + plain(local, 400), L"\\\\?\\" + plain(local, 400)},
      {L"\\\\?\\UNC\\server\\share", L"\\\\server\\share"},
      {L"\\\\?\\UNC\\" + plain(unc, 259).substr(2), plain(unc, 259)},
      {L"\\\\?\\UNC\\" + plain(unc, 260).substr(2), L"\\\\?\\UNC\\" + plain(unc, 260).substr(2)},
      // Paths without the prefix stay as they are, whatever their length.
      {L"C:\\x", L"C:\\x"},
      {plain(local, 300), plain(local, 300)},
      {plain(unc, 300), plain(unc, 300)},
      {L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(strip_long_path_prefix(c.input), c.expected) << c.input.size();
  }
}

TEST(IsHexId, AcceptsExactly32LowerCaseHexDigits) {
  EXPECT_TRUE(is_hex_id("0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(is_hex_id(std::string(32, 'f')));
  EXPECT_FALSE(is_hex_id(std::string(31, 'a')));
  EXPECT_FALSE(is_hex_id(std::string(33, 'a')));
  EXPECT_FALSE(is_hex_id(""));
  EXPECT_FALSE(is_hex_id("0123456789Abcdef0123456789abcdef"));
  EXPECT_FALSE(is_hex_id("0123456789abcdeg0123456789abcdef"));
  EXPECT_FALSE(is_hex_id("0123456789abcdef-123456789abcdef"));
  EXPECT_FALSE(
      is_hex_id(std::string("0123456789abcdef\0"
                            "123456789abcdef",
                            32)));
}

TEST(IsLowerHex, ChecksEveryByteOfTheRange) {
  const std::string empty;
  EXPECT_TRUE(is_lower_hex(empty.begin(), empty.end()));
  const std::string digits = "0123456789abcdef";
  EXPECT_TRUE(is_lower_hex(digits.begin(), digits.end()));
  // Bytes next to the accepted ranges in ASCII.
  for (const char c : std::string("/:`gAF G\x80\xFF")) {
    const std::string text = std::string("ab") + c + "cd";
    EXPECT_FALSE(is_lower_hex(text.begin(), text.end())) << "byte " << static_cast<int>(c);
  }
  // Only the given range counts: the upper-case tail lies outside it.
  const std::string mixed = "abcDEF";
  EXPECT_TRUE(is_lower_hex(mixed.begin(), mixed.begin() + 3));
  EXPECT_TRUE(is_lower_hex(mixed.data(), mixed.data() + 3));
}

}  // namespace
}  // namespace mml
