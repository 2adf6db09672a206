/*
 * Checks the particle functions against stored reference numbers for fixed seeds and indices, and
 * against properties such as repeatability, range limits, cycle restarts and closed paths. The
 * reference values depend on the order in which a function takes its stream draws, so adding or
 * swapping a draw breaks them even when the formula is unchanged. The tests share no state, since
 * every call passes its own seed, index and time.
 */
#include "ribbons/particles.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace particles_test {

namespace {

namespace particles = wispgen::particles;

// Values from an independent double-precision evaluation of the spark formulas.
TEST(Spark, KnownValues) {
  struct Case {
    uint32_t seed, index;
    float time;
    double x, y, fraction;
  };
  // In the first row 0.3 / 1.030653 + 0.98198 = 1.27306, so the spark is in cycle 1 at fraction
  // 0.27306. The last row's negative time still lands in cycle 0, because -0.9 / 1.030653 +
  // 0.98198 = 0.10875.
  const Case cases[] = {
      {24301, 0, 0.3f, -0.0846420553192309, 0.056547056115278604, 0.27305725109257195},
      {24301, 1, 2.0f, 0.11800893571200032, -0.08264031581366024, 0.07864236440711281},
      {24301, 2, 0.05f, 0.0873066968537106, -0.10699551628724281, 0.5013769156046168},
      {24301, 5, 7.25f, -0.16790874214951568, 0.20127800351283318, 0.8949335877047933},
      {99, 3, 14.4f, -0.031185517187483372, 0.01998725268492034, 0.8341427222478366},
      {24301, 0, -0.9f, -0.13767238962040013, 0.17444956375249965, 0.10874739612108775},
  };
  for (const Case& c : cases) {
    const particles::Spark s = particles::spark(c.seed, c.index, c.time);
    EXPECT_NEAR(s.offset.x, c.x, 2e-5) << c.index << " at " << c.time;
    EXPECT_NEAR(s.offset.y, c.y, 2e-5) << c.index << " at " << c.time;
    EXPECT_NEAR(s.fraction, c.fraction, 2e-5) << c.index << " at " << c.time;
  }
}

TEST(Spark, SameInputsSameSparkOtherIndicesUnrelated) {
  for (float t : {0.0f, 0.37f, 5.5f, 123.25f}) {
    const particles::Spark a = particles::spark(24301, 4, t), b = particles::spark(24301, 4, t);
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.fraction, b.fraction);
    const particles::Spark other = particles::spark(24301, 5, t);
    // Passes as soon as one coordinate differs, because Point equality needs both to match.
    EXPECT_NE(a.offset, other.offset);
    EXPECT_NE(a.fraction, other.fraction);
  }
}

// Spark 0 of seed 24301: cycle length 1.030653 s, phase 0.98198, jitter (-0.149810, 0.143717).
TEST(Spark, CycleJumpRestartsFromTheJitterWithANewFlight) {
  const double period = 1.030653476715088, phase = 0.9819797873497009;
  const double jx = -0.14980968832969666, jy = 0.14371651411056516;
  // Cycle 1 starts at (1 - phase) p, cycle 2 one period later.
  for (int n : {1, 2}) {
    // For n = 1 this is 0.01802 * 1.030653, about 0.0186 s. The 0.002 s step to either side is
    // about 0.0019 of a cycle, well inside the 0.01 margins on the fraction.
    const float boundary = static_cast<float>((n - phase) * period);
    const particles::Spark before = particles::spark(24301, 0, boundary - 0.002f);
    const particles::Spark after = particles::spark(24301, 0, boundary + 0.002f);
    EXPECT_GT(before.fraction, 0.99f);
    EXPECT_LT(after.fraction, 0.01f);
    EXPECT_NEAR(after.offset.x, jx, 0.002);
    EXPECT_NEAR(after.offset.y, jy, 0.002);
    EXPECT_GT(std::hypot(before.offset.x - jx, before.offset.y - jy), 0.05);
  }
  // Each cycle flies its own way: cycle 0 heads at 1.20 rad, cycle 1 at 5.37 rad.
  const auto heading = [&](int n) {
    // This time puts the spark a fifth of the way into cycle n. Drag leaves the direction alone
    // and the sag is still small so early, so the angle seen from the jitter point is close to the
    // throw angle.
    const particles::Spark s = particles::spark(24301, 0, static_cast<float>((n - phase + 0.2) * period));
    return std::atan2(s.offset.y - jy, s.offset.x - jx);
  };
  EXPECT_NEAR(heading(0), 1.20, 0.1);
  // atan2 answers in -pi..pi, so 5.37 is compared one full turn lower, at about -0.91.
  EXPECT_NEAR(heading(1), 5.37 - 2 * 3.14159265, 0.1);
}

