/*
 * Tests for JsonValue covering construction, copy and move, assignment from a value's own
 * descendant, the shared null that lookups return, text and truth conversions, kind-changing
 * modifiers, and member order. Many checks read fields that belong to a kind other than the
 * value's own. These pin down that constructors, moves and modifiers touch only the field or
 * container of the active kind. Results are compared through dump(), so the compact writer's
 * output is part of what these tests fix.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"

namespace mml {
namespace {

// Builds an object with three members: a string, an integer, and an array holding a string and an
// empty object; later tests rely on the member count of 3 and on that nested empty object.
JsonValue sample_object() {
  JsonValue v = JsonValue::make_object();
  v.set("name", "report");
  v.set("count", 3);
  JsonValue items = JsonValue::make_array();
  items.push_back("a");
  items.push_back(JsonValue::make_object());
  v.set("items", std::move(items));
  return v;
}

// A default value must be Null with every field zero or empty, and each constructor sets only its
// own field; JsonValue(2.5), for example, leaves int_value at 0.
TEST(JsonValue, ConstructorsSetKindAndOnlyTheNamedMember) {
  const JsonValue null_value;
  EXPECT_EQ(null_value.kind, JsonKind::Null);
  EXPECT_FALSE(null_value.bool_value);
  EXPECT_EQ(null_value.int_value, 0);
  EXPECT_EQ(null_value.double_value, 0.0);
  EXPECT_TRUE(null_value.string_value.empty());
  EXPECT_TRUE(null_value.array_value.empty());
  EXPECT_TRUE(null_value.object_value.empty());

  EXPECT_EQ(JsonValue(true).kind, JsonKind::Bool);
  EXPECT_TRUE(JsonValue(true).bool_value);
  EXPECT_EQ(JsonValue(std::int64_t{-5}).kind, JsonKind::Integer);
  EXPECT_EQ(JsonValue(std::int64_t{-5}).int_value, -5);
  EXPECT_EQ(JsonValue(7).kind, JsonKind::Integer);  // int, not bool or double
  EXPECT_EQ(JsonValue(7u).int_value, 7);
  // Unsigned arguments, including size_t, are also expected to become Integer.
  EXPECT_EQ(JsonValue(std::size_t{9}).kind, JsonKind::Integer);
  EXPECT_EQ(JsonValue(2.5).kind, JsonKind::Double);
  EXPECT_EQ(JsonValue(2.5).double_value, 2.5);
  EXPECT_EQ(JsonValue(2.5).int_value, 0);
  EXPECT_TRUE(std::isnan(JsonValue(std::numeric_limits<double>::quiet_NaN()).double_value));
  EXPECT_EQ(JsonValue(std::string("abc")).string_value, "abc");
  EXPECT_EQ(JsonValue("xyz").kind, JsonKind::String);
  EXPECT_EQ(JsonValue("xyz").string_value, "xyz");

  // A null pointer gives an empty String rather than Null, because the constructor substitutes ""
  // for it.
  const char* none = nullptr;
  const JsonValue from_null(none);
  EXPECT_EQ(from_null.kind, JsonKind::String);
  EXPECT_EQ(from_null.string_value, "");

  const JsonValue array(JsonArray{JsonValue(1), JsonValue("b")});
  EXPECT_EQ(array.kind, JsonKind::Array);
  ASSERT_EQ(array.array_value.size(), 2u);
  EXPECT_EQ(array.array_value[1].string_value, "b");

  JsonObject members;
  members["k"] = JsonValue(false);
  const JsonValue object(std::move(members));
  EXPECT_EQ(object.kind, JsonKind::Object);
  EXPECT_TRUE(object.contains("k"));

  EXPECT_EQ(JsonValue::make_object().kind, JsonKind::Object);
  EXPECT_TRUE(JsonValue::make_object().object_value.empty());
  EXPECT_EQ(JsonValue::make_array().kind, JsonKind::Array);
  EXPECT_TRUE(JsonValue::make_array().array_value.empty());
}

// Editing the nested object inside the copy must leave the original's nested object empty, which
// shows that nested containers are copied rather than shared.
TEST(JsonValue, CopyIsDeepAndIndependent) {
  JsonValue original = sample_object();
  JsonValue copy(original);
  copy.object_value["items"].array_value[1].set("added", 1);
  copy.set("name", "changed");
  EXPECT_EQ(original.get("name").string_value, "report");
  EXPECT_TRUE(original.get("items").array_value[1].object_value.empty());
  EXPECT_EQ(copy.get("items").array_value[1].get("added").int_value, 1);

  // The target starts as Integer 5, so after assignment both its kind and its containers must
  // match the source.
  JsonValue assigned(5);
  assigned = original;
  EXPECT_EQ(assigned.dump(), original.dump());
}

// A move takes the containers but leaves the source's kind and scalars unchanged; the move
// constructor copies the scalars and clears the source's containers explicitly.
TEST(JsonValue, MoveKeepsKindAndScalarsButTakesContainers) {
  JsonValue object = sample_object();
  object.int_value = 11;  // invisible scalar, kept by the source
  const std::string text = object.dump();
  JsonValue target(std::move(object));
  EXPECT_EQ(target.dump(), text);
  EXPECT_EQ(object.kind, JsonKind::Object);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(object.object_value.empty());
  EXPECT_EQ(object.int_value, 11);

  JsonValue str(std::string(100, 'x'));
  JsonValue other;
  other = std::move(str);
  EXPECT_EQ(other.string_value, std::string(100, 'x'));
  EXPECT_EQ(str.kind, JsonKind::String);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(str.string_value, "");

  // A Double carrying a string that dump never shows: the move carries "hidden" to the target and
  // empties it in the source, while the source keeps Double and 4.5.
  JsonValue number(4.5);
  number.string_value = "hidden";
  JsonValue moved(std::move(number));
  EXPECT_EQ(number.kind, JsonKind::Double);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(number.double_value, 4.5);
  EXPECT_EQ(number.string_value, "");
  EXPECT_EQ(moved.string_value, "hidden");
}

// Both assignment operators skip their work when this equals &other, so text and containers
// survive unchanged.
TEST(JsonValue, SelfAssignmentChangesNothing) {
  JsonValue v = sample_object();
  const std::string text = v.dump();
  JsonValue& alias = v;
  v = alias;
  EXPECT_EQ(v.dump(), text);
  v = std::move(alias);
  EXPECT_EQ(v.dump(), text);
}

// Each assignment here reads from a value owned by the target itself.
TEST(JsonValue, AssignmentFromOwnDescendant) {
  JsonValue v = JsonValue::make_object();
  JsonValue inner = JsonValue::make_object();
  inner.set("deep", JsonArray{JsonValue(1), JsonValue("two")});
  v.set("result", inner);
  v.set("other", 3);

  JsonValue copied = v;
  // The copy assignment builds a complete copy of the "result" member before it replaces the
  // containers that own that member.
  copied = copied.get("result");
  EXPECT_EQ(copied.dump(), "{\"deep\":[1,\"two\"]}");

  // The move assignment first moves the member's containers into locals; only then does it replace
  // the object map, which destroys the member.
  v = std::move(v.object_value["result"]);
  EXPECT_EQ(v.dump(), "{\"deep\":[1,\"two\"]}");

  JsonValue array = JsonValue::make_array();
  array.push_back(JsonArray{JsonValue("x")});
  // The element is itself an array, so the assignment must finish copying it before the outer
  // array is released.
  array = array.array_value[0];
  EXPECT_EQ(array.dump(), "[\"x\"]");
}

// Every miss must return the very same object, json_null(). This covers values that are not
// objects, absent keys, and chains of lookups through null.
TEST(JsonValue, GetReturnsSharedNullForEveryMiss) {
  const JsonValue& shared = json_null();
  EXPECT_EQ(shared.kind, JsonKind::Null);
  const std::vector<JsonValue> non_objects = {JsonValue(),
                                              JsonValue(true),
                                              JsonValue(1),
                                              JsonValue(1.5),
                                              JsonValue("s"),
                                              JsonValue::make_array()};
  for (const JsonValue& v : non_objects) {
    EXPECT_EQ(&v.get("a"), &shared);
    EXPECT_FALSE(v.contains("a"));
  }
  JsonValue object = sample_object();
  EXPECT_EQ(&object.get("missing"), &shared);
  EXPECT_EQ(&object.get("missing").get("deeper").get("deepest"), &shared);
  EXPECT_EQ(&object.get("name").get("x"), &shared);
  // The lookups above must not have added any members; get uses find, so misses leave the map
  // unchanged.
  EXPECT_EQ(object.object_value.size(), 3u);
  // A hit returns a reference into the map, not a copy.
  EXPECT_EQ(&object.get("name"), &object.object_value["name"]);
}

// Eight threads each look up a key in a temporary Null value, and all must get the same address.
// json_null creates its value in a function-local static, and C++ initializes such a static only
// once even under concurrent calls.
TEST(JsonValue, SharedNullIsCreatedOnceAcrossThreads) {
  std::vector<const JsonValue*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &JsonValue().get("k"); });
  }
  for (std::thread& t : threads)
    t.join();
  for (const JsonValue* p : seen)
    EXPECT_EQ(p, &json_null());
}

// The member exists but holds Null, so contains reports it. get_string and get_bool still return
// their fallbacks, and member_text returns "".
TEST(JsonValue, MemberHoldingNull) {
  JsonValue v = JsonValue::make_object();
  v.set("n", JsonValue());
  EXPECT_TRUE(v.contains("n"));
  EXPECT_EQ(v.get("n").kind, JsonKind::Null);
  EXPECT_EQ(v.get_string("n", "dflt"), "dflt");
  EXPECT_FALSE(v.get_bool("n", false));
  EXPECT_TRUE(v.get_bool("n", true));
  EXPECT_EQ(member_text(v, "n"), "");
}

// The expected output of each of the three text functions for one member value.
struct TextCase {
  const char* label;
  JsonValue member;
  bool has_member;
  const char* get_string;  // with the default "D"
  const char* member_text;
  const char* member_text_if_truthy;
};

// get_string converts only String, Bool and Integer members; every other kind gets "D".
// member_text formats doubles with format_double, so 1.0 gives "1.0". member_text_if_truthy
// returns "" for false, 0, 0.0 and -0.0, since -0.0 == 0.0 holds. NaN passes through as "nan",
// because NaN == 0.0 is false.
TEST(JsonValue, TextConversionsByKind) {
  const TextCase cases[] = {
      {"true", JsonValue(true), true, "True", "True", "True"},
      {"false", JsonValue(false), true, "False", "False", ""},
      {"int 0", JsonValue(0), true, "0", "0", ""},
      {"int 42", JsonValue(42), true, "42", "42", "42"},
      {"int -7", JsonValue(-7), true, "-7", "-7", "-7"},
      {"int min",
       JsonValue(std::numeric_limits<std::int64_t>::min()),
       true,
       "-9223372036854775808",
       "-9223372036854775808",
       "-9223372036854775808"},
      {"double 2.5", JsonValue(2.5), true, "D", "2.5", "2.5"},
      {"double 1.0", JsonValue(1.0), true, "D", "1.0", "1.0"},
      {"double 0.0", JsonValue(0.0), true, "D", "0.0", ""},
      {"double -0.0", JsonValue(-0.0), true, "D", "-0.0", ""},
      {"double nan", JsonValue(std::numeric_limits<double>::quiet_NaN()), true, "D", "nan", "nan"},
      {"string", JsonValue("s"), true, "s", "s", "s"},
      {"empty string", JsonValue(""), true, "", "", ""},
      {"null", JsonValue(), true, "D", "", ""},
      {"array", JsonValue(JsonArray{JsonValue(1)}), true, "D", "", ""},
      {"object", JsonValue::make_object(), true, "D", "", ""},
      {"missing", JsonValue(), false, "D", "", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    JsonValue v = JsonValue::make_object();
    // In the "missing" case nothing is set, so every lookup reaches the shared null.
    if (c.has_member)
      v.set("m", c.member);
    const std::string fallback = "D";
    EXPECT_EQ(v.get_string("m", fallback), c.get_string);
    EXPECT_EQ(member_text(v, "m"), c.member_text);
    EXPECT_EQ(member_text_if_truthy(v, "m"), c.member_text_if_truthy);
  }
}

// get_bool and is_truthy read only Bool and Integer members. A double 1.0 or the string "true"
// therefore falls back: to the given default in get_bool, and to false in is_truthy.
TEST(JsonValue, GetBoolAndIsTruthy) {
  struct Case {
    const char* label;
    JsonValue member;
    bool with_false_default;
    bool with_true_default;
    bool truthy;
  };
  const Case cases[] = {
      {"true", JsonValue(true), true, true, true},
      {"false", JsonValue(false), false, false, false},
      {"int 0", JsonValue(0), false, false, false},
      {"int -3", JsonValue(-3), true, true, true},
      {"double 1.0", JsonValue(1.0), false, true, false},
      {"string true", JsonValue("true"), false, true, false},
      {"string 1", JsonValue("1"), false, true, false},
      {"null", JsonValue(), false, true, false},
      {"object", JsonValue::make_object(), false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    JsonValue v = JsonValue::make_object();
    v.set("m", c.member);
    EXPECT_EQ(v.get_bool("m", false), c.with_false_default);
    EXPECT_EQ(v.get_bool("m", true), c.with_true_default);
    EXPECT_EQ(c.member.is_truthy(), c.truthy);
  }
  EXPECT_TRUE(JsonValue::make_object().get_bool("missing", true));
}

// Each modifier switches the value to its own kind and clears only the container it will use. The
// old container keeps its contents, but dump no longer shows it: here 3 array items stay behind an
// object that dumps as {"k":"v"}.
TEST(JsonValue, ModifiersConvertKindAndEmptyOnlyTheNewContainer) {
  JsonValue array(JsonArray{JsonValue(1), JsonValue(2), JsonValue(3)});
  array.set("k", "v");
  EXPECT_EQ(array.kind, JsonKind::Object);
  EXPECT_EQ(array.dump(), "{\"k\":\"v\"}");
  EXPECT_EQ(array.array_value.size(), 3u);  // invisible, untouched

  JsonValue object = sample_object();
  object.push_back(5);
  EXPECT_EQ(object.kind, JsonKind::Array);
  EXPECT_EQ(object.dump(), "[5]");
  EXPECT_EQ(object.object_value.size(), 3u);

  // insert_if_absent converts a String into an Object but leaves string_value at "abc".
  JsonValue text("abc");
  text.insert_if_absent("x", 1);
  EXPECT_EQ(text.kind, JsonKind::Object);
  EXPECT_EQ(text.string_value, "abc");
  EXPECT_EQ(text.dump(), "{\"x\":1}");

  JsonValue null_value;
  null_value.push_back(JsonValue());
  EXPECT_EQ(null_value.dump(), "[null]");
}

// set uses insert_or_assign, so the last value wins; insert_if_absent uses try_emplace, so the
// first value wins. Either way the key appears only once.
TEST(JsonValue, SetLastWinsInsertIfAbsentFirstWins) {
  JsonValue v = JsonValue::make_object();
  v.set("k", 1);
  v.set("k", "two");
  EXPECT_EQ(v.get("k").string_value, "two");
  v.insert_if_absent("j", 1);
  v.insert_if_absent("j", 2);
  EXPECT_EQ(v.get("j").int_value, 1);
  EXPECT_EQ(v.object_value.size(), 2u);
}

// Keys are ordered by byte value. Uppercase 'A' comes before every lowercase letter, the prefix
// "al" comes before "alpha", and the non-ASCII key comes last, because std::string compares bytes
// as unsigned char.
TEST(JsonValue, KeysOrderedBytewise) {
  JsonValue v = JsonValue::make_object();
  v.set("zeta", 1);
  v.set("Alpha", 2);
  v.set("alpha", 3);
  v.set("\xC3\xA9", 4);
  v.set("al", 5);
  std::vector<std::string> keys;
  for (const auto& [key, member] : v.object_value)
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "al", "alpha", "zeta", "\xC3\xA9"}));
  // dump writes the members in that same order.
  EXPECT_EQ(v.dump(), "{\"Alpha\":2,\"al\":5,\"alpha\":3,\"zeta\":1,\"\xC3\xA9\":4}");
}

}  // namespace
}  // namespace mml
