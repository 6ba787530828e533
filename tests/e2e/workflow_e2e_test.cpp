// The whole tool workflow through the real process chain: an MCP session with a copy of
// Quorlin_MCP_Server, whose jobs start the server again in bridge mode, which runs the
// stand-in parser program on the MML samples. Each test runs on a private machine (home,
// LOCALAPPDATA, program folders, TEMP and the working directory are folders of the test) and
// tells the stand-in what to record or how to behave through its QUORLIN_STANDIN_* variables.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/mcp_session.h"
#include "tests/support/registry_lock.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file as raw bytes, with no newline translation. A missing file simply yields an
// empty string, so diagnostics() still works before any log exists.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.native());
}

// A JSON string literal of `text`.
std::string quoted(const std::string& text) {
  // Goes through JsonValue so that quotes, the backslashes of Windows paths and non-ASCII text are
  // escaped just as the server's serializer writes them.
  return JsonValue(text).dump();
}

// Gives each test its own throwaway machine under one temp folder. The constructor lays out
// folders and programs, start() launches the server and runs the handshake, and the call helpers
// send numbered tools/call requests through the one session.
class WorkflowE2e : public ::testing::Test {
 protected:
  WorkflowE2e() {
    for (const char* dir :
         {"home", "local", "pf", "pf86", "temp", "cwd", "apps", "data", "record"}) {
      fs::create_directories(root() / dir);
    }
    // Copies the samples so a test can add or delete inputs without touching the shared sample
    // folder. The scan-refusal test deletes one.
    for (const char* sample : {"site_a.txt", "site_b.txt"}) {
      fs::copy_file(e2e::mml_samples_dir() / sample, root() / "data" / sample);
    }
    e2e::copy_program(e2e::server_exe(), root() / "server", L"Quorlin_MCP_Server_V2.1.10.exe");
    standin_ = e2e::copy_program(e2e::standin_exe(), root() / "apps", L"Quorlin.exe");
  }

  // The body runs before any member is destroyed, so the server process ends before temp_ removes
  // the folder it runs in.
  ~WorkflowE2e() override { session_.reset(); }

  const fs::path& root() const { return temp_.path(); }

  // Starts the server with the stand-in's settings `standin_env` and initializes the session.
  void start(const test::EnvChanges& standin_env = {}) {
    // Machine-wide entries come first, then the two cleared variables and the record folder, and
    // the test's own settings are appended last.
    test::EnvChanges env = e2e::private_machine_env(root());
    env.insert(env.end(),
               {
                   {"QUORLIN_EXE", std::nullopt},
                   {"QUORLIN_STANDIN_FAULT", std::nullopt},
                   {"QUORLIN_STANDIN_RECORD_DIR", utf8(root() / "record")},
               });
    env.insert(env.end(), standin_env.begin(), standin_env.end());
    // The copied server runs with the "cwd" folder as its working directory, and its stderr goes
    // to stderr.txt for diagnostics().
    session_ = std::make_unique<test::McpSession>(
        (root() / "server" / L"Quorlin_MCP_Server_V2.1.10.exe").native(),
        env,
        (root() / "cwd").native(),
        (root() / "stderr.txt").native());
    // The handshake uses id 0, and call_raw pre-increments next_id_, so tool calls start at 1 and
    // never reuse it.
    const JsonValue initialized = session_->request(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":)"
        R"("2025-11-25","capabilities":{},"clientInfo":{"name":"e2e","version":"1.0"}}})");
    // A fatal assertion here only returns from start(); the test body still continues after a
    // failed handshake.
    ASSERT_EQ(initialized.get("result").get_string("protocolVersion", ""), "2025-11-25");
    // A notification carries no id and gets no reply, so send() is used instead of request().
    session_->send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }

