/*
 * Tests tools/call routing and the result envelope. A recording handler is temporarily registered
 * under mml_job_status to capture the arguments it receives; the rest test wrap_tool_result and
 * tool_error_result directly.
 */
#include "mcp_server/tool_calls.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace mml {
namespace {

// Global, because a ToolHandler is a plain function pointer and cannot capture a variable.
JsonValue g_seen_arguments;

// Returns an exe_path member so that the test can see wrap_tool_result strip it.
JsonValue recording_handler(McpServerState&, const JsonValue& arguments) {
  g_seen_arguments = arguments;
  JsonValue result = JsonValue::make_object();
  result.set("ok", true);
  result.set("exe_path", "C:\\secret\\Quorlin.exe");
  return wrap_tool_result(result, false);
}

// Registers recording_handler for mml_job_status for the scope.
class RecordingHandler {
 public:
  // Saves any handler already registered so the destructor can put it back. g_seen_arguments is
  // reset so an earlier test's value cannot leak in.
  RecordingHandler() {
    auto& handlers = tool_handlers();
    const auto it = handlers.find("mml_job_status");
    previous_ = it == handlers.end() ? nullptr : it->second;
    handlers["mml_job_status"] = recording_handler;
    g_seen_arguments = JsonValue();
  }
  // Restores the saved handler, or erases the entry if there was none, leaving the registry as
  // found.
  ~RecordingHandler() {
    if (previous_ != nullptr) {
      tool_handlers()["mml_job_status"] = previous_;
    } else {
      tool_handlers().erase("mml_job_status");
    }
  }

 private:
  // Null when mml_job_status had no handler before this object was made.
  ToolHandler previous_;
};

// The name check is exact: a different case or a trailing space is unknown. Non-string names
// appear in the message in member_text form. No handler is needed, because the table check throws
// first.
TEST(ToolCalls, UnknownNamesAreInvalidParams) {
  struct Case {
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {R"({})", "Unknown tool: "},
      {R"({"name":""})", "Unknown tool: "},
      {R"({"name":"MML_STATUS"})", "Unknown tool: MML_STATUS"},
      {R"({"name":"mml_status "})", "Unknown tool: mml_status "},
      {R"({"name":1.5})", "Unknown tool: 1.5"},
      {R"({"name":true})", "Unknown tool: True"},
      {R"({"name":["mml_status"]})", "Unknown tool: "},
  };
  McpServerState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    try {
      handle_tools_call(state, parse_json(c.params));
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// The handler must see the arguments unchanged, including an undeclared "extra" member. The result
// must pass through apart from the removed exe_path.
TEST(ToolCalls, HandlerGetsAnObjectOfArgumentsAndItsResultPassesUnchanged) {
  RecordingHandler handler;
  McpServerState state;
  const JsonValue result = handle_tools_call(
      state, parse_json(R"({"name":"mml_job_status","arguments":{"job_id":"x","extra":[1]}})"));
  EXPECT_EQ(g_seen_arguments.dump(), R"({"extra":[1],"job_id":"x"})");
  EXPECT_EQ(result.get("structuredContent").dump(), R"({"ok":true})");

  // An array, a string, null and a missing member each reach the handler as {}.
  const char* non_objects[] = {R"({"name":"mml_job_status","arguments":["a"]})",
                               R"({"name":"mml_job_status","arguments":"a"})",
                               R"({"name":"mml_job_status","arguments":null})",
                               R"({"name":"mml_job_status"})"};
  for (const char* params : non_objects) {
    SCOPED_TRACE(params);
    g_seen_arguments = JsonValue();
    handle_tools_call(state, parse_json(params));
    EXPECT_EQ(g_seen_arguments.dump(), "{}");
  }
}

// Sensitive keys are matched regardless of case (EXE_PATH, Input_Files) at any depth, including
// inside arrays. They are removed from both the text and structuredContent.
TEST(ToolCalls, WrapRemovesSensitiveMembersFromBothForms) {
  const JsonValue result = parse_json(
      R"({"ok":true,"EXE_PATH":"C:\\x.exe","nested":{"items":[{"Input_Files":["a"],"n":1}]},)"
      R"("message":"完成"})");
  const JsonValue wrapped = wrap_tool_result(result, false);
  const std::string structured = R"({"message":"完成","nested":{"items":[{"n":1}]},"ok":true})";
  // The text member is built as the JSON-escaped pretty dump of the expected object, so that both
  // forms are compared at once.
  EXPECT_EQ(wrapped.dump(),
            R"({"content":[{"text":)" + JsonValue(parse_json(structured).dump_pretty()).dump()
                + R"(,"type":"text"}],"isError":false,"structuredContent":)" + structured + "}");
  // The pretty form ends without a newline and keeps non-ASCII text as is.
  EXPECT_EQ(wrapped.get("content").array_value.at(0).get_string("text", ""),
            "{\n  \"message\": \"完成\",\n  \"nested\": {\n    \"items\": [\n      {\n"
            "        \"n\": 1\n      }\n    ]\n  },\n  \"ok\": true\n}");
}

// Checks the three-member failure object and that isError is true.
TEST(ToolCalls, ErrorResultHasThreeMembers) {
  EXPECT_EQ(tool_error_result("job_not_found", "未找到任务。").get("structuredContent").dump(),
            R"({"code":"job_not_found","message":"未找到任务。","ok":false})");
  EXPECT_TRUE(tool_error_result("a", "b").get("isError").is_truthy());
}

}  // namespace
}  // namespace mml
