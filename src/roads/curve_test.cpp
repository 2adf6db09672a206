#include "roads/curve.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "roads/plan.h"
#include "roads/road.h"

namespace curve_test {

namespace {

using vector::Vector;
using wayweave::curve::circumradius;
using wayweave::curve::fillet;
using wayweave::curve::FilletSettings;
using wayweave::curve::ring;
using wayweave::curve::setbacks;
using wayweave::curve::straight;
using wayweave::curve::sweep;
using wayweave::curve::turn_between;
using wayweave::road::flat_distance;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float flat_length(Vector a) { return std::sqrt(a.x * a.x + a.y * a.y); }

// Every flat gap between consecutive points is at most `step` (with a little slack).
void expect_gaps_at_most(const std::vector<Vector>& pts, float step) {
  for (std::size_t i = 1; i < pts.size(); ++i) {
    EXPECT_LE(flat_distance(pts[i - 1], pts[i]), step * 1.0001f) << "gap " << i;
  }
}

// ---- straight ------------------------------------------------------------------------

TEST(Straight, EmptyListReceivesJustTheTarget) {
  std::vector<Vector> list;
  straight(list, {5, 6, 7}, 1.0f);
  EXPECT_EQ(list, (std::vector<Vector>{{5, 6, 7}}));
}

TEST(Straight, TargetCloserThanOneCentimetreAppendsNothing) {
  std::vector<Vector> list{{0, 0, 0}};
  straight(list, {0.005f, 0.005f, 0}, 0.001f);
  EXPECT_EQ(list.size(), 1u);
  // Only the flat distance counts: a target straight above appends nothing either.
  straight(list, {0, 0, 50}, 1.0f);
  EXPECT_EQ(list.size(), 1u);
  // 0.01 m itself is not closer than 0.01 m.
  straight(list, {0.01f, 0, 0}, 1.0f);
  EXPECT_EQ(list.size(), 2u);
}

TEST(Straight, FillsInEqualStepsWithInterpolatedHeight) {
  std::vector<Vector> list{{-1, -1, -1}, {0, 0, 0}};
  straight(list, {250, 0, 30}, 100.0f);
  ASSERT_EQ(list.size(), 5u);  // ⌈250 / 100⌉ = 3 appended
  EXPECT_EQ(list[0], (Vector{-1, -1, -1}));
  EXPECT_EQ(list[1], (Vector{0, 0, 0}));
  const Vector d{250, 0, 30};
  EXPECT_EQ(list[2], d * (1.0f / 3.0f));
  EXPECT_EQ(list[3], d * (2.0f / 3.0f));
  EXPECT_EQ(list[4], (Vector{250, 0, 30}));
  expect_gaps_at_most(std::vector<Vector>(list.begin() + 1, list.end()), 100.0f);
}

TEST(Straight, ExactMultipleAndLargeStep) {
  std::vector<Vector> list{{10, 10, 0}};
  straight(list, {10, 210, 0}, 100.0f);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], (Vector{10, 110, 0}));
  EXPECT_EQ(list[2], (Vector{10, 210, 0}));

  std::vector<Vector> one{{0, 0, 0}};
  straight(one, {30, 40, 0}, 1000.0f);
  EXPECT_EQ(one, (std::vector<Vector>{{0, 0, 0}, {30, 40, 0}}));
}

TEST(Straight, CountSaturatesToAtLeastOne) {
  // A negative or NaN step gives a count of 0, raised to 1.
  for (const float step : {-5.0f, kNan}) {
    std::vector<Vector> list{{0, 0, 0}};
    straight(list, {30, 40, 2}, step);
    EXPECT_EQ(list, (std::vector<Vector>{{0, 0, 0}, {30, 40, 2}})) << step;
  }
}

// ---- turn_between, circumradius -------------------------------------------------------

TEST(TurnBetween, SignedFlatAngle) {
  EXPECT_EQ(turn_between({1, 0, 0}, {0, 1, 0}), std::atan2(1.0f, 0.0f));
  EXPECT_FLOAT_EQ(turn_between({1, 0, 0}, {0, 1, 0}), kPi / 2);
  EXPECT_FLOAT_EQ(turn_between({1, 0, 0}, {0, -1, 0}), -kPi / 2);
  EXPECT_FLOAT_EQ(turn_between({1, 0, 0}, {-1, 0, 0}), kPi);
  EXPECT_EQ(turn_between({2, 0, 9}, {5, 0, -3}), 0.0f);  // z is not read
  EXPECT_FLOAT_EQ(turn_between({1, 1, 0}, {0, 3, 0}), kPi / 4);
  EXPECT_FLOAT_EQ(turn_between({0, 3, 0}, {1, 1, 0}), -kPi / 4);
}

