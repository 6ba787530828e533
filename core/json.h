#pragma once
// The JSON value shared by both programs, its reader and its two writers.
//
// A JsonValue is a plain record that carries every kind of storage at once; `kind` alone says
// which member holds the value. Objects order their keys bytewise (std::string's ordering), so
// every written object lists its members in byte order. A value has no lock: concurrent reads
// are fine, concurrent modification needs the caller's serialisation. parse_json throws
// mml::JsonError ("<reason> (char <offset>)") on the first syntax error; nothing else here
// throws except on memory exhaustion.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/errors.h"

namespace mml {

enum class JsonKind : std::int32_t {
  Null = 0,
  Bool = 1,
  Integer = 2,
  Double = 3,
  String = 4,
  Array = 5,
  Object = 6,
};

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue>;

struct JsonValue {
  JsonKind kind = JsonKind::Null;
  bool bool_value = false;
  std::int64_t int_value = 0;
  double double_value = 0.0;
  std::string string_value;
  JsonArray array_value;
  JsonObject object_value;

  JsonValue() = default;
  JsonValue(bool b);  // NOLINT(google-explicit-constructor)
  JsonValue(std::int64_t n);
  JsonValue(double x);
  JsonValue(std::string s);
  JsonValue(const char* s);
  JsonValue(JsonArray items);
  JsonValue(JsonObject members);
  // Any other integer type (int, unsigned, size_t...) stores as Integer; without this an int
  // argument would be ambiguous between bool, int64_t and double.
  template <typename T,
            typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                        !std::is_same_v<T, std::int64_t>>>
  JsonValue(T n) : JsonValue(static_cast<std::int64_t>(n)) {}

  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  static JsonValue make_object();
  static JsonValue make_array();

  // The member `key` of an Object, else the shared immutable Null value. Never inserts.
  const JsonValue& get(const std::string& key) const;
  bool contains(const std::string& key) const;
  // Bool, or Integer != 0; any other kind or a missing member gives `fallback`.
  bool get_bool(const std::string& key, bool fallback) const;
  // String as is, Bool "True"/"False", Integer in decimal; anything else gives `fallback`.
  std::string get_string(const std::string& key, const std::string& fallback) const;
  // Bool's value, or Integer != 0; every other kind is false.
  bool is_truthy() const;

  // Make this an Object (emptying its members first if it was not one), then set `key`.
  void set(const std::string& key, JsonValue value);
  // Like set, but an existing member keeps its value.
  void insert_if_absent(const std::string& key, JsonValue value);
  // Make this an Array (emptying its items first if it was not one), then append `value`.
  void push_back(JsonValue value);

  // Compact form: one line, no whitespace between tokens. Both forms are strict JSON: a NaN or
  // infinite Double is written as null.
  std::string dump() const;
  void dump_to(std::string& out) const;
  // Indented form: two blanks per level, LF line breaks, no trailing newline.
  std::string dump_pretty() const;
  void dump_pretty_to(std::string& out, std::int32_t depth) const;
};

// The shared Null value that get() returns for missing members.
const JsonValue& json_null();

// Bool "True"/"False", Integer decimal, Double format_double, String as is; else "".
std::string member_text(const JsonValue& value, const std::string& key);
// As member_text, but false, Integer 0 and Double +-0.0 give "".
std::string member_text_if_truthy(const JsonValue& value, const std::string& key);

// JSON escape of `s` without the enclosing quotation marks.
std::string escape_json_string(const std::string& s);
// The text of a double for messages: shortest round-trip digits, "nan", "inf", "-inf", "0.0",
// "1e-05"... The writers use it for finite doubles only.
std::string format_double(double x);

// The deepest nesting of arrays and objects that parse_json accepts; deeper text fails with
// mml::JsonError "Nesting too deep (char N)", N being the offset of the bracket or brace that
// would open one level more. Chosen so that reading, copying, destroying, writing and filtering
// a value stay far inside the smallest thread stack the programs use (an optimised build needs
// a few hundred bytes of stack per level).
inline constexpr int kJsonMaxDepth = 512;

// Reads one JSON value from the whole of `text`; throws mml::JsonError on a syntax error.
// A number too large for a double fails with "Invalid number"; one too small even for the
// smallest subnormal reads as a zero of its sign.
JsonValue parse_json(const std::string& text);

// The state of one parse_json call; public for tests of single productions.
struct JsonReader {
  std::string_view text;
  std::size_t pos = 0;
  int depth = 0;

  explicit JsonReader(std::string_view t) : text(t) {}
  void skip_whitespace();
  JsonValue parse_value();
  JsonValue parse_array();
  JsonValue parse_object();
  // Starts at the opening quotation mark; returns the decoded bytes.
  std::string parse_string();
  JsonValue parse_number();
  std::uint32_t read_hex4();
  void expect(char c);
  void expect_literal(std::string_view word);
  [[noreturn]] void fail(const std::string& reason) const;
};

// Appends the UTF-8 encoding of `code_point` to `out`.
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace mml
