/*
 * Checks how junctions are shaped where roads meet, using small hand-made roads whose corners can
 * be worked out on paper. Most cases pass roads and a star() graph to junction_at(), then follow
 * the result from arms sorted by angle, through the fillets between neighbouring arms, to the
 * closed outline. Others call arms_at(), fillet_between() or build_outline() directly to reach one
 * rule at a time. The expected numbers rest on kSettings, so changing a value there moves radii,
 * distances and point counts in many tests.
 */
#include "roads/junction.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "roads/graph.h"
#include "roads/grid.h"
#include "roads/road.h"

namespace junction_test {

namespace {

using vector::Vector;
using wayweave::graph::EdgeKind;
using wayweave::graph::GraphEdge;
using wayweave::graph::GraphSettings;
using wayweave::graph::RoadGraph;
using wayweave::grid::RoadGrid;
using wayweave::junction::Arm;
using wayweave::junction::arms_at;
using wayweave::junction::build_outline;
using wayweave::junction::Fillet;
using wayweave::junction::fillet_between;
using wayweave::junction::Junction;
using wayweave::junction::junction_at;
using wayweave::junction::junctions;
using wayweave::junction::JunctionSettings;
using wayweave::junction::normalized;
using wayweave::junction::OutlinePoint;
using wayweave::road::Geometry;

constexpr float kPi = std::numbers::pi_v<float>;

// The settings the world shapes its junctions with.
constexpr JunctionSettings kSettings{
    .arc_segments = 8,
    .max_radius = 14.0f,
    .min_radius = 7.5f,
    .radius_factor = 22.0f,
    .arc_angle = 0.35f,
    .min_angle = 0.05f,
    .max_angle = 2.9f,
    .max_corner = 45.0f,
    .min_arm = 8.0f,
    .arm_probe = 24.0f,
    .mouth = 8.0f,
    .min_setback = 2.0f,
    .max_setback = 40.0f,
};

// A graph whose node 0 sits at `centre`, with one road piece per entry of `piece_roads`
// from node 0 to an end node of its own.
RoadGraph star(Vector centre, const std::vector<std::size_t>& piece_roads) {
  // The end nodes stand in a row to the east whichever way the roads run. Tests still expect arms
  // to the south, north and west, so arm directions have to come from the road geometry, not from
  // node positions.
  RoadGraph g;
  g.nodes.push_back(centre);
  g.adjacency.emplace_back();
  for (const std::size_t road : piece_roads) {
    const std::size_t end = g.nodes.size();
    g.nodes.push_back({centre.x + 1000.0f * static_cast<float>(end), centre.y, 0.0f});
    g.adjacency.emplace_back();
    g.edges.push_back(GraphEdge{EdgeKind::road_piece(road, 0.0f, 1.0f), 0, end, 1.0f});
    // Each edge is listed at both of its ends, which gives node 0 one entry per piece: piece_roads
    // {0, 0, 1} makes its degree 3.
    g.adjacency[0].push_back(g.edges.size() - 1);
    g.adjacency[end].push_back(g.edges.size() - 1);
  }
  return g;
}

Arm arm_at_angle(std::size_t road, float angle, float width, Vector point = {}) {
  return Arm{road, width, point, {std::cos(angle), std::sin(angle), 0.0f}};
}

float flat_dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y; }

// Twice the signed area of the outline polygon; positive for a counter-clockwise loop.
float twice_signed_area(const std::vector<OutlinePoint>& outline) {
  // Shoelace sum, where the modulo joins the last point back to the first. An empty outline gives
  // 0 and so fails the positive-area check in expect_sound_outline().
  float sum = 0.0f;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Vector a = outline[i].position;
    const Vector b = outline[(i + 1) % outline.size()].position;
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// A closed counter-clockwise loop around the centre whose normals are flat unit vectors
// pointing away from the centre.
void expect_sound_outline(const Junction& j) {
  EXPECT_GT(twice_signed_area(j.outline), 0.0f);
  for (std::size_t i = 0; i < j.outline.size(); ++i) {
    SCOPED_TRACE("outline point " + std::to_string(i));
    const OutlinePoint& p = j.outline[i];
    EXPECT_EQ(p.normal.z, 0.0f);
    EXPECT_NEAR(std::hypot(p.normal.x, p.normal.y), 1.0f, 1e-5f);
    EXPECT_GT(flat_dot(p.normal, p.position - j.center), 0.0f);
  }
}

void expect_near(Vector a, Vector b, float tolerance = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(JunctionNormalized, GivesAFlatUnitVectorAndZeroForZero) {
  // The horizontal length is 5, so x and y become 3 / 5 and 4 / 5; the 7 in z neither counts
  // towards the length nor survives.
  const Vector v = normalized({3.0f, 4.0f, 7.0f});
  EXPECT_FLOAT_EQ(v.x, 0.6f);
  EXPECT_FLOAT_EQ(v.y, 0.8f);
  EXPECT_EQ(v.z, 0.0f);
  // The length floor keeps a vanishing vector finite.
  EXPECT_EQ(normalized({0.0f, 0.0f, 5.0f}), (Vector{0.0f, 0.0f, 0.0f}));
}

// Two 9 m roads crossing at the origin, at height 2.
class JunctionCrossing : public ::testing::Test {
 protected:
  std::vector<Geometry> roads{
      Geometry(9.0f, {{-100, 0, 2}, {100, 0, 2}}),
      Geometry(9.0f, {{0, -100, 2}, {0, 100, 2}}),
  };
  // Both roads pass through and add two pieces each, giving node 0 degree 4. The node lies at
  // height 0 and the roads at height 2, so a test can tell which of the two heights a result took.
  RoadGraph graph = star({0, 0, 0}, {0, 0, 1, 1});
};

TEST_F(JunctionCrossing, FourArmsSortedFromMinusPiWithFourRoundedFillets) {
  const auto j = junction_at(roads, graph, 0, {0, 0, 0}, kSettings);
  ASSERT_TRUE(j);
  EXPECT_EQ(j->node, 0u);
  EXPECT_EQ(j->center, (Vector{0, 0, 0}));
  EXPECT_EQ(j->roads, (std::vector<std::size_t>{0, 1}));

  ASSERT_EQ(j->arms.size(), 4u);
  // Arms run south, east, north, west. The west arm must report +pi: an angle of -pi would sort it
  // first and shift the indices used below.
  const std::size_t roads_in_order[] = {1, 0, 1, 0};
  const float angles[] = {-kPi / 2, 0.0f, kPi / 2, kPi};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE("arm " + std::to_string(i));
    EXPECT_EQ(j->arms[i].road, roads_in_order[i]);
    EXPECT_EQ(j->arms[i].width, 9.0f);
    expect_near(j->arms[i].point, {0, 0, 2});
    EXPECT_NEAR(j->arms[i].angle(), angles[i], 1e-6f);
  }

  ASSERT_EQ(j->fillets.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(j->fillets[i].from, i);
    EXPECT_EQ(j->fillets[i].to, (i + 1) % 4);
    EXPECT_FLOAT_EQ(j->fillets[i].radius, 14.0f);  // 22 tan(pi / 4) capped at 14
  }
  // Between the south arm and the east arm: corner (9, -9), tangent points 14 m beyond it.
  expect_near(j->fillets[0].start, {9, -23, 2});
  expect_near(j->fillets[0].end, {23, -9, 2});
  // The setback along each edge is 14 / tan(pi / 4) = 14, and the centre lies one radius from both
  // edges x = 9 and y = -9: 9 + 14 = 23 and -9 - 14 = -23.
  expect_near(j->fillets[0].center, {23, -23, 2});
}

TEST_F(JunctionCrossing, OutlineHasTwoEdgePointsPerArmAndSevenPerArc) {
  const auto j = junction_at(roads, graph, 0, {0, 0, 0}, kSettings);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->outline.size(), 4u * 2u + 4u * 7u);
  expect_sound_outline(*j);

  // Per arm: right edge, left edge, then 7 points on the arc toward the next arm.
  for (std::size_t arm = 0; arm < 4; ++arm) {
    const std::size_t base = arm * 9;
    // Adding 3 modulo 4 steps back one arm without unsigned underflow; for arm 0 it picks fillet
    // 3, which ends at that arm's right edge.
    const Fillet& into = j->fillets[(arm + 3) % 4];
    const Fillet& out = j->fillets[arm];
    // The right edge is not flagged although the incoming arc ends there, while the left edge is.
    // The flag thus describes the outline side that leaves the point: across the road from the
    // right edge, along the arc from the left edge.
    EXPECT_FALSE(j->outline[base].on_arc);
    expect_near(j->outline[base].position, into.end);
    EXPECT_TRUE(j->outline[base + 1].on_arc);
    expect_near(j->outline[base + 1].position, out.start);
    for (std::size_t k = 2; k < 9; ++k) {
      const OutlinePoint& p = j->outline[base + k];
      EXPECT_TRUE(p.on_arc);
      EXPECT_EQ(p.width, 9.0f);
      EXPECT_EQ(p.position.z, 2.0f);
      EXPECT_NEAR(std::hypot(p.position.x - out.center.x, p.position.y - out.center.y), 14.0f, 1e-3f);
    }
  }
  // The arc runs the short way: its middle point lies on the corner side of the centre.
  expect_near(j->outline[2 + 3].position, {23.0f - 14.0f / std::sqrt(2.0f), -23.0f + 14.0f / std::sqrt(2.0f), 2});
}

TEST_F(JunctionCrossing, ArcSegmentsSetTheArcPointCount) {
  struct Case {
    std::size_t segments;
    std::size_t points;
  };
  // An arc of n segments adds n - 1 inner points, as its two ends are already the arms' edge
  // points: 4 * 2 + 4 * 7 = 36 for 8 and 8 + 4 * 3 = 20 for 4. Zero has to act like one, since an
  // unsigned 0 - 1 would wrap to a huge count.
  for (const Case c : {Case{8, 36}, Case{4, 20}, Case{1, 8}, Case{0, 8}}) {
    SCOPED_TRACE("arc_segments " + std::to_string(c.segments));
    JunctionSettings s = kSettings;
    s.arc_segments = c.segments;
    const auto j = junction_at(roads, graph, 0, {0, 0, 0}, s);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->outline.size(), c.points);
  }
}

