/*
 * Checks the world that World::dovr builds, first its lists and road shapes, then the answers its
 * queries give about ground, chasm, recovery and routes. The tests read one world through the
 * fixture; those that change something work on a clone, and one builds a second world to compare.
 * Expected figures come from the constants of the build, so moving a road or place there means
 * updating them here. The last test compares a hash of the dump.
 */
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "world/dump.h"
#include "world/junction.h"
#include "world/world.h"

namespace build_test {

namespace {

using vector::Vector;
using world::RoadId;
using world::World;

// The fingerprint of World::dovr. When the world changes on purpose, put the value the
// failing test prints here.
constexpr uint64_t kWorldHash = 0xd2e91f66e8176f69;

// Hands out the shared world as const, so one test cannot alter what another sees. A test that
// needs a change takes w().clone().
class Built : public testing::Test {
 protected:
  static const World& w() { return world::built_for_tests(); }
};

TEST_F(Built, HoldsItsListsInOrder) {
  // Ten named places come first, then one place for each outpost.
  EXPECT_EQ(w().places.size(), 10 + w().outposts.size());
  EXPECT_LE(w().outposts.size(), 25u);
  EXPECT_GT(w().outposts.size(), 0u);
  EXPECT_GT(w().roads.size(), 7u);
  EXPECT_EQ(w().chasms.size(), 1u);
  EXPECT_EQ(w().ramps.size(), 2u);
  EXPECT_FALSE(w().bridge);
  EXPECT_EQ(w().prop_grid.count, w().props.size());
  EXPECT_EQ(w().dune_grid.count, w().dunes.size());
  EXPECT_EQ(w().prop_grid.cell, 200.0f);
  EXPECT_EQ(w().dune_grid.cell, 400.0f);
  EXPECT_FALSE(w().road_grid.cells.empty());
  EXPECT_EQ(w().graph.cuts.size(), w().roads.size());

  const char* names[] = {"Crash Site", "Last Pump", "North Highway", "The Gap", "Salt Flats",
                         "Old Sol's Observatory", "Jackal Den", "Ring Road", "Bone Flats", "Old Runway"};
  // Kinds are numbered in list order, so k serves as both index and expected kind.
  for (uint16_t k = 0; k < 10; ++k) {
    EXPECT_EQ(w().places[k].name, names[k]);
    EXPECT_EQ(w().places[k].kind, k);
  }
  // A lookup with no match falls back to the first place: there are at most 25 outposts, so 99
  // gives the Crash Site. The Ring Road is found even though its own index is 0 and 3 is asked
  // for.
  EXPECT_EQ(w().place(world::place_kind::outpost, 99).name, "Crash Site");
  EXPECT_EQ(w().place(world::place_kind::outpost, 3).name, "Blue Moon Motel");
  EXPECT_EQ(w().place(world::place_kind::ring_road, 3).name, "Ring Road");

  const RoadId ids[] = {RoadId::North, RoadId::East, RoadId::South, RoadId::West,
                        RoadId::Ring,  RoadId::Runway, RoadId::CrashTrack};
  const char* road_names[] = {"North Highway", "East Highway", "South Highway", "West Highway",
                              "Ring Road",     "Old Runway",   "Dirt Track"};
  const float widths[] = {9, 9, 9, 9, 10, 30, 5};
  for (std::size_t i = 0; i < w().roads.size(); ++i) {
    const auto r = w().road_at(i);
    EXPECT_FALSE(r.record().by_stations) << i;
    if (i < 7) {
      EXPECT_EQ(r.id, ids[i]);
      EXPECT_EQ(r.name, road_names[i]);
      EXPECT_EQ(r.width, widths[i]);
    } else {
      // Links are numbered from 0 after the seven base roads, so road 7 is Link(0).
      EXPECT_EQ(r.id, RoadId::Link(static_cast<uint16_t>(i - 7))) << i;
    }
    for (const Vector& p : r.points) EXPECT_EQ(p.z, 0.0f);
  }
}

TEST_F(Built, BaseRoadsMeetTheirFigures) {
  const auto ring = w().road(RoadId::Ring);
  ASSERT_EQ(ring.points.size(), 97u);
  EXPECT_EQ(ring.points[0], (Vector{13000, 9000, 0}));
  EXPECT_EQ(ring.points[96], (Vector{13000, 9000, 0}));
  // Point 24 of 96 steps is a quarter turn from the west side, which going counter-clockwise is
  // the south.
  EXPECT_EQ(ring.points[24], (Vector{16000, 6000, 0}));
  // Exact equality, since the two roads meet only if both give the same coordinates.
  EXPECT_EQ(ring.points[0], w().road(RoadId::East).points.back());
  EXPECT_LT(ring.points[24].x, ring.points[25].x);  // counter-clockwise

  const auto runway = w().road(RoadId::Runway);
  EXPECT_EQ(runway.length(), 8000.0f);
  EXPECT_EQ(runway.points.front(), (Vector{8000, -12000, 0}));
  EXPECT_EQ(runway.points.back(), (Vector{16000, -12000, 0}));
  for (const Vector& p : runway.points) EXPECT_EQ(p.y, -12000.0f);
  EXPECT_EQ(runway.points.front(), w().road(RoadId::South).points.back());

  const auto track = w().road(RoadId::CrashTrack);
  EXPECT_EQ(track.points.front(), (Vector{0, -400, 0}));
  EXPECT_EQ(track.points.back(), (Vector{-2400, -3400, 0}));

  struct Ends {
    RoadId id;
    Vector first, last;
  };
  const Ends ends[] = {{RoadId::North, {0, 200, 0}, {300, 16000, 0}},
                       {RoadId::East, {200, 0, 0}, {13000, 9000, 0}},
                       {RoadId::South, {0, -200, 0}, {8000, -12000, 0}},
                       {RoadId::West, {-200, 0, 0}, {-18000, 2800, 0}}};
  for (const Ends& e : ends) {
    const auto r = w().road(e.id);
    EXPECT_EQ(r.points.front(), e.first) << r.name;
    EXPECT_EQ(r.points.back(), e.last) << r.name;
    // Rounded corners: no two neighbouring pieces turn sharply.
    for (std::size_t i = 1; i + 1 < r.points.size(); ++i) {
      // The signed angle between neighbouring pieces, from their cross and dot products; 0.021
      // radians is about 1.2 degrees.
      const Vector u = r.points[i] - r.points[i - 1], v = r.points[i + 1] - r.points[i];
      EXPECT_LT(std::fabs(std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y)), 0.021f) << r.name << " " << i;
    }
  }
}

TEST_F(Built, PavingFollowsTheTownTheCrashSiteAndTheOldDirtRoads) {
  const auto west = w().road(RoadId::West), north = w().road(RoadId::North);
  struct Case {
    Vector p;
    bool paved;
  };
  // Within 850 m of Last Pump, 720 m of the Crash Site; north-east of town within 17 km
  // unless within 3500 m of the Ring Road's centre.
  const Case west_cases[] = {
      {{-849.9f, 0, 0}, false}, {{-850.1f, 0, 0}, true},
      {{-2500, -2780.1f, 0}, false}, {{-2500, -2779.9f, 0}, true},
      {{0, 16999.9f, 0}, false}, {{0, 17000.1f, 0}, true},
      {{12500.1f, 9000, 0}, true}, {{12499.9f, 9000, 0}, false},
      {{-599.9f, 700, 0}, false}, {{-600.1f, 700, 0}, true},
  };
  // Rows come in pairs 0.2 m apart across a border. (-2500, -2780.1) is 719.9 m from the Crash
  // Site and unpaved, while 0.2 m further north is paved. The last pair shows that the north-east
  // region reaches west to x = -600: both points are about 922 m from Last Pump, beyond the town
  // circle.
  for (const Case& c : west_cases) EXPECT_EQ(w().paving_at(west, c.p), c.paved) << vector::to_string(c.p);
  EXPECT_EQ(w().paving_at(north, {0, 17000.1f, 0}), true);
  // This point is outside both unpaved circles, so it is the road itself that makes the answer
  // false.
  EXPECT_FALSE(w().paving_at(w().road(RoadId::CrashTrack), {-5000, -5000, 0}));

  // Ground kinds on the built roads.
  auto ground_along = [&](RoadId id, float station) {
    return w().ground_at(w().road(id).point_at(station).position);
  };
  // Codes: 0 is paved road, 1 unpaved road, 2 flats, 3 other ground. The West Highway starts 200 m
  // from the town centre, so station 500 is about 700 m out and still unpaved, while station 2000
  // is well past 850 m.
  EXPECT_EQ(ground_along(RoadId::West, 500), 1);
  EXPECT_EQ(ground_along(RoadId::West, 2000), 0);
  EXPECT_EQ(ground_along(RoadId::South, 5000), 0);
  EXPECT_EQ(ground_along(RoadId::Runway, 4000), 0);
  EXPECT_EQ(ground_along(RoadId::North, 5000), 1);
  // The far end, (300, 16000), is still within 17 km of town, so it is unpaved too.
  EXPECT_EQ(ground_along(RoadId::North, w().road(RoadId::North).length()), 1);
  EXPECT_EQ(ground_along(RoadId::East, 5000), 1);
  EXPECT_EQ(ground_along(RoadId::East, w().road(RoadId::East).length() - 50), 0);
  EXPECT_EQ(ground_along(RoadId::CrashTrack, 1500), 1);
  const auto ring = w().road(RoadId::Ring);
  for (float s = 0; s < ring.length(); s += 500) EXPECT_EQ(w().ground_at(ring.point_at(s).position), 0) << s;
  for (std::size_t i = 7; i < w().roads.size(); ++i) {
    const auto link = w().road_at(i);
    if (link.width >= 6) continue;
    const auto mid = link.point_at(link.length() / 2).position;
    // Where another road passes closer to the link's middle, the ground there belongs to that
    // road, so the link is skipped.
    if (w().nearest_road(mid).road == i) {
      EXPECT_EQ(w().ground_at(mid), 1) << link.id;
    }
  }
  // The West Highway inside the Salt Flats stays a road; open ground there is flats.
  const Vector salt_road = west.point_at(12500).position;
  // Makes sure the point really lies in the flats; otherwise the next check would not show that a
  // road wins over them.
  ASSERT_LT(vector::length(salt_road - w().place(world::place_kind::salt_flats, 0).centre), 3000.0f);
  EXPECT_EQ(w().ground_at(salt_road), 0);
  const Vector salt_open{-13000, -1500, 0};
  ASSERT_GT(w().nearest_road(salt_open).distance, 10.0f);
  EXPECT_EQ(w().ground_at(salt_open), 2);
  EXPECT_EQ(w().surface_at(salt_open), 1);
}

TEST_F(Built, GroundKindsMatchTheNearestRoadEverywhere) {
  // The ground rule stated on the nearest road point, for points on, beside and far from roads.
  auto expected = [&](Vector p) -> uint8_t {
    const auto hit = w().nearest_road(p);
    const auto road = w().road_at(hit.road);
    if (road.width >= hit.distance) return w().paving_at(road, p) ? 0 : 1;
    for (const uint16_t kind : {world::place_kind::salt_flats, world::place_kind::bone_flats}) {
      const auto& flats = w().place(kind, 0);
      if (vector::length(p - flats.centre) < flats.radius) return 2;
    }
    return 3;
  };
  std::vector<Vector> points;
  // A lattice of 97 by 108 points, mostly away from roads.
  for (float x = -21000; x <= 21000; x += 433) {
    for (float y = -21000; y <= 21000; y += 389) points.push_back({x, y, 0});
  }
  for (const world::roads::Road r : w().roads) {
    for (float s = 0; s < r.length(); s += 211) {
      const auto at = r.point_at(s);
      const Vector side{at.direction.y, -at.direction.x, 0};
      // Offsets just inside, on and just outside the road's edge, then farther out. The side
      // vector is the direction turned a quarter clockwise, and using both signs covers both
      // sides.
      for (const float off : {0.0f, r.width - 0.01f, r.width, r.width + 0.01f, 29.9f, 30.1f, 260.0f}) {
        points.push_back(at.position + side * off);
        points.push_back(at.position - side * off);
      }
    }
  }
  for (const Vector& p : points) ASSERT_EQ(w().ground_at(p), expected(p)) << vector::to_string(p);
}

TEST_F(Built, BridgeStripAcrossTheChasm) {
  // The bridge flag is set on a clone, so the shared world stays without a bridge.
  World copy = w().clone();
  const Vector on_road{-6800, 1000, 0};
  ASSERT_EQ(copy.nearest_road(on_road).distance, 0.0f);
  EXPECT_TRUE(copy.chasm_at(on_road));
  copy.bridge = true;
  EXPECT_FALSE(copy.chasm_at(on_road));
  // The strip reaches just under 14 m from the road's line at y = 1000: 13.9 m is covered, 14 m is
  // not.
  EXPECT_FALSE(copy.chasm_at({-6800, 1013.9f, 0}));
  EXPECT_TRUE(copy.chasm_at({-6800, 1014, 0}));
  // The ramps sit on the two rims, facing across.
  EXPECT_TRUE(copy.ramp_at({-6500, 1000, 0}, {-1, 0, 0}));
  EXPECT_TRUE(copy.ramp_at({-7020, 1000, 0}, {1, 0, 0}));
}

TEST_F(Built, RecoveryInTheChasmLandsOnTheRoad) {
  const Vector in_chasm{-6700, 2500, 0};
  ASSERT_TRUE(w().chasm_at(in_chasm));
  const auto r = w().recovery_point(in_chasm, {1, 0, 0});
  // Being on a road is not enough, because the West Highway itself crosses the chasm; the point
  // must also be clear of it.
  EXPECT_FALSE(w().chasm_at(r.position));
  EXPECT_LT(w().nearest_road(r.position).distance, 0.01f);
  const Vector open{19000, -19000, 0};
  ASSERT_GT(w().nearest_road(open).distance, 200.0f);
  const auto stay = w().recovery_point(open, {0, 1, 0});
  // Far from roads and outside the chasm, the position comes back unchanged.
  EXPECT_EQ(stay.position, open);
}

TEST_F(Built, RouteConnectsTheTownWithTheRing) {
  const Vector from = w().place(world::place_kind::last_pump, 0).centre;
  // 3000 south of the den's centre is (16000, 6000), the ring's south point, so the route has to
  // travel along the ring as well as reach it.
  const Vector to = w().place(world::place_kind::jackal_den, 0).centre + Vector{0, -3000, 0};
  const auto path = w().route(from, to);
  ASSERT_GT(path.size(), 10u);
  EXPECT_EQ(path.back(), to);
  for (std::size_t i = 1; i < path.size(); ++i) {
    // No gap of 300 m or more, so the path cannot leap between roads that do not meet.
    EXPECT_LT(vector::length(path[i] - path[i - 1]), 300.0f) << i;
  }
}

TEST_F(Built, BuildsAreIdenticalAndClonesAreDeep) {
  const World again = World::dovr();
  EXPECT_EQ(world::dump(again), world::dump(w()));
  World copy = w().clone();
  EXPECT_EQ(world::dump(copy), world::dump(w()));
  EXPECT_EQ(copy.road_grid.cells, w().road_grid.cells);
  EXPECT_EQ(copy.prop_grid.cells, w().prop_grid.cells);
  EXPECT_EQ(copy.dune_grid.count, w().dune_grid.count);
  // The copy owns its lists.
  copy.props.push_back({1, 2, 0, 1, 1, 0, world::PropKind::Rock});
  copy.bridge = true;
  EXPECT_EQ(w().props.size() + 1, copy.props.size());
  EXPECT_FALSE(w().bridge);
  // Query answers agree point for point.
  for (float x = -20000; x <= 20000; x += 1370) {
    for (float y = -20000; y <= 20000; y += 1370) {
      const Vector p{x, y, 0};
      EXPECT_EQ(again.ground_at(p), w().ground_at(p));
      EXPECT_EQ(again.height_at(p), w().height_at(p));
      EXPECT_EQ(again.nearest_road(p).station, w().nearest_road(p).station);
    }
  }
}

TEST_F(Built, DumpHashIsPinned) {
  const world::Dump d = world::dump(w());
  EXPECT_EQ(d.places, w().places.size());
  EXPECT_EQ(d.junctions, w().junctions().size());
  // The counts above do not stop the test when they differ, so the new dump is still printed
  // together with the hash mismatch.
  EXPECT_EQ(d.hash, kWorldHash) << "the world changed; new dump: " << d;
}

}  // namespace

}  // namespace build_test
