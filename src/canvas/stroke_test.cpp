#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "canvas/path.h"
#include "canvas/path_test_util.h"

namespace canvas {
namespace stroke_test {
namespace {

const Transform2D kId;

using testing_util::polyline;

TEST(Stroke, RoundCapSegments) {
  struct Case {
    float w;
    uint32_t ncap;
  } cases[] = {{0.5f, 2}, {1, 3}, {2, 4}, {5, 6}, {10, 8}, {0, 2}, {-1, 2}, {std::nanf(""), 2},
               // Past about 8 million w / (w + tol) rounds to 1 and the count would
               // saturate; it stays at the ceiling.
               {1e7f, 1024}, {1e30f, 1024}};
  for (const Case& k : cases) EXPECT_EQ(round_cap_segments(k.w, 0.25f), k.ncap) << k.w;
}

TEST(Stroke, VertexCounts) {
  Path line = polyline({{0, 0}, {100, 0}});
  Path rect;
  rect.rect({10, 10}, {100, 50});
  Path corner = polyline({{0, 0}, {100, 0}, {100, 100}});
  struct Case {
    const char* name;
    const Path* path;
    float w;
    uint8_t cap;
    uint8_t join;
    size_t count;
  } cases[] = {
      {"butt line", &line, 1, CAP_BUTT, JOIN_MITER, 8},
      {"square line", &line, 1, CAP_SQUARE, JOIN_MITER, 8},
      {"round line", &line, 1, CAP_ROUND, JOIN_MITER, 16},  // ncap 3: 2 x (2 x 3 + 2)
      {"mitered rectangle", &rect, 1, CAP_BUTT, JOIN_MITER, 10},
      {"bevelled rectangle", &rect, 1, CAP_BUTT, JOIN_BEVEL, 4 * 8 + 2},
      {"round corner", &corner, 2, CAP_BUTT, JOIN_ROUND, 4 + 8 + 4},  // n = ceil(0.5 x 4)
      {"round rectangle", &rect, 2, CAP_BUTT, JOIN_ROUND, 4 * 8 + 2},
  };
  for (const Case& k : cases) {
    PathCache& c = k.path->cache(kId, 0.25f, 0.01f);
    c.expand_stroke(k.w, 0.0f, k.cap, k.cap, k.join, 10.0f, 0.25f);
    ASSERT_EQ(c.contours.size(), 1u);
    EXPECT_EQ(c.contours[0].stroke.size(), k.count) << k.name;
  }
}

TEST(Stroke, ButtAndSquareCapsWithAFringe) {
  // Half width 2, fringe 1: extrusion 2.5 across, the cap band 1 long.
  struct Case {
    uint8_t cap;
    float body_start;  // x where the start cap's body begins
  } cases[] = {{CAP_BUTT, 0.5f}, {CAP_SQUARE, -1.5f}};
  for (const Case& k : cases) {
    Path line = polyline({{0, 0}, {10, 0}});
    PathCache& c = line.cache(kId, 0.25f, 0.01f);
    c.expand_stroke(2, 1, k.cap, k.cap, JOIN_MITER, 10, 0.25f);
    const std::vector<Vertex>& s = c.contours[0].stroke;
    ASSERT_EQ(s.size(), 8u);
    // Direction (1, 0): the left side (dy, -dx) is -y.
    const float b = k.body_start;
    EXPECT_EQ(s[0], (Vertex{b - 1, -2.5f, 0, 0, 0}));
    EXPECT_EQ(s[1], (Vertex{b - 1, 2.5f, 0, 1, 0}));
    EXPECT_EQ(s[2], (Vertex{b, -2.5f, 0, 0, 1}));
    EXPECT_EQ(s[3], (Vertex{b, 2.5f, 0, 1, 1}));
    EXPECT_EQ(s[4], (Vertex{10 - b, -2.5f, 0, 0, 1}));
    EXPECT_EQ(s[7], (Vertex{10 - b + 1, 2.5f, 0, 1, 0}));
  }
}

TEST(Stroke, WithoutAntiAliasingUIsOneHalf) {
  Path p = polyline({{0, 0}, {50, 0}, {50, 50}, {0, 70}});
  for (const uint8_t cap : {CAP_BUTT, CAP_ROUND, CAP_SQUARE}) {
    for (const uint8_t join : {JOIN_MITER, JOIN_ROUND, JOIN_BEVEL}) {
      PathCache& c = p.cache(kId, 0.25f, 0.01f);
      c.expand_stroke(3, 0, cap, cap, join, 4, 0.25f);
      const std::vector<Vertex>& s = c.contours[0].stroke;
      for (const Vertex& v : s) EXPECT_EQ(v.u, 0.5f);
      if (cap != CAP_ROUND) {
        EXPECT_EQ(s[0].x, s[2].x);  // the band's far edge coincides with the body's
        EXPECT_EQ(s[0].y, s[2].y);
        EXPECT_EQ(s[0].v, 0.0f);
      }
    }
  }
}

TEST(Stroke, RoundCapAroundTheEndPoint) {
  Path line = polyline({{0, 0}, {10, 0}});
  PathCache& c = line.cache(kId, 0.25f, 0.01f);
  c.expand_stroke(5, 0, CAP_ROUND, CAP_ROUND, JOIN_MITER, 10, 0.25f);
  const std::vector<Vertex>& s = c.contours[0].stroke;
  ASSERT_EQ(s.size(), 2u * (2 * 6 + 2));
  // Start cap: rim points alternate with the centre; the rim runs from the right side
  // (+y) through the back (-x) to the left side.
  EXPECT_NEAR(s[0].y, 5, 1e-5f);
  EXPECT_EQ(s[1], (Vertex{0, 0, 0, 0.5f, 1}));
  for (size_t i = 0; i < 12; i += 2) {
    EXPECT_NEAR(std::hypot(s[i].x, s[i].y), 5, 1e-4f);
    EXPECT_LE(s[i].x, 1e-5f);
  }
  EXPECT_NEAR(s[10].y, -5, 1e-5f);
  // End cap: the rim lies beyond the end point.
  for (size_t i = 17; i < s.size(); i += 2) {
    EXPECT_NEAR(std::hypot(s[i].x - 10, s[i].y), 5, 1e-4f);
    EXPECT_GE(s[i].x, 10 - 1e-5f);
  }
}

TEST(Stroke, JoinGeometry) {
  // A closed 10 x 10 square stroked with half width 1 and fringe 1 (extrusion 1.5): miter
  // corners sit 1.5 out and in on both axes.
  Path square;
  square.rect({0, 0}, {10, 10});
  PathCache& c = square.cache(kId, 0.25f, 0.01f);
  c.expand_stroke(1, 1, CAP_BUTT, CAP_BUTT, JOIN_MITER, 10, 0.25f);
  const std::vector<Vertex>& s = c.contours[0].stroke;
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[0], (Vertex{1.5f, 1.5f, 0, 0, 1}));    // left of travel: inside
  EXPECT_EQ(s[1], (Vertex{-1.5f, -1.5f, 0, 1, 1}));  // right: outside
  EXPECT_EQ(s[2], (Vertex{1.5f, 8.5f, 0, 0, 1}));
  EXPECT_EQ(s[3], (Vertex{-1.5f, 11.5f, 0, 1, 1}));
  EXPECT_EQ(s[8], (Vertex{1.5f, 1.5f, 0, 0, 1}));
  EXPECT_EQ(s[9], (Vertex{-1.5f, -1.5f, 0, 1, 1}));