TEST(JunctionT, SameRoadCornerStaysBareAndItsEdgesReachTheMouth) {
  // Road 1 ends at the side of road 0.
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{-100, 0, 0}, {100, 0, 0}}),
      Geometry(5.0f, {{0, 0, 0}, {0, 100, 0}}),
  };
  const auto j = junction_at(roads, star({0, 0, 0}, {0, 0, 1}), 0, {0, 0, 0}, kSettings);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->arms.size(), 3u);
  EXPECT_EQ(j->arms[0].road, 0u);  // east
  EXPECT_EQ(j->arms[1].road, 1u);  // north
  EXPECT_EQ(j->arms[2].road, 0u);  // west

  // Counter-clockwise from west to east, both neighbouring arms belong to road 0, so three arms
  // give only two fillets.
  ASSERT_EQ(j->fillets.size(), 2u);
  EXPECT_EQ(j->fillets[0].from, 0u);
  EXPECT_EQ(j->fillets[0].to, 1u);
  EXPECT_EQ(j->fillets[1].from, 1u);
  EXPECT_EQ(j->fillets[1].to, 2u);
  EXPECT_GT(j->fillets[0].radius, 0.0f);
  EXPECT_GT(j->fillets[1].radius, 0.0f);

  ASSERT_EQ(j->outline.size(), 3u * 2u + 2u * 7u);
  expect_sound_outline(*j);
  // East arm's right edge and west arm's left edge: 8 m out along the arm, 9 m to the side.
  const OutlinePoint& east_right = j->outline.front();
  expect_near(east_right.position, {8, -9, 0});
  EXPECT_FALSE(east_right.on_arc);
  // No fillet follows the last arm, so the outline ends with that arm's left edge and not with arc
  // points.
  const OutlinePoint& west_left = j->outline.back();
  expect_near(west_left.position, {-8, -9, 0});
  EXPECT_FALSE(west_left.on_arc);
  expect_near(west_left.normal, {0, -1, 0});
}

