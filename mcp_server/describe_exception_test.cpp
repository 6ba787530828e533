/*
 * Checks the exact text that describe_exception and exception_type_name produce for library,
 * project and file-local exception types, seen directly or through a std::exception reference.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "mcp_server/error_log.h"

namespace mml {
namespace {

// Declared inside an anonymous namespace, so its demangled name carries the "(anonymous
// namespace)" segment that the expectations spell out.
struct LocalFailure : std::runtime_error {
  LocalFailure() : std::runtime_error("local") {}
};

TEST(DescribeException, NamesTheDynamicTypeReadably) {
  EXPECT_EQ(describe_exception(JsonError("Unexpected character (char 3)")),
            "Unhandled exception: mml::JsonError: Unexpected character (char 3)");
  EXPECT_EQ(describe_exception(std::invalid_argument("bad")),
            "Unhandled exception: std::invalid_argument: bad");
  EXPECT_EQ(describe_exception(LocalFailure()),
            "Unhandled exception: mml::(anonymous namespace)::LocalFailure: local");
}

// typeid on a polymorphic reference yields the object's dynamic type, so the name is CryptoError
// rather than std::exception.
TEST(DescribeException, UsesTheDynamicTypeBehindABaseReference) {
  const CryptoError error("BCryptGenRandom failed (NTSTATUS 0x5)");
  const std::exception& base = error;
  EXPECT_EQ(describe_exception(base),
            "Unhandled exception: mml::CryptoError: BCryptGenRandom failed (NTSTATUS 0x5)");
}

TEST(ExceptionTypeName, IsTheDemangledDynamicType) {
  const SkillTimeoutError timeout;
  const std::exception& base = timeout;
  EXPECT_EQ(exception_type_name(base), "mml::SkillTimeoutError");
  EXPECT_EQ(exception_type_name(std::runtime_error("x")), "std::runtime_error");
  EXPECT_EQ(exception_type_name(LocalFailure()), "mml::(anonymous namespace)::LocalFailure");
}

// Trailing white space survives here; only format_error_log_entry trims it when an entry is
// written.
TEST(DescribeException, KeepsTheMessageBytesUnchanged) {
  const std::string message =
      "\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8\x8D\xE5\xAD\x98\xE5\x9C\xA8\xE3\x80\x82 \n";
  EXPECT_EQ(describe_exception(std::runtime_error(message)),
            "Unhandled exception: std::runtime_error: " + message);
}

}  // namespace
}  // namespace mml
