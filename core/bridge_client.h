#pragma once
// Bridge client: the only road from either program to the parser program. One call writes the
// request into a fresh work directory "quorlin-veltane-<random id>" in the system temporary
// directory, runs the bridge program (a Quorlin_MCP_Server in bridge mode) under the caller's
// time limit, and returns the response object that the parser program left there, without its
// sensitive members. The work directory, with whatever the bridge or the parser program put
// into it, is removed on every exit from the call.
//
// Threads: no lock and no shared state; calls may run at the same time on different threads,
// each with its own work directory and child process.
//
// Errors: every failure is an exception and the work directory is gone when it reaches the
// caller: std::runtime_error with the texts of the call's own checks, mml::SkillTimeoutError
// when the bridge ran out of time, and the exceptions of random_id, write_file, run_process and
// read_file_capped unchanged.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace mml {

// The largest response file that is read: 64 MiB.
inline constexpr std::uint64_t kBridgeResponseCap = 67108864;

// Runs `bridge_exe` with --bridge-invoke on `parser_exe` (passed on as given) and `request`
// (written as 2-space indented JSON) for at most `timeout_seconds`. A response file counts
// whatever the bridge's exit code; without one the failure text quotes that exit code and the
// trimmed tail of the bridge's standard error.
JsonValue invoke_bridge(const std::wstring& bridge_exe,
                        const std::wstring& parser_exe,
                        const JsonValue& request,
                        std::int32_t timeout_seconds);

// invoke_bridge with the running program's own executable as the bridge; the failure of
// own_exe_path passes through too.
JsonValue invoke_parser_exe(const std::wstring& parser_exe,
                            const JsonValue& request,
                            std::int32_t timeout_seconds);

}  // namespace mml