TEST(JunctionT, BentThroughRoadGetsNoFilletBetweenItsOwnArms) {
  // Road 0 comes in from the south-west and leaves east: its own arms are 2.36 rad apart,
  // an angle that would round a corner between different roads.
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{-70.71f, -70.71f, 0}, {0, 0, 0}, {100, 0, 0}}),
      Geometry(5.0f, {{0, 0, 0}, {0, 100, 0}}),
  };
  const auto j = junction_at(roads, star({0, 0, 0}, {0, 0, 1}), 0, {0, 0, 0}, kSettings);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->arms.size(), 3u);
  EXPECT_EQ(j->arms[0].road, 0u);  // south-west
  EXPECT_EQ(j->arms[1].road, 0u);  // east
  EXPECT_EQ(j->arms[2].road, 1u);  // north
  ASSERT_EQ(j->fillets.size(), 2u);
  // The missing fillet is the one from arm 0 to arm 1. North to south-west is also 2.36 rad, below
  // max_angle, and does get its fillet, so the shared road and not the angle explains the gap.
  EXPECT_EQ(j->fillets[0].from, 1u);
  EXPECT_EQ(j->fillets[1].from, 2u);
  EXPECT_EQ(j->fillets[1].to, 0u);
  EXPECT_EQ(j->outline.size(), 3u * 2u + 2u * 7u);
  expect_sound_outline(*j);
}

