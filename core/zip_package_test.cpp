/*
 * Tests the OS-free half of the install piece by piece: path splitting and member-name checks on
 * literal strings, then the reader, the check pass and the extraction pass on corpus packages read
 * into memory. OpenPackage keeps the bytes beside their reader, since open_zip_from_memory does
 * not copy them, and the ExtractZipMembers fixture runs the check pass before extracting, as the
 * install does, writing under a fresh folder. Failures are compared as the exact thrown message,
 * with kPassed for a call that returns normally.
 */
#include "core/zip_package.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/zip_install.h"
#include "tests/fixtures/zip_corpus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using test::kZipLaunch;
using test::message_of;
using test::zip_corpus_path;

// The exact messages the code under test throws; tests compare the thrown text.
constexpr char kUnsafe[] = "下载 ZIP 包含不安全路径。";
constexpr char kCount[] = "下载 ZIP 文件数量异常。";
constexpr char kSymlink[] = "下载 ZIP 不允许符号链接。";
constexpr char kTooLarge[] = "下载 ZIP 解压体积超过 1 GB 安全上限。";
constexpr char kNoLaunch[] = "下载 ZIP 缺少清单指定的启动 EXE。";
constexpr char kBroken[] = "下载 ZIP 解压失败。";
constexpr char kWriteFailed[] = "下载 ZIP 解压写入失败。";
constexpr char kPassed[] = "(no exception)";

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A corpus package held in memory with its reader, as the install holds them.
struct OpenPackage {
  // bytes is declared before reader, so it is filled before the reader opens over it and destroyed
  // only after the reader is gone.
  explicit OpenPackage(const std::string& name)
      : bytes(read_bytes(zip_corpus_path(name))), reader(open_zip_from_memory(bytes)) {}
  std::string bytes;
  ZipReaderGuard reader;
};

// The members' output paths under `folder`, parts taken as UTF-8.
std::vector<fs::path> outputs_under(const fs::path& folder,
                                    const std::vector<ZipMemberStat>& members) {
  std::vector<fs::path> outputs;
  for (const ZipMemberStat& member : members) {
    fs::path output = folder;
    for (const std::string& part : zip_output_parts(member.name)) {
      // Built from a u8string so each part is read as UTF-8, not in the active code page;
      // zip_output_parts has already dropped empty and "." parts.
      output /= fs::path(std::u8string(part.begin(), part.end()));
    }
    outputs.push_back(output);
  }
  return outputs;
}

TEST(SplitRelativePath, EitherSeparatorEmptyPartsDroppedDotsKept) {
  struct Case {
    const char* text;
    std::vector<std::string> parts;
  };
  // ".." and "." parts are kept here; check_zip_member_name refuses "..", and zip_output_parts
  // drops "." on the way to an output path.
  const Case cases[] = {
      {"top/Quorlin.exe", {"top", "Quorlin.exe"}},
      {"top\\Quorlin.exe", {"top", "Quorlin.exe"}},
      {"\\top//bin\\/Quorlin.exe/", {"top", "bin", "Quorlin.exe"}},
      {"./top/./x.exe", {".", "top", ".", "x.exe"}},
      {"top/../x.exe", {"top", "..", "x.exe"}},
      {"Quorlin.exe", {"Quorlin.exe"}},
      {"", {}},
      {"/\\/", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_relative_path(c.text), c.parts) << c.text;
  }
}

TEST(CheckZipMemberName, RefusesAbsoluteNamesParentPartsAndColons) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Empty parts are allowed, and dots are refused only as a part that is exactly "..": "..x",
  // "x.." and "..." pass; a colon anywhere in a part is refused, and a leading "\" counts as
  // absolute once separators are unified.
  const Case cases[] = {
      {"top/Quorlin.exe", true},
      {"top\\bin\\x.dll", true},
      {"top//x", true},
      {"top/./x", true},
      {"top/", true},
      {"", true},
      {"top/..x/x..", true},
      {"...", true},
      {"/etc/passwd", false},
      {"\\evil.txt", false},
      {"top/../../evil.txt", false},
      {"top\\..\\..\\evil.txt", false},
      {"..", false},
      {"top/..", false},
      {"C:/evil.txt", false},
      {"C:evil.txt", false},
      {"top/Quorlin.exe:stream", false},
      {"top/a:b/c", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { check_zip_member_name(c.name); }), c.safe ? kPassed : kUnsafe)
        << c.name;
  }
}

TEST(ZipOutputParts, SkipsEmptyAndDotParts) {
  EXPECT_EQ(zip_output_parts("top\\bin/./x.dll"),
            (std::vector<std::string>{"top", "bin", "x.dll"}));
  EXPECT_EQ(zip_output_parts("./top//"), (std::vector<std::string>{"top"}));
  // "./" yields no parts, so outputs_under maps such a member to the extraction folder itself.
  EXPECT_TRUE(zip_output_parts("./").empty());
}