TEST(Circumradius, RightAndEquilateralTriangles) {
  EXPECT_FLOAT_EQ(circumradius({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), 2.5f);
  EXPECT_FLOAT_EQ(circumradius({0, 0, 7}, {4, 0, -7}, {0, 3, 100}), 2.5f);  // flat
  EXPECT_FLOAT_EQ(circumradius({0, 0, 0}, {2, 0, 0}, {1, std::sqrt(3.0f), 0}), 2.0f / std::sqrt(3.0f));
  // Orientation does not matter.
  EXPECT_EQ(circumradius({0, 0, 0}, {4, 0, 0}, {0, 3, 0}), circumradius({0, 0, 0}, {0, 3, 0}, {4, 0, 0}) * 1.0f);
}

TEST(Circumradius, CollinearOrCoincidentPointsAreInfinite) {
  EXPECT_EQ(circumradius({0, 0, 0}, {1, 1, 0}, {5, 5, 0}), kInf);
  EXPECT_EQ(circumradius({0, 0, 0}, {10, 0, 0}, {-3, 0, 0}), kInf);
  EXPECT_EQ(circumradius({1, 1, 0}, {1, 1, 0}, {1, 1, 0}), kInf);
  EXPECT_EQ(circumradius({0, 0, 0}, {0, 0, 5}, {3, 0, 0}), kInf);  // a and b flat-coincide
  // Twice the area just below 0.000001: infinite; just above: finite.
  EXPECT_EQ(circumradius({0, 0, 0}, {1, 0, 0}, {0, 0.0000009f, 0}), kInf);
  EXPECT_TRUE(std::isfinite(circumradius({0, 0, 0}, {1, 0, 0}, {0, 0.0000011f, 0})));
}

// ---- setbacks ------------------------------------------------------------------------

TEST(Setbacks, WantedSetbackWhenTheSegmentsAreLong) {
  const std::vector<Vector> p{{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}};
  const std::vector<float> sb = setbacks(p, {kPi / 2}, 100.0f);
  ASSERT_EQ(sb.size(), 1u);
  EXPECT_EQ(sb[0], 100.0f * std::tan(kPi / 4));
}

TEST(Setbacks, ShrinksToTheSegmentBesideALoneCorner) {
  const std::vector<Vector> p{{0, 0, 0}, {50, 0, 0}, {50, 1000, 0}};
  EXPECT_EQ(setbacks(p, {kPi / 2}, 1000.0f), (std::vector<float>{50.0f}));
  const std::vector<Vector> q{{0, 0, 0}, {500, 0, 0}, {500, 30, 0}};
  EXPECT_EQ(setbacks(q, {kPi / 2}, 1000.0f), (std::vector<float>{30.0f}));
}

TEST(Setbacks, NeighbouringCornersSplitTheirCommonSegment) {
  const std::vector<Vector> p{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {200, 100, 0}};
  // Equal wanted setbacks: half each.
  const std::vector<float> even = setbacks(p, {kPi / 2, -kPi / 2}, 1000.0f);
  ASSERT_EQ(even.size(), 2u);
  EXPECT_FLOAT_EQ(even[0], 50.0f);
  EXPECT_FLOAT_EQ(even[1], 50.0f);
  // Unequal: in proportion to the wanted setbacks.
  const float w0 = 1000.0f * std::tan(kPi / 4), w1 = 1000.0f * std::tan(kPi / 8);
  const std::vector<float> split = setbacks(p, {kPi / 2, -kPi / 4}, 1000.0f);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0], 100.0f * w0 / (w1 + w0));
  EXPECT_EQ(split[1], 100.0f * w1 / (w0 + w1));
  EXPECT_NEAR(split[0] + split[1], 100.0f, 0.001f);
  // Small radius: the wanted setbacks fit and are kept.
  const std::vector<float> small = setbacks(p, {kPi / 2, -kPi / 4}, 10.0f);
  EXPECT_EQ(small[0], 10.0f * std::tan(kPi / 4));
  EXPECT_EQ(small[1], 10.0f * std::tan(kPi / 8));
}

TEST(Setbacks, ShareDenominatorIsFloored) {
  // Two neighbouring corners with no turn: wanted 0 and 0, denominator max(0, 0.001).
  const std::vector<Vector> p{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}};
  EXPECT_EQ(setbacks(p, {0.0f, 0.0f}, 1000.0f), (std::vector<float>{0.0f, 0.0f}));
}

