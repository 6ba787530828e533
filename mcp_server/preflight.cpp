/*
 * Builds the header shared by the server's requests and runs a preflight. A fresh id from the
 * workflow services becomes the request id, and the input paths become the request's
 * `input_files`. The reply from the bridge call is stamped with that id. The request, program
 * path, reply and creation time are then stored in `state.preflights`, where `find_preflight`
 * later looks them up.
 */
#include "mcp_server/preflight.h"

#include <utility>

#include "core/text.h"
#include "mcp_server/jobs.h"
#include "mcp_server/parser_resolution.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/workflow_services.h"

namespace mml {

JsonValue build_request_header(const std::string& action,
                               const std::string& model_name,
                               const std::string& request_id) {
  JsonValue header = JsonValue::make_object();
  header.set("action", action);
  header.set("ai_model_name", model_name);
  header.set("request_id", request_id);
  header.set("skill_version", kProgramVersion);
  header.set("skill_id", kSkillId);
  header.set("integration", "mcp");
  header.set("mcp_server_version", kProgramVersion);
  return header;
}

std::optional<PreflightRecord> find_preflight(const McpServerState& state, const std::string& id) {
  // Checked before the lookup, so a key stored in any other form is never returned. For example,
  // an upper-case id put straight into the table stays unreachable.
  if (!is_hex_id(id)) {
    return std::nullopt;
  }
  const auto it = state.preflights.find(id);
  if (it == state.preflights.end()) {
    return std::nullopt;
  }
  return it->second;
}

JsonValue run_preflight(McpServerState& state,
                        const JsonValue& arguments,
                        const std::string& exe_path,
                        const std::vector<std::string>& input_files) {
  const WorkflowServices& services = services_of(state);
  const std::string id = services.new_id();
  // The model name comes from the arguments as `resolve_model_name` settles it; the test shows " m
  // " arriving as "m".
  JsonValue request = build_request_header("preflight", resolve_model_name(state, arguments), id);
  JsonValue inputs = JsonValue::make_array();
  for (const std::string& path : input_files) {
    inputs.push_back(path);
  }
  request.set("input_files", std::move(inputs));

  // If this call throws, the function leaves before pruning and storing, so the table stays
  // exactly as it was.
  JsonValue reply = services.invoke(exe_path, request, kPreflightTimeoutSeconds);
  // Overwrites any `preflight_id` the program itself put in its reply, so the client always sees
  // the id the record is stored under.
  reply.set("preflight_id", id);

  PreflightRecord record;
  record.id = id;
  record.request = std::move(request);
  record.exe_path = exe_path;
  record.reply = reply;
  record.created_at = services.now();
  // Pruned before the new record goes in, as for jobs: the table may then hold 101.
  prune_jobs_and_preflights(state);
  state.preflights[id] = std::move(record);
  // Always a non-error tool result, even when the program's reply has `ok` false.
  return wrap_tool_result(reply, false);
}

}  // namespace mml
