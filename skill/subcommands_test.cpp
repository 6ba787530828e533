/*
 * Tests the subcommand layer end to end against a FakeMachine that replaces every service and
 * records each call. Each test builds a machine and adjusts its defaults: a parser at kParser, a
 * bridge at kBridge, a response with ok true and code done, and a 32-character id. It then runs
 * run_skill_command on an argument list through captured streams. Finally it checks the recorded
 * locator, bridge and download calls together with the printed JSON and the exit code.
 */
#include "skill/subcommands.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "skill/captured_stream_test.h"

namespace mml {
namespace {

// The default best_path of the fake locator; bridge calls are expected to receive it as parser.
constexpr wchar_t kParser[] = L"C:\\tools\\Quorlin.exe";
// The default result of the fake bridge search, compared with the bridge recorded for each call.
constexpr wchar_t kBridge[] = L"C:\\skill\\assets\\Quorlin_MCP_Server_V2.1.10.exe";
// The two link members that download_failure adds. Expected dumps splice them in between code and
// message because members print in key order.
constexpr char kUrls[] =
    R"("download_page_url":"https://www.veltane.com/product/Quorlin/download",)"
    R"("manifest_url":"https://www.veltane.com/api/products/Quorlin/download-manifest",)";

// One invoke_bridge call as received; the request is kept so its dump can be compared.
struct BridgeCall {
  std::wstring bridge;
  std::wstring parser;
  JsonValue request;
  std::int32_t limit;
};

// A machine as the subcommands see it, recording every service call.
struct FakeMachine {
  // Defaults to a usable parser and no outdated one. Tests clear it to {} for not found, or set
  // only too_old_path.
  ParserExeLocation location{kParser, L""};
  // Run inside the fake locator after the call is recorded, so located shows the search happened
  // even when it throws.
  std::function<void()> locate_fails;  // throws when set
  std::function<std::wstring()> find_bridge = [] { return std::wstring(kBridge); };
  // The default is a successful object; tests replace it to return other ok values or to throw.
  std::function<JsonValue(const JsonValue& request)> respond = [](const JsonValue&) {
    return parse_json(R"({"ok":true,"code":"done"})");
  };
  // Left empty by default; only the download tests set it.
  std::function<JsonValue(const std::string&)> download;
  // Default id of 32 'f' characters, used whenever no --request-id is given.
  std::function<std::string()> make_id = [] { return std::string(32, 'f'); };

  // Explicit paths passed to the locator, one per search; empty means parser resolution never ran.
  std::vector<std::string> located;
  std::vector<BridgeCall> calls;
  std::vector<std::string> downloads;

