#pragma once
// Helpers of the end-to-end tests (e2e_tests, Windows build under Wine): where the programs under
// test are, a private system temporary directory per test, and control over the processes that
// a test leaves behind.
//
// Every process this test binary starts, and every process those start, belongs to a job object
// that ends them all when the binary exits (e2e_support.cpp registers it as a gtest
// environment), so that nothing outlives a test run and keeps ctest waiting on its pipes.
//
// For one thread only: PrivateTemp changes the process environment.

#include <filesystem>
#include <string>
#include <vector>

#include "core/win32/handle.h"
#include "tests/support/mcp_session.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml::e2e {

// The programs under test, copied beside the test binary by the build:
// Quorlin_MCP_Server_V2.1.10.exe and the stand-in parser program, Quorlin.exe (2.1.10.0) and
// Quorlin_old.exe (1.3.7.0).
std::filesystem::path server_exe();
std::filesystem::path standin_exe();
std::filesystem::path standin_old_exe();
// tests/data/mml: the MML sample files (site_a.txt, site_b.txt).
std::filesystem::path mml_samples_dir();

// The variables that give a started program a private machine in folders of `root`:
// USERPROFILE "home", LOCALAPPDATA "local", ProgramFiles "pf", ProgramFiles(x86) "pf86", TEMP
// and TMP "temp".
test::EnvChanges private_machine_env(const std::filesystem::path& root);

// A fresh folder made the system temporary directory (TMP and TEMP) of this process, and so of
// every process it starts, for the object's lifetime; then removed with its content.
class PrivateTemp {
 public:
  PrivateTemp();
  const std::filesystem::path& path() const { return dir_.path(); }
  // The names of the bridge work directories ("quorlin-veltane-...") in it.
  std::vector<std::string> bridge_work_dirs() const;

 private:
  test::ScopedTempDir dir_;
  test::ScopedEnv tmp_;
  test::ScopedEnv temp_;
};

// Copies `program` to `folder`/`name` (creating `folder`) and returns the copy's path.
std::filesystem::path copy_program(const std::filesystem::path& program,
                                   const std::filesystem::path& folder,
                                   const std::wstring& name);

// Ends every process that this binary started, directly or not, and that still runs.
void end_started_processes();

// The file names of the processes that this binary started, directly or not, and that still
// run.
std::vector<std::wstring> running_started_programs();

// Waits up to `timeout_ms` for no process named `file_name` (ignoring case) to remain among
// running_started_programs(); true when none remains.
bool no_started_program_remains(const std::wstring& file_name, unsigned timeout_ms);

// Holds a file open without sharing it, so that other opens for reading fail meanwhile.
class ExclusiveOpen {
 public:
  explicit ExclusiveOpen(const std::filesystem::path& path);
  bool holds() const { return handle_.valid(); }

 private:
  UniqueHandle handle_;
};

}  // namespace mml::e2e
