/*
 * Checks the canvas value types against hand-worked results, mostly through small case tables run
 * in one loop. Exact comparison is used where the float arithmetic gives the same bits on both
 * sides, and a tolerance where rounding may differ. Edge input gets its own cases: NaN
 * coordinates, zero lengths, a near-singular matrix and malformed colour text. The tests share no
 * state, so they can run in any order.
 */
#include "canvas/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace canvas {
namespace geometry_test {
namespace {

TEST(Transform2D, CacheKeyTellsBitPatternsApart) {
  const Transform2D id;
  const Transform2D neg_zero{1.0f, -0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  EXPECT_EQ(id, neg_zero);  // equal as values
  EXPECT_NE(id.cache_key(), neg_zero.cache_key());
  EXPECT_EQ(id.cache_key(), Transform2D::identity().cache_key());
  // FNV-1a of 24 bytes: 00 00 80 3f, then 0, 0, 1.0, 0, 0.
  uint64_t h = 0xcbf29ce484222325ull;
  // 1.0f is 0x3f800000, so this pins the order in which the hash takes each word: low byte first.
  const uint8_t bytes[24] = {0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0,
                             0, 0, 0x80, 0x3f, 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint8_t byte : bytes) h = (h ^ byte) * 0x100000001b3ull;
  EXPECT_EQ(id.cache_key(), h);
}

TEST(Transform2D, AverageScale) {
  // A rotation has rows of length 1 because cos² + sin² = 1; the translation (5, 6) in that case
  // must not count.
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  struct Case {
    Transform2D t;
    float expected;
  } cases[] = {
      {{c, s, -s, c, 5.0f, 6.0f}, 1.0f},
      {{2.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f}, 3.0f},
      // Rows, not axis images: hypot(a, c) = 1 and hypot(b, d) = sqrt(10).
      {{1.0f, 3.0f, 0.0f, 1.0f, 0.0f, 0.0f}, static_cast<float>((1.0 + std::sqrt(10.0f)) * 0.5)},
  };
  for (const Case& k : cases) EXPECT_NEAR(k.t.average_scale(), k.expected, 1e-6f);
}

TEST(Transform2D, DivisionAndInverse) {
  const Transform2D a{2.0f, 1.0f, -1.0f, 3.0f, 10.0f, -4.0f};
  const Transform2D b{0.5f, 0.0f, 0.25f, 2.0f, 3.0f, 7.0f};
  // (a / b) followed by b is a again.
  const Transform2D back = (a / b).then(b);
  for (auto [x, y] : {std::pair{back.a, a.a}, {back.b, a.b}, {back.c, a.c}, {back.d, a.d},
                      {back.e, a.e}, {back.f, a.f}})
    EXPECT_NEAR(x, y, 1e-5f);
  const Position p{3.0f, -2.0f};
  const Position q = b.inverse().transform_point(b.transform_point(p));
  EXPECT_NEAR(q.x, p.x, 1e-5f);
  EXPECT_NEAR(q.y, p.y, 1e-5f);
  // A degenerate divisor counts as the identity.
  const Transform2D flat{1e-4f, 0.0f, 0.0f, 1e-3f, 5.0f, 5.0f};
  // det is 1e-4 * 1e-3 = 1e-7, below the 1e-6 limit. The divisor's translation is dropped as well,
  // and multiplying by the identity is exact, hence EXPECT_EQ.
  EXPECT_EQ(a / flat, a);
}

TEST(Transform2D, Skews) {
  // Six different values make a mixed-up field show in the result.
  Transform2D t{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  const float k = std::tan(0.5f);
  t.skew_x(0.5f);
  EXPECT_EQ(t, (Transform2D{1.0f + 2.0f * k, 2.0f, 3.0f + 4.0f * k, 4.0f, 5.0f + 6.0f * k, 6.0f}));
  Transform2D u{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f};
  u.skew_y(0.5f);
  EXPECT_EQ(u, (Transform2D{1.0f, 2.0f + 1.0f * k, 3.0f, 4.0f + 3.0f * k, 5.0f, 6.0f + 5.0f * k}));
}

TEST(Rect, Intersect) {
  const float nan = std::nanf("");
  struct Case {
    Rect a, b, expected;
  } cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {20, 20, 5, 5}, {20, 20, 0, 0}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
      {{nan, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
  };
  // In the NaN case x + w is NaN too, so both horizontal edges come from the other rectangle,
  // while y is still clipped normally.
  for (const Case& k : cases) EXPECT_EQ(k.a.intersect(k.b), k.expected);
  EXPECT_EQ(Rect::from({1, 2}, {3, 4}), (Rect{1, 2, 3, 4}));
}

TEST(Bounds, ContainsIsInclusiveAndGrowIgnoresNaN) {
  Bounds b;
  EXPECT_EQ(b, (Bounds{1e6f, 1e6f, -1e6f, -1e6f}));
  b.grow(0, 0);
  b.grow(10, 5);
  // The axes are independent: x keeps 0..10 while maxy rises from 5 to 20.
  b.grow(std::nanf(""), 20);
  EXPECT_EQ(b, (Bounds{0, 0, 10, 20}));
  EXPECT_TRUE(b.contains(0, 0));
  EXPECT_TRUE(b.contains(10, 20));
  EXPECT_FALSE(b.contains(10.001f, 5));
  // Comparisons with NaN are false, so such a point is outside any box.
  EXPECT_FALSE(b.contains(std::nanf(""), 5));
}

TEST(Position, SegmentDistance) {
  struct Case {
    Position pt, p, q;
    float expected;
  } cases[] = {
      {{3, 4}, {0, 0}, {0, 0}, 25},     // zero-length segment
      {{5, 3}, {0, 0}, {10, 0}, 9},     // beside the middle
      {{-3, 4}, {0, 0}, {10, 0}, 25},   // before the start
      {{13, -4}, {0, 0}, {10, 0}, 25},  // past the end
  };
  // Expected values are squared. For (13, -4), t = 130 / 100 is clamped to 1, leaving 3² + 4² = 25
  // to the end point.
  for (const Case& k : cases) EXPECT_FLOAT_EQ(k.pt.segment_distance(k.p, k.q), k.expected);
}

TEST(Vector, Normalize) {
  Vector v{3, 4};
  EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  Vector z{0, 0};
  EXPECT_EQ(z.normalize(), 0.0f);
  EXPECT_EQ(z, (Vector{0, 0}));
}

TEST(Color, Hex) {
  struct Case {
    const char* text;
    Color expected;
  } cases[] = {
      {"#ff0000", {1, 0, 0, 1}},
      {"##00ff0080", {0, 1, 0, 128.0f / 255.0f}},
      {"abc", {0, 0, 0, 1}},
      {"zz00ff", {0, 0, 1, 1}},
      {"+f0000", {15.0f / 255.0f, 0, 0, 1}},
      {"", {0, 0, 0, 1}},
  };
  // A bad pair zeroes its own channel and no other: "zz00ff" still gives full blue, and "+f"
  // counts as 15.
  for (const Case& k : cases) EXPECT_EQ(Color::hex(k.text), k.expected) << k.text;
  EXPECT_EQ(hex_to_u8("7F"), 0x7f);
  EXPECT_EQ(hex_to_u8("-1"), 0);
  EXPECT_EQ(hex_to_u8("++"), 0);
  EXPECT_EQ(hex_to_u8("1"), 0);
}

TEST(Color, Hsla) {
  // 1.25 and -0.75 are exact in binary and both wrap to exactly 0.25, so equality is safe to
  // demand.
  EXPECT_EQ(Color::hsla(1.25f, 1, 0.5f, 1), Color::hsla(0.25f, 1, 0.5f, 1));
  EXPECT_EQ(Color::hsl(-0.75f, 1, 0.5f), Color::hsla(0.25f, 1, 0.5f, 1));
  const Color red = Color::hsl(0, 1, 0.5f);
  EXPECT_FLOAT_EQ(red.r, 1);
  EXPECT_FLOAT_EQ(red.g, 0);
  // Blue is taken at hue -1/3, which wraps to the 2/3 edge of the falling part, where rounding can
  // leave a tiny remainder.
  EXPECT_NEAR(red.b, 0, 1e-6f);
  const Color grey = Color::hsla(0.4f, 0, 0.25f, 0.5f);
  // With s = 0 both limits equal l, so hue has no effect; alpha passes through unchanged.
  EXPECT_EQ(grey, (Color{0.25f, 0.25f, 0.25f, 0.5f}));
  const Color white = Color::hsl(0.6f, 3, 2);  // s and l clamped
  EXPECT_EQ(white, (Color{1, 1, 1, 1}));
}

}  // namespace
}  // namespace geometry_test
}  // namespace canvas
