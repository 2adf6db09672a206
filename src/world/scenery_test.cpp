#include "world/scenery.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "world/hash.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace scenery_test {

namespace {

using vector::Vector;
using world::Place;
using world::RoadId;
using world::World;
using world::roads::new_line;
using world::scenery::Entry;
using world::scenery::Keepout;
using world::scenery::Point;
using world::scenery::RoadIndex;
using world::scenery::Segment;
using world::scenery::Site;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

World with_roads(std::vector<world::RoadRecord> roads) {
  World w;
  for (auto& r : roads) w.roads.push_back(std::move(r));
  return w;
}

// A place far out of the way, so that Bone Flats lookups do not fall back onto the
// places under test.
Place far_bone_flats() { return {"Bone Flats", {90000, 90000, 0}, 10, world::place_kind::bone_flats, 0}; }

// A site over the world's roads with the given keep-outs only.
Site site_of(const World& w, std::vector<Keepout> keepouts = {}) {
  return Site(w, Site::index_roads(w), std::move(keepouts));
}

TEST(SceneryHash, KnownValues) {
  EXPECT_EQ(common::lowbias32(0), 0u);
  EXPECT_EQ(world::unit_hash(0, 0), 0.0f);
  EXPECT_EQ(world::unit_hash(0xcc623af3u, 1), 0.67545634f);
  EXPECT_EQ(world::unit_hash(0xcc623af3u, 2), 0.57205552f);
  EXPECT_EQ(world::unit_hash(0x36fbef9fu, 11), 0.27134424f);
}

TEST(SceneryLerp, RoundsTheSpanFirst) {
  // 1.8f - 0.7f is 1.0999999f, so t = 1 does not land on 1.8f exactly.
  EXPECT_EQ(world::scenery::lerp(0.7f, 1.8f, 1.0f), 0.7f + (1.8f - 0.7f));
  EXPECT_EQ(world::scenery::lerp(0.7f, 1.8f, 0.0f), 0.7f);
  EXPECT_EQ(world::scenery::lerp(0.6f, 1.4f, 0.5f), 0.6f + (1.4f - 0.6f) * 0.5f);
}

TEST(SegmentEdgeDistance, MeasuresFromTheRoadEdge) {
  const Segment s{{0, 0}, {100, 0}, 9};
  const Segment dot{{5, 5}, {5, 5}, 2};
  struct Case {
    const Segment* seg;
    Point p;
    float want;
  } cases[] = {
      {&s, {50, 30}, 21},          // beside the middle
      {&s, {50, -9}, 0},           // on the edge
      {&s, {50, 0}, -9},           // on the centre line
      {&s, {-30, 40}, 41},         // beyond the first end: distance to a
      {&s, {103, -4}, 5 - 9},      // beyond the second end: distance to b
      {&dot, {8, 9}, 3},           // a degenerate segment: plain distance minus width
      {&dot, {5, 5}, -2},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.seg->edge_distance(c.p), c.want) << c.p[0] << ", " << c.p[1];
  }
  EXPECT_TRUE(std::isnan(s.edge_distance({kNaN, 0})));
}

TEST(RoadIndexCells, SaturateAndFloor) {
  EXPECT_EQ(RoadIndex::cell_of(0), 0);
  EXPECT_EQ(RoadIndex::cell_of(399.9f), 0);
  EXPECT_EQ(RoadIndex::cell_of(400), 1);
  EXPECT_EQ(RoadIndex::cell_of(-0.1f), -1);
  EXPECT_EQ(RoadIndex::cell_of(kNaN), 0);
  EXPECT_EQ(RoadIndex::cell_of(1e30f), INT32_MAX);
  EXPECT_EQ(RoadIndex::cell_of(-kInf), INT32_MIN);
}

