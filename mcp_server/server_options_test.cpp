/*
 * Table tests of parse_server_options and select_mode. Each case lists the arguments after the
 * program path and expects a mode and the three bridge values.
 */
#include "mcp_server/server_options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mml {
namespace {

// The expected values are compared as strings, so "" means the field stayed empty.
struct Case {
  std::vector<std::string> arguments;  // after the program path
  ServerMode mode;
  const char* client_exe;
  const char* request;
  const char* response;
};

// The cases show that options are matched whole and case-sensitively ("--VERSION" and
// "--version=1" are ignored), and that a value option swallows the argument after it. So
// "--bridge-client-exe --version" yields Stdio with the value "--version". A repeated
// "--bridge-request" keeps "b.json", and "--bridge-invoke" counts wherever it appears.
TEST(ServerOptions, ModesAndValues) {
  const Case cases[] = {
      {{}, ServerMode::Stdio, "", "", ""},
      {{"--stdio", "foo", "--VERSION", "--version=1"}, ServerMode::Stdio, "", "", ""},
      {{"--bridge-invoke", "--version"}, ServerMode::Version, "", "", ""},
      {{"--self-test", "--bridge-invoke", "--self-test"}, ServerMode::SelfTest, "", "", ""},
      {{"--version", "--self-test"}, ServerMode::Version, "", "", ""},
      {{"--bridge-client-exe", "--version"}, ServerMode::Stdio, "--version", "", ""},
      {{"--bridge-invoke", "--bridge-client-exe", "q.exe", "--bridge-request", "a.json"},
       ServerMode::BridgeIncomplete,
       "q.exe",
       "a.json",
       ""},
      {{"--bridge-invoke",
        "--bridge-client-exe",
        "q.exe",
        "--bridge-request",
        "a.json",
        "--bridge-response"},
       ServerMode::BridgeIncomplete,
       "q.exe",
       "a.json",
       ""},
      {{"--bridge-invoke",
        "--bridge-client-exe",
        "q.exe",
        "--bridge-request",
        "",
        "--bridge-response",
        "r.json"},
       ServerMode::BridgeIncomplete,
       "q.exe",
       "",
       "r.json"},
      {{"--bridge-response",
        "r.json",
        "--bridge-request",
        "a.json",
        "--bridge-request",
        "b.json",
        "--bridge-client-exe",
        "C:\\程序\\q.exe",
        "--bridge-invoke"},
       ServerMode::Bridge,
       "C:\\程序\\q.exe",
       "b.json",
       "r.json"},
      {{"--bridge-invoke",
        "--bridge-client-exe",
        "--bridge-request",
        "--bridge-request",
        "x",
        "--bridge-response",
        "--stdio"},
       ServerMode::Bridge,
       "--bridge-request",
       "x",
       "--stdio"},
  };
  for (const Case& c : cases) {
    // The program path is prepended because parsing starts at index 1.
    std::vector<std::string> arguments = {"Quorlin_MCP_Server.exe"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // The joined argument line makes a failing case identifiable in the test output.
    std::string trace;
    for (const std::string& a : arguments) {
      trace += a + " ";
    }
    SCOPED_TRACE(trace);
    const ServerOptions options = parse_server_options(arguments);
    EXPECT_EQ(select_mode(options), c.mode);
    EXPECT_EQ(options.bridge_client_exe, c.client_exe);
    EXPECT_EQ(options.bridge_request, c.request);
    EXPECT_EQ(options.bridge_response, c.response);
  }
}

// Here "--version" sits at index 0, the program-path slot, so it is never examined.
TEST(ServerOptions, ProgramPathIsNeverExamined) {
  EXPECT_EQ(select_mode(parse_server_options({"--version"})), ServerMode::Stdio);
  EXPECT_EQ(select_mode(parse_server_options({})), ServerMode::Stdio);
}

}  // namespace
}  // namespace mml