  // Round joins: the rim vertices lie w' from the corner on the outer side of the turn,
  // alternating with the corner itself.
  struct Case {
    const char* name;
    Path path;
    float rim_u;  // u of the rim vertices: u1 when turning left, u0 when turning right
  } cases[] = {
      {"left turn", polyline({{0, 0}, {0, 20}, {20, 20}}), 1},
      {"right turn", polyline({{0, 0}, {20, 0}, {20, 20}}), 0},
  };
  for (const Case& k : cases) {
    PathCache& pc = k.path.cache(kId, 0.25f, 0.01f);
    pc.expand_stroke(4, 1, CAP_BUTT, CAP_BUTT, JOIN_ROUND, 10, 0.25f);
    const std::vector<Vertex>& st = pc.contours[0].stroke;
    const Position corner = pc.points[1].pos;
    // Butt cap (4), join: two entry vertices, n pairs, two exit vertices; cap (4).
    const size_t n = (st.size() - 8 - 4) / 2;
    EXPECT_EQ(n, 3u) << k.name;  // ncap 5 for half width 4, a quarter turn: ceil(0.5 x 5)
    for (size_t i = 0; i < n; ++i) {
      const Vertex& a = st[4 + 2 + 2 * i];
      const Vertex& b = st[4 + 2 + 2 * i + 1];
      const Vertex& rim = k.rim_u == 1 ? b : a;
      const Vertex& centre = k.rim_u == 1 ? a : b;
      EXPECT_EQ(centre, (Vertex{corner.x, corner.y, 0, 0.5f, 1})) << k.name;
      EXPECT_NEAR(std::hypot(rim.x - corner.x, rim.y - corner.y), 4.5f, 1e-4f) << k.name;
      EXPECT_EQ(rim.u, k.rim_u) << k.name;
      // Outside the turn: beyond the corner in both axes away from the bend.
      const bool left = k.rim_u == 1;
      EXPECT_LE(left ? rim.x : -rim.x, left ? corner.x + 1e-4f : -corner.x + 1e-4f) << k.name;
    }
  }
}

TEST(Stroke, HugeWidthsStayBounded) {
  // Half width 1e7 with round caps and joins: the segment count is capped, not 2^32.
  Path p = polyline({{0, 0}, {100, 0}, {100, 100}});
  PathCache& c = p.cache(kId, 0.25f, 0.01f);
  c.expand_stroke(1e7f, 1, CAP_ROUND, CAP_ROUND, JOIN_ROUND, 10, 0.25f);
  const size_t n = c.contours[0].stroke.size();
  EXPECT_GT(n, 2u * (2 * 1000));
  EXPECT_LE(n, 2u * (2 * 1024 + 2) + (2 * 1024 + 4));
}

TEST(Dash, Patterns) {
  struct Case {
    std::vector<float> values;
    float offset;
    float scale;
    bool valid;
    std::vector<float> scaled;
    size_t index;
    float remaining;
  } cases[] = {
      {{5, 5}, 0, 1, true, {5, 5}, 0, 5},
      {{5, 5}, -2, 1, true, {5, 5}, 1, 2},
      {{5, 5}, 7, 1, true, {5, 5}, 1, 3},
      {{5, 5}, 23, 1, true, {5, 5}, 0, 2},
      {{5}, 0, 1, true, {5, 5}, 0, 5},
      {{1, 2, 3}, 0, 2, true, {2, 4, 6, 2, 4, 6}, 0, 2},
      {{2, 3}, std::nanf(""), 1, true, {2, 3}, 0, 2},
      {{2, 3}, INFINITY, 1, true, {2, 3}, 0, 2},
      {{2, 3}, 1e38f, 10, true, {20, 30}, 0, 20},  // the scaled offset overflows
      {{0, 0}, 0, 1, false, {}, 0, 0},
      {{3, -1}, 0, 1, false, {}, 0, 0},
      {{3, std::nanf("")}, 0, 1, false, {}, 0, 0},
      {{3, INFINITY}, 0, 1, false, {}, 0, 0},
      {{}, 0, 1, false, {}, 0, 0},
      {{3, 1}, 0, 0, false, {}, 0, 0},
      {{3, 1}, 0, INFINITY, false, {}, 0, 0},
      {{3, -0.0f}, 0, 1, true, {3, -0.0f}, 0, 3},
  };
  for (const Case& k : cases) {
    const std::optional<DashPattern> d = DashPattern::make(k.values, k.offset, k.scale);
    ASSERT_EQ(d.has_value(), k.valid) << testing::PrintToString(k.values) << " " << k.offset;
    if (!d) continue;
    EXPECT_EQ(d->values, k.scaled);
    EXPECT_EQ(d->index, k.index) << k.offset;
    EXPECT_EQ(d->remaining, k.remaining) << k.offset;
  }
}

struct DashRun {
  float from, to;  // along the x axis
  friend bool operator==(const DashRun&, const DashRun&) = default;
  friend std::ostream& operator<<(std::ostream& os, const DashRun& r) {
    return os << "[" << r.from << ", " << r.to << "]";
  }
};

std::vector<DashRun> dash_runs(const PathCache& c) {
  std::vector<DashRun> runs;
  for (const Contour& ct : c.contours) {
    EXPECT_FALSE(ct.closed);
    const std::span<const Point> pts = c.contour_points(ct);
    runs.push_back({pts.front().pos.x, pts.back().pos.x});
  }
  return runs;
}

TEST(Dash, RunsAlongALine) {
  struct Case {
    std::vector<float> pattern;
    float offset;
    float scale;
    std::vector<DashRun> runs;
  } cases[] = {
      {{5, 5}, 0, 1, {{0, 5}, {10, 12}}},
      {{5, 5}, -2, 1, {{2, 7}}},
      {{5}, 0, 1, {{0, 5}, {10, 12}}},
      {{1, 2}, 0, 2, {{0, 2}, {6, 8}}},
      {{3, 1}, 0, 1, {{0, 3}, {4, 7}, {8, 11}}},
  };
  for (const Case& k : cases) {
    Path line = polyline({{0, 0}, {6, 0}, {12, 0}});  // a corner point inside the second dash
    const PathCache& c = line.cache(kId, 0.25f, 0.01f);
    const std::optional<PathCache> d = c.dashed(k.pattern, k.offset, k.scale);
    ASSERT_TRUE(d);
    EXPECT_EQ(dash_runs(*d), k.runs) << testing::PrintToString(k.pattern) << " " << k.offset;
    EXPECT_EQ(d->bounds, c.bounds);
  }
  Path line = polyline({{0, 0}, {12, 0}});
  const PathCache& c = line.cache(kId, 0.25f, 0.01f);
  EXPECT_FALSE(c.dashed({}, 0, 1));
  EXPECT_FALSE(c.dashed(std::vector<float>{0, 0}, 0, 1));
  // The dash contours carry directions toward their next point, and stroke like any path.
  const std::vector<float> five{5, 5};
  std::optional<PathCache> d = c.dashed(five, 0, 1);
  EXPECT_EQ(d->points[0].dpos, (Vector{1, 0}));
  EXPECT_EQ(d->points[0].len, 5);
  EXPECT_EQ(d->points[0].flags, point_flags::CORNER);
  d->expand_stroke(1, 1, CAP_BUTT, CAP_BUTT, JOIN_MITER, 10, 0.25f);
  EXPECT_EQ(d->contours[1].stroke.size(), 8u);
}

TEST(Dash, ClosedContoursIncludeTheClosingSegment) {
  Path square;
  square.rect({0, 0}, {10, 10});
  const PathCache& c = square.cache(kId, 0.25f, 0.01f);
  const std::vector<float> pattern{4, 4};
  const std::optional<PathCache> d = c.dashed(pattern, 0, 1);
  ASSERT_TRUE(d);
  // 40 units: dashes at 0-4, 8-12, 16-20, 24-28, 32-36; the last one runs on the closing
  // segment from (10, 0) back to (0, 0).
  ASSERT_EQ(d->contours.size(), 5u);
  const std::span<const Point> last = d->contour_points(d->contours[4]);
  EXPECT_EQ(last.front().pos, (Position{8, 0}));
  EXPECT_EQ(last.back().pos, (Position{4, 0}));
  // The phase restarts on every contour.
  Path two = polyline({{0, 0}, {7, 0}});
  two.append(polyline({{0, 10}, {7, 10}}));
  const std::optional<PathCache> d2 = two.cache(kId, 0.25f, 0.01f).dashed(pattern, 0, 1);
  ASSERT_EQ(d2->contours.size(), 2u);
  EXPECT_EQ(d2->contour_points(d2->contours[1]).front().pos, (Position{0, 10}));
}

TEST(Dash, TinyPatternsOnLongLinesEnd) {
  struct Case {
    const char* name;
    std::vector<float> pattern;
    float length;
  } cases[] = {
      {"0.001 dash", {0.001f}, 100000},
      // A long gap moves the split point to where a tiny dash no longer advances it.
      {"huge gap, tiny dash", {0.001f, 3e7f}, 1e9f},
      {"zero dash", {0, 0.001f}, 100000},
  };
  for (const Case& k : cases) {
    Path line = polyline({{0, 0}, {k.length, 0}});
    const PathCache& c = line.cache(kId, 0.25f, 0.01f);
    const std::optional<PathCache> d = c.dashed(k.pattern, 0, 1);
    ASSERT_TRUE(d) << k.name;
    EXPECT_GT(d->contours.size(), 0u) << k.name;
    EXPECT_LE(d->contours.size(), 65536u) << k.name;
  }
}

}  // namespace
}  // namespace stroke_test
}  // namespace canvas
