/*
 * Tests the sensitive-key filter in four ways: the exact fixed list, a table of JSON texts
 * compared after filtering through their dumped form, the deepest nesting the JSON reader accepts,
 * and the keeping of scalar kinds and values. Each table case also dumps the input before and
 * after filtering, which checks that the argument is left untouched.
 */
#include "core/sensitive_keys.h"

#include <string>

#include <gtest/gtest.h>

#include "core/json.h"

namespace mml {
namespace {

TEST(SensitiveKeys, IsTheFixedLowerCaseList) {
  const std::vector<std::string> expected = {"request_ip",
                                             "customer_contact",
                                             "customer_email",
                                             "email",
                                             "order_id",
                                             "traceback",
                                             "logs",
                                             "input_files",
                                             "input_paths",
                                             "exe_path",
                                             "found_exe"};
  // Order is compared as well as content, so reordering the list in sensitive_keys.cpp also fails
  // here.
  EXPECT_EQ(sensitive_keys(), expected);
}

// One table row. The name generator at the end of INSTANTIATE_TEST_SUITE_P turns `name` into the
// test's suffix, so each name must be unique and made only of letters, digits and underscores.
struct StripCase {
  const char* name;
  const char* input;
  const char* expected;
};

class StripSensitiveKeys : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripSensitiveKeys, FiltersAsExpected) {
  const JsonValue input = parse_json(GetParam().input);
  const std::string before = input.dump();
  // Both sides go through parse_json and dump, so spacing and line breaks in the expected text do
  // not matter; only the values do.
  EXPECT_EQ(strip_sensitive_keys(input).dump(), parse_json(GetParam().expected).dump());
  EXPECT_EQ(input.dump(), before) << "the argument must stay unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    StripSensitiveKeys,
    ::testing::Values(
        // Every listed name goes, whatever its letter case; the rest stays.
        StripCase{"AllListedNames",
                  R"({"request_ip":1,"customer_contact":2,"customer_email":3,"email":4,
                     "order_id":5,"traceback":6,"logs":7,"input_files":8,"input_paths":9,
                     "exe_path":10,"found_exe":11,"ok":true})",
                  R"({"ok":true})"},
        StripCase{"NameInOtherCase", R"({"Email":"x","ok":true})", R"({"ok":true})"},
        StripCase{"NamesInUpperAndMixedCase",
                  R"({"EXE_PATH":"C:\\a.exe","Found_Exe":1,"code":"done"})",
                  R"({"code":"done"})"},
        // At any depth, through arrays and objects; arrays are never shortened.
        StripCase{"NestedInObjectsAndArrays",
                  R"({"result":{"items":[{"order_id":5,"n":1},{"n":2}]}})",
                  R"({"result":{"items":[{"n":1},{"n":2}]}})"},
        StripCase{"DeepInArrays",
                  R"([[{"logs":[1]}],{"a":[{"traceback":"t","b":null}]}])",
                  R"([[{}],{"a":[{"b":null}]}])"},
        // A removed member's content is not looked at.
        StripCase{"RemovedContentNotLookedAt", R"({"logs":{"traceback":"x"}})", R"({})"},
        // Only exact names: near misses and string values stay.
        StripCase{"NearMissesAndValuesStay",
                  R"({"email ":1,"E_MAIL2":2,"e-mail":3,"email_address":4,"emails":5,
                     "note":"email","list":["exe_path"]})",
                  R"({"email ":1,"E_MAIL2":2,"e-mail":3,"email_address":4,"emails":5,
                     "note":"email","list":["exe_path"]})"},
        // A key that only lower-cases to a listed name through non-ASCII bytes stays.
        StripCase{"NonAsciiLookalikeStays", "{\"\xC3\x89mail\":1}", "{\"\xC3\x89mail\":1}"},
        // Top-level values that are not objects.
        StripCase{"TopArray", R"([1,"exe_path"])", R"([1,"exe_path"])"},
        StripCase{"TopString", R"("email")", R"("email")"},
        StripCase{"TopInteger", "-12", "-12"},
        StripCase{"TopDouble", "2.5", "2.5"},
        StripCase{"TopNull", "null", "null"},
        StripCase{"TopBool", "true", "true"},
        StripCase{"EmptyObject", "{}", "{}"},
        StripCase{"EmptyArray", "[]", "[]"}),
    [](const ::testing::TestParamInfo<StripCase>& case_info) { return case_info.param.name; });

TEST(StripSensitiveKeysDepth, HandlesTheDeepestNestingTheReaderAccepts) {
  std::string text;
  // Builds kJsonMaxDepth - 1 nested objects around an empty array, so kJsonMaxDepth containers are
  // nested in all. For a cap of 3 the text would be {"email":1,"a":{"email":1,"a":[]}}.
  for (int i = 0; i < kJsonMaxDepth - 1; ++i) {
    text += R"({"email":1,"a":)";
  }
  text += "[]";
  for (int i = 0; i < kJsonMaxDepth - 1; ++i) {
    text += "}";
  }
  const JsonValue input = parse_json(text);
  const JsonValue filtered = strip_sensitive_keys(input);

  int depth = 0;
  const JsonValue* level = &filtered;
  // Walks down the "a" chain. Each level must have lost "email" and kept only "a", and the walk
  // must stop at the array after exactly kJsonMaxDepth - 1 steps.
  while (level->kind == JsonKind::Object) {
    // ASSERT rather than EXPECT stops the walk at a malformed level before get("a") is called on
    // it.
    ASSERT_EQ(level->object_value.size(), 1u) << "at depth " << depth;
    EXPECT_FALSE(level->contains("email")) << "at depth " << depth;
    level = &level->get("a");
    ++depth;
  }
  EXPECT_EQ(depth, kJsonMaxDepth - 1);
  EXPECT_EQ(level->kind, JsonKind::Array);
}

TEST(StripSensitiveKeysTypes, KeepsScalarKindsAndValues) {
  JsonValue input = JsonValue::make_object();
  // -9007199254740993 is one beyond the range in which a double holds every integer, so an Integer
  // that passed through a double would come back changed. The embedded NUL in the string checks
  // that its full length of 5 survives.
  input.set("i", JsonValue(std::int64_t{-9007199254740993}));
  input.set("d", JsonValue(0.1));
  input.set("b", JsonValue(false));
  input.set("s", JsonValue(std::string("\xE4\xB8\xAD\0x", 5)));
  const JsonValue filtered = strip_sensitive_keys(input);
  EXPECT_EQ(filtered.get("i").kind, JsonKind::Integer);
  EXPECT_EQ(filtered.get("i").int_value, -9007199254740993);
  EXPECT_EQ(filtered.get("d").kind, JsonKind::Double);
  EXPECT_EQ(filtered.get("d").double_value, 0.1);
  EXPECT_EQ(filtered.get("b").kind, JsonKind::Bool);
  EXPECT_FALSE(filtered.get("b").bool_value);
  EXPECT_EQ(filtered.get("s").string_value, std::string("\xE4\xB8\xAD\0x", 5));
}

}  // namespace
}  // namespace mml
