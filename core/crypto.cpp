/*
 * Formats failed bcrypt calls as exceptions and writes bytes as lower-case hex, including the
 * identifier layout.
 */
#include "core/crypto.h"

#include <cstdio>

#include "core/errors.h"

namespace mml {

void raise_cng_error(const std::string& operation, std::int32_t status) {
  char hex[16];
  // Passing through uint32 prints a negative NTSTATUS unsigned, e.g. -1 becomes ffffffff; the
  // 16-byte buffer holds the eight digits and the terminator.
  std::snprintf(
      hex, sizeof hex, "%x", static_cast<unsigned int>(static_cast<std::uint32_t>(status)));
  throw CryptoError(operation + " failed (NTSTATUS 0x" + hex + ")");
}

std::string to_lower_hex(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[data[i] >> 4]);
    text.push_back(kDigits[data[i] & 0x0F]);
  }
  return text;
}

std::string identifier_from_bytes(std::array<std::uint8_t, 16> bytes) {
  // Byte 6 gets high nibble 4 (13th digit) and byte 8 top bits 10 (17th digit 8 to b); e.g. 0xff
  // becomes 0x4f and 0xbf.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return to_lower_hex(bytes.data(), bytes.size());
}

}  // namespace mml