TEST(RoadIndexCells, SegmentsListEveryCellOfTheirGrownBounds) {
  RoadIndex index;
  index.add({{10, 10}, {900, 10}, 15});  // x -5..915 -> cells -1..2, y -5..25 -> cells -1..0
  index.add({{10, 10}, {20, 20}, 1});    // cell (0, 0) only
  ASSERT_EQ(index.segments.size(), 2u);
  EXPECT_EQ(index.cells.size(), 8u);
  for (int32_t x = -1; x <= 2; ++x) {
    for (int32_t y = -1; y <= 0; ++y) {
      ASSERT_TRUE(index.cells.count({x, y})) << x << ", " << y;
      const std::vector<std::size_t> want = (x == 0 && y == 0) ? std::vector<std::size_t>{0, 1}
                                                              : std::vector<std::size_t>{0};
      EXPECT_EQ(index.cells.at({x, y}), want) << x << ", " << y;
    }
  }
}

TEST(RoadIndexClear, ExactMarginIsClearAndAnythingMoreIsNot) {
  RoadIndex index;
  index.add({{0, 0}, {1000, 0}, 9});
  index.add({{0, 300}, {1000, 330}, 5});
  for (const Point p : {Point{400, 37.25f}, Point{123.4f, 150.3f}, Point{-20, -17}}) {
    const float d = std::fmin(index.segments[0].edge_distance(p), index.segments[1].edge_distance(p));
    EXPECT_TRUE(index.clear(p, d)) << p[0] << ", " << p[1];
    EXPECT_FALSE(index.clear(p, std::nextafter(d, kInf))) << p[0] << ", " << p[1];
  }
}

TEST(RoadIndexClear, OnlyNearbyCellsAreTested) {
  RoadIndex index;
  index.add({{0, 0}, {1000, 0}, 9});
  // 791 m from the road's edge: every margin below that is clear, however wide.
  EXPECT_TRUE(index.clear({500, 800}, 790));
  EXPECT_FALSE(index.clear({500, 800}, 792));
  // A segment listed only in far cells is never looked at, even if it would fail.
  RoadIndex far;
  far.segments.push_back({{0, 0}, {10, 0}, 9});
  far.cells[{10, 10}] = {0};
  EXPECT_TRUE(far.clear({0, 0}, 100));
  EXPECT_TRUE(far.clear({0, 0}, 1000));   // more cells than the index holds
  EXPECT_FALSE(far.clear({0, 0}, 5000));  // now cell (10, 10) is in range
}

TEST(RoadIndexClear, NaNAndStaleEntries) {
  RoadIndex index;
  index.add({{0, 0}, {100, 0}, 9});
  // A NaN point lands in cell (0, 0) and measures NaN: not clear.
  EXPECT_FALSE(index.clear({kNaN, 50}, 1));
  EXPECT_FALSE(index.clear({kNaN, kNaN}, 1));
  // An empty index is clear everywhere, NaN included.
  EXPECT_TRUE(RoadIndex{}.clear({kNaN, 0}, 10));
  // Indices beyond the segment list are skipped.
  RoadIndex stale;
  stale.cells[{0, 0}] = {7, 9};
  EXPECT_TRUE(stale.clear({10, 10}, 50));
}

TEST(RoadIndexClear, HugeMarginsAnswerWithoutVisitingEveryCell) {
  RoadIndex index;
  index.add({{0, 0}, {100, 0}, 9});
  EXPECT_FALSE(index.clear({5000, 5000}, 1e30f));
  EXPECT_FALSE(index.clear({5000, 5000}, kInf));
  EXPECT_TRUE(index.clear({5000, 5000}, 6990));  // 6991.7 m from the edge
  EXPECT_FALSE(index.clear({5000, 5000}, 6995));
  EXPECT_TRUE(RoadIndex{}.clear({0, 0}, kInf));
}