  // One tools/call; the whole reply.
  JsonValue call_raw(const std::string& tool, const std::string& arguments) {
    // The reply's id must echo the request's. For example, the third tool call sends id 3 and
    // expects "3".
    const int id = ++next_id_;
    // tool and arguments are spliced in unescaped. arguments must already be JSON object text,
    // with paths passed through quoted().
    const JsonValue reply = session_->request(R"({"jsonrpc":"2.0","id":)" + std::to_string(id)
                                              + R"(,"method":"tools/call","params":{"name":")"
                                              + tool + R"(","arguments":)" + arguments + "}}");
    EXPECT_EQ(reply.get("id").dump(), std::to_string(id));
    return reply;
  }

  // One tools/call; the tool result, whose text item must be the indented structured content.
  JsonValue call(const std::string& tool, const std::string& arguments) {
    // Only for replies that are tool results. JSON-RPC errors carry "error" instead, so those,
    // like the -32602 refusal, are read through call_raw.
    const JsonValue result = call_raw(tool, arguments).get("result");
    EXPECT_EQ(result.get("content").array_value.size(), 1u) << diagnostics();
    // Guards the index so a reply with no content, or with several items, fails the check above
    // instead of indexing past the end.
    if (result.get("content").array_value.size() == 1) {
      EXPECT_EQ(result.get("content").array_value[0].get_string("text", ""),
                result.get("structuredContent").dump_pretty());
    }
    return result;
  }

  JsonValue preflight(const fs::path& input) {
    return call("mml_preflight",
                R"({"input_paths":[)" + quoted(utf8(input)) + R"(],"exe_path":)"
                    + quoted(utf8(standin_)) + "}");
  }

  // Polls the job until it is no longer queued or running; every status result on the way.
  std::vector<JsonValue> poll_until_done(const std::string& job_id, int interval_ms = 100) {
    // Every poll is kept, so callers can inspect the progress sequence and not only the final
    // state.
    std::vector<JsonValue> polls;
    // When the 120 s deadline passes, the polls gathered so far are returned with the last one
    // still queued or running. The caller's status assertion then reports that.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(120);
    for (;;) {
      polls.push_back(call("mml_job_status", R"({"job_id":")" + job_id + R"("})"));
      const std::string status = polls.back().get("structuredContent").get_string("status", "");
      // Any other status ends the loop, including the empty string from a reply without a status,
      // so a malformed reply does not spin until the deadline.
      if ((status != "queued" && status != "running") || Clock::now() > give_up) {
        return polls;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    }
  }

  JsonValue recorded_request(const char* action) {
    return parse_json(read_text(root() / "record" / (std::string(action) + ".request.json")));
  }

  // Appended to failure messages: the server's stderr and the error log under the private
  // LOCALAPPDATA, each empty if absent.
  std::string diagnostics() const {
    return "\nstderr:\n" + read_text(root() / "stderr.txt") + "error log:\n"
           + read_text(root() / "local" / "Quorlin" / "logs" / "mcp_errors.log");
  }

  // Declared first, so it is taken before the temp folder and the processes exist and released
  // after both are gone.
  test::UninstallRegistryLock registry_lock_;
  test::ScopedTempDir temp_;
  fs::path standin_;
  // Null until start() runs, so the call helpers need start() first.
  std::unique_ptr<test::McpSession> session_;
  int next_id_ = 0;
};

