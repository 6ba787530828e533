// Feeds arbitrary bytes as standard input to the server loop through an in-memory stream.
// Nothing may crash or hang; the output must be a sequence of whole replies, each in one of the
// two framings (a line, or a Content-Length header whose value counts the text that follows),
// and each text one compact JSON-RPC reply: an object with "jsonrpc" "2.0", an "id", and either
// an object "result" or an "error" with an integer code and a string message.
//
// The loop writes its start and end lines to standard error on every run, so the ctest run
// closes the target's standard error (-close_fd_mask=2); libFuzzer and the sanitizers still
// report, and the reason of a failed check shows when the saved input is run again alone.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"
#include "fuzz/all_finite.h"
#include "mcp_server/error_log.h"
#include "mcp_server/fake_stream_test.h"
#include "mcp_server/server_state.h"
#include "mcp_server/transport.h"

namespace mml {

// The native build has no error log; failures of a run need only an identifier of the usual
// form, and nothing is kept, so memory stays flat over millions of runs.
std::string write_error_log(const std::string&, const std::string&) {
  return std::string(32, 'a');
}

}  // namespace mml

namespace {

[[noreturn]] void fail(const char* what, std::string_view output) {
  std::fprintf(stderr,
               "transport_fuzzer: %s\noutput: %.*s\n",
               what,
               static_cast<int>(output.size() > 2000 ? 2000 : output.size()),
               output.data());
  std::abort();
}

// Checks one reply text: strict JSON whatever the request held (an id of NaN included).
void check_reply(std::string_view text, std::string_view output) {
  if (text.empty() || text.front() != '{' || text.back() != '}')
    fail("reply is not an object's text", output);
  if (text.find('\n') != std::string_view::npos)
    fail("reply text holds a line feed", output);
  mml::JsonValue reply;
  try {
    reply = mml::parse_json(std::string(text));
  } catch (const mml::JsonError&) {
    fail("reply is not JSON", output);
  }
  if (!mml::fuzz::all_finite(reply))
    fail("reply holds NaN or Infinity", output);
  if (reply.dump() != text)
    fail("reply is not in compact form", output);
  const mml::JsonValue& version = reply.get("jsonrpc");
  if (version.kind != mml::JsonKind::String || version.string_value != "2.0")
    fail("reply without jsonrpc 2.0", output);
  if (!reply.contains("id") || reply.object_value.size() != 3)
    fail("reply without id or with other members", output);
  const mml::JsonValue& result = reply.get("result");
  const mml::JsonValue& error = reply.get("error");
  if (result.kind == mml::JsonKind::Object)
    return;
  if (error.kind != mml::JsonKind::Object || error.object_value.size() != 2
      || error.get("code").kind != mml::JsonKind::Integer
      || error.get("message").kind != mml::JsonKind::String) {
    fail("reply has neither a result object nor a well-formed error", output);
  }
}

// Splits the output into framed replies and checks each.
void check_output(std::string_view output) {
  static constexpr std::string_view kHeader = "Content-Length: ";
  std::size_t pos = 0;
  while (pos < output.size()) {
    std::string_view rest = output.substr(pos);
    if (rest.substr(0, kHeader.size()) == kHeader) {
      std::size_t i = kHeader.size();
      std::size_t length = 0;
      const std::size_t digits_start = i;
      while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i - digits_start < 12)
        length = length * 10 + static_cast<std::size_t>(rest[i++] - '0');
      if (i == digits_start || (rest[digits_start] == '0' && i - digits_start > 1))
        fail("bad Content-Length value", output);
      if (rest.substr(i, 4) != "\r\n\r\n")
        fail("header not ended by a blank line", output);
      i += 4;
      if (rest.size() < i + length + 1 || rest[i + length] != '\n')
        fail("body length does not match its header", output);
      check_reply(rest.substr(i, length), output);
      pos += i + length + 1;
    } else {
      const std::size_t end = rest.find('\n');
      if (end == std::string_view::npos)
        fail("reply without its line feed", output);
      check_reply(rest.substr(0, end), output);
      pos += end + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  mml::test::FakeStream stream(input);
  mml::McpServerState state;
  state.stream = &stream;
  if (mml::run_stdio_server(state) != 0)
    std::abort();
  check_output(stream.output);
  return 0;
}
