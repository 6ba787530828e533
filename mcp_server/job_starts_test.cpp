/*
 * Tests the job-start tools through a FakeWorkflow attached to the fixture's server state. The
 * fixture seeds one completed preflight and one completed scan job whose arrays contain a number
 * and a repeated name, to show what gets filtered. The FakeWorkflow queues workers instead of
 * running them, so a test can inspect the queued job, run it with run_workers, or run it on a
 * second thread and hold it inside its bridge call. Refusals are compared by their exact
 * user-facing text, and results by their dumped JSON.
 */
#include "mcp_server/job_starts.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp_server/fake_workflow_test.h"
#include "mcp_server/jobs.h"
#include "mcp_server/server_state.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

constexpr char kPreflightId[] = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
constexpr char kScanId[] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

class JobStarts : public ::testing::Test {
 protected:
  JobStarts() {
    PreflightRecord record;
    record.id = kPreflightId;
    record.request = parse_json(
        R"({"action":"preflight","ai_model_name":"m/1","request_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
        R"("input_files":["C:\\a.txt"],"integration":"mcp"})");
    record.exe_path = "C:\\Q.exe";
    record.created_at = 1700000000.0;
    // The reply has "ok":false but the completed code, so a successful scan start shows that only
    // the code is checked.
    record.reply = parse_json(R"({"ok":false,"code":"preflight_completed"})");
    state_.preflights[kPreflightId] = record;

    McpJob scan;
    scan.id = kScanId;
    scan.kind = "scan";
    scan.status = "completed";
    scan.exe_path = "C:\\Scan\\Q.exe";
    // The 5 must be dropped from the input files copied into a parse request.
    scan.request = parse_json(R"({"input_files":["C:\\a.txt",5,"C:\\dir"]})");
    scan.result = parse_json(
        R"({"ok":true,"code":"scan_completed","available_reports":["LST CELL","DSP BRD",7,"LST CELL"]})");
    state_.jobs[kScanId] = scan;
  }

  // `extra` must begin with a comma; "C:\out" passes the fake path check because it starts with
  // 'C'.
  JsonValue parse_arguments(const std::string& extra) {
    return parse_json(R"({"scan_job_id":")" + std::string(kScanId) + R"(","output_path":"C:\\out")"
                      + extra + "}");
  }

  std::string refusal(const JsonValue& arguments) {
    // Returns the text of the exception thrown by build_parse_request; the case list uses "(no
    // exception)" for a call that is not refused.
    return message_of([&] { build_parse_request(state_, arguments); });
  }

  McpServerState state_;
  // Declared after state_, so it is destroyed first: its destructor runs any queued workers and
  // detaches the services while the state still exists.
  test::FakeWorkflow fake_{state_};
};

TEST_F(JobStarts, ScanStartRefusals) {
  // Fields in order: id, request, exe_path, reply, created_at. The reply is not completed, and its
  // next_action must be passed on.
  state_.preflights["cccccccccccccccccccccccccccccccc"] = {
      "cccccccccccccccccccccccccccccccc",
      JsonValue(),
      "",
      parse_json(
          R"({"ok":true,"code":"input_not_found","next_action":"ask_user_for_input_paths"})"),
      1};
  // No code and an empty next_action: the refusal falls back to "run_preflight".
  state_.preflights["dddddddddddddddddddddddddddddddd"] = {
      "dddddddddddddddddddddddddddddddd", JsonValue(), "", parse_json(R"({"next_action":""})"), 1};
  const struct {
    const char* arguments;
    const char* code;
    const char* next_action;
  } kCases[] = {
      {R"({})", "preflight_not_found", "run_preflight"},
      {R"({"preflight_id":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"})",
       "preflight_not_found",
       "run_preflight"},
      {R"({"preflight_id":"0000000000000000000000000000000f"})",
       "preflight_not_found",
       "run_preflight"},
      {R"({"preflight_id":"cccccccccccccccccccccccccccccccc"})",
       "preflight_not_ready",
       "ask_user_for_input_paths"},
      {R"({"preflight_id":"dddddddddddddddddddddddddddddddd"})",
       "preflight_not_ready",
       "run_preflight"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const JsonValue result = tool_mml_scan_start(state_, parse_json(c.arguments));
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(result.get("isError").dump(), "true");
    EXPECT_EQ(shown.get("ok").dump(), "false");
    EXPECT_EQ(shown.get_string("code", ""), c.code);
    EXPECT_EQ(shown.get_string("next_action", ""), c.next_action);
    // Exactly ok, code, message and next_action, with no job status attached.
    EXPECT_EQ(shown.object_value.size(), 4u);
  }
  EXPECT_EQ(tool_mml_scan_start(state_, parse_json(R"({})"))
                .get("structuredContent")
                .get_string("message", ""),
            "预检结果不存在或已过期。请重新调用 mml_preflight。");
  // No refusal created a job; only the seeded scan job is present.
  EXPECT_EQ(state_.jobs.size(), 1u);
}