TEST_F(WorkflowE2e, StatusPreflightScanChoiceParse) {
  start({{"QUORLIN_STANDIN_DELAY_MS", "400"}});
  const JsonValue status = call("mml_status", R"({"exe_path":)" + quoted(utf8(standin_)) + "}");
  EXPECT_EQ(status.get("structuredContent").get_string("code", ""), "status_ok") << diagnostics();

  // Preflight: stored under the request's own id.
  const JsonValue checked = call("mml_preflight",
                                 R"({"input_paths":[)" + quoted(" " + utf8(root() / "data") + " ")
                                     + R"(],"exe_path":)" + quoted(utf8(standin_)) + "}");
  EXPECT_EQ(checked.get("isError").dump(), "false");
  const JsonValue& preflight = checked.get("structuredContent");
  EXPECT_EQ(preflight.get_string("code", ""), "preflight_completed") << diagnostics();
  const std::string preflight_id = preflight.get_string("preflight_id", "");
  EXPECT_TRUE(is_hex_id(preflight_id)) << preflight.dump();
  const JsonValue preflight_request = recorded_request("preflight");
  // The stored preflight's id is the request_id the bridge call carried, so the two can be
  // matched.
  EXPECT_EQ(preflight_request.get_string("request_id", ""), preflight_id);
  EXPECT_EQ(preflight_request.get("input_files").dump(),
            JsonValue(JsonArray{utf8(root() / "data")}).dump());
  EXPECT_FALSE(preflight.contains("input_files"));

  // Scan: the started result, byte for byte around its own id and time.
  const JsonValue scan_started =
      call("mml_scan_start", R"({"preflight_id":")" + preflight_id + R"("})");
  const JsonValue& started = scan_started.get("structuredContent");
  const std::string scan_id = started.get_string("job_id", "");
  EXPECT_EQ(scan_started.get("isError").dump(), "false");
  // A job with no start time must say queued, and one with a start time must say running. The two
  // fields are checked against each other because the worker may or may not have picked the job up
  // yet.
  EXPECT_EQ(started.get("started_at_epoch").kind == JsonKind::Null ? "queued" : "running",
            started.get_string("status", ""));
  JsonValue expected = parse_json(
      R"({"code":"scan_job_started","finished_at_epoch":null,"job_kind":"scan",)"
      R"("must_relay":true,"next_action":"poll_job_status","ok":true,"poll_after_seconds":5,)"
      R"("user_message":"正在扫描可导出报表。请在 5 秒后查询状态；扫描完成后将报表清单交给用户选择。",)"
      R"("user_update_after_seconds":30,"workflow_stage":"scanning_reports"})");
  // These four values change from run to run, so they are copied from the reply. Every other key
  // and value must match exactly, because the whole dumps are compared.
  for (const char* own : {"job_id", "created_at_epoch", "started_at_epoch", "status"}) {
    expected.set(own, started.get(own));
  }
  EXPECT_EQ(started.dump(), expected.dump());

  // The second start while the scan runs is refused with that job.
  const JsonValue busy = call("mml_scan_start", R"({"preflight_id":")" + preflight_id + R"("})");
  // The refusal is still a tool result with structuredContent, and it names the running scan as
  // active_job.
  EXPECT_EQ(busy.get("isError").dump(), "true");
  EXPECT_EQ(busy.get("structuredContent").get_string("code", ""), "skill_busy");
  EXPECT_EQ(busy.get("structuredContent").get("active_job").get_string("job_id", ""), scan_id);

  const JsonValue scanned = poll_until_done(scan_id).back();
  const JsonValue& scan = scanned.get("structuredContent");
  ASSERT_EQ(scan.get_string("status", ""), "completed") << scan.dump() << diagnostics();
  EXPECT_EQ(scanned.get("isError").dump(), "false");
  EXPECT_EQ(scan.get_string("code", ""), "job_completed");
  // The whole array is compared, so both the names and their order matter.
  EXPECT_EQ(scan.get("available_reports").dump(),
            R"(["DSP BRD","LST ALARM","LST CELL","LST NEIGHBOR"])")
      << scan.dump();
  EXPECT_EQ(scan.get_string("next_action", ""), "ask_user_for_report_selection");
  // The scan's bridge call got its own request_id, different from the preflight's. The job result
  // reports that id.
  EXPECT_EQ(scan.get("result").get_string("request_id", ""),
            recorded_request("scan").get_string("request_id", ""));
  EXPECT_NE(recorded_request("scan").get_string("request_id", ""), preflight_id);

  // The user chose two reports; the parse shows its progress file rising.
  const fs::path out = root() / "out";
  const JsonValue parse_started =
      call("mml_parse_start",
           R"({"scan_job_id":")" + scan_id
               + R"(","reports":["LST CELL","DSP BRD"],)"
                 R"("output_path":)"
               + quoted(utf8(out))
               + R"(,"split_mode":"ALL","compress":true,"instruction":" 导出小区 "})");
  const JsonValue& parse = parse_started.get("structuredContent");
  ASSERT_EQ(parse.get_string("code", ""), "parse_job_started") << parse.dump() << diagnostics();
  EXPECT_EQ(parse.get_string("status_text", ""), "解析任务已创建，正在准备本地解析...");
  const std::string parse_id = parse.get_string("job_id", "");
  // Polls every 50 ms, half the default, to catch more intermediate progress values.
  const std::vector<JsonValue> polls = poll_until_done(parse_id, 50);
  // Starts below any percentage, so the first value always passes the non-decreasing check.
  double last = -1;
  std::vector<double> seen;
  for (const JsonValue& poll : polls) {
    const JsonValue& shown = poll.get("structuredContent");
    // A failed job stops the loop with diagnostics attached, since later polls would add nothing.
    if (shown.get_string("status", "") == "failed") {
      ADD_FAILURE() << shown.dump() << diagnostics();
      break;
    }
    EXPECT_EQ(poll.get("isError").dump(), "false");
    const JsonValue& percent = shown.get("progress").get("progress_percent");
    // Polls without a numeric percent, such as while still queued, are skipped.
    if (percent.kind == JsonKind::Double) {
      EXPECT_GE(percent.double_value, last) << shown.dump();
      last = percent.double_value;
      // Counts only changes, so repeated polls of one value are counted once. For example, 0, 0,
      // 40, 40, 100 gives seen = {0, 40, 100}, size 3, which meets the minimum.
      if (seen.empty() || seen.back() != last) {
        seen.push_back(last);
      }
    }
  }
  EXPECT_GE(seen.size(), 3u) << "progress values seen: " << seen.size();
  const JsonValue& done = polls.back().get("structuredContent");
  ASSERT_EQ(done.get_string("status", ""), "completed") << done.dump() << diagnostics();
  // Each report name becomes a file name with the space replaced by an underscore, in request
  // order: "LST CELL" gives LST_CELL.csv.
  const std::vector<std::string> csv = {utf8(out / "LST_CELL.csv"), utf8(out / "DSP_BRD.csv")};
  EXPECT_EQ(done.get("generated_outputs").dump(), JsonValue(JsonArray{csv[0], csv[1]}).dump());
  for (const std::string& file : csv) {
    EXPECT_TRUE(fs::is_regular_file(utf8_to_wide(file))) << file;
  }
  // 39 is the header's length: 37 characters plus CR LF.
  EXPECT_EQ(read_text(out / "DSP_BRD.csv").substr(0, 39),
            "CAB,SLOT,BOARD_TYPE,OPER_STATE,TEMP_C\r\n");

  // The parse request as the stand-in received it.
  const JsonValue request = recorded_request("parse");
  const std::string progress_path = request.get_string("progress_path", "");
  // Both sides go through UTF-8 and back, so the paths compare in the same form.
  EXPECT_EQ(fs::path(utf8_to_wide(progress_path)).parent_path(),
            fs::path(utf8_to_wide(utf8(root() / "temp" / "Quorlin" / "mcp_jobs"))));
  // The fixed fields of the request. ai_model_name joins the clientInfo name and version sent at
  // initialize, and the run-specific fields are set just below.
  JsonValue want = parse_json(
      R"({"action":"parse","ai_model_name":"e2e/1.0","compress_output":true,)"
      R"("instruction":"导出小区","integration":"mcp","mcp_server_version":"2.1.10",)"
      R"("output_format":"csv","reports":["LST CELL","DSP BRD"],"select_all_reports":false,)"
      R"("skill_id":"quorlin-veltane","skill_version":"2.1.10","split_mode":"all"})");
  want.set("input_files", JsonArray{utf8(root() / "data")});
  want.set("output_path", utf8(out));
  want.set("progress_path", progress_path);
  want.set("request_id", request.get("request_id"));
  EXPECT_EQ(request.dump(), want.dump());
  EXPECT_TRUE(is_hex_id(request.get_string("request_id", "")));
  // The progress file is named after the parse job id, as <job_id>.progress.json in that folder.
  EXPECT_EQ(progress_path,
            utf8(fs::path(utf8_to_wide(progress_path)).parent_path()
                 / utf8_to_wide(parse_id + ".progress.json")));

  // Closing the input must end the server with exit code 0 within 30 s.
  EXPECT_EQ(session_->close_and_wait(30000), 0);
}

