/*
 * Checks that starts_with_mz accepts only an uppercase M then Z as the first two bytes, whatever
 * follows.
 */
#include "core/files.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mml {
namespace {

TEST(StartsWithMz, AcceptsOnlyTheExactSignatureAtTheStart) {
  struct Case {
    std::string_view bytes;
    bool expected;
  };
  const Case cases[] = {
      {"MZ", true},
      {std::string_view("MZ\x90\0\x03", 5), true},
      {"", false},
      {"M", false},
      {"Z", false},
      {"ZM", false},
      {"mz", false},
      {"Mz", false},
      {" MZ", false},
      {std::string_view("\0MZ", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(starts_with_mz(c.bytes), c.expected) << "bytes: " << c.bytes;
  }
}

}  // namespace
}  // namespace mml
