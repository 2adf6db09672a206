/*
 * Checks flattening, fill tessellation and the point operations of the path cache against
 * hand-worked numbers. Most tests draw a Path, flatten it through flat() and then call
 * expand_fill() or calculate_joins() on the cache that comes back, since both build on the
 * flattened points. The strip helpers bevel_join() and extend_strip() are driven directly with
 * made-up vertices. Tables of cases carry the variants, and many expected values are compared
 * exactly because the shapes use coordinates that floats hold without error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/path.h"
#include "canvas/path_test_util.h"

namespace canvas {
namespace fill_test {
namespace {

using namespace point_flags;

const Transform2D kId;

// The cache comes back by mutable reference so that tests can tessellate it in place; they keep
// the Path in scope for as long as they read it. Steps of 0.005 in the tests are below both
// tolerances and therefore merge.
PathCache& flat(const Path& p) { return p.cache(kId, 0.25f, 0.01f); }

using testing_util::polyline;

TEST(Flatten, MergesAndDropsPoints) {
  struct Case {
    const char* name;
    Path path;
    size_t contours;
    size_t points;  // of the first contour
    bool closed;
  } cases[] = {
      {"returns onto the first point", polyline({{0, 0}, {10, 0}, {10, 10}, {0, 0.005f}}), 1, 3, true},
      {"second point merged", polyline({{0, 0}, {0.005f, 0}}), 0, 0, false},
      {"lone move", polyline({{4, 4}}), 0, 0, false},
      {"close verb", polyline({{0, 0}, {10, 0}}, true), 1, 2, true},
      {"open", polyline({{0, 0}, {10, 0}, {10, 10}}), 1, 3, false},
  };
  // In the first case the fourth point lies 0.005 from the first, so it is dropped and the contour
  // becomes closed with 3 points. In the second, the only remaining point is also its own last
  // point, so the contour ends up empty and is removed.
  for (const Case& k : cases) {
    const PathCache& c = flat(k.path);
    ASSERT_EQ(c.contours.size(), k.contours) << k.name;
    if (k.contours == 0) {
      // Bounds grow only from contours that are kept.
      EXPECT_EQ(c.bounds, Bounds::empty()) << k.name;
      continue;
    }
    EXPECT_EQ(c.contours[0].point_count(), k.points) << k.name;
    EXPECT_EQ(c.contours[0].closed, k.closed) << k.name;
  }
  // A merged point passes its flags on.
  Path p;
  p.move_to({0, 0});
  p.line_to({10, 0});
  // The curve's end is 0.005 from the line's end, so it adds no point of its own.
  p.bezier_to({10, 0}, {10, 0}, {10.005f, 0});
  EXPECT_EQ(flat(p).points[1].flags, CORNER);
  // Lines and curves before any move are ignored.
  Path q;
  q.line_to({5, 5});
  q.bezier_to({1, 1}, {2, 2}, {3, 3});
  q.close();
  EXPECT_TRUE(flat(q).contours.empty());
  EXPECT_TRUE(flat(q).points.empty());
}

TEST(Flatten, Curves) {
  // Four equal points: the chord never grows, nothing is added.
  Path same;
  same.move_to({5, 5});
  same.bezier_to({5, 5}, {5, 5}, {5, 5});
  // The contour is removed, but the point of its move stays in the array, since finalizing trims
  // contours and not points.
  EXPECT_EQ(flat(same).points.size(), 1u);
  // Flat at level 0: just the end point, with CORNER.
  Path straight;
  straight.move_to({0, 0});
  straight.bezier_to({10, 0}, {20, 0}, {30, 0});
  const PathCache& s = flat(straight);
  ASSERT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.points[1].pos, (Position{30, 0}));
  EXPECT_EQ(s.points[1].flags, CORNER);
  // A circle: subdivision points without CORNER, every point on the circle, a handful
  // of points per quadrant (adaptive, not fixed).
  Path circle;
  circle.circle({200, 200}, 100);
  const PathCache& c = flat(circle);
  ASSERT_EQ(c.contours.size(), 1u);
  EXPECT_TRUE(c.contours[0].closed);
  const size_t n = c.contours[0].point_count();
  // The limits are loose on purpose: they allow other tolerances while still ruling out a bare
  // polygon or runaway subdivision.
  EXPECT_GT(n, 24u);
  EXPECT_LT(n, 200u);
  size_t corners = 0;
  for (const Point& p : c.contour_points(c.contours[0])) {
    EXPECT_NEAR(std::hypot(p.pos.x - 200, p.pos.y - 200), 100, 0.1f);
    corners += (p.flags & CORNER) != 0;
  }
  EXPECT_EQ(corners, 4u);  // the closing end point merged into the start
  EXPECT_GT(Contour::polygon_area(c.contour_points(c.contours[0])), 0.0f);
}

TEST(Flatten, SolidityForcesTheWinding) {
  struct Case {
    bool hole;
    bool counter_clockwise;  // positive area as drawn
    bool reversed;
  } cases[] = {
      {true, true, true}, {true, false, false}, {false, false, true}, {false, true, false}};
  for (const Case& k : cases) {
    Path p = k.counter_clockwise ? polyline({{0, 0}, {0, 10}, {10, 10}, {10, 0}})
                                 : polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The verb applies to the latest contour, so it has to follow the points.
    k.hole ? p.hole() : p.solid();
    const PathCache& c = flat(p);
    ASSERT_EQ(c.contours.size(), 1u);
    const float area = Contour::polygon_area(c.contour_points(c.contours[0]));
    // A hole must have negative area and a solid positive, so exactly the cases whose drawn sign
    // disagrees are reversed.
    EXPECT_EQ(area, k.hole ? -100.0f : 100.0f);
    const Position first = !k.reversed ? Position{0, 0}
                           : (k.counter_clockwise ? Position{10, 0} : Position{0, 10});
    // Reversal puts the old last point first: (10, 0) for the first outline and (0, 10) for the
    // second.
    EXPECT_EQ(c.points[0].pos, first);
    // Directions follow the new order.
    EXPECT_EQ(c.points[0].dpos.x, (c.points[1].pos.x - first.x) / 10);
    EXPECT_EQ(c.points[0].dpos.y, (c.points[1].pos.y - first.y) / 10);
  }
}

TEST(FillTessellation, Rectangle) {
  struct Case {
    const char* name;
    bool reversed;
    float fringe;
    Convexity convexity;
    size_t fringe_vertices;
  } cases[] = {
      {"fringe", false, 1.0f, Convexity::Convex, 10},
      {"no fringe", false, 0.0f, Convexity::Convex, 0},
      {"reversed with fringe", true, 1.0f, Convexity::Convex, 10},
      {"reversed without fringe", true, 0.0f, Convexity::Concave, 0},
  };
  // Ten fringe vertices are four pairs plus the closing pair. The reversed outline is turned round
  // only when there is a fringe; without one it keeps its right turns and is therefore Concave.
  for (const Case& k : cases) {
    Path p;
    if (k.reversed) {
      p = polyline({{10, 10}, {110, 10}, {110, 60}, {10, 60}}, true);
    } else {
      p.rect({10, 10}, {100, 50});
    }
    PathCache& c = flat(p);
    c.expand_fill(k.fringe, JOIN_MITER, 2.4f);
    ASSERT_EQ(c.contours.size(), 1u) << k.name;
    const Contour& ct = c.contours[0];
    EXPECT_EQ(ct.point_count(), 4u);
    EXPECT_EQ(ct.convexity, k.convexity) << k.name;
    // The reversed outline has area -5000, as its points are back in drawn order by now.
    EXPECT_EQ(std::fabs(Contour::polygon_area(c.contour_points(ct))), 5000.0f);
    ASSERT_EQ(ct.fill.size(), 6u) << k.name;
    EXPECT_EQ(ct.stroke.size(), k.fringe_vertices) << k.name;
    // The fill stops half a fringe inside the outline, so a fringe of 1 takes the left edge from
    // 10 to 10.5.
    const float inset = k.fringe * 0.5f;
    Bounds fill;
    for (const Vertex& v : ct.fill) {
      fill.grow(v.x, v.y);
      EXPECT_EQ(v.u, 0.5f);
      EXPECT_EQ(v.v, 1.0f);
    }
    EXPECT_EQ(fill, (Bounds{10 + inset, 10 + inset, 110 - inset, 60 - inset})) << k.name;
    if (!k.reversed && k.fringe > 0) {
      ASSERT_TRUE(c.path_fill_is_rect());
      // The width is 109.5 - 10.5 = 99 and the height 59.5 - 10.5 = 49.
      EXPECT_EQ(*c.path_fill_is_rect(), (Rect{10.5f, 10.5f, 99, 49}));
      // Pairs from 0.5 inside (u 0.5) to 0.5 outside (u 1); the last pair repeats the first.
      const Vertex expected[] = {{10.5f, 10.5f, 0, 0.5f, 1}, {9.5f, 9.5f, 0, 1, 1},
                                 {10.5f, 59.5f, 0, 0.5f, 1}, {9.5f, 60.5f, 0, 1, 1}};
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(ct.stroke[i], expected[i]) << i;
      EXPECT_EQ(ct.stroke[8], ct.stroke[0]);
      EXPECT_EQ(ct.stroke[9], ct.stroke[1]);
    }
    // Filling leaves the points in path order.
    EXPECT_EQ(c.points[1].pos, k.reversed ? (Position{110, 10}) : (Position{10, 60}));
  }
  // Without a fringe the triangles run through the corners themselves.
  Path r;
  r.rect({10, 10}, {100, 50});
  PathCache& c = flat(r);
  c.expand_fill(0.0f, JOIN_MITER, 2.4f);
  EXPECT_EQ(*c.path_fill_is_rect(), (Rect{10, 10, 100, 50}));
}

TEST(FillTessellation, Convexity) {
  // A five-pointed star by its ten outer and inner points.
  Path star;
  // Radii of 50 and 20 alternate, so the inner points turn the other way and rule out convexity.
  for (int i = 0; i < 10; ++i) {
    const float a = static_cast<float>(i) * std::numbers::pi_v<float> / 5.0f;
    const float r = i % 2 == 0 ? 50.0f : 20.0f;
    const Coord<2> q{100 + r * std::sin(a), 100 + r * std::cos(a)};
    i == 0 ? star.move_to(q) : star.line_to(q);
  }
  star.close();
  // A square traversed twice as one polyline: left turns everywhere.
  const Path twice = polyline({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}});
  Path pentagon;
  for (int i = 0; i < 5; ++i) {
    const float a = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 5.0f;
    const Coord<2> q{100 + 50 * std::sin(a), 100 + 50 * std::cos(a)};
    i == 0 ? pentagon.move_to(q) : pentagon.line_to(q);
  }
  Path two_rects;
  two_rects.rect({0, 0}, {10, 10});
  two_rects.rect({20, 0}, {10, 10});
  struct Case {
    const char* name;
    const Path* path;
    Convexity expected;
  } cases[] = {
      {"star", &star, Convexity::Concave},
      {"doubled square", &twice, Convexity::Concave},
      {"pentagon", &pentagon, Convexity::Convex},
      {"two rectangles", &two_rects, Convexity::Convex},
  };
  // Convexity is judged for each contour by itself, so both rectangles are Convex even though they
  // share a path.
  for (const Case& k : cases) {
    PathCache& c = flat(*k.path);
    c.expand_fill(1.0f, JOIN_MITER, 2.4f);
    ASSERT_FALSE(c.contours.empty()) << k.name;
    for (const Contour& ct : c.contours) EXPECT_EQ(ct.convexity, k.expected) << k.name;
  }
  // The doubled square turns left at every point.
  PathCache& c = flat(twice);
  c.calculate_joins(1.0f, JOIN_MITER, 2.4f);
  for (const Point& p : c.points) EXPECT_TRUE(p.flags & LEFT);
  // Two convex contours still fill with the wide inner fringe offset (lu 0).
  PathCache& two = flat(two_rects);
  two.expand_fill(1.0f, JOIN_MITER, 2.4f);
  // The corner (0, 0) has the join offset (1, 1), scaled by 1 + 0.5.
  EXPECT_EQ(two.contours[0].stroke[0], (Vertex{1.5f, 1.5f, 0, 0, 1}));
}

TEST(FillTessellation, MiterLimitBevelsSharpCorners) {
  // Turns of 135 and 125 degrees: dmr2 = cos^2(turn / 2) against 1 / 2.4^2.
  struct Case {
    float turn_degrees;
    bool bevel;
  } cases[] = {{135.0f, true}, {125.0f, false}, {90.0f, false}};
  // The limit 1 / 2.4^2 is about 0.174. A turn of 135 degrees gives 0.146 and is bevelled; 125
  // degrees gives 0.213 and is not.
  for (const Case& k : cases) {
    const float t = k.turn_degrees * std::numbers::pi_v<float> / 180.0f;
    Path p = polyline({{0, 0}, {100, 0}, {100 + 100 * std::cos(t), 100 * std::sin(t)}});
    PathCache& c = flat(p);
    c.calculate_joins(1.0f, JOIN_MITER, 2.4f);
    EXPECT_EQ((c.points[1].flags & BEVEL) != 0, k.bevel) << k.turn_degrees;
    // A bevel join cuts the corner whatever its angle. The second call on the same cache also
    // shows that flags are derived afresh.
    c.calculate_joins(1.0f, JOIN_BEVEL, 2.4f);
    EXPECT_TRUE(c.points[1].flags & BEVEL);
  }
}

TEST(FillTessellation, BevelJoinVertexCounts) {
  Point p;
  p.pos = {10, 10};
  p.dpos = {0, 1};
  p.dmpos = {1, 1};
  struct Case {
    uint8_t flags;
    size_t count;
  } cases[] = {{LEFT | BEVEL, 8}, {LEFT, 10}, {BEVEL, 8}, {0, 10}, {LEFT | INNERBEVEL, 10},
               {INNERBEVEL | BEVEL, 8}};
  // BEVEL alone decides between 8 and 10 vertices. INNERBEVEL moves vertices on the inner side
  // without changing the count.
  for (const Case& k : cases) {
    std::vector<Vertex> list;
    p.flags = k.flags;
    bevel_join(list, 1, 0, p, 2, 1, 0, 1);
    EXPECT_EQ(list.size(), k.count) << int(k.flags);
    for (const Vertex& v : list) EXPECT_EQ(v.v, 1.0f);
  }
}

TEST(FillTessellation, ExtendStripKeepsStripsAtEvenOffsets) {
  auto v = [](float x) { return Vertex{x, 0, 0, 0, 0}; };
  std::vector<Vertex> list{v(-1)};  // a vertex of an earlier command
  const std::vector<Vertex> a{v(1), v(2), v(3)};
  const std::vector<Vertex> b{v(4), v(5)};
  // The strip starts at the end of the list, so there is nothing to link to and its three vertices
  // are simply appended.
  extend_strip(list, 1, a);
  EXPECT_EQ(list.size(), 4u);
  extend_strip(list, 1, b);  // three before: last, first, first again, then the strip
  const std::vector<Vertex> expected{v(-1), v(1), v(2), v(3), v(3), v(4), v(4), v(4), v(5)};
  EXPECT_EQ(list, expected);
  // An empty strip must not leave linking vertices behind.
  extend_strip(list, 1, {});
  EXPECT_EQ(list, expected);
}

TEST(PathCacheOps, ContainsPoint) {
  // An outer square with a square hole drawn the other way.
  Path p = polyline({{0, 0}, {0, 30}, {30, 30}, {30, 0}}, true);
  p.append(polyline({{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true));
  const PathCache& c = flat(p);
  struct Case {
    float x, y;
    bool nonzero, evenodd;
  } cases[] = {{5, 5, true, true}, {15, 15, true, true}, {-1, 5, false, false},
               {30, 30, false, false}, {29.9f, 29.9f, true, true}};
  // (15, 15) is inside under both rules because each contour is tested alone and the first hit
  // decides. The corner (30, 30) is outside, since the far edges do not belong to the square.
  for (const Case& k : cases) {
    EXPECT_EQ(c.contains_point(k.x, k.y, true), k.nonzero) << k.x << "," << k.y;
    EXPECT_EQ(c.contains_point(k.x, k.y, false), k.evenodd) << k.x << "," << k.y;
  }
  // Comparisons with NaN are false, so no edge can count as crossed.
  EXPECT_FALSE(c.contains_point(std::nanf(""), 5, true));
}

TEST(PathCacheOps, TransformIntoAndTranslate) {
  Path p;
  p.rect({0, 0}, {10, 10});
  PathCache& c = flat(p);
  c.expand_fill(1.0f, JOIN_MITER, 2.4f);
  PathCache out;
  // The transform doubles and then adds 1, taking 10 to 21.
  c.transform_into({2, 0, 0, 2, 1, 1}, 0.01f, out);
  ASSERT_EQ(out.contours.size(), 1u);
  EXPECT_EQ(out.bounds, (Bounds{1, 1, 21, 21}));
  // Triangles are not carried over; the new cache has to be filled again.
  EXPECT_TRUE(out.contours[0].fill.empty());
  EXPECT_EQ(out.points[1].dpos, (Vector{1, 0}));
  EXPECT_EQ(out.points[2].pos, (Position{21, 21}));
  c.translate(5, -5);
  EXPECT_EQ(c.bounds, (Bounds{5, -5, 15, 5}));
  EXPECT_EQ(c.points[0].pos, (Position{5, -5}));
  // The first fill vertex was at x 0.5 and the outer fringe vertex at y -0.5 before the move by
  // (5, -5).
  EXPECT_EQ(c.contours[0].fill[0].x, 5.5f);
  EXPECT_EQ(c.contours[0].stroke[1].y, -5.5f);
}

}  // namespace
}  // namespace fill_test
}  // namespace canvas
