/*
 * Exercises resolution on Windows against a sealed machine. PrivateMachine points home, local app
 * data, both program folders and the working directory at empty private folders, holds the
 * uninstall registry lock and unsets QUORLIN_EXE, so only files a test creates can be found. The
 * tests cover the portable-name refusal, argument and environment precedence, too-old and
 * nonexistent programs, and the own-directory order on real file times. They also check how the
 * status and preflight tools pass resolution errors on as ordinary results.
 */
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/locator.h"
#include "core/text.h"
#include "core/win32/handle.h"
#include "mcp_server/fake_workflow_test.h"
#include "mcp_server/parser_resolution.h"
#include "mcp_server/preflight.h"
#include "mcp_server/server_state.h"
#include "mcp_server/status_tool.h"
#include "tests/support/registry_lock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// A machine with no parser program anywhere the locator looks, except what a test puts into
// `root`: home, LOCALAPPDATA, both program folders and the working directory (which the locator
// scans too) are empty private folders, and no other test's Uninstall entries are in the registry.
class PrivateMachine {
 public:
  // previous_dir_ is captured in the initializer, before the working directory changes, so the
  // destructor can go back to it.
  PrivateMachine() : previous_dir_(fs::current_path()) {
    // "apps" holds the programs the tests create. It is not one of the folders the environment
    // points the locator at.
    for (const char* dir : {"home", "local", "pf", "pf86", "apps", "cwd"}) {
      fs::create_directories(temp_.path() / dir);
    }
    fs::current_path(temp_.path() / "cwd");
    set("USERPROFILE", temp_.path() / "home");
    set("LOCALAPPDATA", temp_.path() / "local");
    set("ProgramFiles", temp_.path() / "pf");
    set("ProgramFiles(x86)", temp_.path() / "pf86");
    // nullopt unsets QUORLIN_EXE for the machine's lifetime, so an outer setting cannot supply a
    // program.
    env_.push_back(std::make_unique<test::ScopedEnv>("QUORLIN_EXE", std::nullopt));
  }
  // The body runs before members are destroyed, so the process leaves the temporary working
  // directory before temp_ deletes it. Errors are ignored so the destructor cannot throw. Then
  // env_ is restored, temp_ is removed, and the registry lock is released last.
  ~PrivateMachine() {
    std::error_code ignored;
    fs::current_path(previous_dir_, ignored);
  }
  PrivateMachine(const PrivateMachine&) = delete;
  PrivateMachine& operator=(const PrivateMachine&) = delete;

  // An empty file at apps/<name>: the locator reads a version in the name without opening it.
  std::string program(const std::string& name) const {
    // Names are UTF-8, so they are widened before joining to the path.
    const fs::path path = temp_.path() / "apps" / utf8_to_wide(name);
    // One byte is enough, because the file only has to exist.
    std::ofstream(path).put('x');
    return wide_to_utf8(path.native());
  }

 private:
  void set(const char* name, const fs::path& value) {
    env_.push_back(std::make_unique<test::ScopedEnv>(name, wide_to_utf8(value.native())));
  }

  // Declared first, so the lock is taken before and released after every other member.
  test::UninstallRegistryLock registry_lock_;
  fs::path previous_dir_;
  test::ScopedTempDir temp_;
  std::vector<std::unique_ptr<test::ScopedEnv>> env_;
};

JsonValue arguments_with_exe_path(const std::string& exe_path) {
  JsonValue arguments = JsonValue::make_object();
  arguments.set("exe_path", exe_path);
  return arguments;
}

// A marker in a folder name does not count, while "Setup" in mixed case in the file name does.
TEST(ParserResolutionWin32, PortableNameLooksAtTheFileNameOnly) {
  EXPECT_TRUE(is_portable_or_setup_name(L"C:\\Apps\\Quorlin_V2.0.0_免安装.exe"));
  EXPECT_TRUE(is_portable_or_setup_name(L"C:/Apps/Quorlin_V2.1.10_Setup.exe"));
  EXPECT_FALSE(is_portable_or_setup_name(L"C:\\Quorlin_setup\\Quorlin.exe"));
  EXPECT_FALSE(is_portable_or_setup_name(L"C:\\Quorlin_免安装\\Quorlin.exe"));
}

