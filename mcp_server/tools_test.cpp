/*
 * Checks the tool table that tools/list serves against fixed expectations: tool names and their
 * order, each tool's member set, annotations, required lists, property schemas, the one output
 * schema all tools share, fixed titles and description fragments, exact-name lookup, and the empty
 * table for text that does not parse. Most checks compare dump() output with literal JSON text, so
 * they depend on the member order the writer produces. The helpers tool() and keys_of() read the
 * single parsed table that tool_table() keeps.
 */
#include "mcp_server/tools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mml {
namespace {

// The expected names in tools/list order; entry i must match element i of the parsed array.
const char* const kNames[] = {"mml_status",
                              "mml_get_release",
                              "mml_download_latest",
                              "mml_preflight",
                              "mml_scan_start",
                              "mml_parse_start",
                              "mml_job_status"};

// Drops every '\r', so a captured line that ends in "\r\n" compares equal to the expected "\n"
// ending.
std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Linear search, so the first tool with the name wins. The reference points into the table that
// tool_table() keeps, so it stays valid after the call. An unknown name gives json_null().
const JsonValue& tool(const std::string& name) {
  for (const JsonValue& t : tool_table().array_value) {
    if (t.get_string("name", "") == name) {
      return t;
    }
  }
  return json_null();
}

// Member names in the order the JSON writer puts them.
std::string keys_of(const JsonValue& object) {
  // Each key is followed by one space, so {"a":1,"b":2} gives "a b ", an empty object gives "",
  // and the expected strings below end in a space.
  std::string keys;
  for (const auto& [key, value] : object.object_value) {
    keys += key + " ";
  }
  return keys;
}

// Comparing against a fresh parse_tool_table() shows that the kept value and the spliced text both
// match the built-in text. It also shows that tool_table_text() is exactly the compact dump.
TEST(ToolTable, SevenToolsInOrderParsedOnce) {
  const JsonValue& table = tool_table();
  // The kept table and the text that tools/list splices are both the built-in text as read.
  EXPECT_EQ(table.dump(), parse_tool_table().dump());
  EXPECT_EQ(tool_table_text(), parse_tool_table().dump());
  ASSERT_EQ(table.kind, JsonKind::Array);
  ASSERT_EQ(table.array_value.size(), 7u);
  // The count is asserted first, so indexing up to 6 stays inside the array.
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(table.array_value[i].get_string("name", ""), kNames[i]);
  }
}

TEST(ToolTable, MembersAnnotationsAndRequired) {
  // One expectation row per tool. `properties` is in keys_of form, and `execution` says whether
  // the tool carries an execution member.
  struct Row {
    const char* name;
    const char* annotations;
    const char* required;  // null: no `required` member
    const char* properties;
    bool execution;
  };
  const Row rows[] = {
      {"mml_status",
       R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true})",
       nullptr,
       "exe_path model_name ",
       false},
      {"mml_get_release",
       R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":true,"readOnlyHint":true})",
       nullptr,
       "",
       false},
      {"mml_download_latest",
       R"({"destructiveHint":true,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false})",
       nullptr,
       "destination ",
       false},
      {"mml_preflight",
       R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false})",
       R"(["input_paths"])",
       "exe_path input_paths model_name ",
       false},
      {"mml_scan_start",
       R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":false,"readOnlyHint":true})",
       R"(["preflight_id"])",
       "preflight_id ",
       true},
      {"mml_parse_start",
       R"({"destructiveHint":false,"idempotentHint":false,"openWorldHint":true,"readOnlyHint":false})",
       R"(["scan_job_id","output_path"])",
       "compress instruction model_name output_format output_path reports scan_job_id "
       "select_all_reports split_mode ",
       true},
      {"mml_job_status",
       R"({"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,"readOnlyHint":true})",
       R"(["job_id"])",
       "job_id ",
       false},
  };
  const std::string output_schema = tool("mml_status").get("outputSchema").dump();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const JsonValue& t = tool(row.name);
    // The member sets differ only by "execution", which appears between "description" and
    // "inputSchema" in the writer's order.
    EXPECT_EQ(keys_of(t),
              row.execution
                  ? "annotations description execution inputSchema name outputSchema title "
                  : "annotations description inputSchema name outputSchema title ");
    if (row.execution) {
      EXPECT_EQ(t.get("execution").dump(), R"({"taskSupport":"forbidden"})");
    }
    EXPECT_EQ(t.get("annotations").dump(), row.annotations);
    const JsonValue& input = t.get("inputSchema");
    // rfind(prefix, 0) == 0 means the dump begins with the prefix. In that order, "$schema" comes
    // before "additionalProperties", which must be false, and every other member follows.
    EXPECT_EQ(
        input.dump().rfind(
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,)",
            0),
        0u);
    EXPECT_EQ(input.get_string("type", ""), "object");
    EXPECT_EQ(keys_of(input.get("properties")), row.properties);
    EXPECT_EQ(input.get("properties").kind, JsonKind::Object);
    // A null `required` means the member must be absent, not present as an empty array.
    if (row.required == nullptr) {
      EXPECT_FALSE(input.contains("required"));
    } else {
      EXPECT_EQ(input.get("required").dump(), row.required);
    }
    EXPECT_EQ(t.get("outputSchema").dump(), output_schema);
    EXPECT_FALSE(t.get_string("title", "").empty());
    EXPECT_FALSE(t.get_string("description", "").empty());
  }
}

