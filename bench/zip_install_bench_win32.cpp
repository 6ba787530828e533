// Times install_zip_package of one package into a fresh destination, in-process, so that the
// start of the program under Wine is not counted, and prints the milliseconds and the process's
// peak working set. scripts/bench.sh sets this against a native `unzip` of the same archive.
//
//   zip_install_bench.exe <package.zip> <destination folder> <launch path> <version>

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/bench_win32.h"
#include "core/text.h"
#include "core/zip_install.h"

int main() {
  const std::vector<std::string> args = mml::get_utf8_arguments();
  if (args.size() != 5) {
    std::fprintf(stderr,
                 "usage: zip_install_bench <package.zip> <destination> <launch> <version>\n");
    return 2;
  }
  try {
    const bench::Clock::time_point start = bench::Clock::now();
    const std::wstring launch = mml::install_zip_package(
        mml::utf8_to_wide(args[1]), mml::utf8_to_wide(args[2]), args[3], args[4]);
    const double elapsed = bench::milliseconds_since(start);
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    std::printf("install_ms=%.1f peak_working_set_mib=%.1f launch=%s\n",
                elapsed,
                static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20),
                mml::wide_to_utf8(launch).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "install failed: %s\n", error.what());
    return 1;
  }
  return 0;
}
