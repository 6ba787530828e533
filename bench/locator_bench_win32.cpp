// Times locate_parser_exe against a plain two-level std::filesystem::directory_iterator walk of
// the same Downloads tree: 10,000 files, 100 folders of 50 files with 5 subfolders of 10 files
// each, two of them parser programs. Home, LOCALAPPDATA and both Program Files variables point
// into a temporary folder and the current directory is an empty folder, so the search lists
// only that tree (plus the registry). Prints the median of several rounds of each and the ratio.
//
//   wine64 locator_bench.exe [rounds]

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_win32.h"
#include "core/locator.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 50;
constexpr int kSubfolders = 5;
constexpr int kFilesPerSubfolder = 10;

void touch(const fs::path& path) {
  std::ofstream(path).put('x');
}

// Builds the tree and returns its file count.
int build_downloads(const fs::path& downloads) {
  int files = 0;
  for (int folder = 0; folder < kFolders; ++folder) {
    const fs::path dir = downloads / ("folder_" + std::to_string(folder));
    fs::create_directories(dir);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      const bool parser = folder == 42 && file == 0;
      touch(
          dir
          / (parser ? std::string("Quorlin_V1.5.0.exe") : "file_" + std::to_string(file) + ".txt"));
      ++files;
    }
    for (int sub = 0; sub < kSubfolders; ++sub) {
      const fs::path subdir = dir / ("sub_" + std::to_string(sub));
      fs::create_directories(subdir);
      for (int file = 0; file < kFilesPerSubfolder; ++file) {
        const bool parser = folder == 7 && sub == 3 && file == 0;
        touch(subdir
              / (parser ? std::string("Quorlin.exe") : "doc_" + std::to_string(file) + ".pdf"));
        ++files;
      }
    }
  }
  return files;
}

// The baseline: every entry on levels 0 to 2, descending into directories on levels 0 and 1.
int plain_walk(const fs::path& root) {
  int files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) {
      ++files;
      continue;
    }
    for (const fs::directory_entry& level1 : fs::directory_iterator(entry.path())) {
      if (!level1.is_directory()) {
        ++files;
        continue;
      }
      for (const fs::directory_entry& level2 : fs::directory_iterator(level1.path())) {
        (void)level2;
        ++files;
      }
    }
  }
  return files;
}

template <typename Function>
double time_ms(Function&& function) {
  const Clock::time_point start = Clock::now();
  function();
  return bench::milliseconds_since(start);
}

void set_env(const wchar_t* name, const fs::path& value) {
  SetEnvironmentVariableW(name, value.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const fs::path root = fs::temp_directory_path()
                        / ("quorlin-locator-bench-" + std::to_string(GetCurrentProcessId()));
  const fs::path home = root / "home";
  const fs::path downloads = home / "Downloads";
  const int files = build_downloads(downloads);
  fs::create_directories(root / "cwd");
  set_env(L"USERPROFILE", home);
  set_env(L"LOCALAPPDATA", root / "local");
  set_env(L"ProgramFiles", root / "pf");
  set_env(L"ProgramFiles(x86)", root / "pf86");
  SetEnvironmentVariableW(L"QUORLIN_EXE", nullptr);
  const fs::path previous_cwd = fs::current_path();
  fs::current_path(root / "cwd");

  mml::ParserExeLocation location;
  int walked = 0;
  // One untimed round of each warms the file system caches for both.
  location = mml::locate_parser_exe("");
  walked = plain_walk(downloads);

  std::vector<double> locate_ms;
  std::vector<double> walk_ms;
  for (int round = 0; round < rounds; ++round) {
    locate_ms.push_back(time_ms([&] { location = mml::locate_parser_exe(""); }));
    walk_ms.push_back(time_ms([&] { walked = plain_walk(downloads); }));
  }

  fs::current_path(previous_cwd);
  std::error_code ignored;
  fs::remove_all(root, ignored);

  const double locate = median(locate_ms);
  const double walk = median(walk_ms);
  std::printf("tree: %d files, plain walk saw %d\n", files, walked);
  std::printf("best: %s\ntoo old: %s\n",
              mml::wide_to_utf8(location.best_path).c_str(),
              mml::wide_to_utf8(location.too_old_path).c_str());
  std::printf("rounds: %d (median)\n", rounds);
  std::printf("locate_parser_exe:   %.2f ms\n", locate);
  std::printf("directory_iterator:  %.2f ms\n", walk);
  std::printf("ratio:               %.3f (target at most 1.5)\n", locate / walk);
  return location.best_path.empty() ? 1 : 0;
}
