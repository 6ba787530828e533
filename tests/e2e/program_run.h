#pragma once
// Runs a program once with arguments, an environment made inside Windows and a working folder,
// and collects its exit code (all 32 bits) and the exact bytes of its standard output and
// standard error. The standard streams go to files, so nothing the program or its children
// write can block it. Standard input is the null device. Windows build, tests only.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mcp_session.h"

namespace mml::test {

struct ProgramRun {
  std::int64_t exit_code = -1;  // -1 when the program did not end in time (it is then ended)
  std::string out;
  std::string err;
};

// Runs `exe` with `args` (UTF-8, quoted as run_process quotes them) in `working_dir`, with this
// process's environment changed by `env`; waits at most `timeout_ms`. The captured streams are
// kept in `scratch_dir`. Throws std::runtime_error when the program cannot be started.
ProgramRun run_program(const std::wstring& exe,
                       const std::vector<std::string>& args,
                       const EnvChanges& env,
                       const std::wstring& working_dir,
                       const std::wstring& scratch_dir,
                       std::uint32_t timeout_ms = 120000);

}  // namespace mml::test
