// The bridge chain through the real programs: invoke_bridge with the server executable as the
// bridge and the stand-in as the parser program, and the server's --bridge-invoke mode run
// directly on good and bad inputs. Every test runs in a private temporary directory and ends by
// checking that no bridge work directory is left in it.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge_client.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "core/locator.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

namespace fs = std::filesystem;

// Every rejection the bridge mode prints on standard error begins with this prefix; the tests
// append the expected exception text to it.
constexpr char kRejected[] = "[quorlin-veltane] bridge invocation rejected: ";
constexpr char kInvalidArgument[] = "std::invalid_argument: ";
constexpr char kRuntimeError[] = "std::runtime_error: ";
constexpr char kNoObject[] = "EXE 返回的 Skill 响应不是 JSON 对象。";
// 2097152 is 2 × 1024 × 1024. A request of exactly this many bytes is accepted, and one byte more
// is rejected with the over-limit message.
constexpr std::size_t kMaxRequestBytes = 2097152;

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

JsonValue status_request() {
  JsonValue request = JsonValue::make_object();
  request.set("action", "status");
  request.set("ai_model_name", "e2e/1.0");
  request.set("skill_id", "quorlin-veltane");
  request.set("skill_version", "2.1.10");
  return request;
}

// preflight_request starts from status_request, replaces the action and adds a fixed 32-character
// request id. It also adds an input_files array that holds the one given path as UTF-8.
JsonValue preflight_request(const fs::path& input) {
  JsonValue request = status_request();
  request.set("action", "preflight");
  request.set("request_id", "0123456789abcdef0123456789abcdef");
  JsonValue inputs = JsonValue::make_array();
  inputs.push_back(utf8(input));
  request.set("input_files", inputs);
  return request;
}

class BridgeE2eTest : public testing::Test {
 protected:
  // The check runs after every test, so no test may leave a "quorlin-veltane-" work directory in
  // the private temporary folder, whether the test passed or failed.
  void TearDown() override { EXPECT_EQ(temp_.bridge_work_dirs(), std::vector<std::string>{}); }

  fs::path in_temp(const fs::path& relative) const { return temp_.path() / relative; }

  // The server's bridge mode run directly.
  ProcessResult run_bridge_mode(const fs::path& parser,
                                const fs::path& request,
                                const fs::path& response) {
    // Bridge mode reads the request from a file and writes the response to a file. The tests check
    // only its exit code, its standard error tail and whether the response file exists.
    return run_process({utf8(e2e::server_exe()),
                        "--bridge-invoke",
                        "--bridge-client-exe",
                        utf8(parser),
                        "--bridge-request",
                        utf8(request),
                        "--bridge-response",
                        utf8(response)},
                       60);
  }

  JsonValue invoke(const JsonValue& request, std::int32_t limit = 60) {
    return invoke_bridge(e2e::server_exe().wstring(), parser_.wstring(), request, limit);
  }

  e2e::PrivateTemp temp_;
  const fs::path parser_ =
      e2e::copy_program(e2e::standin_exe(), temp_.path() / L"parser", L"Quorlin.exe");
};

TEST_F(BridgeE2eTest, InvokeBridgeRunsTheParserProgramThroughTheServer) {
  const JsonValue status = invoke(status_request());
  EXPECT_EQ(status.get("ok").kind, JsonKind::Bool);
  EXPECT_TRUE(status.get("ok").bool_value);
  EXPECT_EQ(status.get_string("version", ""), "2.1.10");

  const JsonValue preflight = invoke(preflight_request(e2e::mml_samples_dir()));
  EXPECT_EQ(preflight.get_string("code", ""), "preflight_completed");
  // The sample folder holds two MML files, so a preflight over the folder counts 2.
  EXPECT_EQ(preflight.get("file_count").int_value, 2);
}

