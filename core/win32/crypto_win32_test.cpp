#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "core/text.h"

namespace mml {
namespace {

TEST(Sha256, MatchesThePublishedTestVectors) {
  struct Case {
    std::string input;
    std::string digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // Embedded NUL bytes are data like any other.
      {std::string("\0", 1), "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sha256_hex(c.input), c.digest) << "input size " << c.input.size();
    EXPECT_EQ(sha256_hex_bytes(c.input.data(), c.input.size()), c.digest);
    const std::vector<std::uint8_t> digest = sha256(c.input.data(), c.input.size());
    ASSERT_EQ(digest.size(), 32u);
    EXPECT_EQ(to_lower_hex(digest.data(), digest.size()), c.digest);
  }
}

TEST(Sha256, RefusesInputsBeyondBcryptsLengthInsteadOfHashingAPrefix) {
  const char byte = 'a';
  // The length is refused before the data is touched.
  EXPECT_THROW(sha256(&byte, std::size_t{1} << 32), std::invalid_argument);
}

TEST(RandomBytes, ReturnsTheAskedNumberOfBytes) {
  EXPECT_TRUE(random_bytes(0).empty());
  EXPECT_EQ(random_bytes(1).size(), 1u);
  const std::vector<std::uint8_t> bytes = random_bytes(4096);
  ASSERT_EQ(bytes.size(), 4096u);
  // 4096 random bytes: every one of the 256 values shows up with overwhelming probability,
  // while an unfilled or badly filled buffer has very few distinct values.
  EXPECT_GT(std::set<std::uint8_t>(bytes.begin(), bytes.end()).size(), 200u);
  EXPECT_NE(random_bytes(16), random_bytes(16));
  EXPECT_THROW(random_bytes(std::uint64_t{1} << 32), std::invalid_argument);
}

TEST(RandomId, HasTheVersionFourFormAndRandomRemainingDigits) {
  std::set<std::string> ids;
  std::set<char> variant_digits;
  std::set<char> digits_after_version;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = random_id();
    ASSERT_TRUE(is_hex_id(id)) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    variant_digits.insert(id[16]);
    digits_after_version.insert(id[13]);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 1000u) << "identifiers repeat";
  // The two bits below the variant bits and the byte after the version nibble stay random.
  EXPECT_EQ(variant_digits.size(), 4u);
  EXPECT_EQ(digits_after_version.size(), 16u);
}

}  // namespace
}  // namespace mml