TEST_F(JobStarts, ScanStartFromACompletedPreflight) {
  const JsonValue result = tool_mml_scan_start(
      state_, parse_json(R"({"preflight_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"));
  EXPECT_EQ(result.get("isError").dump(), "false");
  const JsonValue& shown = result.get("structuredContent");
  const std::string id = shown.get_string("job_id", "");
  // The expected text lists members in key order. The timestamps come from the fake clock, and the
  // job is still queued because no worker has run.
  EXPECT_EQ(
      shown.dump(),
      R"({"code":"scan_job_started","created_at_epoch":1700000000.0,"finished_at_epoch":null,)"
      R"("job_id":")"
          + id
          + R"(","job_kind":"scan","must_relay":true,)"
            R"("next_action":"poll_job_status","ok":true,"poll_after_seconds":5,)"
            R"("started_at_epoch":null,"status":"queued","user_message":"正在扫描可导出报表。)"
            R"(请在 5 秒后查询状态；扫描完成后将报表清单交给用户选择。",)"
            R"("user_update_after_seconds":30,"workflow_stage":"scanning_reports"})");
  // Runs the queued worker so that the bridge call is made and recorded.
  fake_.run_workers();
  ASSERT_EQ(fake_.calls().size(), 1u);
  const JsonValue request = fake_.calls()[0].request;
  EXPECT_EQ(fake_.calls()[0].exe_path, "C:\\Q.exe");
  EXPECT_EQ(request.get_string("action", ""), "scan");
  EXPECT_EQ(request.get_string("ai_model_name", ""), "m/1");
  EXPECT_EQ(request.get("input_files").dump(), R"(["C:\\a.txt"])");
  // The scan gets a fresh 32-character request id from the fake counter instead of reusing the
  // preflight's.
  EXPECT_NE(request.get_string("request_id", ""), kPreflightId);
  EXPECT_EQ(request.get_string("request_id", "").size(), 32u);
  // The preflight stays for further scans.
  EXPECT_EQ(state_.preflights.count(kPreflightId), 1u);
}