// Because every tool's outputSchema must equal mml_status's, this full text fixes the output
// schema of all seven tools, including the 0 to 100 bounds on both percentages.
TEST(ToolTable, OutputSchema) {
  EXPECT_EQ(
      tool("mml_job_status").get("outputSchema").dump(),
      R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":true,)"
      R"("properties":{"code":{"type":"string"},"must_relay":{"type":"boolean"},)"
      R"("next_action":{"type":"string"},"ok":{"type":"boolean"},)"
      R"("parameter_options":{"type":"object"},"poll_after_seconds":{"type":"number"},)"
      R"("progress_percent":{"maximum":100,"minimum":0,"type":"number"},)"
      R"("recommended_defaults":{"type":"object"},"required_inputs":{"type":"array"},)"
      R"("stage":{"type":"string"},)"
      R"("stage_progress_percent":{"maximum":100,"minimum":0,"type":"number"},)"
      R"("status_text":{"type":"string"},"user_message":{"type":"string"},)"
      R"("user_update_after_seconds":{"type":"number"},"workflow_stage":{"type":"string"}},)"
      R"("type":"object"})");
}

// Pins the exact schema of the properties with defaults, enums, length or item bounds, or a
// pattern. For example, scan_job_id must be exactly 32 lower-case hexadecimal digits.
TEST(ToolTable, PropertySchemas) {
  const JsonValue& parse = tool("mml_parse_start").get("inputSchema").get("properties");
  EXPECT_EQ(
      parse.get("output_format").dump(),
      R"({"default":"csv","description":"推荐 csv：结构透明且便于检查。","enum":["csv","xlsx","db"],"type":"string"})");
  EXPECT_EQ(
      parse.get("split_mode").dump(),
      R"({"default":"partial","description":"推荐 partial：仅拆分已识别结构。","enum":["partial","all","none"],"type":"string"})");
  EXPECT_EQ(
      parse.get("compress").dump(),
      R"({"default":false,"description":"推荐 false：输出可直接检查和追溯。","type":"boolean"})");
  EXPECT_EQ(
      parse.get("select_all_reports").dump(),
      R"({"default":false,"description":"仅当用户明确选择全部报表时设为 true。","type":"boolean"})");
  EXPECT_EQ(
      parse.get("reports").dump(),
      R"({"items":{"maxLength":200,"type":"string"},"maxItems":500,"minItems":1,"type":"array"})");
  EXPECT_EQ(parse.get("instruction").dump(),
            R"({"default":"解析并导出 MML TXT 数据","maxLength":500,"type":"string"})");
  EXPECT_EQ(parse.get("scan_job_id").dump(), R"({"pattern":"^[0-9a-f]{32}$","type":"string"})");
  EXPECT_EQ(
      tool("mml_preflight").get("inputSchema").get("properties").get("input_paths").dump(),
      R"({"items":{"maxLength":2048,"type":"string"},"maxItems":1000,"minItems":1,"type":"array"})");
  EXPECT_EQ(
      tool("mml_status").get("inputSchema").get("properties").dump(),
      R"({"exe_path":{"description":"可选的官方 EXE 绝对路径。","maxLength":1024,"type":"string"},)"
      R"("model_name":{"description":"实际 AI 模型名称；未知时省略。","maxLength":128,"type":"string"}})");
  EXPECT_EQ(
      tool("mml_download_latest").get("inputSchema").get("properties").dump(),
      R"({"destination":{"description":"可选的本地目标目录；默认使用 Downloads。","maxLength":1024,"type":"string"}})");
}