TEST(Setbacks, MinimumIgnoresNan) {
  const std::vector<Vector> p{{0, 0, 0}, {30, 0, 0}, {30, 50, 0}};
  EXPECT_EQ(setbacks(p, {kNan}, 100.0f), (std::vector<float>{30.0f}));
  // An infinite radius times tan(0) is NaN too.
  EXPECT_EQ(setbacks(p, {0.0f}, kInf), (std::vector<float>{30.0f}));
}

TEST(Setbacks, OneEntryPerCorner) {
  EXPECT_TRUE(setbacks({}, {}, 10.0f).empty());
  EXPECT_TRUE(setbacks({{0, 0, 0}, {1, 0, 0}}, {1.0f}, 10.0f).empty());
  const std::vector<Vector> p{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {200, 100, 0}};
  EXPECT_EQ(setbacks(p, {kPi / 2}, 10.0f).size(), 1u);
  EXPECT_EQ(setbacks(p, {kPi / 2, 1.0f, 1.0f}, 10.0f).size(), 2u);
}

// ---- fillet --------------------------------------------------------------------------

TEST(Fillet, EmptyAndSinglePoint) {
  EXPECT_TRUE(fillet({}, {100, 0.1f, 10}).empty());
  EXPECT_EQ(fillet({{1, 2, 3}}, {100, 0.1f, 10}), (std::vector<Vector>{{1, 2, 3}}));
}

TEST(Fillet, TwoPointsAreFilledStraight) {
  const std::vector<Vector> out = fillet({{0, 0, 0}, {250, 0, 25}}, {100, 0.1f, 100});
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.front(), (Vector{0, 0, 0}));
  EXPECT_EQ(out[1], (Vector{250, 0, 25}) * (1.0f / 3.0f));
  EXPECT_EQ(out.back(), (Vector{250, 0, 25}));
}

TEST(Fillet, ThreeCollinearPointsGiveTheEndsFilledStraight) {
  const std::vector<Vector> in{{0, 0, 0}, {100, 50, 0}, {500, 250, 0}};
  const FilletSettings s{1000, 0.02f, 100};
  const std::vector<Vector> out = fillet(in, s);
  // The middle point is dropped: the same as filling the two ends.
  std::vector<Vector> expected{in.front()};
  straight(expected, in.back(), s.step);
  expected.back() = in.back();
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.size(), 1u + 6u);  // ⌈559.0 / 100⌉ = 6
  expect_gaps_at_most(out, s.step);
}

TEST(Fillet, DuplicatedPointsAreDroppedFirst) {
  const std::vector<Vector> in{{0, 0, 0}, {0.0005f, 0, 0}, {0, 0.0007f, 9}, {100, 0, 0}, {100, 0.0009f, 0}};
  const std::vector<Vector> out = fillet(in, {1000, 0.02f, 100});
  // Kept: (0, 0) and (100, 0), so no corner; the end is the last input point exactly.
  EXPECT_EQ(out, (std::vector<Vector>{{0, 0, 0}, {100, 0.0009f, 0}}));
}