  // Each lambda captures this, so the machine must outlive the returned services, and changes to
  // its members apply to later calls.
  SkillServices services() {
    SkillServices s;
    s.locate_parser_exe = [this](const std::string& explicit_path) {
      located.push_back(explicit_path);
      if (locate_fails) {
        locate_fails();
      }
      return location;
    };
    s.find_bridge_program = [this] { return find_bridge(); };
    s.invoke_bridge = [this](const std::wstring& b,
                             const std::wstring& p,
                             const JsonValue& request,
                             std::int32_t limit) {
      // Recorded before respond runs, so a call that throws still appears in calls.
      calls.push_back({b, p, request, limit});
      return respond(request);
    };
    s.download_latest_parser = [this](const std::string& destination) {
      // Recorded before download runs, so the destination is checked even when the download
      // throws.
      downloads.push_back(destination);
      return download(destination);
    };
    s.random_id = [this] { return make_id(); };
    return s;
  }
};

// One run's exit code and the full text captured from out and err.
struct SkillRun {
  int exit_code;
  std::string out;
  std::string err;
  // The printed object, parsed; null when nothing or no JSON was printed.
  JsonValue printed() const {
    try {
      // A JsonError from empty or non-JSON output becomes a null value, so a run that printed
      // nothing compares as null instead of aborting the test.
      return parse_json(out);
    } catch (const JsonError&) {
      return JsonValue();
    }
  }
};

// Services are built again from the machine on every run, so changes to respond or make_id between
// runs take effect.
SkillRun run(FakeMachine& machine, const std::vector<std::string>& args) {
  test::CapturedStream out;
  test::CapturedStream err;
  const int code = run_skill_command(args, machine.services(), out.get(), err.get());
  return {code, out.text(), err.text()};
}

// Minimal valid parse arguments with one report; the timeout test appends --timeout to a copy.
const std::vector<std::string> kParseArgs = {
    "parse", "--model-name", "m", "--input", "a.txt", "--output", "out", "--report", "LST CELL"};

TEST(SkillSubcommands, StatusSendsTheFourMemberRequestThroughTheBridge) {
  FakeMachine machine;
  // --exe comes before the command and keeps its spaces and tilde, showing the path reaches the
  // locator unaltered.
  const SkillRun r = run(machine, {"--exe", " ~/q.exe ", "status"});
  EXPECT_EQ(machine.located, std::vector<std::string>{" ~/q.exe "});
  ASSERT_EQ(machine.calls.size(), 1u);
  EXPECT_EQ(machine.calls[0].bridge, kBridge);
  EXPECT_EQ(machine.calls[0].parser, kParser);
  EXPECT_EQ(machine.calls[0].limit, 60);
  // A status request carries only the four shared members, and without --model-name the model name
  // falls back to a default.
  EXPECT_EQ(machine.calls[0].request.dump(),
            R"({"action":"status","ai_model_name":"unknown-ai-model",)"
            R"("skill_id":"quorlin-veltane","skill_version":"2.1.10"})");
  // A status response never gets a request_id.
  EXPECT_EQ(r.out, "{\n  \"code\": \"done\",\n  \"ok\": true\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(SkillSubcommands, PreflightAndScanCarryTheInputsAsGivenAndARequestId) {
  for (const char* command : {"preflight", "scan"}) {
    SCOPED_TRACE(command);
    FakeMachine machine;
    // --report is accepted but not sent for preflight and scan. Inputs keep their order,
    // backslashes and relative form.
    const SkillRun r = run(machine,
                           {command,
                            "--model-name",
                            "agent/1",
                            "--input",
                            "rel\\a.txt",
                            "--input",
                            "D:\\b",
                            "--request-id",
                            "abc",
                            "--report",
                            "ignored"});
    ASSERT_EQ(machine.calls.size(), 1u);
    EXPECT_EQ(machine.calls[0].limit, 120);
    EXPECT_EQ(machine.calls[0].request.dump(),
              std::string(R"({"action":")") + command
                  + R"(","ai_model_name":"agent/1","input_files":["rel\\a.txt","D:\\b"],)"
                    R"("request_id":"abc","skill_id":"quorlin-veltane","skill_version":"2.1.10"})");
    // The given request id is added to a response that lacked one.
    EXPECT_EQ(r.printed().dump(), R"({"code":"done","ok":true,"request_id":"abc"})");
  }
}

TEST(SkillSubcommands, RequestIdIsNewUnlessGivenAndAResponsesOwnIsKept) {
  FakeMachine machine;
  // A recognizable id shows that the generated value reaches both the request and the printed
  // result.
  machine.make_id = [] { return std::string("0123456789abcdef0123456789abcdef"); };
  SkillRun r = run(machine, {"scan", "--model-name", "m", "--input", "a"});
  EXPECT_EQ(machine.calls.at(0).request.get_string("request_id", ""),
            "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.printed().get_string("request_id", ""), "0123456789abcdef0123456789abcdef");

  // Second run on the same machine: a response with its own request_id keeps it over the given
  // abc.
  machine.respond = [](const JsonValue&) {
    return parse_json(R"({"ok":true,"request_id":"from-parser"})");
  };
  r = run(machine, {"preflight", "--model-name", "m", "--input", "a", "--request-id", "abc"});
  EXPECT_EQ(r.printed().get_string("request_id", ""), "from-parser");
  // Even a member that is not a string is left alone.
  machine.respond = [](const JsonValue&) { return parse_json(R"({"ok":true,"request_id":null})"); };
  // A null request_id counts as present, so insert_if_absent leaves it.
  r = run(machine, {"preflight", "--model-name", "m", "--input", "a", "--request-id", "abc"});
  EXPECT_EQ(r.printed().dump(), R"({"ok":true,"request_id":null})");
}

TEST(SkillSubcommands, ParseRequestHasEveryMember) {
  FakeMachine machine;
  // Every parse option is set, including the instruction and two reports, to check each member of
  // the request.
  run(machine,
      {"parse",
       "--model-name",
       "m",
       "--input",
       "a.txt",
       "--output",
       "C:\\out",
       "--output-format",
       "xlsx",
       "--split-mode",
       "all",
       "--compress",
       "--report",
       "LST CELL",
       "--report",
       "DSP BRD",
       "--request-id",
       "r1",
       "--instruction",
       "导出"});
  ASSERT_EQ(machine.calls.size(), 1u);
  EXPECT_EQ(machine.calls[0].request.dump(),
            R"({"action":"parse","ai_model_name":"m","compress_output":true,)"
            R"("input_files":["a.txt"],"instruction":"导出","output_format":"xlsx",)"
            R"("output_path":"C:\\out","reports":["LST CELL","DSP BRD"],"request_id":"r1",)"
            R"("select_all_reports":false,"skill_id":"quorlin-veltane","skill_version":"2.1.10",)"
            R"("split_mode":"all"})");

  machine.calls.clear();
  // --all-reports with no other options shows the defaults: empty reports, csv format, partial
  // split, no compression and a default instruction.
  run(machine,
      {"parse", "--model-name", "m", "--input", "a.txt", "--output", "o", "--all-reports"});
  ASSERT_EQ(machine.calls.size(), 1u);
  const JsonValue& request = machine.calls[0].request;
  EXPECT_EQ(request.get("reports").dump(), "[]");
  EXPECT_EQ(request.get("select_all_reports").dump(), "true");
  EXPECT_EQ(request.get("compress_output").dump(), "false");
  EXPECT_EQ(request.get_string("output_format", ""), "csv");
  EXPECT_EQ(request.get_string("split_mode", ""), "partial");
  EXPECT_EQ(request.get_string("instruction", ""), "解析并导出 MML TXT 数据");
}

TEST(SkillSubcommands, ParseLimitIsTheLargerOfSixtySecondsAndTimeout) {
  // Without --timeout the limit is 3600, above the 60-second floor. Values at or below 60, zero
  // and negatives give 60, and a value past 32 bits is held at the int32 maximum.
  const struct {
    std::optional<std::string> timeout;
    std::int32_t limit;
  } cases[] = {
      {std::nullopt, 3600},
      {"30", 60},
      {"60", 60},
      {"61", 61},
      {"7200", 7200},
      {"0", 60},
      {"-5", 60},
      {"99999999999", 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout.value_or("(none)"));
    FakeMachine machine;
    std::vector<std::string> args = kParseArgs;
    if (c.timeout) {
      // --timeout is appended after the report, so its position among the arguments does not
      // matter.
      args.insert(args.end(), {"--timeout", *c.timeout});
    }
    run(machine, args);
    ASSERT_EQ(machine.calls.size(), 1u);
    EXPECT_EQ(machine.calls[0].limit, c.limit);
  }
}

TEST(SkillSubcommands, ParseNeedsExactlyOneFormOfReportSelection) {
  const std::string expected =
      R"({"code":"report_selection_required","message":"必须提供一个或多个 --report，)"
      R"(或在用户明确选择全部时提供 --all-reports。","next_action":"ask_user_for_report_selection",)"
      R"("ok":false})";
  // base has no report selection, and both has --report together with --all-reports; each is
  // rejected before any bridge call.
  const std::vector<std::string> base = {
      "parse", "--model-name", "m", "--input", "a", "--output", "o"};
  std::vector<std::string> both = base;
  both.insert(both.end(), {"--report", "r", "--all-reports"});
  for (const auto& args : {base, both}) {
    FakeMachine machine;
    const SkillRun r = run(machine, args);
    EXPECT_EQ(r.printed().dump(), expected);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(machine.calls.empty());
  }
  // Without a parser program the missing software is reported first.
  FakeMachine empty;
  // With the location cleared, resolution fails first, so the report-selection check is never
  // reached.
  empty.location = {};
  EXPECT_EQ(run(empty, base).printed().get_string("code", ""), "software_not_found");
}

TEST(SkillSubcommands, ExitCodeFollowsOkBeingTrueOrANonZeroInteger) {
  // The responses range over ok types: 1 and -3 count as true, while 1.0, the string true, null,
  // an array and a missing ok give 2.
  const struct {
    const char* response;
    int exit_code;
  } cases[] = {
      {R"({"ok":true})", 0},
      {R"({"ok":1})", 0},
      {R"({"ok":-3})", 0},
      {R"({"ok":false})", 2},
      {R"({"ok":0})", 2},
      {R"({"ok":"true"})", 2},
      {R"({"ok":1.0})", 2},
      {R"({"ok":null})", 2},
      {R"({"ok":[true]})", 2},
      {R"({"code":"x"})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    FakeMachine machine;
    machine.respond = [&](const JsonValue&) { return parse_json(c.response); };
    const SkillRun r = run(machine, {"status"});
    EXPECT_EQ(r.exit_code, c.exit_code);
    // Comparing dumps checks that ok is printed unchanged, whatever its type.
    EXPECT_EQ(r.printed().get("ok").dump(), parse_json(c.response).get("ok").dump());
  }
}

TEST(SkillSubcommands, PrintedResultsLoseSensitiveMembersAtAnyDepth) {
  FakeMachine machine;
  machine.respond = [](const JsonValue&) {
    // exe_path, Input_Files, found_exe and logs disappear, including inside an array nested in an
    // object. A note whose value is email stays, and result remains with only items.
    return parse_json(R"({"ok":true,"exe_path":"C:\\q.exe","Input_Files":["a"],)"
                      R"("result":{"items":[{"found_exe":"x","n":1}],"logs":"l"},"note":"email"})");
  };
  const SkillRun r = run(machine, {"status"});
  EXPECT_EQ(r.printed().dump(), R"({"note":"email","ok":true,"result":{"items":[{"n":1}]}})");
}

TEST(SkillSubcommands, NoUsableParserProgramIsReportedWithoutABridgeCall) {
  const struct {
    const char* what;
    ParserExeLocation location;
    std::string printed;
  } cases[] = {
      {"nothing found",
       {},
       R"({"code":"software_not_found",)" + std::string(kUrls)
           + R"("message":"本机未找到 Quorlin EXE。必须经用户授权从官网下载最新 EXE，)"
             R"(校验通过后才能调用。","ok":false})"},
      {"only too old",
       {L"", L"C:\\old\\Quorlin.exe"},
       R"({"code":"software_upgrade_required",)" + std::string(kUrls)
           + R"("message":"已找到 Quorlin，但版本低于 1.3.8，必须经用户授权重新下载官网最新 EXE，)"
             R"(校验通过后才能调用。","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All four bridge commands get parse-ready arguments, so only the missing program can stop
    // them.
    for (const char* command : {"status", "preflight", "scan", "parse"}) {
      FakeMachine machine;
      machine.location = c.location;
      const SkillRun r =
          run(machine, {command, "--model-name", "m", "--input", "a", "--output", "o"});
      EXPECT_EQ(r.printed().dump(), c.printed);
      EXPECT_EQ(r.exit_code, 2);
      EXPECT_TRUE(machine.calls.empty());
    }
  }
}

