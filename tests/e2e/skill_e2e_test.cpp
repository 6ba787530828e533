// quorlin_skill run from its package (build/windows/package/quorlin-veltane: the program in
// "scripts", the server in "assets"), through the real process chain: the skill program, the
// server it finds as its bridge, and the stand-in parser program (or a canned one). Each run
// happens on a private machine: home, LOCALAPPDATA, both program folders, TEMP and the working
// folder are empty folders of the test, so that only the parser program a case names is found;
// the registry lock keeps the locator tests' uninstall entries out of the search.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bridge_client.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "skill/argument_cases_test.h"
#include "skill/captured_stream_test.h"
#include "skill/subcommands.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/program_run.h"
#include "tests/support/registry_lock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kServerName[] = L"Quorlin_MCP_Server_V2.1.10.exe";
// The exact result printed when no usable bridge program is found.
constexpr char kNoBridge[] =
    R"({"code":"exe_invoke_failed","message":"未找到与当前版本一致的官方 Skill Bridge/MCP Server )"
    R"(EXE。","ok":false})";

// The package the build made, by its path relative to this test binary's folder.
fs::path package_dir() {
  return (fs::path(own_exe_dir()) / QUORLIN_SKILL_PACKAGE_DIR).lexically_normal();
}

// The program's place inside any package folder, so a moved package can be run as well as the
// fixture's copy.
fs::path skill_in(const fs::path& package) {
  return package / L"scripts" / L"quorlin_skill.exe";
}

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.native());
}

// Puts a CR before every LF. For example, "usage\n" becomes "usage\r\n". A CR already before an LF
// is kept, which gives "\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') {
      converted += '\r';
    }
    converted += c;
  }
  return converted;
}

// --- Argument handling of the packaged program --------------------------------------------

class PackagedArguments : public testing::TestWithParam<test::ArgumentCase> {};

// The untouched package from the build is run, not a copy, with no environment changes and the
// scratch folder as both the working folder and the scratch argument.
TEST_P(PackagedArguments, StandardErrorInTextModeAndNothingOnStandardOutput) {
  const test::ArgumentCase& c = GetParam();
  test::ScopedTempDir scratch;
  const test::ProgramRun run = test::run_program(skill_in(package_dir()).native(),
                                                 c.args,
                                                 {},
                                                 scratch.path().native(),
                                                 scratch.path().native());
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(run.out, "");
  // The table's expected error text uses LF, while the packaged program's text-mode standard error
  // writes CRLF, so the expectation is converted first.
  EXPECT_EQ(run.err, with_crlf(c.err));
}

// GoogleTest needs each parameter name to be non-empty, unique and made of letters, digits and
// underscores; the table's `name` fields must keep to that.
INSTANTIATE_TEST_SUITE_P(Table,
                         PackagedArguments,
                         testing::ValuesIn(test::argument_cases()),
                         [](const testing::TestParamInfo<test::ArgumentCase>& param_info) {
                           return param_info.param.name;
                         });

// --- Subcommands on a private machine -----------------------------------------------------

class SkillE2e : public testing::Test {
 public:
  // A fresh private machine for every case: empty system folders, a full copy of the built
  // package, and the parser program under "apps".
  SkillE2e() {
    for (const char* dir : {"home", "local", "pf", "pf86", "temp", "cwd", "apps", "scratch"}) {
      fs::create_directories(root() / dir);
    }
    fs::copy(package_dir(), package(), fs::copy_options::recursive);
    // Without copy options this throws if the target exists, which holds because the temp folder
    // is new for each fixture.
    fs::copy_file(e2e::standin_exe(), parser());
  }

  const fs::path& root() const { return temp_.path(); }
  fs::path package() const { return root() / L"quorlin-veltane"; }
  fs::path assets() const { return package() / L"assets"; }
  fs::path parser() const { return root() / L"apps" / L"Quorlin.exe"; }

