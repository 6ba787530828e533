/*
 * Tests the executable locator against a private, temporary machine that each LocatorTest sets up.
 * The fixture points the home, LOCALAPPDATA and Program Files variables into a temporary tree,
 * unsets QUORLIN_EXE and moves into an empty current directory. UninstallEntry adds uninstall keys
 * that delete themselves, place and touch create candidate files with chosen write times, and
 * final_path gives the file system's spelling that the locator reports. Tests then call
 * locate_parser_exe or one of its steps (registry reading, search roots, scanning, candidate
 * comparison) and compare the resulting paths.
 */
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/locator.h"
#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/fixtures/version_fixtures.h"
#include "tests/support/registry_lock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// Uninstall entries made by these tests start with this name; leftovers of a crashed run are
// removed before each test.
constexpr wchar_t kEntryPrefix[] = L"QuorlinLocatorTest-";

// Opens the key in the 64-bit view only, the view UninstallEntry writes to by default. If the key
// cannot be opened, there is nothing to clean.
void delete_stale_entries(HKEY root) {
  HKEY raw = nullptr;
  if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &raw) != ERROR_SUCCESS) {
    return;
  }
  const UniqueRegKey uninstall(raw);
  // Names are collected first and deleted afterwards, because deleting keys while enumerating by
  // index would shift later entries and skip some.
  std::vector<std::wstring> stale;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // In and out: 256 characters of room going in (255 plus the NUL), and the name's length
    // without its NUL coming back on success.
    DWORD chars = 256;
    if (RegEnumKeyExW(uninstall.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr)
        != ERROR_SUCCESS) {
      break;
    }
    if (std::wstring(name, chars).starts_with(kEntryPrefix)) {
      stale.emplace_back(name, chars);
    }
  }
  for (const std::wstring& name : stale) {
    // RegDeleteKeyExW removes only keys without subkeys, which holds here because UninstallEntry
    // writes values only.
    RegDeleteKeyExW(root, (std::wstring(kUninstallKey) + L"\\" + name).c_str(), KEY_WOW64_64KEY, 0);
  }
}

// One uninstall entry, removed again when the object goes.
class UninstallEntry {
 public:
  struct Value {
    const wchar_t* name;
    DWORD type;
    std::wstring text;
  };

  // The key name joins the process id with a counter that rises on each construction, so entries
  // from one run never collide and leftovers from other runs still carry the prefix that
  // delete_stale_entries looks for.
  UninstallEntry(HKEY root, const std::vector<Value>& values, REGSAM view = KEY_WOW64_64KEY)
      : root_(root), view_(view) {
    static int counter = 0;
    path_ = std::wstring(kUninstallKey) + L"\\" + kEntryPrefix
            + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    HKEY raw = nullptr;
    if (RegCreateKeyExW(
            root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &raw, nullptr)
        != ERROR_SUCCESS) {
      throw std::runtime_error("RegCreateKeyExW failed");
    }
    const UniqueRegKey key(raw);
    for (const Value& value : values) {
      const auto* bytes = reinterpret_cast<const BYTE*>(value.text.c_str());
      // The size counts the terminating NUL: a 7-character text is stored as 8 wide characters, 16
      // bytes.
      const DWORD size = static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t));
      RegSetValueExW(key.get(), value.name, 0, value.type, bytes, size);
    }
  }
  // Deletes in the same view the key was created in, so a KEY_WOW64_32KEY entry is removed from
  // the 32-bit view.
  ~UninstallEntry() { RegDeleteKeyExW(root_, path_.c_str(), view_, 0); }
  UninstallEntry(const UninstallEntry&) = delete;
  UninstallEntry& operator=(const UninstallEntry&) = delete;

 private:
  HKEY root_;
  REGSAM view_;
  std::wstring path_;
};

// An uninstall entry whose DisplayName the locator accepts, with `location` stored verbatim as
// InstallLocation.
std::vector<UninstallEntry::Value> product_entry(const fs::path& location) {
  return {{L"DisplayName", REG_SZ, L"Quorlin MML Parser"},
          {L"InstallLocation", REG_SZ, location.wstring()}};
}

