// Stand-in for the parser program, built for tests only. It honours the parser program's
// command line (--integration-request <file> --integration-response <file>), answers the
// actions "status", "preflight", "scan" and "parse" plausibly, and breaks on request in the
// ways listed in kFaultModes, so that tests can run the real process chain end to end.
//
// Inputs: an input path that names a directory stands for the *.txt files directly in it (not
// in its subdirectories, extension compared ignoring case); a path that names a file stands
// for that file.
//
// Reports: a report starts at a line that echoes its command, "VERB OBJECT:<parameters>;"
// after trimming (VERB of A-Z, OBJECT of A-Z, 0-9 and "_" starting with a letter), for
// example "LST CELL:;" or "DSP BRD:CAB=0;"; its name is "VERB OBJECT". The report runs to the
// next such line. In its body, blank lines and lines starting with "(" are skipped, the first
// remaining line is the column header and each further line a row; columns are separated by
// two or more blanks or a tab. A report found in several files is exported once: the header
// of its first occurrence, then the rows of every occurrence in input order.
//
// Parse: one CSV per selected report in `output_path` named after the report with blanks
// turned into "_" (UTF-8 without byte-order mark, CRLF line ends). Only the format "csv" is
// written; `split_mode` and `compress_output` are accepted and ignored.
//
// Responses carry no `request_id`: the callers add the request's own, which tests can see.
//
// Test settings besides the faults (environment variables, all optional):
//   QUORLIN_STANDIN_RECORD_DIR      each request file is copied there as "<action>.request.json"
//   QUORLIN_STANDIN_DELAY_MS        a scan waits this long before it answers; a parse waits this
//                                   long before each rewrite of its progress file
//   QUORLIN_STANDIN_PROGRESS_PAD    each progress rewrite carries a `padding` member of this
//                                   many bytes
//   QUORLIN_STANDIN_EXTRA_REPORTS   a scan lists this many further report names, each holding
//                                   a quotation mark and a backslash
// Exit codes: 0 with ok true, 1 with a refusal of the inputs, 2 for a malformed request.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/text.h"

namespace {

namespace fs = std::filesystem;
using mml::JsonArray;
using mml::JsonKind;
using mml::JsonValue;
using Clock = std::chrono::steady_clock;

// Set per build target: "2.1.10" for Quorlin.exe, "1.3.7" for Quorlin_old.exe.
constexpr char kVersion[] = QUORLIN_STANDIN_VERSION;

constexpr char kFaultVariable[] = "QUORLIN_STANDIN_FAULT";
constexpr char kRecordDirVariable[] = "QUORLIN_STANDIN_RECORD_DIR";
constexpr char kDelayVariable[] = "QUORLIN_STANDIN_DELAY_MS";
constexpr char kProgressPadVariable[] = "QUORLIN_STANDIN_PROGRESS_PAD";
constexpr char kExtraReportsVariable[] = "QUORLIN_STANDIN_EXTRA_REPORTS";

// A non-negative number from the environment; 0 when unset or malformed.
std::int64_t env_number(const char* name) {
  const std::string text = mml::get_env_utf8(name, "");
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || std::from_chars(text.data(), end, value).ptr != end || value < 0) {
    return 0;
  }
  return value;
}

void test_delay() {
  if (const std::int64_t ms = env_number(kDelayVariable); ms > 0) {
    Sleep(static_cast<DWORD>(ms));
  }
}

