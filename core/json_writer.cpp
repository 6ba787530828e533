// The compact and indented writers. They write through a raw cursor into a buffer of their own
// (a stack block, then 64 KiB heap chunks) and append the finished text to the caller's string
// in one step: escaped text goes out in runs of plain bytes, numbers through std::to_chars.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json.h"
#include "core/json_bytes.h"

namespace mml {
namespace {

// The longest format_double text is "-1.7976931348623157e+308" (24 bytes); plain forms are
// shorter. The buffer has spare room for the scientific digits it is built from.
constexpr std::size_t kDoubleMaxSize = 24;
constexpr std::size_t kDoubleBufferSize = 32;

// The output buffer of one writer call. Every token asks for room first (reserve) and then
// writes through the cursor without further checks; a token never straddles two chunks, except
// a long string, which goes out in stretches. This saves the capacity check and terminator store
// that std::string makes for every small append.
// Chunks stay below the allocator's usual mmap threshold, so large texts do not pay for fresh
// pages and for copies on every doubling the way a growing std::string does; the caller's
// string is grown once, to the exact size, in finish(). If an allocation fails, nothing is
// appended and the chunks are released.
class Sink {
 public:
  explicit Sink(std::string& out) : out_(out), cursor_(first_), limit_(first_ + sizeof first_) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  // Makes room for `n` more bytes; the cursor may then move that far without further checks.
  void reserve(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - cursor_) < n)
      next_chunk(n);
  }
  char*& cursor() { return cursor_; }
  char* limit() const { return limit_; }

  void put(char c) {
    reserve(1);
    *cursor_++ = c;
  }
  void write(const char* p, std::size_t n) {
    reserve(n);
    std::memcpy(cursor_, p, n);
    cursor_ += n;
  }
  void fill(std::size_t n, char c) {
    reserve(n);
    std::memset(cursor_, c, n);
    cursor_ += n;
  }

  // Appends everything written to the output string, which grows once.
  void finish() {
    if (chunks_.empty()) {
      out_.append(first_, static_cast<std::size_t>(cursor_ - first_));
      return;
    }
    chunks_.back().used = static_cast<std::size_t>(cursor_ - chunks_.back().bytes.get());
    std::size_t total = out_.size() + first_used_;
    for (const Chunk& c : chunks_)
      total += c.used;
    out_.reserve(total);
    out_.append(first_, first_used_);
    for (const Chunk& c : chunks_)
      out_.append(c.bytes.get(), c.used);
  }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  struct Chunk {
    std::unique_ptr<char[]> bytes;
    std::size_t used;
  };

  void next_chunk(std::size_t n) {
    if (chunks_.empty()) {
      first_used_ = static_cast<std::size_t>(cursor_ - first_);
    } else {
      chunks_.back().used = static_cast<std::size_t>(cursor_ - chunks_.back().bytes.get());
    }
    const std::size_t size = n > kChunkSize ? n : kChunkSize;
    chunks_.push_back(Chunk{std::make_unique_for_overwrite<char[]>(size), 0});
    cursor_ = chunks_.back().bytes.get();
    limit_ = cursor_ + size;
  }

  std::string& out_;
  char* cursor_;
  char* limit_;
  std::size_t first_used_ = 0;
  std::vector<Chunk> chunks_;
  char first_[4096];
};

// Every escape is written as one eight-byte store of which its length counts ("\u001f", the
// longest, has six), and write_escaped asks for a step of plain text besides. Asking for little
// at a time keeps a long string from reserving its whole rest at every escape, which made
// escape-dense text quadratic in time and memory.
constexpr std::size_t kEscapeStore = 8;
constexpr std::size_t kEscapeStep = 64;

// The escape of each byte: its text, padded to eight bytes, and its length (0 for bytes that
// pass unchanged).
struct EscapeTable {
  std::array<std::array<char, kEscapeStore>, 256> text{};
  std::array<std::uint8_t, 256> length{};
};

