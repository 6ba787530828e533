/*
 * Tests the request header's members, and that every bridge reply is stored under the id the
 * server made. Also tests that a throwing bridge call leaves the table untouched, that lookups
 * demand the exact id form, and the two pruning rules applied before a new record goes in: age
 * beyond 24 hours and a cap of 100. A FakeWorkflow attached to the state supplies the bridge
 * answers, the clock and the files.
 */
#include "mcp_server/preflight.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "mcp_server/fake_workflow_test.h"
#include "mcp_server/job_starts.h"
#include "mcp_server/server_state.h"

namespace mml {
namespace {

TEST(Preflight, RequestHeader) {
  // The expected text lists members alphabetically rather than in the order they are set, so the
  // comparison relies on `dump` writing keys in sorted order.
  EXPECT_EQ(build_request_header("parse", "model/1", "abc").dump(),
            R"({"action":"parse","ai_model_name":"model/1","integration":"mcp",)"
            R"("mcp_server_version":"2.1.10","request_id":"abc","skill_id":"quorlin-veltane",)"
            R"("skill_version":"2.1.10"})");
}

TEST(Preflight, StoresEveryReplyUnderItsRequestId) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  // The first reply carries its own `preflight_id`, which must be replaced. The second fails with
  // `ok` false and must still be stored and returned as a non-error result.
  const char* const kReplies[] = {
      R"({"ok":true,"code":"preflight_completed","preflight_id":"theirs"})",
      R"({"ok":false,"code":"input_not_found","next_action":"ask_user_for_input_paths"})",
  };
  JsonValue arguments = parse_json(R"({"model_name":" m "})");
  std::vector<std::string> ids;
  for (const char* reply : kReplies) {
    SCOPED_TRACE(reply);
    // The lambda captures the loop variable by reference, so each pass answers with that pass's
    // reply.
    fake.answer = [&](const JsonValue&) { return parse_json(reply); };
    const JsonValue result = run_preflight(state, arguments, "C:\\Q.exe", {"C:\\b", "C:\\a.txt"});
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(result.get("isError").dump(), "false");
    const std::string id = shown.get_string("preflight_id", "");
    ids.push_back(id);
    // The lookup succeeds only if the shown `preflight_id` is the server's hex id; the program's
    // own "theirs" would fail `is_hex_id`.
    const std::optional<PreflightRecord> record = find_preflight(state, id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->request.get_string("request_id", ""), id);
    EXPECT_EQ(record->request.get_string("action", ""), "preflight");
    EXPECT_EQ(record->request.get_string("ai_model_name", ""), "m");
    EXPECT_EQ(record->request.get("input_files").dump(), R"(["C:\\b","C:\\a.txt"])");
    EXPECT_EQ(record->exe_path, "C:\\Q.exe");
    EXPECT_EQ(record->reply.dump(), shown.dump());
    EXPECT_EQ(fake.calls().back().request.dump(), record->request.dump());
    // 120 is `kPreflightTimeoutSeconds`.
    EXPECT_EQ(fake.calls().back().timeout_seconds, 120);
  }
  // Each call takes a new id from the services, so the two records never overwrite each other.
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(state.preflights.size(), 2u);
}

// Gives 32 lower-case hex digits, offset so that `n` = 0 still gives a nonzero value. For example,
// `n` = 1 prints 0x100001 as 26 zeros followed by "100001".
std::string hex_id(unsigned n) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", n + 0x100000u);
  return id;
}

// Brace-initialised in member order: id, request, exe_path, reply, created_at.
PreflightRecord made_preflight(const std::string& id, double created_at) {
  return {
      id, JsonValue(), "C:\\Q.exe", parse_json(R"({"code":"preflight_completed"})"), created_at};
}

// A failed bridge call leaves the table as it was: the id the request carried is unknown to a
// scan start, and nothing was pruned either.
TEST(Preflight, FailedBridgeCallStoresNothing) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  const double now = 1700100000.0;
  fake.set_now(now);
  // Older than 24 hours, yet still present after the call, because pruning runs only after the
  // bridge replies.
  state.preflights[hex_id(1)] = made_preflight(hex_id(1), now - 90000.0);
  state.preflights[hex_id(2)] = made_preflight(hex_id(2), now - 10.0);
  fake.answer = [](const JsonValue&) -> JsonValue { throw std::runtime_error("timeout"); };
  EXPECT_THROW(run_preflight(state, JsonValue::make_object(), "C:\\Q.exe", {"C:\\a.txt"}),
               std::runtime_error);
  ASSERT_EQ(fake.calls().size(), 1u);
  // The id was made and sent even though nothing was stored under it.
  const std::string id = fake.calls()[0].request.get_string("request_id", "");
  ASSERT_TRUE(is_hex_id(id)) << id;
  EXPECT_EQ(state.preflights.size(), 2u);
  EXPECT_EQ(state.preflights.count(hex_id(1)), 1u);
  EXPECT_EQ(state.preflights.count(hex_id(2)), 1u);

  JsonValue arguments = JsonValue::make_object();
  arguments.set("preflight_id", id);
  // A scan start naming that unstored id reports `preflight_not_found` and starts no job.
  EXPECT_EQ(tool_mml_scan_start(state, arguments).get("structuredContent").get_string("code", ""),
            "preflight_not_found");
  EXPECT_TRUE(state.jobs.empty());
}