// The fault modes, chosen by QUORLIN_STANDIN_FAULT = "<mode>[:<number>][@<action>]". With
// "@<action>" the fault hits only requests of that action (so that a test can let the
// preflight pass and break the scan or the parse), else every request. Any other value is
// answered as a malformed request.
enum class Fault {
  kNone,
  kExit,
  kCrash,
  kHang,
  kStderr,
  kInvalidJson,
  kArray,
  kHuge,
  kSensitive,
  kNonFinite,
};
struct FaultMode {
  std::string_view name;
  Fault fault;
  bool takes_number;
};
constexpr FaultMode kFaultModes[] = {
    {"exit", Fault::kExit, true},                  // exit at once with code <number>, no response
    {"crash", Fault::kCrash, false},               // access violation (0xC0000005), no response
    {"hang", Fault::kHang, false},                 // sleep an hour, then answer
    {"stderr", Fault::kStderr, true},              // <number> bytes to standard error, then answer
    {"invalid_json", Fault::kInvalidJson, false},  // a response file cut off mid-object
    {"array", Fault::kArray, false},               // the response inside a JSON array
    {"huge", Fault::kHuge, false},                 // the response padded with blanks to 64 MiB + 1
    {"sensitive", Fault::kSensitive, false},       // the response plus sensitive members at depth
    {"non_finite", Fault::kNonFinite, false},      // a result holding NaN, Infinity, -Infinity
};

constexpr DWORD kHangMilliseconds = 3600 * 1000;
constexpr std::size_t kHugeResponseBytes = 64 * 1024 * 1024 + 1;
// The parse estimate assumes this many seconds per GiB of input, at least one second.
constexpr std::int64_t kSecondsPerGib = 120;

struct FaultSetting {
  Fault fault = Fault::kNone;
  std::int64_t number = 0;
  std::string action;
};

// A request that is answered with ok false: thrown by the handlers, caught in main.
struct Refusal {
  int exit_code;
  std::string code;
  std::string message;
  std::string next_action;
};

Refusal bad_request(const std::string& message) {
  return {2, "standin_bad_request", message, ""};
}

FaultSetting read_fault_setting() {
  const std::string value = mml::get_env_utf8(kFaultVariable, "");
  FaultSetting setting;
  if (value.empty()) {
    return setting;
  }
  std::string mode = value;
  if (const std::size_t at = mode.find('@'); at != std::string::npos) {
    setting.action = mode.substr(at + 1);
    mode.resize(at);
  }
  std::string number;
  const std::size_t colon = mode.find(':');
  if (colon != std::string::npos) {
    number = mode.substr(colon + 1);
    mode.resize(colon);
  }
  for (const FaultMode& known : kFaultModes) {
    if (known.name != mode || known.takes_number != (colon != std::string::npos)) {
      continue;
    }
    const char* end = number.data() + number.size();
    if (known.takes_number
        && (number.empty() || std::from_chars(number.data(), end, setting.number).ptr != end)) {
      break;
    }
    setting.fault = known.fault;
    return setting;
  }
  throw bad_request(std::string("unknown ") + kFaultVariable + " value: " + value);
}

// The faults that strike before any answer is made.
void strike_early(const FaultSetting& setting) {
  switch (setting.fault) {
    case Fault::kExit:
      ExitProcess(static_cast<UINT>(setting.number));
      break;
    case Fault::kCrash: {
      // No error dialog on a desktop; the process simply ends with the exception's code.
      SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
      volatile int* volatile nowhere = nullptr;
      *nowhere = 1;
      break;
    }
    case Fault::kHang:
      Sleep(kHangMilliseconds);
      break;
    case Fault::kStderr: {
      // Binary mode: every byte asked for reaches the pipe, no CR added before LF.
      _setmode(_fileno(stderr), _O_BINARY);
      std::string line(79, 'e');
      line += '\n';
      for (std::int64_t left = setting.number; left > 0;) {
        const std::size_t size = static_cast<std::size_t>(std::min<std::int64_t>(left, 80));
        std::fwrite(line.data(), 1, size, stderr);
        left -= static_cast<std::int64_t>(size);
      }
      std::fflush(stderr);
      break;
    }
    default:
      break;
  }
}

