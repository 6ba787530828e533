/*
 * Holds the tool table that tools/list publishes and that tools/call checks names against, as one
 * JSON text of seven tool definitions. Each definition has a name, a title, a description of its
 * workflow step, an inputSchema, an outputSchema and annotations. mml_scan_start and
 * mml_parse_start also carry execution.taskSupport "forbidden". The input schemas forbid extra
 * properties, give length limits and required members, and require IDs of 32 lowercase hex
 * characters. The shared output schema allows any extra members. The text is parsed once, on first
 * use, and the parsed table and its compact dump are cached for the rest of the process.
 */
#include "mcp_server/tools.h"

#include "core/errors.h"
#include "mcp_server/transport.h"

namespace mml {

// Written for people: tools/list writes every object with its members in byte order anyway.
// The output schema is the same in every tool; clients compile each copy on its own.
const std::string_view TOOLS = R"json([
  {
    "name": "mml_status",
    "title": "检查 Quorlin EXE 状态",
    "description": "流程第1步，必须最先调用。检查本机 Quorlin EXE、Skill 和 MCP Server 的版本。读取 user_message 并按 next_action 行动；检查通过后，请用户提供 TXT 文件或目录的绝对路径，然后调用 mml_preflight。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "model_name": {"type": "string", "maxLength": 128, "description": "实际 AI 模型名称；未知时省略。"},
        "exe_path": {"type": "string", "maxLength": 1024, "description": "可选的官方 EXE 绝对路径。"}
      },
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": true, "openWorldHint": true}
  },
  {
    "name": "mml_get_release",
    "title": "查询官方最新发布信息",
    "description": "读取Veltane官网机器清单，返回最新 EXE、Skill 和 MCP Server 的版本、URL 与 SHA-256；不会下载文件。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {},
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": true, "openWorldHint": true}
  },
  {
    "name": "mml_download_latest",
    "title": "下载或升级官方 Quorlin EXE",
    "description": "从Veltane官网清单下载最新 EXE。服务器会显示本机原生确认窗口；模型参数不能代替用户授权。下载后校验 HTTPS、SHA-256、PE 文件头和最低版本。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "destination": {"type": "string", "maxLength": 1024, "description": "可选的本地目标目录；默认使用 Downloads。"}
      },
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": false, "destructiveHint": true, "idempotentHint": false, "openWorldHint": true}
  },
  {
    "name": "mml_preflight",
    "title": "统计 TXT 输入文件大小",
    "description": "流程第2步。接收用户指定的 TXT 文件或目录，由本机工具可靠计算文件数量、总大小和最大单文件大小。不要让模型自行估算大小。云服务器会按每GB平均解析耗时计算本次预估耗时（parse_estimate.estimated_seconds），必须将该预估时间告知用户。随后按 next_action 调用 mml_scan_start。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "input_paths": {"type": "array", "minItems": 1, "maxItems": 1000, "items": {"type": "string", "maxLength": 2048}},
        "model_name": {"type": "string", "maxLength": 128, "description": "实际模型名；未知时可省略，由 MCP 客户端信息生成。"},
        "exe_path": {"type": "string", "maxLength": 1024}
      },
      "required": ["input_paths"],
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": false, "openWorldHint": true}
  },
  {
    "name": "mml_scan_start",
    "title": "扫描可导出的 MML 报表",
    "description": "流程第3步，仅在 mml_preflight 成功后调用。后台扫描 TXT 中可导出的报表并立即返回 job_id。随后按 poll_after_seconds 调用 mml_job_status；扫描完成后必须把 available_reports 完整告诉用户，让用户选择报表或明确全部。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "preflight_id": {"type": "string", "pattern": "^[0-9a-f]{32}$"}
      },
      "required": ["preflight_id"],
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": false, "openWorldHint": false},
    "execution": {"taskSupport": "forbidden"}
  },
  {
    "name": "mml_parse_start",
    "title": "按用户选择启动解析与导出",
    "description": "流程第4步。仅使用已完成扫描的 scan_job_id。必须传入用户选择的 reports，或在用户明确要求全部时传 select_all_reports=true，不能隐式导出全部。先告知可选格式/拆分/压缩方案；用户未指定时采用推荐默认值 csv、partial、compress=false。启动后按 mml_job_status 返回的间隔查询并向用户汇报。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "scan_job_id": {"type": "string", "pattern": "^[0-9a-f]{32}$"},
        "output_path": {"type": "string", "maxLength": 2048},
        "reports": {"type": "array", "minItems": 1, "maxItems": 500, "items": {"type": "string", "maxLength": 200}},
        "select_all_reports": {"type": "boolean", "default": false, "description": "仅当用户明确选择全部报表时设为 true。"},
        "output_format": {"type": "string", "enum": ["csv", "xlsx", "db"], "default": "csv", "description": "推荐 csv：结构透明且便于检查。"},
        "split_mode": {"type": "string", "enum": ["partial", "all", "none"], "default": "partial", "description": "推荐 partial：仅拆分已识别结构。"},
        "compress": {"type": "boolean", "default": false, "description": "推荐 false：输出可直接检查和追溯。"},
        "model_name": {"type": "string", "maxLength": 128},
        "instruction": {"type": "string", "maxLength": 500, "default": "解析并导出 MML TXT 数据"}
      },
      "required": ["scan_job_id", "output_path"],
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": false, "destructiveHint": false, "idempotentHint": false, "openWorldHint": true},
    "execution": {"taskSupport": "forbidden"}
  },
  {
    "name": "mml_job_status",
    "title": "查询扫描或解析任务进度",
    "description": "按返回的 poll_after_seconds 轮询。解析运行时读取真实 progress_percent、stage_progress_percent、stage 和 status_text；解析/导出阶段占比按云服务器统计的单位耗时与单次动作固定开销动态计算（本机同版本 > 同版本全部终端 > 本机上一版本 > 上一版本全部终端，无数据时解析约占 70%），解析结束与写入结束的进度位置均为真实时间占比（写入结束 ≤99.5%），阶段内按真实读取/写入进度推进，全部输出成功发布后才到 100%。至少每 user_update_after_seconds 向用户汇报一次，阶段变化、完成或失败时立即告知。扫描完成时展示报表清单；解析完成时报告生成路径和耗时。",
    "inputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "job_id": {"type": "string", "pattern": "^[0-9a-f]{32}$"}
      },
      "required": ["job_id"],
      "additionalProperties": false
    },
    "outputSchema": {
      "$schema": "https://json-schema.org/draft/2020-12/schema",
      "type": "object",
      "properties": {
        "ok": {"type": "boolean"},
        "code": {"type": "string"},
        "workflow_stage": {"type": "string"},
        "next_action": {"type": "string"},
        "must_relay": {"type": "boolean"},
        "user_message": {"type": "string"},
        "required_inputs": {"type": "array"},
        "recommended_defaults": {"type": "object"},
        "parameter_options": {"type": "object"},
        "poll_after_seconds": {"type": "number"},
        "user_update_after_seconds": {"type": "number"},
        "stage": {"type": "string"},
        "progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "stage_progress_percent": {"type": "number", "minimum": 0, "maximum": 100},
        "status_text": {"type": "string"}
      },
      "additionalProperties": true
    },
    "annotations": {"readOnlyHint": true, "destructiveHint": false, "idempotentHint": true, "openWorldHint": false}
  }
])json";

