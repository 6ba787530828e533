/*
 * Tests the self-test, which checks the tool table and reports its result as a summary object,
 * printed text and an exit code. self_test_summary runs a callable that yields the summary; if
 * that callable throws std::runtime_error, it turns the failure into a summary instead.
 * self_test_output then prints the summary, and self_test_exit_code maps it to 0 or 2.
 * run_self_test_on checks a given tools array, so each case can feed its own table.
 */
#include "mcp_server/self_test.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace mml {
namespace {

// Pins the exact passing text. Object members come out in byte order (ok, protocols, server,
// tool_count, tools, version) with two-space indentation and a final newline. The tools array
// keeps the order of the tool table.
TEST(SelfTest, PassingSummaryPrintedByteForByte) {
  const JsonValue summary = self_test_summary(run_self_test);
  EXPECT_EQ(self_test_output(summary),
            "{\n"
            "  \"ok\": true,\n"
            "  \"protocols\": [\n"
            "    \"2025-11-25\"\n"
            "  ],\n"
            "  \"server\": \"quorlin-veltane\",\n"
            "  \"tool_count\": 7,\n"
            "  \"tools\": [\n"
            "    \"mml_status\",\n"
            "    \"mml_get_release\",\n"
            "    \"mml_download_latest\",\n"
            "    \"mml_preflight\",\n"
            "    \"mml_scan_start\",\n"
            "    \"mml_parse_start\",\n"
            "    \"mml_job_status\"\n"
            "  ],\n"
            "  \"version\": \"2.1.10\"\n"
            "}\n");
  EXPECT_EQ(self_test_exit_code(summary), 0);
}

// Pins which tables fail and with which message. Each error case must throw std::runtime_error
// whose text matches exactly.
TEST(SelfTest, ToolChecks) {
  struct Case {
    const char* tools;
    // A null error means the table passes. The case then checks that tool_count and the length of
    // tools both equal the number of entries.
    const char* error;  // null: passes
  };
  // These cases fail: a duplicate, missing, empty or 1.5 name, and an inputSchema type other than
  // exactly "object", which names the tool. These pass: an inputSchema of {} or [], a type of "",
  // a name of 7 and an empty table.
  const Case cases[] = {
      {R"([{"name":"a"},{"name":"b"},{"name":"a"}])", "工具名缺失或重复。"},
      {R"([{"name":"a"},{"title":"no name"}])", "工具名缺失或重复。"},
      {R"([{"name":""}])", "工具名缺失或重复。"},
      {R"([{"name":1.5}])", "工具名缺失或重复。"},
      {R"([{"name":"a","inputSchema":{"type":"object"}},{"name":"b","inputSchema":{"type":"array"}}])",
       "工具 inputSchema 无效：b"},
      {R"([{"name":"a","inputSchema":{"type":"Object"}}])", "工具 inputSchema 无效：a"},
      {R"([{"name":"a"},{"name":"b","inputSchema":{}},{"name":"c","inputSchema":[]}])", nullptr},
      {R"([{"name":"a","inputSchema":{"type":""}},{"name":7}])", nullptr},
      {R"([])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tools);
    const JsonValue tools = parse_json(c.tools);
    if (c.error == nullptr) {
      const JsonValue summary = run_self_test_on(tools);
      EXPECT_EQ(summary.get("tool_count").int_value,
                static_cast<std::int64_t>(tools.array_value.size()));
      EXPECT_EQ(summary.get("tools").array_value.size(), tools.array_value.size());
      continue;
    }
    // ADD_FAILURE records a failing case that did not throw. A different exception type is not
    // caught here and ends the test.
    try {
      run_self_test_on(tools);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.error);
    }
  }
}

// The callable throws before any summary exists. The result has only ok false and the error text,
// members in byte order.
TEST(SelfTest, FailureSummaryHasTwoMembersAndExitCodeTwo) {
  const JsonValue summary =
      self_test_summary([]() -> JsonValue { throw std::runtime_error("工具名缺失或重复。"); });
  EXPECT_EQ(self_test_output(summary),
            "{\n  \"ok\": false,\n  \"self_test_error\": \"工具名缺失或重复。\"\n}\n");
  EXPECT_EQ(self_test_exit_code(summary), 2);
}

// Only a truthy ok gives 0: the number 1 does, while 0, the string "true" and a missing ok all
// give 2.
TEST(SelfTest, ExitCodeFollowsTruthiness) {
  EXPECT_EQ(self_test_exit_code(parse_json(R"({"ok":1})")), 0);
  EXPECT_EQ(self_test_exit_code(parse_json(R"({"ok":0})")), 2);
  EXPECT_EQ(self_test_exit_code(parse_json(R"({"ok":"true"})")), 2);
  EXPECT_EQ(self_test_exit_code(parse_json(R"({})")), 2);
}

}  // namespace
}  // namespace mml