// A refusal reaches the caller of invoke_bridge as a JSON object with ok false. The same request
// run through bridge mode directly exits with the parser program's code 1 and writes nothing on
// standard error.
TEST_F(BridgeE2eTest, ARefusalComesBackWithTheParserProgramsExitCode) {
  const JsonValue request = preflight_request(in_temp(L"missing.txt"));
  const JsonValue refusal = invoke(request);
  EXPECT_FALSE(refusal.get("ok").bool_value);
  EXPECT_EQ(refusal.get_string("code", ""), "input_not_found");

  // Bridge mode takes the request only as a file path, so the refused request is written out
  // first.
  write_file(in_temp(L"request.json").wstring(), request.dump_pretty());
  const ProcessResult bridge =
      run_bridge_mode(parser_, in_temp(L"request.json"), in_temp(L"response.json"));
  EXPECT_EQ(bridge.exit_code, 1);
  EXPECT_EQ(bridge.stderr_tail, "");
}

// A request file of `size` bytes holding a JSON object.
std::string request_of_size(std::size_t size) {
  // Padding with trailing spaces keeps the text a valid JSON object of exactly `size` bytes, as
  // long as `size` is at least the dumped length.
  std::string text = status_request().dump();
  text.resize(size, ' ');
  return text;
}

TEST_F(BridgeE2eTest, AcceptsWhatItsChecksAllow) {
  struct Case {
    const char* what;
    fs::path parser;
    std::string request;
    std::optional<std::string> fault;
    bool response_already_there;
    int exit_code;
  };
  const fs::path old = e2e::standin_old_exe();
  const Case cases[] = {
      {"a request of exactly 2 MiB", parser_, request_of_size(kMaxRequestBytes), {}, false, 0},
      {"a fourth version part",
       e2e::copy_program(parser_, in_temp(L"four"), L"Quorlin_V2.1.10.7.exe"),
       status_request().dump(),
       {},
       false,
       0},
      // The folder's version decides, whatever the resource (1.3.7.0) says.
      {"a versioned folder",
       e2e::copy_program(old, in_temp(L"Quorlin_v2.1.10"), L"Quorlin.exe"),
       status_request().dump(),
       {},
       false,
       0},
      // A response file that stands after the run lets the exit code through, all 32 bits.
      {"exit code 5", parser_, status_request().dump(), "exit:5", true, 5},
      {"exit code 0xC0000005",
       parser_,
       status_request().dump(),
       "exit:3221225477",
       true,
       -1073741819},
  };
  // The request file is rewritten for every case. Each case gets its own response folder, named
  // after c.what, so no case sees an earlier case's response.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path request = in_temp(L"request.json");
    // In folders that do not exist yet: the bridge creates them.
    const fs::path response = in_temp(L"out") / c.what / L"response.json";
    write_file(request.wstring(), c.request);
    // These cases pre-create the response file. This way a file still exists after a faulted run
    // that may write none, and the run's exit code is passed through.
    if (c.response_already_there) {
      write_file(response.wstring(), "{}");
    }
    const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", c.fault);
    const ProcessResult bridge = run_bridge_mode(c.parser, request, response);
    EXPECT_EQ(bridge.exit_code, c.exit_code);
    EXPECT_EQ(bridge.stderr_tail, "");
    EXPECT_TRUE(fs::is_regular_file(response));
  }
}

