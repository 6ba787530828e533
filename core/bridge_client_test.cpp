// The bridge client against a fake bridge program (tests/support/fake_bridge.cpp) that does what
// the parser-path argument tells it: the command line and request file it is given, each way of
// ending without a usable response, and the work directory gone after every call. The chain
// through the real server executable and the stand-in parser program runs in tests/e2e.

#include "core/bridge_client.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown.h"

namespace mml {
namespace {

using test::message_of;

namespace fs = std::filesystem;

constexpr char kNoObject[] = "EXE 返回的 Skill 响应不是 JSON 对象。";

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

// Each test gets a temporary directory of its own (TMP and TEMP, inherited by the children), so
// that it can see every work directory a call leaves behind, and checks at its end that none is.
class BridgeClientTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(work_dirs(), std::vector<std::string>{}); }

  std::vector<std::string> work_dirs() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp_.path())) {
      const std::string name = utf8(entry.path().filename());
      if (name.starts_with("quorlin-veltane-")) {
        names.push_back(name);
      }
    }
    return names;
  }

  JsonValue invoke(const std::string& script, std::int32_t limit = 60) {
    return invoke_bridge(bridge_.wstring(), utf8_to_wide(script), request_, limit);
  }

  // A file in the private temporary directory with `content`, for "respond".
  std::string file_with(const std::string& name, const std::string& content) {
    const fs::path path = temp_.path() / name;
    write_file(path.wstring(), content);
    return utf8(path);
  }

  test::ScopedTempDir temp_;
  const test::ScopedEnv tmp_{"TMP", utf8(temp_.path())};
  const test::ScopedEnv temp_env_{"TEMP", utf8(temp_.path())};
  const fs::path bridge_ = fs::path(own_exe_dir()) / L"fake_bridge.exe";
  JsonValue request_ = parse_json(
      R"({"action": "preflight", "input_files": ["C:\\data\\a.txt"], "request_id": "r1"})");
};

TEST_F(BridgeClientTest, EmptyBridgePathFailsBeforeAnythingIsCreated) {
  EXPECT_EQ(message_of([&] { invoke_bridge(L"", L"Quorlin.exe", request_, 60); }),
            "未找到与当前版本一致的官方 Skill Bridge/MCP Server EXE。");
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(BridgeClientTest, HandsTheBridgeItsCommandLineAndTheIndentedRequest) {
  const JsonValue response = invoke("echo");
  const JsonArray& arguments = response.get("arguments").array_value;
  ASSERT_EQ(arguments.size(), 8u);
  const fs::path work_dir = fs::path(utf8_to_wide(arguments[5].string_value)).parent_path();
  EXPECT_EQ(work_dir.parent_path(), temp_.path());
  const std::string name = utf8(work_dir.filename());
  EXPECT_TRUE(name.starts_with("quorlin-veltane-") && is_hex_id(name.substr(16))) << name;
  const std::vector<std::string> expected = {utf8(bridge_),
                                             "--bridge-invoke",
                                             "--bridge-client-exe",
                                             "echo",
                                             "--bridge-request",
                                             utf8(work_dir / L"request.json"),
                                             "--bridge-response",
                                             utf8(work_dir / L"response.json")};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(arguments[i].string_value, expected[i]) << i;
  }
  // The request goes out whole (sensitive members too), indented, without a final newline.
  EXPECT_EQ(response.get_string("request_text", ""), request_.dump_pretty());
  EXPECT_NE(request_.dump_pretty().back(), '\n');
}

TEST_F(BridgeClientTest, WithoutAResponseQuotesTheExitCodeAndTheTrimmedTail) {
  const std::string long_tail = std::string(100, 'x') + std::string(499, 'y') + "z\r\n";
  struct Case {
    std::string script;
    std::string expected;
  };
  const Case cases[] = {
      {"exit|0|", "官方桥接程序未生成响应（退出码 0）。"},
      {"exit|3| \r\n\t\n ", "官方桥接程序未生成响应（退出码 3）。"},
      {"exit|3221225477| [quorlin-veltane] rejected\r\n",
       "官方桥接程序未生成响应（退出码 -1073741819）。[quorlin-veltane] rejected"},
      // The last 500 bytes of standard error, then trimmed.
      {"exit|1|" + long_tail, "官方桥接程序未生成响应（退出码 1）。" + std::string(497, 'y') + "z"},
      // A folder where the response should be is no response.
      {"respond-dir", "官方桥接程序未生成响应（退出码 0）。"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] { invoke(c.script); }), c.expected) << c.script;
  }
}

TEST_F(BridgeClientTest, ReturnsTheResponseObjectWithoutSensitiveKeysWhateverTheExitCode) {
  const std::string file =
      file_with("answer.json",
                R"({"ok": true, "logs": ["x"], "nested": {"items": [{"Email": "a@b", "n": 1}]}})");
  const JsonValue response = invoke("respond|1|" + file);
  EXPECT_EQ(response.dump(), R"({"nested":{"items":[{"n":1}]},"ok":true})");
}

TEST_F(BridgeClientTest, RefusesResponsesThatAreNoJsonObject) {
  for (const std::string content : {"{\"ok\": true", "[{\"ok\": true}]", "42", "\"ok\"", ""}) {
    const std::string file = file_with("answer.json", content);
    EXPECT_EQ(message_of([&] { invoke("respond|0|" + file); }), kNoObject) << content;
  }
}

TEST_F(BridgeClientTest, ReadsAResponseOfExactly64MiBAndRefusesOneByteMore) {
  std::string content = R"({"ok": true})";
  content.resize(kBridgeResponseCap, ' ');
  EXPECT_TRUE(invoke("respond|0|" + file_with("answer.json", content)).get("ok").bool_value);

  content.push_back(' ');
  const std::string message =
      message_of([&] { invoke("respond|0|" + file_with("answer.json", content)); });
  EXPECT_TRUE(message.starts_with("文件超过安全上限：" + utf8(temp_.path() / "quorlin-veltane-")))
      << message;
  EXPECT_TRUE(message.ends_with("\\response.json")) << message;
}

// The caller's limit reaches the runner unchanged: the bridge is ended that long after its
// start, and the call returns soon after (the bridge's start under Wine, its end, and the
// removal of the work directory).
TEST_F(BridgeClientTest, TimesOutWithTheFixedMessageAtTheCallersLimit) {
  for (const std::int32_t limit : {1, 2}) {
    const auto start = std::chrono::steady_clock::now();
    try {
      invoke("sleep|30", limit);
      ADD_FAILURE() << "no time-out";
    } catch (const SkillTimeoutError& error) {
      EXPECT_STREQ(error.what(), "Quorlin执行超时。");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::seconds(limit)) << limit;
    EXPECT_LT(elapsed, std::chrono::seconds(limit + 3)) << limit;
  }
}

TEST_F(BridgeClientTest, AMissingBridgeProgramFailsToStart) {
  EXPECT_EQ(message_of([&] {
              invoke_bridge((temp_.path() / L"missing.exe").wstring(), L"Q.exe", request_, 60);
            }),
            "启动本地进程失败（错误 2）。");
}

TEST_F(BridgeClientTest, AMissingTemporaryDirectoryIsReported) {
  const std::string missing = utf8(temp_.path() / "missing");
  const test::ScopedEnv tmp("TMP", missing);
  const test::ScopedEnv temp("TEMP", missing);
  EXPECT_EQ(message_of([&] { invoke("echo"); }), "无法确定临时目录。");
}

}  // namespace
}  // namespace mml