// Titles are compared whole. Descriptions are checked by prefix (rfind at 0), by substring (find)
// and by suffix (substr of the last scan_end.size() bytes). All of these sizes are UTF-8 byte
// counts.
TEST(ToolTable, FixedTexts) {
  EXPECT_EQ(tool("mml_get_release").get_string("title", ""), "查询官方最新发布信息");
  EXPECT_EQ(tool("mml_download_latest").get_string("title", ""), "下载或升级官方 Quorlin EXE");
  EXPECT_EQ(tool("mml_scan_start").get_string("title", ""), "扫描可导出的 MML 报表");
  EXPECT_EQ(tool("mml_parse_start").get_string("title", ""), "按用户选择启动解析与导出");
  EXPECT_EQ(tool("mml_job_status").get_string("title", ""), "查询扫描或解析任务进度");

  const std::string status = tool("mml_status").get_string("description", "");
  EXPECT_EQ(status.rfind("流程第1步，必须最先调用。", 0), 0u);
  EXPECT_NE(status.find("读取 user_message 并按 next_action 行动；"), std::string::npos);
  const std::string preflight = tool("mml_preflight").get_string("description", "");
  EXPECT_EQ(preflight.rfind("流程第2步。", 0), 0u);
  EXPECT_NE(preflight.find("不要让模型自行估算大小。云服务器会按每GB平均解析耗时计算本次预估耗时"
                           "（parse_estimate.estimated_seconds），必须将该预估时间告知用户。"),
            std::string::npos);
  const std::string scan = tool("mml_scan_start").get_string("description", "");
  const std::string scan_end =
      "后台扫描 TXT 中可导出的报表并立即返回 job_id。随后按 poll_after_seconds 调用 "
      "mml_job_status；扫描完成后必须把 available_reports 完整告诉用户，让用户选择报表或明确全部。";
  // If the description were shorter than the suffix, the unsigned subtraction would wrap, substr
  // would throw std::out_of_range, and the test framework would report that as a failure.
  EXPECT_EQ(scan.substr(scan.size() - scan_end.size()), scan_end);
}

// The match is bytewise: a case difference, a trailing space or an empty name each fail.
TEST(ToolTable, KnownToolsByExactName) {
  EXPECT_TRUE(is_known_tool("mml_status"));
  EXPECT_TRUE(is_known_tool("mml_job_status"));
  EXPECT_FALSE(is_known_tool("MML_STATUS"));
  EXPECT_FALSE(is_known_tool("mml_status "));
  EXPECT_FALSE(is_known_tool(""));
}

TEST(ToolTable, TextThatDoesNotParseGivesAnEmptyTable) {
  testing::internal::CaptureStderr();
  // The trailing comma makes the text fail to parse, which exercises the fallback without touching
  // TOOLS.
  const JsonValue table = parse_tool_table(R"([{"name":"a"},])");
  // The whole captured standard error must be exactly that one prefixed line.
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStderr()),
            "[quorlin-veltane] TOOLS definition failed to parse\n");
  EXPECT_EQ(table.dump(), "[]");
}

}  // namespace
}  // namespace mml