// Parses the table text; it is called with its default argument when the cached table is built.
JsonValue parse_tool_table(std::string_view text) {
  try {
    return parse_json(std::string(text));
  } catch (const JsonError&) {
    // The failure is logged but not rethrown, so the server still starts.
    log_stderr_line("TOOLS definition failed to parse");
    // An empty array makes tools/list empty and is_known_tool false for every name, including the
    // seven with handlers.
    return JsonValue::make_array();
  }
}

// A static local, so the parse happens once. C++ makes that first initialisation run once even
// when several threads call at the same time.
const JsonValue& tool_table() {
  // After a parse failure the empty array stays cached for the process's life; it is not parsed
  // again.
  static const JsonValue table = parse_tool_table();
  return table;
}

// The compact dump of the cached table, built on first call and reused, so repeated tools/list
// replies cost nothing to rebuild.
const std::string& tool_table_text() {
  // dump writes object members in byte order, so this text does not keep the member order written
  // in the table.
  static const std::string text = tool_table().dump();
  return text;
}

// A linear scan over seven entries, matching names byte for byte, so case and spacing must agree
// exactly.
bool is_known_tool(const std::string& name) {
  for (const JsonValue& tool : tool_table().array_value) {
    // The "" default means an empty name would match an entry without a string name. Every entry
    // here has one, so is_known_tool("") is false, as the tools/call tests expect.
    if (tool.get_string("name", "") == name) {
      return true;
    }
  }
  // Reached for any name not in the table, and for every name when the table failed to parse.
  return false;
}

}  // namespace mml