// None of these paths exists, one starts with ~, and the first has surrounding spaces and a tab.
// Each is still refused, because the check trims the text, reads only the name and runs before the
// locator.
TEST(ParserResolutionWin32, PortableBuildIsRefusedWithoutTouchingTheDisk) {
  PrivateMachine machine;
  for (const char* path : {"  C:\\Apps\\Quorlin_V2.0.0_免安装.exe \t",
                           "C:\\NoSuch\\Quorlin_Setup.exe",
                           "~\\Quorlin_V2.1.10_setup.exe"}) {
    SCOPED_TRACE(path);
    const ParserExeResolution resolution = resolve_parser_exe(arguments_with_exe_path(path));
    EXPECT_TRUE(resolution.exe_path.empty());
    EXPECT_EQ(resolution.error.dump(), portable_build_error().dump());
  }
  // The same refusal applies to a name taken from QUORLIN_EXE when no argument is given.
  test::ScopedEnv env("QUORLIN_EXE", "C:\\Apps\\Quorlin_V2.1.10_setup.exe");
  EXPECT_EQ(resolve_parser_exe(JsonValue::make_object()).error.dump(),
            portable_build_error().dump());
}

// The environment's file has a prefix before "Quorlin_V", so it can never be an own-directory
// pick; it is found only because it is named.
TEST(ParserResolutionWin32, ArgumentThenEnvironment) {
  PrivateMachine machine;
  const std::string from_argument = machine.program("Quorlin_V1.5.0.exe");
  const std::string from_env = machine.program("sub_Quorlin_V1.5.0.exe");
  // Not where the locator looks: only naming it makes it a candidate.
  {
    test::ScopedEnv env("QUORLIN_EXE", " " + from_env + " ");
    const ParserExeResolution resolution = resolve_parser_exe(JsonValue::make_object());
    EXPECT_EQ(resolution.error.kind, JsonKind::Null);
    // fs::equivalent compares the files rather than the text, so a different spelling of the same
    // path still passes.
    EXPECT_TRUE(fs::equivalent(resolution.exe_path, utf8_to_wide(from_env)));

    // This call is still inside the environment scope, which shows that the argument wins over
    // QUORLIN_EXE.
    const ParserExeResolution named = resolve_parser_exe(arguments_with_exe_path(from_argument));
    EXPECT_TRUE(fs::equivalent(named.exe_path, utf8_to_wide(from_argument)));
  }
}

// 1.3.7 is below the 1.3.8 shown in the upgrade message, so the locator reports the file as too
// old, and found_exe names it.
TEST(ParserResolutionWin32, TooOldAndMissingPrograms) {
  PrivateMachine machine;
  const std::string old_program = machine.program("Quorlin_V1.3.7.exe");
  const ParserExeResolution too_old = resolve_parser_exe(arguments_with_exe_path(old_program));
  EXPECT_TRUE(too_old.exe_path.empty());
  EXPECT_EQ(too_old.error.get_string("code", ""), "software_upgrade_required");
  EXPECT_TRUE(fs::equivalent(utf8_to_wide(too_old.error.get_string("found_exe", "")),
                             utf8_to_wide(old_program)));

  // The same folder with a 1.4.0 name that was never created gives software_not_found.
  const ParserExeResolution missing = resolve_parser_exe(arguments_with_exe_path(wide_to_utf8(
      fs::path(utf8_to_wide(old_program)).replace_filename(L"Quorlin_V1.4.0.exe").native())));
  EXPECT_TRUE(missing.exe_path.empty());
  EXPECT_EQ(missing.error.dump(), software_not_found_error().dump());
}

