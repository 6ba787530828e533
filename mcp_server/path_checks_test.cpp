/*
 * Unit tests of the text-only path rules and of the input_paths walk. message_of yields the
 * message of whatever its lambda throws, and the tests expect "(no exception)" when nothing is
 * thrown. Each table case runs under SCOPED_TRACE, so a failure names the text that caused it.
 */
#include "mcp_server/path_checks.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

TEST(PathChecks, LengthIsCountedAfterTrimming) {
  EXPECT_EQ(trimmed_path_text(" \t C:\\data\\a.txt \r\n"), "C:\\data\\a.txt");
  // "C:\" gives 3 bytes, so 2,045 more letters reach exactly the 2,048-byte limit.
  const std::string longest = "C:\\" + std::string(2045, 'a');
  ASSERT_EQ(longest.size(), 2048u);
  EXPECT_EQ(trimmed_path_text("  " + longest + "  "), longest);
  // An empty text, whitespace that trims to nothing, and 2,049 bytes all get the same length
  // refusal.
  for (const std::string& text : {std::string(), std::string(" \t\n"), longest + "b"}) {
    EXPECT_EQ(message_of([&] { trimmed_path_text(text); }), kPathLengthMessage);
  }
}

TEST(PathChecks, NetworkPathsNeedExactlyOne) {
  const struct {
    const char* text;
    bool network;
  } kCases[] = {
      {"\\\\server\\share\\a.txt", true},
      {"//server/share/a.txt", true},
      {"\\/server\\share", true},
      {"/\\server/share", true},
      {"\\\\?\\C:\\data", true},
      {"\\\\.\\PhysicalDrive0", true},
      {"\\??\\UNC\\server\\share\\a.txt", true},
      {"/?"
       "?/C:/data/a.txt",
       true},
      {"\\server\\share", false},
      {"C:\\\\data", false},
      {"\\?\\C:\\data", false},
      {"~\\\\server", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_network_path_text(c.text), c.network);
    // Every value other than exactly "1" leaves a network path refused, padded and word forms
    // included.
    for (const char* value : {"", "0", " 1", "1 ", "true", "yes", "01"}) {
      SCOPED_TRACE(value);
      EXPECT_EQ(message_of([&] { check_network_path(c.text, value); }),
                c.network ? kNetworkPathMessage : "(no exception)");
    }
    // With "1", no case is refused, whether or not it is a network path.
    EXPECT_EQ(message_of([&] { check_network_path(c.text, "1"); }), "(no exception)");
  }
}

// With no home "~" adds nothing, so the text after it must pass the network test itself; a
// home that is set is the user's own choice, a share included.
TEST(PathChecks, TildeWithoutHomeIsNoWayToANetworkPath) {
  const struct {
    const char* text;
    const char* home;
    bool refused;
  } kCases[] = {
      {"~//server/share/x.txt", "", true},
      {"~\\\\server\\share\\x.txt", "", true},
      {"~/\\server/share", "", true},
      {"~\\?\?\\UNC\\server\\share\\x.txt", "", true},
      {"~//server/share/x.txt", "C:\\Users\\u", false},
      {"~\\\\server\\share\\x.txt", "C:\\Users\\u", false},
      {"~\\x.txt", "\\\\server\\home\\u", false},
      {"~", "\\\\server\\home\\u", false},
      {"~", "", false},
      {"~/x.txt", "", false},
      {"~x//server/share", "", false},
      {"C://server/share", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " home=" + c.home);
    for (const char* value : {"", "0", " 1", "true"}) {
      SCOPED_TRACE(value);
      EXPECT_EQ(message_of([&] { check_home_network_path(c.text, c.home, value); }),
                c.refused ? kNetworkPathMessage : "(no exception)");
    }
    // With exactly "1" every case passes, including those refused above.
    EXPECT_EQ(message_of([&] { check_home_network_path(c.text, c.home, "1"); }), "(no exception)");
  }
}

