#pragma once
// The two tools that start background jobs: mml_scan_start turns a stored preflight into a
// scan job, mml_parse_start checks the user's report choice and export options against a
// completed scan job (build_parse_request) and starts a parse job. Both return the new job's
// status object with guidance members on top at once; the client then polls mml_job_status.
//
// Threads: main thread; find_job and start_job take the job mutex themselves.
// Errors: a refusal of build_parse_request is std::invalid_argument with its user-facing text
// (-32602); a second active job becomes the "skill_busy" result; everything else passes to the
// dispatcher.

#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

inline constexpr std::size_t kMaxReports = 500;
inline constexpr std::size_t kMaxReportNameBytes = 200;
inline constexpr std::size_t kMaxInstructionBytes = 500;
inline constexpr std::size_t kMaxMissingNamesListed = 10;

// A parse job to start: the scan job's parser program (UTF-8) and the parse request.
struct ParseStart {
  std::string exe_path;
  JsonValue request;
};

// Checks the arguments of mml_parse_start in order and builds the parse request.
ParseStart build_parse_request(McpServerState& state, const JsonValue& arguments);

// The handlers of mml_scan_start and mml_parse_start.
JsonValue tool_mml_scan_start(McpServerState& state, const JsonValue& arguments);
JsonValue tool_mml_parse_start(McpServerState& state, const JsonValue& arguments);

}  // namespace mml
