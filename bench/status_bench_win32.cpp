// Latency of one mml_status round trip (client, server, bridge child, stand-in parser program
// and back) against two bare process starts of a trivial program, both in one run under one warm
// Wine server. The round trip starts two processes itself (the bridge child and the parser
// program), so two bare starts are the floor it is held against; the target is 1.5 at most.
//
// The server, the stand-in (Quorlin.exe) and this program lie in one folder (the e2e test
// folder of the build). The server is started once; the calls are then timed one by one. The
// bare starts run the stand-in without arguments, which exits with 2 at once.
//
//   status_bench.exe [calls]      (default 50)

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_win32.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/mcp_session.h"

namespace {

using bench::Clock;
using bench::median;
using bench::milliseconds_since;

// The stand-in started without arguments refuses at once with exit code 2.
bool start_bare(const std::wstring& program) {
  return bench::bare_start(L"\"" + program + L"\"") == 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const std::wstring dir = mml::own_exe_dir();
  const std::wstring server = dir + L"\\Quorlin_MCP_Server_V2.1.10.exe";
  const std::wstring standin = dir + L"\\Quorlin.exe";

  mml::test::McpSession session(server, {}, dir, dir + L"\\status_bench_stderr.txt");
  session.request(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{)"
                  R"("protocolVersion":"2025-11-25","capabilities":{},)"
                  R"("clientInfo":{"name":"status_bench","version":"1"}}})");
  const std::string call_prefix = R"({"jsonrpc":"2.0","method":"tools/call","params":{)"
                                  R"("name":"mml_status","arguments":{"exe_path":)"
                                  + mml::JsonValue(mml::wide_to_utf8(standin)).dump()
                                  + R"(}},"id":)";
  auto status_call = [&](int id) {
    const mml::JsonValue reply = session.request(call_prefix + std::to_string(id) + "}");
    return reply.get("result").get("structuredContent").get_string("code", "") == "status_ok";
  };

  // Warm-up: the first starts of each program fill Wine's and the file system's caches.
  for (int i = 0; i < 3; ++i) {
    if (!status_call(1000 + i) || !start_bare(standin)) {
      std::fprintf(stderr, "warm-up failed\n");
      return 1;
    }
  }

  std::vector<double> round_trips;
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    if (!status_call(i + 1)) {
      std::fprintf(stderr, "mml_status call %d failed\n", i + 1);
      return 1;
    }
    round_trips.push_back(milliseconds_since(start));
  }
  std::vector<double> bare_pairs;
  for (int i = 0; i < calls; ++i) {
    const Clock::time_point start = Clock::now();
    if (!start_bare(standin) || !start_bare(standin)) {
      std::fprintf(stderr, "bare start %d failed\n", i + 1);
      return 1;
    }
    bare_pairs.push_back(milliseconds_since(start));
  }

  std::printf("calls: %d\n", calls);
  std::printf("mml_status round trip:           median %.2f ms\n", median(round_trips));
  std::printf("two bare CreateProcessW + wait:  median %.2f ms\n", median(bare_pairs));
  std::printf("ratio round trip / two bare starts: %.3f (target <= 1.5)\n",
              median(round_trips) / median(bare_pairs));
  return session.close_and_wait(30000) == 0 ? 0 : 1;
}
