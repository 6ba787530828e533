/*
 * Implements the self-test. Every tool in the table needs a non-empty, unique name and, if its
 * inputSchema names a type, that type must be "object". Initialize then runs on a throwaway state,
 * and its negotiated version and server name are checked. The summary lists tool names in table
 * order. `self_test_summary` turns a thrown standard exception into the failure summary, from
 * which the printed text and exit code follow.
 */
#include "mcp_server/self_test.h"

#include <exception>
#include <set>
#include <stdexcept>

#include "mcp_server/dispatch.h"
#include "mcp_server/server_state.h"
#include "mcp_server/tools.h"

namespace mml {

JsonValue run_self_test() {
  return run_self_test_on(tool_table());
}

JsonValue run_self_test_on(const JsonValue& tools) {
  std::set<std::string> seen;
  JsonValue names = JsonValue::make_array();
  for (const JsonValue& tool : tools.array_value) {
    const std::string name = tool.get_string("name", "");
    // `insert` reports false for a name already seen, so a duplicate fails the same way as an
    // empty name.
    if (name.empty() || !seen.insert(name).second) {
      throw std::runtime_error("工具名缺失或重复。");
    }
    names.push_back(name);
    const std::string schema_type = tool.get("inputSchema").get_string("type", "");
    // A missing type passes; only a present type other than "object" fails.
    if (!schema_type.empty() && schema_type != "object") {
      throw std::runtime_error("工具 inputSchema 无效：" + name);
    }
  }

  JsonValue initialize_result;
  {
    McpServerState state;
    JsonValue client_info = JsonValue::make_object();
    client_info.set("name", "self-test");
    client_info.set("version", "1");
    JsonValue params = JsonValue::make_object();
    params.set("protocolVersion", kDefaultProtocolVersion);
    params.set("capabilities", JsonValue::make_object());
    params.set("clientInfo", std::move(client_info));
    initialize_result = handle_initialize(state, params);
  }
  if (initialize_result.get_string("protocolVersion", "") != kDefaultProtocolVersion) {
    throw std::runtime_error("协议版本协商失败。");
  }
  if (initialize_result.get("serverInfo").get_string("name", "") != kSkillId) {
    throw std::runtime_error("服务器身份错误。");
  }

  JsonValue protocols = JsonValue::make_array();
  protocols.push_back(kDefaultProtocolVersion);
  JsonValue summary = JsonValue::make_object();
  summary.set("ok", true);
  summary.set("server", kSkillId);
  summary.set("version", kProgramVersion);
  summary.set("protocols", std::move(protocols));
  // Equals the length of `names`, since any duplicate would already have thrown.
  summary.set("tool_count", seen.size());
  summary.set("tools", std::move(names));
  return summary;
}

JsonValue self_test_summary(JsonValue (*test)()) {
  try {
    return test();
  } catch (const std::exception& error) {
    JsonValue summary = JsonValue::make_object();
    summary.set("ok", false);
    summary.set("self_test_error", error.what());
    return summary;
  }
}

std::string self_test_output(const JsonValue& summary) {
  return summary.dump_pretty() + "\n";
}

int self_test_exit_code(const JsonValue& summary) {
  // For example, {"ok":false,"self_test_error":...} gives 2, and a missing `ok` is also not
  // truthy, so it gives 2 as well.
  return summary.get("ok").is_truthy() ? 0 : 2;
}

}  // namespace mml