// Storing a preflight prunes first: records created more than 24 hours before now go (one
// created exactly 24 hours before stays), and so do finished jobs of that age.
TEST(Preflight, StoringPrunesOldPreflightsAndJobs) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  const double now = 1700100000.0;
  fake.set_now(now);
  // Exactly 86400 seconds old stays; 86400.001 seconds old, on the next line, goes.
  state.preflights[hex_id(1)] = made_preflight(hex_id(1), now - 86400.0);
  state.preflights[hex_id(2)] = made_preflight(hex_id(2), now - 86400.001);
  state.preflights[hex_id(3)] = made_preflight(hex_id(3), now - 10.0);
  McpJob old_job;
  old_job.id = hex_id(4);
  old_job.kind = "parse";
  old_job.status = "completed";
  // The job finished 86401 seconds ago, so it is past the age limit. Its progress file is placed
  // in the fake file system to show that pruning deletes it too.
  old_job.finished_at = now - 86401.0;
  old_job.progress_path = "C:\\p\\old.progress.json";
  state.jobs[old_job.id] = old_job;
  fake.put_file(old_job.progress_path, "{}");

  const std::string id = run_preflight(state, JsonValue::make_object(), "C:\\Q.exe", {"C:\\a.txt"})
                             .get("structuredContent")
                             .get_string("preflight_id", "");
  std::vector<std::string> kept;
  for (const auto& entry : state.preflights) {
    kept.push_back(entry.first);
  }
  // Key order of the table, so the new id the fake hands out must sort below the offset ids from
  // `hex_id`.
  EXPECT_EQ(kept, (std::vector<std::string>{id, hex_id(1), hex_id(3)}));
  EXPECT_EQ(state.preflights.at(id).created_at, now);
  EXPECT_TRUE(state.jobs.empty());
  EXPECT_TRUE(fake.files().empty());
}

// Beyond 100, the oldest preflights go before the new one is stored: 101 remain.
TEST(Preflight, StoringPrunesTheOldestBeyondOneHundred) {
  McpServerState state;
  test::FakeWorkflow fake(state);
  const double now = 1700100000.0;
  fake.set_now(now);
  // Created in an order unrelated to the ids; rank 0 is the oldest.
  const auto rank = [](unsigned i) { return (i * 37) % 105; };
  for (unsigned i = 0; i < 105; ++i) {
    state.preflights[hex_id(i)] = made_preflight(hex_id(i), now - 1000.0 + rank(i));
  }
  const std::string id = run_preflight(state, JsonValue::make_object(), "C:\\Q.exe", {"C:\\a.txt"})
                             .get("structuredContent")
                             .get_string("preflight_id", "");
  EXPECT_EQ(state.preflights.size(), 101u);
  EXPECT_EQ(state.preflights.count(id), 1u);
  for (unsigned i = 0; i < 105; ++i) {
    // The 105 records are cut to the 100 newest, so ranks 0–4 go; adding the new record then makes
    // 101.
    EXPECT_EQ(state.preflights.count(hex_id(i)), rank(i) >= 5 ? 1u : 0u) << "rank " << rank(i);
  }
}

TEST(Preflight, FindNeedsAnExactLowerCaseId) {
  McpServerState state;
  const std::string id = "0123456789abcdef0123456789abcdef";
  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  state.preflights[id] = {id, JsonValue(), "", JsonValue(), 1};
  // The upper-case key sits in the table, so its absence from the results can only come from the
  // id check.
  state.preflights[upper] = {upper, JsonValue(), "", JsonValue(), 1};
  EXPECT_TRUE(find_preflight(state, id).has_value());
  // Upper case, 31 digits and 33 digits are each refused.
  for (const std::string& bad : {upper, id.substr(1), id + "0"}) {
    EXPECT_FALSE(find_preflight(state, bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace mml
