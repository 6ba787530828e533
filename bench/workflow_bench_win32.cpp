// Two timings of mml_job_status through the real server under one warm Wine server:
//
// 1. Large results: a completed scan job whose stand-in result lists 5,000 and then 50,000
//    further report names, each with a quotation mark and a backslash (so every name needs
//    escapes), polled again and again. The poll must grow linearly with the result: the target
//    is t(50,000) / t(5,000) <= 12.
// 2. Progress: polls of a running parse job whose progress file is 1 MiB (the stand-in pads it
//    and then sits on it), interleaved with `ping` round trips of the same session; the
//    difference is the cost of reading and parsing the progress file in a poll.
//
// The server, the stand-in (Quorlin.exe) and this program lie in one folder (the e2e test
// folder of the build); the inputs are the sample MML files. Each part runs its own server
// session (the stand-in's settings are environment variables of the session).
//
//   workflow_bench.exe [polls]      (default 20)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_win32.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/mcp_session.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::milliseconds_since;
using mml::JsonValue;

std::wstring g_dir;

class Session {
 public:
  explicit Session(const mml::test::EnvChanges& env)
      : session_(g_dir + L"\\Quorlin_MCP_Server_V2.1.10.exe",
                 env,
                 g_dir,
                 g_dir + L"\\workflow_bench_stderr.txt") {
    session_.request(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{)"
                     R"("protocolVersion":"2025-11-25","capabilities":{},)"
                     R"("clientInfo":{"name":"workflow_bench","version":"1"}}})");
  }

