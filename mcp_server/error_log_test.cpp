/*
 * Tests write_error_log against real files under a temporary folder that stands in for
 * LOCALAPPDATA. parse_log splits the log bytes back into entries, each a header line
 * "[seconds.mmm] id context", one text line and a blank line. expect_whole_entries then checks
 * that each writer's entries arrived complete and in order. The cases cover one exact entry, order
 * and fresh identifiers, the fallbacks to USERPROFILE and to the current directory, a log that
 * cannot be written, and concurrent appends from threads and from child processes started by
 * start_writer.
 */
#include "mcp_server/error_log.h"

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.h"
#include "core/win32/handle.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace mml {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::ScopedTempDir;

// Reads the file in binary mode so the bytes compare exactly; a file that cannot be opened reads
// as an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ScopedEnv takes narrow text, so wide paths are passed on as UTF-8 to keep the non-ASCII folder
// name intact.
std::string utf8(const fs::path& path) {
  return wide_to_utf8(path.wstring());
}

// The place where write_error_log is expected to put its log under a given base folder.
fs::path log_under(const fs::path& base) {
  return base / L"Quorlin" / L"logs" / L"mcp_errors.log";
}

// One parsed entry: `seconds` is the bracketed Unix time, `id` the 32 hex digits, `context` the
// rest of the header line and `text` the single text line.
struct Entry {
  double seconds = 0;
  std::string id;
  std::string context;
  std::string text;
};

// Splits a log of entries with one-line failure texts; a piece that is not a whole entry fails
// the test and ends the parse.
std::vector<Entry> parse_log(const std::string& log) {
  // The header must match as a whole line: three decimals, exactly 32 lower-case hex digits, one
  // space on each side of the id.
  static const std::regex kHeader(R"(\[(\d+\.\d{3})\] ([0-9a-f]{32}) ([^\n]*))");
  std::vector<Entry> entries;
  std::size_t pos = 0;
  while (pos < log.size()) {
    // For "[1.000] <id> ctx\nx\n\n" header_end is the first newline and text_end the second; the
    // check below then requires a third newline right after text_end.
    const std::size_t header_end = log.find('\n', pos);
    const std::size_t text_end =
        header_end == std::string::npos ? std::string::npos : log.find('\n', header_end + 1);
    std::smatch match;
    const std::string header =
        log.substr(pos, header_end == std::string::npos ? std::string::npos : header_end - pos);
    // An empty text gives "header\n\n\n": text_end is header_end + 1 and the two bytes from there
    // are still "\n\n", so it parses with text "".
    if (text_end == std::string::npos || log.compare(text_end, 2, "\n\n") != 0
        || !std::regex_match(header, match, kHeader)) {
      ADD_FAILURE() << "not a whole entry at byte " << pos << ": " << log.substr(pos, 200);
      // Stopping here keeps one bad piece from producing a cascade of failures or an endless loop.
      break;
    }
    entries.push_back(Entry{std::stod(match[1].str()),
                            match[2].str(),
                            match[3].str(),
                            log.substr(header_end + 1, text_end - header_end - 1)});
    // Skips the text's newline and the blank line, landing on the next header.
    pos = text_end + 2;
  }
  return entries;
}

// Same clock and unit as the logged stamp, so the two can bracket it in a test.
double unix_seconds_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Each writer (context) appended its entries "entry 0", "entry 1", ... in that order, the number
// of them given in `counts`; no identifier repeats.
void expect_whole_entries(const std::vector<Entry>& entries,
                          const std::map<std::string, int>& counts) {
  std::map<std::string, int> seen;
  std::set<std::string> ids;
  for (const Entry& entry : entries) {
    ids.insert(entry.id);
    // The per-context counter gives the position of this entry among its writer's entries, so a
    // lost, repeated or reordered entry shows up as a wrong text.
    const int index = seen[entry.context]++;
    EXPECT_EQ(entry.text, "entry " + std::to_string(index)) << "context " << entry.context;
  }
  // Equal maps also catch a writer with missing entries at the end and an unexpected context.
  EXPECT_EQ(seen, counts);
  EXPECT_EQ(ids.size(), entries.size()) << "identifiers repeat";
}

