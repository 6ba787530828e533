/*
 * Routes each incoming JSON-RPC message: notifications are dropped, tools/list is answered from
 * prebuilt text, and other requests go through a fixed name-to-handler table whose result is
 * wrapped in a reply and written through the transport. Handler failures are mapped by kind:
 * std::invalid_argument becomes a -32602 error carrying its own message, and other exceptions are
 * logged and become -32603 or, for tools/call, a failed tool result that names the log entry's id.
 * handle_initialize stores the negotiated version and the client description in the shared server
 * state.
 */
#include "mcp_server/dispatch.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "mcp_server/error_log.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools.h"
#include "mcp_server/transport.h"

namespace mml {

// Sent verbatim as the instructions member of every initialize result; the tests pin its opening,
// several inner phrases and its closing sentence.
const char* const kServerInstructions =
    "严格按 next_action 推进：先调用 mml_status 检查 EXE、Skill 和 MCP Server 版本；"
    "收集用户指定的 TXT 文件或目录路径后调用 mml_preflight，由本机工具可靠计算文件数量、"
    "总大小和最大单文件大小。"
    "随后调用 mml_scan_start，并按 poll_after_seconds 轮询 mml_job_status；"
    "扫描完成后必须把 available_reports 完整告诉用户，让用户选择报表或明确全部。"
    "然后调用 mml_parse_start，从 0% 开始并继续按 poll_after_seconds 轮询，"
    "每隔 user_update_after_seconds 向用户汇报真实进度；"
    "解析/导出阶段占比按云服务器单位耗时与单次动作固定开销动态计算（本机同版本 > "
    "同版本全部终端 > 本机上一版本 > 上一版本全部终端，无数据时解析约占 70%）："
    "解析结束与写入结束的进度位置均为真实时间占比，只有全部输出成功发布后才是 100%，"
    "完成或失败时立即告知。"
    "先说明参数选项；用户未指定时采用 recommended_defaults：CSV、partial、不压缩。"
    "每次下载都必须由用户在本机原生确认窗口中确认。"
    "不得自行读取或上传 TXT 正文，不得跳步或替用户选择报表。";

namespace {

using MethodHandler = JsonValue (*)(McpServerState& state, const JsonValue& params);

JsonValue empty_result(McpServerState&, const JsonValue&) {
  return JsonValue::make_object();
}

JsonValue list_resources(McpServerState&, const JsonValue&) {
  JsonValue result = JsonValue::make_object();
  result.set("resources", JsonValue::make_array());
  return result;
}

JsonValue list_prompts(McpServerState&, const JsonValue&) {
  JsonValue result = JsonValue::make_object();
  result.set("prompts", JsonValue::make_array());
  return result;
}

struct Method {
  const char* name;
  MethodHandler handler;
};

// "shutdown" is answered like any request: only end of input ends the server. "tools/list" is
// answered by dispatch_message itself, from the table's cached text.
constexpr Method kMethods[] = {
    {"initialize", handle_initialize},
    {"ping", empty_result},
    {"tools/call", handle_tools_call},
    {"resources/list", list_resources},
    {"prompts/list", list_prompts},
    {"logging/setLevel", empty_result},
    {"shutdown", empty_result},
};

// Linear search over the seven entries; any other name gives nullptr, which dispatch_message
// answers with -32601.
MethodHandler find_method(const std::string& name) {
  for (const Method& method : kMethods) {
    if (name == method.name) {
      return method.handler;
    }
  }
  return nullptr;
}

// A tools/call failure is a normal JSON-RPC result with isError set, so the client sees a failed
// tool rather than a protocol error.
JsonValue tool_failure_result(const std::string& error_id) {
  JsonValue failure = JsonValue::make_object();
  failure.set("ok", false);
  failure.set("code", "mcp_tool_failed");
  failure.set("message", "本地 MCP 调用失败，详细信息已写入本机安全日志。");
  // Without an id the log holds no entry that the client could name.
  if (!error_id.empty()) {
    failure.set("error_id", error_id);
  }
  return wrap_tool_result(failure, true);
}

}  // namespace

// Relies on id sorting before jsonrpc before result in byte order, the member order of a dumped
// object, so this text equals what the value tree would write.
std::string tools_list_reply_text(const JsonValue& id) {
  // The members in byte order, as the value tree would write them: id, jsonrpc, result.
  std::string text = "{\"id\":";
  id.dump_to(text);
  text += ",\"jsonrpc\":\"2.0\",\"result\":{\"tools\":";
  text += tool_table_text();
  text += "}}";
  return text;
}

JsonValue make_error_response(const JsonValue& id, std::int32_t code, const std::string& message) {
  JsonValue error = JsonValue::make_object();
  error.set("code", code);
  error.set("message", message);
  JsonValue reply = JsonValue::make_object();
  reply.set("jsonrpc", "2.0");
  reply.set("id", id);
  reply.set("error", std::move(error));
  return reply;
}

// Catching here keeps a logging failure, such as no identifier being made, from replacing the
// original error; the empty id then drops error_id from the tool result.
std::string log_failure(const std::string& context, const std::exception& error) {
  try {
    return write_error_log(context, describe_exception(error));
  } catch (const std::exception&) {
    return std::string();
  }
}

void dispatch_message(McpServerState& state, const JsonValue& message) {
  // Presence of the member decides, so "id":null still counts as a request and gets a reply.
  const bool is_request = message.contains("id");
  const JsonValue& id = message.get("id");
  const std::string method = message.get_string("method", "");

  if (method.empty()) {
    if (is_request) {
      write_message(state, make_error_response(id, -32600, "Invalid Request"));
    }
    return;
  }
  // Notifications, initialize included, run no handler, so they change no state.
  if (!is_request) {
    return;
  }
  // The table never changes, so its listing is spliced from text made once instead of copying
  // the whole value tree for every request.
  if (method == "tools/list") {
    write_message_text(state, tools_list_reply_text(id));
    return;
  }
  const MethodHandler handler = find_method(method);
  if (handler == nullptr) {
    write_message(state, make_error_response(id, -32601, "Method not found: " + method));
    return;
  }

  // Missing or non-object params, for example an array, reach the handler as an empty object.
  JsonValue params = message.get("params");
  if (params.kind != JsonKind::Object) {
    params = JsonValue::make_object();
  }
  JsonValue result;
  try {
    result = handler(state, params);
  } catch (const std::invalid_argument& error) {
    // Argument rejections go back to the client with their own text and are not logged.
    write_message(state, make_error_response(id, -32602, error.what()));
    return;
  } catch (const std::exception& error) {
    const std::string error_id = log_failure("request:" + method, error);
    if (method != "tools/call") {
      write_message(state, make_error_response(id, -32603, "Internal server error"));
      return;
    }
    result = tool_failure_result(error_id);
  }
  JsonValue reply = JsonValue::make_object();
  reply.set("jsonrpc", "2.0");
  reply.set("id", id);
  reply.set("result", std::move(result));
  write_message(state, reply);
}

JsonValue handle_initialize(McpServerState& state, const JsonValue& params) {
  const std::string requested = member_text(params, "protocolVersion");
  // Reset to the default first, so an unknown, missing or non-string protocolVersion such as the
  // number 20250618 yields the default even if an earlier call chose another version.
  state.protocol_version = kDefaultProtocolVersion;
  for (const char* version : SUPPORTED_PROTOCOL_VERSIONS) {
    if (requested == version) {
      state.protocol_version = version;
      break;
    }
  }
  const JsonValue& client_info = params.get("clientInfo");
  // A clientInfo that is an array, a string or absent is stored as an empty object.
  state.client_info = client_info.kind == JsonKind::Object ? client_info : JsonValue::make_object();

  JsonValue tools = JsonValue::make_object();
  tools.set("listChanged", false);
  JsonValue capabilities = JsonValue::make_object();
  capabilities.set("tools", std::move(tools));
  capabilities.set("logging", JsonValue::make_object());
  JsonValue server_info = JsonValue::make_object();
  server_info.set("name", kSkillId);
  server_info.set("title", "Veltane Quorlin MCP Server");
  server_info.set("version", kProgramVersion);

  JsonValue result = JsonValue::make_object();
  result.set("protocolVersion", state.protocol_version);
  result.set("capabilities", std::move(capabilities));
  result.set("serverInfo", std::move(server_info));
  result.set("instructions", kServerInstructions);
  return result;
}

}  // namespace mml
