// The stand-in parser program run as a real process: each action, its refusals and its fault
// modes. The programs and a copy of tests/data/mml lie beside this test binary.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "core/versions.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

fs::path beside_test(const wchar_t* name) {
  return fs::path(own_exe_dir()) / name;
}

std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

// Also used to build the expected value of array answers, so that both sides of a comparison go
// through the same dump escaping.
JsonValue strings(const std::vector<std::string>& items) {
  JsonValue array = JsonValue::make_array();
  for (const std::string& item : items) {
    array.push_back(item);
  }
  return array;
}

// A request as the server sends it; "status" carries no request id and no inputs.
JsonValue make_request(const std::string& action, const std::vector<fs::path>& inputs = {}) {
  JsonValue request = JsonValue::make_object();
  request.set("action", action);
  request.set("ai_model_name", "test-client/1.0");
  request.set("skill_id", "quorlin-veltane");
  request.set("skill_version", "2.1.10");
  request.set("integration", "mcp");
  request.set("mcp_server_version", "2.1.10");
  // Every action other than "status" gets a fixed request id and an input_files array, even an
  // empty one. The paths are converted to UTF-8 in the given order.
  if (action != "status") {
    request.set("request_id", "0123456789abcdef0123456789abcdef");
    JsonValue files = JsonValue::make_array();
    for (const fs::path& input : inputs) {
      files.push_back(utf8(input));
    }
    request.set("input_files", files);
  }
  return request;
}

// responded tells "no file written" apart from "file written but unparseable". In the second case
// response stays null and bytes holds what was written.
struct StandinRun {
  ProcessResult process;
  bool responded = false;
  std::string bytes;   // the response file, when there is one
  JsonValue response;  // its value when it parses, else null
};

// Runs the stand-in `exe` on `request_text` with request and response files in `dir`.
StandinRun run_standin(const fs::path& dir,
                       const std::string& request_text,
                       int limit_seconds = 60,
                       const fs::path& exe = beside_test(L"Quorlin.exe")) {
  // All cases of a test share dir, so each run overwrites the previous request file.
  const fs::path request_path = dir / L"request.json";
  const fs::path response_path = dir / L"response.json";
  write_file(request_path.wstring(), request_text);
  // Without this removal a response file left by an earlier case would make a run that wrote
  // nothing look as if it had answered.
  fs::remove(response_path);
  StandinRun run;
  run.process = run_process({utf8(exe),
                             "--integration-request",
                             utf8(request_path),
                             "--integration-response",
                             utf8(response_path)},
                            limit_seconds);
  run.responded = fs::exists(response_path);
  if (run.responded) {
    // Twice the default cap lets the huge fault's file, one byte over the default cap, be read
    // whole (see the kHuge check).
    run.bytes = read_file_capped(response_path.wstring(), 2 * kReadFileDefaultCap);
    // Only a JsonError is swallowed, leaving response null for the kNotJson case. Other exceptions
    // reach the test.
    try {
      run.response = parse_json(run.bytes);
    } catch (const JsonError&) {
    }
  }
  return run;
}

// Writes the request pretty-printed, with the default 60-second limit and Quorlin.exe.
StandinRun run_standin(const fs::path& dir, const JsonValue& request) {
  return run_standin(dir, request.dump_pretty());
}

TEST(Standin, CarriesItsVersionInResourceAndStatus) {
  struct Case {
    const wchar_t* exe;
    const char* version;
    VersionParts file_version;
  };
  // Each build target is checked twice: through its PE file-version resource and through the
  // version its status answer carries.
  const Case cases[] = {
      {L"Quorlin.exe", "2.1.10", {2, 1, 10, 0}},
      {L"Quorlin_old.exe", "1.3.7", {1, 3, 7, 0}},
  };
  test::ScopedTempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(wide_to_utf8(c.exe));
    VersionParts parts;
    EXPECT_TRUE(pe_file_version(beside_test(c.exe).wstring(), parts));
    EXPECT_EQ(parts, c.file_version);
    const StandinRun run =
        run_standin(temp.path(), make_request("status").dump_pretty(), 60, beside_test(c.exe));
    EXPECT_EQ(run.process.exit_code, 0);
    EXPECT_TRUE(run.response.get("ok").is_truthy());
    EXPECT_EQ(run.response.get_string("code", ""), "status_ok");
    EXPECT_EQ(run.response.get_string("version", ""), c.version);
    EXPECT_FALSE(run.response.get_string("next_action", "").empty());
    EXPECT_FALSE(run.response.get_string("user_message", "").empty());
  }
}