TEST_F(JobStarts, SecondStartIsBusyWithTheActiveJob) {
  const JsonValue first = tool_mml_scan_start(
      state_, parse_json(R"({"preflight_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"));
  const std::string active = first.get("structuredContent").get_string("job_id", "");
  // The first round tries a second scan and the second a parse, and both must name the queued job
  // as active.
  for (int i = 0; i < 2; ++i) {
    const JsonValue result =
        i == 0 ? tool_mml_scan_start(
            state_, parse_json(R"({"preflight_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"))
               : tool_mml_parse_start(state_, parse_arguments(R"(,"select_all_reports":true)"));
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(result.get("isError").dump(), "true");
    EXPECT_EQ(shown.get_string("code", ""), "skill_busy");
    EXPECT_EQ(shown.get_string("message", ""),
              "已有一个 MML 任务正在运行，请轮询现有任务，不要重复启动。");
    EXPECT_EQ(shown.get_string("next_action", ""), "poll_job_status");
    EXPECT_EQ(shown.get("active_job").get_string("job_id", ""), active);
    EXPECT_EQ(shown.get("active_job").get_string("status", ""), "queued");
  }
  // The seeded scan job plus the one started job; the refused starts added nothing.
  EXPECT_EQ(state_.jobs.size(), 2u);
  // The refused parse start must not have written a progress file.
  EXPECT_TRUE(fake_.files().empty());
}

// The worker is inside its bridge call, so the active job is "running", not "queued": both
// starts are refused all the same, and the job goes on to complete once the call returns.
TEST_F(JobStarts, SecondStartIsBusyWhileTheJobRuns) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  // The future is copied into the lambda by value, so the worker thread waits on its own copy.
  fake_.answer = [&entered, &calls, released](const JsonValue&) {
    // Only the first call waits; a start that wrongly got through would not block the test.
    if (calls++ == 0) {
      entered.set_value();
      released.wait();
    }
    return parse_json(R"({"ok":true,"code":"scan_completed","available_reports":["DSP BRD"]})");
  };
  const JsonValue first = tool_mml_scan_start(
      state_, parse_json(R"({"preflight_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"));
  const std::string active = first.get("structuredContent").get_string("job_id", "");
  // The worker runs on its own thread so that it can block inside the bridge call while this
  // thread tries more starts.
  std::thread worker([this] { fake_.run_workers(); });
  const bool in_call =
      entered.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;

  std::vector<JsonValue> refusals;
  std::string status_at_refusal;
  if (in_call) {
    status_at_refusal = find_job(state_, active).value_or(McpJob()).status;
    refusals.push_back(tool_mml_scan_start(
        state_, parse_json(R"({"preflight_id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})")));
    refusals.push_back(
        tool_mml_parse_start(state_, parse_arguments(R"(,"select_all_reports":true)")));
  }
  std::size_t jobs_while_running = 0;
  {
    // The worker thread may update jobs at the same time, so the map is read under the job mutex.
    const std::lock_guard<std::mutex> lock(state_.job_mutex);
    jobs_while_running = state_.jobs.size();
  }
  // The release and join come before the assertions: an ASSERT that returned with the thread still
  // joinable would end the program.
  release.set_value();
  worker.join();

  ASSERT_TRUE(in_call) << "the worker never reached its bridge call";
  EXPECT_EQ(status_at_refusal, "running");
  for (const JsonValue& result : refusals) {
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(result.get("isError").dump(), "true");
    EXPECT_EQ(shown.get_string("code", ""), "skill_busy") << shown.dump();
    EXPECT_EQ(shown.get_string("next_action", ""), "poll_job_status");
    EXPECT_EQ(shown.get("active_job").get_string("job_id", ""), active);
    EXPECT_EQ(shown.get("active_job").get_string("status", ""), "running");
    EXPECT_EQ(shown.get("active_job").get_string("code", ""), "job_running");
  }
  EXPECT_EQ(jobs_while_running, 2u);
  EXPECT_TRUE(fake_.files().empty());
  // The refused starts never reached the bridge; only the first job's call was made.
  EXPECT_EQ(fake_.calls().size(), 1u);
  EXPECT_EQ(fake_.waiting_workers(), 0u);
  // Once released, the blocked job finishes normally.
  EXPECT_EQ(find_job(state_, active).value_or(McpJob()).status, "completed");
}

TEST_F(JobStarts, ParseRequestRefusalsInOrder) {
  // Three bad jobs are copied from the good scan: one of another kind, one failed, and one with a
  // different result code.
  McpJob parse_job = state_.jobs[kScanId];
  parse_job.id = "cccccccccccccccccccccccccccccccc";
  parse_job.kind = "parse";
  state_.jobs[parse_job.id] = parse_job;
  McpJob running = state_.jobs[kScanId];
  running.id = "dddddddddddddddddddddddddddddddd";
  running.status = "failed";
  state_.jobs[running.id] = running;
  McpJob other_code = state_.jobs[kScanId];
  other_code.id = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
  other_code.result.set("code", "scan_partial");
  state_.jobs[other_code.id] = other_code;

  // Unused by the cases below.
  const std::string many(501, 'x');
  std::string five_hundred_and_one = "[";
  for (int i = 0; i < 501; ++i) {
    five_hundred_and_one += i ? ",\"LST CELL\"" : "\"LST CELL\"";
  }
  five_hundred_and_one += "]";
  const struct {
    std::string arguments;
    std::string message;
  } kCases[] = {
      {R"({"scan_job_id":"nope"})", "scan_job_id 无效。必须先完成 mml_scan_start。"},
      {R"({"scan_job_id":"cccccccccccccccccccccccccccccccc"})",
       "scan_job_id 无效。必须先完成 mml_scan_start。"},
      {R"({"scan_job_id":"dddddddddddddddddddddddddddddddd","reports":7})",
       "报表扫描尚未完成。请先轮询 mml_job_status。"},
      {R"({"scan_job_id":"eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"})",
       "报表扫描尚未完成。请先轮询 mml_job_status。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":["LST CELL"],"select_all_reports":true})",
       "不能同时提供 reports 和 select_all_reports=true。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":[]})",
       "必须提供用户选择的 reports，或明确设置 select_all_reports=true。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":["LST CELL"],"select_all_reports":1})",
       "(no exception)"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","select_all_reports":"true"})",
       "必须提供用户选择的 reports，或明确设置 select_all_reports=true。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":"LST CELL","select_all_reports":true})",
       "reports 参数无效。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":)" + five_hundred_and_one
           + "}",
       "reports 参数无效。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":["LST CELL",null]})",
       "reports 参数无效。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":[")" + std::string(201, 'L')
           + "\"]}",
       "reports 参数无效。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":["X1","LST CELL","X1"],"output_path":"rel"})",
       "所选报表不在扫描清单中：X1, X1"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","reports":["DSP BRD"],"output_path":"rel"})",
       "必须提供绝对路径：rel"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","select_all_reports":true,"output_path":"C:\\o","output_format":"pdf","split_mode":"bad"})",
       "output_format 只支持 csv、xlsx 或 db。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","select_all_reports":true,"output_path":"C:\\o","output_format":true})",
       "output_format 只支持 csv、xlsx 或 db。"},
      {R"({"scan_job_id":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","select_all_reports":true,"output_path":"C:\\o","split_mode":"ALLx"})",
       "split_mode 只支持 partial、all 或 none。"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.substr(0, 120));
    std::string arguments = c.arguments;
    // Cases without a path get a valid one inserted before the closing brace, so only the cases
    // aimed at the path check can fail there.
    if (arguments.find("output_path") == std::string::npos) {
      arguments.insert(arguments.size() - 1, R"(,"output_path":"C:\\o")");
    }
    // The "reports":7 case against the failed job shows the scan is checked before reports. The
    // select_all_reports 1 case is not refused, because 1 is not true and reports is given. In the
    // "X1" case the unknown names are listed twice and are refused before the bad path "rel" is
    // checked.
    EXPECT_EQ(refusal(parse_json(arguments)), c.message);
  }
}

