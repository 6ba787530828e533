/*
 * Exercises install_zip_package end to end on corpus packages copied into a scratch destination,
 * and move_directory_into_place on its own. The fixture copies a package in as package.zip,
 * snapshots the destination tree before a failing install and expects the same tree after it, so
 * each refusal is also shown to leave nothing behind. Successful installs are checked by reading
 * the installed files back. A test that installs more than once removes the top folder between
 * runs, because a top folder already present either ends the install early or is refused.
 */
#include "core/zip_install.h"

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "core/text.h"
#include "tests/fixtures/zip_corpus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using test::kZipLaunch;
using test::kZipTop;
using test::kZipVersion;
using test::message_of;
using test::zip_corpus_path;

// The text message_of gives when its callable returns normally, so an expected success is compared
// with EXPECT_EQ just like a failure message.
constexpr char kPassed[] = "(no exception)";

// Reads the whole file as raw bytes; a file that cannot be opened reads as an empty string,
// because the stream then yields no characters.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Test paths are written in UTF-8 and widened with utf8_to_wide, not passed to the narrow fs::path
// constructor, which on Windows would read the bytes in the active code page.
fs::path utf8_path(const std::string& text) {
  return fs::path(utf8_to_wide(text));
}

// Every entry under `root` with its size (-1 for a folder), by relative path.
std::map<std::wstring, std::intmax_t> snapshot(const fs::path& root) {
  std::map<std::wstring, std::intmax_t> entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::wstring relative = fs::relative(entry.path(), root).wstring();
    // Keys are relative paths in an ordered map, so two snapshots compare equal regardless of
    // iteration order; -1 for folders makes a folder replaced by a file of the same name, or any
    // change in file size, show up as a difference.
    entries[relative] = entry.is_directory() ? -1 : static_cast<std::intmax_t>(entry.file_size());
  }
  return entries;
}

// Each test installs into a fresh destination that holds the downloaded package, as the
// download leaves it there: "package.zip", a copy of a corpus package.
class InstallZipPackage : public ::testing::Test {
 protected:
  fs::path destination() const { return folder_.path(); }
  // The package lives inside the destination, so it is part of every snapshot and an install must
  // leave it in place.
  fs::path package() const { return folder_.path() / L"package.zip"; }

  void use_package(const std::string& name) {
    // overwrite_existing lets one test switch packages between installs into the same destination.
    fs::copy_file(zip_corpus_path(name), package(), fs::copy_options::overwrite_existing);
  }

  std::wstring install(const std::string& launch = kZipLaunch,
                       const std::string& version = kZipVersion) {
    return install_zip_package(package().wstring(), destination().wstring(), launch, version);
  }

  // Installs the corpus package `name`; the failure message, with the destination expected to
  // be exactly as before.
  std::string failure_of(const std::string& name,
                         const std::string& launch = kZipLaunch,
                         const std::string& version = kZipVersion) {
    use_package(name);
    // Taken after the package is copied in, so the package itself is part of the state that must
    // survive.
    const auto before = snapshot(destination());
    // An unexpected success comes back as kPassed and then fails the caller's comparison with the
    // expected message.
    const std::string message = message_of([&] { install(launch, version); });
    EXPECT_EQ(snapshot(destination()), before) << name << " " << launch << " " << version;
    return message;
  }

  fs::path installed(const std::string& relative) const {
    return destination() / utf8_path(relative);
  }

  void expect_no_temporary_folder() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(destination())) {
      // rfind with position 0 is a starts-with test; only the top level of the destination is
      // searched.
      EXPECT_NE(entry.path().filename().wstring().rfind(L".quorlin-extract-", 0), 0u)
          << wide_to_utf8(entry.path().wstring());
    }
  }

  test::ScopedTempDir folder_;
};

