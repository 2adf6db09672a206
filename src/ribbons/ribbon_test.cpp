/*
 * Checks the ribbon geometry and pulse functions on small inputs whose answers can be worked out
 * by hand. Lines along x make edge offsets show up in y alone and sample positions in x alone.
 * Exact comparison serves where the values are representable, the tolerant forms where fractions
 * such as 0.41 round. The tests share no state: each builds its own polylines and output buffers.
 */
#include "ribbons/ribbon.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace ribbon_test {

namespace {

namespace ribbon = wispgen::ribbon;
using wispgen::Point;

TEST(PointAlong, EmptySingleAndInterpolated) {
  EXPECT_EQ(ribbon::point_along({}, 0.5f), (Point{0.0f, 0.0f}));
  const Point one[] = {{3.0f, 4.0f}};
  EXPECT_EQ(ribbon::point_along(one, 0.7f), one[0]);
  const Point line[] = {{0.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 4.0f}};
  // Fractions count vertices, not length. With three vertices 0.25 lands at 0.25 * 2 = 0.5,
  // halfway along the first segment, at (1, 0); by length it would be (1.5, 0).
  const struct {
    float t;
    Point at;
  } cases[] = {{-1.0f, {0.0f, 0.0f}}, {0.0f, {0.0f, 0.0f}}, {0.25f, {1.0f, 0.0f}},
               {0.5f, {2.0f, 0.0f}},  {0.75f, {2.0f, 2.0f}}, {1.0f, {2.0f, 4.0f}}, {3.0f, {2.0f, 4.0f}}};
  for (const auto& c : cases) EXPECT_EQ(ribbon::point_along(line, c.t), c.at) << c.t;
}

TEST(Ring, OutlinesLeftForwardThenRightBackward) {
  const Point line[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 0.0f}};
  const float widths[] = {0.5f, 1.0f, 2.0f};
  std::vector<Point> out(6);
  ASSERT_EQ(ribbon::ring(line, widths, out), 6u);
  // Point i's left edge is at index i and its right edge at 2n - 1 - i, so entries 2 and 3 are the
  // two sides of the last point.
  const std::vector<Point> expected = {{0.0f, 0.5f},  {1.0f, 1.0f},  {2.0f, 2.0f},
                                       {2.0f, -2.0f}, {1.0f, -1.0f}, {0.0f, -0.5f}};
  EXPECT_EQ(out, expected);

  // One point, or no room for two pairs: nothing.
  EXPECT_EQ(ribbon::ring(std::span(line, 1), widths, out), 0u);
  // Room for three points holds only one pair, and a ring needs two.
  std::vector<Point> small(3);
  EXPECT_EQ(ribbon::ring(line, widths, small), 0u);
  // The shortest of points, widths and room decides.
  EXPECT_EQ(ribbon::ring(line, std::span(widths, 2), out), 4u);

  // Coincident neighbours have no normal: both edge points are the centre point.
  const Point stuck[] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
  std::vector<Point> two(4);
  ASSERT_EQ(ribbon::ring(stuck, widths, two), 4u);
  for (const Point& p : two) EXPECT_EQ(p, (Point{1.0f, 1.0f}));
}

TEST(Resample, CopiesUpTo64AndPicksTheNearestBeyond) {
  std::array<Point, ribbon::kMaxSamples> out{};
  std::vector<Point> points;
  // Each x equals its index, so out[i].x tells which input was picked.
  for (int i = 0; i < 200; ++i) points.push_back({static_cast<float>(i), 0.0f});

  EXPECT_EQ(ribbon::resample(std::span(points.data(), 10), out), 10u);
  EXPECT_EQ(out[9].x, 9.0f);
  ASSERT_EQ(ribbon::resample(std::span(points.data(), 64), out), 64u);
  EXPECT_EQ(out[63].x, 63.0f);

  // 65 is the smallest count that is reduced. Sample i reads round(64 i / 63): 31 gives 31 and 32
  // gives 33, so one input is skipped and none repeats.
  ASSERT_EQ(ribbon::resample(std::span(points.data(), 65), out), 64u);
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(out[63].x, 64.0f);
  for (size_t i = 1; i < 64; ++i) EXPECT_GT(out[i].x, out[i - 1].x);

  ASSERT_EQ(ribbon::resample(points, out), 64u);
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(out[32].x, 101.0f);  // round(32 199 / 63) = round(101.08)
  EXPECT_EQ(out[63].x, 199.0f);
  EXPECT_EQ(ribbon::resample({}, out), 0u);
}