TEST(PathChecks, AbsoluteForms) {
  const struct {
    const char* text;
    bool absolute;
  } kCases[] = {
      {"C:\\data\\a.txt", true},
      {"c:/data", true},
      {"Z:\\", true},
      {"C:", false},
      {"C:data\\a.txt", false},
      {"C:logs\\a.txt", false},
      {"1:\\data", false},
      {"\\\\server\\share", true},
      {"//server/share", true},
      {"\\\\?\\C:\\data", true},
      {"\\\\\\server", false},
      {"\\\\", false},
      {"\\??\\C:\\data", true},
      {"\\??\\", true},
      {"\\??\\\\x", false},
      {"\\data\\a.txt", false},
      {"/data/a.txt", false},
      {"data\\a.txt", false},
      {"~\\a.txt", false},
      {"", false},
  };
  // "C:" and "C:data" are drive-relative, "\data" and "/data" are rooted but not absolute, and
  // "~\a.txt" is not absolute until the home is expanded.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_absolute_path_text(c.text), c.absolute);
  }
}

TEST(PathChecks, TxtExtension) {
  const struct {
    const char* path;
    bool txt;
  } kCases[] = {
      {"C:\\data\\a.txt", true},
      {"C:\\data\\A.TXT", true},
      {"C:/data/b.TxT", true},
      {"C:\\data\\archive.tar.txt", true},
      {"C:\\data\\a.txt:stream", true},
      {"C:\\data\\a.log:x.txt", false},
      {"C:\\data\\a.log", false},
      {"C:\\data\\a.txt.log", false},
      {"C:\\data\\.txt", false},
      {"C:\\data\\..txt", true},
      {"C:\\data\\a.", false},
      {"C:\\data\\a", false},
      {"C:\\data.txt\\a", false},
      {"C:\\data\\a.txt\\", false},
      {"C:\\data\\a.ｔｘｔ", false},
  };
  // Case folding is ASCII only, a trailing separator leaves an empty final component, and a ".txt"
  // on a directory name earlier in the path does not count.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_txt_extension(c.path), c.txt);
  }
  // Both separator kinds cut the path, so the mixed "a/b\c.txt" still yields "c.txt".
  EXPECT_EQ(final_path_component("C:\\a/b\\c.txt"), "c.txt");
  EXPECT_EQ(final_path_component("a.txt"), "a.txt");
}

TEST(PathChecks, InputPathsShapeAndOrder) {
  const auto accept_all = [](const std::string& item) { return "checked:" + item; };
  // Duplicates are kept, and the results come back in input order, each passed through the check.
  JsonValue arguments = parse_json(R"({"input_paths":["b","a","b"]})");
  EXPECT_EQ(check_input_paths_with(arguments, accept_all),
            (std::vector<std::string>{"checked:b", "checked:a", "checked:b"}));

  JsonValue full = JsonValue::make_object();
  JsonValue items = JsonValue::make_array();
  // 1,000 items is the upper bound and is accepted; the item pushed at the next step makes `full`
  // one too many for the refusal loop.
  for (int i = 0; i < 1000; ++i) {
    items.push_back("p");
  }
  full.set("input_paths", items);
  EXPECT_EQ(check_input_paths_with(full, accept_all).size(), 1000u);
  items.push_back("p");
  full.set("input_paths", items);

  // The cases are: a missing member, a non-array value, an empty array, a number item, a null
  // item, and 1,001 items.
  for (const JsonValue& bad : {parse_json("{}"),
                               parse_json(R"({"input_paths":"a"})"),
                               parse_json(R"({"input_paths":[]})"),
                               parse_json(R"({"input_paths":["a",3]})"),
                               parse_json(R"({"input_paths":[null]})"),
                               full}) {
    SCOPED_TRACE(bad.dump().substr(0, 60));
    EXPECT_EQ(message_of([&] { check_input_paths_with(bad, accept_all); }), kInputPathsMessage);
  }
}

TEST(PathChecks, FirstFailingInputPathStopsTheWalk) {
  std::vector<std::string> seen;
  const auto refuse_b = [&seen](const std::string& item) -> std::string {
    seen.push_back(item);
    if (item == "b") {
      throw std::invalid_argument("refused " + item);
    }
    return item;
  };
  // The refusal of "b" comes before the number behind it is looked at.
  EXPECT_EQ(message_of([&] {
              // The walk stops at "b", so "c" is never checked and the number 7 is never
              // type-tested.
              check_input_paths_with(parse_json(R"({"input_paths":["a","b",7,"c"]})"), refuse_b);
            }),
            "refused b");
  // Only the items before and including the first refusal reach check_one.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace mml
