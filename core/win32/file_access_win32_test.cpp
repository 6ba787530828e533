/*
 * Tests the Windows file helpers (write_file, read_file, read_file_capped, replace_file_atomically
 * and WorkDirectoryGuard), each test in its own temporary directory from the FileAccess fixture.
 * The local helpers read and write with standard streams, so results are checked without relying
 * on the code under test. open_other opens a second Win32 handle on a file, standing in for
 * another process. Failures are checked by their exact message, a fixed prefix followed by the
 * path in UTF-8, obtained through message_of. Threads let go of handles part way through, to
 * exercise the guard's retries.
 */
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

namespace fs = std::filesystem;

// Binary mode, so no newline translation; a file that cannot be opened gives an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_raw(const fs::path& path, const std::string& bytes) {
  // Creates the file or truncates it, in binary mode so the bytes land as given.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` zero bytes, made without writing them.
void make_file_of_size(const fs::path& path, std::uint64_t size) {
  // resize_file pads with zero bytes, so a 64 MiB file needs no 64 MiB string.
  write_raw(path, "");
  fs::resize_file(path, size);
}

// Another handle on `path`, as a reader or writer in another process would hold it.
UniqueHandle open_other(const fs::path& path, DWORD access, DWORD share) {
  // OPEN_EXISTING, so the file must already be there; the handle may be invalid, and callers
  // assert on it.
  return UniqueHandle(CreateFileW(
      path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // Names are turned into UTF-8 so that they compare with narrow literals; the tests compare
    // only lists of one name, so the listing order does not matter.
    names.push_back(wide_to_utf8(entry.path().filename().wstring()));
  }
  return names;
}

class FileAccess : public ::testing::Test {
 protected:
  fs::path at(const std::wstring& name) const { return temp_.path() / name; }

  // gtest builds a new fixture for each test, so each test gets a directory of its own.
  test::ScopedTempDir temp_;
};

TEST_F(FileAccess, WritesAndReadsBytesUnchanged) {
  // A name outside ASCII checks that wide paths reach the file system unchanged.
  const fs::path path = at(L"\x6570\x636E.bin");
  // CR LF, a lone LF, NUL, 0x1A and bytes that are not valid UTF-8 would all show any text-mode
  // translation or cutting short.
  const std::string content("{\"a\":1}\r\nline\n\0\x1A\xFF\xFE end", 24);
  write_file(path.wstring(), content);
  EXPECT_EQ(read_all(path), content);
  EXPECT_EQ(read_file(path.wstring()), content);

  // Rewriting with empty content truncates the existing file to zero bytes.
  write_file(path.wstring(), "");
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(read_file(path.wstring()), "");
}

TEST_F(FileAccess, ReadsUpToTheCapAndNotOneByteMore) {
  struct Case {
    std::uint64_t size;
    std::uint64_t cap;
    bool accepted;
  };
  // A size equal to the cap is accepted and one byte more is refused; a cap of zero accepts only
  // an empty file.
  const Case cases[] = {
      {0, 0, true},
      {1, 0, false},
      {10, 10, true},
      {11, 10, false},
      {100000, 99999, false},
      {100000, 1000000, true},
  };
  for (const Case& c : cases) {
    // The same path is reused each time, and write_raw in make_file_of_size truncates it first.
    const fs::path path = at(L"capped.bin");
    make_file_of_size(path, c.size);
    if (c.accepted) {
      EXPECT_EQ(read_file_capped(path.wstring(), c.cap), std::string(c.size, '\0'))
          << c.size << " / " << c.cap;
    } else {
      EXPECT_EQ(message_of([&] { read_file_capped(path.wstring(), c.cap); }),
                "文件超过安全上限：" + wide_to_utf8(path.wstring()))
          << c.size << " / " << c.cap;
    }
  }
}

TEST_F(FileAccess, ReadFileTakesExactly64MiB) {
  const fs::path path = at(L"\x5927 response.json");
  // 67108864 is 2^26, the size read_file is expected to accept; 67108865 is one byte over.
  make_file_of_size(path, 67108864);
  EXPECT_EQ(read_file(path.wstring()).size(), 67108864u);

  make_file_of_size(path, 67108865);
  EXPECT_EQ(message_of([&] { read_file(path.wstring()); }),
            "文件超过安全上限：" + wide_to_utf8(path.wstring()));
}

TEST_F(FileAccess, ReadFailsForMissingFilesAndDirectoriesWithThePathInUtf8) {
  const fs::path missing = at(L"\x7F3A\x5C11\x7684\x6587\x4EF6.json");
  // The expected text joins the UTF-8 temp path with a literal UTF-8 name, so it checks the
  // conversion of the file name as well.
  EXPECT_EQ(message_of([&] { read_file(missing.wstring()); }),
            "无法读取文件：" + wide_to_utf8(temp_.path().wstring()) + "\\缺少的文件.json");
  // A directory cannot be opened as a file, and it gives the same message as a missing file.
  EXPECT_EQ(message_of([&] { read_file(temp_.path().wstring()); }),
            "无法读取文件：" + wide_to_utf8(temp_.path().wstring()));
}

// The parser program may rewrite a progress file while the server reads it, and the other way
// round: each side must share reading and writing with the other.
TEST_F(FileAccess, ReadsAndWritesWhileAnotherHandleHoldsTheFile) {
  const fs::path path = at(L"progress.json");
  write_raw(path, "old");
  {
    // This handle shares reading and writing, so read_file and write_file can still open the file
    // while it is held.
    const UniqueHandle writer = open_other(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.valid());
    EXPECT_EQ(read_file(path.wstring()), "old");
    write_file(path.wstring(), "new");
  }
  const UniqueHandle reader = open_other(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader.valid());
  // write_file truncates and rewrites the file while the reader handle stays open.
  write_file(path.wstring(), "newer");
  EXPECT_EQ(read_file(path.wstring()), "newer");
}

TEST_F(FileAccess, WriteFileCreatesMissingParentsAndTruncates) {
  const fs::path path = at(L"x") / L"y" / L"z.json";
  write_file(path.wstring(), "a longer first content");
  // The shorter second write shows the truncation: without it the tail of the first content would
  // remain.
  write_file(path.wstring(), "short");
  EXPECT_EQ(read_all(path), "short");
}

TEST_F(FileAccess, WriteFileFailsWhenThePathCannotBeOpened) {
  const fs::path folder = at(L"a folder");
  fs::create_directory(folder);
  // A directory cannot be opened for writing, so write_file throws its open-failure message.
  EXPECT_EQ(message_of([&] { write_file(folder.wstring(), "x"); }),
            "无法写入文件：" + wide_to_utf8(folder.wstring()));
}

TEST_F(FileAccess, ReplaceLeavesTheNewContentAndNoTemporaryFile) {
  const fs::path target = at(L"job.progress.json");
  write_raw(target, "old content that is longer");
  replace_file_atomically(target.wstring(), "new");
  EXPECT_EQ(read_all(target), "new");
  // Only the target is listed, so the temporary file was renamed over it and not left beside it.
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"job.progress.json"});

  // The jobs folder does not exist yet, so replace_file_atomically has to create it.
  const fs::path fresh = at(L"jobs") / L"\x4EFB\x52A1.json";
  replace_file_atomically(fresh.wstring(), "first");
  EXPECT_EQ(read_all(fresh), "first");
  EXPECT_EQ(names_in(fresh.parent_path()), std::vector<std::string>{"任务.json"});
}