TEST_F(WorkflowE2e, EndOfInputWhileAJobRunsExitsAtOnce) {
  start({{"QUORLIN_STANDIN_FAULT", "hang@scan"}});
  const JsonValue checked = preflight(root() / "data" / "site_a.txt");
  const std::string preflight_id = checked.get("structuredContent").get_string("preflight_id", "");
  const JsonValue started = call("mml_scan_start", R"({"preflight_id":")" + preflight_id + R"("})");
  ASSERT_EQ(started.get("structuredContent").get_string("code", ""), "scan_job_started")
      << diagnostics();
  // The worker's bridge starts the parser program, which hangs.
  const Clock::time_point asked = Clock::now();
  // Waits up to 20 s for a process started from the parser program's file name to appear.
  while (e2e::no_started_program_remains(L"Quorlin.exe", 0)
         && Clock::now() - asked < std::chrono::seconds(20)) {
    Sleep(100);
  }
  ASSERT_FALSE(e2e::no_started_program_remains(L"Quorlin.exe", 0)) << diagnostics();
  const Clock::time_point closed = Clock::now();
  // The server must exit within 10 s even though its job's processes still run, so it does not
  // wait for them.
  EXPECT_EQ(session_->close_and_wait(20000), 0);
  EXPECT_LT(Clock::now() - closed, std::chrono::seconds(10));
  // The bridge and the parser program run on, and neither holds the server's output: the
  // client sees its end at once.
  EXPECT_FALSE(e2e::no_started_program_remains(L"Quorlin.exe", 0));
  const Clock::time_point exited = Clock::now();
  // nullopt means end of output rather than a line. It must come at once, not after the 10 s read
  // timeout.
  EXPECT_EQ(session_->read_line(10000), std::nullopt);
  EXPECT_LT(Clock::now() - exited, std::chrono::seconds(3));
  // Ends the left-over bridge and parser processes so they do not outlive the test's folders.
  e2e::end_started_processes();
}

