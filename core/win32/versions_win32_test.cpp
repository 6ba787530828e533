#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/versions.h"
#include "tests/fixtures/version_fixtures.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// Copies a version fixture to `target`, making its folders.
void place(const wchar_t* fixture, const fs::path& target) {
  fs::create_directories(target.parent_path());
  fs::copy_file(test::fixture_path(fixture), target);
}

TEST(PeFileVersion, ReadsTheFileVersionOfEachFixture) {
  struct Case {
    const wchar_t* fixture;
    VersionParts expected;
  };
  // The fixtures' product version is 9.8.7.6 throughout: only the file version may come back.
  const Case cases[] = {
      {test::kFixture137, {1, 3, 7, 0}},
      {test::kFixture138, {1, 3, 8, 0}},
      {test::kFixture150, {1, 5, 0, 0}},
      {test::kFixture2110, {2, 1, 10, 0}},
  };
  for (const Case& c : cases) {
    VersionParts parts;
    EXPECT_TRUE(pe_file_version(test::fixture_path(c.fixture), parts)) << c.fixture;
    EXPECT_EQ(parts, c.expected) << c.fixture;
  }
}

TEST(PeFileVersion, FailsWithoutResourceOrFileAndKeepsTheOutput) {
  test::ScopedTempDir temp;
  const fs::path text_file = temp.path() / L"notes.exe";
  std::ofstream(text_file) << "not a program";

  for (const std::wstring& path : {test::fixture_path(test::kFixtureNone).wstring(),
                                   text_file.wstring(),
                                   (temp.path() / L"missing.exe").wstring(),
                                   std::wstring()}) {
    VersionParts parts{4, 4};
    EXPECT_FALSE(pe_file_version(path, parts));
    EXPECT_EQ(parts, (VersionParts{4, 4}));
  }
}

TEST(ExeVersion, PathVersionFirstThenResourceThenNothing) {
  test::ScopedTempDir temp;
  const fs::path root = temp.path();
  struct Case {
    fs::path path;
    const wchar_t* fixture;  // nullptr: no file at all
    VersionParts expected;
  };
  // Every copy holds the 1.5.0.0 resource unless said otherwise: a version in the path text
  // must win over it without the resource being consulted.
  const Case cases[] = {
      {root / L"a" / L"Quorlin.exe", test::kFixture150, {1, 5, 0, 0}},
      {root / L"b" / L"Quorlin_V1.4.2.exe", test::kFixture150, {1, 4, 2}},
      {root / L"c" / L"Quorlin_V1.4.2.3.exe", test::kFixture150, {1, 4, 2, 3}},
      // Two parts are no path version: the resource decides.
      {root / L"d" / L"Quorlin_V1.4.exe", test::kFixture150, {1, 5, 0, 0}},
      // A folder carrying a version decides for every file below it.
      {root / L"pkg-2.0.1" / L"bin" / L"Quorlin_V1.4.2.exe", test::kFixture150, {2, 0, 1}},
      {root / L"Quorlin_V1.3.9" / L"Quorlin.exe", test::kFixture137, {1, 3, 9}},
      {root / L"e" / L"Quorlin.exe", test::kFixtureNone, {}},
      {root / L"f" / L"Quorlin_V3.0.0.exe", nullptr, {3, 0, 0}},
      {root / L"g" / L"Quorlin.exe", nullptr, {}},
  };
  for (const Case& c : cases) {
    if (c.fixture != nullptr) {
      place(c.fixture, c.path);
    }
    EXPECT_EQ(exe_version(c.path.wstring()), c.expected) << c.path.string();
  }
}

TEST(ExeVersion, OutOfRangePathVersionPassesThrough) {
  EXPECT_THROW(exe_version(L"C:\\Tools\\Quorlin_V1.4.99999999999.exe"), std::out_of_range);
}

}  // namespace
}  // namespace mml
