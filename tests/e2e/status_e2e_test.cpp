// mml_status through the real process chain: an MCP session over pipes with a copy of
// Quorlin_MCP_Server, which starts itself in bridge mode, which runs the stand-in parser
// program. Every session runs on a private machine: home, LOCALAPPDATA, both program folders,
// TEMP and the working directory are empty folders of the test, so that the only parser program
// the server can find is the one a case puts down. The registry is the Wine prefix's, which has
// no uninstall entry of the product while the lock keeps the locator tests' entries out.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/text.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/mcp_session.h"
#include "tests/support/registry_lock.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kServerName[] = L"Quorlin_MCP_Server_V2.1.10.exe";

// The programs under test, copied beside this test binary by the build.
fs::path program(const wchar_t* name) {
  return fs::path(own_exe_dir()) / name;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string json_string(const fs::path& path) {
  return JsonValue(wide_to_utf8(path.native())).dump();
}

// Where a case puts the stand-in, and how the server is told about it.
enum class Placement { kNone, kExePath, kEnvironment, kOwnFolder, kDownloads };

struct StatusCase {
  const char* what;
  Placement placement;
  const wchar_t* standin;    // built program to copy: Quorlin.exe or Quorlin_old.exe
  const wchar_t* file_name;  // name of the copy
  const char* fault;         // QUORLIN_STANDIN_FAULT, or null
};

class StatusE2e : public ::testing::Test {
 protected:
  StatusE2e() {
    for (const char* dir : {"home", "local", "pf", "pf86", "temp", "cwd", "apps", "server"}) {
      fs::create_directories(root() / dir);
    }
    fs::copy_file(program(kServerName), root() / "server" / kServerName);
  }

  const fs::path& root() const { return temp_.path(); }

  // Puts the stand-in down as `c` asks and runs one session: initialize, then mml_status with
  // `arguments` (a JSON object text; "{}" adds the case's exe_path when it has one). Returns the
  // tool result.
  JsonValue run_status(const StatusCase& c, std::string arguments = "") {
    std::optional<std::string> quorlin_exe;
    fs::path copy;
    switch (c.placement) {
      case Placement::kNone:
        break;
      case Placement::kExePath:
      case Placement::kEnvironment:
        copy = root() / "apps" / c.file_name;
        break;
      case Placement::kOwnFolder:
        copy = root() / "server" / c.file_name;
        break;
      case Placement::kDownloads:
        copy = root() / "home" / "Downloads" / c.file_name;
        break;
    }
    if (!copy.empty()) {
      fs::create_directories(copy.parent_path());
      fs::copy_file(program(c.standin), copy);
    }
    if (arguments.empty()) {
      arguments =
          c.placement == Placement::kExePath ? R"({"exe_path":)" + json_string(copy) + "}" : "{}";
    }
    if (c.placement == Placement::kEnvironment) {
      quorlin_exe = wide_to_utf8(copy.native());
    }
    const test::EnvChanges env = machine_env(quorlin_exe, c.fault);
    JsonValue result;
    {
      test::McpSession session((root() / "server" / kServerName).native(),
                               env,
                               (root() / "cwd").native(),
                               (root() / "stderr.txt").native());
      const JsonValue initialized = session.request(
          R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
          R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1.0"}}})");
      EXPECT_EQ(initialized.get("result").get_string("protocolVersion", ""), "2025-06-18");
      session.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
      session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mml_status",)"
                   R"("arguments":)"
                   + arguments + "}}");
      last_reply_ = session.read_line(120000).value_or("");
      const JsonValue reply = parse_json(last_reply_);
      EXPECT_EQ(reply.get("id").dump(), "2");
      result = reply.get("result");
      EXPECT_EQ(session.close_and_wait(30000), 0);
    }
    // The bridge call's work directory goes with the call.
    for (const fs::directory_entry& entry : fs::directory_iterator(root() / "temp")) {
      ADD_FAILURE() << "left in TEMP: " << wide_to_utf8(entry.path().native());
    }
    return result;
  }

  // The session's environment: the private machine, and the stand-in's fault mode.
  test::EnvChanges machine_env(const std::optional<std::string>& quorlin_exe,
                               const char* fault) const {
    test::EnvChanges env = e2e::private_machine_env(root());
    env.insert(env.end(),
               {
                   {"QUORLIN_EXE", quorlin_exe},
                   {"QUORLIN_STANDIN_FAULT",
                    fault == nullptr ? std::nullopt : std::optional<std::string>(fault)},
               });
    return env;
  }

  // Standard error and the error log of the last session, for failure messages.
  std::string diagnostics() const {
    return "stderr:\n" + read_text(root() / "stderr.txt") + "error log:\n"
           + read_text(root() / "local" / "Quorlin" / "logs" / "mcp_errors.log");
  }

  // The tool result is a well-formed envelope with isError false; returns structuredContent.
  JsonValue structured(const JsonValue& result) const {
    EXPECT_EQ(result.get("isError").kind, JsonKind::Bool) << diagnostics();
    EXPECT_FALSE(result.get("isError").is_truthy()) << diagnostics();
    const JsonValue& content = result.get("content");
    EXPECT_EQ(content.array_value.size(), 1u);
    const JsonValue& item = content.kind == JsonKind::Array && !content.array_value.empty()
                                ? content.array_value[0]
                                : json_null();
    EXPECT_EQ(item.get_string("type", ""), "text");
    EXPECT_EQ(item.get_string("text", ""), result.get("structuredContent").dump_pretty());
    return result.get("structuredContent");
  }

  // The text of the last mml_status reply, as the client read it.
  std::string last_reply_;

 private:
  test::UninstallRegistryLock registry_lock_;
  test::ScopedTempDir temp_;
};