constexpr EscapeTable kEscapes = [] {
  constexpr char kHex[] = "0123456789abcdef";
  EscapeTable table;
  for (int c = 0; c < 0x20; ++c) {
    table.text[c] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
    table.length[c] = 6;
  }
  constexpr char kNamed[] = "\b\t\n\f\r\"\\";
  constexpr char kLetters[] = "btnfr\"\\";
  for (int i = 0; kNamed[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(kNamed[i]);
    table.text[c] = {'\\', kLetters[i]};
    table.length[c] = 2;
  }
  return table;
}();

// The first special byte of a word is its lowest flagged byte in memory order.
static_assert(std::endian::native == std::endian::little);

// Writes `s` escaped, without quotation marks, and leaves room for `after` more bytes behind
// it (the closing quotation mark, a colon), so that callers write those without a check.
// Linear in the length of `s` whatever its escapes: the text goes out in stretches, each with
// room for one more escape store and `after` beyond its stop mark.
void write_escaped(Sink& sink, std::string_view s, std::size_t after) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    sink.reserve(std::min(static_cast<std::size_t>(end - p), kEscapeStep) + kEscapeStore + after);
    char* out = sink.cursor();
    char* const stop = sink.limit() - kEscapeStore - after;
    while (p != end && out < stop) {
      const auto c = static_cast<unsigned char>(*p);
      if (const std::size_t length = kEscapes.length[c]; length != 0) {
        std::memcpy(out, kEscapes.text[c].data(), kEscapeStore);
        out += length;
        ++p;
        continue;
      }
      if (end - p < 8 || stop - out < 8) {
        *out++ = *p++;
        continue;
      }
      // Plain text goes across eight bytes at a time, up to the first special byte.
      for (;;) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(out, &w, 8);
        const std::uint64_t special = json_bytes::string_special_mask(w);
        if (special != 0) {
          const int plain = std::countr_zero(special) / 8;
          p += plain;
          out += plain;
          break;
        }
        p += 8;
        out += 8;
        if (end - p < 8 || stop - out < 8)
          break;
      }
    }
    sink.cursor() = out;
    if (p == end)
      return;
  }
}

void write_quoted(Sink& sink, std::string_view s) {
  sink.put('"');
  write_escaped(sink, s, 1);
  *sink.cursor()++ = '"';
}

// A member name with its quotation marks and the colon after it.
void write_key(Sink& sink, std::string_view key) {
  sink.put('"');
  write_escaped(sink, key, 2);
  char*& cursor = sink.cursor();
  cursor[0] = '"';
  cursor[1] = ':';
  cursor += 2;
}

void write_integer(Sink& sink, std::int64_t n) {
  sink.reserve(20);  // "-9223372036854775808"
  char*& cursor = sink.cursor();
  cursor = std::to_chars(cursor, cursor + 20, n).ptr;
}

// Writes the text of `x` to `buffer` (kDoubleBufferSize bytes) and returns its length.
std::size_t format_double_to(char* buffer, double x) {
  char* out = buffer;
  if (std::isnan(x)) {
    std::memcpy(out, "nan", 3);
    return 3;
  }
  if (std::isinf(x)) {
    if (x < 0)
      *out++ = '-';
    std::memcpy(out, "inf", 3);
    return static_cast<std::size_t>(out - buffer) + 3;
  }
  if (std::signbit(x))
    *out++ = '-';
  if (x == 0.0) {
    std::memcpy(out, "0.0", 3);
    return static_cast<std::size_t>(out - buffer) + 3;
  }

  // The shortest round-trip digits in scientific form: "d[.ddd]e<sign><digits>".
  char sci[kDoubleBufferSize];
  const std::to_chars_result result =
      std::to_chars(sci, sci + sizeof sci, std::fabs(x), std::chars_format::scientific);
  const char* const sci_end = result.ptr;
  char digits[20];
  int n = 0;
  const char* p = sci;
  while (p != sci_end && *p != 'e') {
    if (*p != '.')
      digits[n++] = *p;
    ++p;
  }
  while (n > 1 && digits[n - 1] == '0')
    --n;
  ++p;  // 'e'
  const bool exponent_negative = *p == '-';
  ++p;
  int e = 0;
  for (; p != sci_end; ++p)
    e = e * 10 + (*p - '0');
  if (exponent_negative)
    e = -e;

  if (e < -4 || e > 15) {
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = e < 0 ? '-' : '+';
    const int magnitude = e < 0 ? -e : e;
    if (magnitude >= 100)
      *out++ = static_cast<char>('0' + magnitude / 100);
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
  } else if (e < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < -e - 1; ++i)
      *out++ = '0';
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    out += n;
  } else if (n > e + 1) {
    std::memcpy(out, digits, static_cast<std::size_t>(e + 1));
    out += e + 1;
    *out++ = '.';
    std::memcpy(out, digits + e + 1, static_cast<std::size_t>(n - e - 1));
    out += n - e - 1;
  } else {
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    out += n;
    for (int i = 0; i < e + 1 - n; ++i)
      *out++ = '0';
    *out++ = '.';
    *out++ = '0';
  }
  return static_cast<std::size_t>(out - buffer);
}