TEST_F(BridgeE2eTest, RejectsBadInputsWithOneLineAndExitCodeTwo) {
  const std::string kInvalidExe =
      std::string(kInvalidArgument) + "Quorlin客户端不是有效的 Windows EXE。";
  const std::string kWrongVersion = std::string(kInvalidArgument) + "Quorlin客户端必须为 2.1.10。";
  const std::string kBadRequestFile = std::string(kInvalidArgument) + "本地集成请求文件无效。";
  const std::string kTooLarge = std::string(kInvalidArgument) + "本地集成请求超过 2 MB 安全上限。";
  const std::string kNotObject = std::string(kInvalidArgument) + "本地集成请求必须是 JSON 对象。";

  const fs::path good_request = in_temp(L"request.json");
  write_file(good_request.wstring(), status_request().dump_pretty());
  const auto file_with = [&](const wchar_t* name, const std::string& content) {
    const fs::path path = in_temp(L"files") / name;
    write_file(path.wstring(), content);
    return path;
  };
  // This one folder serves both as a program path and as a request path, and each of those cases
  // must be rejected.
  fs::create_directories(in_temp(L"a folder"));
  // Starts like a Windows program and passes the version check on its folder's name alone, but
  // cannot be started.
  const fs::path not_startable = in_temp(L"Quorlin_V2.1.10") / L"Quorlin.exe";
  // The file is "MZ" followed by 1000 zero bytes. The version comes from the folder name
  // Quorlin_V2.1.10, so the rejection can only come from the failed start.
  write_file(not_startable.wstring(), "MZ" + std::string(1000, '\0'));

  struct Case {
    const char* what;
    fs::path parser;
    fs::path request;
    std::optional<std::string> fault;
    std::string expected;  // after kRejected, without the line end
    // The start error's code is the platform's: 193 on Windows, other codes under Wine.
    bool prefix_only = false;
  };
  const Case cases[] = {
      {"missing program", in_temp(L"nowhere") / L"Quorlin.exe", good_request, {}, kInvalidExe},
      {"program is a folder", in_temp(L"a folder"), good_request, {}, kInvalidExe},
      {"program is text",
       file_with(L"Quorlin.exe", "PK not a program"),
       good_request,
       {},
       kInvalidExe},
      {"program of one byte", file_with(L"one.exe", "M"), good_request, {}, kInvalidExe},
      {"version 1.3.7.0", e2e::standin_old_exe(), good_request, {}, kWrongVersion},
      {"version 2.1.11 in the name",
       e2e::copy_program(parser_, in_temp(L"v"), L"Quorlin_V2.1.11.exe"),
       good_request,
       {},
       kWrongVersion},
      {"version 2.1.9 in the folder",
       e2e::copy_program(parser_, in_temp(L"pkg_v2.1.9"), L"Quorlin.exe"),
       good_request,
       {},
       kWrongVersion},
      {"missing request", parser_, in_temp(L"missing.json"), {}, kBadRequestFile},
      {"request is a folder", parser_, in_temp(L"a folder"), {}, kBadRequestFile},
      {"request over 2 MiB",
       parser_,
       file_with(L"big.json", request_of_size(kMaxRequestBytes + 1)),
       {},
       kTooLarge},
      {"request not JSON", parser_, file_with(L"broken.json", "{\"action\": "), {}, kNotObject},
      {"request an array", parser_, file_with(L"array.json", "[{}]"), {}, kNotObject},
      {"request a number", parser_, file_with(L"number.json", "42"), {}, kNotObject},
      {"request empty", parser_, file_with(L"empty.json", ""), {}, kNotObject},
      {"program cannot start",
       not_startable,
       good_request,
       {},
       std::string(kRuntimeError) + "启动本地进程失败（错误 ",
       true},
      {"no response, exit code 0",
       parser_,
       good_request,
       "exit:0",
       std::string(kRuntimeError) + "Quorlin未生成安全响应（退出码 0）。"},
      {"no response, crash",
       parser_,
       good_request,
       "crash",
       std::string(kRuntimeError) + "Quorlin未生成安全响应（退出码 -1073741819）。"},
  };
  // All cases share one response path. Checking afterwards that it does not exist shows that no
  // rejection leaves a response behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path response = in_temp(L"response.json");
    const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", c.fault);
    const ProcessResult bridge = run_bridge_mode(c.parser, c.request, response);
    EXPECT_EQ(bridge.exit_code, 2);
    if (c.prefix_only) {
      // The start error's code differs between platforms, so only the fixed start of the line and
      // its closing "）。\r\n" are compared.
      EXPECT_TRUE(bridge.stderr_tail.starts_with(kRejected + c.expected)) << bridge.stderr_tail;
      EXPECT_TRUE(bridge.stderr_tail.ends_with("）。\r\n")) << bridge.stderr_tail;
    } else {
      // Each rejection is exactly one line: the prefix, the exception type and message, and a CRLF
      // line end.
      EXPECT_EQ(bridge.stderr_tail, kRejected + c.expected + "\r\n");
    }
    EXPECT_FALSE(fs::exists(response));
  }
}

