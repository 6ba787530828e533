/*
 * Tests the version helpers, each with plain values in and results out. It covers parse_version on
 * digit runs and on runs too large for int, find_version_in_path against the regex's anchoring
 * rules, and version_from_fixed_file_info on hand-built blocks. It also checks the three
 * comparisons, with the ordering and "at least" rule that callers depend on.
 */
#include "core/versions.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(ParseVersion, TakesTheFirstFourDigitRuns) {
  struct Case {
    const char* text;
    VersionParts expected;
  };
  // Non-digit text between runs is skipped whatever it is. "V2.1.10-rc1" takes the 1 of "rc1" as
  // its fourth part, and std::stoi drops the leading zeros of "007.08".
  const Case cases[] = {
      {"1.3.8", {1, 3, 8}},
      {"V2.1.10-rc1", {2, 1, 10, 1}},
      {"1.4.2-beta3", {1, 4, 2, 3}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"2.1", {2, 1}},
      {"007.08", {7, 8}},
      {"release 5 of 2024/01", {5, 2024, 1}},
      {"2147483647.0", {2147483647, 0}},
      {"no digits here", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
  }
}

TEST(ParseVersion, RunAboveInt32MaxRaisesOutOfRange) {
  // The first run already fails in std::stoi, and a run of INT_MAX + 1 in the third position fails
  // as well.
  EXPECT_THROW(parse_version("99999999999.1.2"), std::out_of_range);
  EXPECT_THROW(parse_version("1.2.2147483648"), std::out_of_range);
  // Runs after the fourth are never converted, however large.
  EXPECT_EQ(parse_version("1.2.3.4.99999999999"), (VersionParts{1, 2, 3, 4}));
}

TEST(FindVersionInPath, LeftmostMatchAfterStartUnderscoreOrDash) {
  struct Case {
    const char* path;
    const char* expected;  // nullptr: no match
  };
  // The leftmost match wins, so "D:\pkg-2.0.1\bin\..." takes 2.0.1 from the directory, because "-"
  // is an allowed start. At most four parts are taken, two parts never match, and a space or a
  // letter before "V" blocks the match.
  const Case cases[] = {
      {"C:\\Tools\\Quorlin_V1.4.2.exe", "1.4.2"},
      {"C:\\Tools\\Quorlin_V1.2.3.4.exe", "1.2.3.4"},
      {"C:\\Tools\\Quorlin_V1.2.3.4.5.exe", "1.2.3.4"},
      {"D:\\pkg-2.0.1\\bin\\Quorlin_V1.4.2.exe", "2.0.1"},
      {"C:\\backup_2024.01.15\\Quorlin_V1.4.2.exe", "2024.01.15"},
      {"C:\\x\\Quorlin-1.4.2.exe", "1.4.2"},
      {"C:\\x\\Quorlin_v1.4.2.exe", "1.4.2"},
      {"C:\\x\\Quorlin_1.4.2.exe", "1.4.2"},
      {"1.4.2\\Quorlin.exe", "1.4.2"},
      {"V1.4.2\\Quorlin.exe", "1.4.2"},
      // "^" is the start of the whole text, not of a component.
      {"C:\\1.4.2\\Quorlin.exe", nullptr},
      {"C:\\Tools\\QuorlinV1.4.2.exe", nullptr},
      {"C:\\Tools\\Quorlin V1.4.2.exe", nullptr},
      {"C:\\Tools\\Quorlin_V1.4.exe", nullptr},
      {"C:\\Tools\\Quorlin.exe", nullptr},
  };
  for (const Case& c : cases) {
    // The output is preset to a marker, so a miss can be checked to leave it untouched.
    std::string found = "untouched";
    const bool matched = find_version_in_path(c.path, found);
    if (c.expected == nullptr) {
      EXPECT_FALSE(matched) << c.path;
      EXPECT_EQ(found, "untouched") << c.path;
    } else {
      EXPECT_TRUE(matched) << c.path;
      EXPECT_EQ(found, c.expected) << c.path;
    }
  }
}

// A fixed-file-information block as the root of a version resource holds it.
std::vector<unsigned char> fixed_info(std::uint32_t signature,
                                      std::uint32_t file_ms,
                                      std::uint32_t file_ls,
                                      std::uint32_t product_ms,
                                      std::uint32_t product_ls) {
  // Only the first six 32-bit fields are written, in host byte order, so file_ms and file_ls land
  // at byte offsets 8 and 12, where the reader looks for them.
  std::vector<unsigned char> block(52, 0);
  const std::uint32_t fields[] = {signature, 0x00010000, file_ms, file_ls, product_ms, product_ls};
  std::memcpy(block.data(), fields, sizeof fields);
  return block;
}