TEST(Standin, PreflightCountsTxtFilesDirectlyInADirectoryAndGivenFiles) {
  test::ScopedTempDir temp;
  const fs::path in = temp.path() / L"in";
  // "sub" holds deeper.txt, which must not count because only entries directly in a directory are
  // taken.
  fs::create_directories(in / L"sub");
  fs::create_directories(temp.path() / L"single");
  const fs::path samples = beside_test(L"mml");
  fs::copy_file(samples / L"site_a.txt", in / L"site_a.txt");
  // The Chinese name and upper-case ".TXT" extension still count, because the extension is
  // compared ignoring case.
  fs::copy_file(samples / L"site_b.txt", in / L"站点_b.TXT");
  fs::copy_file(samples / L"site_a.txt", in / L"sub" / L"deeper.txt");
  // notes.log is skipped for its extension.
  write_file((in / L"notes.log").wstring(), "not an input");
  const fs::path single = temp.path() / L"single" / L"one.txt";
  fs::copy_file(samples / L"site_a.txt", single);
  const auto size_a = static_cast<std::int64_t>(fs::file_size(samples / L"site_a.txt"));
  const auto size_b = static_cast<std::int64_t>(fs::file_size(samples / L"site_b.txt"));

  // The directory gives site_a.txt and 站点_b.TXT, and the single file gives one.txt, so file_count
  // is 3.
  const StandinRun run = run_standin(temp.path(), make_request("preflight", {in, single}));
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_TRUE(run.response.get("ok").is_truthy());
  EXPECT_EQ(run.response.get_string("code", ""), "preflight_completed");
  EXPECT_EQ(run.response.get_string("next_action", ""), "call_mml_scan_start");
  EXPECT_EQ(run.response.get("file_count").int_value, 3);
  // site_a's bytes count twice, once as in/site_a.txt and once as single/one.txt.
  EXPECT_EQ(run.response.get("total_bytes").int_value, 2 * size_a + size_b);
  EXPECT_EQ(run.response.get("largest_file_bytes").int_value, std::max(size_a, size_b));
  // The estimate is ceil(total * 120 / 2^30) with a floor of 1. Any total up to 8,947,848 bytes
  // gives 1. For example, 10,000 bytes gives (1,200,000 + 1,073,741,823) / 1,073,741,824 = 1.
  EXPECT_EQ(run.response.get("parse_estimate").get("estimated_seconds").int_value, 1);
}

TEST(Standin, ScanListsTheEchoedCommandsOfAllInputs) {
  test::ScopedTempDir temp;
  const StandinRun run = run_standin(temp.path(), make_request("scan", {beside_test(L"mml")}));
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_TRUE(run.response.get("ok").is_truthy());
  EXPECT_EQ(run.response.get_string("code", ""), "scan_completed");
  // Names come out of a std::map, so they are sorted by byte order, not listed in order of
  // appearance. No extra names appear because QUORLIN_STANDIN_EXTRA_REPORTS is unset.
  EXPECT_EQ(run.response.get("available_reports").dump(),
            R"(["DSP BRD","LST ALARM","LST CELL","LST NEIGHBOR"])");
  EXPECT_EQ(run.response.get("available_report_count").int_value, 4);
  EXPECT_EQ(run.response.get_string("next_action", ""), "ask_user_for_report_selection");
}

