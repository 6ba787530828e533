/*
 * Checks the job rules against test::FakeWorkflow, which the assertions show fixes the clock at
 * 1700000000.0, hands out ids counting up from …01, keeps files in memory and holds each worker
 * until run_workers. Most tests start jobs through start_job and inspect copies via find_job. The
 * pruning tests instead fill state_.jobs and state_.preflights directly with made_job and hex_id.
 * The JobStatusObject tests feed handcrafted records and progress files to job_status_object, and
 * JobRace starts sixteen threads at once to confirm the single active slot.
 */
#include "mcp_server/jobs.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "mcp_server/error_log_capture_test.h"
#include "mcp_server/fake_workflow_test.h"
#include "mcp_server/server_state.h"

namespace mml {
namespace {

constexpr char kExe[] = "C:\\Quorlin\\Quorlin.exe";

JsonValue scan_request() {
  return parse_json(R"({"action":"scan","request_id":"r1","input_files":["C:\\a.txt"]})");
}

// A missing job records a test failure and yields a default record, so the test continues.
McpJob job_in(McpServerState& state, const std::string& id) {
  const std::optional<McpJob> job = find_job(state, id);
  EXPECT_TRUE(job.has_value()) << id;
  return job.value_or(McpJob());
}

class Jobs : public ::testing::Test {
 protected:
  // Declared before fake_, so the state exists when the fake is built around it.
  McpServerState state_;
  test::FakeWorkflow fake_{state_};
};

TEST_F(Jobs, QueuedScanStatusObject) {
  // A scan job has no progress file, so only the record's fields and the active defaults appear.
  // dump lists the keys sorted, and both later times are null.
  const JsonValue status = start_job(state_, kExe, scan_request(), "scan");
  EXPECT_EQ(status.dump(),
            R"({"code":"job_queued","created_at_epoch":1700000000.0,"finished_at_epoch":null,)"
            R"("job_id":"00000000000000000000000000000001","job_kind":"scan",)"
            R"("must_relay":false,"next_action":"poll_job_status","ok":true,)"
            R"("poll_after_seconds":5,"started_at_epoch":null,"status":"queued",)"
            R"("user_update_after_seconds":30})");
  const McpJob job = job_in(state_, "00000000000000000000000000000001");
  EXPECT_EQ(job.exe_path, kExe);
  EXPECT_TRUE(job.progress_path.empty());
  EXPECT_EQ(job.request.dump(), scan_request().dump());
  EXPECT_EQ(fake_.waiting_workers(), 1u);
  EXPECT_TRUE(fake_.files().empty());
}

TEST_F(Jobs, WorkerStoresTheResponse) {
  const std::string id = start_job(state_, kExe, scan_request(), "scan").get_string("job_id", "");
  // Set before the worker runs, so the start and finish times both take this value.
  fake_.set_now(1700000010.5);
  fake_.run_workers();
  const McpJob job = job_in(state_, id);
  EXPECT_EQ(job.status, "completed");
  EXPECT_EQ(job.started_at, 1700000010.5);
  EXPECT_EQ(job.finished_at, 1700000010.5);
  EXPECT_EQ(job.result.get_string("request_id", ""), "r1");
  EXPECT_TRUE(job.error.empty());
  ASSERT_EQ(fake_.calls().size(), 1u);
  EXPECT_EQ(fake_.calls()[0].exe_path, kExe);
  EXPECT_EQ(fake_.calls()[0].timeout_seconds, 86400);
  EXPECT_EQ(fake_.calls()[0].request.dump(), scan_request().dump());
}

// Each row traces ok truthiness and the choice of error text. For example, the string "true" is
// not truthy, so the job fails, and user_message "u" is taken before message "x".
TEST_F(Jobs, OkAndErrorTextOfTheResponse) {
  const struct {
    const char* response;
    const char* status;
    const char* error;
  } kCases[] = {
      {R"({"ok":true})", "completed", ""},
      {R"({"ok":1})", "completed", ""},
      {R"({"ok":1.0,"message":"x"})", "failed", "x"},
      {R"({"ok":"true","user_message":"u","message":"x"})", "failed", "u"},
      {R"({"user_message":"","message":"x"})", "failed", "x"},
      {R"({"ok":false,"user_message":false,"message":"x"})", "failed", "x"},
      {R"({"ok":false,"user_message":0,"message":0})", "failed", "MML 任务未完成。"},
      {R"({"ok":false,"user_message":true})", "failed", "True"},
      {R"({"ok":0,"user_message":3})", "failed", "3"},
      {R"({"ok":false})", "failed", "MML 任务未完成。"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.response);
    // The lambda holds `c` by reference. That is sound because run_workers finishes the job before
    // the next row.
    fake_.answer = [&](const JsonValue&) { return parse_json(c.response); };
    // Each start succeeds because the previous row's job has finished.
    const std::string id = start_job(state_, kExe, scan_request(), "scan").get_string("job_id", "");
    fake_.run_workers();
    const McpJob job = job_in(state_, id);
    EXPECT_EQ(job.status, c.status);
    EXPECT_EQ(job.error, c.error);
  }
}

TEST_F(Jobs, RequestIdOfTheStoredResponse) {
  // The response's own request_id wins. Without one in the request, null is stored.
  const struct {
    const char* request;
    const char* response;
    const char* stored;
  } kCases[] = {
      {R"({"request_id":"req"})", R"({"ok":true})", R"("req")"},
      {R"({"request_id":"req"})", R"({"ok":true,"request_id":"own"})", R"("own")"},
      {R"({"action":"scan"})", R"({"ok":true})", "null"},
  };
  for (const auto& c : kCases) {
    fake_.answer = [&](const JsonValue&) { return parse_json(c.response); };
    const std::string id =
        start_job(state_, kExe, parse_json(c.request), "scan").get_string("job_id", "");
    fake_.run_workers();
    const McpJob job = job_in(state_, id);
    ASSERT_TRUE(job.result.contains("request_id")) << c.request;
    EXPECT_EQ(job.result.get("request_id").dump(), c.stored);
  }
}

TEST_F(Jobs, FailedBridgeCallIsLoggedAndFailsTheJob) {
  for (const char* kind : {"scan", "parse"}) {
    SCOPED_TRACE(kind);
    // A fresh capture per kind, so exactly one entry is expected each time.
    test::ErrorLogCapture log;
    fake_.answer = [](const JsonValue&) -> JsonValue {
      throw std::runtime_error("桥接程序没有写出响应文件");
    };
    const std::string id = start_job(state_, kExe, scan_request(), kind).get_string("job_id", "");
    fake_.set_now(1700000100.0);
    fake_.run_workers();
    const McpJob job = job_in(state_, id);
    ASSERT_EQ(log.entries().size(), 1u);
    const test::LoggedError entry = log.entries()[0];
    EXPECT_EQ(entry.context, "job:" + id);
    EXPECT_NE(entry.text.find("桥接程序没有写出响应文件"), std::string::npos);
    EXPECT_EQ(job.status, "failed");
    // A thrown bridge call leaves no result.
    EXPECT_EQ(job.result.kind, JsonKind::Null);
    EXPECT_EQ(job.finished_at, 1700000100.0);
    EXPECT_EQ(job.error,
              std::string("本地 ") + (kind == std::string("scan") ? "报表扫描" : "解析")
                  + "任务失败，错误编号：" + entry.id + "。详细信息已写入本机安全日志。");
  }
}

TEST_F(Jobs, ParseJobWritesItsFirstProgressFile) {
  // The request's own progress_path is replaced by the job's path.
  JsonValue request = parse_json(R"({"action":"parse","progress_path":"C:\\elsewhere.json"})");
  const JsonValue status = start_job(state_, kExe, request, "parse");
  const std::string id = status.get_string("job_id", "");
  const std::string path = "C:\\Temp\\Quorlin\\mcp_jobs\\" + id + ".progress.json";
  EXPECT_EQ(fake_.files().at(path),
            R"({"elapsed_seconds":0.0,"next_action":"poll_job_status","poll_after_seconds":5,)"
            R"("progress_percent":0.0,"stage":"preparing","stage_progress_percent":0.0,)"
            R"("status":"queued","status_text":"解析任务已创建，正在准备本地解析...",)"
            R"("user_update_after_seconds":30})");
  const McpJob job = job_in(state_, id);
  EXPECT_EQ(job.progress_path, path);
  EXPECT_EQ(job.request.get_string("progress_path", ""), path);
  EXPECT_EQ(status.get_string("stage", ""), "preparing");
  EXPECT_EQ(status.get("progress_percent").dump(), "0.0");
  EXPECT_EQ(status.get_string("status_text", ""), kFirstProgressText);
  // The nested progress keeps its "queued" status; status is not a lifted name.
  EXPECT_EQ(status.get("progress").get_string("status", ""), "queued");
  // The lifted progress hints win over the defaults of an active job.
  EXPECT_EQ(status.get("poll_after_seconds").dump(), "5");
}

TEST_F(Jobs, SecondStartIsRefusedWhileAJobIsActive) {
  // No worker runs here, so the first job stays queued throughout.
  const JsonValue first = start_job(state_, kExe, scan_request(), "scan");
  for (const char* kind : {"scan", "parse"}) {
    SCOPED_TRACE(kind);
    try {
      start_job(state_, kExe, scan_request(), kind);
      ADD_FAILURE() << "no refusal";
    } catch (const McpJobBusyError& busy) {
      EXPECT_STREQ(busy.what(), "An MML parse job is already active");
      // Nothing changed since the first start, so the refusal's status matches it byte for byte.
      EXPECT_EQ(busy.job_status.dump(), first.dump());
    }
    EXPECT_EQ(state_.jobs.size(), 1u);
    EXPECT_EQ(fake_.waiting_workers(), 1u);
    // The refused parse start leaves no progress file behind.
    EXPECT_TRUE(fake_.files().empty());
  }
  // Once the held worker finishes, the slot is free again.
  fake_.run_workers();
  EXPECT_NO_THROW(start_job(state_, kExe, scan_request(), "scan"));
}

TEST_F(Jobs, FinishedStatusFreesTheSlotBeforeTheFinishedTime) {
  const std::string id = start_job(state_, kExe, scan_request(), "scan").get_string("job_id", "");
  {
    const std::lock_guard<std::mutex> lock(state_.job_mutex);
    // Completed status alone frees the slot, with finished_at still zero.
    state_.jobs[id].status = "completed";
  }
  EXPECT_NO_THROW(start_job(state_, kExe, scan_request(), "scan"));
}

TEST_F(Jobs, FailedWorkerStartLeavesNoTrace) {
  // The refused thread start must remove both the record and the parse progress file.
  fake_.fail_thread_start = true;
  EXPECT_THROW(start_job(state_, kExe, scan_request(), "parse"), std::runtime_error);
  EXPECT_TRUE(state_.jobs.empty());
  EXPECT_TRUE(fake_.files().empty());
  fake_.fail_thread_start = false;
  // The second start succeeds, so no stale queued record was left behind.
  EXPECT_NO_THROW(start_job(state_, kExe, scan_request(), "parse"));
}

TEST_F(Jobs, FailedProgressWriteStartsNothing) {
  // The write fails before the record is inserted, so no worker is handed out.
  fake_.fail_progress_write = true;
  EXPECT_THROW(start_job(state_, kExe, scan_request(), "parse"), std::runtime_error);
  EXPECT_TRUE(state_.jobs.empty());
  EXPECT_EQ(fake_.waiting_workers(), 0u);
}

TEST_F(Jobs, FindJobNeedsAnExactLowerCaseId) {
  const std::string id = start_job(state_, kExe, scan_request(), "scan").get_string("job_id", "");
  std::string upper = id;
  // The copy under an upper-case key is reachable only if find_job skipped its id check.
  upper.back() = 'A';
  state_.jobs[upper] = state_.jobs[id];
  EXPECT_TRUE(find_job(state_, id).has_value());
  // Upper case, 31 digits, 33 digits and the empty string are all refused.
  for (const std::string& bad : {upper, id.substr(1), id + "0", std::string()}) {
    EXPECT_FALSE(find_job(state_, bad).has_value()) << bad;
  }
}

// A table of jobs made directly, for the pruning rules.
McpJob made_job(const std::string& id, const char* status, double created, double finished) {
  McpJob job;
  job.id = id;
  job.kind = "parse";
  job.status = status;
  job.created_at = created;
  job.finished_at = finished;
  // Each job gets its own file path, so removals can be seen per job.
  job.progress_path = "C:\\p\\" + id;
  return job;
}

std::string hex_id(unsigned n) {
  char id[33];
  // Always 32 lower-case hex digits, and distinct for each n.
  std::snprintf(id, sizeof id, "%032x", n + 0x100000u);
  return id;
}

TEST_F(Jobs, PruningByAge) {
  const double now = 1700100000.0;
  fake_.set_now(now);
  // Finished exactly 86400 s ago, so it sits on the cutoff and is kept; job 2, half a second
  // older, goes along with its file.
  state_.jobs[hex_id(1)] = made_job(hex_id(1), "completed", 1, now - 86400.0);
  state_.jobs[hex_id(2)] = made_job(hex_id(2), "failed", 1, now - 86400.5);
  // Active jobs have finish time 0 and are never age-pruned.
  state_.jobs[hex_id(3)] = made_job(hex_id(3), "running", 1, 0);
  state_.jobs[hex_id(4)] = made_job(hex_id(4), "queued", 1, 0);
  for (unsigned i = 1; i <= 4; ++i) {
    fake_.put_file("C:\\p\\" + hex_id(i), "{}");
  }
  // Preflight 5 sits exactly on the cutoff and stays; preflight 6, 0.001 s older, is removed.
  state_.preflights[hex_id(5)] = {hex_id(5), JsonValue(), "", JsonValue(), now - 86400.0};
  state_.preflights[hex_id(6)] = {hex_id(6), JsonValue(), "", JsonValue(), now - 86400.001};
  prune_jobs_and_preflights(state_);
  EXPECT_EQ(state_.jobs.count(hex_id(1)), 1u);
  EXPECT_EQ(state_.jobs.count(hex_id(2)), 0u);
  EXPECT_EQ(state_.jobs.count(hex_id(3)), 1u);
  EXPECT_EQ(state_.jobs.count(hex_id(4)), 1u);
  // Four files minus job 2's leaves three.
  EXPECT_EQ(fake_.files().size(), 3u);
  EXPECT_EQ(fake_.files().count("C:\\p\\" + hex_id(2)), 0u);
  EXPECT_EQ(state_.preflights.count(hex_id(5)), 1u);
  EXPECT_EQ(state_.preflights.count(hex_id(6)), 0u);
}

TEST_F(Jobs, PruningByNumberKeepsTheNewestFinished) {
  const double now = 1700100000.0;
  fake_.set_now(now);
  // Created in an order unrelated to the ids; one old running job among them.
  for (unsigned i = 0; i < 150; ++i) {
    // Since 37 and 150 are coprime, (i*37)%150 is a permutation of 0–149, so creation times are
    // distinct and unrelated to id order. All are too recent for age pruning.
    const double created = now - 1000.0 + static_cast<double>((i * 37) % 150);
    state_.jobs[hex_id(i)] = made_job(hex_id(i), i % 2 ? "completed" : "failed", created, now - 1);
    fake_.put_file("C:\\p\\" + hex_id(i), "{}");
    state_.preflights[hex_id(i)] = {hex_id(i), JsonValue(), "", JsonValue(), created};
  }
  // The running job is the oldest by creation time but is not a candidate.
  state_.jobs[hex_id(999)] = made_job(hex_id(999), "running", 5, 0);
  // With no path, pruning touches no file for this job.
  state_.jobs[hex_id(999)].progress_path.clear();
  prune_jobs_and_preflights(state_);
  ASSERT_EQ(state_.jobs.size(), 100u);
  EXPECT_EQ(state_.jobs.count(hex_id(999)), 1u);
  EXPECT_EQ(state_.preflights.size(), 100u);
  for (unsigned i = 0; i < 150; ++i) {
    // 151 jobs, keep 100: the 51 finished jobs with offsets 0–50 go. Preflights number 150, so
    // only offsets 0–49 go.
    const bool young = (i * 37) % 150 >= 51;  // the 99 finished jobs created last survive
    EXPECT_EQ(state_.jobs.count(hex_id(i)), young ? 1u : 0u) << i;
    EXPECT_EQ(fake_.files().count("C:\\p\\" + hex_id(i)), young ? 1u : 0u) << i;
    EXPECT_EQ(state_.preflights.count(hex_id(i)), (i * 37) % 150 >= 50 ? 1u : 0u) << i;
  }
  // A start prunes before it adds: with 150 finished jobs and none active, 101 remain.
  state_.jobs.erase(hex_id(999));
  // Assigning 150 keys over the 99 survivors gives 150 finished jobs.
  for (unsigned i = 0; i < 150; ++i) {
    state_.jobs[hex_id(i)] = made_job(hex_id(i), "completed", static_cast<double>(i), now - 1);
  }
  start_job(state_, kExe, scan_request(), "scan");
  EXPECT_EQ(state_.jobs.size(), 101u);
  // Pruning removes the 50 created at 0–49 before the new job is added, giving 100 + 1.
  EXPECT_EQ(state_.jobs.count(hex_id(49)), 0u);
  EXPECT_EQ(state_.jobs.count(hex_id(50)), 1u);
}

TEST_F(Jobs, OldActiveJobsAreNeverPruned) {
  fake_.set_now(1800000000.0);
  for (unsigned i = 0; i < 120; ++i) {
    // Every finished job ended long before the cutoff. The running one, though just as old by
    // creation time, stays.
    state_.jobs[hex_id(i)] = made_job(hex_id(i), i ? "completed" : "running", 0.5, i ? 1.0 : 0);
  }
  prune_jobs_and_preflights(state_);
  ASSERT_EQ(state_.jobs.size(), 1u);
  EXPECT_EQ(state_.jobs.begin()->second.status, "running");
}

TEST(JobStatusObject, WhichWriteWins) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  McpJob job;
  job.id = "0123456789abcdef0123456789abcdef";
  job.kind = "parse";
  job.status = "running";
  job.created_at = 1.5;
  job.started_at = 2.0;
  job.progress_path = "P";
  // email and found_exe in the result are expected to vanish under strip_sensitive_keys; code and
  // message are not lifted names.
  job.result = parse_json(
      R"({"ok":true,"code":"c","message":"m","workflow_stage":"w","next_action":"from_result",)"
      R"("must_relay":true,"user_message":"u","available_reports":["A"],)"
      R"("elapsed_seconds":9,"generated_outputs":[{"email":"x","f":"C:\\o.csv"}],)"
      R"("other":1,"found_exe":"C:\\Q.exe"})");
  // traceback and status_detail.logs are likewise stripped. The file's next_action,
  // elapsed_seconds and poll_after_seconds override the result's, while the result's must_relay
  // true survives the false default.
  fake.put_file("P",
                R"({"stage":"exporting","progress_percent":50.5,"status_text":"s",)"
                R"("elapsed_seconds":3.5,"poll_after_seconds":10,"next_action":"from_file",)"
                R"("traceback":"t","status_detail":{"logs":"l","n":1}})");
  JsonValue status = job_status_object(job, fake.services());
  EXPECT_EQ(status.dump(),
            R"({"available_reports":["A"],"code":"job_running","created_at_epoch":1.5,)"
            R"("elapsed_seconds":3.5,"finished_at_epoch":null,)"
            R"("generated_outputs":[{"f":"C:\\o.csv"}],"job_id":")"
                + job.id
                + R"(","job_kind":"parse","must_relay":true,"next_action":"from_file","ok":true,)"
                  R"("poll_after_seconds":10,"progress":{"elapsed_seconds":3.5,)"
                  R"("next_action":"from_file","poll_after_seconds":10,"progress_percent":50.5,)"
                  R"("stage":"exporting","status_detail":{"n":1},"status_text":"s"},)"
                  R"("progress_percent":50.5,"result":{"available_reports":["A"],"code":"c",)"
                  R"("elapsed_seconds":9,"generated_outputs":[{"f":"C:\\o.csv"}],"message":"m",)"
                  R"("must_relay":true,"next_action":"from_result","ok":true,"other":1,)"
                  R"("user_message":"u","workflow_stage":"w"},"stage":"exporting",)"
                  R"("started_at_epoch":2.0,"status":"running","status_text":"s",)"
                  R"("user_message":"u","user_update_after_seconds":30,"workflow_stage":"w"})");

  // A failed job's own text wins over the result and the file.
  job.status = "failed";
  job.finished_at = 4.0;
  job.error = "E";
  status = job_status_object(job, fake.services());
  EXPECT_EQ(status.get("ok").dump(), "false");
  EXPECT_EQ(status.get_string("code", ""), "job_failed");
  EXPECT_EQ(status.get_string("message", ""), "E");
  EXPECT_EQ(status.get_string("user_message", ""), "E");
  EXPECT_EQ(status.get_string("workflow_stage", ""), "failed");
  EXPECT_EQ(status.get_string("next_action", ""), "inform_user_failed");
  EXPECT_EQ(status.get("must_relay").dump(), "true");
  EXPECT_EQ(status.get("finished_at_epoch").dump(), "4.0");
  // Progress members are lifted whatever the status. A failed job gets no defaults, so
  // user_update_after_seconds is absent.
  EXPECT_EQ(status.get("poll_after_seconds").dump(), "10");
  EXPECT_FALSE(status.contains("user_update_after_seconds"));
}