TEST(Fillet, StraightThroughRunsAreRemoved) {
  const std::vector<Vector> in{{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {30, 30, 0}};
  const FilletSettings s{10, 0.1f, 1000};
  const std::vector<Vector> out = fillet(in, s);
  // One corner at (30, 0): start, entry point, 16 arc points (the last being the exit), end.
  const std::size_t m = static_cast<std::size_t>(std::ceil((kPi / 2) / 0.1f));
  ASSERT_EQ(m, 16u);
  ASSERT_EQ(out.size(), 1u + 1u + m + 1u);
  const float sb = 10.0f * std::tan(kPi / 4);
  EXPECT_EQ(out[0], (Vector{0, 0, 0}));
  EXPECT_EQ(out[1], (Vector{30.0f - sb, 0, 0}));
  EXPECT_EQ(out[1 + m], (Vector{30, sb, 0}));
  EXPECT_EQ(out.back(), (Vector{30, 30, 0}));
}

// Checks a single rounded corner: arc points at radius r around the centre.
void expect_arc(const std::vector<Vector>& out, std::size_t first, std::size_t count, Vector centre, float r) {
  for (std::size_t i = first; i < first + count; ++i) {
    EXPECT_NEAR(flat_distance(out[i], centre), r, 0.01f) << i;
  }
}

TEST(Fillet, LeftCorner) {
  const std::vector<Vector> in{{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}};
  const FilletSettings s{100, 0.1f, 50};
  const std::vector<Vector> out = fillet(in, s);
  // Start, 18 straight points to (900, 0), 16 arc points ending at the exit (1000, 100),
  // 18 straight points to the end.
  ASSERT_EQ(out.size(), 1u + 18u + 16u + 18u);
  EXPECT_EQ(out.front(), in.front());
  EXPECT_EQ(out.back(), in.back());
  EXPECT_NEAR(out[18].x, 900.0f, 0.001f);
  EXPECT_EQ(out[18].y, 0.0f);
  expect_arc(out, 18, 17, {900, 100, 0}, 100.0f);
  EXPECT_NEAR(out[34].x, 1000.0f, 0.001f);
  EXPECT_NEAR(out[34].y, 100.0f, 0.001f);
  for (std::size_t i = 19; i < 34; ++i) {
    EXPECT_GT(out[i].x, 900.0f) << i;
    EXPECT_LT(out[i].x, 1000.0f) << i;
    EXPECT_GT(out[i].y, 0.0f) << i;  // inside the corner, to the left of the first leg
    EXPECT_LT(out[i].y, 100.0f) << i;
  }
  expect_gaps_at_most(out, s.step);
  // Successive chords turn by at most the angle step.
  for (std::size_t i = 2; i < out.size(); ++i) {
    EXPECT_LE(std::fabs(turn_between(out[i - 1] - out[i - 2], out[i] - out[i - 1])), s.angle_step + 0.0001f) << i;
  }
}

TEST(Fillet, RightCornerMirrorsTheLeftOne) {
  const FilletSettings s{100, 0.1f, 50};
  const std::vector<Vector> left = fillet({{0, 0, 0}, {1000, 0, 0}, {1000, 1000, 0}}, s);
  const std::vector<Vector> right = fillet({{0, 0, 0}, {1000, 0, 0}, {1000, -1000, 0}}, s);
  ASSERT_EQ(left.size(), right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    EXPECT_EQ(right[i].x, left[i].x) << i;
    EXPECT_EQ(right[i].y, -left[i].y) << i;
  }
}

TEST(Fillet, ArcShrinksToFitAShortSegment) {
  const std::vector<Vector> in{{0, 0, 0}, {50, 0, 0}, {50, 1000, 0}};
  const std::vector<Vector> out = fillet(in, {1000, 0.1f, 100});
  // Setback 50: the entry point is the start itself, so no straight point is added before
  // the arc, whose radius becomes 50 around (0, 50).
  ASSERT_GE(out.size(), 17u);
  EXPECT_EQ(out[0], in[0]);
  expect_arc(out, 0, 17, {0, 50, 0}, 50.0f);
  EXPECT_NEAR(out[16].x, 50.0f, 0.001f);
  EXPECT_NEAR(out[16].y, 50.0f, 0.001f);
  EXPECT_EQ(out.back(), in.back());
  EXPECT_EQ(out.size(), 17u + 10u);  // then ⌈950 / 100⌉ straight points
}

TEST(Fillet, HeightsFollowTheLegs) {
  const std::vector<Vector> in{{0, 0, 0}, {1000, 0, 100}, {1000, 1000, 300}};
  const std::vector<Vector> out = fillet(in, {100, 0.1f, 50});
  ASSERT_EQ(out.size(), 1u + 18u + 16u + 18u);
  // Entry height c.z − sb·(c.z − a.z) / L_in = 90; the straight points interpolate toward it.
  EXPECT_NEAR(out[18].z, 90.0f, 0.001f);
  EXPECT_NEAR(out[9].z, 45.0f, 0.001f);
  // The arc stays at the entry height; the exit takes the outgoing leg's height.
  for (std::size_t i = 19; i < 34; ++i) EXPECT_EQ(out[i].z, out[18].z) << i;
  EXPECT_NEAR(out[34].z, 120.0f, 0.001f);
  EXPECT_EQ(out.back(), in.back());
}

TEST(Fillet, NeighbouringCornersShareTheirSegment) {
  const std::vector<Vector> in{{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {200, 100, 0}};
  const std::vector<Vector> out = fillet(in, {1000, 0.1f, 10});
  EXPECT_EQ(out.front(), in.front());
  EXPECT_EQ(out.back(), in.back());
  // Both corners take setback 50: the first arc ends where the second begins, at (100, 50).
  bool found = false;
  for (const Vector& v : out) {
    if (std::fabs(v.x - 100.0f) < 0.001f && std::fabs(v.y - 50.0f) < 0.001f) found = true;
  }
  EXPECT_TRUE(found);
  expect_gaps_at_most(out, 10.0f);
}

TEST(Fillet, DirtTrack) {
  const std::vector<Vector> in{{0, -400, 0}, {-1200, -1500, 0}, {-2400, -3400, 0}};
  const FilletSettings s{1500, 0.02f, 100};
  const std::vector<Vector> out = fillet(in, s);
  EXPECT_EQ(out.front(), in.front());
  EXPECT_EQ(out.back(), in.back());
  expect_gaps_at_most(out, s.step);
  for (std::size_t i = 2; i < out.size(); ++i) {
    EXPECT_LE(std::fabs(turn_between(out[i - 1] - out[i - 2], out[i] - out[i - 1])), s.angle_step + 0.0001f) << i;
  }
  for (const Vector& v : out) EXPECT_EQ(v.z, 0.0f);
  // The same input gives the same output.
  EXPECT_EQ(fillet(in, s), out);
}

// ---- sweep ---------------------------------------------------------------------------

TEST(Sweep, ZeroBendIsAStraightLine) {
  const std::vector<Vector> out = sweep({0, 0, 0}, {100, 0, 0}, 0.0f, 40.0f);
  EXPECT_EQ(out, (std::vector<Vector>{{0, 0, 0}, {25, 0, 0}, {50, 0, 0}, {75, 0, 0}, {100, 0, 0}}));
}

TEST(Sweep, PositiveBendGoesLeftOfTheChord) {
  const Vector from{0, 0, 0}, to{100, 0, 10};
  const std::vector<Vector> out = sweep(from, to, 0.1f, 40.0f);
  const Vector d = to - from;
  const float m = vector::length(d);
  const Vector c{50.0f + (-d.y / m) * (m * 0.1f), 0.0f + (d.x / m) * (m * 0.1f), 5.0f};
  // |c − from| and |to − c| are about 51.2: two points per half, then `to`.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], from);
  EXPECT_EQ(out[2], c);
  EXPECT_EQ(out[4], to);
  EXPECT_NEAR(c.y, 10.0f, 0.0001f);
  EXPECT_GT(out[1].y, 0.0f);
  EXPECT_GT(out[3].y, 0.0f);

  const std::vector<Vector> mirrored = sweep(from, to, -0.1f, 40.0f);
  ASSERT_EQ(mirrored.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(mirrored[i].x, out[i].x) << i;
    EXPECT_EQ(mirrored[i].y, -out[i].y) << i;
    EXPECT_EQ(mirrored[i].z, out[i].z) << i;
  }
}

TEST(Sweep, CatmullRomHalves) {
  const Vector from{0, 0, 0}, to{100, 0, 0};
  const std::vector<Vector> out = sweep(from, to, 0.2f, 10.0f);
  const Vector c{50, 20, 0};
  const float na = std::ceil(vector::length(c - from) / 10.0f);
  ASSERT_EQ(na, 6.0f);
  ASSERT_EQ(out.size(), 6u + 6u + 1u);
  // First half, t = 1/6: P0 = 2·from − c, P1 = from, P2 = c, P3 = to.
  const float t = 1.0f / 6.0f;
  auto cr = [&](float p0, float p1, float p2, float p3) {
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * (t * t) +
                   (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * (t * t * t));
  };
  EXPECT_EQ(out[1].x, cr(-50.0f, 0.0f, 50.0f, 100.0f));
  EXPECT_EQ(out[1].y, cr(-20.0f, 0.0f, 20.0f, 0.0f));
  // Second half, t = 1/6: P0 = from, P1 = c, P2 = to, P3 = 2·to − c.
  EXPECT_EQ(out[7].x, cr(0.0f, 50.0f, 100.0f, 150.0f));
  EXPECT_EQ(out[7].y, cr(0.0f, 20.0f, 0.0f, -20.0f));
  EXPECT_EQ(out[6], c);
  EXPECT_EQ(out.back(), to);
  // The two halves are symmetric about x = 50.
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].x, 100.0f - out[out.size() - 1 - i].x, 0.001f) << i;
    EXPECT_NEAR(out[i].y, out[out.size() - 1 - i].y, 0.001f) << i;
  }
}

