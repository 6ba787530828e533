/*
 * Windows-only tests of check_local_path and check_input_paths against a real temporary directory.
 * The fixture creates a subdirectory and five small files, among them an upper-case name, a
 * dot-leading ".txt" and a non-ASCII name, and keeps MML_MCP_ALLOW_UNC unset for each test. The
 * cases cover the returned absolute path, which refusal wins and what it names, home expansion
 * with USERPROFILE, HOMEDRIVE and HOMEPATH set or unset, and several spellings of the same files.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "mcp_server/path_checks.h"
#include "mcp_server/release_tools.h"
#include "mcp_server/server_state.h"
#include "mcp_server/workflow_services.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using test::message_of;

// A refusal message followed by the text it names. (Built with append: GCC 12 warns falsely
// about `const char* + std::string` temporaries under -O3.)
std::string said(const char* message, const std::string& text) {
  return std::string(message).append(text);
}

class LocalPathCheck : public ::testing::Test {
 protected:
  LocalPathCheck() {
    fs::create_directories(temp_.path() / "dir");
    // ".txt" is a regular file with no extension by the text rule, so it is refused under
    // txt_only; the non-ASCII name tests the UTF-8 and wide conversions both ways.
    for (const char* name : {"a.txt", "B.TXT", "c.log", ".txt", "数据.txt"}) {
      // Each file gets a one-line body, so it exists as a regular file.
      std::ofstream(temp_.path() / fs::path(utf8_to_wide(name))) << "LST CELL:;\n";
    }
  }

  // in() gives the text a client would send; absolute() gives the result expected back for that
  // same name.
  std::string in(const std::string& name) const {
    return wide_to_utf8((temp_.path() / fs::path(utf8_to_wide(name))).wstring());
  }
  std::wstring absolute(const std::string& name) const {
    return absolute_path(utf8_to_wide(in(name)));
  }

  test::ScopedTempDir temp_;
  // Unset by default, so any network path in these tests is refused unless a test sets the
  // variable itself.
  test::ScopedEnv unc_{kAllowUncVariable, std::nullopt};
};

TEST_F(LocalPathCheck, InputFilesAndDirectories) {
  // The surrounding spaces and tab are trimmed before the check; the result equals the absolute
  // form of the bare path.
  EXPECT_EQ(check_local_path(std::string("  ").append(in("a.txt")).append("\t"), true, true, true),
            absolute("a.txt"));
  EXPECT_EQ(check_local_path(in("B.TXT"), true, true, true), absolute("B.TXT"));
  EXPECT_EQ(check_local_path(in("数据.txt"), true, true, true), absolute("数据.txt"));
  EXPECT_EQ(check_local_path(in("dir"), true, true, true), absolute("dir"));
  // With dir_ok and txt_only both false, a regular non-TXT file is accepted.
  EXPECT_EQ(check_local_path(in("c.log"), true, false, false), absolute("c.log"));
}

TEST_F(LocalPathCheck, RefusalsNameTheTrimmedText) {
  const struct {
    std::string text;
    bool must_exist, dir_ok, txt_only;
    std::string message;
  } kCases[] = {
      {std::string(" ").append(in("c.log")).append(" "),
       true,
       true,
       true,
       said(kTxtOnlyMessage, in("c.log"))},
      {in(".txt"), true, true, true, said(kTxtOnlyMessage, in(".txt"))},
      {in("missing.txt"), true, true, true, said(kPathMissingMessage, in("missing.txt"))},
      {in("dir"), true, false, false, said(kMustBeFileMessage, in("dir"))},
      {"C:", false, true, false, said(kNotAbsoluteMessage, "C:")},
      {" C:logs\\a.txt ", false, true, false, said(kNotAbsoluteMessage, "C:logs\\a.txt")},
      {"\\data\\a.txt", false, true, false, said(kNotAbsoluteMessage, "\\data\\a.txt")},
      {"data\\a.txt", true, true, true, said(kNotAbsoluteMessage, "data\\a.txt")},
      {"\\\\server\\share\\a.txt", false, true, false, kNetworkPathMessage},
      {"//server/share/a.txt", false, true, false, kNetworkPathMessage},
      {"\\??\\UNC\\server\\share\\a.txt", false, true, false, kNetworkPathMessage},
      {"", false, true, false, kPathLengthMessage},
      {"C:\\" + std::string(2046, 'a'), false, true, false, kPathLengthMessage},  // 2,049 bytes
  };
  // Each message ends in the trimmed text, not the raw input. The order of the steps decides which
  // refusal wins: "data\a.txt" with must_exist gets the absolute-path refusal rather than the
  // missing-path one, and network and length refusals come with no text attached.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message_of([&] { check_local_path(c.text, c.must_exist, c.dir_ok, c.txt_only); }),
              c.message);
  }
}

TEST_F(LocalPathCheck, OutputPathsNeedNotExist) {
  // Neither must_exist nor txt_only is set, so path_kind is never called and the missing "out\new"
  // is accepted.
  EXPECT_EQ(check_local_path(in("out\\new"), false, true, false), absolute("out\\new"));
  // The TXT rule looks at regular files only.
  EXPECT_EQ(check_local_path(in("c.log"), false, true, false), absolute("c.log"));
}

TEST_F(LocalPathCheck, NetworkPathsOnlyWithExactOptIn) {
  // Padded, word and zero values all leave the share refused.
  for (const char* value : {" 1", "true", "0"}) {
    test::ScopedEnv env(kAllowUncVariable, value);
    EXPECT_EQ(message_of([] { check_local_path("\\\\server\\share\\out", false, true, false); }),
              kNetworkPathMessage);
  }
  test::ScopedEnv env(kAllowUncVariable, "1");
  // Only exactly "1" lets the share through, and a non-empty absolute path comes back.
  EXPECT_FALSE(check_local_path("\\\\server\\share\\out", false, true, false).empty());
}

TEST_F(LocalPathCheck, TildeIsTheHomeDirectory) {
  // USERPROFILE points "~" at the temporary directory, so "~\a.txt" names the fixture's a.txt.
  test::ScopedEnv home("USERPROFILE", wide_to_utf8(temp_.path().wstring()));
  EXPECT_EQ(check_local_path("~\\a.txt", true, true, true), absolute("a.txt"));
  EXPECT_EQ(check_local_path("~/dir", true, true, true), absolute("dir"));
  // The refusal names the text as the client wrote it, "~" included, not the expanded path.
  EXPECT_EQ(message_of([] { check_local_path("~\\c.log", true, true, true); }),
            said(kTxtOnlyMessage, "~\\c.log"));
}

// Without a home "~" adds nothing: the client's text after it must not open a way to a share.
TEST_F(LocalPathCheck, TildeWithoutHomeNeedsTheOptInForAShare) {
  const std::wstring share = L"\\\\server\\share\\x.txt";
  const struct {
    std::optional<std::string> profile, drive, home_path;
    bool network;
  } kHomes[] = {
      {std::nullopt, std::nullopt, std::nullopt, true},
      // Both set counts as a home even when empty, and an empty home adds nothing either.
      {std::nullopt, "", "", true},
      {wide_to_utf8(temp_.path().wstring()), std::nullopt, std::nullopt, false},
      {std::nullopt, "C:", "\\Users\\u", false},
      {"\\\\server\\home\\u", std::nullopt, std::nullopt, false},
  };
  // Only a home that expands to empty makes the "~" text on its own a network path. USERPROFILE,
  // HOMEDRIVE plus HOMEPATH, or a share home all pass.
  for (const auto& home : kHomes) {
    SCOPED_TRACE(home.profile.value_or("(unset)") + " | " + home.drive.value_or("(unset)") + " | "
                 + home.home_path.value_or("(unset)"));
    test::ScopedEnv profile("USERPROFILE", home.profile);
    test::ScopedEnv drive("HOMEDRIVE", home.drive);
    test::ScopedEnv home_path("HOMEPATH", home.home_path);
    const std::wstring home_text = expand_home("~");
    for (const char* text : {"~//server/share/x.txt", "~\\\\server\\share\\x.txt"}) {
      SCOPED_TRACE(text);
      // The expected result is built by hand: the expanded home followed by the text after "~".
      const std::wstring expanded = home_text + utf8_to_wide(text).substr(1);
      for (const char* value : {"", " 1", "true"}) {
        test::ScopedEnv unc(kAllowUncVariable, value);
        // With no home, padded and word values still refuse. With must_exist and txt_only set, the
        // network refusal still comes first, before any existence test.
        if (home.network) {
          EXPECT_EQ(message_of([&] { check_local_path(text, false, true, false); }),
                    kNetworkPathMessage);
          EXPECT_EQ(message_of([&] { check_local_path(text, true, true, true); }),
                    kNetworkPathMessage);
        } else {
          // With a home set, the value of the variable does not matter, since the share part lies
          // inside the home's own path.
          EXPECT_EQ(check_local_path(text, false, true, false), absolute_path(expanded));
        }
      }
      test::ScopedEnv unc(kAllowUncVariable, "1");
      EXPECT_EQ(check_local_path(text, false, true, false), absolute_path(expanded));
      if (home.network) {
        // With an empty home, the expansion is the share itself, which is why the opt-in is
        // required.
        EXPECT_EQ(absolute_path(expanded), absolute_path(share));
      }
    }
  }
}

// The download destination and the parse output path go through the same check.
TEST_F(LocalPathCheck, DestinationAndOutputPathRefuseAShareBehindAHomelessTilde) {
  // All three home variables are unset, so "~" expands to nothing.
  test::ScopedEnv profile("USERPROFILE", std::nullopt);
  test::ScopedEnv drive("HOMEDRIVE", std::nullopt);
  test::ScopedEnv home_path("HOMEPATH", std::nullopt);
  // Were the check passed, the dialog would be next: answer it No, and count it.
  static int dialogs = 0;
  dialogs = 0;
  ScopedConsentDialogForTest no([](const std::string&, const std::string&) {
    ++dialogs;
    return false;
  });
  McpServerState state;
  for (const char* text : {"~//server/share/out", "~\\\\server\\share\\out"}) {
    SCOPED_TRACE(text);
    JsonValue arguments = JsonValue::make_object();
    arguments.set("destination", text);
    // Both the download destination and the output path must stop at the network refusal.
    EXPECT_EQ(message_of([&] { tool_mml_download_latest(state, arguments); }), kNetworkPathMessage);
    EXPECT_EQ(message_of([&] { system_workflow_services().check_output_path(text); }),
              kNetworkPathMessage);
  }
  // No dialog was shown, so the refusal came before any consent prompt.
  EXPECT_EQ(dialogs, 0);
}

// The existence, kind and TXT tests read what the path names, in any spelling Windows accepts;
// the path sent on is the one the file system stores.
TEST_F(LocalPathCheck, SpellingsOfTheSameFiles) {
  std::string slashed = in("a.txt");
  // Forward slashes throughout must name the same a.txt.
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::wstring a_txt = absolute("a.txt");
  const std::wstring dir = absolute("dir");
  const std::wstring root = absolute_path(temp_.path().wstring());
  const struct {
    std::string text;
    bool dir_ok;
    const char* refusal;  // null when accepted
    std::wstring checked;
  } kCases[] = {
      {in("a.TXT"), true, nullptr, a_txt},
      {in("b.txt"), true, nullptr, absolute("B.TXT")},
      {in("DIR"), true, nullptr, dir},
      {in("C.LOG"), true, kTxtOnlyMessage, {}},
      {slashed, true, nullptr, a_txt},
      {in("dir/../a.txt"), true, nullptr, a_txt},
      {in(".\\a.txt"), true, nullptr, a_txt},
      {in("dir\\..\\c.log"), true, kTxtOnlyMessage, {}},
      // Windows drops "name\.." before it looks at the disk.
      {in("missing\\..\\a.txt"), true, nullptr, a_txt},
      {in("dir\\."), true, nullptr, dir},
      {in("dir\\."), false, kMustBeFileMessage, {}},
      {in("dir\\.."), true, nullptr, root},
      {in("dir\\"), true, nullptr, dir},
      {in("dir/"), true, nullptr, dir},
      {in("dir\\"), false, kMustBeFileMessage, {}},
      // A file named with a separator behind it does not open.
      {in("a.txt\\"), true, kPathMissingMessage, {}},
      {in("a.txt\\x"), true, kPathMissingMessage, {}},
      {in("dir\\missing.txt"), true, kPathMissingMessage, {}},
      {in("dir\\missing\\"), true, kPathMissingMessage, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    if (c.refusal == nullptr) {
      // Accepted spellings must come back as the absolute form of the stored name, so "b.txt"
      // returns the "B.TXT" form and "dir\.." returns the root.
      EXPECT_EQ(check_local_path(c.text, true, c.dir_ok, true), c.checked);
    } else {
      // Each refusal names the spelling as given, not the name stored on disk.
      EXPECT_EQ(message_of([&] { check_local_path(c.text, true, c.dir_ok, true); }),
                said(c.refusal, c.text));
    }
  }
}

TEST_F(LocalPathCheck, InputPathsInOrder) {
  JsonValue arguments = JsonValue::make_object();
  // A directory is accepted as an input path, and the repeated file is kept in its place.
  arguments.set("input_paths", JsonArray{in("dir"), in("a.txt"), in("a.txt")});
  EXPECT_EQ(check_input_paths(arguments),
            (std::vector<std::string>{wide_to_utf8(absolute("dir")),
                                      wide_to_utf8(absolute("a.txt")),
                                      wide_to_utf8(absolute("a.txt"))}));
  // The TXT refusal of c.log ends the walk before the number 5 is type-tested.
  arguments.set("input_paths", JsonArray{in("a.txt"), in("c.log"), 5});
  EXPECT_EQ(message_of([&] { check_input_paths(arguments); }), said(kTxtOnlyMessage, in("c.log")));
}

}  // namespace
}  // namespace mml