TEST(JobStatusObject, UnreadableProgressIsSwallowed) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  McpJob job;
  job.id = "0123456789abcdef0123456789abcdef";
  job.kind = "parse";
  job.status = "completed";
  job.progress_path = "P";
  job.result = parse_json(R"({"ok":true,"next_action":"inform_user_completed"})");
  // An array, a torn object, an empty file, a string and null each yield no progress, while result
  // lifting still works.
  const char* const kFiles[] = {"[1,2]", "{\"stage\":\"expo", "", "\"text\"", "null"};
  for (const char* content : kFiles) {
    SCOPED_TRACE(content);
    fake.put_file("P", content);
    const JsonValue status = job_status_object(job, fake.services());
    EXPECT_FALSE(status.contains("progress"));
    EXPECT_FALSE(status.contains("stage"));
    EXPECT_EQ(status.get_string("next_action", ""), "inform_user_completed");
  }
  // A missing file makes the read throw, and that failure is swallowed too.
  fake.services().remove_file("P");
  EXPECT_FALSE(job_status_object(job, fake.services()).contains("progress"));
}

TEST_F(Jobs, StatusToolAnswers) {
  fake_.answer = [](const JsonValue&) { return parse_json(R"({"ok":false,"message":"no"})"); };
  const std::string id = start_job(state_, kExe, scan_request(), "scan").get_string("job_id", "");
  JsonValue arguments = JsonValue::make_object();
  arguments.set("job_id", id);
  // Before the worker runs, the job is queued and the reply is not an error.
  EXPECT_EQ(tool_mml_job_status(state_, arguments).get("isError").dump(), "false");
  fake_.run_workers();
  const JsonValue failed = tool_mml_job_status(state_, arguments);
  EXPECT_EQ(failed.get("isError").dump(), "true");
  EXPECT_EQ(failed.get("structuredContent").get_string("code", ""), "job_failed");

  std::string upper = id;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Upper-casing leaves the digits unchanged, so the final F is what fails the lower-case check.
  upper.back() = 'F';
  // A wrong-case id, an integer and null all give the same job_not_found reply.
  for (const JsonValue& bad : {JsonValue(upper), JsonValue(1), JsonValue()}) {
    arguments.set("job_id", bad);
    EXPECT_EQ(tool_mml_job_status(state_, arguments).dump(),
              R"({"content":[{"text":"{\n  \"code\": \"job_not_found\",\n  \"message\": )"
              R"(\"任务不存在或已过期。\",\n  \"ok\": false\n}","type":"text"}],"isError":true,)"
              R"("structuredContent":{"code":"job_not_found","message":"任务不存在或已过期。",)"
              R"("ok":false}})");
  }
}

TEST(JobRace, ExactlyOneOfManySimultaneousStartsWins) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  constexpr int kThreads = 16;
  std::atomic<int> ready{0};
  std::atomic<int> started{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The threads wait here until all sixteen are ready, so the starts overlap as closely as
      // possible.
      ++ready;
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      try {
        start_job(state, kExe, scan_request(), i % 2 ? "scan" : "parse");
        ++started;
      } catch (const McpJobBusyError& error) {
        // No assertions on these threads: the mingw GoogleTest is not thread-safe.
        if (error.job_status.get_string("status", "") == "queued") {
          ++busy;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(started.load(), 1);
  EXPECT_EQ(busy.load(), kThreads - 1);
  ASSERT_EQ(state.jobs.size(), 1u);
  const McpJob& job = state.jobs.begin()->second;
  EXPECT_EQ(job.status, "queued");
  EXPECT_EQ(fake.waiting_workers(), 1u);
  // Only the winner's progress file exists, if it was a parse.
  EXPECT_EQ(fake.files().size(), job.kind == "parse" ? 1u : 0u);
  fake.run_workers();
  EXPECT_EQ(state.jobs.begin()->second.status, "completed");
}

}  // namespace
}  // namespace mml
