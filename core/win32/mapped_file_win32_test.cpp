/*
 * Tests MappedFile on Windows. They check that the mapped bytes match what was written, for a
 * binary file with a non-ASCII name and for an empty file. They check that a missing file or a
 * folder throws with its path in the message. They check that the file resists writing, deleting
 * and renaming while mapped and can be deleted once the mapping ends.
 */
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/mapped_file.h"
#include "core/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

TEST(MappedFile, ShowsTheBytesUnchanged) {
  test::ScopedTempDir temp;
  const fs::path path = temp.path() / L"\x5305 package.zip";
  // The explicit length 8 keeps the embedded NUL, at which the literal would otherwise stop.
  const std::string content = std::string("PK\x03\x04\0\r\n\x1A", 8) + std::string(70000, 'x');
  std::ofstream(path, std::ios::binary) << content;
  const MappedFile file(path.wstring());
  EXPECT_EQ(file.bytes(), content);

  const fs::path empty = temp.path() / L"empty.zip";
  // Flushing a temporary stream creates a zero-byte file, which takes the constructor's early
  // return.
  std::ofstream(empty, std::ios::binary).flush();
  EXPECT_TRUE(MappedFile(empty.wstring()).bytes().empty());
}

TEST(MappedFile, MissingFileOrFolderThrows) {
  test::ScopedTempDir temp;
  const fs::path missing = temp.path() / L"missing.zip";
  EXPECT_EQ(test::message_of([&] { MappedFile file(missing.wstring()); }),
            "无法读取文件：" + wide_to_utf8(missing.wstring()));
  // A folder path fails in CreateFileW, which opens directories only with backup semantics.
  EXPECT_EQ(test::message_of([&] { MappedFile file(temp.path().wstring()); }),
            "无法读取文件：" + wide_to_utf8(temp.path().wstring()));
}

// While mapped, nobody can change, replace or delete the file; afterwards they can.
TEST(MappedFile, FileIsLockedAgainstChangesWhileMapped) {
  test::ScopedTempDir temp;
  const fs::path path = temp.path() / L"package.zip";
  std::ofstream(path, std::ios::binary) << "content";
  // The optional lets the test end the mapping at reset() while the path is still in use.
  std::optional<MappedFile> file(std::in_place, path.wstring());
  // Opening for writing fails because the mapping's handle shares the file for reading only.
  EXPECT_FALSE(std::ofstream(path, std::ios::binary | std::ios::app));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileExW(path.c_str(), (temp.path() / L"moved.zip").c_str(), 0));
  EXPECT_EQ(file->bytes(), "content");
  file.reset();
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

}  // namespace
}  // namespace mml
