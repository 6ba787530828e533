// mml_get_release and mml_download_latest against the local HTTPS server. The Yes answer comes
// through the test seam; the No path runs the real dialog.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "mcp_server/dispatch.h"
#include "mcp_server/error_log_capture_test.h"
#include "mcp_server/fake_stream_test.h"
#include "mcp_server/release_tools.h"
#include "mcp_server/tool_registry.h"
#include "tests/https/local_release_service.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// What the seam was asked, and its answer.
struct Dialog {
  // Static because the seam takes a plain function pointer, which cannot carry an object's state.
  static inline int calls = 0;
  static inline std::string caption;
  static inline std::string text;
  // Records the question and answers No.
  static bool record(const std::string& asked_caption, const std::string& asked_text) {
    ++calls;
    caption = asked_caption;
    text = asked_text;
    return false;
  }
  // Records the question through `record` but answers Yes.
  static bool yes(const std::string& asked_caption, const std::string& asked_text) {
    record(asked_caption, asked_text);
    return true;
  }
};

class ReleaseTools : public testing::Test {
 protected:
  void SetUp() override {
    test::reset();
    // The statics persist across tests, so the count and text are cleared for each one.
    Dialog::calls = 0;
    Dialog::text.clear();
    register_tool_handlers();
    // Points the dispatcher's output at the fake stream, which `call` reads back.
    state_.stream = &stream_;
  }

  // One tools/call through the dispatcher; returns the reply object.
  JsonValue call(const std::string& tool, const JsonValue& arguments) {
    JsonValue params = JsonValue::make_object();
    params.set("name", tool);
    params.set("arguments", arguments);
    JsonValue message = JsonValue::make_object();
    message.set("jsonrpc", "2.0");
    message.set("id", 1);
    message.set("method", "tools/call");
    message.set("params", params);
    // Cleared so that `parse_json` sees only this call's reply.
    stream_.output.clear();
    dispatch_message(state_, message);
    return parse_json(stream_.output);
  }

  static JsonValue destination(const std::string& path) {
    JsonValue arguments = JsonValue::make_object();
    arguments.set("destination", path);
    return arguments;
  }

  std::string dir_text() const { return wide_to_utf8(dir_.path().wstring()); }

  // A release of 1,000 bytes at /dl/Quorlin_V1.5.0.exe; `sha256` empty means its true digest.
  void serve_release(const std::string& sha256 = "") {
    JsonValue route = JsonValue::make_object();
    route.set("path", "/dl/Quorlin_V1.5.0.exe");
    route.set("size", 1000);
    route.set("prefix", "MZ");
    const test::ServedBody body = test::serve(route);
    JsonValue exe = JsonValue::make_object();
    exe.set("available", true);
    exe.set("download_url", body.url);
    // Passing a digest overrides the true one, which is how the mismatch test is staged.
    exe.set("sha256", sha256.empty() ? body.sha256 : sha256);
    exe.set("version", "1.5.0");
    test::serve_manifest(exe);
  }

  test::FakeStream stream_;
  McpServerState state_;
  test::ScopedTempDir dir_;
};

TEST_F(ReleaseTools, GetReleaseReturnsTheManifestWithItsOwnOkAndCode) {
  test::serve_manifest_text(
      R"({"manifest_version":"1.0","ok":false,"code":"x","exe":{"version":"2.0.0"},"found_exe":"C:\\a"})");
  const JsonValue result = call("mml_get_release", JsonValue::make_object()).get("result");
  EXPECT_FALSE(result.get("isError").is_truthy());
  EXPECT_EQ(
      result.get("structuredContent").dump(),
      R"({"code":"release_manifest","exe":{"version":"2.0.0"},"manifest_version":"1.0","ok":true})");
}

TEST_F(ReleaseTools, GetReleaseFailureIsALoggedToolFailure) {
  // The manifest request answers HTTP 503.
  test::serve_manifest_text("{}", 503);
  test::ErrorLogCapture log;
  const JsonValue result = call("mml_get_release", JsonValue::make_object()).get("result");
  EXPECT_TRUE(result.get("isError").is_truthy());
  EXPECT_EQ(result.get("structuredContent").get_string("code", ""), "mcp_tool_failed");
  ASSERT_EQ(log.entries().size(), 1u);
  // The HTTP detail is found in the error log; the reply carries only the generic
  // `mcp_tool_failed` code.
  EXPECT_NE(log.entries()[0].text.find("官网下载清单请求失败（HTTP 503）。"), std::string::npos);
}

// Refused destinations are -32602 without a dialog; a number is read as its text.
TEST_F(ReleaseTools, RefusedDestinationShowsNoDialog) {
  ScopedConsentDialogForTest seam(Dialog::yes);
  JsonValue numeric = JsonValue::make_object();
  // A number is read as its text "5", which is relative and so refused.
  numeric.set("destination", 5);
  for (const JsonValue& arguments : {destination("relative\\dir"), numeric}) {
    const JsonValue reply = call("mml_download_latest", arguments);
    EXPECT_EQ(reply.get("error").get("code").int_value, -32602) << reply.dump();
  }
  EXPECT_EQ(Dialog::calls, 0);
  // No request reached the local server either.
  EXPECT_EQ(test::request_log().array_value.size(), 0u);
}