TEST(SiteSurvey, IndexesEveryRoadWithTwoPointsInOrder) {
  const World w = with_roads({
      new_line(RoadId::North, "n", {{0, 0, 0}, {0, 500, 0}, {100, 900, 0}}, 9),
      new_line(RoadId::East, "single", {{7, 7, 0}}, 9),
      new_line(RoadId::South, "s", {{-50, 0, 3}, {-50, -800, 4}}, 30),
  });
  const RoadIndex index = Site::index_roads(w);
  ASSERT_EQ(index.segments.size(), 3u);
  EXPECT_EQ(index.segments[0].a, (Point{0, 0}));
  EXPECT_EQ(index.segments[0].b, (Point{0, 500}));
  EXPECT_EQ(index.segments[1].b, (Point{100, 900}));
  EXPECT_EQ(index.segments[2].a, (Point{-50, 0}));
  EXPECT_EQ(index.segments[2].width, 30.0f);
  EXPECT_EQ(index.cells.at({-1, -1}), (std::vector<std::size_t>{0, 2}));
}

TEST(SiteSurvey, ReservesTheThirtyNineSpotsInOrder) {
  const World w = World::dovr();
  const Site site = Site::survey(w);
  const auto& k = site.keepouts();
  ASSERT_EQ(k.size(), 39u);
  const float radii[] = {45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 45, 40, 40, 40, 40, 120, 30, 25, 12,
                         10, 10, 10, 9,  9,  9,  9,  9,  6,  170, 40, 60, 60, 60, 60, 60, 60, 60, 60};
  for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(k[i].radius, radii[i]) << i;
  const auto at = [](Vector v) { return Point{v.x, v.y}; };
  EXPECT_EQ(k[0].position, at(layout::mission_start(w, story::Mission::CrashSite).position));
  EXPECT_EQ(k[11].position, at(layout::mission_start(w, story::Mission::LastBeacon).position));
  EXPECT_EQ(k[15].position, at(layout::beacon_positions(w)[3]));
  EXPECT_EQ(k[16].position, (Point{-6500, 1000}));  // the first ramp's centre
  EXPECT_EQ(k[17].position, (Point{-2525, -3515}));
  EXPECT_EQ(k[19].position, (Point{-24, -24}));
  EXPECT_EQ(k[22].position, (Point{12, -40}));
  EXPECT_EQ(k[25].position, (Point{-17970, 3010}));
  EXPECT_EQ(k[26].position, (Point{-18040, 2970}));
  EXPECT_EQ(k[28].position, (Point{-17970, 3046}));
  EXPECT_EQ(k[29].position, (Point{16000, 9000}));
  EXPECT_EQ(k[30].position, at(layout::runway_beacon(w)));
  EXPECT_EQ(k[38].position, at(layout::race_gate(w, 7)));
  // The index holds one segment per pair of consecutive road points.
  std::size_t pairs = 0;
  for (const auto& r : w.roads.records()) pairs += r.points.size() < 2 ? 0 : r.points.size() - 1;
  EXPECT_EQ(site.road_index().segments.size(), pairs);
  EXPECT_EQ(&site.world(), &w);
}

TEST(SiteSurvey, AnEmptyWorldStillHasEveryKeepout) {
  const World w;
  const Site site = Site::survey(w);
  ASSERT_EQ(site.keepouts().size(), 39u);
  EXPECT_EQ(site.keepouts()[16].position, (Point{0, 0}));
  EXPECT_TRUE(site.road_index().segments.empty());
  EXPECT_TRUE(site.road_index().clear({0, 0}, 1e6f));
}

class OpenGround : public testing::Test {
 protected:
  OpenGround() {
    w_ = with_roads({new_line(RoadId::Ring, "ring", {{-1000, 100, 0}, {1000, 100, 0}}, 10)});
    w_.places = {
        {"Ring Road", {0, 0, 0}, 3200, world::place_kind::ring_road, 0},
        {"Bone Flats", {20000, 0, 0}, 100, world::place_kind::bone_flats, 0},
        {"Town", {0, -2000, 0}, 250, world::place_kind::last_pump, 0},
    };
    w_.chasms = {{5000, 5000, 5100, 5100, 100}};
  }
  Site site() const { return site_of(w_, {{{3000, 3000}, 50}}); }

  World w_;
};

TEST_F(OpenGround, TheRingRoadPlaceIsExemptButItsRoadIsNot) {
  const Site s = site();
  // The road's edge is 90 m from the centre.
  EXPECT_TRUE(s.open_ground({0, 0}, 5, 85));
  EXPECT_FALSE(s.open_ground({0, 0}, 5, 86));
}