TEST(VersionFromFixedFileInfo, ReadsFileVersionNotProductVersion) {
  // The file and product words differ in every part, so reading the product pair instead would
  // fail the comparison.
  const auto block = fixed_info(0xFEEF04BD, 0x0002FFFF, 0x000A8001, 0x00090008, 0x00070006);
  VersionParts parts;
  ASSERT_TRUE(version_from_fixed_file_info(block.data(), block.size(), parts));
  // Each half is an unsigned 16-bit value: 0xFFFF is 65535, 0x8001 is 32769.
  EXPECT_EQ(parts, (VersionParts{2, 65535, 10, 32769}));
}

TEST(VersionFromFixedFileInfo, RejectsShortBlockWrongSignatureAndNull) {
  const VersionParts before{9, 9};
  const auto good = fixed_info(0xFEEF04BD, 0x00010003, 0x00080000, 0, 0);
  const auto bad_signature = fixed_info(0xFEEF04BC, 0x00010003, 0x00080000, 0, 0);

  VersionParts parts = before;
  // 51 is one byte short of the fixed size. Each rejection must leave parts at its preset {9, 9}.
  EXPECT_FALSE(version_from_fixed_file_info(good.data(), 51, parts));
  EXPECT_FALSE(version_from_fixed_file_info(bad_signature.data(), bad_signature.size(), parts));
  EXPECT_FALSE(version_from_fixed_file_info(nullptr, 52, parts));
  EXPECT_EQ(parts, before);

  // A longer block is fine: only the fixed part is read.
  std::vector<unsigned char> longer = good;
  // Filling the extra bytes with 0xAB shows that they never reach the result.
  longer.resize(64, 0xAB);
  EXPECT_TRUE(version_from_fixed_file_info(longer.data(), longer.size(), parts));
  EXPECT_EQ(parts, (VersionParts{1, 3, 8, 0}));
}

TEST(VersionComparisons, ExactLexicographicAndFirstThree) {
  const VersionParts empty;
  const VersionParts v138{1, 3, 8};
  const VersionParts v1380{1, 3, 8, 0};

  EXPECT_TRUE(v138 < v1380);
  EXPECT_FALSE(v138 == v1380);
  EXPECT_TRUE(versions_match(v138, v1380));

  // The order the locator relies on: 1.3 < 1.3.8 < 1.3.8.0 < 1.3.9 < 1.4, empty below all.
  const std::vector<VersionParts> ascending = {
      empty, {1, 3}, v138, v1380, {1, 3, 9}, {1, 4}, {2}, {10, 0}};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(ascending[i] < ascending[i + 1]) << version_text(ascending[i]);
    EXPECT_FALSE(ascending[i + 1] < ascending[i]) << version_text(ascending[i]);
  }

  struct AtLeast {
    VersionParts version;
    bool passes;
  };
  const AtLeast minimum_cases[] = {{v138, true},
                                   {v1380, true},
                                   {{2}, true},
                                   {{1, 3}, false},
                                   {{1, 3, 7, 9}, false},
                                   {{}, false}};
  for (const AtLeast& c : minimum_cases) {
    EXPECT_EQ(!(c.version < min_parser_version()), c.passes) << version_text(c.version);
  }
}

TEST(VersionsMatch, ComparesFirstThreePartsWithMissingAsZero) {
  struct Case {
    VersionParts a;
    VersionParts b;
    bool match;
  };
  const Case cases[] = {
      {{2, 1, 10}, {2, 1, 10, 3}, true},
      {{2, 1, 10}, {2, 1, 10, 0}, true},
      {{2, 1, 10}, {2, 1, 9}, false},
      {{2, 1}, {2, 1, 0}, true},
      {{}, {0, 0, 0}, true},
      {{}, {2, 1, 10}, false},
      {{2, 1, 10, 1}, {2, 1, 10, 2}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(versions_match(c.a, c.b), c.match)
        << version_text(c.a) << " vs " << version_text(c.b);
    // Each pair is checked in both orders, so the comparison must be symmetric.
    EXPECT_EQ(versions_match(c.b, c.a), c.match)
        << version_text(c.b) << " vs " << version_text(c.a);
  }
}

TEST(VersionText, JoinsDecimalPartsWithDots) {
  EXPECT_EQ(version_text({1, 3, 8}), "1.3.8");
  EXPECT_EQ(version_text({}), "");
  // Negative parts print with their sign, because each part goes through std::to_string unchanged.
  EXPECT_EQ(version_text({2, -1, 0}), "2.-1.0");
  EXPECT_EQ(version_text(min_parser_version()), "1.3.8");
}

TEST(FixedVersions, OwnAndMinimum) {
  EXPECT_EQ(own_version(), (VersionParts{2, 1, 10}));
  EXPECT_EQ(min_parser_version(), (VersionParts{1, 3, 8}));
}

}  // namespace
}  // namespace mml