  // Runs the skill program of `package` with `args`; `env` is applied over the private machine.
  test::ProgramRun run(const std::vector<std::string>& args,
                       const test::EnvChanges& env = {},
                       std::optional<fs::path> in_package = std::nullopt) {
    // The four product variables are cleared so that values from the test process's own
    // environment cannot reach the run. A case's `env` comes after them and so can set one of them
    // again, as QUORLIN_EXE is in the locator case.
    test::EnvChanges all = e2e::private_machine_env(root());
    all.insert(all.end(),
               {
                   {"QUORLIN_EXE", std::nullopt},
                   {"QUORLIN_BRIDGE_EXE", std::nullopt},
                   {"QUORLIN_STANDIN_FAULT", std::nullopt},
                   {"QUORLIN_CANNED_RESPONSE", std::nullopt},
               });
    all.insert(all.end(), env.begin(), env.end());
    // `in_package` lets a case run a package it has moved, as the other-version folder case does.
    const test::ProgramRun result = test::run_program(skill_in(in_package.value_or(package())),
                                                      args,
                                                      all,
                                                      (root() / "cwd").native(),
                                                      (root() / "scratch").native());
    // The bridge call's work directory goes with the call.
    for (const fs::directory_entry& entry : fs::directory_iterator(root() / "temp")) {
      // An entry left in TEMP fails this run, and also every later run of the case, since nothing
      // removes it.
      ADD_FAILURE() << "left in TEMP: " << utf8(entry.path());
    }
    return result;
  }

  // The one result object of a run: LF-only indented strict JSON and a final line feed,
  // nothing on standard error. Null when the output is not that.
  JsonValue printed(const test::ProgramRun& r) const {
    EXPECT_EQ(r.err, "");
    // No CR anywhere: the result goes out with LF line ends only, unlike the text-mode standard
    // error of argument errors.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_TRUE(test::is_strict_json(r.out)) << r.out;
    // Checking for empty first keeps `back()` from being called on an empty string. A missing
    // final line feed stops here before any parse.
    if (r.out.empty() || r.out.back() != '\n') {
      ADD_FAILURE() << "output: " << r.out;
      return JsonValue();
    }
    const JsonValue result = parse_json(r.out);
    EXPECT_EQ(r.out, result.dump_pretty() + "\n");
    return result;
  }

  // Puts `program` at `path`, making its folder.
  static void put(const fs::path& program, const fs::path& path) {
    fs::create_directories(path.parent_path());
    // `overwrite_existing` lets a case replace a program already at the path, such as a server in
    // "assets".
    fs::copy_file(program, path, fs::copy_options::overwrite_existing);
  }

 private:
  // Declared before `temp_`, so the registry lock is taken before the private machine exists and
  // released only after it is gone.
  test::UninstallRegistryLock registry_lock_;
  test::ScopedTempDir temp_;
};