TEST_F(InstallZipPackage, InstallsOnlyTheTopFolderAndReturnsTheLaunchProgram) {
  use_package("good.zip");
  const std::wstring launch = install();
  EXPECT_EQ(launch, absolute_path(installed(kZipLaunch).wstring()));
  EXPECT_TRUE(fs::path(launch).is_absolute());
  EXPECT_EQ(read_bytes(launch).substr(0, 2), "MZ");
  // data.bin is 8000 rows of 31 bytes each, 248000 bytes in all.
  EXPECT_EQ(read_bytes(installed("Quorlin_V1.5.0/lib/data.bin")).size(), 8000u * 31);
  EXPECT_EQ(read_bytes(installed("Quorlin_V1.5.0/readme.txt")), "说明 readme\n");
  EXPECT_TRUE(fs::is_directory(installed("Quorlin_V1.5.0/empty")));
  // The file beside the top folder went with the temporary folder; the package itself stays.
  EXPECT_FALSE(fs::exists(installed("outside.txt")));
  EXPECT_TRUE(fs::exists(package()));
  expect_no_temporary_folder();
  const auto entries = snapshot(destination());
  // Any leftover, such as a temporary folder or outside.txt, would raise the count above seven.
  EXPECT_EQ(entries.size(), 7u);  // package, top, exe, lib, data, readme, empty
}

TEST_F(InstallZipPackage, LaunchPathSeparatorsMakeNoDifference) {
  use_package("good.zip");
  const std::wstring expected = absolute_path(installed(kZipLaunch).wstring());
  // A backslash separator gives the same installed path as the forward-slash default.
  EXPECT_EQ(install("Quorlin_V1.5.0\\Quorlin_V1.5.0.exe"), expected);
  // Removed first; otherwise the next install would find the program already present at the right
  // version and return early, and the odd slashes would never reach the extraction.
  fs::remove_all(installed(kZipTop));
  // Leading, doubled and trailing separators give empty parts, which split_relative_path drops.
  EXPECT_EQ(install("/Quorlin_V1.5.0//Quorlin_V1.5.0.exe/"), expected);
}

TEST_F(InstallZipPackage, AlreadyInstalledReturnsWithoutOpeningThePackage) {
  use_package("good.zip");
  const std::wstring first = install();
  // The package is gone and a second call still succeeds: it was never read.
  fs::remove(package());
  EXPECT_EQ(install(), first);
  // The early return also accepts the launch path written with a backslash.
  EXPECT_EQ(install("Quorlin_V1.5.0\\Quorlin_V1.5.0.exe"), first);
}

TEST_F(InstallZipPackage, ExistingTopFolderIsRefusedAndLeftAlone) {
  const std::string message = std::string("目标目录已存在但版本无效，请先人工检查：")
                              + wide_to_utf8(installed(kZipTop).wstring());
  // A folder without the program, a file of the top folder's name, and the program installed
  // at another version than the one asked for.
  fs::create_directory(installed(kZipTop));
  // An empty folder of the top folder's name, without the program, is refused and left as it is.
  EXPECT_EQ(failure_of("good.zip"), message);
  fs::remove(installed(kZipTop));
  std::ofstream(installed(kZipTop)) << "a file";
  // A plain file of that name is refused with the same message.
  EXPECT_EQ(failure_of("good.zip"), message);
  fs::remove(installed(kZipTop));
  use_package("good.zip");
  install();
  EXPECT_EQ(failure_of("good.zip", kZipLaunch, "1.5.0.0"), message);
}