TEST_F(FileAccess, FailedReplaceKeepsTheTargetAndRemovesTheTemporaryFile) {
  const fs::path target = at(L"held.json");
  write_raw(target, "old");
  {
    // A reader that does not share deletion blocks the rename.
    const UniqueHandle reader =
        open_other(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.valid());
    // The message names the target and not the temporary file.
    EXPECT_EQ(message_of([&] { replace_file_atomically(target.wstring(), "new"); }),
              "原子替换文件失败：" + wide_to_utf8(target.wstring()));
  }
  EXPECT_EQ(read_all(target), "old");
  // After the failed move the temporary file has been deleted and the old content is untouched.
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"held.json"});
}

TEST_F(FileAccess, ReplaceOntoADirectoryFailsWithTheReplacementText) {
  const fs::path target = at(L"target");
  fs::create_directory(target);
  // A file cannot be moved over a directory; the directory stays and the temporary file is
  // deleted.
  EXPECT_EQ(message_of([&] { replace_file_atomically(target.wstring(), "new"); }),
            "原子替换文件失败：" + wide_to_utf8(target.wstring()));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"target"});
}

TEST_F(FileAccess, ReplaceReportsTheTemporaryFileWhenItCannotBeWritten) {
  // The target's "directory" is a regular file: the temporary file cannot be created.
  const fs::path blocker = at(L"not a folder");
  write_raw(blocker, "x");
  // Kept in UTF-8 so that the expected prefix can be built by plain concatenation.
  const std::string target = wide_to_utf8((blocker / L"a.json").wstring());
  const std::string message =
      message_of([&] { replace_file_atomically(utf8_to_wide(target), "new"); });
  // The temporary name is the target, then ".tmp.", then a random_id; is_hex_id checks that random
  // part.
  const std::string prefix = "无法写入文件：" + target + ".tmp.";
  ASSERT_EQ(message.substr(0, prefix.size()), prefix);
  EXPECT_TRUE(is_hex_id(message.substr(prefix.size()))) << message;
  // Since no folder could be created under the blocking file, nothing new shows up in the temp
  // directory.
  EXPECT_EQ(names_in(temp_.path()), std::vector<std::string>{"not a folder"});
}

