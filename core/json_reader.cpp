// Recursive-descent reader. The productions build their results in place (into a vector slot or
// a map node that already exists) so that no JsonValue is moved on the way up; the public
// JsonReader members wrap those in-place helpers.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json.h"
#include "core/json_bytes.h"

namespace mml {
namespace {

using json_bytes::is_string_special;
using json_bytes::word_has_string_special;

constexpr bool is_whitespace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The first byte in [p, end) that is a quotation mark, a backslash or a control byte, or end.
inline const char* skip_plain_string_bytes(const char* p, const char* end) {
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    if (word_has_string_special(w))
      break;
    p += 8;
  }
  while (p != end && !is_string_special(static_cast<unsigned char>(*p)))
    ++p;
  return p;
}

constexpr bool is_high_surrogate(std::uint32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool is_low_surrogate(std::uint32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Tells overflow from underflow for a number that the conversion reported as out of range: true
// when its magnitude is too large, false when it is too small. `chars` is the prefix that the
// conversion took, so it holds at least one non-zero digit, and out of range means a decimal
// exponent beyond 308 or below -324, so its sign alone decides.
bool magnitude_overflows(std::string_view chars) {
  std::size_t i = 0;
  if (i < chars.size() && chars[i] == '-')
    ++i;
  std::int64_t scale = 0;  // decimal exponent of the first non-zero digit, before the exponent
  bool found = false;
  while (i < chars.size() && is_digit(chars[i])) {
    if (found) {
      ++scale;
    } else if (chars[i] != '0') {
      found = true;
    }
    ++i;
  }
  if (i < chars.size() && chars[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < chars.size() && is_digit(chars[i])) {
      if (!found) {
        if (chars[i] != '0') {
          found = true;
          scale = -(zeros + 1);
        } else {
          ++zeros;
        }
      }
      ++i;
    }
  }
  std::int64_t exponent = 0;
  if (i < chars.size() && (chars[i] == 'e' || chars[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < chars.size() && (chars[i] == '+' || chars[i] == '-'))
      negative = chars[i++] == '-';
    constexpr std::int64_t kSaturate = std::int64_t{1} << 40;
    while (i < chars.size() && is_digit(chars[i])) {
      if (exponent < kSaturate)
        exponent = exponent * 10 + (chars[i] - '0');
      ++i;
    }
    if (negative)
      exponent = -exponent;
  }
  return scale + exponent > 0;
}

void parse_value_into(JsonReader& r, JsonValue& out);

void parse_string_into(JsonReader& r, std::string& out) {
  r.expect('"');
  const char* const begin = r.text.data();
  const char* const end = begin + r.text.size();
  const char* p = begin + r.pos;
  for (;;) {
    const char* run = p;
    p = skip_plain_string_bytes(p, end);
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) {
      r.pos = r.text.size();
      r.fail("Unterminated string");
    }
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '"') {
      r.pos = static_cast<std::size_t>(p - begin);
      return;
    }
    if (c != '\\') {
      r.pos = static_cast<std::size_t>(p - begin);
      r.fail("Invalid control character");
    }
    // A backslash as the last byte reads a zero byte after it, and the position still moves
    // past both, one beyond the end of the text.
    const char escape = p == end ? '\0' : *p;
    r.pos = static_cast<std::size_t>(p - begin) + 1;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        out.push_back(escape);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t unit = r.read_hex4();
        std::uint32_t code_point = unit;
        if (is_low_surrogate(unit)) {
          code_point = 0xFFFD;
        } else if (is_high_surrogate(unit)) {
          code_point = 0xFFFD;
          if (r.text.size() - r.pos >= 2 && r.text[r.pos] == '\\' && r.text[r.pos + 1] == 'u') {
            r.pos += 2;
            const std::uint32_t second = r.read_hex4();
            if (is_low_surrogate(second)) {
              code_point = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
            } else {
              append_utf8(out, 0xFFFD);
              code_point = is_high_surrogate(second) ? 0xFFFD : second;
            }
          }
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        r.fail("Invalid \\escape");
    }
    p = begin + r.pos;
  }
}

void parse_number_into(JsonReader& r, JsonValue& out) {
  const char* const begin = r.text.data();
  const char* const end = begin + r.text.size();
  const char* const start = begin + r.pos;
  const char* p = start;
  const bool negative = p != end && *p == '-';
  if (negative)
    ++p;
  const char* const digits = p;
  while (p != end && is_digit(*p))
    ++p;
  const char* const digits_end = p;
  bool fraction = false;
  if (p != end && *p == '.') {
    fraction = true;
    ++p;
    while (p != end && is_digit(*p))
      ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    fraction = true;
    ++p;
    if (p != end && (*p == '+' || *p == '-'))
      ++p;
    while (p != end && is_digit(*p))
      ++p;
  }
  r.pos = static_cast<std::size_t>(p - begin);
  if (p == start)
    r.fail("Expecting value");

  if (negative && p == digits) {
    // Only the minus sign: either -Infinity or no value at all.
    if (p != end && *p == 'I') {
      r.expect_literal("Infinity");
      out.kind = JsonKind::Double;
      out.double_value = -std::numeric_limits<double>::infinity();
      return;
    }
    r.fail("Expecting value");
  }

  if (!fraction) {
    const char* q = digits;
    while (q != digits_end && *q == '0')
      ++q;
    // 19 digits always fit an unsigned 64-bit accumulator; more never fit a signed integer.
    if (digits_end - q <= 19) {
      std::uint64_t magnitude = 0;
      for (; q != digits_end; ++q)
        magnitude = magnitude * 10 + static_cast<unsigned>(*q - '0');
      const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
      if (magnitude <= limit) {
        out.kind = JsonKind::Integer;
        out.int_value = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
        return;
      }
    }
  }

  // from_chars takes the longest prefix that forms a decimal number ("1." and "1e+" read as 1)
  // and, unlike strtod, never looks at the locale's decimal point.
  double value = 0.0;
  const std::from_chars_result result = std::from_chars(start, p, value);
  if (result.ec == std::errc::invalid_argument)
    r.fail("Invalid number");
  if (result.ec == std::errc::result_out_of_range) {
    // Too large fails. Too small for even the smallest subnormal reads as a zero of the same
    // sign, the way a hand-written "0.0" would: a value that small carries no information that
    // a caller could use, and failing the whole message over it helps nobody.
    const std::string_view taken(start, static_cast<std::size_t>(result.ptr - start));
    if (magnitude_overflows(taken))
      r.fail("Invalid number");
    value = negative ? -0.0 : 0.0;
  }
  out.kind = JsonKind::Double;
  out.double_value = value;
}

void parse_array_into(JsonReader& r, JsonValue& out) {
  if (r.depth >= kJsonMaxDepth)
    r.fail("Nesting too deep");
  r.expect('[');
  ++r.depth;
  out.kind = JsonKind::Array;
  r.skip_whitespace();
  if (r.pos < r.text.size() && r.text[r.pos] == ']') {
    ++r.pos;
    --r.depth;
    return;
  }
  for (;;) {
    r.skip_whitespace();
    parse_value_into(r, out.array_value.emplace_back());
    r.skip_whitespace();
    const char c = r.pos < r.text.size() ? r.text[r.pos] : '\0';
    if (c == ',') {
      ++r.pos;
    } else if (c == ']') {
      ++r.pos;
      break;
    } else {
      r.fail("Expecting ',' delimiter");
    }
  }
  --r.depth;
}

void parse_object_into(JsonReader& r, JsonValue& out) {
  if (r.depth >= kJsonMaxDepth)
    r.fail("Nesting too deep");
  r.expect('{');
  ++r.depth;
  out.kind = JsonKind::Object;
  r.skip_whitespace();
  if (r.pos < r.text.size() && r.text[r.pos] == '}') {
    ++r.pos;
    --r.depth;
    return;
  }
  JsonObject& members = out.object_value;
  for (;;) {
    r.skip_whitespace();
    if (r.pos >= r.text.size() || r.text[r.pos] != '"') {
      r.fail("Expecting property name enclosed in double quotes");
    }
    std::string key;
    parse_string_into(r, key);
    r.skip_whitespace();
    r.expect(':');
    r.skip_whitespace();
    // Text written by our own writers lists keys in map order, so the end is the usual place.
    const std::size_t before = members.size();
    auto it = members.try_emplace(members.end(), std::move(key));
    if (members.size() == before)
      it->second = JsonValue();  // a later duplicate wins
    parse_value_into(r, it->second);
    r.skip_whitespace();
    const char c = r.pos < r.text.size() ? r.text[r.pos] : '\0';
    if (c == ',') {
      ++r.pos;
    } else if (c == '}') {
      ++r.pos;
      break;
    } else {
      r.fail("Expecting ',' delimiter");
    }
  }
  --r.depth;
}

void parse_value_into(JsonReader& r, JsonValue& out) {
  const char c = r.pos < r.text.size() ? r.text[r.pos] : '\0';
  switch (c) {
    case '"':
      out.kind = JsonKind::String;
      parse_string_into(r, out.string_value);
      return;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      parse_number_into(r, out);
      return;
    case 'I':
      r.expect_literal("Infinity");
      out.kind = JsonKind::Double;
      out.double_value = std::numeric_limits<double>::infinity();
      return;
    case 'N':
      r.expect_literal("NaN");
      out.kind = JsonKind::Double;
      out.double_value = std::numeric_limits<double>::quiet_NaN();
      return;
    case '[':
      parse_array_into(r, out);
      return;
    case 'f':
      r.expect_literal("false");
      out.kind = JsonKind::Bool;
      out.bool_value = false;
      return;
    case 'n':
      r.expect_literal("null");
      out.kind = JsonKind::Null;
      return;
    case 't':
      r.expect_literal("true");
      out.kind = JsonKind::Bool;
      out.bool_value = true;
      return;
    case '{':
      parse_object_into(r, out);
      return;
    default:
      r.fail("Expecting value");
  }
}

}  // namespace

void JsonReader::skip_whitespace() {
  while (pos < text.size() && is_whitespace(text[pos]))
    ++pos;
}

JsonValue JsonReader::parse_value() {
  JsonValue value;
  parse_value_into(*this, value);
  return value;
}

JsonValue JsonReader::parse_array() {
  JsonValue value;
  parse_array_into(*this, value);
  return value;
}

JsonValue JsonReader::parse_object() {
  JsonValue value;
  parse_object_into(*this, value);
  return value;
}

std::string JsonReader::parse_string() {
  std::string value;
  parse_string_into(*this, value);
  return value;
}

JsonValue JsonReader::parse_number() {
  JsonValue value;
  parse_number_into(*this, value);
  return value;
}

std::uint32_t JsonReader::read_hex4() {
  if (pos > text.size() || text.size() - pos < 4)
    fail("Invalid \\uXXXX escape");
  std::uint32_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text[pos++];
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      fail("Invalid \\uXXXX escape");
    }
    unit = unit << 4 | digit;
  }
  return unit;
}

void JsonReader::expect(char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return;
  }
  fail(std::string("Expecting '") + c + "'");
}

void JsonReader::expect_literal(std::string_view word) {
  if (pos <= text.size() && text.substr(pos).starts_with(word)) {
    pos += word.size();
    return;
  }
  fail("Expecting value");
}

void JsonReader::fail(const std::string& reason) const {
  throw JsonError(reason + " (char " + std::to_string(pos) + ")");
}

JsonValue parse_json(const std::string& text) {
  JsonReader reader(text);
  reader.skip_whitespace();
  JsonValue value;
  parse_value_into(reader, value);
  reader.skip_whitespace();
  if (reader.pos != reader.text.size())
    reader.fail("Extra data");
  return value;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    const char bytes[2] = {static_cast<char>(0xC0 | code_point >> 6),
                           static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 2);
  } else if (code_point <= 0xFFFF) {
    const char bytes[3] = {static_cast<char>(0xE0 | code_point >> 12),
                           static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 3);
  } else {
    const char bytes[4] = {static_cast<char>(0xF0 | code_point >> 18),
                           static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (code_point & 0x3F))};
    out.append(bytes, 4);
  }
}

}  // namespace mml