// The path as the file system spells it, every link resolved.
fs::path final_path(const fs::path& path) {
  // No access rights are requested, and FILE_FLAG_BACKUP_SEMANTICS is set, so directories as well
  // as files can be opened just to ask for their name.
  const UniqueHandle file(CreateFileW(path.c_str(),
                                      0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
  wchar_t buffer[1024];
  const DWORD length = GetFinalPathNameByHandleW(file.get(), buffer, 1024, FILE_NAME_NORMALIZED);
  std::wstring text(buffer, length);
  // Drops the long-path prefix so results compare equal to paths built from root_.
  if (text.starts_with(L"\\\\?\\")) {
    text.erase(0, 4);
  }
  return text;
}

// Sets a file's last-write time to `ticks` (100 ns units since 1601).
void set_write_time(const fs::path& path, std::uint64_t ticks) {
  const UniqueHandle file(CreateFileW(path.c_str(),
                                      FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
  // FILETIME holds the 64-bit count as a low and a high 32-bit half.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time));
}

constexpr std::uint64_t kJan2024 = 133485408000000000;
// Tick units are 100 ns, so one second is ten million ticks.
constexpr std::uint64_t kSecond = 10000000;
constexpr std::uint64_t kDay = 86400 * kSecond;

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

// Changes only the ASCII letters, leaving bytes of multi-byte UTF-8 characters untouched, so the
// path still names the same file on a case-insensitive file system.
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// A private machine for each test: home, LOCALAPPDATA, ProgramFiles and ProgramFiles(x86) point
// into a temporary folder, QUORLIN_EXE is unset and the current directory is an empty folder.
class LocatorTest : public ::testing::Test {
 protected:
  // Members are built in declaration order. The registry lock comes first, then the temporary
  // folder, and root_ is that folder's final path so that expected values match the locator's
  // output.
  LocatorTest()
      : root_(final_path(temp_.path())),
        home_(make_dir(root_ / L"home")),
        profile_("USERPROFILE", utf8(home_)),
        local_("LOCALAPPDATA", utf8(make_dir(root_ / L"local"))),
        program_files_("ProgramFiles", utf8(make_dir(root_ / L"pf"))),
        program_files_x86_("ProgramFiles(x86)", utf8(make_dir(root_ / L"pf86"))),
        explicit_variable_("QUORLIN_EXE", std::nullopt) {
    // Removes entries left by an earlier run that crashed before its UninstallEntry destructors
    // ran.
    delete_stale_entries(HKEY_LOCAL_MACHINE);
    delete_stale_entries(HKEY_CURRENT_USER);
    previous_cwd_ = fs::current_path();
    fs::current_path(make_dir(root_ / L"cwd"));
  }
  // Leaves the current directory before the temporary folder is removed, because Windows will not
  // delete a folder that is a process's current directory.
  ~LocatorTest() override { fs::current_path(previous_cwd_); }

  static fs::path make_dir(const fs::path& path) {
    fs::create_directories(path);
    return path;
  }

  // Copies a version fixture to `target` with the given last-write time.
  static fs::path place(const wchar_t* fixture,
                        const fs::path& target,
                        std::uint64_t write_time = kJan2024) {
    // copy_file fails if the target already exists, so each fixture target is used once per test.
    fs::create_directories(target.parent_path());
    fs::copy_file(test::fixture_path(fixture), target);
    set_write_time(target, write_time);
    return target;
  }

  // A one-byte file without a version resource: enough where only names and paths count.
  static fs::path touch(const fs::path& target, std::uint64_t write_time = kJan2024) {
    fs::create_directories(target.parent_path());
    // The temporary stream is closed at the end of the statement, before the write time is set, so
    // the close cannot overwrite the time.
    std::ofstream(target).put('x');
    set_write_time(target, write_time);
    return target;
  }

  fs::path downloads() const { return home_ / L"Downloads"; }
  fs::path desktop() const { return home_ / L"Desktop"; }
  fs::path documents() const { return home_ / L"Documents"; }

  test::UninstallRegistryLock lock_;
  test::ScopedTempDir temp_;
  const fs::path root_;
  const fs::path home_;
  test::ScopedEnv profile_;
  test::ScopedEnv local_;
  test::ScopedEnv program_files_;
  test::ScopedEnv program_files_x86_;
  test::ScopedEnv explicit_variable_;
  fs::path previous_cwd_;
};

TEST_F(LocatorTest, NothingAnywhereGivesTwoEmptyPaths) {
  const ParserExeLocation location = locate_parser_exe("");
  EXPECT_EQ(location.best_path, L"");
  EXPECT_EQ(location.too_old_path, L"");
}

TEST_F(LocatorTest, HigherVersionWinsWhateverTheSource) {
  // The explicit file is given a versioned name, and the newer Downloads copy has a later write
  // time. Neither outranks a higher version.
  const fs::path explicit_exe = place(test::kFixture138, root_ / L"x" / L"Quorlin_V1.4.0.exe");
  const fs::path installed = place(test::kFixture150, root_ / L"inst" / L"Quorlin.exe");
  const UninstallEntry entry(HKEY_CURRENT_USER, product_entry(installed.parent_path()));
  place(test::kFixture138, downloads() / L"Quorlin_V1.3.9.exe", kJan2024 + kDay);

  // The explicit path has no privilege: the registry's 1.5.0.0 beats it.
  EXPECT_EQ(locate_parser_exe(utf8(explicit_exe)).best_path, installed.wstring());

  // And a newer program in Program Files beats the registry one.
  const fs::path newest = place(test::kFixture2110, root_ / L"pf" / L"Q" / L"Quorlin.exe");
  // The Program Files copy sits one level deep under a scanned root and is found only by the scan.
  EXPECT_EQ(locate_parser_exe(utf8(explicit_exe)).best_path, newest.wstring());
}

TEST_F(LocatorTest, ExplicitPathArgumentThenVariableWithHomeExpansion) {
  const fs::path by_argument = place(test::kFixture150, home_ / L"tools" / L"quorlin.EXE");
  const fs::path by_variable = place(test::kFixture2110, root_ / L"v" / L"any.exe");
  const test::ScopedEnv variable("QUORLIN_EXE", "  " + utf8(by_variable) + "  ");

  // The argument, trimmed and "~"-expanded, replaces the variable entirely. The explicit
  // candidate is not matched by name, so other letter cases are fine.
  EXPECT_EQ(locate_parser_exe("  ~/tools/quorlin.EXE ").best_path, by_argument.wstring());
  // A blank argument falls back to the variable.
  EXPECT_EQ(locate_parser_exe(" \t").best_path, by_variable.wstring());
}

// A nonexistent explicit path fails read_regular_file and is skipped, while the scan still finds
// the copy in Documents.
TEST_F(LocatorTest, MissingOrTooOldExplicitPathDoesNotStopTheSearch) {
  const fs::path found = place(test::kFixture138, documents() / L"Quorlin.exe");
  EXPECT_EQ(locate_parser_exe(utf8(root_ / L"nowhere" / L"Quorlin.exe")).best_path,
            found.wstring());

  // When the explicit file is below the minimum version it does not become the best path, but it
  // is recorded as the newest too-old file.
  const fs::path old = place(test::kFixture137, root_ / L"old" / L"Quorlin.exe");
  const ParserExeLocation location = locate_parser_exe(utf8(old));
  EXPECT_EQ(location.best_path, found.wstring());
  // Both are reported: the callers look at too_old_path only without a best path.
  EXPECT_EQ(location.too_old_path, old.wstring());
}

TEST_F(LocatorTest, RegistryWinsAtEqualVersionEvenWhenOlderOnDisk) {
  const fs::path installed = place(test::kFixture150, root_ / L"Inst" / L"Quorlin.exe");
  // The Downloads copy is newer on disk by 30 days, yet the registry flag ranks above the write
  // time.
  place(test::kFixture150, downloads() / L"Quorlin.exe", kJan2024 + 30 * kDay);
  // Stored in other letter case: the registry set compares paths ignoring case.
  std::wstring location = installed.parent_path().wstring();
  // Upper-casing the stored location still opens the same file, and the registry set holds the
  // lower-cased final path, so the comparison matches.
  std::transform(location.begin(), location.end(), location.begin(), [](wchar_t c) {
    return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
  });
  const UninstallEntry entry(
      HKEY_LOCAL_MACHINE,
      {{L"DisplayName", REG_SZ, L"Quorlin"}, {L"InstallLocation", REG_SZ, location}});

  EXPECT_EQ(locate_parser_exe("").best_path, installed.wstring());
}

TEST_F(LocatorTest, EqualVersionsGoByWriteTimeThenPathText) {
  // Downloads is scanned before Desktop, but "Desktop" is the smaller path text.
  const fs::path in_downloads = place(test::kFixture150, downloads() / L"Quorlin.exe");
  const fs::path on_desktop = place(test::kFixture150, desktop() / L"Quorlin.exe");

  // At equal times the smaller path text wins: "Desktop" sorts before "Downloads" because 'e'
  // precedes 'o'.
  EXPECT_EQ(locate_parser_exe("").best_path, on_desktop.wstring());
  // One second newer is enough to put the Downloads copy first, and a day newer on the Desktop
  // copy puts that one back in front.
  set_write_time(in_downloads, kJan2024 + kSecond);
  EXPECT_EQ(locate_parser_exe("").best_path, in_downloads.wstring());
  set_write_time(on_desktop, kJan2024 + kDay);
  EXPECT_EQ(locate_parser_exe("").best_path, on_desktop.wstring());
}

TEST_F(LocatorTest, VersionInAFolderNameOverridesTheResource) {
  const fs::path folder_versioned =
      place(test::kFixture137, downloads() / L"Quorlin_V2.0.0" / L"Quorlin.exe");
  place(test::kFixture2110, downloads() / L"Quorlin_V1.9.0.exe");
  EXPECT_EQ(locate_parser_exe("").best_path, folder_versioned.wstring());
}

// The too-old choice replaces the current one only on a strictly later write time, so among equal
// times the first candidate met stays.
TEST_F(LocatorTest, OnlyTooOldCandidatesGiveTheOneWrittenLast) {
  // Quorlin.exe is met before Quorlin_V1.2.0.exe (plain name first): it stays on equal times.
  const fs::path plain = place(test::kFixture137, downloads() / L"Quorlin.exe");
  const fs::path versioned = touch(downloads() / L"Quorlin_V1.2.0.exe");
  const fs::path unversioned = place(test::kFixtureNone, documents() / L"Quorlin.exe");

  ParserExeLocation location = locate_parser_exe("");
  EXPECT_EQ(location.best_path, L"");
  EXPECT_EQ(location.too_old_path, plain.wstring());

  set_write_time(versioned, kJan2024 + kDay);
  EXPECT_EQ(locate_parser_exe("").too_old_path, versioned.wstring());

  // A program without any version counts as too old like the others.
  set_write_time(unversioned, kJan2024 + 2 * kDay);
  location = locate_parser_exe("");
  EXPECT_EQ(location.best_path, L"");
  EXPECT_EQ(location.too_old_path, unversioned.wstring());
}

// Each step adds a file with a higher version one level deeper, under a different root: the
// current directory, LOCALAPPDATA\Programs and ProgramFiles(x86). The files at level 3 are never
// seen, though their versions would be higher.
TEST_F(LocatorTest, ScansEveryRootToLevelTwoOnly) {
  const fs::path level0 = place(test::kFixture138, root_ / L"cwd" / L"Quorlin.exe");
  EXPECT_EQ(locate_parser_exe("").best_path, level0.wstring());
  const fs::path level1 =
      touch(root_ / L"local" / L"Programs" / L"Quorlin" / L"Quorlin_V1.4.0.exe");
  EXPECT_EQ(locate_parser_exe("").best_path, level1.wstring());
  const fs::path level2 = touch(root_ / L"pf86" / L"Vendor" / L"Quorlin" / L"Quorlin_V1.4.1.exe");
  EXPECT_EQ(locate_parser_exe("").best_path, level2.wstring());
  touch(documents() / L"a" / L"b" / L"c" / L"Quorlin_V1.9.0.exe");
  place(test::kFixture2110, desktop() / L"a" / L"b" / L"c" / L"Quorlin.exe");
  EXPECT_EQ(locate_parser_exe("").best_path, level2.wstring());
}

// Three candidates reach one file, and the seen set keys them by lower-cased final path, so the
// file is counted once. The result is the final path, not the upper-case spelling given
// explicitly.
TEST_F(LocatorTest, SameFileThroughSeveralSourcesComesBackInItsStoredSpelling) {
  // Wine cannot make links that Windows programs see, so the same file is reached through an
  // explicit path in other letter case, an uninstall entry and the Downloads scan instead.
  const fs::path exe = place(test::kFixture150, downloads() / L"Quorlin.exe");
  const UninstallEntry entry(HKEY_CURRENT_USER, product_entry(downloads()));
  const ParserExeLocation location = locate_parser_exe(ascii_upper(utf8(exe)));
  EXPECT_EQ(location.best_path, exe.wstring());
  EXPECT_EQ(location.too_old_path, L"");
}

// Every source fails here. Matching names that are directories fail the regular-file test, a
// quoted location joins into a path that cannot exist, and an empty location is dropped. The other
// entry's DisplayName is matched case-sensitively, and the explicit path names a directory.
TEST_F(LocatorTest, NonFilesAndUnusableInstallLocationsYieldNothing) {
  fs::create_directories(downloads() / L"Quorlin.exe");
  fs::create_directories(desktop() / L"Quorlin_V1.5.0.exe");
  const fs::path quoted = place(test::kFixture2110, root_ / L"quoted" / L"Quorlin.exe");
  const UninstallEntry quoted_entry(HKEY_CURRENT_USER,
                                    product_entry(L"\"" + quoted.parent_path().wstring() + L"\""));
  const UninstallEntry empty_entry(HKEY_CURRENT_USER, product_entry(L""));
  const UninstallEntry missing_entry(HKEY_CURRENT_USER, product_entry(root_ / L"gone"));
  const fs::path other_product = place(test::kFixture2110, root_ / L"other" / L"Quorlin.exe");
  const UninstallEntry other_entry(
      HKEY_CURRENT_USER,
      {{L"DisplayName", REG_SZ, L"quorlin (lower case)"},
       {L"InstallLocation", REG_SZ, other_product.parent_path().wstring()}});

  const ParserExeLocation location = locate_parser_exe(utf8(root_ / L"home"));
  EXPECT_EQ(location.best_path, L"");
  EXPECT_EQ(location.too_old_path, L"");
}

// Scanned names must match in exact case, but an explicit path is taken as it is.
TEST_F(LocatorTest, FileNamesAreMatchedInExactCase) {
  touch(downloads() / L"quorlin.exe");
  touch(downloads() / L"x" / L"Quorlin_V1.4.2.EXE");
  touch(downloads() / L"y" / L"quorlin_v1.4.2.exe");
  // Wine's file system ignores case, so each odd name lives in its own folder.
  EXPECT_EQ(locate_parser_exe("").best_path, L"");
  EXPECT_EQ(locate_parser_exe(utf8(downloads() / L"x" / L"Quorlin_V1.4.2.EXE")).best_path,
            (downloads() / L"x" / L"Quorlin_V1.4.2.EXE").wstring());
}

// The version parsed from a scanned name does not fit its range, and the exception passes out
// through locate_parser_exe.
TEST_F(LocatorTest, OutOfRangeVersionInAScannedNameEndsTheSearch) {
  place(test::kFixture2110, desktop() / L"Quorlin.exe");
  touch(downloads() / L"Quorlin_V1.4.99999999999.exe");
  EXPECT_THROW(locate_parser_exe(""), std::out_of_range);
}

TEST_F(LocatorTest, RegistryOrderViewsAndValueRules) {
  // Real uninstall entries on the machine may also name the product, so only locations under root_
  // are counted.
  const std::wstring marker = root_.wstring();
  // 1108 characters plus the NUL take 2218 bytes, more than the 2048-byte read buffer, so this
  // DisplayName counts as absent.
  const std::wstring long_name = L"Quorlin " + std::wstring(1100, L'x');
  const UninstallEntry user(HKEY_CURRENT_USER, product_entry(root_ / L"user"));
  const UninstallEntry machine(HKEY_LOCAL_MACHINE, product_entry(root_ / L"machine"));
  // A REG_EXPAND_SZ value is returned as stored, with %TEMP% left in the text.
  const UninstallEntry expand(HKEY_CURRENT_USER,
                              {{L"DisplayName", REG_EXPAND_SZ, L"My Quorlin"},
                               {L"InstallLocation", REG_EXPAND_SZ, marker + L"\\%TEMP%"}});
  const UninstallEntry too_long(
      HKEY_CURRENT_USER,
      {{L"DisplayName", REG_SZ, long_name}, {L"InstallLocation", REG_SZ, marker + L"\\long"}});
  const UninstallEntry wrong_type(HKEY_CURRENT_USER,
                                  {{L"DisplayName", REG_MULTI_SZ, L"Quorlin"},
                                   {L"InstallLocation", REG_SZ, marker + L"\\multi"}});
  const UninstallEntry other(
      HKEY_CURRENT_USER,
      {{L"DisplayName", REG_SZ, L"QUORLIN"}, {L"InstallLocation", REG_SZ, marker + L"\\upper"}});
  const UninstallEntry no_location(HKEY_CURRENT_USER, {{L"DisplayName", REG_SZ, L"Quorlin"}});
  // 32-bit installers register in the 32-bit view, which is never read.
  const UninstallEntry wow32(HKEY_LOCAL_MACHINE, product_entry(root_ / L"wow32"), KEY_WOW64_32KEY);

  std::vector<std::wstring> ours;
  for (const std::wstring& location : registry_install_locations()) {
    if (location.starts_with(marker)) {
      ours.push_back(location);
    }
  }
  // HKLM before HKCU. Within a root the registry's enumeration order decides, which these
  // tests do not rely on.
  ASSERT_EQ(ours.size(), 3u);
  // Of the three locations kept (machine, user and the expandable one), the HKLM entry comes first
  // because HKLM is walked before HKCU.
  EXPECT_EQ(ours[0], (root_ / L"machine").wstring());
  EXPECT_THAT(std::vector<std::wstring>(ours.begin() + 1, ours.end()),
              UnorderedElementsAre((root_ / L"user").wstring(), marker + L"\\%TEMP%"));
}

TEST_F(LocatorTest, SearchRootsInOrderUniqueAndExisting) {
  // Only folders that exist are expected as roots, so the fixture's home subfolders are created
  // first.
  for (const wchar_t* name : {L"Downloads", L"Desktop", L"Documents"}) {
    make_dir(home_ / name);
  }
  make_dir(root_ / L"local" / L"Programs");
  // ProgramFiles(x86) names ProgramFiles in other letter case: kept once.
  const test::ScopedEnv same_program_files("ProgramFiles(x86)", utf8(root_ / L"PF"));

  const std::vector<std::wstring> roots = parser_exe_search_roots();
  ASSERT_EQ(roots.size(), 6u);
  const fs::path expected[] = {root_ / L"cwd",
                               downloads(),
                               desktop(),
                               documents(),
                               root_ / L"local" / L"Programs",
                               root_ / L"pf"};
  for (std::size_t i = 0; i < roots.size(); ++i) {
    EXPECT_EQ(ascii_lower(wide_to_utf8(roots[i])), ascii_lower(utf8(expected[i]))) << i;
  }
}

// With no home variables the folder names join onto an empty path and resolve against the current
// directory, where only Documents and Programs are created. ProgramFiles is unset and
// ProgramFiles(x86) is empty, so neither adds a root.
TEST_F(LocatorTest, SearchRootsWithoutHomeOrLocalAppDataUseTheCurrentDirectory) {
  const test::ScopedEnv no_profile("USERPROFILE", std::nullopt);
  const test::ScopedEnv no_drive("HOMEDRIVE", std::nullopt);
  const test::ScopedEnv no_path("HOMEPATH", std::nullopt);
  const test::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  const test::ScopedEnv no_program_files("ProgramFiles", std::nullopt);
  const test::ScopedEnv no_program_files_x86("ProgramFiles(x86)", "");
  const fs::path cwd = root_ / L"cwd";
  make_dir(cwd / L"Documents");
  make_dir(cwd / L"Programs");

  std::vector<std::string> roots;
  for (const std::wstring& root : parser_exe_search_roots()) {
    roots.push_back(ascii_lower(wide_to_utf8(root)));
  }
  EXPECT_THAT(roots,
              ElementsAre(ascii_lower(utf8(cwd)),
                          ascii_lower(utf8(cwd / L"Documents")),
                          ascii_lower(utf8(cwd / L"Programs"))));
}

TEST_F(LocatorTest, ScanFindsMatchingRegularFilesOnLevelsZeroToTwo) {
  const fs::path scan_root = root_ / L"scan";
  const std::vector<fs::path> plain = {
      touch(scan_root / L"Quorlin.exe"),
      touch(scan_root / L"Quorlin" / L"Quorlin.exe"),
      touch(scan_root / L"tools" / L"Quorlin" / L"Quorlin.exe"),
  };
  const std::vector<fs::path> versioned = {
      touch(scan_root / L"Quorlin_V1.4.2.exe"),
      touch(scan_root / L"Quorlin" / L"Quorlin_V1.4.exe"),
      touch(scan_root / L"tools" / L"Quorlin" / L"Quorlin_V1.4.2.x64.exe"),
  };
  // Files at level 3 and names that fail the name rules (a one-part version, a hyphen suffix, an
  // extra extension) must not be reported.
  touch(scan_root / L"tools" / L"Quorlin" / L"deep" / L"Quorlin.exe");
  touch(scan_root / L"tools" / L"Quorlin" / L"deep" / L"Quorlin_V1.4.2.exe");
  touch(scan_root / L"Quorlin_V1.exe");
  touch(scan_root / L"Quorlin_V1.4.2-x64.exe");
  touch(scan_root / L"Quorlin.exe.txt");
  // Folders with matching names, on level 1 and on level 2, are no files.
  make_dir(scan_root / L"tools" / L"Quorlin_V1.5.0.exe");
  make_dir(scan_root / L"tools" / L"Quorlin" / L"Quorlin_V1.6.0.exe");

  std::vector<std::wstring> found;
  scan_for_parser_exe(scan_root.wstring(), kParserExeName, found);
  EXPECT_THAT(found,
              UnorderedElementsAre(plain[0].wstring(), plain[1].wstring(), plain[2].wstring()));
  // Level 0 comes before everything found inside folders.
  ASSERT_FALSE(found.empty());
  // Files in the root are matched while it is listed, before any subfolder is opened, so the
  // level-0 match is first.
  EXPECT_EQ(found.front(), plain[0].wstring());

  // scan_for_parser_exe appends to what the vector holds, so "kept" stays at the front and the
  // level-0 versioned match follows it.
  found.assign(1, L"kept");
  scan_for_parser_exe(scan_root.wstring(), kVersionedParserExeName, found);
  EXPECT_THAT(found,
              UnorderedElementsAre(
                  L"kept", versioned[0].wstring(), versioned[1].wstring(), versioned[2].wstring()));
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[1], versioned[0].wstring());

  found.clear();
  scan_for_parser_exe((root_ / L"missing").wstring(), kParserExeName, found);
  // A missing root and a root that is a file both fail to open as a listing and add nothing.
  scan_for_parser_exe(plain[0].wstring(), kParserExeName, found);
  EXPECT_THAT(found, IsEmpty());
}

TEST_F(LocatorTest, CompareExeCandidatesReadsTimesAndRegistrySetNow) {
  const fs::path a = place(test::kFixture150, root_ / L"a" / L"Quorlin.exe");
  const fs::path b = place(test::kFixture150, root_ / L"b" / L"Quorlin.exe", kJan2024 + kDay);
  const ExeCandidate first{{1, 5, 0, 0}, a.wstring()};
  const ExeCandidate second{{1, 5, 0, 0}, b.wstring()};
  // This file does not exist, so its write time is unknown, but its higher version still decides.
  const ExeCandidate newer{{1, 6}, (root_ / L"missing.exe").wstring()};

  // With no registry set the later write time goes first, so b, written a day later, comes before
  // a.
  EXPECT_TRUE(compare_exe_candidates({}, second, first));
  EXPECT_FALSE(compare_exe_candidates({}, first, second));
  const std::set<std::string> registry = {ascii_lower(utf8(a))};
  // Membership in the registry set outranks b's later write time.
  EXPECT_TRUE(compare_exe_candidates(registry, first, second));
  EXPECT_TRUE(compare_exe_candidates(registry, newer, first));
  // With equal versions and equal times, the path text decides: the path through folder "a" sorts
  // before the one through "b".
  set_write_time(b, kJan2024);
  EXPECT_TRUE(compare_exe_candidates({}, first, second));
}

}  // namespace
}  // namespace mml