TEST_F(InstallZipPackage, HostileAndBrokenPackagesChangeNothing) {
  struct Case {
    const char* package;
    const char* message;
  };
  // backslash_names is refused as lacking the launch program because members are matched against
  // the launch name byte for byte; duplicate_last_bad fails because the later of two same-named
  // launch members is the one kept; the CRC and size-lie packages fail only during extraction, yet
  // the destination must still come out unchanged.
  const Case cases[] = {
      {"slip_slash.zip", "下载 ZIP 包含不安全路径。"},
      {"slip_backslash.zip", "下载 ZIP 包含不安全路径。"},
      {"slip_first.zip", "下载 ZIP 包含不安全路径。"},
      {"absolute_slash.zip", "下载 ZIP 包含不安全路径。"},
      {"absolute_backslash.zip", "下载 ZIP 包含不安全路径。"},
      {"drive_colon.zip", "下载 ZIP 包含不安全路径。"},
      {"drive_relative.zip", "下载 ZIP 包含不安全路径。"},
      {"stream_name.zip", "下载 ZIP 包含不安全路径。"},
      {"symlink.zip", "下载 ZIP 不允许符号链接。"},
      {"symlink_dos_made.zip", "下载 ZIP 不允许符号链接。"},
      {"members_5001.zip", "下载 ZIP 文件数量异常。"},
      {"empty.zip", "下载 ZIP 文件数量异常。"},
      {"size_1gib_plus_1.zip", "下载 ZIP 解压体积超过 1 GB 安全上限。"},
      {"size_wraps.zip", "下载 ZIP 解压体积超过 1 GB 安全上限。"},
      {"backslash_names.zip", "下载 ZIP 缺少清单指定的启动 EXE。"},
      {"encrypted.zip", "下载 ZIP 解压失败。"},
      {"bzip2.zip", "下载 ZIP 解压失败。"},
      {"lzma.zip", "下载 ZIP 解压失败。"},
      {"crc_mismatch.zip", "下载 ZIP 解压失败。"},
      {"crc_mismatch_launch_stored.zip", "下载 ZIP 解压失败。"},
      {"size_lie_longer.zip", "下载 ZIP 解压失败。"},
      {"size_lie_shorter.zip", "下载 ZIP 解压失败。"},
      {"invalid_windows_name.zip", "下载 ZIP 解压写入失败。"},
      {"launch_not_mz.zip", "下载 ZIP 中的启动文件不是有效 Windows EXE。"},
      {"launch_one_byte.zip", "下载 ZIP 中的启动文件不是有效 Windows EXE。"},
      {"launch_dos_folder.zip", "下载 ZIP 中的启动文件不是有效 Windows EXE。"},
      {"duplicate_last_bad.zip", "下载 ZIP 中的启动文件不是有效 Windows EXE。"},
      {"not_zip.zip", "下载 ZIP 无法解析。"},
      {"zero_bytes.zip", "下载 ZIP 无法解析。"},
  };
  for (const Case& c : cases) {
    // failure_of also checks that every case leaves the destination tree exactly as it was.
    EXPECT_EQ(failure_of(c.package), c.message) << c.package;
  }
}

TEST_F(InstallZipPackage, UnreadablePackage) {
  // No package was copied in, so package.zip does not exist; the destination, which held nothing,
  // stays empty.
  EXPECT_EQ(message_of([&] { install(); }), "下载 ZIP 无法读取。");
  EXPECT_TRUE(fs::is_empty(destination()));
}

TEST_F(InstallZipPackage, UnusableLaunchPathsAreRefusedFirst) {
  // A single part, an empty path, a ".." part, a drive colon and a stream colon are each refused
  // before the package is opened.
  for (const char* launch : {"Quorlin.exe",
                             "/Quorlin.exe/",
                             "",
                             "Quorlin_V1.5.0/../x.exe",
                             "..\\Quorlin_V1.5.0.exe",
                             "C:/Quorlin_V1.5.0/x.exe",
                             "Quorlin_V1.5.0/x.exe:stream"}) {
    // Not even the package's existence matters.
    EXPECT_EQ(message_of([&] { install(launch); }), "官网下载清单中的启动路径无效。") << launch;
  }
  // "." names the destination itself as the top folder, which exists.
  EXPECT_EQ(
      failure_of("good.zip", "./Quorlin_V1.5.0.exe"),
      "目标目录已存在但版本无效，请先人工检查：" + wide_to_utf8((destination() / L".").wstring()));
}

TEST_F(InstallZipPackage, VersionComesFromThePathOrTheVersionResource) {
  EXPECT_EQ(failure_of("good.zip", kZipLaunch, "1.5.0.0"),
            "下载 ZIP 中的 EXE 版本与官网清单不一致。");
  EXPECT_EQ(failure_of("good.zip", kZipLaunch, "1.5.1"),
            "下载 ZIP 中的 EXE 版本与官网清单不一致。");
  // A program whose path carries no version: its resource says 1.5.0.0.
  EXPECT_EQ(failure_of("resource_version.zip", "Quorlin/Quorlin.exe", "1.5.0"),
            "下载 ZIP 中的 EXE 版本与官网清单不一致。");
  // The failed attempt left the destination unchanged, so the same package installs cleanly at the
  // resource's version.
  use_package("resource_version.zip");
  EXPECT_EQ(install("Quorlin/Quorlin.exe", "1.5.0.0"),
            absolute_path(installed("Quorlin/Quorlin.exe").wstring()));
}