// JSON has no text for NaN or the infinities: a reader of any language refuses nan and inf, and
// many refuse NaN and Infinity too, so such a double is written as null, as other languages'
// writers do. A parser program's response may hold them (the reader accepts NaN and Infinity),
// and every message, tool result and printed result must stay strict JSON.
void write_double(Sink& sink, double x) {
  if (!std::isfinite(x)) {
    sink.write("null", 4);
    return;
  }
  sink.reserve(kDoubleMaxSize);
  sink.cursor() += format_double_to(sink.cursor(), x);
}

void write_scalar(const JsonValue& value, Sink& sink) {
  switch (value.kind) {
    case JsonKind::Null:
      sink.write("null", 4);
      break;
    case JsonKind::Bool:
      if (value.bool_value) {
        sink.write("true", 4);
      } else {
        sink.write("false", 5);
      }
      break;
    case JsonKind::Integer:
      write_integer(sink, value.int_value);
      break;
    case JsonKind::Double:
      write_double(sink, value.double_value);
      break;
    case JsonKind::String:
      write_quoted(sink, value.string_value);
      break;
    case JsonKind::Array:
    case JsonKind::Object:
      break;
  }
}

void write_compact(const JsonValue& value, Sink& sink) {
  if (value.kind == JsonKind::Array) {
    sink.put('[');
    bool first = true;
    for (const JsonValue& item : value.array_value) {
      if (!first)
        sink.put(',');
      first = false;
      write_compact(item, sink);
    }
    sink.put(']');
  } else if (value.kind == JsonKind::Object) {
    sink.put('{');
    bool first = true;
    for (const auto& [key, member] : value.object_value) {
      if (!first)
        sink.put(',');
      first = false;
      write_key(sink, key);
      write_compact(member, sink);
    }
    sink.put('}');
  } else {
    write_scalar(value, sink);
  }
}

// `indent` is the number of blanks of the value's own level (two per level).
void write_pretty(const JsonValue& value, Sink& sink, std::size_t indent) {
  if (value.kind == JsonKind::Array) {
    if (value.array_value.empty()) {
      sink.write("[]", 2);
      return;
    }
    sink.put('[');
    bool first = true;
    for (const JsonValue& item : value.array_value) {
      if (!first)
        sink.put(',');
      first = false;
      sink.put('\n');
      sink.fill(indent + 2, ' ');
      write_pretty(item, sink, indent + 2);
    }
    sink.put('\n');
    sink.fill(indent, ' ');
    sink.put(']');
  } else if (value.kind == JsonKind::Object) {
    if (value.object_value.empty()) {
      sink.write("{}", 2);
      return;
    }
    sink.put('{');
    bool first = true;
    for (const auto& [key, member] : value.object_value) {
      if (!first)
        sink.put(',');
      first = false;
      sink.put('\n');
      sink.fill(indent + 2, ' ');
      write_key(sink, key);
      sink.put(' ');
      write_pretty(member, sink, indent + 2);
    }
    sink.put('\n');
    sink.fill(indent, ' ');
    sink.put('}');
  } else {
    write_scalar(value, sink);
  }
}

}  // namespace

std::string JsonValue::dump() const {
  std::string out;
  dump_to(out);
  return out;
}

void JsonValue::dump_to(std::string& out) const {
  Sink sink(out);
  write_compact(*this, sink);
  sink.finish();
}

std::string JsonValue::dump_pretty() const {
  std::string out;
  dump_pretty_to(out, 0);
  return out;
}

void JsonValue::dump_pretty_to(std::string& out, std::int32_t depth) const {
  const std::size_t indent = depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0;
  Sink sink(out);
  write_pretty(*this, sink, indent);
  sink.finish();
}

std::string escape_json_string(const std::string& s) {
  std::string out;
  Sink sink(out);
  write_escaped(sink, s, 0);
  sink.finish();
  return out;
}

std::string format_double(double x) {
  char buffer[kDoubleBufferSize];
  return std::string(buffer, format_double_to(buffer, x));
}

}  // namespace mml