// The real dialog. A Wine without any display fails the call at once (-1, a No); a Wine whose
// desktop runs on its null display driver shows an invisible box instead, which this test
// answers with No itself after a moment. Either way nothing is requested.
TEST_F(ReleaseTools, RealDialogNoMeansNothingIsRequested) {
  serve_release();
  JsonValue reply;
  std::atomic<bool> answered{false};
  // Runs on its own thread because the real dialog blocks its caller until answered.
  std::thread caller([&] {
    reply = call("mml_download_latest", destination(dir_text()));
    answered = true;
  });
  const std::wstring caption = utf8_to_wide(kConsentCaption);
  // Polls up to 100 times at 100 ms, about 10 seconds, stopping early once the call returns.
  for (int i = 0; i < 100 && !answered; ++i) {
    if (HWND box = FindWindowW(nullptr, caption.c_str())) {
      // Clicks No by posting the button's command to the box found by its caption.
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  caller.join();
  const JsonValue& result = reply.get("result");
  EXPECT_FALSE(result.get("isError").is_truthy());
  EXPECT_EQ(result.get("structuredContent").dump(),
            R"({"code":"user_declined_download","message":"用户未在本机确认下载。","ok":false})");
  EXPECT_EQ(test::request_log().array_value.size(), 0u);
  // The destination stays empty, so nothing was written.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(ReleaseTools, DialogNamesTheDestination) {
  ScopedConsentDialogForTest seam(Dialog::record);
  // Points the home directory at the temp directory, so the default destination is its Downloads
  // folder.
  test::ScopedEnv home("USERPROFILE", dir_text());
  for (const JsonValue& arguments :
       {JsonValue::make_object(), destination(""), destination("  \t")}) {
    call("mml_download_latest", arguments);
    EXPECT_EQ(Dialog::caption, "Veltane Quorlin - 下载授权");
    EXPECT_EQ(Dialog::text, consent_text(wide_to_utf8((dir_.path() / "Downloads").wstring())));
  }
  // This folder does not exist; the check still accepts it, and the dialog names it as given.
  const std::string missing = dir_text() + "\\new\\folder";
  call("mml_download_latest", destination(missing));
  EXPECT_EQ(
      Dialog::text,
      "Quorlin需要从Veltane官网下载安装或升级最新 EXE。\n\n目标目录：" + missing
          + "\n将校验官网 HTTPS、SHA-256、Windows PE 文件头和最低版本。\n\n是否允许本次下载？");
  // Three default calls plus one explicit call.
  EXPECT_EQ(Dialog::calls, 4);
}

TEST_F(ReleaseTools, YesDownloadsIntoTheDestination) {
  ScopedConsentDialogForTest seam(Dialog::yes);
  serve_release();
  // The file lands in a folder that did not exist before the call.
  const std::string target = dir_text() + "\\new\\Quorlin_V1.5.0.exe";
  const JsonValue result =
      call("mml_download_latest", destination(dir_text() + "\\new")).get("result");
  EXPECT_FALSE(result.get("isError").is_truthy());
  const JsonValue& structured = result.get("structuredContent");
  EXPECT_EQ(structured.get_string("code", ""), "downloaded");
  // exe_path is a sensitive member: the file is there, the client is not told where.
  EXPECT_FALSE(structured.contains("exe_path"));
  EXPECT_EQ(structured.get("bytes").int_value, 1000);
  EXPECT_TRUE(fs::is_regular_file(utf8_to_wide(target)));
}

TEST_F(ReleaseTools, YesWithNothingAvailableIsAnErrorResult) {
  ScopedConsentDialogForTest seam(Dialog::yes);
  test::serve_manifest_text(R"({"manifest_version":"1.0","exe":{"available":false}})");
  const JsonValue result = call("mml_download_latest", destination(dir_text())).get("result");
  EXPECT_TRUE(result.get("isError").is_truthy());
  EXPECT_EQ(result.get("structuredContent").get_string("code", ""), "manual_download_required");
}

TEST_F(ReleaseTools, YesWithDigestMismatchLogsTheDigestMessage) {
  ScopedConsentDialogForTest seam(Dialog::yes);
  // 64 zeros, a digest the served body cannot have.
  serve_release(std::string(64, '0'));
  test::ErrorLogCapture log;
  const JsonValue result = call("mml_download_latest", destination(dir_text())).get("result");
  EXPECT_TRUE(result.get("isError").is_truthy());
  const JsonValue& structured = result.get("structuredContent");
  EXPECT_EQ(structured.get_string("code", ""), "mcp_tool_failed");
  ASSERT_EQ(log.entries().size(), 1u);
  // The reply and the log entry share an error id, linking the client's report to the detail.
  EXPECT_EQ(structured.get_string("error_id", ""), log.entries()[0].id);
  EXPECT_NE(log.entries()[0].text.find("下载文件的 SHA-256 与官网清单不一致（实际 "),
            std::string::npos);
  // The digest detail stays in the log and is left out of the client's message.
  EXPECT_EQ(structured.get_string("message", "").find("SHA-256"), std::string::npos);
  // The mismatched download leaves nothing in the destination.
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
}  // namespace mml