// Real files with set ages go through compare_exe_paths. The newer ".y" copy goes before the older
// ".x" copy even though its name sorts later.
TEST(ParserResolutionWin32, OwnDirectoryOrderReadsTheFiles) {
  test::ScopedTempDir temp;
  // The age is subtracted from now, so a larger age_seconds gives an older last-write time.
  auto make = [&](const wchar_t* name, int age_seconds) {
    const fs::path path = temp.path() / name;
    std::ofstream(path).put('x');
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
    return path.native();
  };
  const std::wstring v140 = make(L"Quorlin_V1.4.0.exe", 0);
  const std::wstring v150 = make(L"Quorlin_V1.5.0.exe", 100);
  const std::wstring v1500 = make(L"Quorlin_V1.5.0.0.exe", 100);
  const std::wstring older = make(L"Quorlin_V1.5.0.x.exe", 200);
  const std::wstring newer = make(L"Quorlin_V1.5.0.y.exe", 50);
  EXPECT_TRUE(compare_exe_paths(v150, v140));
  EXPECT_FALSE(compare_exe_paths(v140, v150));
  EXPECT_TRUE(compare_exe_paths(v1500, v150));
  EXPECT_TRUE(compare_exe_paths(newer, older));
  EXPECT_FALSE(compare_exe_paths(older, newer));
}

// Sets the last-write time to `ticks` (100 ns since 1601).
void set_last_write(const fs::path& path, std::int64_t ticks) {
  // FILE_WRITE_ATTRIBUTES is the access SetFileTime needs on this handle.
  const UniqueHandle file(CreateFileW(path.c_str(),
                                      FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr,
                                      OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
  // FILETIME takes the low 32 bits of the tick count first, then the high 32 bits.
  FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  // Null creation and access pointers leave those times unchanged, so only the last-write time is
  // set.
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time)) << GetLastError();
}

// Two copies of one version written 200 ms apart, within one second: the later one goes first,
// although its name sorts last. Times read to the second would tie and let the name decide.
TEST(ParserResolutionWin32, OwnDirectoryOrderTellsTimes200MillisecondsApart) {
  test::ScopedTempDir temp;
  const fs::path earlier = temp.path() / L"Quorlin_V1.5.0.a.exe";
  const fs::path later = temp.path() / L"Quorlin_V1.5.0.b.exe";
  std::ofstream(earlier).put('x');
  std::ofstream(later).put('x');
  // 2026-01-01 00:00:00.1 UTC and 200 ms later.
  constexpr std::int64_t kBase = 134116992000000000 + 1000000;
  set_last_write(earlier, kBase);
  set_last_write(later, kBase + 2000000);

  // Confirms that last_write_ticks keeps the full 100 ns resolution before the order is relied on.
  EXPECT_EQ(last_write_ticks(later.native()) - last_write_ticks(earlier.native()), 2000000);
  EXPECT_TRUE(compare_exe_paths(later.native(), earlier.native()));
  EXPECT_FALSE(compare_exe_paths(earlier.native(), later.native()));
}

// dump() sorts keys, so this text pins every member of the status request, including the model
// name passed in.
TEST(StatusTool, StatusRequestMembers) {
  EXPECT_EQ(
      status_request("client/1.0").dump(),
      R"({"action":"status","ai_model_name":"client/1.0","integration":"mcp",)"
      R"("mcp_server_version":"2.1.10","skill_id":"quorlin-veltane","skill_version":"2.1.10"})");
}

// A resolution failure is not a tool error: isError must be a real boolean false, and
// structuredContent must be the error object itself.
TEST(StatusTool, ResolutionErrorIsTheResultWithoutError) {
  PrivateMachine machine;
  McpServerState state;
  const JsonValue result =
      tool_mml_status(state, arguments_with_exe_path("C:\\Apps\\Quorlin_V2.1.10_setup.exe"));
  EXPECT_FALSE(result.get("isError").is_truthy());
  EXPECT_EQ(result.get("isError").kind, JsonKind::Bool);
  EXPECT_EQ(result.get("structuredContent").dump(), portable_build_error().dump());

  const JsonValue old_result =
      tool_mml_status(state, arguments_with_exe_path(machine.program("Quorlin_V1.3.7.exe")));
  const JsonValue& structured = old_result.get("structuredContent");
  EXPECT_EQ(structured.get_string("code", ""), "software_upgrade_required");
  // The tool leaves found_exe out of what it shows, although upgrade_required_error includes it.
  // The text content is the pretty-printed form of the same object.
  EXPECT_FALSE(structured.contains("found_exe"));
  EXPECT_EQ(old_result.get("content").array_value.at(0).get_string("text", ""),
            structured.dump_pretty());
}

