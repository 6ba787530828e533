#pragma once
// The tools/call method and the MCP tool result envelope. handle_tools_call reads the tool name
// and its arguments, refuses names that the tool table does not list, and runs the tool's
// handler from a registry keyed by name. wrap_tool_result is the one place where a handler's
// result object becomes the tool result the client receives, with sensitive members removed.
//
// Threads: main thread only; handlers run on it one at a time.
// Errors: an unlisted name is std::invalid_argument ("Unknown tool: <name>"); a listed tool
// whose handler is not available fails with std::runtime_error like any handler failure.
// Handler exceptions pass unchanged to dispatch_message, which maps them.

#include <map>
#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// A tool handler: the server state and the call's arguments object in, the complete tool
// result (made by wrap_tool_result or tool_error_result) out.
using ToolHandler = JsonValue (*)(McpServerState& state, const JsonValue& arguments);

// The handlers by exact tool name. Main thread only; tests may put a handler of their own in
// place for a while.
std::map<std::string, ToolHandler>& tool_handlers();

// Runs the tool named in `params` with its arguments and returns the tool result.
JsonValue handle_tools_call(McpServerState& state, const JsonValue& params);

// {"content":[{"text":<indented S>,"type":"text"}],"isError":is_error,"structuredContent":S}
// with S the result object without its sensitive members.
JsonValue wrap_tool_result(const JsonValue& result, bool is_error);

// wrap_tool_result of {"ok":false,"code":code,"message":message} with isError true.
JsonValue tool_error_result(const std::string& code, const std::string& message);

}  // namespace mml