TEST_F(FileAccess, WorkDirectoryGuardRemovesTheWholeTree) {
  const fs::path work = at(L"quorlin-veltane-0123");
  fs::create_directories(work / L"sub" / L"deeper");
  fs::create_directories(work / L"empty");
  write_raw(work / L"request.json", "{}");
  write_raw(work / L"sub" / L"a.txt", "a");
  write_raw(work / L"sub" / L"deeper" / L"\x6587\x4EF6.txt", "b");
  { const WorkDirectoryGuard guard(work.wstring()); }
  EXPECT_FALSE(fs::exists(work));
  // Only the work directory goes; its parent stays.
  EXPECT_TRUE(fs::exists(temp_.path()));
}

// A file that another process lets go of soon after the scope ends: one held without delete
// sharing cannot be deleted yet, one held with it is deleted but stays in its folder until the
// handle is closed. The guard waits for either.
TEST_F(FileAccess, WorkDirectoryGuardWaitsForAFileThatIsLetGoSoon) {
  // Without delete sharing, deletion fails with a sharing violation; with it the file is marked
  // deleted but keeps its folder non-empty. The guard has to outwait both.
  for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_DELETE}}) {
    // The same work path is reused, so the first round must remove it fully for the second round
    // to start afresh.
    const fs::path work = at(L"work");
    fs::create_directories(work / L"sub");
    write_raw(work / L"sub" / L"response.json", "{}");
    write_raw(work / L"request.json", "{}");
    UniqueHandle holder = open_other(work / L"sub" / L"response.json", GENERIC_READ, share);
    ASSERT_TRUE(holder.valid());
    std::thread release([&holder] {
      // The handle goes away while the guard is still retrying, provided its retry window is
      // longer than 300 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      holder.reset();
    });
    { const WorkDirectoryGuard guard(work.wstring()); }
    // The thread holds holder by reference, so it is joined before the round ends.
    release.join();
    EXPECT_FALSE(fs::exists(work)) << share;
  }
}

TEST_F(FileAccess, WorkDirectoryGuardEndsQuietlyWhenAFileCannotBeRemoved) {
  const fs::path work = at(L"work");
  fs::create_directories(work / L"sub");
  write_raw(work / L"sub" / L"locked.json", "x");
  const UniqueHandle holder =
      open_other(work / L"sub" / L"locked.json", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(holder.valid());
  // It gives up once its retries are over, not much later.
  const auto start = std::chrono::steady_clock::now();
  { const WorkDirectoryGuard guard(work.wstring()); }
  // The removal window plus 500 ms of slack.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(kWorkDirectoryRemovalMs + 500));
  // The file survives, and the guard's destructor returned without throwing.
  EXPECT_TRUE(fs::exists(work / L"sub" / L"locked.json"));

  // A directory that is already gone is no error either.
  { const WorkDirectoryGuard guard(at(L"never made").wstring()); }
}

}  // namespace
}  // namespace mml