TEST_F(WorkflowE2e, RefusedStartsAndUnknownIds) {
  // An empty folder and a non-TXT file, for the two input refusals below.
  fs::create_directories(root() / "empty");
  std::ofstream(root() / "data" / "notes.log") << "x";
  start();
  // A TXT-only refusal is a -32602 error naming the path as given.
  const JsonValue refused = call_raw(
      "mml_preflight", R"({"input_paths":[)" + quoted(utf8(root() / "data" / "notes.log")) + "]}");
  // The non-TXT input is refused as invalid params. This is a JSON-RPC error rather than a tool
  // result, which is why call_raw is used.
  EXPECT_EQ(refused.get("error").get("code").dump(), "-32602");
  EXPECT_EQ(refused.get("error").get_string("message", ""),
            "只允许 TXT 输入：" + utf8(root() / "data" / "notes.log"));

  const JsonValue not_found =
      call("mml_scan_start", R"({"preflight_id":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(not_found.get("isError").dump(), "true");
  EXPECT_EQ(not_found.get("structuredContent").dump(),
            R"({"code":"preflight_not_found","message":"预检结果不存在或已过期。)"
            R"(请重新调用 mml_preflight。","next_action":"run_preflight","ok":false})");

  // A directory without TXT files: the stand-in refuses, the reply is stored all the same.
  const JsonValue empty = preflight(root() / "empty");
  EXPECT_EQ(empty.get("isError").dump(), "false");
  const JsonValue& reply = empty.get("structuredContent");
  EXPECT_EQ(reply.get_string("code", ""), "no_txt_files") << reply.dump() << diagnostics();
  const JsonValue not_ready = call(
      "mml_scan_start", R"({"preflight_id":")" + reply.get_string("preflight_id", "") + R"("})");
  EXPECT_EQ(not_ready.get("structuredContent").get_string("code", ""), "preflight_not_ready");
  EXPECT_EQ(not_ready.get("structuredContent").get_string("next_action", ""),
            "ask_user_for_input_paths");

  const JsonValue checked = preflight(root() / "data" / "site_b.txt");
  const JsonValue scan =
      call("mml_scan_start",
           R"({"preflight_id":")" + checked.get("structuredContent").get_string("preflight_id", "")
               + R"("})");
  // Upper-cases only the letters a–f of the real job id. The server treats the changed id as
  // unknown.
  std::string upper = scan.get("structuredContent").get_string("job_id", "");
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c;
  });
  const JsonValue unknown = call("mml_job_status", R"({"job_id":")" + upper + R"("})");
  EXPECT_EQ(unknown.get("isError").dump(), "true");
  EXPECT_EQ(unknown.get("structuredContent").dump(),
            R"({"code":"job_not_found","message":"任务不存在或已过期。","ok":false})");
  // Lets the real scan finish before closing, so close_and_wait does not race a running job.
  poll_until_done(scan.get("structuredContent").get_string("job_id", ""));
  EXPECT_EQ(session_->close_and_wait(30000), 0);
}

