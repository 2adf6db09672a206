#include "ribbons/noise.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace noise_test {

namespace {

namespace noise = wispgen::noise;
using noise::TimeCell;
using wispgen::Point;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(NoiseHash, KnownValues) {
  EXPECT_EQ(noise::hash({}), 0x9e3779b97f4a7c15ull);
  // splitmix64's first outputs from seed 0.
  EXPECT_EQ(noise::mix64(0x9e3779b97f4a7c15ull), 0xe220a8397b1dcdafull);
  EXPECT_EQ(noise::hash({0}), 0x6e789e6aa1b965f4ull);
  EXPECT_EQ(noise::hash({1, 2, 3}), 0xd306214c1fe59365ull);
  EXPECT_EQ(noise::hash({42, static_cast<uint64_t>(int64_t{-7})}), 0xea4568a753236f26ull);
  const uint64_t values[] = {1, 2, 3};
  EXPECT_EQ(noise::hash(std::span<const uint64_t>(values)), noise::hash({1, 2, 3}));
  EXPECT_EQ(noise::unit16(0xffffffffffffffffull), 65535.0f / 65536.0f);
  EXPECT_EQ(noise::unit16(0x0000ffffffffffffull), 0.0f);
}

TEST(Noise1, LatticeValuesExactAndSmoothBetween) {
  const struct {
    float x;
    float value;
  } lattice[] = {{-3.0f, -0.522552490234375f}, {0.0f, -0.62261962890625f}, {5.0f, 0.63360595703125f}};
  for (const auto& c : lattice) EXPECT_EQ(noise::noise1(42, c.x), c.value) << c.x;
  // Halfway between two lattice values is their mean; the curve stays between them.
  const float a = noise::noise1(42, 5.0f), b = noise::noise1(42, 6.0f);
  EXPECT_FLOAT_EQ(noise::noise1(42, 5.5f), 0.5f * (a + b));
  for (float x = 5.0f; x < 6.0f; x += 0.0625f) {
    EXPECT_GE(noise::noise1(42, x), std::fmin(a, b));
    EXPECT_LE(noise::noise1(42, x), std::fmax(a, b));
  }
}

TEST(Noise2And3, StayInRange) {
  for (int i = -40; i < 40; ++i) {
    for (int j = -40; j < 40; ++j) {
      const Point p{0.37f * static_cast<float>(i), 0.29f * static_cast<float>(j)};
      const float n2 = noise::noise2(7, p);
      ASSERT_GE(n2, 0.0f);
      ASSERT_LE(n2, 1.0f);
      const float n3 = noise::noise3(7, p, {true, 5, i, 0.1f * static_cast<float>((j + 40) % 10)});
      ASSERT_GE(n3, -1.0f);
      ASSERT_LE(n3, 1.0f);
    }
  }
  // Lattice corners of noise2 are the hashed values.
  EXPECT_EQ(noise::noise2(7, {3.0f, -2.0f}),
            noise::unit16(noise::hash({7, 3, static_cast<uint64_t>(int64_t{-2})})));
}

TEST(Noise3, LoopedRepeatsAfterItsPeriodAndClosesTheSeam) {
  const Point p{1.3f, -0.7f};
  for (int64_t period : {1, 5, 12, -5}) {
    for (int64_t cell : {-13, -5, -1, 0, 3, 11}) {
      const TimeCell a{true, period, cell, 0.4f};
      TimeCell b = a;
      b.cell = cell + period;
      EXPECT_EQ(noise::noise3(9, p, a), noise::noise3(9, p, b)) << period << " " << cell;
    }
    // The last cell runs into cell 0: its end is cell 0's start.
    const int64_t last = (period < 0 ? -period : period) - 1;
    EXPECT_EQ(noise::noise3(9, p, {true, period, last, 1.0f}), noise::noise3(9, p, {true, period, 0, 0.0f}));
  }
  // Negative cells wrap into 0 .. period - 1; a negative period loops as its magnitude.
  EXPECT_EQ(noise::noise3(9, p, {true, 5, -1, 0.25f}), noise::noise3(9, p, {true, 5, 4, 0.25f}));
  EXPECT_EQ(noise::noise3(9, p, {true, -5, 7, 0.25f}), noise::noise3(9, p, {true, 5, 2, 0.25f}));
  // Unlooped cells do not repeat.
  EXPECT_NE(noise::noise3(9, p, {false, 5, 1, 0.25f}), noise::noise3(9, p, {false, 5, 6, 0.25f}));
}

TEST(Noise3, DegeneratePeriodsAndSaturatedCellsRun) {
  const Point p{0.6f, 2.2f};
  // Period 0 does not loop.
  for (int64_t cell : {kMin, int64_t{-3}, int64_t{0}, int64_t{8}, kMax})
    EXPECT_EQ(noise::noise3(3, p, {true, 0, cell, 0.5f}), noise::noise3(3, p, {false, 0, cell, 0.5f}));
  // Period -1 (and 1) holds one cell: time does not move the noise.
  for (int64_t period : {int64_t{-1}, int64_t{1}})
    for (int64_t cell : {kMin, int64_t{-3}, int64_t{0}, kMax})
      EXPECT_EQ(noise::noise3(3, p, {true, period, cell, 0.3f}), noise::noise3(3, p, {true, 1, 0, 0.0f}));
  // The extreme periods and cells neither overflow nor leave the range.
  for (int64_t period : {kMin, kMin + 1, kMax})
    for (int64_t cell : {kMin, int64_t{-1}, kMax}) {
      const float n = noise::noise3(3, p, {true, period, cell, 0.7f});
      EXPECT_GE(n, -1.0f);
      EXPECT_LE(n, 1.0f);
    }
  // kMax + 1 steps to the lattice bits of kMin when unlooped.
  EXPECT_EQ(noise::noise3(3, p, {false, 0, kMax, 1.0f}), noise::noise3(3, p, {false, 0, kMin, 0.0f}));
  // Far lattice positions saturate.
  for (float x : {1e30f, -1e30f, std::numeric_limits<float>::infinity()}) (void)noise::noise1(3, x);
  EXPECT_EQ(noise::noise1(3, 0.0f), noise::noise1(3, -0.0f));
}

}  // namespace

}  // namespace noise_test