TEST_F(SkillE2e, WholeWorkflowThroughTheServerInAssets) {
  const std::string exe = utf8(parser());
  const std::string samples = utf8(e2e::mml_samples_dir());

  // Status without `--request-id` gives no request_id. Preflight echoes the given one. Scan
  // without one gets a generated hex id.
  test::ProgramRun r = run({"--exe", exe, "status", "--model-name", "agent/1"});
  JsonValue result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "status_ok") << r.out;
  EXPECT_EQ(result.get_string("version", ""), "2.1.10");
  EXPECT_FALSE(result.contains("request_id"));
  EXPECT_EQ(r.exit_code, 0);

  r = run(
      {"--exe", exe, "preflight", "--model-name", "m", "--input", samples, "--request-id", "abc"});
  result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "preflight_completed") << r.out;
  EXPECT_EQ(result.get_string("request_id", ""), "abc");
  EXPECT_EQ(r.exit_code, 0);

  r = run({"--exe", exe, "scan", "--model-name", "m", "--input", samples});
  result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "scan_completed") << r.out;
  EXPECT_TRUE(is_hex_id(result.get_string("request_id", ""))) << r.out;
  const std::string reports = result.get("available_reports").dump();
  EXPECT_NE(reports.find(R"("LST CELL")"), std::string::npos) << reports;
  EXPECT_NE(reports.find(R"("DSP BRD")"), std::string::npos) << reports;
  EXPECT_EQ(r.exit_code, 0);

  const fs::path out = root() / L"导出";
  // Two `--report` options select two reports, and the output folder has a non-ASCII name.
  r = run({"--exe",
           exe,
           "parse",
           "--model-name",
           "m",
           "--input",
           samples,
           "--output",
           utf8(out),
           "--report",
           "LST CELL",
           "--report",
           "DSP BRD",
           "--timeout",
           "30"});
  result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "parse_completed") << r.out;
  EXPECT_EQ(r.exit_code, 0);
  // A report name's space becomes an underscore in its file: "LST CELL" gives LST_CELL.csv.
  EXPECT_TRUE(fs::is_regular_file(out / L"LST_CELL.csv"));
  EXPECT_TRUE(fs::is_regular_file(out / L"DSP_BRD.csv"));

  // Inputs are passed on as given: a relative one is the parser program's to resolve, against
  // the working folder that the skill program and the bridge hand down.
  fs::copy_file(e2e::mml_samples_dir() / L"site_a.txt", root() / L"cwd" / L"relative.txt");
  r = run({"--exe", exe, "preflight", "--model-name", "m", "--input", "relative.txt"});
  result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "preflight_completed") << r.out;
  // A count of one shows that the relative name was found in the skill program's working folder,
  // the private "cwd".
  EXPECT_EQ(result.get("file_count").dump(), "1");

  // A refusal of the parser program comes back with exit code 2.
  r = run(
      {"--exe", exe, "preflight", "--model-name", "m", "--input", utf8(root() / L"missing.txt")});
  result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "input_not_found") << r.out;
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(SkillE2e, ParserProgramIsFoundByTheLocatorToo) {
  // With no `--exe` and no variable, the locator finds the copy in the private home's Downloads.
  // The second run finds the "apps" copy through QUORLIN_EXE alone.
  put(e2e::standin_exe(), root() / L"home" / L"Downloads" / L"Quorlin.exe");
  test::ProgramRun r = run({"status"});
  EXPECT_EQ(printed(r).get_string("code", ""), "status_ok") << r.out;
  r = run({"status"}, {{"QUORLIN_EXE", utf8(parser())}});
  EXPECT_EQ(printed(r).get_string("code", ""), "status_ok") << r.out;
}

TEST_F(SkillE2e, MissingOrOldParserProgramIsReportedBeforeTheReportSelection) {
  // The packaged program is the shipped build, so it reports its built-in download and manifest
  // URLs.
  const std::string urls =
      R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
      R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)";
  // Parse is given no report selection, yet the missing parser program is what gets reported.
  test::ProgramRun r = run({"parse", "--model-name", "m", "--input", "a.txt", "--output", "out"});
  EXPECT_EQ(printed(r).dump(),
            R"({"code":"software_not_found",)" + urls
                + R"("message":"本机未找到 Quorlin EXE。必须经用户授权从官网下载最新 EXE，)"
                  R"(校验通过后才能调用。","ok":false})");
  EXPECT_EQ(r.exit_code, 2);

  // The old build is named with `--exe`; it is found, but its version is refused.
  put(e2e::standin_old_exe(), root() / L"apps" / L"old" / L"Quorlin.exe");
  r = run({"--exe", utf8(root() / L"apps" / L"old" / L"Quorlin.exe"), "status"});
  EXPECT_EQ(printed(r).dump(),
            R"({"code":"software_upgrade_required",)" + urls
                + R"("message":"已找到 Quorlin，但版本低于 1.3.8，必须经用户授权重新下载官网)"
                  R"(最新 EXE，校验通过后才能调用。","ok":false})");
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(SkillE2e, AFailingParserSearchPrintsOneResult) {
  // A version part above 2,147,483,647 in a scanned file name ends the locator's search.
  put(e2e::standin_exe(), root() / L"home" / L"Downloads" / L"Quorlin_V1.4.99999999999.exe");
  // Even with a working `--exe`, the run reports the search failure as one result object with ok
  // false and exit code 2.
  const test::ProgramRun r = run({"--exe", utf8(parser()), "status"});
  const JsonValue result = printed(r);
  EXPECT_EQ(result.get_string("code", ""), "software_search_failed") << r.out;
  EXPECT_FALSE(result.get_string("message", "").empty());
  EXPECT_EQ(result.get("ok").dump(), "false");
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(SkillE2e, ParseWithoutExactlyOneReportSelectionAsksTheUser) {
  // `base` has neither `--report` nor `--all-reports`; `both` has one of each. Each gives the same
  // request to ask the user.
  const std::vector<std::string> base = {
      "--exe", utf8(parser()), "parse", "--model-name", "m", "--input", "a.txt", "--output", "out"};
  std::vector<std::string> both = base;
  both.insert(both.end(), {"--report", "LST CELL", "--all-reports"});
  for (const auto& args : {base, both}) {
    const test::ProgramRun r = run(args);
    EXPECT_EQ(printed(r).dump(),
              R"({"code":"report_selection_required","message":"必须提供一个或多个 --report，)"
              R"(或在用户明确选择全部时提供 --all-reports。",)"
              R"("next_action":"ask_user_for_report_selection","ok":false})");
    EXPECT_EQ(r.exit_code, 2);
  }
}