// The bytes of the response file, bent by the faults that strike the answer.
std::string response_bytes(JsonValue response, Fault fault) {
  switch (fault) {
    case Fault::kInvalidJson:
      return "{\n  \"ok\": true,\n  \"code\": ";
    case Fault::kArray:
      return JsonValue(JsonArray{response}).dump_pretty();
    case Fault::kHuge: {
      std::string bytes = response.dump_pretty();
      bytes.resize(kHugeResponseBytes, ' ');
      return bytes;
    }
    case Fault::kSensitive: {
      JsonValue item = JsonValue::make_object();
      item.set("email", "ops@example.com");
      item.set("exe_path", "C:\\Quorlin\\Quorlin.exe");
      item.set("Customer_Email", "buyer@example.com");
      item.set("n", 1);
      JsonValue result = JsonValue::make_object();
      result.set("items", JsonArray{item});
      response.set("result", result);
      response.set("traceback", "Traceback (most recent call last): stand-in");
      response.set("found_exe", "C:\\Quorlin\\Quorlin.exe");
      response.set("input_files", JsonArray{"C:\\data\\site_a.txt"});
      return response.dump_pretty();
    }
    case Fault::kNonFinite: {
      // Written as text: the writers would turn these numbers into null.
      response.set("result", JsonValue::make_object());
      std::string bytes = response.dump_pretty();
      const std::string placeholder = "\"result\": {}";
      const std::size_t at = bytes.find(placeholder);
      bytes.replace(at,
                    placeholder.size(),
                    R"("result": {"ratio": NaN, "hi": Infinity, "lo": -Infinity, "rows": [1.5, NaN]})");
      return bytes;
    }
    default:
      return response.dump_pretty();
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}

bool is_txt_file(const fs::path& path) {
  return mml::ascii_lower(mml::wide_to_utf8(path.extension().wstring())) == ".txt";
}

// The TXT files that `input_files` stands for, in input order (directory entries by name).
std::vector<fs::path> input_txt_files(const JsonValue& request) {
  const JsonValue& inputs = request.get("input_files");
  if (inputs.kind != JsonKind::Array || inputs.array_value.empty()) {
    throw bad_request("input_files must be a non-empty array of strings");
  }
  std::vector<fs::path> files;
  for (const JsonValue& input : inputs.array_value) {
    if (input.kind != JsonKind::String) {
      throw bad_request("input_files must be a non-empty array of strings");
    }
    const fs::path path(mml::utf8_to_wide(input.string_value));
    std::error_code error;
    if (fs::is_directory(path, error)) {
      std::vector<fs::path> found;
      for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        if (entry.is_regular_file() && is_txt_file(entry.path())) {
          found.push_back(entry.path());
        }
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(path, error)) {
      files.push_back(path);
    } else {
      throw Refusal{1,
                    "input_not_found",
                    "找不到输入文件或目录：" + input.string_value,
                    "ask_user_for_input_paths"};
    }
  }
  if (files.empty()) {
    throw Refusal{1, "no_txt_files", "输入中没有 TXT 文件。", "ask_user_for_input_paths"};
  }
  return files;
}

// "VERB OBJECT" when `line` echoes a command, else "".
std::string report_name(const std::string& line) {
  const std::string text = mml::trim(line);
  const std::size_t blank = text.find(' ');
  const std::size_t colon = text.find(':');
  if (blank == 0 || blank == std::string::npos || colon == std::string::npos || colon < blank + 2
      || text.back() != ';') {
    return "";
  }
  const std::string verb = text.substr(0, blank);
  const std::string object = text.substr(blank + 1, colon - blank - 1);
  const bool verb_ok = std::all_of(verb.begin(), verb.end(), is_upper);
  const bool object_ok =
      is_upper(object[0]) && std::all_of(object.begin(), object.end(), [](char c) {
        return is_upper(c) || (c >= '0' && c <= '9') || c == '_';
      });
  return verb_ok && object_ok ? verb + " " + object : "";
}

// The columns of a report line: separated by two or more blanks or by a tab.
std::vector<std::string> split_columns(const std::string& line) {
  std::vector<std::string> columns;
  const std::string text = mml::trim(line);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\t'
           && !(text[end] == ' ' && end + 1 < text.size() && text[end + 1] == ' ')) {
      ++end;
    }
    columns.push_back(mml::trim(text.substr(start, end - start)));
    start = end;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
      ++start;
    }
  }
  return columns;
}

