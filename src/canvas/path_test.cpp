/*
 * Checks how paths record shapes and how they are flattened. Building calls append packed verbs to
 * one list and their points to another, while last_pos follows the last point given; iteration
 * pairs the two lists up again. The cache tests flatten a path under a transform and look at the
 * points, bounds and contours that come back. A flattening is reused while its key stays the same,
 * so the order of building and caching calls decides the expected counts.
 */
#include "canvas/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace canvas {
namespace path_test {
namespace {

using PV = PackedVerb;

// Gives the macros one parenthesised argument; commas inside bare braces would split EXPECT_EQ
// into too many arguments.
std::vector<Coord<2>> pts(std::initializer_list<Coord<2>> list) { return list; }

// Close stores no point and the start is not repeated, so a rectangle has 4 points. A rounded one
// has 1 for the move, 4 for the lines and 4 * 3 for the curves, 17 in all; an ellipse has 1 + 4 *
// 3 = 13. The two radius cases sit on either side of the threshold for curves.
TEST(Path, BuiltInShapes) {
  struct Case {
    const char* name;
    void (*build)(Path&);
    std::vector<PV> verbs;
    size_t points;
    Coord<2> last;
  } cases[] = {
      {"rect", [](Path& p) { p.rect({10, 10}, {100, 50}); },
       {PV::MoveTo, PV::LineTo, PV::LineTo, PV::LineTo, PV::Close}, 4, {110, 10}},
      {"rounded below 0.1", [](Path& p) { p.rounded_rect({10, 10}, {100, 50}, 0.05f); },
       {PV::MoveTo, PV::LineTo, PV::LineTo, PV::LineTo, PV::Close}, 4, {110, 10}},
      {"rounded at 0.1", [](Path& p) { p.rounded_rect({10, 10}, {100, 50}, 0.1f); },
       {PV::MoveTo, PV::LineTo, PV::BezierTo, PV::LineTo, PV::BezierTo, PV::LineTo, PV::BezierTo,
        PV::LineTo, PV::BezierTo, PV::Close},
       17, {10, 10.1f}},
      {"ellipse", [](Path& p) { p.ellipse({50, 40}, {20, 10}); },
       {PV::MoveTo, PV::BezierTo, PV::BezierTo, PV::BezierTo, PV::BezierTo, PV::Close}, 13, {30, 40}},
  };
  for (const Case& k : cases) {
    Path p;
    k.build(p);
    EXPECT_EQ(p.verbs, k.verbs) << k.name;
    EXPECT_EQ(p.coords.size(), k.points) << k.name;
    EXPECT_EQ(p.last_pos, k.last) << k.name;
  }
  Path r;
  r.rect({10, 10}, {100, 50});
  EXPECT_EQ(r.coords, pts({{10, 10}, {10, 60}, {110, 60}, {110, 10}}));
}

TEST(Path, RoundedRectClampsTheRadiusPerAxis) {
  Path p;
  // Half of 100 by 20 is 50 by 10, so the radius stays 30 in x but drops to 10 in y.
  p.rounded_rect({0, 0}, {100, 20}, 30);
  // 1 - 0.5522847, the usual cubic circle constant taken from the corner: the first control point
  // lies at y = 20 - 4.477 = 15.523.
  const float k = 0.44771522f;
  EXPECT_EQ(p.coords.front(), (Coord<2>{0, 10}));
  EXPECT_EQ(p.coords.back(), (Coord<2>{0, 10}));
  EXPECT_EQ(p.last_pos, (Coord<2>{0, 10}));
  // First corner: (0, 20 - 10k), (30k, 20), (30, 20).
  EXPECT_EQ(p.coords[2], (Coord<2>{0, 20 - 10 * k}));
  EXPECT_EQ(p.coords[3], (Coord<2>{30 * k, 20}));
  EXPECT_EQ(p.coords[4], (Coord<2>{30, 20}));
}

TEST(Path, RoundedRectMirrorsWithANegativeWidth) {
  Path p;
  p.rounded_rect({0, 0}, {-100, 20}, 30);
  // rx = -30: the first corner curve ends at (-30, 20) and the bottom side runs on to -70.
  EXPECT_EQ(p.coords[4], (Coord<2>{-30, 20}));
  EXPECT_EQ(p.coords[5], (Coord<2>{-70, 20}));
  const PathCache& c = p.cache(Transform2D{}, 0.25f, 0.01f);
  EXPECT_NEAR(c.bounds.minx, -100, 1e-4f);
  EXPECT_NEAR(c.bounds.maxx, 0, 1e-4f);
  EXPECT_NEAR(c.bounds.miny, 0, 1e-4f);
  EXPECT_NEAR(c.bounds.maxy, 20, 1e-4f);
  ASSERT_EQ(c.contours.size(), 1u);
  // The area is signed, so this pins the direction of the points, which the bounds cannot show.
  EXPECT_LT(Contour::polygon_area(c.contour_points(c.contours[0])), 0.0f);
}

TEST(Path, OutlineBuilder) {
  Path p;
  OutlineBuilder& b = p;
  b.move_to(0, 0);
  // The quadratic becomes a cubic whose control points lie two thirds of the way from each end to
  // (10, 0): x = 10 * 2/3 for the first, y = 10 - 10 * 2/3 for the second.
  b.quad_to(10, 0, 10, 10);
  EXPECT_EQ(p.verbs, (std::vector<PV>{PV::MoveTo, PV::BezierTo}));
  EXPECT_EQ(p.coords, pts({{0, 0}, {6.666667f, 0}, {10, 3.333333f}, {10, 10}}));
  b.line_to(5, 5);
  b.close();
  // Closing does not move last_pos back to the contour's start.
  EXPECT_EQ(p.last_pos, (Coord<2>{5, 5}));
  b.quad_to(5, 8, 8, 8);  // starts from (5, 5)
  EXPECT_EQ(p.coords[5], (Coord<2>{5, 5 + 3 * 0.6666667f}));
  b.curve_to(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(p.last_pos, (Coord<2>{5, 6}));
  EXPECT_EQ(p.verbs.back(), PV::BezierTo);
  EXPECT_EQ(p.coords.size(), 11u);
}

TEST(Path, AppendTakesTheOtherPathsLastPoint) {
  Path p;
  p.move_to({1, 2});
  // An empty path must leave last_pos alone.
  p.append(Path{});
  EXPECT_EQ(p.last_pos, (Coord<2>{1, 2}));
  Path q;
  q.move_to({3, 4});
  q.line_to({7, 8});
  q.close();
  p.append(q);
  EXPECT_EQ(p.last_pos, (Coord<2>{7, 8}));
  EXPECT_EQ(p.verbs, (std::vector<PV>{PV::MoveTo, PV::MoveTo, PV::LineTo, PV::Close}));
}

TEST(Path, IterYieldsVerbsWithTheirPoints) {
  Path p;
  p.move_to({1, 2});
  p.bezier_to({3, 4}, {5, 6}, {7, 8});
  p.hole();
  Verb2 v;
  PathIter<2> it = p.iter();
  ASSERT_TRUE(it.next(v));
  EXPECT_EQ(v.kind, PV::MoveTo);
  EXPECT_EQ(v.p[0], (Coord<2>{1, 2}));
  ASSERT_TRUE(it.next(v));
  EXPECT_EQ(v.kind, PV::BezierTo);
  EXPECT_EQ(v.p[2], (Coord<2>{7, 8}));
  EXPECT_EQ(embed(v).p[1], (Coord<3>{5, 6, 0}));
  ASSERT_TRUE(it.next(v));
  EXPECT_EQ(v.kind, PV::Hole);
  EXPECT_FALSE(it.next(v));
}

TEST(Path, CacheIsKeyedByTheTransformAlone) {
  Path p;
  p.move_to({0, 0});
  p.line_to({10, 0});
  p.line_to({10, 10});
  const Transform2D id;
  EXPECT_EQ(p.cache(id, 0.25f, 0.01f).points.size(), 3u);
  p.line_to({0, 10});
  // Same key: the first shape, also with other tolerances.
  EXPECT_EQ(p.cache(id, 1.0f, 0.5f).points.size(), 3u);
  // -0.0 makes another key, so the path is flattened again.
  const Transform2D neg{1.0f, -0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  // -0.0 == 0.0 holds for floats, so the key must tell transforms apart by more than float
  // comparison.
  EXPECT_EQ(p.cache(neg, 0.25f, 0.01f).points.size(), 4u);
  // Stored points are already transformed: (10, 0) becomes (2 * 10 + 5, 5).
  const PathCache& moved = p.cache({2, 0, 0, 2, 5, 5}, 0.25f, 0.01f);
  EXPECT_EQ(moved.points[1].pos, (Position{25, 5}));
  EXPECT_EQ(moved.bounds, (Bounds{5, 5, 25, 25}));
}

TEST(Path3, CacheKeysOnTheExtentAndCarriesZ) {
  Path3 p;
  p.move_to({0, 0, 1});
  p.line_to({10, 0, 2});
  p.line_to({10, 10, 3});
  const Transform2D t{1, 0, 0, 1, 5, 0};
  const PathCache& c = p.cache(t, 0.25f, 0.01f, 100.0f);
  ASSERT_EQ(c.points.size(), 3u);
  EXPECT_EQ(c.points[1].pos, (Position{15, 0}));
  EXPECT_EQ(c.points[2].z, 3.0f);
  p.line_to({0, 10, 4});
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f, 100.0f).points.size(), 3u);
  // The extent is part of the key here, so only a new one brings in the fourth point.
  EXPECT_EQ(p.cache(t, 0.25f, 0.01f, 200.0f).points.size(), 4u);
}

TEST(Path3, CurvesFlattenAgainstTheirZ) {
  // A curve straight in x and y but bent in z: flat for z weight 0, split when z counts.
  auto count = [](float extent) {
    Path3 p;
    p.move_to({0, 0, 0});
    p.bezier_to({10, 0, 50}, {20, 0, 50}, {30, 0, 0});
    return p.cache(Transform2D{}, 0.25f, 0.01f, extent).points.size();
  };
  // z reaches 37.5 midway, yet at weight 0 only the two end points remain.
  EXPECT_EQ(count(0.0f), 2u);
  EXPECT_GT(count(1.0f), 4u);
}

TEST(Path3, VectorHelpers) {
  EXPECT_EQ(combine({1, 2, 3}, {0.5f, 4, 1}, sub3), (Coord<3>{0.5f, -2, 2}));
  EXPECT_EQ(combine({1, 2, 3}, {2, 4, 1}, midpoint), (Coord<3>{1.5f, 3, 2}));
  EXPECT_EQ(normalize3({0, 3, 4}), (Coord<3>{0, 0.6f, 0.8f}));
  // A zero vector has no direction, so it falls back to +z.
  EXPECT_EQ(normalize3({0, 0, 0}), (Coord<3>{0, 0, 1}));
  for (const Coord<3> n : {Coord<3>{0, 0, 1}, Coord<3>{1, 0, 0}, normalize3({1, 2, 3})}) {
    const auto [t, b] = build_basis(n);
    auto dot = [](Coord<3> u, Coord<3> v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    EXPECT_NEAR(dot(t, n), 0, 1e-6f);
    EXPECT_NEAR(dot(b, n), 0, 1e-6f);
    EXPECT_NEAR(dot(t, b), 0, 1e-6f);
    EXPECT_NEAR(dot(t, t), 1, 1e-6f);
  }
  EXPECT_EQ(build_basis({1, 0, 0})[0], (Coord<3>{0, 0, -1}));  // (0, 1, 0) x n
}

}  // namespace
}  // namespace path_test
}  // namespace canvas
