/*
 * Gives random bytes, random identifiers and SHA-256 digests through the Windows CNG calls in
 * bcrypt. random_bytes fills a vector from the system-preferred generator, and random_id builds on
 * it by passing 16 of those bytes to identifier_from_bytes. sha256 opens a SHA-256 provider for
 * each call and hashes the input in a single BCryptHash; the two hex functions are built on it.
 * Lengths that do not fit bcrypt's 32-bit parameters throw invalid_argument rather than being cut
 * short, and failed CNG statuses go to raise_cng_error.
 */
#include "core/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/win32/handle.h"

namespace mml {

namespace {

// Supplies UniqueResource with the validity test and the close call for an algorithm provider
// handle, where null means no handle.
struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static bool valid(BCRYPT_ALG_HANDLE handle) { return handle != nullptr; }
  static void close(BCRYPT_ALG_HANDLE handle) { BCryptCloseAlgorithmProvider(handle, 0); }
};
using AlgorithmHandle = UniqueResource<AlgorithmTraits>;

// 4294967295, the largest length bcrypt's ULONG parameters can carry; each length is checked
// against it before the cast.
constexpr std::uint64_t kMaxBcryptLength = std::numeric_limits<ULONG>::max();

}  // namespace

std::vector<std::uint8_t> random_bytes(std::uint64_t count) {
  // A count of 2^32 throws here, while 2^32 - 1 is passed on whole.
  if (count > kMaxBcryptLength) {
    throw std::invalid_argument("random_bytes: count exceeds 32 bits");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
  // An empty vector has no buffer to hand over, and bcrypt rejects a null buffer.
  if (bytes.empty()) {
    return bytes;
  }
  const NTSTATUS status = BCryptGenRandom(
      nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    raise_cng_error("BCryptGenRandom", status);
  }
  return bytes;
}

std::string random_id() {
  // random_bytes(16) returns exactly 16 bytes, so the copy fills the whole array.
  const std::vector<std::uint8_t> random = random_bytes(16);
  std::array<std::uint8_t, 16> bytes{};
  std::copy(random.begin(), random.end(), bytes.begin());
  return identifier_from_bytes(bytes);
}

std::vector<std::uint8_t> sha256(const void* data, std::size_t length) {
  // Cutting the length to 32 bits would hash a prefix and report it as the whole digest.
  if (length > kMaxBcryptLength) {
    throw std::invalid_argument("sha256: input of 4 GiB or more");
  }
  BCRYPT_ALG_HANDLE raw = nullptr;
  // A new provider on each call, so calls share no hashing state.
  NTSTATUS status = BCryptOpenAlgorithmProvider(&raw, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (!BCRYPT_SUCCESS(status)) {
    raise_cng_error("BCryptOpenAlgorithmProvider(SHA256)", status);
  }
  AlgorithmHandle algorithm(raw);
  // 32 bytes is the SHA-256 digest size, which is also the output length given to BCryptHash.
  std::vector<std::uint8_t> digest(32);
  // BCryptHash takes non-const pointers but only reads the input.
  status = BCryptHash(algorithm.get(),
                      nullptr,
                      0,
                      static_cast<PUCHAR>(const_cast<void*>(data)),
                      static_cast<ULONG>(length),
                      digest.data(),
                      static_cast<ULONG>(digest.size()));
  // The provider is released before the status is checked, so it is gone before raise_cng_error is
  // reached.
  algorithm.reset();
  if (!BCRYPT_SUCCESS(status)) {
    raise_cng_error("BCryptHash(SHA256)", status);
  }
  return digest;
}

std::string sha256_hex_bytes(const void* data, std::size_t length) {
  const std::vector<std::uint8_t> digest = sha256(data, length);
  // The 32 digest bytes become 64 lowercase hex characters.
  return to_lower_hex(digest.data(), digest.size());
}

std::string sha256_hex(const std::string& bytes) {
  return sha256_hex_bytes(bytes.data(), bytes.size());
}

}  // namespace mml
