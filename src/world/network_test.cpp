/*
 * Checks the network generator at two levels. Small hand-made worlds and sketches pin the exact
 * limits, usually with one value on each side. The fixture tests then read a fully built world and
 * check it against the same functions that generate it: outposts are generated again and compared,
 * and links are replayed through the acceptance test in their stored order. These rely on the
 * world's layout, with seven base roads ahead of the links and ten places ahead of the outposts.
 */
#include "world/network.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "roads/grid.h"
#include "roads/plan.h"
#include "world/hash.h"
#include "world/world.h"

namespace network_test {

namespace {

using vector::Vector;
using world::RoadId;
using world::World;
using world::roads::new_line;
namespace network = world::network;

// Exact float comparison is intended: generated positions follow from these values, so a change in
// the hash would move the outposts and bends.
TEST(UnitHash, MixesSeedAndCounterIntoTwentyFourBits) {
  EXPECT_EQ(world::unit_hash(network::kOutpostSeed, 1), 0.34885311126708984f);
  EXPECT_EQ(world::unit_hash(network::kOutpostSeed, 2), 0.15579545497894287f);
  EXPECT_EQ(world::unit_hash(0, 0), 0.0f);
  for (uint32_t n = 0; n < 2000; ++n) {
    const float u = world::unit_hash(network::kOutpostSeed, n);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
    // Scaling by 2^24 must give a whole number, which shows that the value is a multiple of 2^-24
    // and is held exactly by a float.
    const float scaled = u * 16777216.0f;
    ASSERT_EQ(scaled, std::floor(scaled));
  }
  // The first outpost candidate, row 0 and column 0.
  const float u1 = world::unit_hash(network::kOutpostSeed, 1), u2 = world::unit_hash(network::kOutpostSeed, 2);
  // Worked through: 0.15 + 0.7 * 0.34885 = 0.39420, times 8000 is 3153.6, less 20000 gives
  // -16846.4.
  EXPECT_NEAR((0 + 0.15f + 0.7f * u1) * 8000.0f - 20000.0f, -16846.4f, 0.1f);
  EXPECT_NEAR((0 + 0.15f + 0.7f * u2) * 8000.0f - 20000.0f, -17927.5f, 0.1f);
}

// 6000.1 is just past the limit, while 6000 itself must still give the narrow class.
TEST(LinkClass, LongerThanSixKilometresIsAHighway) {
  EXPECT_EQ(network::link_class(6000.0f).width, 5.0f);
  EXPECT_EQ(network::link_class(6000.0f).name, "Dirt Track");
  EXPECT_EQ(network::link_class(6000.1f).width, 9.0f);
  EXPECT_EQ(network::link_class(6000.1f).name, "Desert Highway");
  EXPECT_EQ(network::link_class(0.0f).width, 5.0f);
}

// The obstacles stand far enough apart that a refused case has a single cause. The road runs along
// y = 0, so a point's y is its distance from it.
TEST(OutpostAllowed, KeepsItsDistancesOnBothSides) {
  World w;
  w.roads.push_back(new_line(RoadId::North, "n", {{-5000, 0, 0}, {5000, 0, 0}}, 9));
  w.roads.push_back(new_line(RoadId::Link(0), "link", {{-5000, 5000, 0}, {5000, 5000, 0}}, 5));  // not a base road
  // The named place has radius 200, which puts its limit at 2000 m, or y = -8000. The second entry
  // has the outpost kind and must be ignored even by a point at its centre.
  w.places = {{"P", {0, -10000, 0}, 200, 3, 0}, {"outpost", {0, 8000, 0}, 150, 10, 0}};
  // Grown by 1500, the box runs from x = 8500 and up to y = 2500, the two edges that the last four
  // cases probe.
  w.chasms = {{10000, -1000, 11000, 1000, 140}};
  struct Case {
    Vector p;
    bool allowed;
  };
  const Case cases[] = {
      {{0, 900, 0}, false},     {{0, 900.1f, 0}, true},     // base road: 900 m
      {{0, 5010, 0}, true},                                   // link roads do not count
      {{0, -8000, 0}, false},   {{0, -7999.9f, 0}, true},  // named place: radius + 1800
      {{0, 8000, 0}, true},                                   // outposts do not count
      {{8500.1f, 2499, 0}, false}, {{8500, 0, 0}, true},  // chasm grown by 1500, strictly inside
      {{8600, 2499.9f, 0}, false}, {{8600, 2500, 0}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(network::outpost_allowed(w, c.p), c.allowed) << vector::to_string(c.p);
}

TEST(Sketch, NodesMergeWithinTwentyMetresAndDistancesFollowStations) {
  network::Sketch s;
  const std::size_t a = s.node({0, 0, 0});
  EXPECT_EQ(s.node({19.9f, 0, 0}), a);
  EXPECT_EQ(s.node({0, 0, 19.9f}), a);  // 3D
  // Exactly 20 m from the first node is not a merge, because the comparison is strict. The points
  // merged above did not shift that node; otherwise this one would have joined it.
  const std::size_t b = s.node({20, 0, 0});
  EXPECT_NE(b, a);
  const std::size_t c = s.node({1000, 0, 0});
  const std::size_t d = s.node({5000, 5000, 0});
  // Four nodes came from six calls, and each new node must have brought its own direction list.
  EXPECT_EQ(s.directions.size(), 4u);
  // One road with its stations out of order; one link.
  s.stations = {{{1000.0f, c}, {0.0f, a}, {20.0f, b}}};
  s.links = {{c, d, 7000.0f}};
  EXPECT_EQ(s.distance(a, a), 0.0f);
  EXPECT_EQ(s.distance(a, c), 1000.0f);
  // Goes 980 along the road from station 20 to 1000, then 7000 over the link.
  EXPECT_EQ(s.distance(b, d), 7980.0f);
  s.links.clear();
  // The last node has no station, so removing the link cuts it off.
  EXPECT_EQ(s.distance(a, d), std::numeric_limits<float>::infinity());
}

class BuiltNetwork : public testing::Test {
 protected:
  static const World& w() { return world::built_for_tests(); }
};

TEST_F(BuiltNetwork, PlannerForbidsTheChasmAndTheSettlements) {
  // An empty road list and grid are enough here, because forbidden() reads only the world's places
  // and chasms.
  const network::Planner planner{{}, &w(), wayweave::grid::RoadGrid(250, 48)};
  const Vector jackal = w().place(world::place_kind::jackal_den, 0).centre;
  const Vector bone = w().place(world::place_kind::bone_flats, 0).centre;
  const Vector pump = w().place(world::place_kind::last_pump, 0).centre;
  const Vector sol = w().place(world::place_kind::observatory, 0).centre;
  const Vector crash = w().place(world::place_kind::crash_site, 0).centre;
  struct Case {
    Vector p;
    bool forbidden;
  };
  // The chasm cases probe its box grown by 200, whose edges count as free. The points at x = -6000
  // and x = -6500 share the same y, so only the x range separates them. The settlement cases sit
  // 0.1 m inside and exactly on each radius.
  const Case cases[] = {
      {{-7199.9f, 0, 0}, true},  {{-7200, 0, 0}, false},  {{-6000, 5199.9f, 0}, false},
      {{-6500, 5199.9f, 0}, true}, {{-6500, 5200, 0}, false},
      {jackal + Vector{339.9f, 0, 0}, true}, {jackal + Vector{340, 0, 0}, false},
      {bone + Vector{0, 1019.9f, 0}, true}, {bone + Vector{0, 1020, 0}, false},
      {pump + Vector{0, -449.9f, 0}, true}, {pump + Vector{0, -450, 0}, false},
      {sol + Vector{299.9f, 0, 0}, true}, {sol + Vector{300, 0, 0}, false},
      {crash + Vector{249.9f, 0, 0}, true}, {crash + Vector{250, 0, 0}, false},
      {crash + Vector{0, 0, 500}, true},  // horizontal distances
  };
  for (const Case& c : cases) EXPECT_EQ(planner.forbidden(c.p), c.forbidden) << vector::to_string(c.p);
}

TEST_F(BuiltNetwork, OutpostsAreNamedInAcceptanceOrderAndStayClear) {
  // Generating again from the finished world must reproduce the stored list. That works because
  // the clearance test skips the outposts and links the world now contains.
  const auto list = network::outposts(w());
  ASSERT_EQ(list.size(), w().outposts.size());
  const char* first[] = {"Dry Wells Fuel", "Rust Cross Market", "Kettle Mast", "Blue Moon Motel",
                         "Redstone Quarry", "Tin Tower", "Saltlick Fuel"};
  for (std::size_t j = 0; j < list.size(); ++j) {
    const auto& [place, outpost] = list[j];
    if (j < std::size(first)) {
      EXPECT_EQ(place.name, first[j]);
    }
    EXPECT_EQ(place.kind, world::place_kind::outpost);
    EXPECT_EQ(place.index, j);
    EXPECT_EQ(place.radius, 150.0f);
    EXPECT_EQ(place.centre.z, 0.0f);
    EXPECT_EQ(outpost.place_index, j);
    // Ties the kind to the acceptance number, in step with the repeating trades in the name table.
    EXPECT_EQ(outpost.kind, j % 6);
    EXPECT_TRUE(network::outpost_allowed(w(), place.centre)) << place.name;
    const auto& stored = w().place(world::place_kind::outpost, static_cast<uint16_t>(j));
    EXPECT_EQ(stored.name, place.name);
    EXPECT_EQ(stored.centre, place.centre);
    EXPECT_EQ(w().outposts[j].kind, outpost.kind);
  }
  // Outposts follow the ten named places, so the first one sits at index 10.
  EXPECT_EQ(w().places[10].name, "Dry Wells Fuel");
}

// Replays the planning order. A link is checked only against the base roads and the links before
// it, as it was when accepted; testing it against the full set would also match it against itself
// and later roads.
TEST_F(BuiltNetwork, EveryLinkPassesTheAcceptanceTestAgainAndFitsItsClass) {
  const std::size_t links = w().roads.size() - 7;
  ASSERT_GT(links, 0u);
  network::Planner planner{{}, &w(), wayweave::grid::RoadGrid(world::kRoadCell, world::kRoadRings)};
  // Seeds the planner with the seven base roads, using the same index in the grid and in the list.
  for (std::size_t i = 0; i < 7; ++i) {
    planner.grid.insert(i, w().roads[i]);
    planner.roads.push_back(w().roads[i]);
  }
  const auto forbidden = [&planner](Vector p) { return planner.forbidden(p); };
  // Record that both width classes occur, so the class checks in the loop cannot pass on one kind
  // alone.
  bool long_one = false, short_one = false;
  for (std::size_t i = 7; i < w().roads.size(); ++i) {
    const world::RoadRecord& link = w().roads[i];
    EXPECT_TRUE(wayweave::plan::acceptable(link.points, link.width, planner.roads, planner.grid,
                                           network::kPlanRules, forbidden))
        << i;
    // The class depends on the straight gap between the ends, not on the length along the curve,
    // which is longer for a bent link.
    const float span = vector::length(link.points.back() - link.points.front());
    const network::LinkClass kind = network::link_class(span);
    EXPECT_EQ(link.width, kind.width) << i;
    EXPECT_EQ(link.data.name, kind.name) << i;
    (link.width == 9.0f ? long_one : short_one) = true;
    // The upper bound is the planner's candidate limit and the lower one is min_span in
    // kPlanRules.
    EXPECT_LE(span, 16000.0f);
    EXPECT_GE(span, 600.0f);
    // Links run between nodes: each end lies on a road, an outpost or a hub point before it.
    planner.grid.insert(planner.roads.size(), link);
    // Added after the grid insert, so the size passed there equals this link's index.
    planner.roads.push_back(link);
  }
  EXPECT_TRUE(long_one);
  EXPECT_TRUE(short_one);
}

// Looks for a link end near each outpost centre, starting after the seven base roads.
TEST_F(BuiltNetwork, EveryOutpostIsReachedByALink) {
  for (const world::Outpost& o : w().outposts) {
    const Vector c = w().place(world::place_kind::outpost, o.place_index).centre;
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t i = 7; i < w().roads.size(); ++i) {
      for (const Vector& end : {w().roads[i].points.front(), w().roads[i].points.back()}) {
        best = std::fmin(best, vector::length(end - c));
      }
    }
    // Less than 20 m rather than zero, because a centre that close to an earlier sketch node
    // merges into it and the link then ends at that node.
    EXPECT_LT(best, 20.0f) << w().place(world::place_kind::outpost, o.place_index).name;
  }
}

}  // namespace

}  // namespace network_test