struct Report {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Every report of `files`, by name.
std::map<std::string, Report> read_reports(const std::vector<fs::path>& files) {
  std::map<std::string, Report> reports;
  for (const fs::path& file : files) {
    const std::string text = mml::read_file(file.wstring());
    Report* current = nullptr;
    bool header_seen = false;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) {
        end = text.size();
      }
      const std::string line = mml::trim(text.substr(start, end - start));
      start = end + 1;
      if (const std::string name = report_name(line); !name.empty()) {
        current = &reports[name];
        header_seen = false;
      } else if (current != nullptr && !line.empty() && line[0] != '(') {
        if (!header_seen) {
          header_seen = true;
          if (current->header.empty()) {
            current->header = split_columns(line);
          }
        } else {
          current->rows.push_back(split_columns(line));
        }
      }
    }
  }
  return reports;
}

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) {
    return field;
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

std::string csv_text(const Report& report) {
  std::string text;
  auto add_row = [&text](const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) {
        text += ',';
      }
      text += csv_field(fields[i]);
    }
    text += "\r\n";
  };
  add_row(report.header);
  for (const std::vector<std::string>& row : report.rows) {
    add_row(row);
  }
  return text;
}

JsonValue string_array(const std::vector<std::string>& items) {
  JsonValue array = JsonValue::make_array();
  for (const std::string& item : items) {
    array.push_back(item);
  }
  return array;
}

JsonValue answer_status() {
  JsonValue response = JsonValue::make_object();
  response.set("ok", true);
  response.set("code", "status_ok");
  response.set("version", kVersion);
  response.set("workflow_stage", "ready");
  response.set("next_action", "ask_user_for_input_paths");
  response.set("must_relay", true);
  response.set("user_message",
               std::string("Quorlin 解析程序（测试替身）") + kVersion
                   + " 已就绪。请提供要解析的 MML TXT 文件或目录的路径。");
  return response;
}

JsonValue answer_preflight(const JsonValue& request) {
  const std::vector<fs::path> files = input_txt_files(request);
  std::int64_t total = 0;
  std::int64_t largest = 0;
  for (const fs::path& file : files) {
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    total += size;
    largest = std::max(largest, size);
  }
  constexpr std::int64_t kGib = 1024 * 1024 * 1024;
  const std::int64_t seconds =
      std::max<std::int64_t>(1, (total * kSecondsPerGib + kGib - 1) / kGib);
  JsonValue estimate = JsonValue::make_object();
  estimate.set("estimated_seconds", seconds);
  estimate.set("seconds_per_gb", kSecondsPerGib);

  JsonValue response = JsonValue::make_object();
  response.set("ok", true);
  response.set("code", "preflight_completed");
  response.set("workflow_stage", "preflight_completed");
  response.set("file_count", files.size());
  response.set("total_bytes", total);
  response.set("largest_file_bytes", largest);
  response.set("parse_estimate", estimate);
  response.set("next_action", "call_mml_scan_start");
  response.set("must_relay", true);
  response.set("user_message",
               "共 " + std::to_string(files.size()) + " 个 TXT 文件，总大小 "
                   + std::to_string(total) + " 字节，最大单个文件 " + std::to_string(largest)
                   + " 字节；预计解析约 " + std::to_string(seconds) + " 秒。");
  return response;
}

JsonValue answer_scan(const JsonValue& request) {
  std::vector<std::string> names;
  for (const auto& [name, report] : read_reports(input_txt_files(request))) {
    names.push_back(name);
  }
  const std::int64_t extra = env_number(kExtraReportsVariable);
  for (std::int64_t i = 0; i < extra; ++i) {
    names.push_back("EXTRA \"Q\\" + std::to_string(i));
  }
  test_delay();
  JsonValue response = JsonValue::make_object();
  response.set("ok", true);
  response.set("code", "scan_completed");
  response.set("workflow_stage", "awaiting_report_selection");
  response.set("available_reports", string_array(names));
  response.set("available_report_count", names.size());
  response.set("next_action", "ask_user_for_report_selection");
  response.set("must_relay", true);
  response.set("user_message",
               "扫描完成，共发现 " + std::to_string(names.size())
                   + " 个可导出报表。请让用户选择要导出的报表，或明确选择全部。");
  return response;
}