TEST_F(StatusE2e, StandInAnswersWhereverItIsFound) {
  const StatusCase kCases[] = {
      {"exe_path", Placement::kExePath, L"Quorlin.exe", L"Quorlin.exe", nullptr},
      {"QUORLIN_EXE", Placement::kEnvironment, L"Quorlin.exe", L"Quorlin.exe", nullptr},
      {"own folder", Placement::kOwnFolder, L"Quorlin.exe", L"Quorlin_V2.1.10.exe", nullptr},
      {"Downloads", Placement::kDownloads, L"Quorlin.exe", L"Quorlin.exe", nullptr},
  };
  for (const StatusCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const JsonValue status = structured(run_status(c));
    EXPECT_EQ(status.get_string("code", ""), "status_ok") << status.dump() << diagnostics();
    EXPECT_TRUE(status.get("ok").is_truthy());
    EXPECT_EQ(status.get_string("version", ""), "2.1.10");
    // The next case starts from a machine without this copy.
    fs::remove_all(root() / "apps");
    fs::remove(root() / "server" / "Quorlin_V2.1.10.exe");
    fs::remove_all(root() / "home" / "Downloads");
    fs::create_directories(root() / "apps");
  }
}

TEST_F(StatusE2e, EmptyMachineHasNoSoftware) {
  const JsonValue status =
      structured(run_status({"empty", Placement::kNone, nullptr, nullptr, nullptr}));
  EXPECT_EQ(status.dump(),
            R"({"code":"software_not_found",)"
            R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
            R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)"
            R"("message":"本机未找到 Quorlin EXE。下载前需要用户在本机确认。","ok":false})")
      << diagnostics();
}

TEST_F(StatusE2e, OnlyAnOldProgramNeedsAnUpgradeWithoutShowingItsPath) {
  const JsonValue result =
      run_status({"old", Placement::kDownloads, L"Quorlin_old.exe", L"Quorlin.exe", nullptr});
  const JsonValue status = structured(result);
  EXPECT_EQ(status.dump(),
            R"({"code":"software_upgrade_required",)"
            R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
            R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)"
            R"("message":"本机 EXE 版本低于 1.3.8，必须下载最新版后才能调用。","ok":false})")
      << diagnostics();
  EXPECT_EQ(result.dump().find("found_exe"), std::string::npos);
  EXPECT_EQ(result.dump().find("Downloads"), std::string::npos);
}