// The status request goes to the resolved program with a limit of 60 seconds, and its reply
// is the result whatever its own `ok` says.
TEST(StatusTool, BridgeCallHasSixtySeconds) {
  // FakeWorkflow answers in place of the parser program and records each call's program, timeout
  // and request.
  PrivateMachine machine;
  McpServerState state;
  test::FakeWorkflow fake(state);
  fake.answer = [](const JsonValue&) { return parse_json(R"({"ok":false,"code":"x"})"); };
  const std::string program = machine.program("Quorlin_V2.1.10.exe");
  JsonValue arguments = arguments_with_exe_path(program);
  arguments.set("model_name", "m/1");
  const JsonValue result = tool_mml_status(state, arguments);
  EXPECT_EQ(result.get("isError").dump(), "false");
  EXPECT_EQ(result.get("structuredContent").dump(), R"({"code":"x","ok":false})");
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].timeout_seconds, 60);
  EXPECT_TRUE(fs::equivalent(utf8_to_wide(fake.calls()[0].exe_path), utf8_to_wide(program)));
  EXPECT_EQ(fake.calls()[0].request.dump(), status_request("m/1").dump());
}

// Without a usable parser program the preflight answers with the resolution's error object and
// `isError` false; no bridge call is made and the stored preflights stay as they were (not even
// pruned).
TEST(PreflightTool, NoParserProgramIsTheResultAndNothingIsStored) {
  // Each row fails resolution in a different way. The input file exists, so the resolution is what
  // stops the tool.
  PrivateMachine machine;
  test::ScopedTempDir inputs;
  const fs::path input = inputs.path() / L"site.txt";
  std::ofstream(input) << "LST CELL:;";
  const std::string old_program = machine.program("Quorlin_V1.3.7.exe");
  const std::string missing = wide_to_utf8(
      fs::path(utf8_to_wide(old_program)).replace_filename(L"Quorlin_V1.4.0.exe").native());
  const struct {
    std::string exe_path;
    const char* code;
  } kCases[] = {
      {missing, "software_not_found"},
      {old_program, "software_upgrade_required"},
      {"C:\\Apps\\Quorlin_V2.1.10_setup.exe", "portable_sfx_integration_unsupported"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.exe_path);
    McpServerState state;
    test::FakeWorkflow fake(state);
    const std::string old_id = "0123456789abcdef0123456789abcdef";
    // A preflight stored beforehand must be the only one left afterwards, which shows that nothing
    // was added, replaced or pruned.
    state.preflights[old_id] = {old_id, JsonValue(), "", JsonValue(), 1.0};
    JsonValue arguments = arguments_with_exe_path(c.exe_path);
    arguments.set("input_paths", JsonArray{wide_to_utf8(input.native())});

    const JsonValue result = tool_mml_preflight(state, arguments);
    EXPECT_EQ(result.get("isError").dump(), "false");
    const JsonValue& shown = result.get("structuredContent");
    EXPECT_EQ(shown.get_string("code", ""), c.code) << shown.dump();
    EXPECT_EQ(shown.get("ok").dump(), "false");
    // No preflight_id is issued and found_exe stays hidden, as in the status tool.
    EXPECT_FALSE(shown.contains("preflight_id"));
    EXPECT_FALSE(shown.contains("found_exe"));
    EXPECT_TRUE(fake.calls().empty());
    ASSERT_EQ(state.preflights.size(), 1u);
    EXPECT_EQ(state.preflights.count(old_id), 1u);
  }
}

}  // namespace
}  // namespace mml