// Rewrites the progress file named by the request, when it names one, in the layout that the
// server's job status reads. Replaced atomically, so that a poll never reads half a file.
class ProgressFile {
 public:
  ProgressFile(const JsonValue& request, Clock::time_point start)
      : path_(mml::utf8_to_wide(request.get_string("progress_path", ""))), start_(start) {}

  void update(const char* stage, double percent, double stage_percent, const std::string& text) {
    if (path_.empty()) {
      return;
    }
    JsonValue progress = JsonValue::make_object();
    progress.set("status", "running");
    progress.set("stage", stage);
    progress.set("progress_percent", percent);
    progress.set("stage_progress_percent", stage_percent);
    progress.set("status_text", text);
    progress.set("elapsed_seconds", seconds_since(start_));
    progress.set("poll_after_seconds", 2);
    progress.set("user_update_after_seconds", 30);
    progress.set("next_action", "poll_job_status");
    if (const std::int64_t pad = env_number(kProgressPadVariable); pad > 0) {
      progress.set("padding", std::string(static_cast<std::size_t>(pad), 'p'));
    }
    test_delay();
    // The rename fails while a reader holds the file open without delete sharing (a status
    // poll does); the parser program tries again a little later.
    for (int attempt = 1;; ++attempt) {
      try {
        mml::replace_file_atomically(path_, progress.dump());
        return;
      } catch (const std::exception&) {
        if (attempt == 100) {
          throw;
        }
        Sleep(10);
      }
    }
  }

 private:
  std::wstring path_;
  Clock::time_point start_;
};

std::vector<std::string> requested_reports(const JsonValue& request) {
  std::vector<std::string> names;
  for (const JsonValue& item : request.get("reports").array_value) {
    if (item.kind != JsonKind::String) {
      throw bad_request("reports must be an array of strings");
    }
    if (std::find(names.begin(), names.end(), item.string_value) == names.end()) {
      names.push_back(item.string_value);
    }
  }
  return names;
}

JsonValue answer_parse(const JsonValue& request, Clock::time_point start) {
  const std::string output_path = request.get_string("output_path", "");
  if (output_path.empty()) {
    throw bad_request("output_path is missing");
  }
  if (mml::ascii_lower(request.get_string("output_format", "csv")) != "csv") {
    throw Refusal{1, "output_format_not_supported", "测试替身只导出 CSV 格式。", ""};
  }
  ProgressFile progress(request, start);
  const std::vector<fs::path> files = input_txt_files(request);
  progress.update(
      "reading_input", 5.0, 0.0, "正在读取 " + std::to_string(files.size()) + " 个 TXT 文件...");
  const std::map<std::string, Report> reports = read_reports(files);

  std::vector<std::string> selected;
  if (request.get("select_all_reports").kind == JsonKind::Bool
      && request.get("select_all_reports").bool_value) {
    for (const auto& [name, report] : reports) {
      selected.push_back(name);
    }
  } else {
    selected = requested_reports(request);
    if (selected.empty()) {
      throw bad_request("neither reports nor select_all_reports selects anything");
    }
  }
  std::string missing;
  for (const std::string& name : selected) {
    if (reports.count(name) == 0) {
      missing += missing.empty() ? "" : ", ";
      missing += name;
    }
  }
  if (!missing.empty()) {
    throw Refusal{
        1, "report_not_found", "输入中没有这些报表：" + missing, "ask_user_for_report_selection"};
  }

  const fs::path output_dir(mml::utf8_to_wide(output_path));
  fs::create_directories(output_dir);
  std::vector<std::string> outputs;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    const double share = static_cast<double>(i) / static_cast<double>(selected.size());
    progress.update("exporting",
                    20.0 + 75.0 * share,
                    100.0 * share,
                    "正在导出报表 " + selected[i] + "（" + std::to_string(i + 1) + "/"
                        + std::to_string(selected.size()) + "）...");
    std::string file_name = selected[i] + ".csv";
    std::replace(file_name.begin(), file_name.end(), ' ', '_');
    const fs::path csv_path = output_dir / mml::utf8_to_wide(file_name);
    mml::write_file(csv_path.wstring(), csv_text(reports.at(selected[i])));
    outputs.push_back(mml::wide_to_utf8(csv_path.wstring()));
  }
  progress.update("finishing", 98.0, 100.0, "导出完成，正在整理结果...");

  JsonValue response = JsonValue::make_object();
  response.set("ok", true);
  response.set("code", "parse_completed");
  response.set("workflow_stage", "completed");
  response.set("output_format", "csv");
  response.set("generated_outputs", string_array(outputs));
  response.set("selected_reports", string_array(selected));
  response.set("elapsed_seconds", seconds_since(start));
  response.set("next_action", "inform_user_completed");
  response.set("must_relay", true);
  response.set(
      "user_message",
      "已导出 " + std::to_string(outputs.size()) + " 个报表（CSV）到 " + output_path + "。");
  return response;
}

