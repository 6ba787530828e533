/*
 * Pins down the text the JSON writers produce and checks it against the reader. format_double is
 * tested for its number layouts and for round trips through parse_json, and escape_json_string for
 * the small set of escapes it makes. JsonValue::dump, dump_pretty and their append forms are
 * tested for compact and indented layout, member order, large and escape-dense outputs, and
 * non-finite doubles, which the writers turn into null while format_double keeps its words.
 * Expected texts are either literals or built separately, from single items dumped alone or from
 * escaped_byte_by_byte, a one-byte-at-a-time reference escape.
 */
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/support/strict_json.h"

namespace mml {
namespace {

// The cases fix where the layout switches. 0.0001 and 0.000123 stay fixed while 0.00001 takes an
// exponent, and 9007199254740992.0 stays fixed while 1e16 becomes 1e+16. Fixed whole values here
// keep a trailing .0, and the digits are the shortest that read back, so 0.1 + 0.2 shows
// 0.30000000000000004.
TEST(FormatDouble, EveryLayout) {
  struct Case {
    double value;
    const char* text;
  };
  // Both signs of NaN print nan, while zero and infinity keep their sign. The literals
  // 1234567890123456.7 and 1.2345678901234567e15 name the same double, so they share one text.
  const Case cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.000123, "0.000123"},
      {0.00001, "1e-05"},
      {1e-7, "1e-07"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {9007199254740992.0, "9007199254740992.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      // Further cases around the thresholds and signs.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {2.0, "2.0"},
      {-1e-5, "-1e-05"},
      {1.25e-5, "1.25e-05"},
      {-0.00012, "-0.00012"},
      {123.456, "123.456"},
      {1234567890123456.7, "1234567890123456.8"},
      {1.2345678901234567e15, "1234567890123456.8"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e21, "1e+21"},
      {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {-12345.0, "-12345.0"},
      {0.5, "0.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_double(c.value), c.text);
  }
}

// Each text must parse back to exactly the same double. 1e15 + 0.5 keeps a fraction just below the
// switch to exponent form.
TEST(FormatDouble, RoundTripsThroughReader) {
  const double values[] = {0.1,
                           1.0 / 3.0,
                           2.0 / 3.0,
                           1e-5,
                           123456.789e10,
                           4.35,
                           5e-324,
                           1e308,
                           -7.25e-200,
                           0.3,
                           6.02214076e23,
                           1e15 + 0.5};
  for (double x : values) {
    const JsonValue back = parse_json(format_double(x));
    // A whole-number double such as 1e308 must still read back as the Double kind, not as an
    // integer.
    ASSERT_EQ(back.kind, JsonKind::Double) << format_double(x);
    EXPECT_EQ(back.double_value, x) << format_double(x);
  }
}

TEST(EscapeJsonString, EscapesOnlyWhatItMust) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\"\\\t\x1F", "\\\"\\\\\\t\\u001f"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {std::string("\x00\x01\x1b", 3), "\\u0000\\u0001\\u001b"},
      {"/\x7F", "/\x7F"},
      {"\xE4\xB8\xAD\xE6\x96\x87\xFF\x80", "\xE4\xB8\xAD\xE6\x96\x87\xFF\x80"},
      // Specials at each offset of an eight-byte step.
      {"abcdefgh\"ijklmnop\\qrstuvw\n", "abcdefgh\\\"ijklmnop\\\\qrstuvw\\n"},
      {"1234567\"", "1234567\\\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escape_json_string(c.in), c.out);
  }
  // Each control byte from 0 to 0x1F comes after i % 9 letters, so it lands at offsets 0 to 8
  // across an eight-byte step. For i = 0x1b the prefix is 27 % 9 = 0 letters; for i = 8 it is
  // eight.
  for (int i = 0; i < 0x20; ++i) {
    const std::string text = std::string(i % 9, 'a') + static_cast<char>(i) + "zzzzzzzzzz";
    std::string quoted = escape_json_string(text);
    // escape_json_string writes only the content, so the quotes are added to form a string literal
    // for parse_json.
    quoted.insert(quoted.begin(), '"');
    quoted.push_back('"');
    const JsonValue back = parse_json(quoted);
    EXPECT_EQ(back.string_value, text) << i;
  }
}

// Gives a fixed value with a known compact and pretty text: member b holds an integer and an empty
// object.
JsonValue sample() {
  JsonValue v = JsonValue::make_object();
  v.set("a", "text");
  JsonValue b = JsonValue::make_array();
  b.push_back(1);
  b.push_back(JsonValue::make_object());
  v.set("b", std::move(b));
  return v;
}

// Integers print without a fraction, even at the int64 limits, while the doubles 2.0 and -0.0 keep
// .0.
TEST(JsonWriter, CompactScalars) {
  struct Case {
    JsonValue value;
    const char* text;
  };
  const Case cases[] = {
      {JsonValue(), "null"},
      {JsonValue(true), "true"},
      {JsonValue(false), "false"},
      {JsonValue(0), "0"},
      {JsonValue(-42), "-42"},
      {JsonValue(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {JsonValue(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {JsonValue(2.0), "2.0"},
      {JsonValue(-0.0), "-0.0"},
      {JsonValue("a\"b"), "\"a\\\"b\""},
      {JsonValue::make_array(), "[]"},
      {JsonValue::make_object(), "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.dump(), c.text);
    EXPECT_EQ(c.value.dump_pretty(), c.text);  // scalars and empty containers: same text
  }
}

TEST(JsonWriter, CompactContainers) {
  JsonValue v = sample();
  v.set("\xE4\xB8\xAD", "\xE6\x96\x87");
  // JsonArray converts to an array value, and the line feed in the key is escaped even in compact
  // output.
  v.set("k\n", JsonArray{JsonValue(), JsonValue(-0.5), JsonValue(JsonArray{})});
  // Members come out in byte order of their keys, not in insertion order. The UTF-8 key set first
  // comes last, after k\n, because its lead byte 0xE4 is above every ASCII byte.
  EXPECT_EQ(v.dump(),
            "{\"a\":\"text\",\"b\":[1,{}],\"k\\n\":[null,-0.5,[]],"
            "\"\xE4\xB8\xAD\":\"\xE6\x96\x87\"}");
}

// Pretty form indents two spaces per level, puts a space after each colon and gives each element
// its own line, while an empty container stays {} or [] inline.
TEST(JsonWriter, PrettyForm) {
  EXPECT_EQ(sample().dump_pretty(),
            "{\n"
            "  \"a\": \"text\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {}\n"
            "  ]\n"
            "}");
  JsonValue nested = JsonValue::make_array();
  nested.push_back(JsonValue::make_array());
  nested.push_back(JsonArray{JsonValue(JsonArray{JsonValue(1.5)})});
  EXPECT_EQ(nested.dump_pretty(),
            "[\n"
            "  [],\n"
            "  [\n"
            "    [\n"
            "      1.5\n"
            "    ]\n"
            "  ]\n"
            "]");
}

TEST(JsonWriter, AppendFormsAddToExistingText) {
  std::string out = "prefix:";
  sample().dump_to(out);
  EXPECT_EQ(out, "prefix:{\"a\":\"text\",\"b\":[1,{}]}");

  std::string pretty = "x";
  JsonArray items{JsonValue(1)};
  // The level sets the closing bracket's indent at two spaces per level (level 2 gives four) and
  // the elements one level deeper (six). The opening bracket follows the existing text directly,
  // and a scalar gets no indent at all.
  JsonValue(items).dump_pretty_to(pretty, 2);
  EXPECT_EQ(pretty, "x[\n      1\n    ]");
  std::string scalar;
  JsonValue("s").dump_pretty_to(scalar, 3);
  EXPECT_EQ(scalar, "\"s\"");
}

// Compact and pretty forms read back to one compact text, so pretty layout adds only whitespace.
// Line feeds inside strings are escaped, which leaves the compact form free of them.
TEST(JsonWriter, OutputReadsBackToTheSameValue) {
  JsonValue v = sample();
  v.set("big", std::numeric_limits<std::int64_t>::min());
  v.set("d", 0.30000000000000004);
  v.set("ctl", std::string("\x01\x1f\x7f\"\\/", 6));
  v.set("nested", JsonArray{sample(), JsonValue::make_array(), JsonValue::make_object()});
  EXPECT_EQ(parse_json(v.dump()).dump(), v.dump());
  EXPECT_EQ(parse_json(v.dump_pretty()).dump(), v.dump());
  EXPECT_EQ(v.dump().find('\n'), std::string::npos);
}

// Texts of several hundred KiB cross the writers' internal buffer boundaries at every kind of
// token; each item written alone stays inside the first buffer, so the pieces check the whole.
TEST(JsonWriter, LargeOutputEqualsItsPieces) {
  JsonValue big = JsonValue::make_array();
  std::string expected_compact = "[";
  std::string expected_pretty = "[\n";
  // Across the items the plain run before each item's escapes grows from 0 to 96 bytes as i % 97
  // cycles. Each n is a multiple of -1234567 and each x a fraction.
  for (int i = 0; i < 6000; ++i) {
    JsonValue item = JsonValue::make_object();
    item.set("text",
             std::string(static_cast<std::size_t>(i % 97), 'a') + "\"\\\x01\n"
                 + "\xE4\xB8\xAD\xE6\x96\x87");
    item.set("n", std::int64_t{-1234567} * i);
    item.set("x", i / 7.0);
    item.set("list", JsonArray{JsonValue(), JsonValue(true), JsonValue::make_object()});
    if (i > 0) {
      expected_compact += ",";
      expected_pretty += ",\n";
    }
    expected_compact += item.dump();
    // Each pretty item starts after the array's two-space indent and is dumped at level 1, its
    // depth inside the array, so its closing brace lines up.
    std::string pretty_item = "  ";
    item.dump_pretty_to(pretty_item, 1);
    expected_pretty += pretty_item;
    big.push_back(std::move(item));
  }
  // One string far longer than a buffer chunk, with escapes near its end.
  std::string long_text(200000, 'z');
  long_text += "\t\"end";
  big.push_back(long_text);
  // The long string is the last element, so each expected text ends with its escape and then the
  // closing bracket.
  expected_compact += ",\"" + escape_json_string(long_text) + "\"]";
  expected_pretty += ",\n  \"" + escape_json_string(long_text) + "\"\n]";

  EXPECT_EQ(big.dump(), expected_compact);
  EXPECT_EQ(big.dump_pretty(), expected_pretty);
  std::string appended = "head";
  big.dump_to(appended);
  EXPECT_EQ(appended, "head" + expected_compact);
  // Checks the escape used in both expected texts against a literal, so they do not rest on
  // escape_json_string alone.
  EXPECT_EQ(escape_json_string(long_text), std::string(200000, 'z') + "\\t\\\"end");
  EXPECT_EQ(parse_json(expected_compact).dump(), expected_compact);
}

// The escape of `s` one byte at a time, as the table of the writers says.
std::string escaped_byte_by_byte(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr char kNamed[] = "\b\t\n\f\r\"\\";
  static constexpr char kLetters[] = "btnfr\"\\";
  std::string out;
  for (const char ch : s) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const char* const named = c != 0 ? std::strchr(kNamed, ch) : nullptr;
    if (named != nullptr) {
      out += '\\';
      // kLetters lines up with kNamed, so a line feed, at index 2 of kNamed, gives 'n'.
      out += kLetters[named - kNamed];
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      // Every other byte is copied as is, DEL and bytes from 0x80 up included.
      out += ch;
    }
  }
  return out;
}

// Long strings dense in escapes: every escape must cost its own bytes only, not a buffer the
// size of the rest of the string (which made 400,000 line feeds take gigabytes).
TEST(JsonWriter, LongEscapeDenseStrings) {
  struct Case {
    const char* name;
    std::string text;
  };
  std::string controls;
  std::string mixed;
  for (int i = 0; i < 400000; ++i) {
    controls += static_cast<char>(i % 0x20);
    // Every third step adds a quoted word and a line feed; the other steps add a three-byte UTF-8
    // character and a space.
    mixed += (i % 3 == 0) ? "\"line\"\n" : "\xE4\xB8\xAD ";
  }
  const Case cases[] = {
      {"LineFeeds", std::string(400000, '\n')},
      {"QuotationMarks", std::string(400000, '"')},
      {"ControlBytes", controls},
      {"MixedWithPlainRuns", mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = escaped_byte_by_byte(c.text);
    EXPECT_EQ(escape_json_string(c.text), expected);
    JsonValue object = JsonValue::make_object();
    // The text is both key and value, so the writers' key path and value path are each checked, in
    // both forms.
    object.set(c.text, c.text);
    EXPECT_EQ(object.dump(), "{\"" + expected + "\":\"" + expected + "\"}");
    EXPECT_EQ(object.dump_pretty(), "{\n  \"" + expected + "\": \"" + expected + "\"\n}");
  }
}

// Every byte value at every offset of the eight-byte steps and across the stretches that the
// writers reserve, inside a container so that the bytes after the string are checked too.
TEST(JsonWriter, RandomBytesMatchTheTable) {
  // A fixed seed gives the same bytes on every run; each byte is the top eight bits of the state.
  std::uint64_t state = 12345;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Lengths run from 0 to 299 and repeat ten times over the 3000 rounds.
    const std::size_t length = static_cast<std::size_t>(round % 300);
    for (std::size_t i = 0; i < length; ++i) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const unsigned byte = static_cast<unsigned>(state >> 56);
      // Mostly plain bytes, so that runs of every length occur between the specials.
      text += static_cast<char>(round % 2 == 0 || byte < 0x40 ? byte : 'p');
    }
    const std::string expected = escaped_byte_by_byte(text);
    // ASSERT stops at the first failing round and streams its number.
    ASSERT_EQ(escape_json_string(text), expected) << round;
    JsonValue v = JsonValue::make_object();
    v.set(text, JsonArray{JsonValue(text)});
    ASSERT_EQ(v.dump(), "{\"" + expected + "\":[\"" + expected + "\"]}") << round;
  }
}

// A tool result carries its own indented text as a string member: quotation marks and line
// feeds on every line of a text of several MiB.
TEST(JsonWriter, ToolResultWithItsTextAsAString) {
  // Builds a result of 50000 names, dumps it pretty into one text of several MiB, and stores that
  // text as a string member beside the result itself.
  JsonValue result = JsonValue::make_object();
  JsonValue names = JsonValue::make_array();
  for (int i = 0; i < 50000; ++i) {
    names.push_back("report_\xE6\x8A\xA5\xE5\x91\x8A_" + std::to_string(i));
  }
  result.set("reports", std::move(names));
  const std::string text = result.dump_pretty();
  JsonValue item = JsonValue::make_object();
  item.set("type", "text");
  item.set("text", text);
  JsonValue envelope = JsonValue::make_object();
  envelope.set("content", JsonArray{std::move(item)});
  envelope.set("structuredContent", result);

  const std::string compact = envelope.dump();
  // Members come out in key order: content before structuredContent, and text before type, though
  // type was set first. The embedded result must equal its own compact dump.
  EXPECT_EQ(compact,
            "{\"content\":[{\"text\":\"" + escaped_byte_by_byte(text)
                + "\",\"type\":\"text\"}],\"structuredContent\":" + result.dump() + "}");
  // The string member reads back to exactly the pretty text.
  EXPECT_EQ(parse_json(compact).get("content").array_value.at(0).get("text").string_value, text);
  EXPECT_EQ(parse_json(envelope.dump_pretty()).dump(), compact);
}

// NaN of either sign and any payload, and both infinities, are written as null wherever they
// stand, so that the text reads back in any strict reader; format_double keeps its words for
// message text.
TEST(JsonWriter, NonFiniteDoublesAreWrittenAsNull) {
  std::uint64_t payload_bits = 0x7ff0000000000001ull;  // signalling NaN, smallest payload
  double payload_nan;
  std::memcpy(&payload_nan, &payload_bits, sizeof payload_nan);
  payload_bits = 0xfff8dead00000000ull;  // negative quiet NaN with a payload
  double negative_payload_nan;
  std::memcpy(&negative_payload_nan, &payload_bits, sizeof negative_payload_nan);
  const double non_finite[] = {
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      payload_nan,
      negative_payload_nan,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
  };
  // Each value is checked alone, inside an array between finite values, and as direct and nested
  // object members, in both forms.
  for (const double x : non_finite) {
    // The trace uses format_double's words, such as nan or -inf, since the JSON text shows only
    // null.
    SCOPED_TRACE(format_double(x));
    ASSERT_FALSE(std::isfinite(x));
    EXPECT_EQ(JsonValue(x).dump(), "null");
    EXPECT_EQ(JsonValue(x).dump_pretty(), "null");

    JsonValue array = JsonValue::make_array();
    array.push_back(x);
    array.push_back(1.5);
    array.push_back(x);
    EXPECT_EQ(array.dump(), "[null,1.5,null]");
    EXPECT_EQ(array.dump_pretty(), "[\n  null,\n  1.5,\n  null\n]");

    JsonValue object = JsonValue::make_object();
    object.set("a", x);
    object.set("b", JsonArray{JsonValue(x)});
    object.set("c", 2.0);
    EXPECT_EQ(object.dump(), R"({"a":null,"b":[null],"c":2.0})");
    EXPECT_EQ(object.dump_pretty(), "{\n  \"a\": null,\n  \"b\": [\n    null\n  ],\n  \"c\": 2.0\n}");
    // Both forms are strict JSON and read back with null in place.
    EXPECT_TRUE(test::is_strict_json(array.dump()));
    EXPECT_TRUE(test::is_strict_json(object.dump()));
    EXPECT_TRUE(test::is_strict_json(object.dump_pretty()));
    EXPECT_EQ(parse_json(object.dump()).get("a").kind, JsonKind::Null);
    EXPECT_EQ(parse_json(object.dump_pretty()).dump(), object.dump());
  }
  // Message text keeps the words.
  EXPECT_EQ(format_double(negative_payload_nan), "nan");
  // -inf keeps its sign in format_double, though the JSON writers write null.
  EXPECT_EQ(format_double(-std::numeric_limits<double>::infinity()), "-inf");
}

// What the reader accepts from a parser program's response is written back as strict JSON.
TEST(JsonWriter, NonFiniteNumbersReadFromOutsideWriteBackAsNull) {
  // The reader takes the NaN, Infinity and -Infinity tokens that strict JSON lacks. The members
  // come back out in key order with null in their place.
  const JsonValue read = parse_json(R"({"ratio":NaN,"hi":Infinity,"lo":-Infinity,"v":[NaN,1]})");
  EXPECT_EQ(read.dump(), R"({"hi":null,"lo":null,"ratio":null,"v":[null,1]})");
  EXPECT_TRUE(test::is_strict_json(read.dump_pretty()));
  EXPECT_EQ(parse_json(read.dump_pretty()).dump(), read.dump());
}

}  // namespace
}  // namespace mml