// A file that passes the bridge search (name, "MZ", version from the name) but cannot run: a
// bridge call through it fails to start the process, which shows where the search looked.
void put_unrunnable_server(const fs::path& path) {
  fs::create_directories(path.parent_path());
  write_file(path.native(), "MZ this is no program");
}

TEST_F(SkillE2e, BridgeProgramSearch) {
  // `kAnswered` means a runnable server was used, `kNotFound` means no server was accepted, and
  // `kStartFailed` means the search picked the unrunnable file. That last outcome shows which
  // location won.
  enum class Outcome { kAnswered, kNotFound, kStartFailed };
  const fs::path elsewhere = root() / L"elsewhere";
  const struct {
    const char* what;
    std::function<test::EnvChanges(const SkillE2e&)> setup;
    Outcome outcome;
  } cases[] = {
      {"assets beside the program's folder",
       [](const SkillE2e&) { return test::EnvChanges{}; },
       Outcome::kAnswered},
      {"QUORLIN_BRIDGE_EXE wins over assets",
       [&](const SkillE2e& t) {
         // An unrunnable file sits in "assets" and a working one in "elsewhere", so an answer
         // proves that the variable's path was used.
         put_unrunnable_server(t.assets() / kServerName);
         put(e2e::server_exe(), elsewhere / kServerName);
         // Blanks around the value do not count.
         return test::EnvChanges{{"QUORLIN_BRIDGE_EXE", utf8(elsewhere / kServerName).append(" ")}};
       },
       Outcome::kAnswered},
      {"assets are used after a refused QUORLIN_BRIDGE_EXE",
       [&](const SkillE2e& t) {
         // The variable names a file without the version in its name. The start failure shows the
         // search moved on to the unrunnable server in "assets".
         put_unrunnable_server(t.assets() / kServerName);
         put(e2e::server_exe(), elsewhere / L"Quorlin_MCP_Server.exe");
         return test::EnvChanges{
             {"QUORLIN_BRIDGE_EXE", utf8(elsewhere / L"Quorlin_MCP_Server.exe")}};
       },
       Outcome::kStartFailed},
      {"a wrongly named copy is refused",
       [&](const SkillE2e& t) {
         // With "assets" gone, the refused wrongly named copy leaves nothing, so the result is the
         // not-found object.
         fs::remove_all(t.assets());
         put(e2e::server_exe(), elsewhere / L"Quorlin_MCP_Server.exe");
         return test::EnvChanges{
             {"QUORLIN_BRIDGE_EXE", utf8(elsewhere / L"Quorlin_MCP_Server.exe")}};
       },
       Outcome::kNotFound},
      {"a copy in a folder of another version is refused",
       [&](const SkillE2e& t) {
         fs::remove_all(t.assets());
         // The file name is right, but its folder carries version 3.0.0, so the copy is refused.
         put(e2e::server_exe(), elsewhere / L"tools_3.0.0" / kServerName);
         return test::EnvChanges{
             {"QUORLIN_BRIDGE_EXE", utf8(elsewhere / L"tools_3.0.0" / kServerName)}};
       },
       Outcome::kNotFound},
      {"the name in capitals",
       [](const SkillE2e& t) {
         // Only the case of the name changes; the match ignores letter case.
         fs::rename(t.assets() / kServerName, t.assets() / L"QUORLIN_MCP_SERVER_V2.1.10.EXE");
         return test::EnvChanges{};
       },
       Outcome::kAnswered},
      {"assets beside the program's folder win over assets inside it",
       [](const SkillE2e& t) {
         // A working server beside "scripts" and an unrunnable one inside it: the answer shows the
         // outer "assets" is searched first.
         put_unrunnable_server(t.package() / L"scripts" / L"assets" / kServerName);
         return test::EnvChanges{};
       },
       Outcome::kAnswered},
      {"assets inside the program's folder",
       [](const SkillE2e& t) {
         // The working server is moved into "scripts/assets" before the outer folder is removed;
         // the order matters because the source is in the outer folder.
         put(t.assets() / kServerName, t.package() / L"scripts" / L"assets" / kServerName);
         fs::remove_all(t.assets());
         return test::EnvChanges{};
       },
       Outcome::kAnswered},
      {"assets inside the program's folder come second",
       [](const SkillE2e& t) {
         // Only an unrunnable server inside "scripts" remains, and the start failure shows that
         // this location is still searched.
         fs::remove_all(t.assets());
         put_unrunnable_server(t.package() / L"scripts" / L"assets" / kServerName);
         return test::EnvChanges{};
       },
       Outcome::kStartFailed},
      {"a directory named like the server",
       [](const SkillE2e& t) {
         // A folder with the server's exact name is not taken as the program.
         fs::remove(t.assets() / kServerName);
         fs::create_directories(t.assets() / kServerName);
         return test::EnvChanges{};
       },
       Outcome::kNotFound},
      {"no bridge program anywhere",
       [](const SkillE2e& t) {
         fs::remove_all(t.assets());
         return test::EnvChanges{};
       },
       Outcome::kNotFound},
  };
  // The untouched package is saved once, before any case changes it.
  const fs::path pristine = root() / L"pristine";
  fs::copy(package(), pristine, fs::copy_options::recursive);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The package is removed before the copy because copying into an existing folder would merge.
    // A file a previous case put in "scripts/assets" would survive and change the search.
    fs::remove_all(package());
    fs::remove_all(elsewhere);
    fs::copy(pristine, package(), fs::copy_options::recursive);
    const test::EnvChanges env = c.setup(*this);
    // The parser program is given with `--exe`, so only the bridge search differs between cases.
    const test::ProgramRun r = run({"--exe", utf8(parser()), "status"}, env);
    const JsonValue result = printed(r);
    switch (c.outcome) {
      case Outcome::kAnswered:
        EXPECT_EQ(result.get_string("code", ""), "status_ok") << r.out;
        EXPECT_EQ(r.exit_code, 0);
        break;
      case Outcome::kNotFound:
        EXPECT_EQ(result.dump(), kNoBridge);
        EXPECT_EQ(r.exit_code, 2);
        break;
      case Outcome::kStartFailed:
        EXPECT_EQ(result.get_string("code", ""), "exe_invoke_failed") << r.out;
        EXPECT_TRUE(result.get_string("message", "").starts_with("启动本地进程失败")) << r.out;
        EXPECT_EQ(r.exit_code, 2);
        break;
    }
  }
}