TEST(JunctionT, CornersFartherThanMaxCornerAreDroppedAndEdgesFallBackToTheMouth) {
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{-100, 0, 0}, {100, 0, 0}}),
      Geometry(9.0f, {{0, 0, 0}, {0, 100, 0}}),
  };
  // Node 0 is set 40 m off road 0 to separate two distances: the corners are only 12.7 m from the
  // point where the roads meet, but 49.8 m from the node, above max_corner = 45. The later call
  // changes just the position argument, so that argument, not the graph's node, decides.
  const RoadGraph graph = star({0, -40, 0}, {0, 0, 1});
  // Seen from (0, -40) the corners (9, 9) and (-9, 9) lie 49.8 m away.
  const auto j = junction_at(roads, graph, 0, {0, -40, 0}, kSettings);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->arms.size(), 3u);
  EXPECT_TRUE(j->fillets.empty());
  ASSERT_EQ(j->outline.size(), 6u);
  for (std::size_t a = 0; a < 3; ++a) {
    const Arm& arm = j->arms[a];
    for (std::size_t side = 0; side < 2; ++side) {
      const OutlinePoint& p = j->outline[2 * a + side];
      EXPECT_FALSE(p.on_arc);
      EXPECT_NEAR(flat_dot(p.position - arm.point, arm.direction), kSettings.mouth, 1e-4f);
    }
  }

  // Seen from (0, -31) the corners lie 41 m away and are kept.
  const auto near = junction_at(roads, graph, 0, {0, -31, 0}, kSettings);
  ASSERT_TRUE(near);
  EXPECT_EQ(near->fillets.size(), 2u);
}