TEST(Pulse, SamplesAndRing) {
  const ribbon::PulseSamples s = ribbon::pulse_samples(0.5f, 2.0f);
  // The outer samples lie 0.09 either side of the centre.
  EXPECT_FLOAT_EQ(s.positions[0], 0.41f);
  EXPECT_FLOAT_EQ(s.positions[4], 0.5f);
  EXPECT_FLOAT_EQ(s.positions[8], 0.59f);
  EXPECT_EQ(s.half_widths[0], 0.0f);
  EXPECT_EQ(s.half_widths[8], 0.0f);
  // The middle half width is 1.2 times the given width, here 1.2 * 2.
  EXPECT_FLOAT_EQ(s.half_widths[4], 2.4f);
  // Near the ends the positions clamp and the envelope closes.
  const ribbon::PulseSamples end = ribbon::pulse_samples(0.02f, 2.0f);
  // 0.02 - 0.09 is below 0, so the first position is held at 0.
  EXPECT_EQ(end.positions[0], 0.0f);
  EXPECT_LT(end.half_widths[4], 0.05f);
  for (float w : ribbon::pulse_samples(1.0f, 2.0f).half_widths) EXPECT_EQ(w, 0.0f);

  std::array<Point, 18> out;
  const Point line[] = {{0.0f, 0.0f}, {10.0f, 0.0f}};
  ASSERT_EQ(ribbon::pulse_ring(line, 0.5f, 1.0f, out), 18u);
  // Entries 4 and 13 are the two sides of the middle sample. Entries 0 and 17 meet at the tip, at
  // 0.41 * 10, because the half width there is 0.
  EXPECT_FLOAT_EQ(out[4].x, 5.0f);
  EXPECT_FLOAT_EQ(out[4].y, 1.2f);
  EXPECT_FLOAT_EQ(out[13].y, -1.2f);
  EXPECT_FLOAT_EQ(out[0].x, 4.1f);
  EXPECT_FLOAT_EQ(out[17].x, 4.1f);

  // Empty: nine points at the origin; one point: its copies.
  ASSERT_EQ(ribbon::pulse_ring({}, 0.5f, 1.0f, out), 18u);
  for (const Point& p : out) EXPECT_EQ(p, (Point{0.0f, 0.0f}));
  const Point one[] = {{2.0f, 3.0f}};
  ASSERT_EQ(ribbon::pulse_ring(one, 0.5f, 1.0f, out), 18u);
  for (const Point& p : out) EXPECT_EQ(p, one[0]);
}

TEST(Pulse, BellAndSpan) {
  // Nine samples sit at exact eighths.
  const ribbon::Pulse pulse{0.5f, 0.25f};
  EXPECT_FLOAT_EQ(pulse.bell(4, 9), 1.6f);
  EXPECT_NEAR(pulse.bell(3, 9), 0.8f, 1e-6);  // half a width out: 1.6 cos^2(pi / 4)
  EXPECT_EQ(pulse.bell(2, 9), 0.0f);          // one width out
  EXPECT_EQ(pulse.bell(0, 9), 0.0f);
  // With one sample or none there is no n - 1 to divide by; sample 0 then counts as position 0,
  // where this pulse peaks.
  EXPECT_FLOAT_EQ((ribbon::Pulse{0.0f, 0.5f}.bell(0, 1)), 1.6f);
  EXPECT_FLOAT_EQ((ribbon::Pulse{0.0f, 0.5f}.bell(0, 0)), 1.6f);

  // Samples 3 to 5 are lit; the range takes one more on each side.
  const auto span = pulse.span(9);
  ASSERT_TRUE(span);
  // Samples 2 and 6 are exactly one width out and dark; they are the extra ones, and the end is
  // exclusive, hence 7.
  EXPECT_EQ(span->begin, 2u);
  EXPECT_EQ(span->end, 7u);
  // At an end the range is cut at the ribbon.
  const auto start = ribbon::Pulse{0.0f, 0.25f}.span(9);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->begin, 0u);
  // Samples 0 and 1 are lit and 2 is the extra one; nothing lies before 0.
  EXPECT_EQ(start->end, 3u);
  // No lit sample, or a range of one: none.
  EXPECT_FALSE((ribbon::Pulse{0.55f, 0.01f}.span(9)));
  EXPECT_FALSE((ribbon::Pulse{0.5f, 0.0f}.span(9)));
  EXPECT_FALSE(pulse.span(0));
  EXPECT_FALSE((ribbon::Pulse{0.0f, 1.0f}.span(1)));
}

TEST(Pulse, ChosenByChance) {
  int chosen = 0;
  for (uint32_t i = 0; i < 1000; ++i) {
    EXPECT_FALSE(ribbon::pulse_chosen(5, i, 0.0f));
    EXPECT_TRUE(ribbon::pulse_chosen(5, i, 1.0f));
    chosen += ribbon::pulse_chosen(5, i, 0.3f);
  }
  // 300 are expected, with a standard deviation near 14.5, so the bounds are about four deviations
  // out.
  EXPECT_GT(chosen, 240);
  EXPECT_LT(chosen, 360);
}

TEST(Outline, FeedsEveryPointAndClosesTheLoop) {
  const Point square[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  std::vector<Point> fed;
  ribbon::outline(square, [&](Point p) { fed.push_back(p); });
  ASSERT_EQ(fed.size(), 5u);
  EXPECT_EQ(fed[3], square[3]);
  EXPECT_EQ(fed[4], square[0]);
  fed.clear();
  // With no points there is no first point to repeat.
  ribbon::outline({}, [&](Point p) { fed.push_back(p); });
  EXPECT_TRUE(fed.empty());
}

}  // namespace

}  // namespace ribbon_test
