/*
 * Tests the helpers of crypto that need no bcrypt call, using fixed inputs. It covers the text
 * raise_cng_error throws, hex writing, and the identifier bit layout.
 */
#include "core/crypto.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/text.h"

namespace mml {
namespace {

// Returns the thrown message; falling out of the try means raise_cng_error returned, which is
// reported as a failure.
std::string cng_message(const std::string& operation, std::int32_t status) {
  try {
    raise_cng_error(operation, status);
  } catch (const CryptoError& error) {
    return error.what();
  }
  ADD_FAILURE() << "raise_cng_error returned";
  return "";
}

TEST(RaiseCngError, WritesTheStatusAsUnsignedLowerCaseHexWithoutLeadingZeros) {
  // 0xC0000001u cast to int32 is negative, yet the message shows it unsigned.
  EXPECT_EQ(cng_message("BCryptGenRandom", static_cast<std::int32_t>(0xC0000001u)),
            "BCryptGenRandom failed (NTSTATUS 0xc0000001)");
  EXPECT_EQ(cng_message("BCryptHash(SHA256)", static_cast<std::int32_t>(0xC000000Du)),
            "BCryptHash(SHA256) failed (NTSTATUS 0xc000000d)");
  // Small statuses get no padding: 5 prints as 0x5.
  EXPECT_EQ(cng_message("BCryptGenRandom", 5), "BCryptGenRandom failed (NTSTATUS 0x5)");
  EXPECT_EQ(cng_message("X", 0), "X failed (NTSTATUS 0x0)");
  EXPECT_EQ(cng_message("X", -1), "X failed (NTSTATUS 0xffffffff)");
}

TEST(RaiseCngError, ThrowsACryptoErrorThatIsARuntimeError) {
  // Passes because CryptoError derives from std::runtime_error.
  EXPECT_THROW(raise_cng_error("op", -1), std::runtime_error);
}

TEST(ToLowerHex, WritesHighNibbleFirstInByteOrder) {
  const std::uint8_t bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xab, 0xf0, 0xff};
  EXPECT_EQ(to_lower_hex(bytes, sizeof bytes), "00017f80abf0ff");
  // A zero length yields an empty string.
  EXPECT_EQ(to_lower_hex(bytes, 0), "");
}

TEST(IdentifierFromBytes, SetsVersionFourAndVariantBitsAndKeepsTheRest) {
  struct Case {
    std::array<std::uint8_t, 16> bytes;
    std::string expected;
  };
  // Third case traced: byte 6, 0xcd, becomes (0x0d | 0x40) = 0x4d, and byte 8, 0x5a, becomes (0x1a
  // | 0x80) = 0x9a. All other bytes stay as given.
  const Case cases[] = {
      {{}, "00000000000040008000000000000000"},
      {{0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff,
        0xff},
       "ffffffffffff4fffbfffffffffffffff"},
      {{0x01,
        0x23,
        0x45,
        0x67,
        0x89,
        0xab,
        0xcd,
        0xef,
        0x5a,
        0xa5,
        0x10,
        0x32,
        0x54,
        0x76,
        0x98,
        0xba},
       "0123456789ab4def9aa51032547698ba"},
  };
  for (const Case& c : cases) {
    const std::string id = identifier_from_bytes(c.bytes);
    EXPECT_EQ(id, c.expected);
    // Each result must also pass is_hex_id, the check the bridge test applies to work-directory
    // names.
    EXPECT_TRUE(is_hex_id(id)) << id;
  }
}

}  // namespace
}  // namespace mml