TEST(JunctionArms, ArmsPerRoadDependOnTheLengthBeyondTheNode) {
  struct Case {
    std::string name;
    Geometry road;
    std::size_t arms;
  };
  // min_arm = 8 is inclusive: 7 m of road beyond the node adds no arm, 8 m does. Each side is
  // judged on its own, so a road with 6 m on both sides gives none although it is 12 m long.
  const Case cases[] = {
      {"passes through", Geometry(5.0f, {{-50, 0, 0}, {50, 0, 0}}), 2},
      {"ends at the node", Geometry(5.0f, {{0, 0, 0}, {50, 0, 0}}), 1},
      {"ends 7 m before the node", Geometry(5.0f, {{-7, 0, 0}, {50, 0, 0}}), 1},
      {"ends 8 m before the node", Geometry(5.0f, {{-8, 0, 0}, {50, 0, 0}}), 2},
      {"short on both sides", Geometry(5.0f, {{-6, 0, 0}, {6, 0, 0}}), 0},
      {"one point", Geometry(5.0f, {{0, 0, 0}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Geometry> roads{c.road};
    EXPECT_EQ(arms_at(roads, {0}, {0, 0, 0}, kSettings).size(), c.arms);
  }
}

TEST(JunctionArms, DirectionIsTheChordToTheProbePointAndBadIndicesAreSkipped) {
  const std::vector<Geometry> roads{
      // Bends 12 m after the node: the probe point 24 m along lies at (12, 12).
      Geometry(6.0f, {{0, 0, 0}, {0, 12, 0}, {100, 12, 0}}),
      // 10 m long beyond the node: probed at its end.
      Geometry(4.0f, {{0, 0, 0}, {-10, -10, 0}}),
  };
  // Index 7 names no road and must be passed over without an arm. The result follows the angle,
  // not the order of the index list, so road 1 comes before road 0. Road 0's first segment points
  // north, yet its arm points north-east towards (12, 12).
  const auto arms = arms_at(roads, {0, 7, 1}, {0, 0, 0}, kSettings);
  ASSERT_EQ(arms.size(), 2u);
  EXPECT_EQ(arms[0].road, 1u);  // angle -3pi/4 sorts first
  EXPECT_EQ(arms[0].width, 4.0f);
  expect_near(arms[0].direction, {-std::sqrt(0.5f), -std::sqrt(0.5f), 0}, 1e-6f);
  EXPECT_EQ(arms[1].road, 0u);
  expect_near(arms[1].direction, {std::sqrt(0.5f), std::sqrt(0.5f), 0}, 1e-6f);
}

TEST(JunctionFillet, CornerAngleAndDistanceChooseRoundSharpOrNothing) {
  enum class Kind { none, sharp, round };
  struct Case {
    std::string name;
    float angle;   // of arm 1; arm 0 points along +x from the origin
    float width;   // of both arms
    Vector c;      // the node
    Kind kind;
  };
  // The radius wanted is 22 * tan(angle / 2), capped at 14. At 0.4 rad that is 4.5, below
  // min_radius, so the corner stays sharp. At 0.8 rad it is 9.3, with tangent points 22 m past the
  // corner. For width 2 the corner is 4.7 m along the arm, and 4.7 + 22 fits within max_setback =
  // 40; for width 9 it is 21.3 m along, and 43.3 does not fit. At 0.3 rad and width 6.5 the corner
  // itself is 43 m along, so even a sharp one is refused.
  const Case cases[] = {
      {"below min_angle", 0.04f, 1.0f, {}, Kind::none},
      {"below arc_angle: sharp", 0.2f, 2.0f, {}, Kind::sharp},
      {"narrow corner too far from the node", 0.2f, 9.0f, {}, Kind::none},
      {"radius below min_radius: sharp", 0.4f, 2.0f, {}, Kind::sharp},
      {"rounded with a smaller radius", 0.8f, 2.0f, {}, Kind::round},
      {"tangent point beyond max_setback: sharp", 0.8f, 9.0f, {}, Kind::sharp},
      {"sharp corner beyond max_setback", 0.3f, 6.5f, {}, Kind::none},
      {"right angle", kPi / 2, 9.0f, {}, Kind::round},
      {"corner 44 m from the node", kPi / 2, 9.0f, {9, -35, 0}, Kind::round},
      {"corner 50 m from the node", kPi / 2, 9.0f, {9, -41, 0}, Kind::none},
      {"above max_angle", 2.95f, 9.0f, {}, Kind::none},
      {"reflex angle", 4.0f, 9.0f, {}, Kind::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Arm> arms{arm_at_angle(0, 0.0f, c.width), arm_at_angle(1, c.angle, c.width)};
    const auto f = fillet_between(arms, 0, 1, c.c, kSettings);
    if (c.kind == Kind::none) {
      EXPECT_FALSE(f);
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->from, 0u);
    EXPECT_EQ(f->to, 1u);
    // The corner where arm 0's left edge meets arm 1's right edge lies on the bisector.
    const float half = c.angle / 2;
    // Arm 0's left edge is the line y = width and the bisector is y = x * tan(half), so they meet
    // at x = width / tan(half). For 0.2 rad and width 2 that is 2 / 0.1003 = 19.9.
    const Vector corner{c.width / std::tan(half), c.width, 0.0f};
    if (c.kind == Kind::sharp) {
      EXPECT_EQ(f->radius, 0.0f);
      expect_near(f->start, corner);
      EXPECT_EQ(f->start, f->end);
      EXPECT_EQ(f->start, f->center);
      continue;
    }
    const float radius = std::fmin(14.0f, 22.0f * std::tan(half));
    EXPECT_NEAR(f->radius, radius, 1e-4f);
    // Distance from the corner to each tangent point. Below the 14 m cap the tangent cancels and
    // it is 22 at any angle; for the capped right angle it is 14 / 1 = 14.
    const float setback = radius / std::tan(half);
    expect_near(f->start, corner + arms[0].direction * setback);
    expect_near(f->end, corner + arms[1].direction * setback);
    // The centre lies one radius from both arms' edges.
    EXPECT_NEAR(f->center.y - c.width, radius, 1e-3f);
    // The sum of the two unit directions points along the bisector. For the right angle, 14 /
    // sin(pi / 4) = 19.8 m from the corner (9, 9) leads to (23, 23).
    expect_near(f->center, corner + normalized(arms[0].direction + arms[1].direction) *
                                         (radius / std::sin(half)));
  }
}

TEST(JunctionFillet, NothingBetweenArmsOfOneRoadOrBeyondTheList) {
  const std::vector<Arm> arms{arm_at_angle(3, 0.0f, 9.0f), arm_at_angle(3, kPi / 2, 9.0f),
                              arm_at_angle(4, kPi, 9.0f)};
  EXPECT_FALSE(fillet_between(arms, 0, 1, {}, kSettings));
  // This pair is the control: arms 1 and 2 are a right angle apart just like arms 0 and 1, but on
  // different roads. The two calls after it use an index past the end, first as the target arm,
  // then as the starting one.
  EXPECT_TRUE(fillet_between(arms, 1, 2, {}, kSettings));
  EXPECT_FALSE(fillet_between(arms, 2, 3, {}, kSettings));
  EXPECT_FALSE(fillet_between(arms, 7, 0, {}, kSettings));
}

TEST(JunctionFillet, WrapsTheAngleFromTheLastArmToTheFirst) {
  // From +3pi/4 counter-clockwise to -3pi/4 is a right angle.
  const std::vector<Arm> arms{arm_at_angle(0, -3 * kPi / 4, 9.0f), arm_at_angle(1, 3 * kPi / 4, 9.0f)};
  // The plain difference is -3pi/4 - 3pi/4 = -3pi/2; a full turn has to be added to get pi/2. The
  // bisector then points west, which is why the centre must have a negative x.
  const auto f = fillet_between(arms, 1, 0, {}, kSettings);
  ASSERT_TRUE(f);
  EXPECT_FLOAT_EQ(f->radius, 14.0f);
  EXPECT_LT(f->center.x, 0.0f);
}

TEST(JunctionOutline, SharpCornerAddsNoArcPointsAndItsEdgesMeetAtTheCorner) {
  std::vector<Arm> arms{arm_at_angle(0, 0.0f, 2.0f), arm_at_angle(1, 0.2f, 2.0f),
                        arm_at_angle(2, kPi, 2.0f)};
  const auto sharp = fillet_between(arms, 0, 1, {}, kSettings);
  ASSERT_TRUE(sharp);
  ASSERT_EQ(sharp->radius, 0.0f);
  // One fillet is all these arms can have: from 0.2 to pi is 2.94 rad and from pi round to 0 is
  // 3.14 rad, both above max_angle = 2.9. Three arms with two edge points each make the 6 points.
  const auto outline = build_outline(arms, {*sharp}, kSettings);
  ASSERT_EQ(outline.size(), 6u);
  EXPECT_FALSE(outline[1].on_arc);  // arm 0's left edge
  expect_near(outline[1].position, sharp->start);
  expect_near(outline[2].position, sharp->start);  // arm 1's right edge
  for (const OutlinePoint& p : outline) EXPECT_EQ(p.width, 2.0f);
}

TEST(JunctionOutline, NearlyOppositeArmsGetNoCornerAndReachTheMouth) {
  // East, almost west (2.95 rad: above max_angle) and south.
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{0, 0, 0}, {100, 0, 0}}),
      Geometry(9.0f, {{0, 0, 0}, {100 * std::cos(2.95f), 100 * std::sin(2.95f), 0}}),
      Geometry(9.0f, {{0, 0, 0}, {0, -100, 0}}),
  };
  const auto j = junction_at(roads, star({0, 0, 0}, {0, 1, 2}), 0, {0, 0, 0}, kSettings);
  ASSERT_TRUE(j);
  ASSERT_EQ(j->arms.size(), 3u);
  EXPECT_EQ(j->arms[0].road, 2u);
  EXPECT_EQ(j->arms[1].road, 0u);
  EXPECT_EQ(j->arms[2].road, 1u);
  ASSERT_EQ(j->fillets.size(), 2u);
  for (const Fillet& f : j->fillets) EXPECT_NE(f.from, 1u);
  ASSERT_EQ(j->outline.size(), 3u * 2u + 2u * 7u);
  expect_sound_outline(*j);
  // Between the east arm and the near-west arm both edges stop at the mouth.
  const OutlinePoint& east_left = j->outline[9 + 1];
  EXPECT_FALSE(east_left.on_arc);
  EXPECT_NEAR(flat_dot(east_left.position - j->arms[1].point, j->arms[1].direction), 8.0f, 1e-4f);
  // Arm 0 takes indices 0 to 8, two edges and seven arc points. Arm 1 has no arc after it and
  // takes just 9 and 10, so arm 2 starts at 11 with its right edge.
  const OutlinePoint& west_right = j->outline[9 + 2];
  EXPECT_NEAR(flat_dot(west_right.position - j->arms[2].point, j->arms[2].direction), 8.0f, 1e-4f);
}

TEST(JunctionList, OnlyNodesOfDegreeAboveTwoWithThreeArmsInNodeOrder) {
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{-100, 0, 0}, {100, 0, 0}}),
      Geometry(9.0f, {{0, 0, 0}, {0, 100, 0}}),
      Geometry(9.0f, {{500, -3, 0}, {500, 3, 0}}),  // 6 m: no arm at all
  };
  RoadGraph graph;
  graph.nodes = {{500, 0, 0}, {0, 0, 0}, {-100, 0, 0}, {100, 0, 0}, {0, 100, 0}};
  // Nodes 0 and 1 both reach degree 3, nodes 2 to 4 only degree 2. Node 0 gets there with a piece
  // of road 0, a piece of road 2 and a join, which shows that the degree alone does not make a
  // junction. Node 1 has road 0 on both sides and the start of road 1.
  graph.edges = {
      {EdgeKind::road_piece(0, 0, 100), 2, 1, 100},   {EdgeKind::road_piece(0, 100, 200), 1, 3, 100},
      {EdgeKind::road_piece(1, 0, 100), 1, 4, 100},   {EdgeKind::road_piece(0, 0, 1), 0, 2, 1},
      {EdgeKind::road_piece(2, 0, 1), 0, 3, 1},       {EdgeKind::join(), 0, 4, 1},
  };
  graph.adjacency.resize(graph.nodes.size());
  // Adjacency is filled by hand from both ends of each edge, as star() does, because the degree is
  // read from it.
  for (std::size_t e = 0; e < graph.edges.size(); ++e) {
    graph.adjacency[graph.edges[e].from].push_back(e);
    graph.adjacency[graph.edges[e].to].push_back(e);
  }
  // Node 0 has degree 3 but only one far-off arm of road 0 and none of road 2.
  ASSERT_EQ(graph.degree(0), 3u);
  EXPECT_FALSE(junction_at(roads, graph, 0, graph.nodes[0], kSettings));

  const auto all = junctions(roads, graph, kSettings);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].node, 1u);
  EXPECT_EQ(all[0].arms.size(), 3u);
  EXPECT_EQ(all[0].roads, (std::vector<std::size_t>{0, 1}));
}

TEST(JunctionList, TwoHighwaysCrossingInABuiltGraph) {
  const std::vector<Geometry> roads{
      Geometry(9.0f, {{-300, 0, 0}, {300, 0, 0}}),
      Geometry(9.0f, {{0, -300, 0}, {0, 300, 0}}),
  };
  const RoadGrid grid = RoadGrid::build(roads, 64.0f, 4);
  const RoadGraph graph = RoadGraph::build(roads, grid, GraphSettings{20, 15, 40}, {});
  const auto all = junctions(roads, graph, kSettings);
  ASSERT_EQ(all.size(), 1u);
  // The node's place is worked out by the graph build here instead of being given, hence the
  // tolerance. The shape must match the hand-made crossing: 4 arms, 4 fillets and 36 points.
  EXPECT_NEAR(all[0].center.x, 0.0f, 1e-3f);
  EXPECT_NEAR(all[0].center.y, 0.0f, 1e-3f);
  EXPECT_EQ(all[0].arms.size(), 4u);
  EXPECT_EQ(all[0].fillets.size(), 4u);
  EXPECT_EQ(all[0].outline.size(), 36u);
  expect_sound_outline(all[0]);
}

}  // namespace

}  // namespace junction_test
