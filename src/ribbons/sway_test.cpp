#include "ribbons/sway.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace sway_test {

namespace {

using wispgen::Point;
using wispgen::sway::Field;

double identity(double t) { return t; }
double square(double t) { return t * t; }

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(Cycles, ALoopReturnsToItsStartingPhase) {
  for (double rate : {1.0, 1.7, 0.3}) {
    for (double t : {0.75, 1.5, -0.5}) {
      EXPECT_EQ(wispgen::cycles(identity, true, 3.0, t, rate), wispgen::cycles(identity, true, 3.0, t + 3.0, rate))
          << rate << " " << t;
      EXPECT_EQ(wispgen::cycles(square, true, 2.0, t, rate), wispgen::cycles(square, true, 2.0, t - 2.0, rate));
    }
  }
}

TEST(Cycles, PhasesWithAndWithoutLoop) {
  // A loop of 3 s at 1.7 cycles a second holds 5 whole cycles: 5 t / 3.
  EXPECT_FLOAT_EQ(wispgen::cycles(identity, true, 3.0, 0.75, 1.7), 0.25f);
  EXPECT_FLOAT_EQ(wispgen::cycles(identity, true, 3.0, -0.75, 1.7), 0.75f);
  // Just before the seam the phase is about to close on a whole cycle.
  EXPECT_GT(wispgen::cycles(identity, true, 3.0, 3.0 - 1e-6, 1.7), 0.999f);
  // No cycle in a loop: phase 0.
  EXPECT_EQ(wispgen::cycles(identity, true, 3.0, 1.1, 0.0), 0.0f);
  EXPECT_EQ(wispgen::cycles(identity, true, 0.0, 1.1, 2.0), 0.0f);
  // Unlooped: rate warp(time).
  EXPECT_FLOAT_EQ(wispgen::cycles(identity, false, 3.0, 2.25, 2.0), 0.5f);
  EXPECT_FLOAT_EQ(wispgen::cycles(square, false, 0.0, 1.5, 1.0), 0.25f);
  EXPECT_FLOAT_EQ(wispgen::cycles(identity, false, 0.0, -0.25, 1.0), 0.75f);
  // A phase a hair below 1 does not round up to 1 as f32.
  EXPECT_EQ(wispgen::cycles(identity, false, 0.0, 1.0 - 1e-12, 1.0), 0.0f);
}

TEST(Travel, PositionsAndLaps) {
  const auto plain = wispgen::sway::travel(identity, 2.0, false, 4.0, 1.25);
  EXPECT_EQ(plain.position, 3.25);
  EXPECT_FALSE(plain.looped);
  EXPECT_EQ(plain.laps, 0);

  // warp(L) = 4.4 rounds to 4 laps; the position climbs 4 laps over the loop.
  const auto looped = wispgen::sway::travel(identity, 1.0, true, 4.4, 5.5);
  EXPECT_TRUE(looped.looped);
  EXPECT_EQ(looped.laps, 4);
  EXPECT_DOUBLE_EQ(looped.position, 1.0 + 1.1 * 4 / 4.4);
  // At least two laps; a loop that warps to nothing stays at the base.
  EXPECT_EQ(wispgen::sway::travel(identity, 0.0, true, 0.6, 0.3).laps, 2);
  EXPECT_DOUBLE_EQ(wispgen::sway::travel(identity, 0.0, true, 0.6, 0.3).position, 1.0);
  const auto flat = wispgen::sway::travel([](double) { return 0.0; }, 7.0, true, 3.0, 1.0);
  EXPECT_EQ(flat.position, 7.0);
  EXPECT_EQ(flat.laps, 2);
}

TEST(Field, NoneBelowTheSmallestAmplitude) {
  for (double a : {0.0, -1.0, 0x1p-150, std::nan("")}) {
    const Field f(a, 10.0, 0.5, 1, {0.0, false, 0});
    EXPECT_TRUE(f.is_none()) << a;
    EXPECT_EQ(f.offset({3.0f, 4.0f}), (Point{0.0f, 0.0f}));
    EXPECT_EQ(f.moved({3.0f, 4.0f}), (Point{3.0f, 4.0f}));
  }
  EXPECT_FALSE(Field(0x1p-149, 10.0, 0.5, 1, {0.0, false, 0}).is_none());
  EXPECT_TRUE(Field().is_none());
}

TEST(Field, SettingsAreKeptInRange) {
  struct Case {
    double scale, detail;
    float kept_scale, kept_detail, step;
  };
  const Case cases[] = {
      {0.2, -1.0, 1.0f, 0.0f, 1.5f},  {std::nan(""), std::nan(""), 1.0f, 0.0f, 1.5f},
      {120.0, 0.0, 120.0f, 0.0f, 8.0f}, {60.0, 0.5, 60.0f, 0.5f, 2.5f},
      {48.0, 3.0, 48.0f, 1.0f, 2.0f},  {300.0, 1.0, 300.0f, 1.0f, 8.0f},
  };
  for (const Case& c : cases) {
    const Field f(1.0, c.scale, c.detail, 5, {0.0, false, 0});
    EXPECT_EQ(f.scale(), c.kept_scale) << c.scale;
    EXPECT_EQ(f.detail(), c.kept_detail) << c.detail;
    EXPECT_FLOAT_EQ(f.step(), c.step) << c.scale;
  }
  const Field f(1.0, 1.0, 0.0, 5, {0.0, false, 0});  // step 1.5
  EXPECT_EQ(f.pieces(0.0f), 1u);
  EXPECT_EQ(f.pieces(-4.0f), 1u);
  EXPECT_EQ(f.pieces(std::nanf("")), 1u);
  EXPECT_EQ(f.pieces(10.0f), 7u);
  EXPECT_EQ(f.pieces(1e9f), 512u);
  EXPECT_EQ(Field().pieces(3.0f), 2u);
}

TEST(Field, OffsetsAreBoundedAndLoopWithTheirPeriod) {
  const Field f(2.5, 40.0, 0.6, 77, {0.25, true, 7});
  const Field later(2.5, 40.0, 0.6, 77, {7.25, true, 7});
  const Field other(2.5, 40.0, 0.6, 77, {3.25, true, 7});
  bool moved = false;
  for (int i = 0; i < 50; ++i) {
    const Point p{13.0f * static_cast<float>(i), -7.0f * static_cast<float>(i)};
    const Point o = f.offset(p);
    ASSERT_LE(std::fabs(o.x), 2.5f * 1.3f);
    ASSERT_LE(std::fabs(o.y), 2.5f * 1.3f);
    EXPECT_EQ(later.offset(p), o);
    moved |= other.offset(p) != o;
    const Point m = f.moved(p);
    EXPECT_EQ(m.x, p.x + o.x);
    EXPECT_EQ(m.y, p.y + o.y);
  }
  EXPECT_TRUE(moved);
  EXPECT_EQ(f.base_cell().cell, 0);
  EXPECT_EQ(f.detail_cell().cell, 0);
  EXPECT_EQ(f.detail_cell().period, 14);
  EXPECT_FLOAT_EQ(f.detail_cell().fraction, 0.5f);
}

TEST(Field, PeriodsZeroAndMinusOneRun) {
  const Point p{5.0f, 9.0f};
  // Period 0: not looped, as if no loop had been asked for.
  const Field zero(1.0, 10.0, 0.5, 3, {2.3, true, 0});
  EXPECT_FALSE(zero.base_cell().looped);
  EXPECT_EQ(zero.offset(p), Field(1.0, 10.0, 0.5, 3, {2.3, false, 0}).offset(p));
  // Period -1: one cell, so the base octave stands still.
  const Field a(1.0, 10.0, 0.0, 3, {0.3, true, -1}), b(1.0, 10.0, 0.0, 3, {9.7, true, -1});
  EXPECT_EQ(a.offset(p), b.offset(p));
  // The most negative period, huge times and saturated cells.
  for (double t : {0.0, 1e300, -1e300}) {
    const Point o = Field(1.0, 10.0, 1.0, 3, {t, true, kMin}).offset(p);
    EXPECT_TRUE(std::isfinite(o.x)) << t;
    EXPECT_TRUE(std::isfinite(o.y)) << t;
  }
}

}  // namespace

}  // namespace sway_test
