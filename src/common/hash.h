#pragma once
// Non-cryptographic hashes with fixed, documented outputs: the lowbias32 integer mix, 64-bit
// FNV-1a and SipHash-1-3.

#include <cstddef>
#include <cstdint>
#include <span>

namespace common {

// The lowbias32 integer mix (wrapping 32-bit arithmetic): the one hash behind the world's
// scatter, the roadside sites and the ribbon effects.
constexpr uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The top 24 bits of a hash as a float in [0, 1).
constexpr float hash_unit(uint32_t h) { return static_cast<float>(h >> 8) * 0x1p-24f; }

// 64-bit FNV-1a, fed incrementally: the same bytes in the same order give the same value
// however they are split into calls.
class Fnv1a64 {
 public:
  static constexpr uint64_t offset_basis = 0xcbf29ce484222325ull;
  static constexpr uint64_t prime = 0x100000001b3ull;

  void write(std::span<const std::byte> bytes) {
    for (std::byte b : bytes) {
      state_ ^= static_cast<uint64_t>(b);
      state_ *= prime;
    }
  }
  // The four (eight) bytes of `v`, least significant first.
  void write_u32(uint32_t v) { write_le(v, 4); }
  void write_u64(uint64_t v) { write_le(v, 8); }
  uint64_t finish() const { return state_; }

 private:
  void write_le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      state_ ^= (v >> (8 * i)) & 0xffu;
      state_ *= prime;
    }
  }
  uint64_t state_ = offset_basis;
};

uint64_t fnv1a64(std::span<const std::byte> bytes);

// SipHash with c compression and d finalisation rounds over a 128-bit key (k0, k1), fed
// incrementally. SipHash13 (keys 0) is the order-independent set hash of the canvas.
class SipHasher {
 public:
  SipHasher(int c_rounds, int d_rounds, uint64_t k0 = 0, uint64_t k1 = 0);

  void write(std::span<const std::byte> bytes);
  void write_u32(uint32_t v);  // little-endian
  uint64_t finish() const;

 private:
  void compress(uint64_t m);

  int c_rounds_, d_rounds_;
  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;     // pending bytes, little-endian
  uint32_t ntail_ = 0;    // how many are pending (0..7)
  uint64_t length_ = 0;   // total bytes written
};

// SipHash-1-3 with both keys 0.
inline SipHasher sip13() { return SipHasher(1, 3); }

}  // namespace common
