/*
 * Checks the hashes against fixed values, so that a change to any constant, shift or byte order
 * shows up. The incremental hashers are also compared with themselves: the same bytes fed as
 * words, in one piece or in two must agree.
 */
#include "common/hash.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace hash_test {

namespace {

std::span<const std::byte> bytes_of(std::string_view s) {
  return std::as_bytes(std::span(s.data(), s.size()));
}

TEST(Lowbias32, KnownValues) {
  // Zero is a fixed point, since shifts, xors and multiplications all leave it zero.
  static_assert(common::lowbias32(0) == 0);
  static_assert(common::lowbias32(1) == 0x688990c0u);
  static_assert(common::lowbias32(0xdeadbeefu) == 0xe628c683u);
  // The low eight bits are dropped, leaving 24, which a float holds exactly; the largest result
  // therefore stays below 1 instead of rounding up to it.
  static_assert(common::hash_unit(0xffffffffu) == 1.0f - 0x1p-24f);
  static_assert(common::hash_unit(0x000000ffu) == 0.0f);
  static_assert(common::hash_unit(0x00000100u) == 0x1p-24f);
}

TEST(Fnv1a64, KnownValues) {
  struct Case {
    std::string_view text;
    uint64_t hash;
  };
  // The empty text gives the offset basis itself, as no byte is mixed in.
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
  };
  for (const Case& c : cases) EXPECT_EQ(common::fnv1a64(bytes_of(c.text)), c.hash) << c.text;
}

TEST(Fnv1a64, WordsAreLittleEndianBytes) {
  common::Fnv1a64 words;
  words.write_u32(0x64636261u);  // "abcd"
  // The low half is written first, so the four zero bytes come before the letters.
  words.write_u64(0x6867666500000000ull);  // 0, 0, 0, 0, "efgh"
  const std::byte tail[8] = {std::byte(0), std::byte(0), std::byte(0), std::byte(0),
                             std::byte('e'), std::byte('f'), std::byte('g'), std::byte('h')};
  common::Fnv1a64 raw;
  raw.write(bytes_of("abcd"));
  raw.write(tail);
  EXPECT_EQ(words.finish(), raw.finish());
}

// The reference vectors of the SipHash paper (SipHash-2-4, key 00..0f) check the rounds;
// SipHash-1-3 is the same code with other round counts.
TEST(SipHash, ReferenceVectors) {
  const uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  std::vector<std::byte> msg;
  // Fifteen bytes exercise both paths: one full word is compressed and seven bytes are left for
  // finish.
  for (int i = 0; i < 15; ++i) msg.push_back(std::byte(i));

  common::SipHasher empty(2, 4, k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ull);

  common::SipHasher full(2, 4, k0, k1);
  full.write(msg);
  EXPECT_EQ(full.finish(), 0xa129ca6149be45e5ull);
}

TEST(SipHash, SplitWritesEqualOneWrite) {
  std::vector<std::byte> msg;
  for (int i = 0; i < 37; ++i) msg.push_back(std::byte(i * 7 + 1));
  common::SipHasher whole = common::sip13();
  whole.write(msg);
  // The splits cover an empty first part, a word boundary (8), the middle of a word (13) and a
  // single last byte (36).
  for (size_t split : {size_t(0), size_t(1), size_t(8), size_t(13), size_t(36)}) {
    common::SipHasher parts = common::sip13();
    parts.write(std::span(msg).first(split));
    parts.write(std::span(msg).subspan(split));
    EXPECT_EQ(parts.finish(), whole.finish()) << split;
  }
  // The length is part of the hash: a trailing zero byte changes it.
  common::SipHasher longer = common::sip13();
  longer.write(msg);
  // With 37 bytes, five are pending; a zero byte leaves the tail's value as it was, so only the
  // length, 38 against 37, tells the two apart.
  longer.write(std::vector<std::byte>{std::byte(0)});
  EXPECT_NE(longer.finish(), whole.finish());
  EXPECT_NE(common::sip13().finish(), common::SipHasher(2, 4).finish());
}

}  // namespace

}  // namespace hash_test