TEST(OpenZipFromMemory, RefusesWhatIsNoArchive) {
  for (const char* name : {"not_zip.zip", "zero_bytes.zip"}) {
    const OpenPackage package(name);
    EXPECT_FALSE(package.reader) << name;
  }
  // A valid archive with no members opens; it is the check pass's member count that refuses it.
  const OpenPackage empty("empty.zip");
  ASSERT_TRUE(empty.reader);
  EXPECT_EQ(zip_member_count(empty.reader), 0u);
}

TEST(ZipMemberStat, ReadsNamesBytewiseSizesAttributesAndKinds) {
  const OpenPackage package("good.zip");
  ASSERT_TRUE(package.reader);
  ASSERT_EQ(zip_member_count(package.reader), 6u);
  ZipMemberStat folder;
  ASSERT_TRUE(zip_member_stat(package.reader, 0, folder));
  EXPECT_EQ(folder.name, "Quorlin_V1.5.0/");
  EXPECT_TRUE(folder.is_directory);
  ZipMemberStat readme;
  ASSERT_TRUE(zip_member_stat(package.reader, 3, readme));
  EXPECT_EQ(readme.name, "Quorlin_V1.5.0/readme.txt");
  EXPECT_EQ(readme.size, std::string("说明 readme\n").size());
  EXPECT_EQ(readme.external_attributes, 0x20u);
  EXPECT_FALSE(readme.is_directory);
  EXPECT_TRUE(readme.extractable);
  ZipMemberStat missing;
  // Index 6 is one past the last member, so the record cannot be read.
  EXPECT_FALSE(zip_member_stat(package.reader, 6, missing));

  const OpenPackage symlink("symlink.zip");
  ZipMemberStat link;
  ASSERT_TRUE(zip_member_stat(symlink.reader, 6, link));
  // The Unix mode sits in the upper 16 bits; its type field, octal 012, is the 0xA that
  // check_zip_members finds at bit 28.
  EXPECT_EQ(link.external_attributes, 0120777u << 16);
}

// The check pass over the hostile corpus: each package with its first refusal, before anything
// is written. Packages whose faults only show while inflating pass it.
TEST(CheckZipMembers, CorpusGivesEachPackagesRefusal) {
  struct Case {
    const char* package;
    const char* message;
  };
  // encrypted_folder_entry passes because directory members are exempt from the method and
  // encryption test; size_1gib passes at exactly the limit while one byte more is refused; CRC,
  // size-lie, duplicate and non-MZ packages pass here and are caught later.
  const Case cases[] = {
      {"good.zip", kPassed},
      {"unicode_names.zip", kPassed},
      {"backslash_names.zip", kNoLaunch},
      {"slip_slash.zip", kUnsafe},
      {"slip_backslash.zip", kUnsafe},
      {"slip_first.zip", kUnsafe},
      {"absolute_slash.zip", kUnsafe},
      {"absolute_backslash.zip", kUnsafe},
      {"drive_colon.zip", kUnsafe},
      {"drive_relative.zip", kUnsafe},
      {"stream_name.zip", kUnsafe},
      {"symlink.zip", kSymlink},
      {"symlink_dos_made.zip", kSymlink},
      {"members_5000.zip", kPassed},
      {"members_5001.zip", kCount},
      {"empty.zip", kCount},
      {"size_1gib.zip", kPassed},
      {"size_1gib_plus_1.zip", kTooLarge},
      {"size_wraps.zip", kTooLarge},
      {"encrypted.zip", kBroken},
      {"bzip2.zip", kBroken},
      {"lzma.zip", kBroken},
      {"encrypted_folder_entry.zip", kPassed},
      {"crc_mismatch.zip", kPassed},
      {"size_lie_longer.zip", kPassed},
      {"size_lie_shorter.zip", kPassed},
      {"duplicate_last_wins.zip", kPassed},
      {"launch_not_mz.zip", kPassed},
  };
  for (const Case& c : cases) {
    const OpenPackage package(c.package);
    ASSERT_TRUE(package.reader) << c.package;
    EXPECT_EQ(message_of([&] { check_zip_members(package.reader, kZipLaunch); }), c.message)
        << c.package;
  }
}

