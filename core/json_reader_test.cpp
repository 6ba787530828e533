/*
 * Exercises parse_json, the JsonReader productions and append_utf8. Value cases are compared with
 * `same`, a structural equality that also tells doubles apart by their bits. Error cases are
 * compared with error_of's exact message, which includes the failing offset. Further tests pin the
 * kJsonMaxDepth bound, the deepest value handled on a worker thread, the positions that single
 * productions leave, and a failure partway through a large value.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"

namespace mml {
namespace {

// Structural equality; doubles compare by bits, so -0.0 differs from 0.0 and NaN equals NaN.
bool same(const JsonValue& a, const JsonValue& b) {
  // JsonValue carries every kind's storage at once, so only the member named by kind is compared,
  // and the kind check must come first.
  if (a.kind != b.kind)
    return false;
  switch (a.kind) {
    case JsonKind::Null:
      return true;
    case JsonKind::Bool:
      return a.bool_value == b.bool_value;
    case JsonKind::Integer:
      return a.int_value == b.int_value;
    case JsonKind::Double: {
      // Two NaNs are equal here whatever their bits; memcmp then separates -0.0 from 0.0, which ==
      // would call equal.
      if (std::isnan(a.double_value) && std::isnan(b.double_value))
        return true;
      return std::memcmp(&a.double_value, &b.double_value, sizeof(double)) == 0;
    }
    case JsonKind::String:
      return a.string_value == b.string_value;
    case JsonKind::Array:
      if (a.array_value.size() != b.array_value.size())
        return false;
      for (std::size_t i = 0; i < a.array_value.size(); ++i) {
        if (!same(a.array_value[i], b.array_value[i]))
          return false;
      }
      return true;
    case JsonKind::Object: {
      if (a.object_value.size() != b.object_value.size())
        return false;
      // Both maps order keys bytewise and have the same size, so stepping `it` alongside a's
      // members pairs them by rank and never passes b's end.
      auto it = b.object_value.begin();
      for (const auto& [key, member] : a.object_value) {
        if (key != it->first || !same(member, it->second))
          return false;
        ++it;
      }
      return true;
    }
  }
  return false;
}

// Returns the JsonError message, or "<no error>" when the text parses, so an unexpected success
// shows up as a mismatched string; other exceptions pass through.
std::string error_of(const std::string& text) {
  try {
    parse_json(text);
  } catch (const JsonError& e) {
    return e.what();
  }
  return "<no error>";
}

// The JsonObject map sorts the members, so the order in the list does not matter.
JsonValue object_of(std::initializer_list<std::pair<const std::string, JsonValue>> members) {
  return JsonValue(JsonObject(members));
}

struct ValueCase {
  std::string text;
  JsonValue expected;
};

// Integer cases drop leading zeros before counting digits, so 0009223372036854775807 still fits.
// 9223372036854775808 is above 2^63 - 1 and 99999999999999999999 has 20 digits, so both read as
// Double. -0 reads as Integer 0. "1." and "1e+" read their prefix 1 as a Double. 1e-400 is out of
// range, but its scale 0 plus exponent -400 is not positive, so it becomes a zero of its sign.
TEST(JsonReader, ReadsValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const ValueCase cases[] = {
      {"0", JsonValue(0)},
      {"-12", JsonValue(-12)},
      {"007", JsonValue(7)},
      {"-0", JsonValue(0)},
      {"9223372036854775807", JsonValue(std::numeric_limits<std::int64_t>::max())},
      {"-9223372036854775808", JsonValue(std::numeric_limits<std::int64_t>::min())},
      {"0009223372036854775807", JsonValue(std::numeric_limits<std::int64_t>::max())},
      {"9223372036854775808", JsonValue(9223372036854775808.0)},
      {"-9223372036854775809", JsonValue(-9223372036854775809.0)},
      {"18446744073709551616", JsonValue(18446744073709551616.0)},
      {"99999999999999999999", JsonValue(1e20)},
      {"1.5e3", JsonValue(1500.0)},
      {"1E2", JsonValue(100.0)},
      {"1.", JsonValue(1.0)},
      {"-.5", JsonValue(-0.5)},
      {"1e", JsonValue(1.0)},
      {"1e+", JsonValue(1.0)},
      {"1.e5", JsonValue(100000.0)},
      {"2.5E-3", JsonValue(0.0025)},
      {"-0.0", JsonValue(-0.0)},
      {"0.1", JsonValue(0.1)},
      {"1.7976931348623157e308", JsonValue(std::numeric_limits<double>::max())},
      {"5e-324", JsonValue(std::numeric_limits<double>::denorm_min())},
      {"1e-400", JsonValue(0.0)},  // too small: a zero of the same sign
      {"-1e-400", JsonValue(-0.0)},
      {"0." + std::string(400, '0') + "1", JsonValue(0.0)},
      {"NaN", JsonValue(std::numeric_limits<double>::quiet_NaN())},
      {"Infinity", JsonValue(inf)},
      {"-Infinity", JsonValue(-inf)},
      {"true", JsonValue(true)},
      {"false", JsonValue(false)},
      {"null", JsonValue()},
      {"\"abc\"", JsonValue("abc")},
      {"\"\"", JsonValue("")},
      {"[]", JsonValue::make_array()},
      {"{}", JsonValue::make_object()},
      {" [ 1 , 2 ] ", JsonValue(JsonArray{JsonValue(1), JsonValue(2)})},
      {"\t\r\n{ \"b\" : [ ] , \"a\" : { } }\n",
       object_of({{"a", JsonValue::make_object()}, {"b", JsonValue::make_array()}})},
      {"{\"a\":1,\"a\":2}", object_of({{"a", JsonValue(2)}})},
      {"{\"a\":{\"x\":1},\"a\":[2]}", object_of({{"a", JsonValue(JsonArray{JsonValue(2)})}})},
      {"[1,-2.5,\"x\",null,true,false,[],{}]",
       JsonValue(JsonArray{JsonValue(1),
                           JsonValue(-2.5),
                           JsonValue("x"),
                           JsonValue(),
                           JsonValue(true),
                           JsonValue(false),
                           JsonValue::make_array(),
                           JsonValue::make_object()})},
      // Escapes.
      {R"("\"\\\/\b\f\n\r\t")", JsonValue("\"\\/\b\f\n\r\t")},
      {R"("\u0041\u00e9\u00E9")", JsonValue("A\xC3\xA9\xC3\xA9")},
      {R"("\u0000")", JsonValue(std::string(1, '\0'))},
      {R"("\u4e2d")", JsonValue("\xE4\xB8\xAD")},
      {R"("\ud83d\ude00")", JsonValue("\xF0\x9F\x98\x80")},
      {R"("\uD83D")", JsonValue("\xEF\xBF\xBD")},
      {R"("\uD83Dx")",
       JsonValue("\xEF\xBF\xBD"
                 "x")},
      {R"("\uD83D\u0041")",
       JsonValue("\xEF\xBF\xBD"
                 "A")},
      {R"("\uDE00")", JsonValue("\xEF\xBF\xBD")},
      {R"("\uD83D\uD83D\uDE00")", JsonValue("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {R"("\uD83D\n")", JsonValue("\xEF\xBF\xBD\n")},
      {R"("\uDBFF\uDFFF")", JsonValue("\xF4\x8F\xBF\xBF")},
      // Raw bytes, valid UTF-8 or not, and 0x7F stay as they are.
      {"\"\xE4\xB8\xAD\xE6\x96\x87\"", JsonValue("\xE4\xB8\xAD\xE6\x96\x87")},
      {"\"\xFF\xFE\x80\x7F\"", JsonValue("\xFF\xFE\x80\x7F")},
      {"{\"\xE9\x94\xAE\":\"v\"}", object_of({{"\xE9\x94\xAE", JsonValue("v")}})},
      // Long strings cross the eight-byte scanning steps with specials at every offset.
      {"\"0123456789abcdef\\n0123456\\\"789\"", JsonValue("0123456789abcdef\n0123456\"789")},
  };
  // Catching JsonError per case records one failure and lets the rest of the table run;
  // SCOPED_TRACE labels it with the input.
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      const JsonValue v = parse_json(c.text);
      EXPECT_TRUE(same(v, c.expected)) << "got " << v.dump() << " want " << c.expected.dump();
    } catch (const JsonError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

struct ErrorCase {
  std::string text;
  std::string message;
};

// "0.000001e999" overflows because the first non-zero digit's scale -6 plus the exponent 999 is
// positive; "1Infinity" and "NaNa" read a complete value and then fail as extra data.
TEST(JsonReader, ReportsErrorsWithPosition) {
  const ErrorCase cases[] = {
      {"", "Expecting value (char 0)"},
      {"   ", "Expecting value (char 3)"},
      {"\xEF\xBB\xBF{}", "Expecting value (char 0)"},
      {"\f1", "Expecting value (char 0)"},
      {"[1,]", "Expecting value (char 3)"},
      {"[1 2]", "Expecting ',' delimiter (char 3)"},
      {"[1", "Expecting ',' delimiter (char 2)"},
      {"[1, ", "Expecting value (char 4)"},
      {"[", "Expecting value (char 1)"},
      {"]", "Expecting value (char 0)"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes (char 7)"},
      {"{,}", "Expecting property name enclosed in double quotes (char 1)"},
      {"{", "Expecting property name enclosed in double quotes (char 1)"},
      {"{'a':1}", "Expecting property name enclosed in double quotes (char 1)"},
      {"{\"a\" 1}", "Expecting ':' (char 5)"},
      {"{\"a\"", "Expecting ':' (char 4)"},
      {"{\"a\":", "Expecting value (char 5)"},
      {"{\"a\":1", "Expecting ',' delimiter (char 6)"},
      {"{\"a\":1 \"b\":2}", "Expecting ',' delimiter (char 7)"},
      {"{\"a\":1]", "Expecting ',' delimiter (char 6)"},
      {"[1}", "Expecting ',' delimiter (char 2)"},
      {"truex", "Extra data (char 4)"},
      {"1 2", "Extra data (char 2)"},
      {"{} x", "Extra data (char 3)"},
      {"1Infinity", "Extra data (char 1)"},
      {"nul", "Expecting value (char 0)"},
      {"[tru]", "Expecting value (char 1)"},
      {"True", "Expecting value (char 0)"},
      {"NaNa", "Extra data (char 3)"},
      {"Nan", "Expecting value (char 0)"},
      {"nan", "Expecting value (char 0)"},
      {"inf", "Expecting value (char 0)"},
      {"-inf", "Expecting value (char 1)"},
      {"-Inf", "Expecting value (char 1)"},
      {"-Infinit", "Expecting value (char 1)"},
      {"+1", "Expecting value (char 0)"},
      {".5", "Expecting value (char 0)"},
      {"-", "Expecting value (char 1)"},
      {"[-]", "Expecting value (char 2)"},
      {"-.", "Invalid number (char 2)"},
      {"-e5", "Invalid number (char 3)"},
      {"-.e", "Invalid number (char 3)"},
      {"1e400", "Invalid number (char 5)"},
      {"-1e400", "Invalid number (char 6)"},
      {"[1.7976931348623159e308]", "Invalid number (char 23)"},
      {"0.000001e999", "Invalid number (char 12)"},
      {std::string(400, '9'), "Invalid number (char 400)"},
      {"-" + std::string(400, '1'), "Invalid number (char 401)"},
      {"\"abc", "Unterminated string (char 4)"},
      {"[\"abc", "Unterminated string (char 5)"},
      {"\"", "Unterminated string (char 1)"},
      {"\"a\\\"", "Unterminated string (char 4)"},
      {"\"a\tb\"", "Invalid control character (char 3)"},
      {"\"a\nb\"", "Invalid control character (char 3)"},
      {std::string("\"\0\"", 3), "Invalid control character (char 2)"},
      {"\"\\x\"", "Invalid \\escape (char 3)"},
      {"\"\\'\"", "Invalid \\escape (char 3)"},
      {"\"\\", "Invalid \\escape (char 3)"},  // one past the end
      {"\"\\u12\"", "Invalid \\uXXXX escape (char 3)"},
      {"\"\\u12g4\"", "Invalid \\uXXXX escape (char 6)"},
      {"\"\\u", "Invalid \\uXXXX escape (char 3)"},
      {"\"\\uD83D\\u12\"", "Invalid \\uXXXX escape (char 9)"},
      {"\"\\uD83D\\uZZZZ\"", "Invalid \\uXXXX escape (char 10)"},
      {"{\"\\q\":1}", "Invalid \\escape (char 4)"},
  };
  // Cut to 40 bytes so the 400-digit inputs do not flood the trace.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(error_of(c.text), c.message);
  }
}

// Catching std::runtime_error shows that JsonError derives from it, so a caller with a general
// handler still gets the message and offset.
TEST(JsonReader, ErrorIsARuntimeError) {
  try {
    parse_json("[");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Expecting value (char 1)");
  }
}

// Wraps `core` in `levels` copies of `open` and `close`; nested(2, "[", "]", "1") gives "[[1]]".
std::string nested(int levels,
                   const std::string& open,
                   const std::string& close,
                   const std::string& core) {
  std::string text;
  for (int i = 0; i < levels; ++i)
    text += open;
  text += core;
  for (int i = 0; i < levels; ++i)
    text += close;
  return text;
}

TEST(JsonReader, NestingBound) {
  // 512 brackets reach exactly the bound: the last one opens at depth 511. The compact dump equals
  // the input because the input has no whitespace.
  const std::string arrays = nested(kJsonMaxDepth, "[", "]", "1");
  const JsonValue deep = parse_json(arrays);
  EXPECT_EQ(deep.dump(), arrays);
  EXPECT_TRUE(same(parse_json(deep.dump_pretty()), deep));
  const JsonValue copy = deep;  // copy and destruction at the full depth
  EXPECT_TRUE(same(copy, deep));

  // Each {"k": is 5 bytes, so the innermost [ sits at offset 5 * 512 = 2560 and is refused at
  // depth 512.
  const std::string objects = nested(kJsonMaxDepth, "{\"k\":", "}", "[]");
  // The innermost empty array is one more level.
  EXPECT_EQ(error_of(objects), "Nesting too deep (char " + std::to_string(5 * kJsonMaxDepth) + ")");
  const std::string objects_at_bound = nested(kJsonMaxDepth, "{\"k\":", "}", "0");
  const JsonValue deep_objects = parse_json(objects_at_bound);
  EXPECT_EQ(deep_objects.dump(), objects_at_bound);
  EXPECT_TRUE(same(parse_json(deep_objects.dump_pretty()), deep_objects));

  // With 513 brackets, the 513th, at offset 512, is the one refused.
  EXPECT_EQ(error_of(nested(kJsonMaxDepth + 1, "[", "]", "")),
            "Nesting too deep (char " + std::to_string(kJsonMaxDepth) + ")");
  // Deep text that is cut short still fails on the bound first.
  EXPECT_EQ(error_of(std::string(100000, '[')),
            "Nesting too deep (char " + std::to_string(kJsonMaxDepth) + ")");
  // Siblings do not add up: depth is counted along one path only.
  std::string siblings = "[";
  // Three arrays of depth 511 inside the outer one each reach 512, so all of them parse, and the
  // outer array holds them plus the 0.
  for (int i = 0; i < 3; ++i)
    siblings += nested(kJsonMaxDepth - 1, "[", "]", "") + ",";
  siblings += "0]";
  EXPECT_EQ(parse_json(siblings).array_value.size(), 4u);
}

// Job workers handle peer text on threads of the default stack size, not on the main thread.
TEST(JsonReader, DeepestValueOnAWorkerThread) {
  std::string result;
  // 256 repetitions of {"k":[ make 512 levels, alternating objects and arrays; result is written
  // only on the worker and read after join.
  std::thread worker([&result] {
    std::string text;
    for (int i = 0; i < kJsonMaxDepth / 2; ++i)
      text += "{\"k\":[";
    text += "\"leaf\"";
    for (int i = 0; i < kJsonMaxDepth / 2; ++i)
      text += "]}";
    JsonValue value = parse_json(text);
    const JsonValue copy = value;
    // The text has no whitespace and one key per object, so the compact dump of the reparsed
    // pretty form must equal it byte for byte.
    result = parse_json(copy.dump_pretty()).dump();
    result = result == text ? "same" : "different";
  });
  worker.join();
  EXPECT_EQ(result, "same");
}

TEST(JsonReader, SingleProductions) {
  // The string is 9 bytes with its quotes, so parse_string stops at 9 and skip_whitespace moves
  // over the blank to 10.
  JsonReader strings("\"a\\u00e9\" tail");
  EXPECT_EQ(strings.parse_string(), "a\xC3\xA9");
  EXPECT_EQ(strings.pos, 9u);
  strings.skip_whitespace();
  EXPECT_EQ(strings.pos, 10u);

  // The number scan stops at the comma, offset 7.
  JsonReader number("-12.5e1,");
  const JsonValue n = number.parse_number();
  EXPECT_EQ(n.kind, JsonKind::Double);
  EXPECT_EQ(n.double_value, -125.0);
  EXPECT_EQ(number.pos, 7u);

  // Hex digits of either case are accepted; 00fF is 0xFF.
  JsonReader hex("00fF");
  EXPECT_EQ(hex.read_hex4(), 0xFFu);
  EXPECT_EQ(hex.pos, 4u);

  JsonReader colon("x");
  try {
    colon.expect(':');
    FAIL() << "no error";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "Expecting ':' (char 0)");
  }

  // A failed literal leaves the position where it was.
  JsonReader literal("tru");
  try {
    literal.expect_literal("true");
    FAIL() << "no error";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "Expecting value (char 0)");
  }
  EXPECT_EQ(literal.pos, 0u);

  // parse_array stops after its closing bracket without looking at the trailing x, and restores
  // depth to 0.
  JsonReader array("[1,[2]]x");
  EXPECT_EQ(array.parse_array().dump(), "[1,[2]]");
  EXPECT_EQ(array.pos, 7u);
  EXPECT_EQ(array.depth, 0);

  // The dump lists members in key order, not in text order.
  JsonReader object("{\"b\":1,\"a\":2}");
  EXPECT_EQ(object.parse_object().dump(), "{\"a\":2,\"b\":1}");
  EXPECT_THROW(object.parse_value(), JsonError);  // at the end of the text
}

// Each pair of cases sits on either side of an encoding length boundary, and the leading x shows
// that the bytes are appended. For 0xE9: 0xC0 | (0xE9 >> 6) = 0xC3 and 0x80 | (0xE9 & 0x3F) =
// 0xA9.
TEST(JsonReader, AppendUtf8) {
  struct Case {
    std::uint32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.code_point;
  }
}

TEST(JsonReader, FailureLeavesNothingBehind) {
  // A failure deep inside a large partial value releases it all (checked by the leak sanitizer).
  std::string text = "{\"a\":[";
  // 1000 pairs of a 40-byte string and a small object build a large partial array before the bad
  // escape near the end.
  for (int i = 0; i < 1000; ++i)
    text += "\"" + std::string(40, 'x') + "\",{\"k\":[1,2]},";
  text += "\"\\x\"]}";
  EXPECT_NE(error_of(text).find("Invalid \\escape"), std::string::npos);
}

}  // namespace
}  // namespace mml
