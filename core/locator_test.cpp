/*
 * Tests the two pure parts of the parser program search: the file name rule and the candidate
 * order on keys read beforehand. The name cases pin the plain name as exact and case-sensitive.
 * They pin the versioned pattern as anchored at both ends, with two or more numeric parts and
 * optional dot-separated alphanumeric suffixes. The order cases build keys with a small helper,
 * check that each rule decides only when the earlier ones tie, and check that a scrambled list
 * sorts into one expected order.
 */
#include "core/locator.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(ParserExeNameMatches, PlainNameIsExactAndCaseSensitive) {
  EXPECT_TRUE(parser_exe_name_matches(kParserExeName, "Quorlin.exe"));
  for (const char* other :
       {"quorlin.exe", "Quorlin.EXE", "Quorlin.exe.bak", "Quorlin_V1.4.2.exe"}) {
    EXPECT_FALSE(parser_exe_name_matches(kParserExeName, other)) << other;
  }
}

TEST(ParserExeNameMatches, VersionedPatternAcceptsAndRejects) {
  struct Case {
    const char* file_name;
    bool matches;
  };
  // A version needs two or more numeric parts (V1 fails) and no empty part. Suffixes are letters
  // or digits after a dot (-x64 fails), and the name, the V and .exe must match in case.
  const Case cases[] = {
      {"Quorlin_V1.4.exe", true},
      {"Quorlin_V1.4.2.exe", true},
      {"Quorlin_V1.4.2.x64.exe", true},
      {"Quorlin_V1.4.2.3.beta.7.exe", true},
      {"Quorlin_V1.exe", false},
      {"Quorlin_V1.4.2-x64.exe", false},
      {"quorlin_v1.4.2.exe", false},
      {"Quorlin_V1.4.2.EXE", false},
      {"Quorlin_v1.4.2.exe", false},
      {"Quorlin_V1.4.2.exe.old", false},
      {"xQuorlin_V1.4.2.exe", false},
      {"Quorlin_V1.4..exe", false},
      {"Quorlin.exe", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parser_exe_name_matches(kVersionedParserExeName, c.file_name), c.matches)
        << c.file_name;
  }
  // Any name argument other than the plain name selects the pattern; it is not a wildcard.
  EXPECT_TRUE(parser_exe_name_matches("anything", "Quorlin_V1.4.2.exe"));
  // The pattern decides, not the argument, so a file named exactly like the argument fails.
  EXPECT_FALSE(parser_exe_name_matches("anything", "anything"));
}

// candidate.path stays empty, since the order reads only the version and the three key fields.
ExeCandidateKey key(VersionParts version,
                    bool from_registry,
                    std::int64_t last_write,
                    std::string path) {
  ExeCandidateKey k;
  k.candidate.version = std::move(version);
  k.from_registry = from_registry;
  k.last_write = last_write;
  k.path_utf8 = std::move(path);
  return k;
}

TEST(ExeCandidateKeyBefore, EachRuleDecidesOnlyWhenTheEarlierOnesTie) {
  struct Case {
    const char* why;
    ExeCandidateKey first;   // must go before
    ExeCandidateKey second;  // must go after
  };
  // In each case the second key wins every rule after the one under test, so only that rule can
  // put the first key ahead.
  const Case cases[] = {
      {"higher version, though older and not from the registry",
       key({1, 5, 0}, false, 1, "C:/z"),
       key({1, 4, 9, 9}, true, 100, "C:/a")},
      {"a fourth part makes the version higher",
       key({1, 4, 2, 0}, false, 1, "C:/z"),
       key({1, 4, 2}, true, 100, "C:/a")},
      {"registry wins at equal version, though older",
       key({1, 5}, true, 1, "C:/z"),
       key({1, 5}, false, 100, "C:/a")},
      {"later write wins when the registry does not decide",
       key({1, 5}, true, 100, "C:/z"),
       key({1, 5}, true, 1, "C:/a")},
      {"an unknown time is the earliest",
       key({1, 5}, false, 0, "C:/z"),
       key({1, 5}, false, kUnknownWriteTime, "C:/a")},
      {"smaller path text at equal time",
       key({1, 5}, false, 7, "C:/Desktop/Quorlin.exe"),
       key({1, 5}, false, 7, "C:/Downloads/Quorlin.exe")},
      {"path bytes compare unsigned: ASCII before UTF-8 lead bytes",
       key({1, 5}, false, 7, "C:/z/Quorlin.exe"),
       key({1, 5}, false, 7, "C:/\xE8\xBD\xAF/Quorlin.exe")},
  };
  // Each pair must order one way only, and a key never goes before itself, as std::sort needs from
  // a strict weak order.
  for (const Case& c : cases) {
    EXPECT_TRUE(exe_candidate_key_before(c.first, c.second)) << c.why;
    EXPECT_FALSE(exe_candidate_key_before(c.second, c.first)) << c.why;
    EXPECT_FALSE(exe_candidate_key_before(c.first, c.first)) << c.why;
  }
}

TEST(ExeCandidateKeyBefore, SortsAMixedListIntoOneOrder) {
  const std::vector<ExeCandidateKey> expected = {
      key({2, 1, 10, 0}, false, 1, "C:/n"),
      key({1, 5, 0}, true, 1, "C:/m"),
      key({1, 5, 0}, false, 9, "C:/l"),
      key({1, 5, 0}, false, 3, "C:/j"),
      key({1, 5, 0}, false, 3, "C:/k"),
      key({1, 3, 8}, true, 9, "C:/i"),
  };
  std::vector<ExeCandidateKey> keys = expected;
  // Reversing and then swapping two entries scrambles the list. j and k tie on everything but the
  // path. 1.3.8 comes last even though it is from the registry and written latest, because version
  // decides first.
  std::reverse(keys.begin(), keys.end());
  std::swap(keys[1], keys[4]);
  std::sort(keys.begin(), keys.end(), exe_candidate_key_before);
  ASSERT_EQ(keys.size(), expected.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(keys[i].path_utf8, expected[i].path_utf8) << i;
  }
}

}  // namespace
}  // namespace mml
