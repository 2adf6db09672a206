/*
 * Pins down what the world's lookups and terrain queries answer, above all at their edges: empty
 * worlds, missing ids, exact boundaries, NaN and infinite input. The tests set up small worlds,
 * single roads or bare grids by hand, so the expected values follow from simple arithmetic. Roads
 * go in through with_roads, which also fills the road grid and builds the graph; dunes and props
 * are assigned directly and need reindex before the spatial grids know them. Some tests change
 * those lists after indexing on purpose, to check stale and unindexed entries.
 */
#include "world/world.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "roads/graph.h"
#include "roads/grid.h"

namespace world_test {

namespace {

using vector::Vector;
using world::Chasm;
using world::Dune;
using world::Place;
using world::Prop;
using world::PropKind;
using world::Ramp;
using world::RoadId;
using world::RoadRecord;
using world::SpatialGrid;
using world::World;
using world::roads::new_line;

// A world of the given roads with its road grid and graph, and nothing else.
World with_roads(std::vector<RoadRecord> roads) {
  World w;
  for (RoadRecord& r : roads) w.roads.push_back(std::move(r));
  // Each road goes into the grid under its list index, and all of them before the graph is built,
  // because build is handed the grid.
  for (std::size_t i = 0; i < w.roads.size(); ++i) w.road_grid.insert(i, w.roads[i]);
  w.graph = wayweave::graph::RoadGraph::build(w.roads, w.road_grid, {20, 15, 40}, {});
  return w;
}

// The default kind, Rock, both stops a body and blocks a line; a pylon only stops a body.
Prop prop(float x, float y, float radius, float height, PropKind kind = PropKind::Rock) {
  return {x, y, 0, radius, height, 0, kind};
}

TEST(RoadId, EqualityIgnoresTheNumberExceptForLinks) {
  EXPECT_EQ(RoadId::Link(3), RoadId::Link(3));
  EXPECT_NE(RoadId::Link(3), RoadId::Link(4));
  // The 5 on North changes nothing, whereas 3 and 4 above make two different links.
  EXPECT_EQ((RoadId{RoadId::Tag::North, 5}), RoadId::North);
  EXPECT_NE(RoadId::North, RoadId::East);
  EXPECT_NE(RoadId::Link(0), RoadId::North);
  EXPECT_EQ(world::to_string(RoadId::CrashTrack), "CrashTrack");
  EXPECT_EQ(world::to_string(RoadId::Ring), "Ring");
  EXPECT_EQ(world::to_string(RoadId::Link(12)), "Link(12)");
}

TEST(WorldLookups, EmptyWorldFallsBackToNoRoadAndNowhere) {
  const World w;
  for (const world::roads::Road& r : {w.road(RoadId::West), w.road_at(3), w.roads.fallback()}) {
    // Compares addresses: the fallback views must refer to the one shared NO_ROAD record, not to
    // an equal copy.
    EXPECT_EQ(r.road, &world::NO_ROAD());
    EXPECT_EQ(r.index, 0u);
    EXPECT_TRUE(r.points.empty());
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.width, 0.0f);
    EXPECT_EQ(r.id, RoadId::North);
  }
  EXPECT_EQ(&world::NO_ROAD(), &world::NO_ROAD());
  EXPECT_EQ(w.road_id(0), RoadId::North);
  EXPECT_EQ(&w.place(world::place_kind::salt_flats, 0), &world::NOWHERE);
  EXPECT_EQ(w.place(10, 3).name, "");

