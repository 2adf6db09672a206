#include "canvas/prepared_path.h"

#include <gtest/gtest.h>

#include <limits>

namespace canvas {
namespace prepared_path_test {
namespace {

Transform2D scale(float s) { return {s, 0, 0, s, 0, 0}; }

PreparedPath circle() {
  Path p;
  p.circle({20, 10}, 8);
  return PreparedPath(p);
}

TEST(PreparedPath, Levels) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Transform2D t;
    std::optional<int32_t> level;
  } cases[] = {
      {Transform2D::identity(), 0},
      {scale(3), 2},
      {scale(0.5f), -1},
      {scale(2), 1},
      {{0, 1, -1, 0, 5, 5}, 0},   // a rotation stretches by 1
      {{1, 0, 0, 4, 0, 0}, 2},    // the larger axis counts
      {{1, 0, 5, 1, 0, 0}, 3},    // a shear: stretch about 5.19
      {scale(1e-10f), -24},
      {scale(1e10f), 24},
      {{0, 0, 0, 0, 0, 0}, std::nullopt},
      {{inf, 0, 0, 1, 0, 0}, std::nullopt},
      {{nan, 0, 0, 1, 0, 0}, std::nullopt},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(scale_level(k.t.a, k.t.b, k.t.c, k.t.d), k.level) << k.t.a << " " << k.t.c;
    PreparedPath p = circle();
    EXPECT_EQ(p.flattened(k.t, 0.25f, 0.01f), k.level);
    EXPECT_EQ(p.state.cache.has_value(), k.level.has_value());
  }
}

TEST(PreparedPath, ReusesWithinTwoLevelsBelow) {
  PreparedPath p = circle();
  ASSERT_EQ(p.flattened(scale(3), 0.25f, 0.01f), 2);
  const size_t points = p.state.cache->points.size();
  // The flattening stays in the path's own coordinates.
  EXPECT_NEAR(p.state.bounds.minx, 12.0f, 0.01f);
  EXPECT_NEAR(p.state.bounds.maxy, 18.0f, 0.01f);
  const Point* first = p.state.cache->points.data();
  for (float s : {3.0f, 2.0f, 0.9f}) {
    EXPECT_EQ(p.flattened(scale(s), 0.25f, 0.01f), 2) << s;
    EXPECT_EQ(p.state.cache->points.data(), first) << s;
  }
  // Three levels below, or a higher level, flattens again.
  EXPECT_EQ(p.flattened(scale(0.45f), 0.25f, 0.01f), -1);
  EXPECT_EQ(p.state.level, -1);
  EXPECT_LT(p.state.cache->points.size(), points);
  EXPECT_EQ(p.flattened(scale(3), 0.25f, 0.01f), 2);
  EXPECT_EQ(p.state.cache->points.size(), points);

  // Either tolerance changed makes a new flattening at the wanted level.
  EXPECT_EQ(p.flattened(scale(1), 0.25f, 0.01f), 2);
  EXPECT_EQ(p.flattened(scale(1), 0.5f, 0.01f), 0);
  EXPECT_EQ(p.state.tess_tol, 0.5f);
  EXPECT_EQ(p.flattened(scale(1), 0.5f, 0.02f), 0);
  EXPECT_EQ(p.state.dist_tol, 0.02f);
  EXPECT_EQ(p.flattened(scale(3), 0.5f, 0.02f), 2);
  EXPECT_EQ(p.flattened(scale(3), 0.25f, 0.02f), 2);
  EXPECT_EQ(p.state.tess_tol, 0.25f);

  // A transform that cannot be drawn keeps the stored flattening.
  EXPECT_EQ(p.flattened({0, 0, 0, 0, 0, 0}, 0.25f, 0.02f), std::nullopt);
  EXPECT_EQ(p.state.level, 2);
}

TEST(PreparedPath, CopiesStartEmpty) {
  PreparedPath p = circle();
  ASSERT_TRUE(p.flattened(scale(3), 0.25f, 0.01f));
  const PreparedPath copy = p;
  EXPECT_EQ(copy.verbs, p.verbs);
  EXPECT_FALSE(copy.state.cache.has_value());
  ASSERT_EQ(p.verbs.size(), 6u);
  EXPECT_EQ(p.verbs.front().kind, PackedVerb::MoveTo);
  EXPECT_EQ(p.verbs.back().kind, PackedVerb::Close);
  EXPECT_EQ(PreparedPath::make(Path{}).verbs.size(), 0u);
  EXPECT_EQ(PreparedPath::make(Path{}).flattened(scale(1), 0.25f, 0.01f), 0);
}

TEST(PreparedPath, TransformedBounds) {
  const Bounds box{0, 0, 10, 10};
  EXPECT_EQ(transformed_bounds(box, {0, 1, -1, 0, 0, 0}), (Bounds{-10, 0, 0, 10}));
  EXPECT_EQ(transformed_bounds(box, {2, 0, 0, 1, 5, -5}), (Bounds{5, -5, 25, 5}));
  // The minimum starts at 1e6 and the maximum at -1e6: a box beyond them is cut.
  EXPECT_EQ(transformed_bounds({2e6f, -3e6f, 3e6f, -2e6f}, Transform2D::identity()),
            (Bounds{1e6f, -3e6f, 3e6f, -1e6f}));
}

}  // namespace
}  // namespace prepared_path_test
}  // namespace canvas