// The log base (LOCALAPPDATA) is a folder with a blank and Chinese characters in its name.
class ErrorLog : public ::testing::Test {
 protected:
  // Members are built in declaration order: temp_ must come first because base_ is derived from
  // it, and local_app_data_ is restored before temp_ deletes the folder.
  ErrorLog()
      : base_(temp_.path() / L"\x672C\x5730 \x5E94\x7528"),
        local_app_data_("LOCALAPPDATA", utf8(base_)),
        log_(log_under(base_)) {
    // Only the base is made; the subfolders of the log are left for write_error_log to create.
    fs::create_directory(base_);
  }

  ScopedTempDir temp_;
  fs::path base_;
  ScopedEnv local_app_data_;
  fs::path log_;
};

TEST_F(ErrorLog, AppendsOneEntryByteForByte) {
  const std::string context = "job:0123456789ab4def9aa51032547698ba";
  const std::string text =
      "\xE4\xBB\xBB\xE5\x8A\xA1\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A C:\\in.txt \n\n  ";
  const double before = unix_seconds_now();
  const std::string id = write_error_log(context, text);
  const double after = unix_seconds_now();

  ASSERT_TRUE(is_hex_id(id)) << id;
  const std::string log = read_all(log_);
  // regex_match covers the whole log, so any extra byte before or after the single entry fails the
  // test.
  const std::regex expected(R"(\[(\d+\.\d{3})\] )" + id + " " + context +
                            "\n\xE4\xBB\xBB\xE5\x8A\xA1\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A "
                            "C:\\\\in\\.txt\n\n");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log, match, expected)) << log;
  const double logged = std::stod(match[1].str());
  // The stamp carries three decimals, so it may differ from the bracketing clock reads by up to a
  // millisecond.
  EXPECT_GE(logged, before - 0.001);
  EXPECT_LE(logged, after + 0.001);
}

TEST_F(ErrorLog, AppendsEntriesInOrderEachWithAFreshId) {
  const std::string first = write_error_log("transport", "same");
  const std::string second = write_error_log("transport", "same");
  // Text that is only blanks is logged as an empty text line.
  const std::string third = write_error_log("request:tools/call", "   ");
  EXPECT_NE(first, second);
  const std::vector<Entry> entries = parse_log(read_all(log_));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, first);
  EXPECT_EQ(entries[1].id, second);
  EXPECT_EQ(entries[2].id, third);
  EXPECT_EQ(entries[2].context, "request:tools/call");
  EXPECT_EQ(entries[2].text, "");
  EXPECT_LE(entries[0].seconds, entries[2].seconds);
}

TEST_F(ErrorLog, FallsBackToTheHomeDirectoryWhenLocalAppDataIsUnsetOrEmpty) {
  const fs::path home = temp_.path() / L"home";
  fs::create_directory(home);
  const ScopedEnv user_profile("USERPROFILE", utf8(home));
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const ScopedEnv local_app_data("LOCALAPPDATA", value);
    write_error_log("transport", "x");
  }
  EXPECT_EQ(parse_log(read_all(log_under(home))).size(), 2u);
  // Nothing may be written under the fixture's LOCALAPPDATA folder.
  EXPECT_FALSE(fs::exists(log_));
}

TEST_F(ErrorLog, WithoutAnyHomeWritesUnderTheCurrentDirectory) {
  const ScopedEnv local_app_data("LOCALAPPDATA", std::nullopt);
  const ScopedEnv user_profile("USERPROFILE", std::nullopt);
  const ScopedEnv home_drive("HOMEDRIVE", std::nullopt);
  const ScopedEnv home_path("HOMEPATH", std::nullopt);
  const fs::path work = temp_.path() / L"cwd";
  fs::create_directory(work);
  const fs::path previous = fs::current_path();
  fs::current_path(work);
  write_error_log("transport", "x");
  // The working directory is restored before any assertion, so a failed check cannot leave the
  // process inside the temporary folder that is about to be removed.
  fs::current_path(previous);
  EXPECT_EQ(parse_log(read_all(log_under(work))).size(), 1u);
}