TEST_F(InstallZipPackage, VersionInTheDestinationPathDecides) {
  const fs::path versioned = destination() / L"tools_V1.6.0";
  fs::create_directory(versioned);
  fs::copy_file(zip_corpus_path("good.zip"), versioned / L"package.zip");
  const auto attempt = [&](const char* version) {
    return message_of([&] {
      install_zip_package(
          (versioned / L"package.zip").wstring(), versioned.wstring(), kZipLaunch, version);
    });
  };
  // The package's top folder says V1.5.0, yet 1.5.0 is refused here while 1.6.0 below is accepted:
  // the V1.6.0 in the destination path is what counts.
  EXPECT_EQ(attempt("1.5.0"), "下载 ZIP 中的 EXE 版本与官网清单不一致。");
  EXPECT_EQ(attempt("1.6.0"), kPassed);
}

TEST_F(InstallZipPackage, LargestAcceptedPackages) {
  use_package("members_5000.zip");
  install();
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(installed("Quorlin_V1.5.0/f"))) {
    files += entry.is_regular_file() ? 1 : 0;
  }
  // 4999 regular files under f; the last one, 04998.txt, holds its own number.
  EXPECT_EQ(files, 4999u);
  EXPECT_EQ(read_bytes(installed("Quorlin_V1.5.0/f/04998.txt")), "4998");
  // Removed so the next package's top folder, of the same name, is not refused as existing.
  fs::remove_all(installed(kZipTop));

  // 1 GiB of content, written out in full and then removed again. Members go to their files in
  // small steps: the process never holds anything near a member's size.
  use_package("size_1gib.zip");
  install();
  // zeros.bin plus the 1026-byte launch program make exactly 1073741824 declared bytes, the limit
  // itself: 1073741824 - 1026 = 1073740798.
  EXPECT_EQ(fs::file_size(installed("Quorlin_V1.5.0/zeros.bin")), (1u << 30) - 1026u);
  PROCESS_MEMORY_COUNTERS counters{};
  ASSERT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters));
  // A peak below 256 MiB over the process's whole run, a quarter of the content written, shows the
  // members were not held whole in memory.
  EXPECT_LT(counters.PeakWorkingSetSize, 256u << 20);
  expect_no_temporary_folder();
  fs::remove_all(installed(kZipTop));
}

TEST_F(InstallZipPackage, NamesAreUtf8AndTheLastOfTwoEqualNamesWins) {
  use_package("unicode_names.zip");
  install();
  // Member names are taken as UTF-8, so the non-ASCII folder and file names come out as written.
  EXPECT_EQ(read_bytes(installed("Quorlin_V1.5.0/数据/报表.txt")), "内容");
  fs::remove_all(installed(kZipTop));
  use_package("duplicate_last_wins.zip");
  install();
  // The later of the two launch members is the valid one, and it is the one installed.
  EXPECT_EQ(read_bytes(installed(kZipLaunch)).substr(0, 2), "MZ");
}

TEST(MoveDirectoryIntoPlace, MovesButNeverReplacesAFolder) {
  test::ScopedTempDir folder;
  const fs::path from = folder.path() / L"from";
  const fs::path to = folder.path() / L"to";
  fs::create_directories(from / L"inner");
  std::ofstream(from / L"inner" / L"file.txt") << "content";
  fs::create_directory(to);
  std::ofstream(to / L"kept.txt") << "kept";
  // Refused because "to" exists, even though "from" could be moved; both trees stay untouched.
  EXPECT_FALSE(move_directory_into_place(from.wstring(), to.wstring()));
  EXPECT_TRUE(fs::exists(from / L"inner" / L"file.txt"));
  EXPECT_TRUE(fs::exists(to / L"kept.txt"));

  const fs::path fresh = folder.path() / L"fresh";
  EXPECT_TRUE(move_directory_into_place(from.wstring(), fresh.wstring()));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_bytes(fresh / L"inner" / L"file.txt"), "content");
  // "from" no longer exists after the move, so a second move from it reports false.
  EXPECT_FALSE(move_directory_into_place(from.wstring(), (folder.path() / L"x").wstring()));
}

}  // namespace
}  // namespace mml
