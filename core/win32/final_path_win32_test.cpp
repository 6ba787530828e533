// The final-path reader under Wine, which cannot make Windows links or junctions (its symbolic
// link call reports success and makes nothing; a junction is refused as not supported): what
// shows here is one folder reached by different spellings, which must all come back as the
// spelling the file system stores.

#include "core/win32/final_path_win32.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// The stored spelling of the temporary folder, as the file system reports it.
std::wstring stored(const fs::path& path) {
  PathFacts facts;
  EXPECT_EQ(read_path_facts(path.native(), facts), static_cast<DWORD>(ERROR_SUCCESS));
  return facts.final_path;
}

std::wstring upper(const std::wstring& text) {
  std::wstring result = text;
  for (wchar_t& c : result) {
    if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  return result;
}

std::wstring lower(const std::wstring& text) {
  return utf8_to_wide(ascii_lower(wide_to_utf8(text)));
}

class FinalPath : public testing::Test {
 protected:
  FinalPath() {
    fs::create_directory(temp_.path() / L"MixedCase");
    std::ofstream(temp_.path() / L"MixedCase" / L"Quorlin.exe") << "MZ";
    root_ = stored(temp_.path());
  }

  test::ScopedTempDir temp_;
  std::wstring root_;
};

TEST_F(FinalPath, EverySpellingOfOneFolderGivesItsStoredSpelling) {
  const std::wstring folder = root_ + L"\\MixedCase";
  const std::wstring spellings[] = {
      folder,
      root_ + L"\\mixedcase",
      upper(root_) + L"\\MIXEDCASE",
      lower(root_) + L"/mixedcase/",
      root_ + L"\\MixedCase\\.",
      root_ + L"\\MixedCase\\..\\MixedCase",
  };
  for (const std::wstring& spelling : spellings) {
    PathFacts facts;
    ASSERT_EQ(read_path_facts(spelling, facts), static_cast<DWORD>(ERROR_SUCCESS))
        << wide_to_utf8(spelling);
    EXPECT_EQ(facts.final_path, folder) << wide_to_utf8(spelling);
    EXPECT_TRUE(facts.directory);
    EXPECT_FALSE(facts.regular);
  }
}

TEST_F(FinalPath, AFileIsRegularAndHasItsWriteTime) {
  PathFacts facts;
  ASSERT_EQ(read_path_facts(lower(root_) + L"\\mixedcase\\QUORLIN.EXE", facts),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(facts.final_path, root_ + L"\\MixedCase\\Quorlin.exe");
  EXPECT_TRUE(facts.regular);
  EXPECT_FALSE(facts.directory);
  EXPECT_GT(facts.last_write, 0);
}

TEST_F(FinalPath, AMissingPathReportsItsError) {
  PathFacts facts;
  EXPECT_EQ(read_path_facts(root_ + L"\\missing", facts), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(read_path_facts(root_ + L"\\missing\\x", facts),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_NE(read_path_facts(L"", facts), static_cast<DWORD>(ERROR_SUCCESS));
}

// The users of the reader: every spelling of the folder gives the stored one.
TEST_F(FinalPath, AbsolutePathAndSearchDirectoriesUseTheStoredSpelling) {
  const std::wstring folder = root_ + L"\\MixedCase";
  EXPECT_EQ(absolute_path(lower(root_) + L"\\MIXEDCASE\\new\\in.txt"), folder + L"\\new\\in.txt");
  EXPECT_EQ(absolute_path(upper(root_) + L"\\mixedcase"), folder);

  std::vector<std::wstring> dirs;
  add_unique_directory(dirs, upper(root_) + L"\\mixedcase\\");
  add_unique_directory(dirs, folder);
  EXPECT_EQ(dirs, std::vector<std::wstring>{folder});
}

TEST(OwnExePath, IsTheStoredSpellingOfThisProgram) {
  std::vector<wchar_t> module(32768);
  const DWORD length =
      GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(own_exe_path(), stored(fs::path(std::wstring(module.data(), length))));
}

}  // namespace
}  // namespace mml
