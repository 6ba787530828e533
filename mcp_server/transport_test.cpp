/*
 * Tests read_message, write_message, log_stderr_line and run_stdio_server against a FakeStream
 * that supplies the input bytes and records the output and the number of writes. The parameter
 * tables give, for each input, either the message read or the exception thrown, together with the
 * framing the state holds afterwards. The first non-blank line picks the framing: a header line
 * selects "content-length" and a JSON line selects "line". Further tests check that a rejected
 * header, an overlong line or an oversized body leaves the stream at the next message. The last
 * test checks that the server loop answers each failure and returns 0 at end of input.
 */
#include "mcp_server/transport.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mcp_server/error_log_capture_test.h"
#include "mcp_server/fake_stream_test.h"

namespace mml {
namespace {

using test::FakeStream;

// Standard error is in text mode: on Windows each "\n" reaches the file as "\r\n".
std::string without_cr(std::string text) {
  // Removes every '\r' byte in place, including any inside the text, not only those before a line
  // feed.
  std::erase(text, '\r');
  return text;
}

// One input and what a single read_message call must produce from it.
struct ReadCase {
  const char* name;
  std::string input;
  // The framing expected in the state after the read; "unset" when no line was recognized.
  const char* framing;
  const char* message;  // compact JSON, or null for end of input
};

class ReadMessageTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadMessageTest, ReadsOneMessage) {
  const ReadCase& c = GetParam();
  FakeStream stream(c.input);
  McpServerState state;
  state.stream = &stream;
  // A marker value, so the cases can show that end of input before any complete line leaves the
  // framing untouched.
  state.framing = "unset";
  const JsonValue message = read_message(state);
  if (c.message == nullptr) {
    EXPECT_EQ(message.kind, JsonKind::Null);
  } else {
    // Compared as dump() text, so key order and spacing come from the serializer, not from the
    // input.
    EXPECT_EQ(message.dump(), c.message);
  }
  // Checked even for null results: reaching a header line sets content-length before the body
  // turns out to be short.
  EXPECT_EQ(state.framing, c.framing);
}

// A header switches to content-length, and its body is read by count even without a final line
// feed, while line framing needs the line feed. Header names match in any case, and of the two
// Content-Length lines the first (7) is used. A body over 67108864 bytes is skipped, so end of
// input inside it gives null. LineOfExactlyTheLimit pads the 7-byte object with kMaxLineLength - 7
// blanks, making a line of exactly kMaxLineLength bytes, which is still accepted.
INSTANTIATE_TEST_SUITE_P(
    Transport,
    ReadMessageTest,
    testing::Values(
        ReadCase{"Line", "{\"a\":1}\n", "line", R"({"a":1})"},
        ReadCase{"BlankAndCrLfLinesSkipped", " \t\r\n\n\r\n  {\"a\":1} \r\n", "line", R"({"a":1})"},
        ReadCase{"HeaderBodyWithoutLineEnd",
                 "Content-Length: 7\r\n\r\n{\"a\":1}",
                 "content-length",
                 R"({"a":1})"},
        ReadCase{"HeaderLowerCaseLfOnly",
                 "content-length:7\n\n{\"a\":1}",
                 "content-length",
                 R"({"a":1})"},
        ReadCase{"FurtherHeaderLinesIgnored",
                 "CONTENT-LENGTH:  7 \r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                 "\r\n{\"a\":1}",
                 "content-length",
                 R"({"a":1})"},
        ReadCase{"BlankLinesBeforeHeader",
                 "\r\n\n  \nContent-Length: 7\r\n\r\n{\"a\":1}\n",
                 "content-length",
                 R"({"a":1})"},
        ReadCase{"NoInput", "", "unset", nullptr},
        ReadCase{"LastLineWithoutLineEndDropped", "{\"a\":1}", "unset", nullptr},
        ReadCase{"EndInsideHeaderBlock", "Content-Length: 7\r\n", "content-length", nullptr},
        ReadCase{"EndInsideBody", "Content-Length: 7\r\n\r\n{\"a\"", "content-length", nullptr},
        ReadCase{"EndInsideSkippedBody",
                 "Content-Length: 67108865\r\n\r\n{}",
                 "content-length",
                 nullptr},
        // The largest 64-bit value still fits: its body is read past up to the end of input.
        ReadCase{"LargestLengthSkipsToTheEnd",
                 "Content-Length: 18446744073709551615\r\n\r\n{}\n{\"a\":1}\n",
                 "content-length",
                 nullptr},
        ReadCase{"HeaderBlockLinesOfAnyLengthIgnored",
                 "Content-Length: 7\r\nX-Long: " + std::string(kMaxLineLength + 1, 'v')
                     + "\r\n\r\n{\"a\":1}",
                 "content-length",
                 R"({"a":1})"},
        ReadCase{"LineOfExactlyTheLimit",
                 std::string(kMaxLineLength - 7, ' ') + "{\"a\":1}\n",
                 "line",
                 R"({"a":1})"},
        ReadCase{"OverlongLastLineWithoutLineEndDropped",
                 std::string(kMaxLineLength + 1, ' '),
                 "unset",
                 nullptr}),
    [](const testing::TestParamInfo<ReadCase>& case_info) { return case_info.param.name; });

// One input for which read_message must throw, with the exception type, its exact what() text and
// the framing recorded before the throw.
struct ErrorCase {
  const char* name;
  std::string input;
  bool invalid_argument;  // else std::runtime_error
  const char* message;
  const char* framing;
};

class ReadMessageErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ReadMessageErrorTest, Throws) {
  const ErrorCase& c = GetParam();
  FakeStream stream(c.input);
  McpServerState state;
  state.stream = &stream;
  // std::invalid_argument derives from std::logic_error, not std::runtime_error, so the two catch
  // clauses tell the expected types apart; any other exception escapes and fails the test.
  try {
    read_message(state);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_TRUE(c.invalid_argument);
    EXPECT_STREQ(error.what(), c.message);
  } catch (const std::runtime_error& error) {
    EXPECT_FALSE(c.invalid_argument);
    EXPECT_STREQ(error.what(), c.message);
  }
  // Checked after either catch, so a thrown case still shows which framing its first line had
  // selected.
  EXPECT_EQ(state.framing, c.framing);
}

// A malformed length number throws invalid_argument about the header, while an empty length reads
// as an empty body that fails as "must be an object". A leading blank keeps a line from being a
// header, so it is parsed as JSON in line framing. Text that is not JSON throws invalid_argument.
// Valid JSON that is not an object, such as an array or a number, throws runtime_error with the
// same message.
INSTANTIATE_TEST_SUITE_P(
    Transport,
    ReadMessageErrorTest,
    testing::Values(
        ErrorCase{"LetterInLength",
                  "Content-Length: 1x\r\n\r\n{}",
                  true,
                  "Invalid Content-Length header",
                  "content-length"},
        ErrorCase{"NegativeLength",
                  "Content-Length: -2\r\n\r\n{}",
                  true,
                  "Invalid Content-Length header",
                  "content-length"},
        ErrorCase{"EmptyLengthIsEmptyBody",
                  "Content-Length:\r\n\r\n{}",
                  true,
                  "JSON-RPC message must be an object",
                  "content-length"},
        ErrorCase{"LeadingBlankMakesLine",
                  " Content-Length: 2\r\n\r\n{}",
                  true,
                  "JSON-RPC message must be an object",
                  "line"},
        ErrorCase{"NotJson", "{\"a\":\n", true, "JSON-RPC message must be an object", "line"},
        ErrorCase{"Array", "[1,2]\n", false, "JSON-RPC message must be an object", "line"},
        ErrorCase{"Number",
                  "Content-Length: 2\r\n\r\n42",
                  false,
                  "JSON-RPC message must be an object",
                  "content-length"}),
    [](const testing::TestParamInfo<ErrorCase>& case_info) { return case_info.param.name; });

// The rejected header consumes nothing after its own line. The next call skips the blank separator
// and reads the JSON line as a line-framed message, which the state then records.
TEST(Transport, RejectedHeaderLeavesTheRestAsFurtherInput) {
  FakeStream stream("Content-Length: 9z\r\n\r\n{\"id\":1}\n");
  McpServerState state;
  state.stream = &stream;
  EXPECT_THROW(read_message(state), std::invalid_argument);
  EXPECT_EQ(read_message(state).dump(), R"({"id":1})");
  EXPECT_EQ(state.framing, "line");
}

TEST(Transport, BodyOfExactlyTheLimitIsRead) {
  // 67108864 is the body limit named in the error texts; "{}" plus 67108862 blanks is exactly
  // 67108864 bytes, and the trailing blanks do not change the parsed object.
  FakeStream stream("Content-Length: 67108864\r\n\r\n{}" + std::string(67108862, ' '));
  McpServerState state;
  state.stream = &stream;
  EXPECT_EQ(read_message(state).dump(), "{}");
}

// The body's bytes must not come back as messages of their own.
// An overlong line is answered and read past to its line feed, whatever it holds; the next
// line is the next message. A line that starts like a header is answered in that framing.
TEST(Transport, OverlongLineIsSkippedToItsLineFeed) {
  struct Case {
    const char* name;
    std::string line;
    const char* framing;
  };
  // Each line passes kMaxLineLength: the Json case by the 15 bytes around its run of x, the Blanks
  // case by one, and the Header case by the 17 bytes of "Content-Length: 2".
  const Case cases[] = {
      {"Json", "{\"id\":9,\"x\":\"" + std::string(kMaxLineLength, 'x') + "\"}", "line"},
      {"Blanks", std::string(kMaxLineLength + 1, ' '), "line"},
      {"Header", "Content-Length: 2" + std::string(kMaxLineLength, ' '), "content-length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second line shows that reading resumes right after the overlong line's line feed.
    FakeStream stream(c.line + "\n{\"id\":2}\n");
    McpServerState state;
    state.stream = &stream;
    try {
      read_message(state);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Line exceeds 67108864 bytes");
    }
    // Although the line is rejected, a header-like start still sets content-length framing.
    EXPECT_EQ(state.framing, c.framing);
    EXPECT_EQ(read_message(state).dump(), R"({"id":2})");
  }
}

// A length beyond 64 bits cannot be read past: its header block is answered, and what follows
// is read as further input instead of vanishing with the rest of the stream.
TEST(Transport, LengthBeyond64BitsIsAnsweredAfterItsHeaderBlock) {
  // 2^64 and a far longer number both overflow 64 bits; unlike the largest 64-bit value, which is
  // skipped to the end of input, these are rejected once their header block has been read.
  for (const char* digits : {"18446744073709551616", "99999999999999999999999999999999"}) {
    SCOPED_TRACE(digits);
    FakeStream stream(std::string("Content-Length: ") + digits
                      + "\r\nContent-Type: application/json\r\n\r\n{\"id\":1}\n{\"id\":2}\n");
    McpServerState state;
    state.stream = &stream;
    try {
      read_message(state);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Content-Length exceeds 67108864 bytes");
    }
    EXPECT_EQ(state.framing, "content-length");
    // Neither body is taken by the rejected header: both come back as the next two messages.
    EXPECT_EQ(read_message(state).dump(), R"({"id":1})");
    EXPECT_EQ(read_message(state).dump(), R"({"id":2})");
  }
}

TEST(Transport, TooLargeBodyIsSkippedAndTheNextMessageRead) {
  // The 9 bytes of JSON and line feed plus 67108856 blanks make 67108865 bytes, one over the
  // limit, so the whole body, with its embedded message, must be skipped.
  const std::string body = "{\"id\":9}\n" + std::string(67108865 - 9, ' ');
  FakeStream stream("Content-Length: 67108865\r\n\r\n" + body + "{\"id\":2}\n");
  McpServerState state;
  state.stream = &stream;
  try {
    read_message(state);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "Content-Length exceeds 67108864 bytes");
  }
  EXPECT_EQ(state.framing, "content-length");
  // Only the message after the skipped body is read; the {"id":9} inside the body never surfaces.
  EXPECT_EQ(read_message(state).dump(), R"({"id":2})");
}

TEST(Transport, WritesBothFramingsInOneWrite) {
  FakeStream stream;
  McpServerState state;
  state.stream = &stream;
  JsonValue message = JsonValue::make_object();
  // The key "m" is set before "id", yet the dump below lists "id" first.
  message.set("m", "中");
  message.set("id", 1);

  write_message(state, message);
  // With the framing left as the state was constructed, output is compact JSON plus a line feed.
  EXPECT_EQ(stream.output, "{\"id\":1,\"m\":\"中\"}\n");
  // The fake stream counts calls, so the whole frame must go out in one write.
  EXPECT_EQ(stream.writes, 1u);

  stream.output.clear();
  state.framing = "content-length";
  // 15 ASCII bytes plus the 3 of the one character give the length 18.
  write_message(state, message);
  // The length counts bytes ("中" is three) and leaves out the final "\n".
  EXPECT_EQ(stream.output, "Content-Length: 18\r\n\r\n{\"id\":1,\"m\":\"中\"}\n");
  // Header and body together still take a single write: the count rises by one.
  EXPECT_EQ(stream.writes, 2u);
}

TEST(Transport, LogStderrLineForm) {
  testing::internal::CaptureStderr();
  // The line gets a fixed bracketed tag before it and a line feed after it; non-ASCII text passes
  // through unchanged.
  log_stderr_line("hello 世界");
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStderr()), "[quorlin-veltane] hello 世界\n");
}

