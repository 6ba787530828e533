// Runs the protocol transcripts of tests/e2e/transcripts through run_stdio_server with an
// in-memory stream, so that the native build checks them under the sanitizers. The Windows
// executable runs the same files under Wine (tests/e2e/transcripts.test.mjs), which also covers
// the transcripts of the other modes (those with an "args:" line); they are left out here.
// The file format is described in tests/e2e/transcripts.test.mjs.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp_server/error_log_capture_test.h"
#include "mcp_server/fake_stream_test.h"
#include "mcp_server/jobs.h"
#include "mcp_server/tool_calls.h"
#include "mcp_server/transport.h"

namespace mml {
namespace {

namespace fs = std::filesystem;

// Filled by parse_transcript. `input` holds the bytes fed to the fake stream. `expected_stdout`
// holds the reply bytes with every id written as "{{id}}". `expected_stderr` holds the prefixed
// diagnostic lines. `log_contexts` lists the expected error-log contexts in their order.
struct Transcript {
  bool has_arguments = false;
  int exit_code = 0;
  std::string input;
  std::string expected_stdout;
  std::string expected_stderr;
  std::vector<std::string> log_contexts;
};

// Accepts only lower-case digits, unlike hex_value, so a run containing upper-case letters is
// never taken for an id.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Gives -1 for a non-hex byte, which is how unescape rejects a malformed "\x".
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// \r \n \t \\ and \xHH; anything else after a backslash fails the test.
std::string unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // A backslash at the very end yields '\0' and falls through to the failure branch.
    const char c = i + 1 < text.size() ? text[++i] : '\0';
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == '\\') {
      out += '\\';
    } else if (c == 'x' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0
               && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      ADD_FAILURE() << "bad escape in: " << text;
    }
  }
  return out;
}

bool starts_with(const std::string& line, const char* prefix) {
  return line.rfind(prefix, 0) == 0;
}

// Reads one line at a time, and a final line without "\n" is still handled. Blank lines and lines
// starting with '#' are skipped. "> " and "< " lines are taken literally and get a "\n" appended,
// while ">> " and "<< " lines are unescaped and get none.
Transcript parse_transcript(const std::string& text) {
  Transcript t;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (starts_with(line, "args:")) {
      t.has_arguments = true;
    } else if (starts_with(line, "exit:")) {
      // atoi stops at the first non-digit, so a missing or non-numeric value reads as 0.
      t.exit_code = std::atoi(line.c_str() + 5);
    } else if (starts_with(line, ">repeat ")) {
      // The form is ">repeat N piece", with the count running from offset 8 to the next space. For
      // example, ">repeat 3 ab" adds "ababab".
      const std::size_t blank = line.find(' ', 8);
      const std::size_t count = std::strtoull(line.substr(8, blank - 8).c_str(), nullptr, 10);
      const std::string piece = unescape(line.substr(blank + 1));
      if (piece.size() == 1) {
        t.input.append(count, piece[0]);
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          t.input += piece;
        }
      }
    } else if (starts_with(line, ">> ")) {
      t.input += unescape(line.substr(3));
    } else if (starts_with(line, "> ")) {
      t.input += line.substr(2) + "\n";
    } else if (starts_with(line, "<< ")) {
      t.expected_stdout += unescape(line.substr(3));
    } else if (starts_with(line, "< ")) {
      t.expected_stdout += line.substr(2) + "\n";
    } else if (starts_with(line, "! ")) {
      // Expected standard-error lines get the same prefix that log_stderr_line writes.
      t.expected_stderr += "[quorlin-veltane] " + line.substr(2) + "\n";
    } else if (starts_with(line, "log: ")) {
      t.log_contexts.push_back(line.substr(5));
    } else {
      ADD_FAILURE() << "unknown transcript line: " << line;
    }
  }
  return t;
}

// Error ids are random: every run of exactly 32 lower-case hexadecimal digits becomes "{{id}}".
std::string with_ids_replaced(const std::string& text, std::vector<std::string>* ids) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && is_hex(text[j])) {
      ++j;
    }
    if (j - i == 32) {
      ids->push_back(text.substr(i, 32));
      out += "{{id}}";
    } else {
      out.append(text, i, std::max<std::size_t>(j - i, 1));
    }
    // Moves past the whole run, or by one byte when the current byte is not hex.
    i = std::max(j, i + 1);
  }
  return out;
}

std::string read_transcript(const std::string& name) {
  // Binary mode keeps "\r\n" and other bytes exactly as stored in the file. A file that cannot be
  // opened reads as an empty string.
  std::ifstream in(fs::path(QUORLIN_TRANSCRIPT_DIR) / (name + ".txt"), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The transcripts of the stdio server; those that start the executable with arguments are left
// to the run against the executable.
std::vector<std::string> transcript_names() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(QUORLIN_TRANSCRIPT_DIR)) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() != ".txt") {
      continue;
    }
    const std::string text = read_transcript(name);
    // Skips a transcript when "args:" starts the file or starts any later line.
    if (!starts_with(text, "args:") && text.find("\nargs:") == std::string::npos) {
      names.push_back(name);
    }
  }
  // Sorting gives a stable test order regardless of directory order.
  std::sort(names.begin(), names.end());
  return names;
}

class TranscriptTest : public testing::TestWithParam<std::string> {};

TEST_P(TranscriptTest, RepliesByteForByte) {
  const Transcript t = parse_transcript(read_transcript(GetParam()));
  ASSERT_FALSE(t.has_arguments);

  // The handlers that need no OS service; the Windows executable has them all.
  tool_handlers()["mml_job_status"] = tool_mml_job_status;
  test::FakeStream stream(t.input);
  // Setting `stream` makes the transport read and write the fake stream instead of standard input
  // and output.
  McpServerState state;
  state.stream = &stream;
  test::ErrorLogCapture log;
  testing::internal::CaptureStderr();
  // Input ends when the fake stream runs out, which stops the server loop.
  EXPECT_EQ(run_stdio_server(state), t.exit_code);
  std::string err = testing::internal::GetCapturedStderr();
  std::erase(err, '\r');

  std::vector<std::string> ids;
  EXPECT_EQ(with_ids_replaced(stream.output, &ids), t.expected_stdout);
  EXPECT_EQ(err, t.expected_stderr);

  std::vector<std::string> contexts;
  std::set<std::string> logged_ids;
  for (const test::LoggedError& entry : log.entries()) {
    contexts.push_back(entry.context);
    logged_ids.insert(entry.id);
  }
  EXPECT_EQ(contexts, t.log_contexts);
  // Every id that appears in a reply must belong to a logged error entry.
  for (const std::string& id : ids) {
    EXPECT_EQ(logged_ids.count(id), 1u) << "error id without a log entry: " << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Transcripts,
                         TranscriptTest,
                         testing::ValuesIn(transcript_names()),
                         [](const testing::TestParamInfo<std::string>& case_info) {
                           std::string name = case_info.param;
                           // The framework allows only letters, digits and underscores in
                           // parameter names, so '-' in file names becomes '_'.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace mml