  JsonValue call(const std::string& tool, const std::string& arguments) {
    const JsonValue reply = session_.request(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_)
                                                 + R"(,"method":"tools/call","params":{"name":")"
                                                 + tool + R"(","arguments":)" + arguments + "}}",
                                             600000);
    return reply.get("result").get("structuredContent");
  }

  // One poll split in two: until the reply line has arrived, and the client's parse of it.
  void timed_poll(const std::string& job_id, double* transfer_ms, double* parse_ms) {
    const Clock::time_point start = Clock::now();
    session_.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_)
                  + R"(,"method":"tools/call","params":{"name":"mml_job_status","arguments":)"
                  + R"({"job_id":")" + job_id + "\"}}}");
    const std::optional<std::string> line = session_.read_line(600000);
    *transfer_ms = milliseconds_since(start);
    const Clock::time_point parse_start = Clock::now();
    if (!line || mml::parse_json(*line).kind != mml::JsonKind::Object) {
      std::fprintf(stderr, "no reply to a poll\n");
      std::exit(1);
    }
    *parse_ms = milliseconds_since(parse_start);
  }

  void ping() {
    session_.request(R"({"jsonrpc":"2.0","id":)" + std::to_string(++id_) + R"(,"method":"ping"})");
  }

  // Preflight of the samples, then a job started by `start` (scan, or parse of `scan_id`).
  std::string scan_job() {
    const std::string standin = JsonValue(mml::wide_to_utf8(g_dir + L"\\Quorlin.exe")).dump();
    const std::string samples = JsonValue(mml::wide_to_utf8(g_dir + L"\\mml_samples")).dump();
    const JsonValue preflight =
        call("mml_preflight", R"({"input_paths":[)" + samples + R"(],"exe_path":)" + standin + "}");
    const JsonValue started =
        call("mml_scan_start",
             R"({"preflight_id":")" + preflight.get_string("preflight_id", "") + "\"}");
    return started.get_string("job_id", "");
  }

  JsonValue wait_for(const std::string& job_id, bool (*done)(const JsonValue&)) {
    for (;;) {
      JsonValue status = call("mml_job_status", R"({"job_id":")" + job_id + "\"}");
      if (done(status) || status.get_string("status", "") == "failed") {
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  bool close() { return session_.close_and_wait(60000) == 0; }

 private:
  mml::test::McpSession session_;
  int id_ = 0;
};

bool finished(const JsonValue& status) {
  return status.get_string("status", "") == "completed";
}

bool big_progress(const JsonValue& status) {
  return status.get_string("stage", "") == "reading_input";
}

// Median time of `polls` status polls of a completed scan job listing `extra` further names.
double large_result_poll(int extra, int polls, std::size_t* reply_bytes, double* client_parse_ms) {
  Session session({{"QUORLIN_STANDIN_EXTRA_REPORTS", std::to_string(extra)},
                   {"QUORLIN_STANDIN_DELAY_MS", std::nullopt},
                   {"QUORLIN_STANDIN_PROGRESS_PAD", std::nullopt}});
  const std::string job_id = session.scan_job();
  const JsonValue done = session.wait_for(job_id, finished);
  if (!finished(done)) {
    std::fprintf(stderr,
                 "scan with %d names did not complete: %s\n",
                 extra,
                 done.dump().substr(0, 300).c_str());
    std::exit(1);
  }
  *reply_bytes = done.dump().size();
  std::vector<double> times;
  std::vector<double> parses;
  for (int i = 0; i < polls; ++i) {
    double transfer = 0;
    double parse = 0;
    session.timed_poll(job_id, &transfer, &parse);
    times.push_back(transfer + parse);
    parses.push_back(parse);
  }
  session.close();
  *client_parse_ms = median(parses);
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const int polls = argc > 1 ? std::max(3, std::atoi(argv[1])) : 20;
  g_dir = mml::own_exe_dir();
  // The samples beside the programs, so that the stand-in reads a folder of this machine.
  std::error_code ignored;
  fs::create_directories(g_dir + L"\\mml_samples", ignored);
  for (const wchar_t* sample : {L"site_a.txt", L"site_b.txt"}) {
    // overwrite_existing fails with "File exists" under mingw's library: remove first.
    fs::remove(fs::path(g_dir) / L"mml_samples" / sample, ignored);
    fs::copy_file(fs::path(g_dir) / QUORLIN_BENCH_MML_DIR / sample,
                  fs::path(g_dir) / L"mml_samples" / sample);
  }

  std::size_t small_bytes = 0;
  std::size_t large_bytes = 0;
  double small_parse = 0;
  double large_parse = 0;
  const double small = large_result_poll(5000, polls, &small_bytes, &small_parse);
  const double large = large_result_poll(50000, polls, &large_bytes, &large_parse);
  std::printf("polls per size: %d\n", polls);
  std::printf(
      "completed scan, 5,000 names:   median %.2f ms (status object %zu bytes), of which "
      "this client's parse of the reply %.2f ms\n",
      small,
      small_bytes,
      small_parse);
  std::printf(
      "completed scan, 50,000 names:  median %.2f ms (status object %zu bytes), of which "
      "this client's parse of the reply %.2f ms\n",
      large,
      large_bytes,
      large_parse);
  std::printf("ratio 50,000 / 5,000: %.2f (target <= 12)\n", large / small);

  // A parse that sits on a 1 MiB progress file for 20 seconds per step.
  Session session({{"QUORLIN_STANDIN_EXTRA_REPORTS", std::nullopt},
                   {"QUORLIN_STANDIN_DELAY_MS", "20000"},
                   {"QUORLIN_STANDIN_PROGRESS_PAD", "1048576"}});
  const std::string scan_id = session.scan_job();
  // The scan waits its 20 seconds too before it answers.
  if (!finished(session.wait_for(scan_id, finished))) {
    std::fprintf(stderr, "scan for the parse did not complete\n");
    return 1;
  }
  const std::string out = JsonValue(mml::wide_to_utf8(g_dir + L"\\workflow_bench_out")).dump();
  const JsonValue parse =
      session.call("mml_parse_start",
                   R"({"scan_job_id":")" + scan_id + R"(","select_all_reports":true,"output_path":)"
                       + out + "}");
  const std::string parse_id = parse.get_string("job_id", "");
  const JsonValue running = session.wait_for(parse_id, big_progress);
  if (!big_progress(running)) {
    std::fprintf(stderr, "no 1 MiB progress file: %s\n", running.dump().substr(0, 300).c_str());
    return 1;
  }
  std::vector<double> poll_times;
  std::vector<double> ping_times;
  for (int i = 0; i < polls; ++i) {
    Clock::time_point start = Clock::now();
    const JsonValue status = session.call("mml_job_status", R"({"job_id":")" + parse_id + "\"}");
    poll_times.push_back(milliseconds_since(start));
    if (!status.contains("progress")) {
      std::fprintf(stderr, "a poll showed no progress\n");
      return 1;
    }
    start = Clock::now();
    session.ping();
    ping_times.push_back(milliseconds_since(start));
  }
  std::printf("running parse, 1 MiB progress file: poll median %.2f ms\n", median(poll_times));
  std::printf("ping round trip, same session:      median %.2f ms\n", median(ping_times));
  std::printf("difference: %.2f ms\n", median(poll_times) - median(ping_times));
  // The parse job still runs; ending the input ends the server at once.
  return session.close() ? 0 : 1;
}
