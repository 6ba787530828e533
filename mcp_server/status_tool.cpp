/*
 * Implements mml_status: it resolves the parser program, then sends it a fixed status request
 * through the bridge call of the workflow services. The reply is wrapped as a non-error tool
 * result. A resolution error is wrapped the same way and no request is sent.
 */
#include "mcp_server/status_tool.h"

#include "core/text.h"
#include "mcp_server/parser_resolution.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/workflow_services.h"

namespace mml {

// The three version-like members all come from kProgramVersion, so they change together.
JsonValue status_request(const std::string& model_name) {
  JsonValue request = JsonValue::make_object();
  request.set("action", "status");
  request.set("ai_model_name", model_name);
  request.set("integration", "mcp");
  request.set("mcp_server_version", kProgramVersion);
  request.set("skill_id", kSkillId);
  request.set("skill_version", kProgramVersion);
  return request;
}

JsonValue tool_mml_status(McpServerState& state, const JsonValue& arguments) {
  const ParserExeResolution resolution = resolve_parser_exe(arguments);
  // A non-null error object means no usable program. The error still goes out with isError false,
  // as a normal result the client reads.
  if (resolution.error.kind != JsonKind::Null) {
    return wrap_tool_result(resolution.error, false);
  }
  // The resolved path is wide text and is converted to UTF-8 for the bridge. The model name is
  // resolved from both the arguments and the state.
  const JsonValue reply =
      services_of(state).invoke(wide_to_utf8(resolution.exe_path),
                                status_request(resolve_model_name(state, arguments)),
                                kStatusTimeoutSeconds);
  // isError stays false whatever the reply's own ok says.
  return wrap_tool_result(reply, false);
}

}  // namespace mml