JsonValue answer(const JsonValue& request, Clock::time_point start) {
  const std::string action = request.get_string("action", "");
  if (action == "status") {
    return answer_status();
  }
  if (action == "preflight") {
    return answer_preflight(request);
  }
  if (action == "scan") {
    return answer_scan(request);
  }
  if (action == "parse") {
    return answer_parse(request, start);
  }
  throw bad_request("unknown action: " + action);
}

JsonValue refusal_response(const Refusal& refusal) {
  JsonValue response = JsonValue::make_object();
  response.set("ok", false);
  response.set("code", refusal.code);
  response.set("message", refusal.message);
  response.set("user_message", refusal.message);
  if (!refusal.next_action.empty()) {
    response.set("next_action", refusal.next_action);
  }
  return response;
}

}  // namespace

int main() {
  const Clock::time_point start = Clock::now();
  const std::vector<std::string> arguments = mml::get_utf8_arguments();
  if (arguments.size() != 5 || arguments[1] != "--integration-request"
      || arguments[3] != "--integration-response") {
    std::fputs("usage: Quorlin --integration-request <file> --integration-response <file>\n",
               stderr);
    return 2;
  }
  JsonValue request;
  std::string request_error;
  try {
    request = mml::parse_json(mml::read_file(mml::utf8_to_wide(arguments[2])));
  } catch (const std::exception& error) {
    request_error = error.what();
  }
  const std::string action = request.get_string("action", "");
  if (const std::string dir = mml::get_env_utf8(kRecordDirVariable, ""); !dir.empty()) {
    try {
      mml::write_file(
          mml::utf8_to_wide(dir + "\\" + (action.empty() ? "unknown" : action) + ".request.json"),
          mml::read_file(mml::utf8_to_wide(arguments[2])));
    } catch (const std::exception&) {
    }
  }

  FaultSetting fault;
  JsonValue response;
  int exit_code = 0;
  try {
    fault = read_fault_setting();
    if (!fault.action.empty() && fault.action != action) {
      fault.fault = Fault::kNone;
    }
    strike_early(fault);
    if (request.kind != JsonKind::Object) {
      throw bad_request("the request is not a JSON object"
                        + (request_error.empty() ? "" : ": " + request_error));
    }
    response = answer(request, start);
  } catch (const Refusal& refusal) {
    response = refusal_response(refusal);
    exit_code = refusal.exit_code;
  } catch (const std::exception& error) {
    response = refusal_response({1, "standin_failed", error.what(), ""});
    exit_code = 1;
  }
  try {
    mml::write_file(mml::utf8_to_wide(arguments[4]), response_bytes(response, fault.fault));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return exit_code;
}