TEST_F(SkillE2e, PackageInAFolderOfAnotherVersionFindsNoBridge) {
  // The package is moved into a folder that names version 3.0.0; the rename removes it from
  // `package()`.
  const fs::path moved = root() / L"skills_3.0.0" / L"quorlin-veltane";
  fs::create_directories(moved.parent_path());
  fs::rename(package(), moved);
  const test::ProgramRun r = run({"--exe", utf8(parser()), "status"}, {}, moved);
  EXPECT_EQ(printed(r).dump(), kNoBridge);
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(SkillE2e, ResponsesPassThroughWithTheExitCodeRule) {
  // The canned program carries a versioned file name at its path.
  const fs::path canned = root() / L"apps" / L"canned" / L"Quorlin_V2.1.10.exe";
  put(fs::path(own_exe_dir()) / L"canned_parser.exe", canned);
  // The exit code follows ok: 0 for true or 1, and 2 for the string "true", a missing ok, or 0.
  // request_id is added from `--request-id` unless the response has its own, and status gets none.
  // For parse, only member names count: "exe_path", "Input_Files", "logs", "found_exe" and "email"
  // go, while the value "email" of "keep" stays.
  const struct {
    const char* command;
    const char* response;
    const char* printed;
    int exit_code;
  } cases[] = {
      {"preflight", R"({"ok":1,"code":"c"})", R"({"code":"c","ok":1,"request_id":"abc"})", 0},
      {"preflight", R"({"ok":"true"})", R"({"ok":"true","request_id":"abc"})", 2},
      {"preflight", R"({"code":"c"})", R"({"code":"c","request_id":"abc"})", 2},
      {"preflight", R"({"ok":0})", R"({"ok":0,"request_id":"abc"})", 2},
      {"scan", R"({"ok":true,"request_id":"own"})", R"({"ok":true,"request_id":"own"})", 0},
      {"status", R"({"ok":true})", R"({"ok":true})", 0},
      {"parse",
       R"({"ok":true,"exe_path":"C:\\q.exe","result":{"Input_Files":["a"],"logs":"x","n":1},)"
       R"("items":[{"found_exe":"f","email":"e","keep":"email"}]})",
       R"({"items":[{"keep":"email"}],"ok":true,"request_id":"abc","result":{"n":1}})",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.response);
    // One argument list serves every command, and each command takes the options it uses from it.
    const test::ProgramRun r = run({"--exe",
                                    utf8(canned),
                                    c.command,
                                    "--model-name",
                                    "m",
                                    "--input",
                                    "a.txt",
                                    "--output",
                                    "o",
                                    "--all-reports",
                                    "--request-id",
                                    "abc"},
                                   {{"QUORLIN_CANNED_RESPONSE", c.response}});
    EXPECT_EQ(printed(r).dump(), c.printed);
    EXPECT_EQ(r.exit_code, c.exit_code);
  }
}

// NaN and the infinities of a response, which the reader accepts, are printed as null: an agent's
// strict reader takes the result, and the exit code follows its ok as always.
TEST_F(SkillE2e, NonFiniteNumbersOfAResponseArePrintedAsNull) {
  const fs::path canned = root() / L"apps" / L"canned" / L"Quorlin_V2.1.10.exe";
  put(fs::path(own_exe_dir()) / L"canned_parser.exe", canned);
  for (const char* command : {"status", "parse"}) {
    SCOPED_TRACE(command);
    const test::ProgramRun r =
        run({"--exe", utf8(canned), command, "--model-name", "m", "--input", "a.txt", "--output",
             "o", "--all-reports", "--request-id", "abc"},
            {{"QUORLIN_CANNED_RESPONSE",
              R"({"ok":true,"ratio":NaN,"hi":Infinity,"lo":-Infinity,"rows":[1.5,NaN]})"}});
    // Asserted before `printed`, which parses the text, so a non-strict output stops the case
    // here.
    ASSERT_TRUE(test::is_strict_json(r.out)) << r.out;
    const JsonValue result = printed(r);
    EXPECT_EQ(result.get("ratio").kind, JsonKind::Null);
    EXPECT_EQ(result.get("hi").kind, JsonKind::Null);
    EXPECT_EQ(result.get("lo").kind, JsonKind::Null);
    EXPECT_EQ(result.get("rows").dump(), "[1.5,null]");
    EXPECT_EQ(r.exit_code, 0);
  }
}

// A response of exactly 64 MiB, the most the bridge client reads: deep nesting, many members to
// strip, one long string. It is printed whole without its sensitive members.
TEST_F(SkillE2e, AResponseAtTheSizeLimitIsPrintedWhole) {
  // 64 MiB is 64 × 1024 × 1024 = 67108864 bytes.
  constexpr std::size_t kLimit = 67108864;
  constexpr int kItems = 50000;
  constexpr int kDepth = 500;
  // Five hundred '[' followed by five hundred ']' nest empty arrays 500 levels deep.
  std::string text = R"({"ok":true,"deep":)" + std::string(kDepth, '[') + std::string(kDepth, ']')
                     + R"(,"items":[)";
  for (int i = 0; i < kItems; ++i) {
    text += i == 0 ? "" : ",";
    // Every item carries "Email" and "logs", which are stripped, so each prints as {"n":1}; the
    // capitalized "Email" is stripped too.
    text += R"({"Email":"e@example.com","logs":["l"],"n":1})";
  }
  text += R"(],"pad":")";
  // Two bytes are held back for the closing quote and brace, so the text ends at exactly kLimit,
  // which the assertion confirms.
  const std::size_t pad = kLimit - text.size() - 2;
  text.append(pad, 'x');
  text += "\"}";
  ASSERT_EQ(text.size(), kLimit);
  const fs::path response = root() / L"response.json";
  write_file(response.native(), text);
  const fs::path canned = root() / L"apps" / L"canned" / L"Quorlin_V2.1.10.exe";
  put(fs::path(own_exe_dir()) / L"canned_parser.exe", canned);

  const test::ProgramRun r =
      run({"--exe", utf8(canned), "scan", "--model-name", "m", "--input", "a", "--request-id", "r"},
          {{"QUORLIN_CANNED_RESPONSE_FILE", utf8(response)}});
  EXPECT_EQ(r.exit_code, 0);
  const JsonValue result = printed(r);
  EXPECT_EQ(result.get("items").array_value.size(), static_cast<std::size_t>(kItems));
  EXPECT_EQ(result.get("items").array_value.back().dump(), R"({"n":1})");
  // The long string comes back at its full length.
  EXPECT_EQ(result.get_string("pad", "").size(), pad);
  EXPECT_EQ(result.get_string("request_id", ""), "r");
  EXPECT_EQ(r.out.find("e@example.com"), std::string::npos);

  // One byte more is refused by the bridge client's read.
  const test::ProgramRun huge =
      run({"--exe", utf8(parser()), "status"}, {{"QUORLIN_STANDIN_FAULT", "huge"}});
  const JsonValue refused = printed(huge);
  EXPECT_EQ(refused.get_string("code", ""), "exe_invoke_failed");
  EXPECT_TRUE(refused.get_string("message", "").starts_with("文件超过安全上限：")) << huge.out;
  EXPECT_EQ(huge.exit_code, 2);
}

