/*
 * Drives dispatch_message through an in-memory stream and checks the exact reply bytes for
 * initialize negotiation, notifications, id echoing, the tools/list shortcut and the three ways a
 * handler failure is reported. Tool handlers are swapped for a scope through the shared handler
 * registry, and an ErrorLogCapture shows which failures reached the error log. Each test builds
 * its own Server, so replies and protocol state do not carry over between cases.
 */
#include "mcp_server/dispatch.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mcp_server/error_log_capture_test.h"
#include "mcp_server/fake_stream_test.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/tools.h"

namespace mml {
namespace {

using test::FakeStream;

// A server state whose replies are collected in memory.
struct Server {
  FakeStream stream;
  McpServerState state;

  // The state holds a raw pointer to the stream, so the two are kept together in this struct and
  // share its lifetime.
  Server() { state.stream = &stream; }

  // Dispatches one message given as JSON text and returns what was written.
  std::string send(const std::string& message) {
    // Cleared first so each call returns only the reply to this message, which is empty for a
    // notification.
    stream.output.clear();
    dispatch_message(state, parse_json(message));
    return stream.output;
  }
};

// Puts `handler` in place of the handler registered for `name` for the scope.
class ScopedToolHandler {
 public:
  // Remembers any handler already registered so the destructor can put it back; a name that had
  // none is erased again, which keeps unregistered tools unregistered for
  // ToolWithoutHandlerFailsLikeAHandler.
  ScopedToolHandler(std::string name, ToolHandler handler) : name_(std::move(name)) {
    auto& handlers = tool_handlers();
    const auto it = handlers.find(name_);
    if (it != handlers.end()) {
      previous_ = it->second;
    }
    handlers[name_] = handler;
  }
  ~ScopedToolHandler() {
    if (previous_ != nullptr) {
      tool_handlers()[name_] = previous_;
    } else {
      tool_handlers().erase(name_);
    }
  }
  // Not copyable, since two copies would each restore the registry on destruction.
  ScopedToolHandler(const ScopedToolHandler&) = delete;
  ScopedToolHandler& operator=(const ScopedToolHandler&) = delete;

