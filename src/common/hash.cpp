/*
 * Computes FNV-1a in one call and SipHash incrementally. Written bytes gather in a 64-bit tail,
 * and each full word is compressed into the four state words. Finishing mixes the leftover bytes
 * and the length into copies of that state, so a hasher can be read and then written further.
 */
#include "common/hash.h"

#include <bit>

namespace common {

uint64_t fnv1a64(std::span<const std::byte> bytes) {
  Fnv1a64 h;
  h.write(bytes);
  return h.finish();
}

namespace {

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

SipHasher::SipHasher(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v0_(k0 ^ 0x736f6d6570736575ull),
      v1_(k1 ^ 0x646f72616e646f6dull),
      v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull) {}

void SipHasher::compress(uint64_t m) {
  v3_ ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

void SipHasher::write(std::span<const std::byte> bytes) {
  for (std::byte b : bytes) {
    // At most seven bytes are pending here, so the shift never passes 56; the first byte lands
    // lowest.
    tail_ |= static_cast<uint64_t>(b) << (8 * ntail_);
    ++length_;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
}

void SipHasher::write_u32(uint32_t v) {
  const std::byte bytes[4] = {std::byte(v & 0xff), std::byte((v >> 8) & 0xff),
                              std::byte((v >> 16) & 0xff), std::byte(v >> 24)};
  write(bytes);
}

uint64_t SipHasher::finish() const {
  uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The top byte is free for the length modulo 256. After 15 bytes, eight are compressed, seven
  // fill the low 56 bits and 0x0f goes on top.
  const uint64_t m = tail_ | (length_ & 0xff) << 56;
  v3 ^= m;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= m;
  v2 ^= 0xff;
  for (int i = 0; i < d_rounds_; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace common