TEST(Standin, ParseWritesOneCsvPerReportAndLeavesItsLastProgress) {
  test::ScopedTempDir temp;
  const fs::path out = temp.path() / L"out" / L"csv";
  const fs::path jobs = temp.path() / L"jobs";
  const fs::path progress_path = jobs / L"job.progress.json";
  write_file(progress_path.wstring(), R"({"status":"queued","progress_percent":0.0})");
  JsonValue request = make_request("parse", {beside_test(L"mml")});
  request.set("output_path", utf8(out));
  request.set("output_format", "csv");
  request.set("split_mode", "partial");
  request.set("compress_output", false);
  // An empty reports array does not refuse the request here, because select_all_reports true takes
  // every report found.
  request.set("reports", JsonValue::make_array());
  request.set("select_all_reports", true);
  request.set("instruction", "解析并导出 MML TXT 数据");
  request.set("progress_path", utf8(progress_path));

  const StandinRun run = run_standin(temp.path(), request);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_TRUE(run.response.get("ok").is_truthy());
  EXPECT_EQ(run.response.get_string("code", ""), "parse_completed");
  EXPECT_EQ(run.response.get("selected_reports").dump(),
            R"(["DSP BRD","LST ALARM","LST CELL","LST NEIGHBOR"])");
  // Each file name is the report name with blanks turned into "_", placed in the requested output
  // directory.
  EXPECT_EQ(run.response.get("generated_outputs").dump(),
            strings({utf8(out / L"DSP_BRD.csv"),
                     utf8(out / L"LST_ALARM.csv"),
                     utf8(out / L"LST_CELL.csv"),
                     utf8(out / L"LST_NEIGHBOR.csv")})
                .dump());
  // elapsed_seconds comes from a steady-clock duration in seconds, so it is a Double, not an Int.
  EXPECT_EQ(run.response.get("elapsed_seconds").kind, JsonKind::Double);
  // Rows of both files under the first header; single blanks stay inside a column.
  EXPECT_EQ(read_file((out / L"LST_CELL.csv").wstring()),
            "CELL_ID,CELL_NAME,BAND,TX_POWER,STATE\r\n"
            "1,SITE-A North 1,B3,43.0,ENABLED\r\n"
            "2,SITE-A North 2,B3,43.0,ENABLED\r\n"
            "3,SITE-A East 1,B1,40.0,DISABLED\r\n"
            "4,城东路_1,B3,43.0,ENABLED\r\n"
            "5,城东路_2,B1,40.0,ENABLED\r\n");
  // The text holding a comma is quoted, and the single blank inside the date column does not split
  // it.
  EXPECT_EQ(read_file((out / L"LST_ALARM.csv").wstring()),
            "ALARM_ID,SEVERITY,OCCURRED,TEXT\r\n"
            "30211,MAJOR,2024-03-05 09:58:02,射频单元温度过高\r\n"
            "30415,MAJOR,2024-03-05 10:02:17,\"传输链路中断, 已切换到备用链路\"\r\n");

  // The last rewrite is the "finishing" stage at 98 percent, so the progress file never claims
  // 100.
  const JsonValue progress = parse_json(read_file(progress_path.wstring()));
  EXPECT_EQ(progress.get_string("stage", ""), "finishing");
  EXPECT_GT(progress.get("progress_percent").double_value, 0.0);
  EXPECT_LT(progress.get("progress_percent").double_value, 100.0);
  EXPECT_EQ(progress.get_string("next_action", ""), "poll_job_status");
  EXPECT_TRUE(progress.contains("poll_after_seconds"));
  // The atomic replacements left no temporary file beside the progress file.
  EXPECT_EQ(std::distance(fs::directory_iterator(jobs), fs::directory_iterator()), 1);
}

