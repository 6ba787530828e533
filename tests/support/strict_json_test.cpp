/*
 * Checks is_strict_json against a table of texts, each paired with whether the strict grammar
 * accepts it: valid values on one side, and on the other non-finite words, loose numbers, trailing
 * commas, raw tabs and bad escapes.
 */
#include "tests/support/strict_json.h"

#include <string>

#include <gtest/gtest.h>

namespace mml::test {
namespace {

TEST(StrictJson, TellsStrictTextFromWhatOnlyLenientReadersTake) {
  const struct {
    const char* text;
    bool strict;
  } cases[] = {
      {R"({"a":[1,-0.5,2e10,1E-5,true,false,null,"x\u00e9\n"],"b":{}})", true},
      {" [ ] ", true},
      {"\"\\/\"", true},
      {"0", true},
      {"NaN", false},
      {"[Infinity]", false},
      {"-Infinity", false},
      {"nan", false},
      {"{\"x\":inf}", false},
      {"[-inf]", false},
      {"01", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"+1", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"\"tab\there\"", false},
      {"\"\\x41\"", false},
      {"\"\\u12\"", false},
      {"{a:1}", false},
      {"[1] [2]", false},
      {"", false},
      {"\"open", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_strict_json(c.text), c.strict) << c.text;
  }
  // 5000 nesting levels stay under kMaxDepth of 10000, while 20000 levels exceed it and must be
  // refused.
  EXPECT_TRUE(is_strict_json(std::string(5000, '[') + std::string(5000, ']')));
  EXPECT_FALSE(is_strict_json(std::string(20000, '[') + std::string(20000, ']')));
}

}  // namespace
}  // namespace mml::test