TEST_F(ErrorLog, StillReturnsFreshIdsWhenTheLogCannotBeWritten) {
  // A file where the "Quorlin" folder should be: neither the folders nor the log can be made.
  std::ofstream(base_ / L"Quorlin", std::ios::binary) << "keep";
  const std::string first = write_error_log("transport", "x");
  const std::string second = write_error_log("transport", "x");
  EXPECT_TRUE(is_hex_id(first)) << first;
  EXPECT_TRUE(is_hex_id(second)) << second;
  EXPECT_NE(first, second);
  // The blocking file must be left exactly as it was.
  EXPECT_EQ(read_all(base_ / L"Quorlin"), "keep");
}

TEST_F(ErrorLog, AppendsFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50;
  std::map<std::string, int> counts;
  {
    // Each jthread joins when the block ends, so all 400 appends are done before the log is read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      const std::string context = "job:thread" + std::to_string(t);
      counts[context] = kPerThread;
      threads.emplace_back([context] {
        for (int i = 0; i < kPerThread; ++i) {
          write_error_log(context, "entry " + std::to_string(i));
        }
      });
    }
  }
  expect_whole_entries(parse_log(read_all(log_)), counts);
}

// Starts the error_log_writer helper that is built beside this test program. It inherits this
// process's environment, LOCALAPPDATA included.
UniqueHandle start_writer(const std::string& context, int count) {
  const fs::path program = fs::path(own_exe_dir()) / L"error_log_writer.exe";
  // Only the program path is quoted; the context goes in unquoted, so it must not contain blanks.
  std::wstring command_line =
      L"\"" + program.wstring() + L"\" " + utf8_to_wide(context) + L" " + std::to_wstring(count);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line buffer, so it takes a mutable copy; no handles
  // are inherited and the environment is this process's.
  if (!CreateProcessW(program.c_str(),
                      command_line.data(),
                      nullptr,
                      nullptr,
                      FALSE,
                      CREATE_NO_WINDOW,
                      nullptr,
                      nullptr,
                      &startup,
                      &info)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return UniqueHandle();
  }
  // Only the process handle is needed for waiting and the exit code, so the thread handle is
  // closed at once.
  CloseHandle(info.hThread);
  return UniqueHandle(info.hProcess);
}

TEST_F(ErrorLog, AppendsFromSeveralProcessesAtOnceNeverInterleaveOrGetLost) {
  constexpr int kPerChild = 300;
  const UniqueHandle first = start_writer("job:processA", kPerChild);
  const UniqueHandle second = start_writer("job:processB", kPerChild);
  // Both children must have started; an empty handle means start_writer has already reported the
  // failure.
  ASSERT_TRUE(first && second);
  // This process keeps appending as long as either child runs, so that its appends overlap
  // with both children's whatever their start-up times.
  const HANDLE children[] = {first.get(), second.get()};
  int own = 0;
  do {
    write_error_log("job:parent", "entry " + std::to_string(own++));
  } while (WaitForMultipleObjects(2, children, TRUE, 0) == WAIT_TIMEOUT);
  for (const HANDLE child : children) {
    // Starts at 1 so that a failed GetExitCodeProcess also fails the check.
    DWORD exit_code = 1;
    GetExitCodeProcess(child, &exit_code);
    EXPECT_EQ(exit_code, 0u);
  }
  expect_whole_entries(
      parse_log(read_all(log_)),
      {{"job:processA", kPerChild}, {"job:processB", kPerChild}, {"job:parent", own}});
}

}  // namespace
}  // namespace mml