TEST(Sweep, ShortChordUsesUnitFloor) {
  // A chord shorter than 1: the side offset is bend · (−d.y, d.x), and one point per half.
  const std::vector<Vector> out = sweep({0, 0, 0}, {0.5f, 0, 0}, 1.0f, 40.0f);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], (Vector{0.25f, 0.5f, 0}));
  // Same points: a single-point-per-half sweep.
  const std::vector<Vector> same = sweep({3, 4, 5}, {3, 4, 5}, 0.5f, 40.0f);
  EXPECT_EQ(same, (std::vector<Vector>{{3, 4, 5}, {3, 4, 5}, {3, 4, 5}}));
}

// ---- ring ----------------------------------------------------------------------------

TEST(Ring, QuarterSteps) {
  const std::vector<Vector> out = ring({1, 2, 3}, 10.0f, 0.0f, kPi / 2);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], (Vector{11, 2, 3}));
  EXPECT_NEAR(out[1].x, 1.0f, 0.0001f);
  EXPECT_NEAR(out[1].y, 12.0f, 0.0001f);
  EXPECT_NEAR(out[2].x, -9.0f, 0.0001f);
  EXPECT_NEAR(out[3].y, -8.0f, 0.0001f);
  EXPECT_NEAR(out[4].x, out[0].x, 0.0001f);
  EXPECT_NEAR(out[4].y, out[0].y, 0.0001f);
  for (const Vector& v : out) EXPECT_EQ(v.z, 3.0f);
}