TEST_F(OpenGround, EveryTestAllowsAnExactTouch) {
  const Site s = site();
  struct Case {
    Point p;
    float r;
    bool open;
  } cases[] = {
      {{3000, 3060}, 10, true},        // keep-out: 50 + 10 = 60
      {{3000, 3059.9f}, 10, false},
      {{0, -2300}, 10, true},          // place: 250 + 10 + 40 = 300
      {{0, -2299.9f}, 10, false},
      {{20965, 0}, 5, true},           // Bone Flats ring: |965 - 900| = 65 = 5 + 60
      {{20964.9f, 0}, 5, false},
      {{20835, 0}, 5, true},
      {{20900, 0}, 5, false},
      {{19100 - 65, 0}, 5, true},
      {{5225, 5050}, 5, true},         // chasm grown by 125, strictly inside only
      {{5224.9f, 5050}, 5, false},
      {{5050, 4875}, 5, true},
      {{5050, 4875.1f}, 5, false},
      {{4875, 5050}, 5, true},
      {{5050, 5225}, 5, true},
      {{5050, 5224.9f}, 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(s.open_ground(c.p, c.r, 0), c.open) << c.p[0] << ", " << c.p[1];
}

TEST(HandPlaced, SkipsEntriesOnRoadsOrKeepoutsAndNothingElse) {
  const World w = with_roads({new_line(RoadId::North, "n", {{0, -1000, 0}, {0, 1000, 0}}, 9)});
  const Site s = site_of(w, {{{100, 0}, 20}});
  const Entry entries[] = {
      {world::PropKind::House, {50, 0}, 30, 6, 0.5f},    // touches the keep-out exactly: 20 + 30 = 50
      {world::PropKind::Well, {52, 0}, 2, 1.4f, 0},      // overlaps the house: entries are not compared
      {world::PropKind::Tower, {60, 5}, 25, 9, 0},       // into the keep-out
      {world::PropKind::Palm, {-15, 0}, 0.6f, 9, 1},     // 6 m clearance would reach the road
      {world::PropKind::Palm, {-15.6f, 3}, 0.5f, 9, 1},  // 6.6 m from the edge
  };
  std::vector<world::Prop> props{{1, 2, 3, 4, 5, 6, world::PropKind::Mesa}};
  s.hand_placed(props, 1000, 0, entries);  // far from everything: all placed
  EXPECT_EQ(props.size(), 6u);
  props.resize(1);
  s.hand_placed(props, 0, 0, entries);
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[0].kind, world::PropKind::Mesa);
  EXPECT_EQ(props[1].kind, world::PropKind::House);
  EXPECT_EQ(props[1].x, 50.0f);
  EXPECT_EQ(props[1].z, 0.0f);
  EXPECT_EQ(props[1].radius, 30.0f);
  EXPECT_EQ(props[1].height, 6.0f);
  EXPECT_EQ(props[1].yaw, 0.5f);
  EXPECT_EQ(props[2].kind, world::PropKind::Well);
  EXPECT_EQ(props[3].kind, world::PropKind::Palm);
  EXPECT_EQ(props[3].x, -15.6f);
}

TEST(Dunes, BareDesertGetsOneDunePerLuckyCellInRowOrder) {
  const World w;
  const std::vector<world::Dune> dunes = site_of(w).dunes();
  std::size_t lucky = 0;
  for (uint32_t c = 0; c < 60 * 74; ++c) lucky += world::unit_hash(0xcc623af3u, 7 * c + 1) < 0.55f;
  // Nothing to keep clear of: every lucky cell gets its dune.
  EXPECT_EQ(dunes.size(), lucky);
  int64_t last = -1;
  for (const world::Dune& d : dunes) {
    const int64_t i = static_cast<int64_t>(std::floor((d.x + 26000) / 700));
    const int64_t j = static_cast<int64_t>(std::floor((d.y + 20000) / 700));
    ASSERT_GE(i, 0);
    ASSERT_LT(i, 74);
    ASSERT_GE(j, 0);
    ASSERT_LT(j, 60);
    EXPECT_GT(j * 74 + i, last);  // row-major, at most one per cell
    last = j * 74 + i;
    EXPECT_LT(world::unit_hash(0xcc623af3u, 7 * static_cast<uint32_t>(last) + 1), 0.55f);
    EXPECT_GE(d.a, 220);
    EXPECT_LT(d.a, 520);
    EXPECT_GE(d.b, 80);
    EXPECT_LT(d.b, 170);
    EXPECT_GE(d.height, 8);
    EXPECT_LT(d.height, 26);
    EXPECT_GE(d.angle, 0.15f);
    EXPECT_LE(d.angle, 0.85f);
  }
  ASSERT_FALSE(dunes.empty());
  EXPECT_FALSE(dunes.front().x < -25300 && dunes.front().y < -19300);  // cell (0, 0) has no dune
}

TEST(Dunes, KeepClearOfRoadsKeepoutsPlacesAndTheChasm) {
  World w = with_roads({new_line(RoadId::North, "n", {{-20000, 3000, 0}, {20000, 3000, 0}}, 9)});
  w.places = {
      {"Ring Road", {-5000, -5000, 0}, 3000, world::place_kind::ring_road, 0},
      far_bone_flats(),
      {"Den", {8000, -9000, 0}, 500, world::place_kind::jackal_den, 0},
  };
  w.chasms = {{-15000, -15000, -14000, -12000, 100}};
  const std::vector<Keepout> keepouts{{{12000, 12000}, 800}};
  const Site s = site_of(w, keepouts);
  const std::vector<world::Dune> dunes = s.dunes();
  bool ring_inside = false;
  for (const world::Dune& d : dunes) {
    const float e = std::fmax(d.a, d.b);
    const Point c{d.x, d.y};
    EXPECT_TRUE(s.road_index().clear(c, e + 20));
    EXPECT_LE(800 + e, world::scenery::distance(c, {12000, 12000}));
    EXPECT_LE(500 + e + 60, world::scenery::distance(c, {8000, -9000}));
    EXPECT_FALSE(s.in_chasm(c, e + 150));
    ring_inside |= world::scenery::distance(c, {-5000, -5000}) < 2000;
  }
  EXPECT_TRUE(ring_inside);  // the Ring Road place does not keep dunes out
  // A second site over the same world gives the same list, element for element.
  const std::vector<world::Dune> again = site_of(w, keepouts).dunes();
  ASSERT_EQ(again.size(), dunes.size());
  for (std::size_t i = 0; i < dunes.size(); ++i) {
    EXPECT_EQ(std::memcmp(&again[i], &dunes[i], sizeof(world::Dune)), 0) << i;
  }
}

TEST(DuneHeight, TheHigherProfileWinsWhereDunesOverlap) {
  const world::Dune d1{0, 0, 300, 100, 20, 0.3f};
  const world::Dune d2{150, 20, 250, 120, 12, 0.7f};
  const Point p{80, 10};
  const float h1 = world::scenery::dune_height({d1}, p);
  const float h2 = world::scenery::dune_height({d2}, p);
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(world::scenery::dune_height({d1, d2}, p), std::fmax(h1, h2));
  EXPECT_EQ(world::scenery::dune_height({d2, d1}, p), std::fmax(h1, h2));
  EXPECT_EQ(world::scenery::dune_height({d1}, {0, 0}), 20.0f);
  EXPECT_EQ(world::scenery::dune_height({d1}, {0, 400}), 0.0f);
  EXPECT_EQ(world::scenery::dune_height({}, p), 0.0f);
  // The same profile as the world's terrain query.
  World w;
  w.dunes = {d1, d2};
  w.reindex();
  EXPECT_EQ(w.height_at({p[0], p[1], 0}), world::scenery::dune_height(w.dunes, p));
}

}  // namespace

}  // namespace scenery_test
