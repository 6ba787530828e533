// The server's side of an mml_job_status poll, natively, against nlohmann::json on the same
// data, and the native cost of the progress file that every poll of a parse job reads:
//
//   BM_StatusPoll50kMml        status object of a completed scan whose result lists 50,000
//                              report names with a quotation mark and a backslash each, the
//                              tool result around it and the compact reply line
//   BM_StatusPoll50kNlohmann   nlohmann::json parsing that result's text and writing it indented
//   BM_StatusPoll5kMml         the first with 5,000 names, for the linear-growth check
//   BM_ProgressParse1MiB       parse_json of a 1 MiB progress file
//   BM_StatusPollProgress1MiB  the whole poll work of a running parse with that progress file
//
// Each pair counts the same bytes (the result's compact text), so the MB/s ratio that
// scripts/bench.sh prints is their speed ratio. The Windows program workflow_bench times the
// same polls end to end through the server under Wine.

#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>

#include "core/json.h"
#include "mcp_server/jobs.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/workflow_services.h"

#include <nlohmann/json.hpp>

namespace mml {

// The job code links the error log and the system services of the Windows build; nothing here
// reaches them.
std::string write_error_log(const std::string&, const std::string&) {
  return std::string(32, '0');
}
const WorkflowServices& system_workflow_services() {
  static const WorkflowServices services;
  return services;
}

}  // namespace mml

namespace {

using mml::JsonValue;

mml::McpJob completed_scan(int names) {
  JsonValue reports = JsonValue::make_array();
  for (int i = 0; i < names; ++i) {
    reports.push_back("EXTRA \"Q\\" + std::to_string(i));
  }
  JsonValue result = JsonValue::make_object();
  result.set("ok", true);
  result.set("code", "scan_completed");
  result.set("workflow_stage", "awaiting_report_selection");
  result.set("available_reports", reports);
  result.set("available_report_count", names);
  result.set("next_action", "ask_user_for_report_selection");
  result.set("must_relay", true);
  result.set("user_message", "扫描完成。请让用户选择要导出的报表，或明确选择全部。");
  result.set("request_id", "0123456789abcdef0123456789abcdef");
  mml::McpJob job;
  job.id = "00112233445566778899aabbccddeeff";
  job.kind = "scan";
  job.status = "completed";
  job.created_at = 1700000000.25;
  job.started_at = 1700000000.5;
  job.finished_at = 1700000003.75;
  job.result = result;
  return job;
}

// What the server does for one poll once it has the job's copy: status object, tool result,
// reply line.
std::size_t poll_work(const mml::McpJob& job, const mml::WorkflowServices& services) {
  JsonValue reply = JsonValue::make_object();
  reply.set("jsonrpc", "2.0");
  reply.set("id", 7);
  reply.set("result", mml::wrap_tool_result(mml::job_status_object(job, services), false));
  return reply.dump().size();
}

void status_poll_mml(benchmark::State& state, int names) {
  const mml::McpJob job = completed_scan(names);
  const mml::WorkflowServices services;
  for (auto _ : state) {
    benchmark::DoNotOptimize(poll_work(job, services));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                          * static_cast<std::int64_t>(job.result.dump().size()));
}

void BM_StatusPoll50kMml(benchmark::State& state) {
  status_poll_mml(state, 50000);
}
void BM_StatusPoll5kMml(benchmark::State& state) {
  status_poll_mml(state, 5000);
}

void BM_StatusPoll50kNlohmann(benchmark::State& state) {
  const std::string text = completed_scan(50000).result.dump();
  for (auto _ : state) {
    benchmark::DoNotOptimize(nlohmann::json::parse(text).dump(2).size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                          * static_cast<std::int64_t>(text.size()));
}

std::string progress_text() {
  JsonValue progress = JsonValue::make_object();
  progress.set("status", "running");
  progress.set("stage", "reading_input");
  progress.set("progress_percent", 5.0);
  progress.set("stage_progress_percent", 0.0);
  progress.set("status_text", "正在读取 2 个 TXT 文件...");
  progress.set("elapsed_seconds", 60.25);
  progress.set("poll_after_seconds", 2);
  progress.set("user_update_after_seconds", 30);
  progress.set("next_action", "poll_job_status");
  progress.set("padding", std::string(1048576, 'p'));
  return progress.dump();
}

void BM_ProgressParse1MiB(benchmark::State& state) {
  const std::string text = progress_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(mml::parse_json(text).kind);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                          * static_cast<std::int64_t>(text.size()));
}

void BM_StatusPollProgress1MiB(benchmark::State& state) {
  const std::string text = progress_text();
  mml::WorkflowServices services;
  services.read_progress = [&text](const std::string&) { return text; };
  mml::McpJob job;
  job.id = "00112233445566778899aabbccddeeff";
  job.kind = "parse";
  job.status = "running";
  job.created_at = 1700000000.25;
  job.started_at = 1700000000.5;
  job.progress_path = "C:\\Temp\\Quorlin\\mcp_jobs\\00112233445566778899aabbccddeeff.progress.json";
  for (auto _ : state) {
    benchmark::DoNotOptimize(poll_work(job, services));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations())
                          * static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_StatusPoll5kMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPoll50kMml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPoll50kNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgressParse1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusPollProgress1MiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
