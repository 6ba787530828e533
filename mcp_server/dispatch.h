#pragma once
// JSON-RPC dispatch of the MCP server: tells requests from notifications, runs the method,
// writes the reply, and turns failures into JSON-RPC errors or, for tools/call, into a failed
// tool result that names an error-log entry. handle_initialize negotiates the protocol version
// and records the client's description. The server only answers; it never sends a request.
//
// Threads: main thread only; requests are handled one at a time in arrival order.
// Errors: dispatch_message handles every standard exception of a method itself; only a failure
// to build or write a reply (memory exhaustion) can leave it.

#include <array>
#include <cstdint>
#include <exception>
#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// Accepted MCP protocol versions; the first is the default.
inline constexpr std::array<const char*, 4> SUPPORTED_PROTOCOL_VERSIONS = {
    "2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// The `instructions` text of the initialize result (UTF-8).
extern const char* const kServerInstructions;

// Handles one message object: writes one reply, or none for a notification.
void dispatch_message(McpServerState& state, const JsonValue& message);

// {"error":{"code":code,"message":message},"id":id,"jsonrpc":"2.0"}
// The whole reply to tools/list for `id`: {"id":..,"jsonrpc":"2.0","result":{"tools":[..]}}.
std::string tools_list_reply_text(const JsonValue& id);

JsonValue make_error_response(const JsonValue& id, std::int32_t code, const std::string& message);

// Sets the negotiated protocol version and the client information; returns the result object.
JsonValue handle_initialize(McpServerState& state, const JsonValue& params);

// Appends describe_exception(error) to the error log under `context` and returns the entry's
// id, or an empty text when no id could be made; never throws.
std::string log_failure(const std::string& context, const std::exception& error);

}  // namespace mml