TEST_F(BridgeE2eTest, AnUnreadableRequestFailsWithTheFileReadersMessage) {
  const fs::path request = in_temp(L"request.json");
  write_file(request.wstring(), status_request().dump_pretty());
  // The request is held open without sharing, so the bridge's read of it fails while `held` lives.
  const e2e::ExclusiveOpen held(request);
  // Without the hold the bridge would read the request successfully, so the test stops here if the
  // hold could not be taken.
  ASSERT_TRUE(held.holds());
  const ProcessResult bridge = run_bridge_mode(parser_, request, in_temp(L"response.json"));
  EXPECT_EQ(bridge.exit_code, 2);
  EXPECT_EQ(bridge.stderr_tail,
            kRejected + std::string(kRuntimeError) + "无法读取文件："
                + wide_to_utf8(canonical_regular_file(request.wstring())) + "\r\n");
}

TEST_F(BridgeE2eTest, EveryFaultOfTheParserProgramEndsInTheRightFailure) {
  // When called through invoke_bridge, a failed bridge mode shows up as the client's message about
  // exit code 2, followed by the bridge's own rejection line and its exception type.
  const std::string no_response =
      "官方桥接程序未生成响应（退出码 2）。" + std::string(kRejected) + kRuntimeError;
  struct Case {
    std::string fault;
    std::string expected;  // the failure text; empty when the call succeeds
  };
  const Case cases[] = {
      {"exit:7", no_response + "Quorlin未生成安全响应（退出码 7）。"},
      {"crash", no_response + "Quorlin未生成安全响应（退出码 -1073741819）。"},
      {"invalid_json", kNoObject},
      {"array", kNoObject},
      // The parser program's standard error goes nowhere; its answer still counts.
      {"stderr:200000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", c.fault);
    // An empty expectation marks a fault after which the call must still succeed.
    if (c.expected.empty()) {
      EXPECT_TRUE(invoke(status_request()).get("ok").bool_value);
    } else {
      EXPECT_EQ(message_of([&] { invoke(status_request()); }), c.expected);
    }
    // Checking inside the loop as well as in TearDown ties a leftover work directory to the fault
    // that left it.
    EXPECT_EQ(temp_.bridge_work_dirs(), std::vector<std::string>{});
  }
}

TEST_F(BridgeE2eTest, AResponseOver64MiBIsRefused) {
  const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", "huge");
  const std::string message = message_of([&] { invoke(status_request()); });
  // The work directory's name goes on past the "quorlin-veltane-" prefix with a part that is not
  // fixed, so only the start and the end of the message are compared.
  EXPECT_TRUE(message.starts_with("文件超过安全上限：" + utf8(temp_.path() / L"quorlin-veltane-")))
      << message;
  EXPECT_TRUE(message.ends_with("\\response.json")) << message;
}

TEST_F(BridgeE2eTest, SensitiveKeysAreRemovedAtEveryDepth) {
  const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", "sensitive");
  const JsonValue response = invoke(status_request());
  EXPECT_TRUE(response.get("ok").bool_value);
  for (const char* key : {"traceback", "found_exe", "input_files"}) {
    EXPECT_EQ(response.object_value.count(key), 0u) << key;
  }
  // Comparing the whole dump of result covers the nested levels, while the loop above checks only
  // the top-level keys.
  EXPECT_EQ(response.get("result").dump(), R"({"items":[{"n":1}]})");
}

TEST_F(BridgeE2eTest, AHangingParserProgramTimesOutAtTheCallersLimit) {
  const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", "hang");
  const auto start = std::chrono::steady_clock::now();
  try {
    // A 2 is passed as the caller's limit, well below the default of 60 that the other tests use.
    invoke(status_request(), 2);
    ADD_FAILURE() << "no time-out";
  } catch (const SkillTimeoutError& error) {
    EXPECT_STREQ(error.what(), "Quorlin执行超时。");
  }
  // The limit, the 5-second grace of the termination and the pipe's drain, with room to spare.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The bridge's job ends the parser program with the bridge: nothing is left for the test to
  // stop.
  EXPECT_TRUE(e2e::no_started_program_remains(L"Quorlin.exe", 5000));
  EXPECT_TRUE(e2e::no_started_program_remains(L"Quorlin_MCP_Server_V2.1.10.exe", 5000));
}

}  // namespace
}  // namespace mml
