/*
 * Implements the mml_scan_start and mml_parse_start tool handlers. The scan handler looks up a
 * stored preflight record, reuses its request with a new action and identifier, and starts a scan
 * job. The parse handler first runs build_parse_request, which checks the arguments one step at a
 * time against a completed scan job and throws std::invalid_argument at the first refusal. It then
 * starts a parse job. In both handlers only McpJobBusyError is caught and turned into a
 * "skill_busy" error result; a successful start returns the job status with polling guidance,
 * wrapped as a tool result that is not an error.
 */
#include "mcp_server/job_starts.h"

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/text.h"
#include "mcp_server/jobs.h"
#include "mcp_server/parser_resolution.h"
#include "mcp_server/preflight.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/workflow_services.h"

namespace mml {

namespace {

constexpr char kReportsInvalid[] = "reports 参数无效。";
constexpr char kDefaultInstruction[] = "解析并导出 MML TXT 数据";

// The busy result carries the status of the job that is already active, taken from the exception,
// so the client can poll that job instead.
JsonValue skill_busy_result(const McpJobBusyError& busy) {
  JsonValue result = JsonValue::make_object();
  result.set("ok", false);
  result.set("code", "skill_busy");
  result.set("message", "已有一个 MML 任务正在运行，请轮询现有任务，不要重复启动。");
  result.set("active_job", busy.job_status);
  result.set("next_action", "poll_job_status");
  return wrap_tool_result(result, true);
}

// A refusal holds exactly four members (ok, code, message, next_action) and is flagged as an error
// result.
JsonValue preflight_refusal(const std::string& code,
                            const std::string& message,
                            const std::string& next_action) {
  JsonValue result = JsonValue::make_object();
  result.set("ok", false);
  result.set("code", code);
  result.set("message", message);
  result.set("next_action", next_action);
  return wrap_tool_result(result, true);
}

// Keeps only the string elements, in order and with duplicates; a non-array yields an empty list.
// For example ["LST CELL","DSP BRD",7,"LST CELL"] gives the three strings and drops the 7.
std::vector<std::string> string_items(const JsonValue& value) {
  std::vector<std::string> items;
  if (value.kind == JsonKind::Array) {
    for (const JsonValue& item : value.array_value) {
      if (item.kind == JsonKind::String) {
        items.push_back(item.string_value);
      }
    }
  }
  return items;
}

JsonValue string_array(const std::vector<std::string>& items) {
  JsonValue array = JsonValue::make_array();
  for (const std::string& item : items) {
    array.push_back(item);
  }
  return array;
}

}  // namespace

ParseStart build_parse_request(McpServerState& state, const JsonValue& arguments) {
  // A missing or unknown id and a job of another kind get the same refusal.
  const std::optional<McpJob> scan = find_job(state, member_text(arguments, "scan_job_id"));
  if (!scan || scan->kind != kJobKindScan) {
    throw std::invalid_argument("scan_job_id 无效。必须先完成 mml_scan_start。");
  }
  // The status and the result code must both say the scan is finished; a failed job or a scan with
  // any other code is refused.
  if (scan->status != "completed" || scan->result.get_string("code", "") != "scan_completed") {
    throw std::invalid_argument("报表扫描尚未完成。请先轮询 mml_job_status。");
  }
  const std::vector<std::string> available_list =
      string_items(scan->result.get("available_reports"));
  // The set removes duplicates and sorts the names; with select_all it becomes the selection in
  // that sorted order.
  const std::set<std::string> available(available_list.begin(), available_list.end());

  const JsonValue& reports = arguments.get("reports");
  const std::vector<std::string> user_list = string_items(reports);
  // Only a non-empty array counts as given; a string or an empty array does not.
  const bool reports_given = reports.kind == JsonKind::Array && !reports.array_value.empty();
  const JsonValue& select_all_value = arguments.get("select_all_reports");
  // Only a JSON true selects all; 1 or "true" count as not selected.
  const bool select_all = select_all_value.kind == JsonKind::Bool && select_all_value.bool_value;
  // Order matters: the conflict and the "nothing chosen" checks run before the type and size
  // checks. So "reports":"x" with select_all true passes these two and fails below as invalid.
  if (reports_given && select_all) {
    throw std::invalid_argument("不能同时提供 reports 和 select_all_reports=true。");
  }
  if (!reports_given && !select_all) {
    throw std::invalid_argument("必须提供用户选择的 reports，或明确设置 select_all_reports=true。");
  }
  // An absent member is expected to read as Null and pass; any other non-array, or more than
  // kMaxReports items, is invalid. Exactly 500 is accepted.
  if (reports.kind != JsonKind::Null
      && (reports.kind != JsonKind::Array || reports.array_value.size() > kMaxReports)) {
    throw std::invalid_argument(kReportsInvalid);
  }
  for (const JsonValue& item : reports.array_value) {
    if (item.kind != JsonKind::String || item.string_value.size() > kMaxReportNameBytes) {
      throw std::invalid_argument(kReportsInvalid);
    }
  }

  const std::vector<std::string> selection =
      select_all ? std::vector<std::string>(available.begin(), available.end()) : user_list;
  std::string missing;
  std::size_t missing_count = 0;
  // Unknown names are listed in selection order, repeats included, up to kMaxMissingNamesListed.
  // With twelve unknown names only the first ten are named, but the call is still refused.
  for (const std::string& name : selection) {
    if (available.count(name) == 0 && missing_count < kMaxMissingNamesListed) {
      missing += missing_count == 0 ? "" : ", ";
      missing += name;
      ++missing_count;
    }
  }
  if (missing_count > 0) {
    throw std::invalid_argument("所选报表不在扫描清单中：" + missing);
  }

  const WorkflowServices& services = services_of(state);
  // Path checking is left to the services and runs only after the report choice is accepted; its
  // exception passes straight through.
  const std::string output_path = services.check_output_path(member_text(arguments, "output_path"));
  // Values are lowercased before validation, so "XLSX" becomes "xlsx" while "ALLx" becomes "allx"
  // and is refused.
  std::string format = ascii_lower(member_text_if_truthy(arguments, "output_format"));
  std::string split = ascii_lower(member_text_if_truthy(arguments, "split_mode"));
  if (format.empty()) {
    format = "csv";
  }
  if (split.empty()) {
    split = "partial";
  }
  if (format != "csv" && format != "xlsx" && format != "db") {
    throw std::invalid_argument("output_format 只支持 csv、xlsx 或 db。");
  }
  if (split != "partial" && split != "all" && split != "none") {
    throw std::invalid_argument("split_mode 只支持 partial、all 或 none。");
  }
  std::string instruction = trim(member_text_if_truthy(arguments, "instruction"));
  if (instruction.empty()) {
    instruction = kDefaultInstruction;
  }
  // Cut to the first kMaxInstructionBytes bytes: a 600-byte instruction keeps its first 500.
  if (instruction.size() > kMaxInstructionBytes) {
    instruction.resize(kMaxInstructionBytes);
  }

  ParseStart start;
  start.exe_path = scan->exe_path;
  // A fresh request id from the services goes into the header, and the model name is resolved from
  // the arguments and state.
  start.request =
      build_request_header("parse", resolve_model_name(state, arguments), services.new_id());
  // The input files come from the scan job's own request, not from these arguments, with
  // non-string items dropped.
  start.request.set("input_files", string_array(string_items(scan->request.get("input_files"))));
  start.request.set("output_path", output_path);
  start.request.set("output_format", format);
  start.request.set("split_mode", split);
  start.request.set("compress_output", arguments.get("compress").is_truthy());
  // With select_all the reports list is sent empty and select_all_reports is true; otherwise the
  // user's list is sent with any duplicates kept.
  start.request.set("reports", string_array(select_all ? std::vector<std::string>() : selection));
  start.request.set("select_all_reports", select_all);
  start.request.set("instruction", instruction);
  return start;
}

JsonValue tool_mml_scan_start(McpServerState& state, const JsonValue& arguments) {
  const std::optional<PreflightRecord> record =
      find_preflight(state, member_text(arguments, "preflight_id"));
  if (!record) {
    return preflight_refusal("preflight_not_found",
                             "预检结果不存在或已过期。请重新调用 mml_preflight。",
                             "run_preflight");
  }
  // Only the reply's code decides readiness; its "ok" member is not consulted.
  if (record->reply.get_string("code", "") != "preflight_completed") {
    // The preflight reply's own next step is passed on, with "run_preflight" used when the reply
    // names none.
    std::string next = record->reply.get_string("next_action", "");
    if (next.empty()) {
      next = "run_preflight";
    }
    return preflight_refusal("preflight_not_ready", "预检尚未通过，不能开始报表扫描。", next);
  }
  // A copy of the stored request is used, so the preflight record stays unchanged and can start
  // later scans.
  JsonValue request = record->request;
  request.set("action", "scan");
  request.set("request_id", services_of(state).new_id());

  JsonValue status;
  try {
    status = start_job(state, record->exe_path, std::move(request), kJobKindScan);
  } catch (const McpJobBusyError& busy) {
    return skill_busy_result(busy);
  }
  status.set("ok", true);
  status.set("code", "scan_job_started");
  status.set("workflow_stage", "scanning_reports");
  status.set("next_action", "poll_job_status");
  status.set("poll_after_seconds", 5);
  status.set("user_update_after_seconds", 30);
  status.set("must_relay", true);
  status.set("user_message",
             "正在扫描可导出报表。请在 5 秒后查询状态；扫描完成后将报表清单交给用户选择。");
  return wrap_tool_result(status, false);
}

JsonValue tool_mml_parse_start(McpServerState& state, const JsonValue& arguments) {
  // A refusal here escapes as std::invalid_argument to the caller; only the busy case below
  // becomes a tool result.
  ParseStart start = build_parse_request(state, arguments);
  JsonValue status;
  try {
    status = start_job(state, start.exe_path, std::move(start.request), kJobKindParse);
  } catch (const McpJobBusyError& busy) {
    return skill_busy_result(busy);
  }
  // The defaults are reported to the client alongside the status; they match the values
  // build_parse_request fills in for missing options.
  JsonValue defaults = JsonValue::make_object();
  defaults.set("output_format", "csv");
  defaults.set("split_mode", "partial");
  defaults.set("compress", false);
  status.set("ok", true);
  status.set("code", "parse_job_started");
  status.set("workflow_stage", "parsing");
  status.set("next_action", "poll_job_status");
  status.set("stage", "preparing");
  // A new job has made no progress yet, so both percentages start at zero with the first progress
  // text.
  status.set("progress_percent", 0.0);
  status.set("stage_progress_percent", 0.0);
  status.set("status_text", kFirstProgressText);
  status.set("poll_after_seconds", 5);
  status.set("user_update_after_seconds", 30);
  status.set("must_relay", true);
  status.set("user_message",
             "已按用户选择开始解析并导出。请在 5 秒后查询进度，并至少每 30 秒向用户汇报一次；"
             "阶段变化、完成或失败时立即告知。");
  status.set("recommended_defaults", std::move(defaults));
  return wrap_tool_result(status, false);
}

}  // namespace mml