TEST(Spark, StaysInItsFieldOverManyCycles) {
  for (uint32_t i = 0; i < 48; ++i) {
    for (int k = 0; k < 400; ++k) {
      const particles::Spark s = particles::spark(24301, i, 0.037f * static_cast<float>(k));
      ASSERT_GE(s.fraction, 0.0f);
      ASSERT_LT(s.fraction, 1.0f);
      // At most 0.35 of the furthest flight (1.6 / 1.6) plus 0.15 of jitter across, and
      // the sag of the longest cycle (1.3 s) below.
      ASSERT_LE(std::fabs(s.offset.x), 0.5f + 1e-6f);
      ASSERT_LE(s.offset.y, 0.5f + 1e-6f);
      // The sag only pulls downwards, so this bound is looser than the upper one: -0.35 * 1.2028 -
      // 0.15, about -0.571.
      ASSERT_GE(s.offset.y, -0.35f * (1.0f + 0.12f * 1.69f) - 0.15f - 1e-6f);
    }
  }
}

TEST(Spark, ExtremeTimesSaturateTheCycleNumber) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float t : {1e30f, -1e30f, 3e9f, -3e9f}) {
    // At 3e9 s and at most 1.3 s per cycle the count passes 2.3e9, beyond the int32 limit of about
    // 2.15e9, so the cycle number must saturate. Floats this large are whole numbers, which makes
    // the fraction 0 and leaves only the jitter in the offset.
    const particles::Spark s = particles::spark(24301, 1, t);
    EXPECT_TRUE(std::isfinite(s.offset.x)) << t;
    EXPECT_TRUE(std::isfinite(s.offset.y)) << t;
  }
  // Not-a-number and infinite times give cycle 0 and the largest cycle, without overflow.
  for (float t : {std::nanf(""), inf, -inf}) (void)particles::spark(24301, 1, t);
}