TEST_F(SkillE2e, DownloadWithoutConsentFetchesNothing) {
  const fs::path destination = root() / L"dl";
  for (const auto& args :
       {std::vector<std::string>{"download"},
        std::vector<std::string>{"download", "--destination", utf8(destination)}}) {
    const test::ProgramRun r = run(args);
    EXPECT_EQ(printed(r).dump(),
              R"({"code":"download_consent_required","message":"下载前必须获得用户明确授权。",)"
              R"("ok":false})");
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_FALSE(fs::exists(root() / L"home" / L"Downloads"));
}

// The time-out through the real chain, run in this process with a short limit: the packaged
// program's shortest limit is 60 seconds.
TEST(SkillTimeoutE2e, AHangingParserProgramGivesExeTimeout) {
  // The lock, a private temp folder and the two scoped variables hold until the case ends, so the
  // bridge and the parser program run under them.
  test::UninstallRegistryLock registry_lock;
  e2e::PrivateTemp temp;
  const fs::path parser = e2e::copy_program(e2e::standin_exe(), temp.path() / L"p", L"Quorlin.exe");
  const test::ScopedEnv bridge("QUORLIN_BRIDGE_EXE", utf8(e2e::server_exe()));
  const test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", "hang");
  SkillServices services = default_skill_services();
  std::vector<std::int32_t> limits;
  // Each bridge call's limit is recorded, and the real call then runs with a limit of 2, so a
  // hanging parser program times out quickly.
  services.invoke_bridge = [&limits](const std::wstring& b,
                                     const std::wstring& p,
                                     const JsonValue& request,
                                     std::int32_t limit) {
    limits.push_back(limit);
    return invoke_bridge(b, p, request, 2);
  };
  test::CapturedStream out;
  test::CapturedStream err;
  const int code =
      run_skill_command({"--exe", utf8(parser), "scan", "--model-name", "m", "--input", "a.txt"},
                        services,
                        out.get(),
                        err.get());
  // The exact text: two-space indents, sorted keys and one final line feed.
  EXPECT_EQ(out.text(),
            "{\n  \"code\": \"exe_timeout\",\n  \"message\": \"Quorlin执行超时。\",\n"
            "  \"ok\": false\n}\n");
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(code, 2);
  // Exactly one bridge call was made, and scan asked it for a limit of 120.
  EXPECT_EQ(limits, std::vector<std::int32_t>{120});
  // The timed-out call leaves no bridge work directory behind.
  EXPECT_EQ(temp.bridge_work_dirs(), std::vector<std::string>{});
  // The hanging parser program goes with the bridge that was ended.
  EXPECT_TRUE(e2e::no_started_program_remains(L"Quorlin.exe", 10000));
}

}  // namespace
}  // namespace mml
