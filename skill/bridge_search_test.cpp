/*
 * Tests accept_bridge_candidate and find_bridge_program on files written into a per-test temporary
 * folder. They cover which names, contents and folder versions are accepted, the refusal of
 * missing or unopenable files, and the return of canonical paths. They also check that
 * QUORLIN_BRIDGE_EXE, trimmed and with "~" expanded from USERPROFILE, is preferred over the
 * default places only when it names an accepted file.
 */
#include "skill/bridge_search.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/locator.h"
#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// The shipped server name, kept as a path so cases can place it inside folders whose names carry a
// version.
constexpr wchar_t kName[] = L"Quorlin_MCP_Server_V2.1.10.exe";

class BridgeSearch : public testing::Test {
 protected:
  // Writes `content` to `relative` under the test folder and returns the full path.
  fs::path put(const fs::path& relative, const std::string& content = "MZ stub") {
    const fs::path path = temp_.path() / relative;
    write_file(path.native(), content);
    return path;
  }

  test::ScopedTempDir temp_;
};

TEST_F(BridgeSearch, AcceptsOnlyARegularMzFileOfThisReleaseUnderTheServersName) {
  // A fourth version part in a folder name still matches, since only three parts count. A folder
  // naming another or an older version is refused even under the right file name, and a number too
  // large for 32 bits is refused rather than thrown.
  const struct {
    const char* what;
    fs::path relative;
    std::optional<std::string> content;  // nullopt: a directory
    bool accepted;
  } cases[] = {
      {"the shipped name", kName, "MZ", true},
      {"the name in capitals", L"QUORLIN_MCP_SERVER_V2.1.10.EXE", "MZ", true},
      {"the name in lower case", L"quorlin_mcp_server_v2.1.10.exe", "MZ", true},
      {"a fourth version part in the folder", fs::path(L"srv-2.1.10.7") / kName, "MZ", true},
      {"another name", L"server.exe", "MZ", false},
      {"another release's name", L"Quorlin_MCP_Server_V2.1.11.exe", "MZ", false},
      {"the name with a suffix", L"Quorlin_MCP_Server_V2.1.10.exe.bak", "MZ", false},
      {"no MZ", fs::path(L"zm") / kName, "ZM", false},
      {"one byte", fs::path(L"one") / kName, "M", false},
      {"empty", fs::path(L"empty") / kName, "", false},
      {"a directory", fs::path(L"dir") / kName, std::nullopt, false},
      {"a folder of another version", fs::path(L"tools_3.0.0") / kName, "MZ", false},
      {"a folder of an older version", fs::path(L"tools-2.1.9") / kName, "MZ", false},
      {"a version too large for 32 bits", fs::path(L"tools_99999999999.0.0") / kName, "MZ", false},
  };
  // Each case creates its path, checks it and removes it, so root names that differ only in case,
  // one file on Windows, do not collide.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = temp_.path() / c.relative;
    if (c.content) {
      put(c.relative, *c.content);
    } else {
      fs::create_directories(path);
    }
    const std::wstring accepted = accept_bridge_candidate(path.native());
    if (c.accepted) {
      // An accepted path must equal canonical_regular_file of the same path, the form the search
      // returns.
      EXPECT_EQ(accepted, canonical_regular_file(path.native()));
      EXPECT_FALSE(accepted.empty());
    } else {
      EXPECT_EQ(accepted, L"");
    }
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

TEST_F(BridgeSearch, RefusesWhatCannotBeFoundOrOpened) {
  EXPECT_EQ(accept_bridge_candidate(L""), L"");
  // The name does not exist yet in the empty test folder.
  EXPECT_EQ(accept_bridge_candidate((temp_.path() / kName).native()), L"");
  const fs::path held = put(kName);
  {
    // No sharing: every other open fails while this one is held.
    const UniqueHandle exclusive(CreateFileW(
        held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(exclusive);
    // Refused while the exclusive handle is held, since the file cannot be opened again.
    EXPECT_EQ(accept_bridge_candidate(held.native()), L"");
  }
  // Accepted once the handle has closed, so the earlier refusal came from the open and not from
  // the file.
  EXPECT_NE(accept_bridge_candidate(held.native()), L"");
}

TEST_F(BridgeSearch, CanonicalPathIsReturnedForARelativeOrRoundaboutPath) {
  const fs::path server = put(fs::path(L"a") / kName);
  fs::create_directories(temp_.path() / L"b");
  // Steps into b and back out with "..", then through "."; the canonical path comes out without
  // either.
  const fs::path roundabout = temp_.path() / L"b" / L".." / L"a" / L"." / kName;
  EXPECT_EQ(accept_bridge_candidate(roundabout.native()), canonical_regular_file(server.native()));
}

TEST_F(BridgeSearch, EnvironmentVariableWinsWhenAcceptedAndIsIgnoredOtherwise) {
  std::wstring fallback;
  {
    test::ScopedEnv unset("QUORLIN_BRIDGE_EXE", std::nullopt);
    // The result with the variable unset, which every refused value must fall back to; it may be
    // empty when no default place holds a server.
    fallback = find_bridge_program();
  }
  const fs::path server = put(fs::path(L"env") / kName);
  // An MZ file whose name lacks the version part, so it is refused.
  const fs::path renamed = put(L"Quorlin_MCP_Server.exe");
  const struct {
    const char* what;
    std::string value;
    std::wstring expected;
  } cases[] = {
      {"a valid server", wide_to_utf8(server.native()), canonical_regular_file(server.native())},
      {"with blanks around it",
       " \t" + wide_to_utf8(server.native()) + " ",
       canonical_regular_file(server.native())},
      {"blanks only", "   ", fallback},
      {"a copy under another name", wide_to_utf8(renamed.native()), fallback},
      {"a missing file", wide_to_utf8((temp_.path() / L"none" / kName).native()), fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScopedEnv bridge("QUORLIN_BRIDGE_EXE", c.value);
    EXPECT_EQ(find_bridge_program(), c.expected);
  }
}

TEST_F(BridgeSearch, HomeIsExpandedInTheEnvironmentVariable) {
  const fs::path server = put(fs::path(L"home") / L"bin" / kName);
  test::ScopedEnv home("USERPROFILE", wide_to_utf8((temp_.path() / L"home").native()));
  // "~" stands for USERPROFILE, which is set just above to the test folder's home subfolder.
  test::ScopedEnv bridge("QUORLIN_BRIDGE_EXE", "~\\bin\\" + wide_to_utf8(std::wstring(kName)));
  EXPECT_EQ(find_bridge_program(), canonical_regular_file(server.native()));
}

}  // namespace
}  // namespace mml
