/*
 * Tests for append_to_file and file_starts_with_mz on real files in a fresh temporary folder,
 * through names outside ASCII and while a second handle holds the same file open. append_to_file
 * must add bytes unchanged at the end of the file, create a missing file, report failure without
 * creating folders, and work alongside another program's read-write handle. file_starts_with_mz
 * must answer true only when the first two bytes are exactly the capital letters M and Z, and
 * false for a missing file or a folder.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/win32/handle.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so CR LF and NUL bytes come back as written; a file that
// cannot be opened gives an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A second handle on an existing file, as another program that reads and writes it holds one.
UniqueHandle open_for_reading_and_writing(const fs::path& path) {
  // The share mode lets append_to_file and file_starts_with_mz open the file alongside this
  // handle; the result may be invalid, so callers check valid().
  return UniqueHandle(CreateFileW(path.c_str(),
                                  GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr,
                                  OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
}

// Each test gets its own temporary folder, removed with the fixture.
class AppendToFile : public ::testing::Test {
 protected:
  test::ScopedTempDir temp_;
};

TEST_F(AppendToFile, CreatesTheFileAndAppendsBytesUnchanged) {
  const fs::path path = temp_.path() / L"\x65E5\x5FD7 log.txt";
  // Holds a NUL, a CR LF pair and a 0x1A byte, which a text-mode or C-string write would change or
  // cut short.
  const std::string first("line\nCR LF\r\n\0zero\x1A", 20);
  ASSERT_TRUE(append_to_file(path.wstring(), first));
  ASSERT_TRUE(append_to_file(path.wstring(), "second\n"));
  // Appending nothing still succeeds and leaves the file as it was.
  ASSERT_TRUE(append_to_file(path.wstring(), ""));
  EXPECT_EQ(read_all(path), first + "second\n");
}

TEST_F(AppendToFile, AppendsToAFileThatOthersHoldOpen) {
  const fs::path path = temp_.path() / L"shared.log";
  // Seeds the file so the append has existing bytes to land after.
  std::ofstream(path, std::ios::binary) << "old\n";
  const UniqueHandle other = open_for_reading_and_writing(path);
  ASSERT_TRUE(other.valid());
  EXPECT_TRUE(append_to_file(path.wstring(), "new\n"));
  // The other handle writes at its own position (0), the append landed at the end.
  DWORD written = 0;
  // "OLD" overwrites bytes 0 to 2; the expected "OLD\nnew\n" shows that the append neither moved
  // this handle nor wrote anywhere but after "old\n".
  ASSERT_TRUE(WriteFile(other.get(), "OLD", 3, &written, nullptr));
  EXPECT_EQ(read_all(path), "OLD\nnew\n");
}

TEST_F(AppendToFile, ReportsFailureWhenTheFileCannotBeOpened) {
  // A missing parent folder makes the open fail, and the last check shows it is not created.
  EXPECT_FALSE(append_to_file((temp_.path() / L"missing" / L"x.log").wstring(), "x"));
  // A folder cannot be opened as a file to append to.
  EXPECT_FALSE(append_to_file(temp_.path().wstring(), "x"));
  EXPECT_FALSE(fs::exists(temp_.path() / L"missing"));
}

TEST(FileStartsWithMz, ReadsTheFirstTwoBytesOfTheFile) {
  test::ScopedTempDir temp;
  struct Case {
    const wchar_t* name;
    std::string content;
    bool expected;
  };
  const Case cases[] = {
      {L"exactly.exe", "MZ", true},
      {L"program.exe", std::string("MZ\x90\0\x03\0", 6) + std::string(4096, 'x'), true},
      {L"\x7A0B\x5E8F.exe", "MZ", true},
      {L"empty.exe", "", false},
      {L"one byte.exe", "M", false},
      {L"reversed.exe", "ZM", false},
      {L"lower.exe", "mz", false},
      {L"late.exe", " MZ", false},
  };
  for (const Case& c : cases) {
    const fs::path path = temp.path() / c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    // Writing a std::string with << writes all of its bytes, including embedded NULs.
    EXPECT_EQ(file_starts_with_mz(path.wstring()), c.expected) << "content: " << c.content;
  }
  EXPECT_FALSE(file_starts_with_mz((temp.path() / L"missing.exe").wstring()));
  fs::create_directory(temp.path() / L"folder.exe");
  // A folder whose name ends in .exe still answers false.
  EXPECT_FALSE(file_starts_with_mz((temp.path() / L"folder.exe").wstring()));
}

TEST(FileStartsWithMz, ReadsAFileThatAnotherHandleHoldsOpenForWriting) {
  test::ScopedTempDir temp;
  const fs::path path = temp.path() / L"busy.exe";
  std::ofstream(path, std::ios::binary) << "MZ busy";
  // While another handle holds write access, a new open only succeeds if it shares writing, so
  // this checks the reader's share mode.
  const UniqueHandle writer = open_for_reading_and_writing(path);
  ASSERT_TRUE(writer.valid());
  EXPECT_TRUE(file_starts_with_mz(path.wstring()));
}

}  // namespace
}  // namespace mml
