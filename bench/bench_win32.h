#pragma once
// Helpers of the Windows benchmark programs: a clock, the median, and the bare process start
// (CreateProcessW + WaitForSingleObject, nothing else) that the runner benchmarks compare with.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Starts `command_line` without a window and waits for it; its exit code, or -1 when it does
// not start.
inline long bare_start(std::wstring command_line) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr,
                      command_line.data(),
                      nullptr,
                      nullptr,
                      FALSE,
                      CREATE_NO_WINDOW,
                      nullptr,
                      nullptr,
                      &startup,
                      &info)) {
    return -1;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<long>(code);
}

}  // namespace bench