TEST(Ring, PhaseAndCount) {
  const std::vector<Vector> out = ring({0, 0, 0}, 5.0f, kPi, 1.0f);
  ASSERT_EQ(out.size(), 8u);  // ⌈2π⌉ = 7 steps, 8 points
  EXPECT_NEAR(out[0].x, -5.0f, 0.0001f);
  EXPECT_NEAR(out[0].y, 0.0f, 0.0001f);
  EXPECT_NEAR(out[7].x, out[0].x, 0.0001f);
  EXPECT_NEAR(out[7].y, out[0].y, 0.0001f);
  const float a1 = kPi + 1.0f * (2.0f * kPi) / 7.0f;
  EXPECT_EQ(out[1].x, 5.0f * std::cos(a1));
  EXPECT_EQ(out[1].y, 5.0f * std::sin(a1));
  for (const Vector& v : out) EXPECT_NEAR(flat_length(v), 5.0f, 0.0001f);
}

// ---- plan::distinct ------------------------------------------------------------------

TEST(Distinct, EmptyListIsDistinct) {
  EXPECT_TRUE(wayweave::plan::distinct({}, {1, 0, 0}, 0.6f));
}

TEST(Distinct, FalseWithinTheAngle) {
  const Vector d{1, 0, 0};
  const std::vector<Vector> near{{std::cos(0.7f), std::sin(0.7f), 0}, {std::cos(-0.5f), std::sin(-0.5f), 0}};
  EXPECT_FALSE(wayweave::plan::distinct(near, d, 0.6f));
  const std::vector<Vector> far{{std::cos(0.7f), std::sin(0.7f), 0}, {-1, 0, 0}, {0, 1, 0}};
  EXPECT_TRUE(wayweave::plan::distinct(far, d, 0.6f));
}

TEST(Distinct, AngleEqualToTheLimitIsNotDistinct) {
  const Vector d{1, 0, 0};
  const Vector v{std::cos(0.6f), std::sin(0.6f), 0};
  const float between = std::acos(v.x * d.x + v.y * d.y);
  EXPECT_FALSE(wayweave::plan::distinct({v}, d, between));
  EXPECT_TRUE(wayweave::plan::distinct({v}, d, std::nextafter(between, 0.0f)));
}

TEST(Distinct, FlatClampedAndNan) {
  const Vector d{1, 0, 0};
  // z is not read: (0, 0, 1) is 90° from d in the flat.
  EXPECT_TRUE(wayweave::plan::distinct({{0, 0, 1}}, d, 0.6f));
  // A dot product beyond 1 is clamped: angle 0.
  EXPECT_FALSE(wayweave::plan::distinct({{2, 0, 0}}, d, 0.0f));
  EXPECT_TRUE(wayweave::plan::distinct({{-2, 0, 0}}, d, 3.0f));
  // A NaN angle is not greater than the limit.
  EXPECT_FALSE(wayweave::plan::distinct({{kNan, 0, 0}}, d, 0.6f));
  EXPECT_FALSE(wayweave::plan::distinct({{-1, 0, 0}}, d, kNan));
}

}  // namespace

}  // namespace curve_test
