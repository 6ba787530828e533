#pragma once
// The preflight step (mml_preflight): the input paths are checked, the parser program examines
// the inputs through the bridge, and the request, the program's path and its reply are kept
// under a new preflight id, which a later scan start names. Also the request header that the
// server's preflight and parse requests begin with.
//
// Threads: main thread. The stored preflights belong to it; only their pruning takes the job
// mutex (prune_jobs_and_preflights).
// Errors: a refused input path is std::invalid_argument (-32602); a failed bridge call passes
// through unchanged and nothing is stored; a reply with `ok` false is stored and returned like
// any other.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// The bridge call's time limit of a preflight.
inline constexpr std::int32_t kPreflightTimeoutSeconds = 120;

// {"action","ai_model_name","integration":"mcp","mcp_server_version","request_id",
//  "skill_id","skill_version"}
JsonValue build_request_header(const std::string& action,
                               const std::string& model_name,
                               const std::string& request_id);

// The stored preflight `id`; nothing for an id that is not 32 lower-case hexadecimal digits.
std::optional<PreflightRecord> find_preflight(const McpServerState& state, const std::string& id);

// Steps after the parser program is settled: sends the preflight request for the checked
// `input_files` (UTF-8) to the program at `exe_path` (UTF-8), stores the reply under a new id
// (its `preflight_id`), prunes, and returns the tool result.
JsonValue run_preflight(McpServerState& state,
                        const JsonValue& arguments,
                        const std::string& exe_path,
                        const std::vector<std::string>& input_files);

// The handler of mml_preflight. Windows build only.
JsonValue tool_mml_preflight(McpServerState& state, const JsonValue& arguments);

}  // namespace mml