TEST(Transport, ServerLoopAnswersFailuresAndGoesOnUntilEndOfInput) {
  // Five inputs: a JSON array, a ping, a header with a non-numeric length, a ping on the very next
  // line, and a header whose body is cut short by end of input.
  FakeStream stream(
      "[1]\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
      "Content-Length: x\r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n"
      "Content-Length: 20\r\n\r\n{\"jsonrpc\"");
  McpServerState state;
  state.stream = &stream;
  // Collects the entries written to the error log while the loop runs.
  test::ErrorLogCapture log;

  testing::internal::CaptureStderr();
  // End of input, even inside a body, ends the loop with status 0.
  EXPECT_EQ(run_stdio_server(state), 0);
  EXPECT_EQ(without_cr(testing::internal::GetCapturedStderr()),
            "[quorlin-veltane] starting v2.1.10 over stdio\n"
            "[quorlin-veltane] stdin closed\n");

  // The array draws -32603 and the bad header -32700, both with a null id. The parse-error answer
  // carries a Content-Length header because the header line had switched the framing. The ping
  // after it switches back to line framing.
  EXPECT_EQ(
      stream.output,
      "{\"error\":{\"code\":-32603,\"message\":\"Internal server error\"},\"id\":null,"
      "\"jsonrpc\":\"2.0\"}\n"
      "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
      "Content-Length: 106\r\n\r\n"
      "{\"error\":{\"code\":-32700,\"message\":\"Parse error: Invalid Content-Length header\"},"
      "\"id\":null,\"jsonrpc\":\"2.0\"}\n"
      "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

  // Only the runtime_error from the array reaches the error log; the header's invalid_argument is
  // answered without an entry.
  const std::vector<test::LoggedError> entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].context, "transport");
  EXPECT_NE(entries[0].text.find("JSON-RPC message must be an object"), std::string::npos);
  EXPECT_NE(entries[0].text.find("runtime_error"), std::string::npos);
}

}  // namespace
}  // namespace mml
