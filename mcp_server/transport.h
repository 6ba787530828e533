#pragma once
// The stdio transport of the MCP server: JSON-RPC messages framed either as one JSON text per
// line or as a "Content-Length:" header block followed by that many bytes, recognised anew for
// every message; replies go out in the framing of the message read last. run_stdio_server is
// the server mode's loop; log_stderr_line is the program's form of a diagnostic line.
//
// Threads: only the main thread reads messages and sets McpServerState::framing. write_message
// holds McpServerState::output_mutex for one whole reply (header, text, final "\n", flush).
// Standard-error lines are one formatted write each and take no lock.
//
// Errors: read_message throws std::invalid_argument for a bad or too large Content-Length
// header, for a line longer than kMaxLineLength and for text that is not JSON,
// std::runtime_error for JSON that is not an object.
// The loop answers them and goes on; only end of input ends it. Write errors are not reported.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "mcp_server/server_state.h"

namespace mml {

// Largest Content-Length value that is read; a larger body is skipped and answered -32700. A
// value that does not fit in 64 bits is answered -32700 after its header block, and the bytes
// after that are read as further input.
inline constexpr std::uint64_t kMaxContentLength = 64ull * 1024 * 1024;

// Longest line that is read, without its "\n": a longer one is read past to its "\n" without
// being kept and answered -32700, as a message line or a header line alike.
inline constexpr std::size_t kMaxLineLength = kMaxContentLength;

// The byte channel of the transport. The process's standard input and output in the program;
// an in-memory channel in tests.
class MessageStream {
 public:
  virtual ~MessageStream() = default;
  // The next byte (0 to 255), or -1 at end of input.
  virtual int get() = 0;
  // Reads up to `count` bytes into `buffer`, waiting until all have come or input has ended;
  // returns how many were read.
  virtual std::size_t read(char* buffer, std::size_t count) = 0;
  // Writes `bytes` and flushes them.
  virtual void write(const std::string& bytes) = 0;
};

// Standard input and output through the C runtime. The program switches both to binary mode
// before it makes any use of them.
MessageStream& standard_stream();

// The next message as an Object, or a null value at end of input (also inside a header block
// or a body). Sets McpServerState::framing for every message whose framing it recognises.
JsonValue read_message(McpServerState& state);

// Writes `message` as compact JSON in the current framing, followed by "\n".
void write_message(McpServerState& state, const JsonValue& message);

// Writes `text`, the compact JSON text of one reply, as write_message does.
void write_message_text(McpServerState& state, std::string text);

// Announces the server on standard error, then reads and dispatches messages until input ends.
// Returns 0.
int run_stdio_server(McpServerState& state);

// Writes "[quorlin-veltane] <message>\n" to standard error in one write and flushes it.
void log_stderr_line(const std::string& message);

}  // namespace mml