TEST(CheckZipMembers, LaunchMemberIsMatchedByteForByte) {
  const OpenPackage package("good.zip");
  // Neither a backslash nor a change of letter case is normalized before comparing.
  EXPECT_EQ(
      message_of([&] { check_zip_members(package.reader, "Quorlin_V1.5.0\\Quorlin_V1.5.0.exe"); }),
      kNoLaunch);
  EXPECT_EQ(
      message_of([&] { check_zip_members(package.reader, "quorlin_v1.5.0/Quorlin_V1.5.0.exe"); }),
      kNoLaunch);
  const OpenPackage backslashes("backslash_names.zip");
  // In the backslash-named package only the backslash form of the launch name matches.
  EXPECT_EQ(message_of([&] {
              check_zip_members(backslashes.reader, "Quorlin_V1.5.0\\Quorlin_V1.5.0.exe");
            }),
            kPassed);
}

TEST(CheckZipMembers, DeclaredSizesAddUpToExactlyOneGibibyte) {
  const OpenPackage package("size_1gib.zip");
  const std::vector<ZipMemberStat> members = check_zip_members(package.reader, kZipLaunch);
  std::uint64_t total = 0;
  for (const ZipMemberStat& member : members) {
    total += member.size;
  }
  // The total equals the limit exactly, and the check refuses only a size greater than what
  // remains, so this passes.
  EXPECT_EQ(total, kZipMaxUnpackedBytes);
}

class ExtractZipMembers : public ::testing::Test {
 protected:
  // Checks and extracts the corpus package `name` into the folder; the message thrown, if any.
  std::string extract(const std::string& name) {
    const OpenPackage package(name);
    if (!package.reader) {
      // Kept distinct from any thrown message, so a package that does not open cannot pass for a
      // refusal.
      return "(no archive)";
    }
    return message_of([&] {
      const std::vector<ZipMemberStat> members = check_zip_members(package.reader, kZipLaunch);
      extract_zip_members(package.reader, members, outputs_under(folder_.path(), members));
    });
  }

  fs::path at(const std::string& relative) const {
    return folder_.path() / fs::path(std::u8string(relative.begin(), relative.end()));
  }

  test::ScopedTempDir folder_;
};

TEST_F(ExtractZipMembers, WritesEveryMemberByteForByte) {
  ASSERT_EQ(extract("good.zip"), kPassed);
  const std::string launch = read_bytes(at(kZipLaunch));
  ASSERT_EQ(launch.size(), 1026u);
  EXPECT_EQ(launch.substr(0, 2), "MZ");
  // The last byte, 255, checks that bytes with the high bit set are written unaltered.
  EXPECT_EQ(static_cast<unsigned char>(launch[1025]), 255);
  const std::string data = read_bytes(at("Quorlin_V1.5.0/lib/data.bin"));
  EXPECT_EQ(data.size(), 8000u * 31);
  EXPECT_EQ(data.substr(0, 31), "row 000000 of the bundled data\n");
  EXPECT_EQ(data.substr(data.size() - 31), "row 007999 of the bundled data\n");
  EXPECT_EQ(read_bytes(at("Quorlin_V1.5.0/readme.txt")), "说明 readme\n");
  EXPECT_TRUE(fs::is_directory(at("Quorlin_V1.5.0/empty")));
  // Here outside.txt is written beside the top folder; the install discards it along with the
  // temporary folder.
  EXPECT_EQ(read_bytes(at("outside.txt")), "beside the top folder\n");
}

TEST_F(ExtractZipMembers, LaterMemberOfTheSameNameWins) {
  ASSERT_EQ(extract("duplicate_last_wins.zip"), kPassed);
  EXPECT_EQ(read_bytes(at(kZipLaunch)).substr(0, 2), "MZ");
}

// Damage that only shows while inflating: a wrong CRC (deflated and stored), and members whose
// content is longer or shorter than the directory declares. A member that inflates past its
// declared size is cut off there, not written out whole.
TEST_F(ExtractZipMembers, DamagedContentFailsTheExtraction) {
  for (const char* name : {"crc_mismatch.zip",
                           "crc_mismatch_launch_stored.zip",
                           "size_lie_longer.zip",
                           "size_lie_shorter.zip"}) {
    EXPECT_EQ(extract(name), kBroken) << name;
  }
  std::error_code error;
  // All four packages extract into the same folder. stream_member stops before writing the chunk
  // that carries the total past the declared size, so the file holds at most its declared length.
  // The error_code overload keeps a missing file from throwing, but then reports the maximum value
  // and fails the check.
  EXPECT_LE(fs::file_size(at("Quorlin_V1.5.0/bomb.bin"), error), 16u);
}

TEST_F(ExtractZipMembers, UnwritableOutputFailsAsWriteFailure) {
  // A file where the top folder should be: nothing can be created under it.
  std::ofstream(at("Quorlin_V1.5.0")) << "in the way";
  // Folder creation errors are ignored during extraction, so the failure surfaces when the first
  // file under the top folder cannot be opened for writing.
  EXPECT_EQ(extract("good.zip"), kWriteFailed);
}

}  // namespace
}  // namespace mml
