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
#include "core/win32/handle.h"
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

constexpr DWORD kNormalized = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
constexpr DWORD kOpened = FILE_NAME_OPENED | VOLUME_NAME_DOS;

// Wine gives every handle its normalized name, so the failures of drivers and shares that make
// the fallbacks necessary come from a fake query: it answers each flag set from a table (an
// empty answer fails with the table's error) and records what it was asked.
struct FakeQuery {
  std::wstring normalized;
  std::wstring opened;
  DWORD error = ERROR_INVALID_FUNCTION;
  std::vector<DWORD> asked;

  FinalPathQuery query() {
    return [this](DWORD flags) {
      asked.push_back(flags);
      const std::wstring& answer = flags == kNormalized ? normalized : opened;
      if (answer.empty()) {
        SetLastError(error);
      }
      return flags == kNormalized || flags == kOpened ? answer : std::wstring();
    };
  }
};

TEST(FinalPathFrom, FallsBackToTheOpenedNameThenToThePathAsGiven) {
  const std::wstring long_tail = L"\\" + std::wstring(300, L'x');
  const std::wstring current = fs::current_path().wstring();
  struct Case {
    const char* what;
    std::wstring normalized;
    std::wstring opened;
    DWORD error;
    std::wstring given;
    std::wstring expected;
    std::vector<DWORD> asked;
  };
  const Case cases[] = {
      {"normalized",
       L"\\\\?\\C:\\Data\\In.txt",
       L"\\\\?\\C:\\data\\in.txt",
       ERROR_SUCCESS,
       L"c:\\data\\in.txt",
       L"C:\\Data\\In.txt",
       {kNormalized}},
      {"RAM disk",
       L"",
       L"\\\\?\\R:\\data\\in.txt",
       ERROR_INVALID_FUNCTION,
       L"r:\\DATA\\in.txt",
       L"R:\\data\\in.txt",
       {kNormalized, kOpened}},
      {"share",
       L"",
       L"\\\\?\\UNC\\server\\share\\in.txt",
       ERROR_ACCESS_DENIED,
       L"\\\\server\\share\\in.txt",
       L"\\\\server\\share\\in.txt",
       {kNormalized, kOpened}},
      {"no drive letter",
       L"",
       L"",
       ERROR_PATH_NOT_FOUND,
       L"C:\\mnt\\vol\\.\\x\\..\\in.txt",
       L"C:\\mnt\\vol\\in.txt",
       {kNormalized, kOpened}},
      {"relative",
       L"",
       L"",
       ERROR_INVALID_FUNCTION,
       L"data\\in.txt",
       current + L"\\data\\in.txt",
       {kNormalized, kOpened}},
      // Too long to open without the prefix, whichever step gives it.
      {"long normalized",
       L"\\\\?\\C:" + long_tail,
       L"",
       ERROR_SUCCESS,
       L"C:\\x",
       L"\\\\?\\C:" + long_tail,
       {kNormalized}},
      {"long opened",
       L"",
       L"\\\\?\\C:" + long_tail,
       ERROR_INVALID_FUNCTION,
       L"C:\\x",
       L"\\\\?\\C:" + long_tail,
       {kNormalized, kOpened}},
      {"long given",
       L"",
       L"",
       ERROR_ACCESS_DENIED,
       L"\\\\?\\C:" + long_tail,
       L"\\\\?\\C:" + long_tail,
       {kNormalized, kOpened}},
      {"short given",
       L"",
       L"",
       ERROR_ACCESS_DENIED,
       L"\\\\?\\C:\\x",
       L"C:\\x",
       {kNormalized, kOpened}},
  };
  for (const Case& c : cases) {
    FakeQuery fake{c.normalized, c.opened, c.error, {}};
    EXPECT_EQ(final_path_from(fake.query(), c.given), c.expected) << c.what;
    EXPECT_EQ(fake.asked, c.asked) << c.what;
  }
}

TEST(FinalPathFrom, IsEmptyWithTheErrorWhenNothingIsLeftToTry) {
  FakeQuery fake{L"", L"", ERROR_ACCESS_DENIED, {}};
  const std::wstring path = final_path_from(fake.query(), L"");
  const DWORD error = GetLastError();
  EXPECT_EQ(path, L"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The opened-name query of the fallback on a real handle: it names the file as it was opened.
TEST_F(FinalPath, TheOpenedNameOfARealHandleNamesTheFile) {
  const std::wstring spelling = lower(root_) + L"\\mixedcase\\quorlin.exe";
  const UniqueHandle file(CreateFileW(spelling.c_str(),
                                      0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
  ASSERT_TRUE(file.valid());
  const FinalPathQuery real_opened_only = [&](DWORD flags) {
    std::wstring buffer(1024, L'\0');
    const DWORD length =
        flags == kOpened ? GetFinalPathNameByHandleW(file.get(), buffer.data(), 1024, flags) : 0;
    if (length == 0 || length >= 1024) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return std::wstring();
    }
    buffer.resize(length);
    return buffer;
  };
  const std::wstring opened = final_path_from(real_opened_only, L"");
  EXPECT_EQ(lower(opened), lower(root_ + L"\\MixedCase\\Quorlin.exe")) << wide_to_utf8(opened);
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