  // No roads at all: the nearest point is a record at the query point.
  const auto hit = w.nearest_road({5, 6, 7});
  EXPECT_EQ(hit.road, 0u);
  EXPECT_EQ(hit.position, (Vector{5, 6, 7}));
  EXPECT_EQ(hit.direction, (Vector{1, 0, 0}));
  // Distance 0, not a huge one: by distance alone the fallback looks like a direct hit, which also
  // decides the ground kind of an empty world.
  EXPECT_EQ(hit.distance, 0.0f);
  EXPECT_EQ(w.route({1, 2, 0}, {3, 4, 0}), (std::vector<Vector>{{1, 2, 0}, {3, 4, 0}}));
}

TEST(WorldLookups, MissingRoadsFallBackToRoadZero) {
  // East gets index 0 and Link(2) index 1, so a link's number is not its position in the list.
  const World w = with_roads({new_line(RoadId::East, "e", {{0, 0, 0}, {100, 0, 0}}, 9),
                              new_line(RoadId::Link(2), "l2", {{0, 50, 0}, {100, 50, 0}}, 5)});
  EXPECT_EQ(w.road(RoadId::Link(2)).index, 1u);
  EXPECT_EQ(w.road(RoadId::Link(2)).name, "l2");
  EXPECT_FALSE(w.roads.find(RoadId::Link(1)));
  // A missing id gives road 0 with road 0's own id.
  const auto missing = w.road(RoadId::Link(1));
  EXPECT_EQ(missing.index, 0u);
  EXPECT_EQ(missing.id, RoadId::East);
  EXPECT_EQ(w.road_at(7).index, 0u);
  EXPECT_EQ(w.road_at(1).id, RoadId::Link(2));
  EXPECT_EQ(w.road_id(1), RoadId::Link(2));
  // Past the end road_id gives a fixed North, while road_at gives road 0, here East. The two
  // fallbacks agree only when road 0 is North.
  EXPECT_EQ(w.road_id(2), RoadId::North);

  std::vector<std::size_t> seen;
  for (const world::roads::Road r : w.roads) seen.push_back(r.index);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}

TEST(WorldLookups, PlaceMatchesKindAndOutpostIndex) {
  World w;
  // The last two fields are kind and outpost index. A and D share kind 4, B and C kind 10, so each
  // answer shows whether the index was compared.
  w.places = {{"A", {}, 1, 4, 0}, {"B", {}, 1, 10, 2}, {"C", {}, 1, 10, 5}, {"D", {}, 1, 4, 9}};
  EXPECT_EQ(w.place(4, 9).name, "A");   // the index is ignored for other kinds
  EXPECT_EQ(w.place(10, 5).name, "C");
  EXPECT_EQ(w.place(10, 99).name, "A");  // no such outpost: the first place, not NOWHERE
  EXPECT_EQ(w.place(7, 0).name, "A");
}

TEST(RoadView, QueriesOnShortRoadsFallBack) {
  const RoadRecord one = new_line(RoadId::Ring, "one", {{4, 5, 6}}, 10);
  const world::roads::Road v(one, 3);
  const auto near = v.nearest({0, 0, 0});
  EXPECT_EQ(near.road, 3u);
  EXPECT_EQ(near.position, (Vector{4, 5, 6}));
  EXPECT_EQ(near.direction, (Vector{1, 0, 0}));
  // A single point has no segment to measure against, so the distance stays at the largest float
  // and loses to any real hit in a nearest-road comparison.
  EXPECT_EQ(near.distance, std::numeric_limits<float>::max());
  const auto at = v.point_at(12);
  EXPECT_EQ(at.position, (Vector{4, 5, 6}));
  EXPECT_EQ(at.station, 0.0f);
  EXPECT_FALSE(v.segment(0));
  EXPECT_FALSE(v.segment_point(0, {0, 0, 0}));
  EXPECT_EQ(v.along_in(0, 0.5f), 0.0f);
  EXPECT_EQ(v.along_in(5, 0.5f), 0.0f);

  const RoadRecord none = new_line(RoadId::Ring, "none", {}, 10);
  EXPECT_EQ(world::roads::Road(none, 0).point_at(3).position, (Vector{0, 0, 0}));
  EXPECT_FALSE(none.by_stations);
}

TEST(RoadView, AnswersAreTaggedWithTheViewIndex) {
  const RoadRecord r = new_line(RoadId::West, "w", {{0, 0, 0}, {100, 0, 0}, {100, 50, 0}}, 9);
  const world::roads::Road v(r, 6);
  // The first segment is 20 m away and the second 40 m, so the foot is (60, 0) at station 60.
  const auto near = v.nearest({60, 20, 0});
  EXPECT_EQ(near.road, 6u);
  EXPECT_FLOAT_EQ(near.station, 60.0f);
  EXPECT_EQ(v.point_at(120).road, 6u);
  // The corner is at station 100, so 120 lies 20 m up the second segment.
  EXPECT_EQ(v.point_at(120).position, (Vector{100, 20, 0}));
  const auto seg = v.segment_point(1, {130, 25, 0});
  ASSERT_TRUE(seg);
  EXPECT_EQ(seg->first.road, 6u);
  // The second value is the fraction along the segment: the foot (100, 25) is halfway up its 50 m,
  // which along_in turns into station 100 + 25 = 125 below.
  EXPECT_EQ(seg->second, 0.5f);
  EXPECT_EQ(v.segment(1), (std::pair<Vector, Vector>{{100, 0, 0}, {100, 50, 0}}));
  EXPECT_FALSE(v.segment(2));
  EXPECT_EQ(v.along_in(1, 0.5f), 125.0f);
  EXPECT_EQ(v.along_in(2, 0.5f), 150.0f);  // last point: its own station
}

TEST(SpatialGrid, CandidatesAreSortedAndUniqueAcrossCells) {
  SpatialGrid g(200);
  g.add(0, 150, 150, 100);  // cells (0..1) x (0..1)
  g.add(1, -10, 10, 5);     // cell (-1, 0): floor, not truncation
  g.add(2, 390, 390, 5);    // cell (1, 1)
  // count is the number of indexed items; World::reindex sets it for a world's grids, here it is
  // set by hand.
  g.count = 3;
  // The rectangle covers four cells and item 0 sits in all of them, yet it is listed once.
  EXPECT_EQ(g.candidates({0, 0, 0}, {399, 399, 0}), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(g.candidates({-1, 0, 0}, {0, 0, 0}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(g.candidates({-1, 0, 0}, {-1, 0, 0}), (std::vector<std::size_t>{1}));
  EXPECT_TRUE(g.candidates({5000, 5000, 0}, {5001, 5001, 0}).empty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN coordinates end up in cell (0, 0), where only item 0 lies.
  EXPECT_EQ(g.candidates({nan, nan, 0}, {nan, nan, 0}), (std::vector<std::size_t>{0}));
}

TEST(SpatialGrid, WideRectanglesAnswerEveryItem) {
  SpatialGrid g(200);
  g.add(0, 100, 100, 1);
  // Item 1 tells the two paths apart: it can appear only when the cell walk is skipped and all
  // items are returned.
  g.add(1, -90000, -90000, 1);  // far outside both rectangles
  g.count = 2;
  // 16 x 256 = 4096 cells are walked; 17 x 241 = 4097 cells answer every item.
  EXPECT_EQ(g.candidates({0, 0, 0}, {15 * 200 + 1, 255 * 200 + 1, 0}), (std::vector<std::size_t>{0}));
  EXPECT_EQ(g.candidates({0, 0, 0}, {16 * 200 + 1, 240 * 200 + 1, 0}), (std::vector<std::size_t>{0, 1}));
  // Saturated cell coordinates do not overflow the cell count.
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(g.candidates({-inf, -inf, 0}, {inf, inf, 0}), (std::vector<std::size_t>{0, 1}));
}

TEST(HeightAt, DunesPeakAtTheCentreAndOverlapByMaximum) {
  World w;
  w.dunes = {
      {1000, 1000, 80, 40, 12, 0},
      {1050, 1000, 80, 40, 5, 0},
      {-3000, 200, 100, 20, 7, std::numbers::pi_v<float> / 2},  // a axis along +y
  };
  w.reindex();
  EXPECT_EQ(w.dune_grid.count, 3u);
  EXPECT_EQ(w.height_at({1000, 1000, 50}), 12.0f);
  // The 12 m dune still reaches about 4.46 m here (u = 50/80), so the second dune's peak of 5
  // wins.
  EXPECT_EQ(w.height_at({1050, 1000, 0}), 5.0f);
  // Between the two: the higher of the two bumps, never their sum.
  const float u1 = 25.0f / 80.0f, u2 = -25.0f / 80.0f;
  // Along the long axis the height is h(1 - u²)². With u = 0.3125 the bumps give about 9.77 and
  // 4.07, so the answer is 9.77.
  const float h1 = 12.0f * ((1 - u1 * u1) * (1 - u1 * u1)), h2 = 5.0f * ((1 - u2 * u2) * (1 - u2 * u2));
  EXPECT_FLOAT_EQ(w.height_at({1025, 1000, 0}), std::fmax(h1, h2));
  // The ellipse boundary and beyond: bare ground.
  EXPECT_EQ(w.height_at({920, 1000, 0}), 0.0f);
  EXPECT_EQ(w.height_at({1000, 1040, 0}), 0.0f);
  EXPECT_EQ(w.height_at({5000, 5000, 0}), 0.0f);
  // The turned dune is long along y.
  EXPECT_GT(w.height_at({-3000, 290, 0}), 0.0f);
  EXPECT_EQ(w.height_at({-2970, 200, 0}), 0.0f);
  EXPECT_EQ(w.height_at({-3000, 200, 0}), 7.0f);
}

TEST(HeightAt, GridEntriesBeyondTheDuneListAreSkipped) {
  World w;
  w.dunes = {{0, 0, 100, 100, 9, 0}, {10, 0, 100, 100, 20, 0}};
  w.reindex();
  // The grid still lists index 1 after this, so height_at must check indices against the list.
  // Dune 1 would give about 19.6 at the origin, so an answer of 9 shows that it was skipped.
  w.dunes.pop_back();
  EXPECT_EQ(w.height_at({0, 0, 0}), 9.0f);
}

TEST(ObstacleAt, PassableKindsNeverStopAndTheTailIsScanned) {
  World w;
  w.props = {prop(0, 0, 2, 5, PropKind::Cactus), prop(0, 0, 2, 5, PropKind::Palm),
             prop(0, 0, 2, 5, PropKind::Billboard), prop(100, 0, 2, 5, PropKind::Pylon)};
  w.reindex();
  EXPECT_FALSE(w.obstacle_at({0, 0, 0}, 1));
  // The centre is 2.5 m away, less than 2 + 1, so the body touches.
  const auto pylon = w.obstacle_at({102.5f, 0, 0}, 1);
  ASSERT_TRUE(pylon);
  EXPECT_EQ(pylon->kind, PropKind::Pylon);
  EXPECT_FALSE(w.obstacle_at({103, 0, 0}, 1));   // exactly radius + r away
  EXPECT_FALSE(w.obstacle_at({101, 0, 5}, 1));   // at the top
  EXPECT_TRUE(w.obstacle_at({101, 0, 4.9f}, 1));
  // Appended after the last re-index: found by the tail scan.
  w.props.push_back(prop(500, 500, 3, 2, PropKind::Boxes));
  const auto boxes = w.obstacle_at({501, 500, 0}, 0.5f);
  ASSERT_TRUE(boxes);
  EXPECT_EQ(boxes->kind, PropKind::Boxes);
}

TEST(ObstacleAt, TheFirstHitInIndexOrderWins) {
  World w;
  w.props = {prop(0, 0, 5, 5, PropKind::Rock), prop(1, 0, 5, 5, PropKind::House)};
  w.reindex();
  // Both centres are 0.5 m away, so distance cannot decide and the lower index does.
  EXPECT_EQ(w.obstacle_at({0.5f, 0, 0}, 1)->kind, PropKind::Rock);
}

TEST(LineBlocked, OnlyPropsStrictlyBetweenTheEndsBlock) {
  World w;
  w.props = {prop(50, 3, 4, 1), prop(50, -40, 4, 1, PropKind::Pylon), prop(-10, 0, 5, 1), prop(110, 0, 5, 1)};
  w.reindex();
  // The rock's centre is 3 m off the line and its radius is 4. The props at x = -10 and 110 lie
  // beyond the ends and play no part.
  EXPECT_TRUE(w.line_blocked({0, 0, 0}, {100, 0, 0}));
  EXPECT_FALSE(w.line_blocked({0, -40, 0}, {100, -40, 0}));  // a pylon hides nothing
  EXPECT_FALSE(w.line_blocked({0, 10, 0}, {100, 10, 0}));    // passes beside
  // Props beyond either end clamp t to 0 or 1 and never block, even when the end is inside them.
  EXPECT_FALSE(w.line_blocked({-10, 2, 0}, {-10, 30, 0}));
  EXPECT_FALSE(w.line_blocked({-12, 0, 0}, {-60, 0, 0}));
  // From x = -5 the rock at -10 lies ahead, between the ends; from -12 above it was behind the
  // start.
  EXPECT_TRUE(w.line_blocked({-5, 0, 0}, {-60, 0, 0}));
  // A zero-length line has no direction to project on, and it counts as clear even inside a prop.
  EXPECT_FALSE(w.line_blocked({50, 3, 0}, {50, 3, 0}));  // zero length
  // Unindexed props block too.
  w.props.push_back(prop(0, 50, 2, 1));
  EXPECT_TRUE(w.line_blocked({-20, 50, 0}, {20, 50, 0}));
}

TEST(ChasmAt, EdgesCountAndTheBridgeIsAStripAlongTheWestHighway) {
  // East is road 0 and runs far from the strip, so the test fails if the bridge follows road 0
  // instead of the West Highway's id.
  World w = with_roads({new_line(RoadId::East, "e", {{-9000, -5000, 0}, {-5000, -5000, 0}}, 9),
                        new_line(RoadId::West, "w", {{-5000, 1000, 0}, {-9000, 1000, 0}}, 9)});
  w.chasms = {{-7000, -3000, -6520, 5000, 140}};
  EXPECT_TRUE(w.chasm_at({-7000, -3000, 0}));
  EXPECT_TRUE(w.chasm_at({-6520, 5000, 0}));
  EXPECT_FALSE(w.chasm_at({-6519.9f, 0, 0}));
  EXPECT_TRUE(w.chasm_at({-6800, 1000, 0}));
  w.bridge = true;
  EXPECT_FALSE(w.chasm_at({-6800, 1000, 0}));
  // The strip reaches just under 14 m to either side of the centreline at y = 1000; at exactly 14
  // m the chasm is back.
  EXPECT_FALSE(w.chasm_at({-6800, 1013.9f, 0}));
  EXPECT_TRUE(w.chasm_at({-6800, 1014, 0}));
  EXPECT_FALSE(w.chasm_at({-6800, 986.1f, 0}));
  EXPECT_TRUE(w.chasm_at({-6800, -2000, 0}));
  EXPECT_FALSE(w.chasm_at({-6000, 1014, 0}));  // outside the chasm
}

TEST(ChasmAt, WithoutAWestHighwayTheBridgeFollowsRoadZero) {
  // Looking up the missing West gives road 0, so the strip runs along East at y = 0.
  World w = with_roads({new_line(RoadId::East, "e", {{-7500, 0, 0}, {-6000, 0, 0}}, 9)});
  w.chasms = {{-7000, -3000, -6520, 5000, 140}};
  w.bridge = true;
  EXPECT_FALSE(w.chasm_at({-6800, 10, 0}));
  EXPECT_TRUE(w.chasm_at({-6800, 20, 0}));
  World none;
  none.chasms = w.chasms;
  none.bridge = true;
  EXPECT_TRUE(none.chasm_at({-6800, 0, 0}));  // NO_ROAD has no nearest point
}

TEST(RampAt, NeedsTheRectangleAndALaunchingDirection) {
  World w;
  // The rectangle is given by its two corners, followed by the launch direction. Travel must have
  // a dot product above 0.5 with it, that is, lie within 60 degrees.
  w.ramps = {{-6520, 700, -6480, 1300, {-1, 0, 0}}};
  EXPECT_TRUE(w.ramp_at({-6500, 1000, 0}, {-1, 0, 0}));
  EXPECT_TRUE(w.ramp_at({-6480, 1300, 0}, {-1, 0, 0}));  // bounds included
  EXPECT_FALSE(w.ramp_at({-6500, 1000, 0}, {1, 0, 0}));
  EXPECT_FALSE(w.ramp_at({-6500, 1000, 0}, {-0.5f, 0.866f, 0}));  // dot exactly 0.5
  EXPECT_TRUE(w.ramp_at({-6500, 1000, 0}, {-0.51f, 0.86f, 0}));
  EXPECT_FALSE(w.ramp_at({-6470, 1000, 0}, {-1, 0, 0}));
}

TEST(GroundAt, RoadsWinOverFlatsAndSurfacesFollowTheKind) {
  World w = with_roads({new_line(RoadId::West, "w", {{-20000, 500, 0}, {-6000, 500, 0}}, 9),
                        new_line(RoadId::Link(0), "l", {{-20000, -900, 0}, {-6000, -900, 0}}, 5)});
  w.places = {{"Crash Site", {-2500, -3500, 0}, 120, 0, 0}, {"Last Pump", {0, 0, 0}, 250, 1, 0},
              {"Salt Flats", {-13000, 0, 0}, 3000, 4, 0}, {"Ring Road", {16000, 9000, 0}, 3200, 7, 0},
              {"Bone Flats", {10000, -8500, 0}, 3000, 8, 0}};
  struct Case {
    Vector p;
    uint8_t ground, surface;
  };
  const Case cases[] = {
      {{-13000, 509, 0}, 0, 0},    // paved road inside the flats, at the width
      {{-13000, 509.5f, 0}, 2, 1},  // just off it: the flats
      {{-13000, -904, 0}, 1, 0},   // a 5 m road is never paved
      {{-13000, -2000, 0}, 2, 1},
      {{-9000, 2500, 0}, 3, 2},    // outside the flats
      {{10000, -8000, 0}, 2, 1},   // Bone Flats
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.ground_at(c.p), c.ground) << vector::to_string(c.p);
    // Surfaces merge paved and unpaved ground into road, so ground 0 and 1 both expect 0, while 2
    // and 3 become 1 and 2.
    EXPECT_EQ(w.surface_at(c.p), c.surface) << vector::to_string(c.p);
  }
  const World empty;
  EXPECT_EQ(empty.ground_at({3, 3, 0}), 1);  // NO_ROAD is "reached" at distance 0, unpaved
}

TEST(RecoveryPoint, FarFromRoadsTheBikeStaysAndBacksOutOfProps) {
  World w = with_roads({new_line(RoadId::North, "n", {{0, 0, 0}, {0, 1000, 0}}, 9)});
  const Vector forward{1, 0, 0};
  auto r = w.recovery_point({500, 500, 0}, forward);
  EXPECT_EQ(r.position, (Vector{500, 500, 0}));
  EXPECT_EQ(r.heading, 0.0f);
  w.props = {prop(500, 500, 14, 10)};
  w.reindex();
  r = w.recovery_point({500, 500, 0}, forward);
  // The bike backs up against its heading: x = 490 is only 10 m from the prop's centre, 480 is 20
  // m away and clear.
  EXPECT_EQ(r.position, (Vector{480, 500, 0}));  // 17 m clearance needs two 10 m steps
  const Vector up{0, 1, 0};
  EXPECT_FLOAT_EQ(w.recovery_point({300, 0, 0}, up).heading, std::numbers::pi_v<float> / 2);
}

TEST(RecoveryPoint, NearRoadsAndInTheChasmTheBikeIsPutOnTheRoad) {
  World w = with_roads({new_line(RoadId::West, "w", {{0, 0, 0}, {-2000, 0, 0}}, 9)});
  w.chasms = {{-1200, -3000, -1000, 3000, 140}};
  w.ramps = {{-1000, -20, -980, 20, {-1, 0, 0}}};
  // Riding west (along the road): put back on the road before the ramp and the chasm.
  const auto r = w.recovery_point({-1100, 500, 0}, {-1, 0, 0});
  EXPECT_EQ(r.position, (Vector{-960, 0, 0}));
  // -pi would point the same way, but the test accepts only +pi.
  EXPECT_FLOAT_EQ(r.heading, std::numbers::pi_v<float>);
  // Riding east (against the stations): backed up westward past the chasm.
  const auto back = w.recovery_point({-1100, 50, 0}, {1, 0, 0});
  EXPECT_EQ(back.position, (Vector{-1220, 0, 0}));
  // The heading follows the rider's direction, not the road's stations, which run west.
  EXPECT_FLOAT_EQ(back.heading, 0.0f);
}

TEST(Route, FollowsTheRoadsAndEndsAtTheGoal) {
  // North and East share the point (0, 1000), which joins them in the graph; South touches
  // neither.
  const World w = with_roads({new_line(RoadId::North, "n", {{0, 0, 0}, {0, 1000, 0}}, 9),
                              new_line(RoadId::East, "e", {{0, 1000, 0}, {1000, 1000, 0}}, 9),
                              new_line(RoadId::South, "s", {{5000, 0, 0}, {6000, 0, 0}}, 9)});
  const auto path = w.route({10, 100, 0}, {900, 1010, 0});
  ASSERT_GE(path.size(), 3u);
  // The route starts at the nearest road point, not at the bike, but ends at the goal itself, 10 m
  // off the road.
  EXPECT_EQ(path.front(), (Vector{0, 100, 0}));
  EXPECT_EQ(path.back(), (Vector{900, 1010, 0}));
  bool corner = false;
  for (const Vector& p : path) corner = corner || (p.x == 0 && p.y == 1000);
  EXPECT_TRUE(corner);
  // Unconnected roads: just the two ends.
  EXPECT_EQ(w.route({10, 100, 0}, {5500, 10, 0}), (std::vector<Vector>{{0, 100, 0}, {5500, 10, 0}}));
}

}  // namespace

}  // namespace world_test
