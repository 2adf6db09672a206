#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rider/builtin.h"
#include "vsplat/decode.h"

namespace mutation_test {

namespace {

struct Lcg {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Every mutant of a built-in rider either decodes or is refused with a message.
TEST(VsplatMutation, EveryMutantDecodesOrFails) {
  const auto& row = *rider::builtin::find("pip");
  const std::vector<uint8_t> original(row.bytes.begin(), row.bytes.end());
  const std::size_t header_end = 20 + (original[16] | (original[17] << 8));
  const char digits[] = "0123456789-.e\",:{}[] ";
  Lcg rng{0x5eed};
  std::size_t decoded = 0, refused = 0;
  for (int round = 0; round < 240; ++round) {
    std::vector<uint8_t> m = original;
    switch (rng.below(6)) {
      case 0:  // a character of the header text
        m[20 + rng.below(header_end - 20)] = static_cast<uint8_t>(digits[rng.below(sizeof digits - 1)]);
        break;
      case 1:  // several header bytes at once
        for (int k = 0; k < 4; ++k) m[20 + rng.below(header_end - 20)] = static_cast<uint8_t>(rng.next());
        break;
      case 2:  // a fixed field
        m[8 + rng.below(12)] = static_cast<uint8_t>(rng.next());
        break;
      case 3:  // cut short
        m.resize(rng.below(m.size()));
        break;
      case 4:  // payload bytes
        for (int k = 0; k < 16; ++k) m[header_end + rng.below(m.size() - header_end)] ^= static_cast<uint8_t>(rng.next());
        break;
      default: {  // bytes removed from inside the header
        const auto at = m.begin() + 20 + static_cast<std::ptrdiff_t>(rng.below(header_end - 30));
        m.erase(at, at + 1 + static_cast<std::ptrdiff_t>(rng.below(9)));
        break;
      }
    }
    const auto result = vsplat::decode::decode(m);
    if (result.ok()) {
      ++decoded;
      EXPECT_TRUE(result->influences.empty() || result->influences.size() == result->splats.size());
    } else {
      ++refused;
      EXPECT_FALSE(result.error().message().empty());
    }
  }
  EXPECT_GT(decoded, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace

}  // namespace mutation_test