TEST_F(StatusE2e, PortableOrSetupBuildIsRefused) {
  // Working stand-in copies: only their names make them unusable.
  const struct {
    StatusCase c;
    bool blanks;
  } kCases[] = {
      {{"setup via exe_path",
        Placement::kExePath,
        L"Quorlin.exe",
        L"Quorlin_V2.1.10_setup.exe",
        nullptr},
       true},
      {{"portable via QUORLIN_EXE",
        Placement::kEnvironment,
        L"Quorlin.exe",
        L"Quorlin_V2.1.10_免安装.exe",
        nullptr},
       false},
  };
  for (const auto& entry : kCases) {
    SCOPED_TRACE(entry.c.what);
    std::string arguments;
    if (entry.blanks) {
      const fs::path copy = root() / "apps" / entry.c.file_name;
      arguments =
          R"({"exe_path":)" + JsonValue("  " + wide_to_utf8(copy.native()) + " ").dump() + "}";
    }
    const JsonValue status = structured(run_status(entry.c, arguments));
    EXPECT_EQ(status.dump(),
              R"({"code":"portable_sfx_integration_unsupported",)"
              R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
              R"("message":"绿色免安装 SFX 仅支持人工双击，不支持 Skill/MCP。请安装正式安装版，)"
              R"(或下载 Windows x64 独立包并解压后使用。","ok":false})")
        << diagnostics();
  }
}

TEST_F(StatusE2e, SensitiveMembersOfTheResponseDoNotReachTheClient) {
  const JsonValue result =
      run_status({"sensitive", Placement::kExePath, L"Quorlin.exe", L"Quorlin.exe", "sensitive"});
  const JsonValue status = structured(result);
  EXPECT_EQ(status.get_string("code", ""), "status_ok") << status.dump() << diagnostics();
  EXPECT_EQ(status.get("result").dump(), R"({"items":[{"n":1}]})");
  const std::string text = result.dump();
  for (const char* key : {"email",
                          "Customer_Email",
                          "exe_path",
                          "traceback",
                          "found_exe",
                          "input_files",
                          "example.com",
                          "Traceback"}) {
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  }
}

// A parser program's response may hold NaN and the infinities, which the reader accepts; the
// client still gets strict JSON, both as structuredContent and as the text copy, with null in
// their place.
TEST_F(StatusE2e, NonFiniteNumbersOfTheResponseReachTheClientAsNull) {
  const JsonValue result = run_status(
      {"non-finite", Placement::kExePath, L"Quorlin.exe", L"Quorlin.exe", "non_finite"});
  EXPECT_TRUE(test::is_strict_json(last_reply_)) << last_reply_;
  const JsonValue status = structured(result);
  EXPECT_EQ(status.get_string("code", ""), "status_ok") << status.dump() << diagnostics();
  EXPECT_EQ(status.get("result").dump(), R"({"hi":null,"lo":null,"ratio":null,"rows":[1.5,null]})");
  const JsonValue& content = result.get("content");
  ASSERT_FALSE(content.array_value.empty());
  EXPECT_TRUE(test::is_strict_json(content.array_value[0].get_string("text", "")));
}

// A client that ends the server (at its own time-out, say) while a bridge call runs sees the
// end of the server's output at once: neither the bridge nor the parser program holds a handle
// to it. The bridge itself runs on, since a server's exit must not stop a running bridge.
TEST_F(StatusE2e, TheServersOutputEndsWithTheServerWhileABridgeCallRuns) {
  const fs::path parser = root() / "apps" / "Quorlin.exe";
  fs::copy_file(program(L"Quorlin.exe"), parser);
  test::McpSession session((root() / "server" / kServerName).native(),
                           machine_env(std::nullopt, "hang"),
                           (root() / "cwd").native(),
                           (root() / "stderr.txt").native());
  session.request(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)"
      R"("2025-06-18","capabilities":{},"clientInfo":{"name":"e2e","version":"1.0"}}})");
  session.send(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"mml_status",)"
               R"("arguments":{"exe_path":)"
               + json_string(parser) + "}}}");
  // The stand-in runs once the bridge has started it.
  const ULONGLONG start = GetTickCount64();
  while (e2e::no_started_program_remains(L"Quorlin.exe", 0) && GetTickCount64() - start < 20000) {
    Sleep(100);
  }
  ASSERT_FALSE(e2e::no_started_program_remains(L"Quorlin.exe", 0)) << diagnostics();

  session.end_server();
  const ULONGLONG ended = GetTickCount64();
  EXPECT_EQ(session.read_line(10000), std::nullopt);
  EXPECT_LT(GetTickCount64() - ended, 3000u);
  e2e::end_started_processes();
}

}  // namespace
}  // namespace mml