 private:
  std::string name_;
  ToolHandler previous_ = nullptr;
};

JsonValue failing_handler(McpServerState&, const JsonValue&) {
  throw std::runtime_error("磁盘已满");
}

JsonValue rejecting_handler(McpServerState&, const JsonValue&) {
  throw std::invalid_argument("输入路径必须是绝对路径：a.txt");
}

// Each case runs on a fresh server state; the third and fourth cases cover an unsupported version
// string and a numeric version, both falling back to 2025-11-25.
TEST(Dispatch, InitializeNegotiatesAndRecordsTheClient) {
  struct Case {
    const char* params;
    const char* version;
    const char* client_info;
  };
  const Case cases[] = {
      {R"({"protocolVersion":"2025-03-26","clientInfo":{"name":"c","version":"1"}})",
       "2025-03-26",
       R"({"name":"c","version":"1"})"},
      {R"({"protocolVersion":"2024-11-05"})", "2024-11-05", "{}"},
      {R"({"protocolVersion":"2099-01-01","clientInfo":["x"]})", "2025-11-25", "{}"},
      {R"({"protocolVersion":20250618,"clientInfo":"x"})", "2025-11-25", "{}"},
      {R"({})", "2025-11-25", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Server server;
    // A preset non-default version shows that handle_initialize overwrites an earlier choice when
    // the request names no supported version.
    server.state.protocol_version = "2025-06-18";
    const JsonValue result = handle_initialize(server.state, parse_json(c.params));
    EXPECT_EQ(server.state.protocol_version, c.version);
    EXPECT_EQ(result.get_string("protocolVersion", ""), c.version);
    EXPECT_EQ(server.state.client_info.dump(), c.client_info);
  }
}

TEST(Dispatch, InitializeResultDescribesTheServer) {
  Server server;
  const JsonValue result = handle_initialize(server.state, JsonValue::make_object());
  // Exactly protocolVersion, capabilities, serverInfo and instructions.
  EXPECT_EQ(result.object_value.size(), 4u);
  EXPECT_EQ(result.get("capabilities").dump(), R"({"logging":{},"tools":{"listChanged":false}})");
  EXPECT_EQ(
      result.get("serverInfo").dump(),
      R"({"name":"quorlin-veltane","title":"Veltane Quorlin MCP Server","version":"2.1.10"})");
  const std::string instructions = result.get_string("instructions", "");
  EXPECT_EQ(instructions.rfind("严格按 next_action 推进：", 0), 0u);
  EXPECT_NE(instructions.find("；扫描完成后必须把 available_reports 完整告诉用户"),
            std::string::npos);
  EXPECT_NE(instructions.find("。先说明参数选项；用户未指定时采用 recommended_defaults：CSV、"
                              "partial、不压缩。"),
            std::string::npos);
  const std::string ending = "不得自行读取或上传 TXT 正文，不得跳步或替用户选择报表。";
  EXPECT_EQ(instructions.substr(instructions.size() - ending.size()), ending);
}

TEST(Dispatch, NotificationsChangeNothingAndGetNoReply) {
  Server server;
  EXPECT_EQ(server.send(R"({"jsonrpc":"2.0","method":"initialize",)"
                        R"("params":{"protocolVersion":"2025-03-26","clientInfo":{}}})"),
            "");
  // A notification runs no handler: the version stays at the state's initial value and client_info
  // stays null.
  EXPECT_EQ(server.state.protocol_version, "2025-11-25");
  EXPECT_EQ(server.state.client_info.kind, JsonKind::Null);
  EXPECT_EQ(server.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), "");
  EXPECT_EQ(server.send(R"({"jsonrpc":"2.0"})"), "");
}

TEST(Dispatch, RequestIdsComeBackUnchanged) {
  // Strings, numbers, null, booleans, objects and arrays are all echoed; the object is compared
  // after parsing and dumping both sides, so member order does not matter.
  const char* ids[] = {
      R"("abc")", "7", "-1", "1.5", "null", "true", R"({"b":[1,{}],"a":"x"})", "[]"};
  for (const char* id : ids) {
    SCOPED_TRACE(id);
    Server server;
    const JsonValue reply = parse_json(
        server.send(std::string(R"({"jsonrpc":"2.0","method":"ping","id":)") + id + "}"));
    EXPECT_EQ(reply.get("id").dump(), parse_json(id).dump());
    EXPECT_EQ(reply.get("result").dump(), "{}");
  }
}

TEST(Dispatch, ToolsListIsTheWholeTable) {
  Server server;
  // The array params would be replaced by an empty object on the handler path; tools/list never
  // reads them.
  const JsonValue reply =
      parse_json(server.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[]})"));
  EXPECT_EQ(reply.get("result").object_value.size(), 1u);
  EXPECT_EQ(reply.get("result").get("tools").dump(), tool_table().dump());
}

TEST(Dispatch, ToolsListTextIsWhatTheValueWouldWrite) {
  // Includes an id with an escaped quote and a nested object, both of which the spliced text must
  // write exactly as the value tree would.
  for (const char* id : {"1", R"("x\"y")", "null", R"({"k":[1.5]})"}) {
    SCOPED_TRACE(id);
    JsonValue result = JsonValue::make_object();
    result.set("tools", tool_table());
    JsonValue reply = JsonValue::make_object();
    reply.set("jsonrpc", "2.0");
    reply.set("id", parse_json(id));
    reply.set("result", std::move(result));
    EXPECT_EQ(tools_list_reply_text(parse_json(id)), reply.dump());
  }
}

TEST(Dispatch, HandlerRuntimeErrorBecomesLoggedToolFailure) {
  Server server;
  ScopedToolHandler handler("mml_status", failing_handler);
  // Started after the handler swap, so entries() holds only what this request logged.
  test::ErrorLogCapture log;
  const JsonValue reply = parse_json(server.send(
      R"({"jsonrpc":"2.0","id":"r1","method":"tools/call","params":{"name":"mml_status"}})"));

  const std::vector<test::LoggedError> entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].context, "request:tools/call");
  EXPECT_NE(entries[0].text.find("磁盘已满"), std::string::npos);

  const JsonValue& structured = reply.get("result").get("structuredContent");
  EXPECT_EQ(reply.get("id").dump(), R"("r1")");
  // The failure arrives as a successful JSON-RPC result flagged isError, and its error_id matches
  // the single log entry.
  EXPECT_TRUE(reply.get("result").get("isError").is_truthy());
  EXPECT_EQ(structured.dump(),
            R"({"code":"mcp_tool_failed","error_id":")" + entries[0].id
                + R"(","message":"本地 MCP 调用失败，详细信息已写入本机安全日志。","ok":false})");
  EXPECT_FALSE(reply.contains("error"));
}

TEST(Dispatch, HandlerInvalidArgumentIsInvalidParams) {
  Server server;
  ScopedToolHandler handler("mml_preflight", rejecting_handler);
  test::ErrorLogCapture log;
  EXPECT_EQ(
      server.send(
          R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"mml_preflight"}})"),
      R"({"error":{"code":-32602,"message":"输入路径必须是绝对路径：a.txt"},"id":3,"jsonrpc":"2.0"})"
      "\n");
  // Invalid arguments are reported to the client but never logged.
  EXPECT_TRUE(log.entries().empty());
}

// Until a tool's handler exists, calling it fails like any handler failure.
TEST(Dispatch, ToolWithoutHandlerFailsLikeAHandler) {
  // Only table tools with no registered handler are tried; each must still log one entry naming
  // the tool and return that entry's id.
  for (const JsonValue& tool : tool_table().array_value) {
    const std::string name = tool.get_string("name", "");
    if (tool_handlers().count(name) != 0) {
      continue;
    }
    SCOPED_TRACE(name);
    Server server;
    test::ErrorLogCapture log;
    const JsonValue reply = parse_json(server.send(
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":")" + name + "\"}}"));
    const std::vector<test::LoggedError> entries = log.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].context, "request:tools/call");
    EXPECT_NE(entries[0].text.find(name), std::string::npos);
    const JsonValue& structured = reply.get("result").get("structuredContent");
    EXPECT_EQ(structured.get_string("code", ""), "mcp_tool_failed");
    EXPECT_EQ(structured.get_string("error_id", ""), entries[0].id);
  }
}

// A default JsonValue id is written as null.
TEST(Dispatch, ErrorResponseHasExactlyCodeAndMessage) {
  EXPECT_EQ(
      make_error_response(JsonValue(), -32603, "Internal server error").dump(),
      R"({"error":{"code":-32603,"message":"Internal server error"},"id":null,"jsonrpc":"2.0"})");
}

}  // namespace
}  // namespace mml
