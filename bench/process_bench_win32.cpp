// run_process against the least a caller could do to run the same child: CreateProcessW and
// WaitForSingleObject. Both start tests/child's test_child.exe (found beside this program) with
// "exit 0", interleaved in one process under one Wine server, so that the server's state and
// the machine's load weigh on both alike; the order alternates each round. Prints the median
// and mean of each in milliseconds and their ratios (run_process / bare; the target is 1.2 at
// most).
//
//   process_bench.exe [rounds]      (default 200)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_win32.h"
#include "core/process.h"
#include "core/text.h"

namespace {

using bench::Clock;
using bench::median;
using bench::milliseconds_since;

bool run_bare(const std::wstring& program) {
  return bench::bare_start(L"\"" + program + L"\" exit 0") == 0;
}

bool run_runner(const std::string& program) {
  const mml::ProcessResult result = mml::run_process({program, "exit", "0"}, 60);
  return !result.timed_out && result.exit_code == 0;
}

double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const std::wstring program = mml::own_exe_dir() + L"\\test_child.exe";
  const std::string program_utf8 = mml::wide_to_utf8(program);

  // Warm-up: the first starts of a program fill the server's and the file system's caches.
  for (int i = 0; i < 5; ++i) {
    if (!run_bare(program) || !run_runner(program_utf8)) {
      std::fprintf(stderr, "cannot run %s\n", program_utf8.c_str());
      return 1;
    }
  }

  std::vector<double> bare;
  std::vector<double> runner;
  for (int i = 0; i < rounds; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool bare_turn = (turn == 0) == (i % 2 == 0);
      const Clock::time_point start = Clock::now();
      const bool ok = bare_turn ? run_bare(program) : run_runner(program_utf8);
      const double elapsed = milliseconds_since(start);
      if (!ok) {
        std::fprintf(stderr, "run %d failed\n", i);
        return 1;
      }
      (bare_turn ? bare : runner).push_back(elapsed);
    }
  }

  std::printf("rounds: %d\n", rounds);
  std::printf("CreateProcessW + WaitForSingleObject: median %.2f ms, mean %.2f ms\n",
              median(bare),
              mean(bare));
  std::printf("run_process:                          median %.2f ms, mean %.2f ms\n",
              median(runner),
              mean(runner));
  std::printf("ratio run_process / bare: median %.3f, mean %.3f (target <= 1.2)\n",
              median(runner) / median(bare),
              mean(runner) / mean(bare));
  return 0;
}