TEST_F(JobStarts, ReportCountsAndSizesAtTheEdges) {
  std::string name(200, 'N');
  McpJob& scan = state_.jobs[kScanId];
  // The only available report is 200 bytes long, which is the largest name accepted.
  scan.result.set("available_reports", JsonArray{name});
  JsonValue reports = JsonValue::make_array();
  for (int i = 0; i < 500; ++i) {
    reports.push_back(name);
  }
  JsonValue arguments = parse_arguments("");
  arguments.set("reports", reports);
  // 500 names of 200 bytes each are accepted, so both limits are inclusive.
  EXPECT_EQ(build_parse_request(state_, arguments).request.get("reports").array_value.size(), 500u);

  JsonValue twelve = JsonValue::make_array();
  for (int i = 1; i <= 12; ++i) {
    // Appended rather than "R" + text: mingw's GCC 12 at -O3 warns falsely (-Wrestrict) on the
    // inlined insert of that operator in this file.
    twelve.push_back(std::string("R").append(std::to_string(i)));
  }
  arguments.set("reports", twelve);
  // Twelve unknown names, of which only the first ten appear in the message.
  EXPECT_EQ(refusal(arguments), "所选报表不在扫描清单中：R1, R2, R3, R4, R5, R6, R7, R8, R9, R10");
}

