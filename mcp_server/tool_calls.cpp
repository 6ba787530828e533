/*
 * Routes tools/call requests to registered handlers and builds the tool result envelope.
 * handle_tools_call normalises the arguments, checks the name against the tool table, then looks
 * it up in the handler registry. wrap_tool_result and tool_error_result produce the envelope that
 * handlers return.
 */
#include "mcp_server/tool_calls.h"

#include <stdexcept>

#include "core/sensitive_keys.h"
#include "mcp_server/tools.h"

namespace mml {

// A function-local static, built on first use. Registration and test overrides all go through this
// single map.
std::map<std::string, ToolHandler>& tool_handlers() {
  static std::map<std::string, ToolHandler> handlers;
  return handlers;
}

JsonValue handle_tools_call(McpServerState& state, const JsonValue& params) {
  // The name comes from member_text: tests show a number becomes "1.5", true becomes "True", and
  // an array becomes "".
  const std::string name = member_text(params, "name");
  JsonValue arguments = params.get("arguments");
  // Any non-object or missing arguments become {}, so a handler always receives an object. Object
  // members pass through unchecked against inputSchema.
  if (arguments.kind != JsonKind::Object) {
    arguments = JsonValue::make_object();
  }
  // The table check comes first, so an unlisted name is std::invalid_argument even if a handler is
  // registered under it. A listed name without a handler is std::runtime_error.
  if (!is_known_tool(name)) {
    throw std::invalid_argument("Unknown tool: " + name);
  }
  const auto& handlers = tool_handlers();
  const auto handler = handlers.find(name);
  if (handler == handlers.end()) {
    throw std::runtime_error("本版本尚未提供工具：" + name);
  }
  return handler->second(state, arguments);
}

JsonValue wrap_tool_result(const JsonValue& result, bool is_error) {
  // Sensitive members are stripped once, and the same object feeds both the text and
  // structuredContent, so the two forms cannot disagree.
  JsonValue structured = strip_sensitive_keys(result);
  JsonValue item = JsonValue::make_object();
  item.set("type", "text");
  // The text is the indented dump of the stripped object, with no trailing newline.
  item.set("text", structured.dump_pretty());
  JsonValue content = JsonValue::make_array();
  content.push_back(std::move(item));
  JsonValue tool_result = JsonValue::make_object();
  tool_result.set("content", std::move(content));
  tool_result.set("structuredContent", std::move(structured));
  tool_result.set("isError", is_error);
  return tool_result;
}

// Members are set in this order, but they print in byte order: code, message, ok.
JsonValue tool_error_result(const std::string& code, const std::string& message) {
  JsonValue failure = JsonValue::make_object();
  failure.set("ok", false);
  failure.set("code", code);
  failure.set("message", message);
  return wrap_tool_result(failure, true);
}

}  // namespace mml
