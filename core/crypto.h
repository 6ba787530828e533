#pragma once
// SHA-256 digests and random identifiers from the platform's cryptography API (bcrypt).
//
// An identifier is 16 random bytes with the version-4 UUID bits set, written as 32 lower-case
// hexadecimal digits without dashes; it names jobs, preflights, requests, error-log entries
// and temporary files. Every failing bcrypt call throws mml::CryptoError
// ("<operation> failed (NTSTATUS 0x<hex>)"); nothing is retried or returned half done.
//
// No shared state: each call opens and closes its own algorithm provider, and any thread may
// call any function at any time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mml {

// `count` bytes from the system-preferred random generator. Counts that do not fit bcrypt's
// 32-bit length throw std::invalid_argument.
std::vector<std::uint8_t> random_bytes(std::uint64_t count);
// A fresh identifier: 32 lower-case hexadecimal digits, 13th digit "4", 17th one of "89ab".
std::string random_id();

// The 32-byte SHA-256 digest of [data, data + length). Inputs of 4 GiB or more throw
// std::invalid_argument: bcrypt takes a 32-bit length.
std::vector<std::uint8_t> sha256(const void* data, std::size_t length);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex_bytes(const void* data, std::size_t length);
std::string sha256_hex(const std::string& bytes);

// Throws mml::CryptoError for a failed bcrypt call: `status` is its (negative) NTSTATUS.
[[noreturn]] void raise_cng_error(const std::string& operation, std::int32_t status);

// Two lower-case hexadecimal digits per byte, high nibble first.
std::string to_lower_hex(const std::uint8_t* data, std::size_t length);
// The identifier text of 16 random bytes: sets the version-4 and variant bits, then writes hex.
std::string identifier_from_bytes(std::array<std::uint8_t, 16> bytes);

}  // namespace mml