TEST_F(JobStarts, ParseRequestMembers) {
  // This covers duplicate reports, mixed-case options, a truthy number for compress, an
  // instruction with surrounding blanks and an explicit model name.
  JsonValue arguments = parse_arguments(
      R"(,"reports":["LST CELL","LST CELL"],"output_format":"XLSX","split_mode":"None",)"
      R"("compress":1,"instruction":"  只要小区  ","model_name":"gpt")");
  ParseStart start = build_parse_request(state_, arguments);
  EXPECT_EQ(start.exe_path, "C:\\Scan\\Q.exe");
  const std::string id = start.request.get_string("request_id", "");
  EXPECT_EQ(id.size(), 32u);
  // The model name becomes ai_model_name, the 5 is dropped from input_files, the options are
  // lowercased, and the header members come from build_request_header.
  EXPECT_EQ(
      start.request.dump(),
      R"({"action":"parse","ai_model_name":"gpt","compress_output":true,)"
      R"("input_files":["C:\\a.txt","C:\\dir"],"instruction":"只要小区","integration":"mcp",)"
      R"("mcp_server_version":"2.1.10","output_format":"xlsx","output_path":"C:\\out",)"
      R"("reports":["LST CELL","LST CELL"],"request_id":")"
          + id
          + R"(",)"
            R"("select_all_reports":false,"skill_id":"quorlin-veltane","skill_version":"2.1.10",)"
            R"("split_mode":"none"})");

  const struct {
    const char* extra;
    const char* member;
    const char* value;
  } kCases[] = {
      {R"(,"select_all_reports":true,"reports":null)", "reports", "[]"},
      {R"(,"select_all_reports":true)", "select_all_reports", "true"},
      {R"(,"select_all_reports":true,"reports":[])", "reports", "[]"},
      {R"(,"select_all_reports":true,"output_format":false)", "output_format", R"("csv")"},
      {R"(,"select_all_reports":true)", "split_mode", R"("partial")"},
      {R"(,"select_all_reports":true,"instruction":"   ")",
       "instruction",
       R"("解析并导出 MML TXT 数据")"},
      {R"(,"select_all_reports":true,"compress":"true")", "compress_output", "false"},
      {R"(,"select_all_reports":true,"compress":true)", "compress_output", "true"},
      {R"(,"select_all_reports":true,"compress":0)", "compress_output", "false"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extra);
    EXPECT_EQ(build_parse_request(state_, parse_arguments(c.extra)).request.get(c.member).dump(),
              c.value);
  }
  JsonValue long_instruction = parse_arguments(R"(,"select_all_reports":true)");
  long_instruction.set("instruction", std::string(600, 'i'));
  // A 600-byte instruction is cut to its first 500 bytes.
  EXPECT_EQ(build_parse_request(state_, long_instruction).request.get_string("instruction", ""),
            std::string(500, 'i'));
}

TEST_F(JobStarts, ParseStartResult) {
  const JsonValue result =
      tool_mml_parse_start(state_, parse_arguments(R"(,"select_all_reports":true)"));
  EXPECT_EQ(result.get("isError").dump(), "false");
  const JsonValue& shown = result.get("structuredContent");
  EXPECT_EQ(shown.get_string("code", ""), "parse_job_started");
  EXPECT_EQ(shown.get_string("job_kind", ""), "parse");
  EXPECT_EQ(shown.get_string("status", ""), "queued");
  EXPECT_EQ(shown.get_string("workflow_stage", ""), "parsing");
  EXPECT_EQ(shown.get("must_relay").dump(), "true");
  // The zero progress is dumped as a float, "0.0", not as an integer.
  EXPECT_EQ(shown.get("progress_percent").dump(), "0.0");
  EXPECT_EQ(shown.get("stage_progress_percent").dump(), "0.0");
  EXPECT_EQ(shown.get("recommended_defaults").dump(),
            R"({"compress":false,"output_format":"csv","split_mode":"partial"})");
  // The nested progress object comes from start_job's status and shows the new job as queued.
  EXPECT_EQ(shown.get("progress").get_string("status", ""), "queued");
  EXPECT_EQ(shown.get_string("user_message", ""),
            "已按用户选择开始解析并导出。请在 5 秒后查询进度，并至少每 30 秒向用户汇报一次；"
            "阶段变化、完成或失败时立即告知。");
  fake_.run_workers();
  ASSERT_EQ(fake_.calls().size(), 1u);
  EXPECT_EQ(fake_.calls()[0].exe_path, "C:\\Scan\\Q.exe");
  // The progress path in the parse request is the one the fake services build from the job id.
  EXPECT_EQ(fake_.calls()[0].request.get_string("progress_path", ""),
            "C:\\Temp\\Quorlin\\mcp_jobs\\" + shown.get_string("job_id", "") + ".progress.json");
  // With select_all the parser receives an empty reports list.
  EXPECT_EQ(fake_.calls()[0].request.get("reports").dump(), "[]");
}

}  // namespace
}  // namespace mml