// Without progress_path every progress update returns at once, and the parse still succeeds.
TEST(Standin, ParseExportsOnlyTheSelectedReportsWithoutAProgressFile) {
  test::ScopedTempDir temp;
  const fs::path out = temp.path() / L"out";
  // Only site_a.txt is given, so the selected report must come from that one file.
  JsonValue request = make_request("parse", {beside_test(L"mml") / L"site_a.txt"});
  request.set("output_path", utf8(out));
  request.set("reports", strings({"LST NEIGHBOR"}));
  request.set("select_all_reports", false);

  const StandinRun run = run_standin(temp.path(), request);
  EXPECT_EQ(run.process.exit_code, 0);
  EXPECT_EQ(run.response.get_string("code", ""), "parse_completed");
  EXPECT_EQ(run.response.get("generated_outputs").dump(),
            strings({utf8(out / L"LST_NEIGHBOR.csv")}).dump());
  EXPECT_EQ(run.response.get("selected_reports").dump(), R"(["LST NEIGHBOR"])");
  // Only the selected report is written. out holds exactly one file.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

TEST(Standin, RefusesBadRequestsAndInputsWithAResponse) {
  test::ScopedTempDir temp;
  fs::create_directories(temp.path() / L"empty");
  const fs::path samples = beside_test(L"mml");
  // unknown_report names one report the samples lack, "LST NOTHING". The missing-report check runs
  // before the output directory is created.
  JsonValue unknown_report = make_request("parse", {samples});
  unknown_report.set("output_path", utf8(temp.path() / L"out"));
  unknown_report.set("reports", strings({"LST CELL", "LST NOTHING"}));
  // xlsx is refused with exit code 1 before any input is read, because the format is checked
  // first.
  JsonValue xlsx = unknown_report;
  xlsx.set("reports", strings({"LST CELL"}));
  xlsx.set("output_format", "xlsx");
  // An empty reports array without select_all_reports true selects nothing, which counts as a
  // malformed request (exit code 2).
  JsonValue no_selection = unknown_report;
  no_selection.set("reports", JsonValue::make_array());

  struct Case {
    const char* name;
    std::string request;
    int exit_code;
    const char* code;
  };
  // "not JSON" fails to parse and leaves the request null, and "an array" parses but is not an
  // object. Both are refused by the object check in main with exit code 2. "no input_files"
  // reaches input_txt_files, where the missing member is not an array.
  const Case cases[] = {
      {"not JSON", "{\"action\": ", 2, "standin_bad_request"},
      {"an array", "[]", 2, "standin_bad_request"},
      {"unknown action", make_request("dance").dump(), 2, "standin_bad_request"},
      {"no input_files", R"({"action":"scan"})", 2, "standin_bad_request"},
      {"missing input",
       make_request("preflight", {temp.path() / L"missing.txt"}).dump(),
       1,
       "input_not_found"},
      {"no TXT file",
       make_request("preflight", {temp.path() / L"empty"}).dump(),
       1,
       "no_txt_files"},
      {"unknown report", unknown_report.dump(), 1, "report_not_found"},
      {"no selection", no_selection.dump(), 2, "standin_bad_request"},
      {"xlsx", xlsx.dump(), 1, "output_format_not_supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StandinRun run = run_standin(temp.path(), c.request);
    EXPECT_EQ(run.process.exit_code, c.exit_code);
    EXPECT_EQ(run.response.get("ok").kind, JsonKind::Bool);
    EXPECT_FALSE(run.response.get("ok").is_truthy());
    EXPECT_EQ(run.response.get_string("code", ""), c.code);
    EXPECT_FALSE(run.response.get_string("message", "").empty());
  }
  // No case got far enough to create the output directory.
  EXPECT_FALSE(fs::exists(temp.path() / L"out"));
}

TEST(Standin, FaultModesBreakTheAnswerAsNamed) {
  enum class Expect {
    kNoResponse,
    kStatus,
    kStderr,
    kNotJson,
    kArray,
    kHuge,
    kSensitive,
    kBadRequest
  };
  struct Case {
    const char* fault;
    int limit_seconds;
    std::int32_t exit_code;
    bool timed_out;
    Expect expect;
  };
  // Every case sends a status request. "exit:300" shows that codes above 255 pass through
  // unchanged. "hang" gets a 2-second limit, so the runner ends it and reports the timeout.
  // "crash@parse" does not match the status action, so the fault is cleared and status answers
  // normally. A bare "exit" lacks the number its mode requires and is refused like "bogus".
  const Case cases[] = {
      {"exit:7", 60, 7, false, Expect::kNoResponse},
      {"exit:300", 60, 300, false, Expect::kNoResponse},
      {"crash", 60, static_cast<std::int32_t>(0xC0000005), false, Expect::kNoResponse},
      {"hang", 2, kTimedOutExitCode, true, Expect::kNoResponse},
      {"stderr:200000", 60, 0, false, Expect::kStderr},
      {"invalid_json", 60, 0, false, Expect::kNotJson},
      {"array", 60, 0, false, Expect::kArray},
      {"huge", 60, 0, false, Expect::kHuge},
      {"sensitive", 60, 0, false, Expect::kSensitive},
      {"exit:5@status", 60, 5, false, Expect::kNoResponse},
      {"crash@parse", 60, 0, false, Expect::kStatus},
      {"exit", 60, 2, false, Expect::kBadRequest},
      {"bogus", 60, 2, false, Expect::kBadRequest},
  };
  test::ScopedTempDir temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // The variable is set only for this iteration, and the child process inherits it.
    test::ScopedEnv fault("QUORLIN_STANDIN_FAULT", c.fault);
    const StandinRun run =
        run_standin(temp.path(), make_request("status").dump_pretty(), c.limit_seconds);
    EXPECT_EQ(run.process.exit_code, c.exit_code);
    EXPECT_EQ(run.process.timed_out, c.timed_out);
    const JsonValue& response = run.response;
    switch (c.expect) {
      case Expect::kNoResponse:
        EXPECT_FALSE(run.responded);
        break;
      case Expect::kStatus:
        EXPECT_EQ(response.get_string("code", ""), "status_ok");
        break;
      case Expect::kStderr: {
        // Lines of 79 "e" and a line feed; the runner returns the last 500 of the bytes.
        std::string written;
        for (std::size_t i = 0; i < 200000; ++i) {
          written.push_back(i % 80 == 79 ? '\n' : 'e');
        }
        EXPECT_EQ(run.process.stderr_tail, written.substr(written.size() - kStderrTailBytes));
        EXPECT_EQ(response.get_string("code", ""), "status_ok");
        break;
      }
      case Expect::kNotJson:
        EXPECT_TRUE(run.responded);
        EXPECT_EQ(response.kind, JsonKind::Null);
        break;
      case Expect::kArray:
        ASSERT_EQ(response.kind, JsonKind::Array);
        // The array fault wraps the normal status answer as the array's only element.
        ASSERT_EQ(response.array_value.size(), 1u);
        EXPECT_EQ(response.array_value[0].get_string("code", ""), "status_ok");
        break;
      case Expect::kHuge:
        // The file is 64 MiB + 1 bytes, and the trailing blank padding is JSON whitespace, so the
        // doubled cap reads it all and it still parses to the status answer.
        EXPECT_EQ(run.bytes.size(), kReadFileDefaultCap + 1);
        EXPECT_EQ(response.get_string("code", ""), "status_ok");
        break;
      case Expect::kSensitive:
        EXPECT_EQ(response.get_string("code", ""), "status_ok");
        // The dump lists members sorted by key, so Customer_Email comes first although it was set
        // third.
        EXPECT_EQ(response.get("result").get("items").dump(),
                  R"([{"Customer_Email":"buyer@example.com","email":"ops@example.com",)"
                  R"("exe_path":"C:\\Quorlin\\Quorlin.exe","n":1}])");
        EXPECT_TRUE(response.contains("traceback"));
        EXPECT_TRUE(response.contains("found_exe"));
        EXPECT_TRUE(response.contains("input_files"));
        break;
      case Expect::kBadRequest:
        EXPECT_EQ(response.get_string("code", ""), "standin_bad_request");
        break;
    }
  }
}

}  // namespace
}  // namespace mml
