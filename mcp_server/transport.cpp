#include "mcp_server/transport.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/errors.h"
#include "core/text.h"
#include "mcp_server/dispatch.h"

namespace mml {

namespace {

constexpr char kHeaderPrefix[] = "content-length:";
constexpr std::size_t kHeaderPrefixLength = sizeof kHeaderPrefix - 1;
constexpr std::size_t kChunkSize = 64 * 1024;

class StandardStream : public MessageStream {
 public:
  // getc reads from the C runtime's buffer, which a pipe fills with whatever bytes are there,
  // so a line is handled as soon as it has arrived.
  int get() override { return std::getc(stdin); }

  std::size_t read(char* buffer, std::size_t count) override {
    return std::fread(buffer, 1, count, stdin);
  }

  void write(const std::string& bytes) override {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
  }
};

MessageStream& stream_of(McpServerState& state) {
  return state.stream != nullptr ? *state.stream : standard_stream();
}

enum class LineRead { Line, TooLong, End };

// Reads up to the next "\n" (not stored), keeping at most `limit` bytes of the line: a longer
// line is read to its end without being kept, so that memory stays bounded and the next read
// starts at the next line. End when input ends before the "\n".
LineRead read_line(MessageStream& in, std::string& line, std::size_t limit) {
  line.clear();
  bool too_long = false;
  for (;;) {
    const int c = in.get();
    if (c < 0) {
      return LineRead::End;
    }
    if (c == '\n') {
      return too_long ? LineRead::TooLong : LineRead::Line;
    }
    if (line.size() < limit) {
      line.push_back(static_cast<char>(c));
    } else {
      too_long = true;
    }
  }
}

// Reads exactly `count` bytes into `body`. False when input ends first. The buffer grows with
// the bytes that have arrived, not with the announced length.
bool read_body(MessageStream& in, std::uint64_t count, std::string& body) {
  body.clear();
  body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize)));
  while (body.size() < count) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(count - body.size(), kChunkSize));
    const std::size_t old_size = body.size();
    if (body.capacity() < old_size + want) {
      body.reserve(static_cast<std::size_t>(
          std::min<std::uint64_t>(count, std::max(body.capacity() * 2, old_size + want))));
    }
    body.resize(old_size + want);
    const std::size_t got = in.read(body.data() + old_size, want);
    if (got < want) {
      return false;
    }
  }
  return true;
}

// Reads and drops `count` bytes. False when input ends first.
bool skip_bytes(MessageStream& in, std::uint64_t count) {
  std::string scratch(kChunkSize, '\0');
  while (count > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kChunkSize));
    if (in.read(scratch.data(), want) < want) {
      return false;
    }
    count -= want;
  }
  return true;
}

// The decimal value of a digit string, or no value when it does not fit in 64 bits. Throws for
// anything but digits; an empty value is 0.
std::optional<std::uint64_t> parse_content_length(const std::string& value) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  bool fits = true;
  for (const char c : value) {
    if (c < '0' || c > '9') {
      throw std::invalid_argument("Invalid Content-Length header");
    }
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (kMax - digit) / 10) {
      fits = false;
    } else {
      n = n * 10 + digit;
    }
  }
  return fits ? std::optional<std::uint64_t>(n) : std::nullopt;
}

std::string too_large_text(const char* what) {
  return std::string(what) + " exceeds " + std::to_string(kMaxContentLength) + " bytes";
}

bool is_header_line(const std::string& line) {
  return line.size() >= kHeaderPrefixLength
         && ascii_lower(line.substr(0, kHeaderPrefixLength)) == kHeaderPrefix;
}

JsonValue parse_message(const std::string& text) {
  JsonValue message;
  try {
    message = parse_json(text);
  } catch (const JsonError&) {
    throw std::invalid_argument("JSON-RPC message must be an object");
  }
  if (message.kind != JsonKind::Object) {
    throw std::runtime_error("JSON-RPC message must be an object");
  }
  return message;
}

}  // namespace

MessageStream& standard_stream() {
  static StandardStream stream;
  return stream;
}

JsonValue read_message(McpServerState& state) {
  MessageStream& in = stream_of(state);
  std::string line;
  LineRead read;
  do {
    read = read_line(in, line, kMaxLineLength);
    if (read == LineRead::End) {
      return JsonValue();
    }
  } while (read == LineRead::Line && trim(line).empty());

  const bool header = is_header_line(line);
  state.framing = header ? "content-length" : "line";
  // The rest of an overlong line has been read past, so the next message starts after it.
  if (read == LineRead::TooLong) {
    throw std::invalid_argument(too_large_text("Line"));
  }
  if (!header) {
    return parse_message(trim(line));
  }

  const std::optional<std::uint64_t> length =
      parse_content_length(trim(line.substr(kHeaderPrefixLength)));
  // Only whether a header line is empty or a lone "\r" matters, so two bytes of each are kept.
  std::string header_line;
  do {
    read = read_line(in, header_line, 2);
    if (read == LineRead::End) {
      return JsonValue();
    }
  } while (read == LineRead::TooLong || (!header_line.empty() && header_line != "\r"));

  // A length beyond 64 bits cannot be read past: the header block is answered, and the bytes
  // after it are read as further input rather than swallowing the rest of the stream.
  if (!length) {
    throw std::invalid_argument(too_large_text("Content-Length"));
  }
  // A body beyond the bound is read past without being kept, so that its bytes are not taken
  // for further messages.
  if (*length > kMaxContentLength) {
    if (!skip_bytes(in, *length)) {
      return JsonValue();
    }
    throw std::invalid_argument(too_large_text("Content-Length"));
  }
  std::string body;
  if (!read_body(in, *length, body)) {
    return JsonValue();
  }
  return parse_message(body);
}

void write_message(McpServerState& state, const JsonValue& message) {
  write_message_text(state, message.dump());
}

void write_message_text(McpServerState& state, std::string text) {
  const std::lock_guard<std::mutex> lock(state.output_mutex);
  std::string bytes;
  if (state.framing == "content-length") {
    bytes.reserve(32 + text.size());
    bytes += "Content-Length: ";
    bytes += std::to_string(text.size());
    bytes += "\r\n\r\n";
    bytes += text;
  } else {
    bytes = std::move(text);
  }
  bytes += '\n';
  stream_of(state).write(bytes);
}

int run_stdio_server(McpServerState& state) {
  log_stderr_line(std::string("starting v") + kProgramVersion + " over stdio");
  for (;;) {
    try {
      const JsonValue message = read_message(state);
      if (message.kind == JsonKind::Null) {
        break;
      }
      dispatch_message(state, message);
    } catch (const std::invalid_argument& error) {
      write_message(
          state,
          make_error_response(JsonValue(), -32700, std::string("Parse error: ") + error.what()));
    } catch (const std::exception& error) {
      log_failure("transport", error);
      write_message(state, make_error_response(JsonValue(), -32603, "Internal server error"));
    }
  }
  log_stderr_line("stdin closed");
  return 0;
}

void log_stderr_line(const std::string& message) {
  std::string line;
  line.reserve(message.size() + 20);
  line += '[';
  line += kSkillId;
  line += "] ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace mml