TEST(Spark, AlphaAndWhitening) {
  struct Case {
    float fraction, alpha, whiten;
  };
  // The rows outside 0..1 exercise the clamps: at -0.5 the raw values are 1.5 and 2. Whitening
  // runs out at half the cycle, twice as fast as the opacity.
  const Case cases[] = {
      {-0.5f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {0.25f, 0.75f, 0.5f}, {0.5f, 0.5f, 0.0f},
      {0.9f, 0.1f, 0.0f},  {1.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(particles::spark_alpha(c.fraction), c.alpha) << c.fraction;
    EXPECT_FLOAT_EQ(particles::spark_whiten(c.fraction), c.whiten) << c.fraction;
  }
}

TEST(SparkOffset, KnownValueAndTheSparkCycleShape) {
  const wispgen::Point o = particles::spark_offset(3, 4, 0.7f);
  EXPECT_NEAR(o.x, -0.20624109835015067, 2e-6);
  EXPECT_NEAR(o.y, -0.03937330405244998, 2e-6);
  // Exact equality works here because both the distance and the sag are 0 at t = 0, and a -0 from
  // a negative cosine still compares equal to 0.
  EXPECT_EQ(particles::spark_offset(3, 4, 0.0f), (wispgen::Point{0.0f, 0.0f}));
}

TEST(Burst, LifeFlashAndSparks) {
  const struct {
    float age;
    bool alive;
    float flash;
  } cases[] = {{-0.01f, false, 1.0f}, {0.0f, true, 1.0f},  {0.125f, true, 0.5f}, {0.25f, true, 0.0f},
               {0.6f, true, 0.0f},    {1.1699f, true, 0.0f}, {1.17f, false, 0.0f}, {3.0f, false, 0.0f}};
  // The flash does not look at whether the burst is alive, so age -0.01 gives a dead burst with a
  // full flash. The end of life is exclusive: 1.17 itself is already dead.
  for (const auto& c : cases) {
    EXPECT_EQ(particles::burst_alive(c.age), c.alive) << c.age;
    EXPECT_FLOAT_EQ(particles::burst_flash(c.age), c.flash) << c.age;
  }
  // The life is 0.9 * (0.7 + 0.6 u), which for u in 0..1 spans 0.63 to 1.17 s, so a spark does not
  // outlast its burst. It has its own stream, which leaves the flight draws equal to those of
  // spark_offset.
  const particles::BurstSpark s = particles::burst_spark(3, 4, 0.5f);
  EXPECT_NEAR(s.offset.x, -0.23600212329856987, 2e-6);
  EXPECT_NEAR(s.offset.y, -0.01976999090397747, 2e-6);
  EXPECT_NEAR(s.life_fraction, 0.547665223561104, 2e-6);
  // A burst spark flies 1.4 times the puff of the same seed and index.
  const wispgen::Point puff = particles::spark_offset(3, 4, 0.5f);
  EXPECT_NEAR(s.offset.x, 1.4f * puff.x, 1e-6);
  EXPECT_NEAR(s.offset.y, 1.4f * puff.y, 1e-6);
}

TEST(Mote, DriftsAroundItsPlace) {
  // bx and by are the fixed place and period is the time of one turn. The angle advances by a
  // quarter turn per second times a factor of 1 or 2, hence 4 s or 2 s; the direction of travel
  // does not change it.
  const struct {
    uint32_t index;
    double x, y, size;
    bool flag;
    double bx, by, period;
  } cases[] = {
      {0, -0.9529618059657925, 0.017963985339513426, 0.0090993891954422, false, -0.966179609298706, 0.031028008460998513, 2.0},
      {1, 0.6732261740917935, 0.27841363731862545, 0.006332539319992066, true, 0.6635169982910156, 0.26634904146194455, 2.0},
      {2, -0.51265692716179, -0.38846062735947645, 0.009872261106967926, false, -0.495464563369751, -0.37116408348083496, 4.0},
      {3, -0.7694460968258028, -0.01102555308003241, 0.008180933594703675, true, -0.7601361274719238, -0.0002968132495880238, 4.0},
  };
  for (const auto& c : cases) {
    const particles::Mote m = particles::mote(8, c.index, 1.3f);
    EXPECT_NEAR(m.offset.x, c.x, 2e-6) << c.index;
    EXPECT_NEAR(m.offset.y, c.y, 2e-6) << c.index;
    EXPECT_NEAR(m.size, c.size, 1e-7) << c.index;
    EXPECT_EQ(m.flag, c.flag) << c.index;
    // Within 0.03 of its place, returning after one turn of the figure of eight.
    for (float t = 0.0f; t < 5.0f; t += 0.1f) {
      const wispgen::Point o = particles::mote_offset(8, c.index, t);
      ASSERT_LE(std::hypot(o.x - c.bx, o.y - c.by), 0.03 + 1e-6);
    }
    const wispgen::Point a = particles::mote_offset(8, c.index, 0.5f);
    const wispgen::Point b = particles::mote_offset(8, c.index, 0.5f + static_cast<float>(c.period));
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
  }
}

}  // namespace

}  // namespace particles_test
