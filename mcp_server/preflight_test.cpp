#include "mcp_server/preflight.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp_server/fake_workflow_test.h"
#include "mcp_server/server_state.h"

namespace mml {
namespace {

TEST(Preflight, RequestHeader) {
  EXPECT_EQ(build_request_header("parse", "model/1", "abc").dump(),
            R"({"action":"parse","ai_model_name":"model/1","integration":"mcp",)"
            R"("mcp_server_version":"2.1.10","request_id":"abc","skill_id":"quorlin-veltane",)"
            R"("skill_version":"2.1.10"})");
}

TEST(Preflight, StoresEveryReplyUnderItsRequestId) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  const char* const kReplies[] = {
      R"({"ok":true,"code":"preflight_completed","preflight_id":"theirs"})",
      R"({"ok":false,"code":"input_not_found","next_action":"ask_user_for_input_paths"})",
  };
  JsonValue arguments = parse_json(R"({"model_name":" m "})");
  std::vector<std::string> ids;
  for (const char* reply : kReplies) {
    SCOPED_TRACE(reply);
    fake.answer = [&](const JsonValue&) { return parse_json(reply); };
    const JsonValue result = run_preflight(state, arguments, "C:\\Q.exe", {"C:\\b", "C:\\a.txt"});
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(result.get("isError").dump(), "false");
    const std::string id = shown.get_string("preflight_id", "");
    ids.push_back(id);
    const std::optional<PreflightRecord> record = find_preflight(state, id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->request.get_string("request_id", ""), id);
    EXPECT_EQ(record->request.get_string("action", ""), "preflight");
    EXPECT_EQ(record->request.get_string("ai_model_name", ""), "m");
    EXPECT_EQ(record->request.get("input_files").dump(), R"(["C:\\b","C:\\a.txt"])");
    EXPECT_EQ(record->exe_path, "C:\\Q.exe");
    EXPECT_EQ(record->reply.dump(), shown.dump());
    EXPECT_EQ(fake.calls().back().request.dump(), record->request.dump());
    EXPECT_EQ(fake.calls().back().timeout_seconds, kPreflightTimeoutSeconds);
  }
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(state.preflights.size(), 2u);
}

TEST(Preflight, FailedBridgeCallStoresNothing) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  fake.answer = [](const JsonValue&) -> JsonValue { throw std::runtime_error("timeout"); };
  EXPECT_THROW(run_preflight(state, JsonValue::make_object(), "C:\\Q.exe", {"C:\\a.txt"}),
               std::runtime_error);
  EXPECT_TRUE(state.preflights.empty());
}

TEST(Preflight, FindNeedsAnExactLowerCaseId) {
  McpServerState state;
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  state.preflights[id] = {id, JsonValue(), "", JsonValue(), 1};
  state.preflights[upper] = {upper, JsonValue(), "", JsonValue(), 1};
  EXPECT_TRUE(find_preflight(state, id).has_value());
  for (const std::string& bad : {upper, id.substr(1), id + "0"}) {
    EXPECT_FALSE(find_preflight(state, bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace mml