TEST_F(WorkflowE2e, ScanRefusedByTheParserProgramFails) {
  start();
  const fs::path input = root() / "data" / "site_a.txt";
  const JsonValue checked = preflight(input);
  // Deleted after a successful preflight: the stored preflight stays valid, but the scan finds no
  // input.
  fs::remove(input);
  const JsonValue started =
      call("mml_scan_start",
           R"({"preflight_id":")" + checked.get("structuredContent").get_string("preflight_id", "")
               + R"("})");
  const JsonValue last =
      poll_until_done(started.get("structuredContent").get_string("job_id", "")).back();
  const JsonValue& failed = last.get("structuredContent");
  EXPECT_EQ(last.get("isError").dump(), "true");
  EXPECT_EQ(failed.get_string("code", ""), "job_failed");
  EXPECT_EQ(failed.get("ok").dump(), "false");
  const std::string text = "找不到输入文件或目录：" + utf8(input);
  EXPECT_EQ(failed.get_string("message", ""), text) << failed.dump();
  EXPECT_EQ(failed.get_string("user_message", ""), text);
  EXPECT_EQ(failed.get_string("workflow_stage", ""), "failed");
  EXPECT_EQ(failed.get_string("next_action", ""), "inform_user_failed");
  EXPECT_EQ(failed.get("must_relay").dump(), "true");
  EXPECT_EQ(failed.get("result").get_string("code", ""), "input_not_found");
  EXPECT_EQ(session_->close_and_wait(30000), 0);
}

TEST_F(WorkflowE2e, ScanWhoseBridgeCallFailsIsLogged) {
  start({{"QUORLIN_STANDIN_FAULT", "exit:3@scan"}});
  const JsonValue checked = preflight(root() / "data" / "site_a.txt");
  const JsonValue started =
      call("mml_scan_start",
           R"({"preflight_id":")" + checked.get("structuredContent").get_string("preflight_id", "")
               + R"("})");
  const std::string job_id = started.get("structuredContent").get_string("job_id", "");
  const JsonValue last = poll_until_done(job_id).back();
  const JsonValue& failed = last.get("structuredContent");
  EXPECT_EQ(last.get("isError").dump(), "true");
  EXPECT_EQ(failed.get_string("status", ""), "failed");
  // A failed bridge call leaves no result. The user sees only an error id between fixed text.
  EXPECT_FALSE(failed.contains("result"));
  const std::string message = failed.get_string("message", "");
  const std::string prefix = "本地 报表扫描任务失败，错误编号：";
  const std::string suffix = "。详细信息已写入本机安全日志。";
  ASSERT_TRUE(message.starts_with(prefix) && message.ends_with(suffix)) << message;
  // Cuts the id out between the prefix and the suffix, whose lengths are taken in UTF-8 bytes like
  // the message.
  const std::string error_id =
      message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
  EXPECT_TRUE(is_hex_id(error_id)) << error_id;
  EXPECT_EQ(session_->close_and_wait(30000), 0);
  // Read after the server exits, so its writes to the log are complete.
  const std::string log = read_text(root() / "local" / "Quorlin" / "logs" / "mcp_errors.log");
  // The log line pairs the id shown to the user with the job id and ends there.
  EXPECT_NE(log.find("] " + error_id + " job:" + job_id + "\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mml

namespace mml {
namespace {

TEST_F(WorkflowE2e, PreflightWhoseBridgeCallFailsIsLoggedAndStoresNothing) {
  // The preflight bridge call fails. The tool reports mcp_tool_failed with an error id and stores
  // no preflight.
  start({{"QUORLIN_STANDIN_FAULT", "exit:3@preflight"}});
  const JsonValue result = preflight(root() / "data" / "site_a.txt");
  EXPECT_EQ(result.get("isError").dump(), "true");
  const JsonValue& failed = result.get("structuredContent");
  EXPECT_EQ(failed.get_string("code", ""), "mcp_tool_failed");
  const std::string error_id = failed.get_string("error_id", "");
  EXPECT_TRUE(is_hex_id(error_id)) << failed.dump();
  // The stand-in saw the request, and with it the id the preflight would have been stored
  // under: a scan start does not know it.
  const std::string preflight_id = recorded_request("preflight").get_string("request_id", "");
  ASSERT_TRUE(is_hex_id(preflight_id)) << diagnostics();
  const JsonValue scan = call("mml_scan_start", R"({"preflight_id":")" + preflight_id + R"("})");
  EXPECT_EQ(scan.get("isError").dump(), "true");
  EXPECT_EQ(scan.get("structuredContent").get_string("code", ""), "preflight_not_found")
      << scan.dump();
  EXPECT_EQ(session_->close_and_wait(30000), 0);
  const std::string log = read_text(root() / "local" / "Quorlin" / "logs" / "mcp_errors.log");
  // For a failed tool call, the log line names the request method instead of a job.
  EXPECT_NE(log.find("] " + error_id + " request:tools/call\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace mml
