#include <string>

#include <gtest/gtest.h>

#include "mcp_server/error_log.h"

namespace mml {
namespace {

constexpr char kId[] = "0123456789ab4def9aa51032547698ba";

TEST(FormatErrorLogEntry, BuildsTheEntryByteForByte) {
  struct Case {
    double seconds;
    std::string context;
    std::string text;
    std::string expected;
  };
  const std::string id = kId;
  const Case cases[] = {
      {1700000000.1234,
       "job:" + id,
       "boom",
       "[1700000000.123] " + id + " job:" + id + "\nboom\n\n"},
      {1700000000.9996, "transport", "x", "[1700000001.000] " + id + " transport\nx\n\n"},
      {0.0, "request:tools/call", "t", "[0.000] " + id + " request:tools/call\nt\n\n"},
      // Trailing white space goes; leading and inner white space stays.
      {1.5, "transport", "  a\n\tb \n\n  ", "[1.500] " + id + " transport\n  a\n\tb\n\n"},
      {1.5, "transport", "x\t\v\f\r\n ", "[1.500] " + id + " transport\nx\n\n"},
      // A text of white space only leaves an empty line: three line feeds after the context.
      {1.5, "transport", " \r\n\t", "[1.500] " + id + " transport\n\n\n"},
      {1.5, "transport", "", "[1.500] " + id + " transport\n\n\n"},
      // Non-ASCII context and text pass as their UTF-8 bytes; 0xA0 is no white space.
      {2.0,
       "job:\xE4\xB8\xAD",
       "\xE5\xA4\xB1\xE8\xB4\xA5\xA0",
       "[2.000] " + id + " job:\xE4\xB8\xAD\n\xE5\xA4\xB1\xE8\xB4\xA5\xA0\n\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_error_log_entry(c.seconds, id, c.context, c.text), c.expected)
        << "text: " << c.text;
  }
}

}  // namespace
}  // namespace mml
