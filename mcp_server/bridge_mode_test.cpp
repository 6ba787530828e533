// The bridge mode run inside this process against the stand-in parser program: its result, its
// standard-error line, and the time-out path with a short limit (the program's own limit is five
// minutes). The rejections of bad inputs run through the executable in tests/e2e.

#include "mcp_server/bridge_mode.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

struct BridgeRun {
  int exit_code = 0;
  std::string out;
  std::string err;  // without the CR of text mode
};

class BridgeModeTest : public testing::Test {
 protected:
  BridgeModeTest() {
    const fs::path standin =
        (fs::path(own_exe_dir()) / fs::path(QUORLIN_STANDIN_FROM_TEST_DIR)).lexically_normal();
    fs::copy_file(standin, exe_);
  }

  // Runs the bridge mode on the stand-in with `request` under `fault` (QUORLIN_STANDIN_FAULT).
  BridgeRun run(const std::string& request,
                const std::optional<std::string>& fault,
                int limit_seconds = kBridgeParserLimitSeconds) {
    return run_to(utf8(response_), request, fault, limit_seconds);
  }

  // run with `response` as the --bridge-response value.
  BridgeRun run_to(const std::string& response,
                   const std::string& request,
                   const std::optional<std::string>& fault,
                   int limit_seconds = kBridgeParserLimitSeconds) {
    write_file(request_.wstring(), request);
    const test::ScopedEnv fault_env("QUORLIN_STANDIN_FAULT", fault);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BridgeRun result;
    result.exit_code = run_bridge_mode(utf8(exe_), utf8(request_), response, limit_seconds);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    std::erase(result.err, '\r');
    return result;
  }

  test::ScopedTempDir temp_;
  const fs::path exe_ = temp_.path() / L"Quorlin.exe";
  const fs::path request_ = temp_.path() / L"request.json";
  // In folders that do not exist yet: the bridge creates them.
  const fs::path response_ = temp_.path() / L"out" / L"\x5B50" / L"response.json";
};

constexpr char kStatusRequest[] = R"({"action": "status", "skill_version": "2.1.10"})";

TEST(BridgeMode, RejectionMessageNamesTypeAndText) {
  EXPECT_EQ(bridge_rejection_message(std::invalid_argument("本地集成请求文件无效。")),
            "bridge invocation rejected: std::invalid_argument: 本地集成请求文件无效。");
}

TEST_F(BridgeModeTest, RunsTheParserProgramAndCreatesTheResponseFolder) {
  const BridgeRun run_result = run(kStatusRequest, std::nullopt);
  EXPECT_EQ(run_result.exit_code, 0);
  EXPECT_EQ(run_result.out, "");
  EXPECT_EQ(run_result.err, "");
  const JsonValue response = parse_json(read_file(response_.wstring()));
  EXPECT_TRUE(response.get("ok").bool_value);
  EXPECT_EQ(response.get_string("version", ""), "2.1.10");
}

TEST_F(BridgeModeTest, PassesTheExitCodeOnWhenAResponseFileStands) {
  // The stand-in exits at once without writing, but a response file is already there.
  write_file(response_.wstring(), "{}");
  const BridgeRun run_result = run(kStatusRequest, "exit:3");
  EXPECT_EQ(run_result.exit_code, 3);
  EXPECT_EQ(run_result.err, "");
}

TEST_F(BridgeModeTest, TerminatesTheParserProgramAtTheLimit) {
  const BridgeRun run_result = run(kStatusRequest, "hang", 2);
  EXPECT_EQ(run_result.exit_code, 2);
  EXPECT_EQ(run_result.out, "");
  EXPECT_EQ(run_result.err,
            "[quorlin-veltane] bridge invocation rejected: std::runtime_error: "
            "Quorlin未生成安全响应（超时）。\n");
  EXPECT_FALSE(fs::exists(response_));
}

// An empty response path would reach the parser program as an empty argument.
TEST_F(BridgeModeTest, RejectsAnEmptyResponsePath) {
  const BridgeRun run_result = run_to("", kStatusRequest, "exit:0");
  EXPECT_EQ(run_result.exit_code, 2);
  EXPECT_EQ(run_result.err,
            "[quorlin-veltane] bridge invocation rejected: std::invalid_argument: "
            "本地集成响应路径无效。\n");
}

}  // namespace
}  // namespace mml