TEST(SkillSubcommands, AFailingParserSearchPrintsOneResult) {
  FakeMachine machine;
  // The locator throws a standard out_of_range; its what text becomes the message.
  machine.locate_fails = [] { throw std::out_of_range("stoi"); };
  const SkillRun r = run(machine, {"status"});
  EXPECT_EQ(r.printed().dump(), R"({"code":"software_search_failed","message":"stoi","ok":false})");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_TRUE(machine.calls.empty());
}

TEST(SkillSubcommands, BridgeStageFailuresBecomeResultObjects) {
  const struct {
    const char* what;
    std::function<void(FakeMachine&)> setup;
    std::string printed;
  } cases[] = {
      {"time-out",
       [](FakeMachine& m) {
         // Thrown from the bridge call; the expected message is the timeout error's own text,
         // since a new one is built when printing.
         m.respond = [](const JsonValue&) -> JsonValue { throw SkillTimeoutError(); };
       },
       R"({"code":"exe_timeout","message":"Quorlin执行超时。","ok":false})"},
      {"bridge client failure",
       [](FakeMachine& m) {
         m.respond = [](const JsonValue&) -> JsonValue {
           throw std::runtime_error("EXE 返回的 Skill 响应不是 JSON 对象。");
         };
       },
       R"({"code":"exe_invoke_failed","message":"EXE 返回的 Skill 响应不是 JSON 对象。","ok":false})"},
      {"identifier failure",
       [](FakeMachine& m) {
         // Fails while drawing the request id, before the bridge search; scan needs an id because
         // no --request-id is given.
         m.make_id = []() -> std::string { throw CryptoError("BCryptGenRandom failed"); };
       },
       R"({"code":"exe_invoke_failed","message":"BCryptGenRandom failed","ok":false})"},
      {"own path unreadable",
       [](FakeMachine& m) {
         // The bridge search throws before invoke_bridge is reached.
         m.find_bridge = []() -> std::wstring { throw std::runtime_error("无法读取程序路径。"); };
       },
       R"({"code":"exe_invoke_failed","message":"无法读取程序路径。","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine machine;
    c.setup(machine);
    // scan without --request-id, so the identifier service runs in every case.
    const SkillRun r = run(machine, {"scan", "--model-name", "m", "--input", "a"});
    EXPECT_EQ(r.printed().dump(), c.printed);
    EXPECT_EQ(r.exit_code, 2);
  }
}

TEST(SkillSubcommands, AnEmptyBridgePathIsHandedToTheBridgeClient) {
  FakeMachine machine;
  // An empty bridge path is not rejected by the subcommand; the fake bridge client throws instead,
  // and that reaches the result.
  machine.find_bridge = [] { return std::wstring(); };
  machine.respond = [](const JsonValue&) -> JsonValue {
    throw std::runtime_error("未找到与当前版本一致的官方 Skill Bridge/MCP Server EXE。");
  };
  const SkillRun r = run(machine, {"status"});
  ASSERT_EQ(machine.calls.size(), 1u);
  EXPECT_EQ(machine.calls[0].bridge, L"");
  EXPECT_EQ(r.printed().get_string("code", ""), "exe_invoke_failed");
  EXPECT_EQ(r.printed().get_string("message", ""),
            "未找到与当前版本一致的官方 Skill Bridge/MCP Server EXE。");
}

TEST(SkillSubcommands, DownloadWithoutConsentFetchesNothing) {
  // With or without a destination, missing --consent stops before download or location.
  for (const auto& args : {std::vector<std::string>{"download"},
                           std::vector<std::string>{"download", "--destination", "C:\\dl"}}) {
    FakeMachine machine;
    const SkillRun r = run(machine, args);
    EXPECT_EQ(r.printed().dump(),
              R"({"code":"download_consent_required","message":"下载前必须获得用户明确授权。",)"
              R"("ok":false})");
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(machine.downloads.empty());
    EXPECT_TRUE(machine.located.empty());
  }
}

TEST(SkillSubcommands, DownloadWithConsentPrintsWhatTheDownloadReturns) {
  FakeMachine machine;
  machine.download = [](const std::string&) {
    return parse_json(R"({"ok":true,"code":"downloaded","exe_path":"C:\\dl\\Quorlin_V2.1.10.exe",)"
                      R"("version":"2.1.10"})");
  };
  SkillRun r = run(machine, {"download", "--consent", "--destination", "~/dl"});
  EXPECT_EQ(machine.downloads, std::vector<std::string>{"~/dl"});
  // exe_path from the download result is removed when printing, while the other members stay.
  EXPECT_EQ(r.printed().dump(), R"({"code":"downloaded","ok":true,"version":"2.1.10"})");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(machine.located.empty());

  machine.download = [](const std::string&) {
    return parse_json(R"({"ok":false,"code":"manual_download_required"})");
  };
  r = run(machine, {"download", "--consent"});
  // Without --destination the download receives an empty string.
  EXPECT_EQ(machine.downloads.back(), "");
  EXPECT_EQ(r.printed().get_string("code", ""), "manual_download_required");
  EXPECT_EQ(r.exit_code, 2);

  machine.download = [](const std::string&) -> JsonValue {
    throw std::runtime_error("下载目录无法创建。");
  };
  r = run(machine, {"download", "--consent"});
  // A thrown download error gets the link members, unlike a failure object the download returns.
  EXPECT_EQ(r.printed().dump(),
            R"({"code":"download_failed",)" + std::string(kUrls)
                + R"("message":"下载目录无法创建。","ok":false})");
  EXPECT_EQ(r.exit_code, 2);
}

TEST(SkillSubcommands, ArgumentErrorsCallNoServiceAndPrintNothing) {
  FakeMachine machine;
  // A missing --input is an argument error: the message goes to err, nothing goes to out, and no
  // service is called.
  const SkillRun r = run(machine, {"parse", "--model-name", "m"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: the following arguments are required: --input\n");
  EXPECT_TRUE(machine.located.empty());
  EXPECT_TRUE(machine.calls.empty());
}

TEST(SkillSubcommands, PrintsTheIndentedObjectAndOneLineFeed) {
  test::CapturedStream out;
  const JsonValue result = parse_json(R"({"b":[1,{"c":"中"}],"a":{}})");
  // The given exit code is returned unchanged even when it is neither 0 nor 2.
  EXPECT_EQ(print_result_json(result, 7, out.get()), 7);
  EXPECT_EQ(out.text(), result.dump_pretty() + "\n");
  EXPECT_EQ(out.text().back(), '\n');
  // The character before the final newline is not a newline, so exactly one line feed is appended.
  EXPECT_NE(out.text()[out.text().size() - 2], '\n');
}

}  // namespace
}  // namespace mml
