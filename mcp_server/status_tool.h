#pragma once
// The mml_status tool, the first step of the workflow: it settles the parser program and sends
// it a "status" request through the bridge; the parser program's reply is the tool result,
// whatever its own `ok` says. Without a usable program the resolution's error object is the
// result instead, and nothing is sent.
//
// Threads: the server's main thread, which the bridge call holds for up to 60 seconds.
// Errors: nothing is caught. mml::SkillTimeoutError after 60 seconds, the bridge client's
// failures and those of resolve_parser_exe leave the handler; the dispatcher turns them into
// the logged "mcp_tool_failed" result. The server state is not changed.

#include <cstdint>
#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// The bridge call's time limit of a status request.
inline constexpr std::int32_t kStatusTimeoutSeconds = 60;

// {"action":"status","ai_model_name":model_name,"integration":"mcp",
//  "mcp_server_version":"2.1.10","skill_id":"quorlin-veltane","skill_version":"2.1.10"}
JsonValue status_request(const std::string& model_name);

// The handler of mml_status: reads `exe_path` and `model_name` from `arguments`.
JsonValue tool_mml_status(McpServerState& state, const JsonValue& arguments);

}  // namespace mml
