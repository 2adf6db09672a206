#include "ribbons/mana.h"

#include <cmath>

#include <gtest/gtest.h>

#include "ribbons/test_streaks.h"

namespace mana_test {

namespace {

using namespace wispgen::mana;

StreakParams params(uint32_t count, float curl) { return sample_params(count, curl, 0.5f); }

TEST(Mana, SpiralClampsItsAmount) {
  EXPECT_EQ(Mana::spiral(0.4f).flow, 0.0f);
  EXPECT_EQ(Mana::spiral(0.4f).spiral_amount, 0.4f);
  EXPECT_EQ(Mana::spiral(-2.0f).spiral_amount, 0.0f);
  EXPECT_EQ(Mana::spiral(7.0f).spiral_amount, 1.0f);
}

TEST(Streak, FieldsComeFromTheirRanges) {
  const StreakParams p = params(8, 0.7f);
  for (uint32_t b = 0; b < 8; ++b) {
    const Streak s(11, 3, p, b);
    // Evenly spread across -0.7..0.7, each in its own eighth.
    EXPECT_GE(s.lean, 1.4f * (0.15f + b) / 8 - 0.7f - 1e-6f) << b;
    EXPECT_LE(s.lean, 1.4f * (0.85f + b) / 8 - 0.7f + 1e-6f) << b;
    EXPECT_GE(s.length, 0.6f);
    EXPECT_LE(s.length, 1.2f);
    EXPECT_GE(s.size, 0.2f);
    EXPECT_LE(s.size, 0.3f);
    EXPECT_GE(s.wavelength, 0.28f);
    EXPECT_LT(s.wavelength, 0.66f);
    EXPECT_GE(std::fabs(s.spin), 1.4f);
    EXPECT_LT(std::fabs(s.spin), 2.6f);
    EXPECT_GE(std::fabs(s.wobble), 0.023f);
    EXPECT_LT(std::fabs(s.wobble), 0.086f);
    // Every third streak's twist turns a third further.
    const float base = 0.5f + 2.0f * 3.14159265f * static_cast<float>(b % 3) / 3.0f;
    EXPECT_NEAR(s.twist, base, 0.22f + 1e-5f);
    EXPECT_EQ(s.curl, 0.7f);
  }
  // Seeds, sets and indices each draw another streak; the same ones the same.
  const Streak s(11, 3, p, 2);
  EXPECT_EQ(Streak(11, 3, p, 2).phase, s.phase);
  EXPECT_NE(Streak(12, 3, p, 2).phase, s.phase);
  EXPECT_NE(Streak(11, 4, p, 2).phase, s.phase);
  // A set of no streaks still gives finite fields.
  EXPECT_TRUE(std::isfinite(Streak(11, 3, params(0, 0.7f), 0).lean));
}

TEST(Streak, ShapedWeightAndHalfWidth) {
  Streak s;
  s.curl = 0.8f;
  s.lean = 0.0f;
  EXPECT_EQ(s.shaped_weight(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(s.shaped_weight(1.0f), 0.8f);
  EXPECT_FLOAT_EQ(s.shaped_weight(0.5f / 1.4f), 0.4f);
  // Off the centre line the curl starts later.
  s.lean = 0.7f;
  EXPECT_EQ(s.shaped_weight(0.4f / 1.4f), 0.0f);
  EXPECT_FLOAT_EQ(s.shaped_weight(1.0f), 0.8f);

  s.width = 0.1f;
  EXPECT_EQ(s.half_width(0.0f, 1.3f, 0.5f), 0.0f);
  EXPECT_EQ(s.half_width(1.0f, 1.3f, 0.5f), 0.0f);
  // The middle: 0.5 width (1 + 0.35 wave), narrowed by the curl.
  s.phase = 1.9f * 2.0f - 8.796459f * 0.5f + 3.14159265f / 2.0f;  // wave = 1 at time 2
  EXPECT_NEAR(s.half_width(0.5f, 2.0f, 0.0f), 0.5f * 0.1f * 1.35f, 1e-5);
  EXPECT_NEAR(s.half_width(0.5f, 2.0f, 1.0f), 0.5f * 0.1f * 1.35f * (1.0f - 0.55f * 0.5f * 0.8f), 1e-5);
}

TEST(Streak, CentreSlidesAcrossAndWraps) {
  const Streak s(5, 1, params(4, 0.0f), 1);
  // Without strength the centre line is the bare wave: evenly spaced along.
  const auto bare = s.centre(1.5f, 0.0f, 0.0f);
  for (int i = 1; i < kCentrePoints; ++i)
    EXPECT_NEAR(bare[i].x - bare[i - 1].x, s.length / 21.0f, 1e-5) << i;
  EXPECT_NEAR(std::fabs(bare[5].y - s.lean), 0.0f, s.amplitude + 0.005f + 1e-5f);
  // The travel cycle is 2 + length long in scroll units: one period later it repeats.
  const float later = 1.5f + (2.0f + s.length) / s.speed;
  const auto again = s.centre(later, 0.0f, 0.0f);
  EXPECT_NEAR(again[0].x, bare[0].x, 1e-3);
  // The scroll stays within -1 - length .. 1.
  for (float t = 0.0f; t < 40.0f; t += 0.37f) {
    const auto c = s.centre(t, 1.0f, 0.0f);
    EXPECT_GE(c[0].x, -1.0f - s.length - 0.5f);
    EXPECT_LE(c[0].x, 1.0f + 0.5f);
  }
}

TEST(Streak, FullCurlLandsOnTheSpiral) {
  Streak s(5, 1, params(4, 1.0f), 1);
  s.lean = 0.0f;
  const auto c = s.centre(0.8f, 1.0f, 1.0f);  // shaped weight 1
  for (int i = 0; i < kCentrePoints; ++i) {
    const float t = static_cast<float>(i) / 21.0f;
    const float breathing = s.size * (1.0f + 0.05f * std::sin(2.2f * s.rate * 0.8f + s.phase));
    const float r = 0.016f + breathing * std::pow(std::fmax(1.0f - 0.82f * t, 0.0f), 0.9f);
    const float v = -2.3f * std::log(2.0f * r) + s.twist + 0.55f * 0.8f;
    EXPECT_NEAR(c[i].x, r * std::cos(v), 1e-5) << i;
    EXPECT_NEAR(c[i].y, 0.92f * r * std::sin(v), 1e-5) << i;
  }
}

}  // namespace

}  // namespace mana_test
