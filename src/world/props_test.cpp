/*
 * Checks the open-country prop generators and the settling pass, mostly on small worlds built by
 * hand. A test makes a world, wraps it in a Site and lets one generator fill a fresh list; many
 * then repeat this with a road or keep-out added and compare the two lists to see what was dropped
 * and which draws were used up. Much of the comparing is exact, so expected values must repeat the
 * generator's arithmetic in the same grouping. The last fixture instead rebuilds the props of the
 * shared full world and expects identical lists.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "world/hash.h"
#include "world/scenery.h"
#include "world/world.h"

namespace props_test {

namespace {

using vector::Vector;
using world::Prop;
using world::PropKind;
using world::RoadId;
using world::World;
using world::roads::new_line;
using world::scenery::Point;
using world::scenery::Site;

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// Compares every field exactly, without tolerance, so a result that differs by one rounding step
// counts as different.
bool same(const Prop& a, const Prop& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.radius == b.radius && a.height == b.height && a.yaw == b.yaw &&
         a.kind == b.kind;
}

// A desert with only a far-off Bone Flats and the given roads and places.
World desert(std::vector<world::RoadRecord> roads = {}, std::vector<world::Place> places = {}) {
  World w;
  for (auto& r : roads) w.roads.push_back(std::move(r));
  w.places = std::move(places);
  // The boulder and bone generators look this place up. At 90 km out, its 900 m ring lies far from
  // the area where boulder clusters are tried.
  w.places.push_back({"Bone Flats", {90000, 90000, 0}, 10, world::place_kind::bone_flats, 0});
  return w;
}

// The empty last argument means no keep-outs, so only the world's own roads, places and chasms can
// reject a prop.
Site bare_site(const World& w) { return Site(w, Site::index_roads(w), {}); }

// Whether `part` is `whole` with some items left out, order kept.
bool subsequence(const std::vector<Prop>& part, const std::vector<Prop>& whole) {
  // Matching each item at its first chance is enough when order is kept. An empty part passes, so
  // callers also check sizes.
  std::size_t i = 0;
  for (const Prop& p : whole) {
    if (i < part.size() && same(part[i], p)) ++i;
  }
  return i == part.size();
}

TEST(Landmarks, PlacedInOrderWhereTheGroundIsOpen) {
  const World open = desert();
  std::vector<Prop> props;
  world::scenery::landmarks(bare_site(open), props);
  ASSERT_EQ(props.size(), 10u);
  EXPECT_TRUE(same(props[0], {2200, 7200, 0, 90, 260, 5.39048f, PropKind::Butte}));
  EXPECT_TRUE(same(props[2], {-3000, 6500, 0, 420, 160, 0.707221f, PropKind::Mesa}));
  EXPECT_TRUE(same(props[9], {-2500, -9500, 0, 480, 170, 2.06983f, PropKind::Mesa}));

  // The fifth one (radius 110 at (9000, 300)) needs 150 + 110 m from a road's edge.
  const auto count_with_road_from = [](float y) {
    // The road's near end is at y and its edge 9 m closer, so the gap to the butte's centre is y -
    // 300 - 9: 568 gives 259 m and 569 gives 260 m.
    const World w = desert({new_line(RoadId::North, "n", {{9000, y, 0}, {9000, 2000, 0}}, 9)});
    std::vector<Prop> props;
    world::scenery::landmarks(bare_site(w), props);
    return props;
  };
  const std::vector<Prop> blocked = count_with_road_from(568);
  ASSERT_EQ(blocked.size(), 9u);
  // With the fifth landmark gone, the sixth moves up into its index.
  EXPECT_EQ(blocked[4].x, -9800.0f);
  EXPECT_EQ(count_with_road_from(569).size(), 10u);  // exactly 260 m
}

TEST(RockField, KeepsItsSpacingFromEveryEarlierProp) {
  const World w = desert();
  const Site site = bare_site(w);
  std::vector<Prop> base;
  world::scenery::rock_field(site, base);
  ASSERT_GT(base.size(), 20u);
  for (const Prop& p : base) EXPECT_TRUE(p.kind == PropKind::Mesa || p.kind == PropKind::Butte);
  for (std::size_t i = 0; i < base.size(); ++i) {
    // The strict comparison mirrors the generator, which rejects a rock at exactly the spacing.
    for (std::size_t j = 0; j < i; ++j) {
      const float d = world::scenery::distance({base[i].x, base[i].y}, {base[j].x, base[j].y});
      ASSERT_GT(d, base[i].radius + base[j].radius + 200) << i << " " << j;
    }
  }

  // An earlier prop straight south of the first rock, exactly the spacing away.
  const Prop& first = base.front();
  Prop q{first.x, 0, 0, 50, 10, 0, PropKind::House};
  float spacing = 0;
  // Rounding may make first.y - q.y differ from the spacing. The loop grows the radius by one
  // float step at a time until the subtraction gives the spacing back exactly, which the boundary
  // check below needs.
  for (int tries = 0; tries < 1000000; ++tries) {
    spacing = (q.radius + first.radius) + 200.0f;
    q.y = first.y - spacing;
    if (first.y - q.y == spacing) break;
    q.radius = std::nextafter(q.radius, 100.0f);
  }
  ASSERT_EQ(first.y - q.y, spacing);
  const auto has_first = [&](const std::vector<Prop>& props) {
    // Starts at 1 because index 0 holds the prop put in by the test.
    for (std::size_t i = 1; i < props.size(); ++i) {
      if (same(props[i], first)) return true;
    }
    return false;
  };
  std::vector<Prop> touching{q};
  world::scenery::rock_field(site, touching);
  EXPECT_FALSE(has_first(touching));
  // One float step further south takes q just past the spacing, so the rock must come back.
  q.y = std::nextafter(q.y, -1e9f);
  std::vector<Prop> beyond{q};
  world::scenery::rock_field(site, beyond);
  EXPECT_TRUE(has_first(beyond));
}

TEST(BoulderClusters, RocksIgnoreOtherPropsAndRoadsOnlyRemoveTheirOwn) {
  const World w = desert();
  std::vector<Prop> base;
  world::scenery::boulder_clusters(bare_site(w), base);
  // More than twenty full clusters' worth, so the range checks below see a good sample.
  ASSERT_GT(base.size(), 18u * 20);
  for (const Prop& p : base) {
    EXPECT_EQ(p.kind, PropKind::Rock);
    EXPECT_GE(p.radius, 1.5f);
    EXPECT_LE(p.radius, 7.0f);
    EXPECT_GE(p.height, p.radius * 0.7f - 1e-3f);
    EXPECT_LE(p.height, p.radius * 1.8f + 1e-3f);
  }

  // A mesa over the whole desert does not matter to the rocks.
  std::vector<Prop> covered{{0, 0, 0, 1e6f, 100, 0, PropKind::Mesa}};
  // The mesa stays at index 0, which is why the rocks are compared one index later.
  world::scenery::boulder_clusters(bare_site(w), covered);
  ASSERT_EQ(covered.size(), base.size() + 1);
  for (std::size_t i = 0; i < base.size(); ++i) EXPECT_TRUE(same(covered[i + 1], base[i])) << i;

  // A road through the first rock removes rocks near it; the rest keep their draws.
  const Prop& r = base.front();
  // The road must not close a cluster centre: that would skip the draws of its rocks and deal the
  // later clusters anew, and the subsequence check would fail.
  const World road = desert({new_line(RoadId::North, "n", {{r.x - 30, r.y, 0}, {r.x + 30, r.y, 0}}, 4)});
  std::vector<Prop> cut;
  world::scenery::boulder_clusters(bare_site(road), cut);
  EXPECT_LT(cut.size(), base.size());
  EXPECT_GE(cut.size() + 40, base.size());
  EXPECT_TRUE(subsequence(cut, base));
}

class ChasmRocks : public testing::Test {
 protected:
  // The chasm is 480 m wide and 8000 m long; the row, column and edge numbers in the tests below
  // follow from these bounds.
  static World with_chasm(std::vector<world::RoadRecord> roads = {}) {
    World w = desert(std::move(roads));
    w.chasms = {{-7000, -3000, -6520, 5000, 140}};
    return w;
  }
  static std::vector<Prop> rocks(const World& w) {
    std::vector<Prop> props;
    world::scenery::chasm_rocks(bare_site(w), props);
    return props;
  }
};

TEST_F(ChasmRocks, SidesSkipTheGapBandAndEndsAreUnconditional) {
  const std::vector<Prop> all = rocks(with_chasm());
  // 131 rows less 13 in the band, two sides each; 9 columns, two ends each.
  ASSERT_EQ(all.size(), 118u * 2 + 18);
  std::size_t south = 0, north = 0;
  for (const Prop& p : all) {
    EXPECT_EQ(p.kind, PropKind::Boulder);
    if (p.y == -3045.0f) ++south;
    if (p.y == 5045.0f) ++north;
    // Side rows run from -3040 to 5020, while the end boulders sit at -3045 and 5045, so y alone
    // tells them apart.
    if (p.y >= -3040 && p.y <= 5040) {
      EXPECT_FALSE(p.y >= 580 && p.y <= 1420) << p.y;
      // The nearest side boulder has the smallest gap and radius, 6 + 30 = 36 m from the edge:
      // -7036 in the west and -6484 in the east.
      EXPECT_TRUE(p.x <= -7036 || p.x >= -6484) << p.x;
    }
  }
  EXPECT_EQ(south, 9u);
  EXPECT_EQ(north, 9u);

  // Roads along both ends and a crossing through the band: the ends keep every boulder.
  const std::vector<Prop> crossed = rocks(with_chasm({
      new_line(RoadId::South, "s", {{-7200, -3045, 0}, {-6300, -3045, 0}}, 9),
      new_line(RoadId::North, "n", {{-7200, 5045, 0}, {-6300, 5045, 0}}, 9),
      new_line(RoadId::West, "w", {{-8000, 1000, 0}, {-6000, 1000, 0}}, 9),
  }));
  // Only the ends are counted, since the same roads do remove side boulders in nearby rows.
  south = north = 0;
  for (const Prop& p : crossed) {
    if (p.y == -3045.0f) ++south;
    if (p.y == 5045.0f) ++north;
  }
  EXPECT_EQ(south, 9u);
  EXPECT_EQ(north, 9u);
}

TEST_F(ChasmRocks, ABlockedSideDrawsThreeValues) {
  // The seed is repeated here, so a new seed in the generator must be copied over.
  const auto u = [](uint32_t k) { return world::unit_hash(0xe162c24fu, k); };
  const std::vector<Prop> open = rocks(with_chasm());
  ASSERT_GE(open.size(), 2u);
  // Row 0: west draws 1..4, east 5..8.
  EXPECT_EQ(open[0].radius, 30 + 16 * u(1));
  EXPECT_LT(open[0].x, -7000.0f);
  EXPECT_EQ(open[1].radius, 30 + 16 * u(5));
  EXPECT_EQ(open[1].height, 24 + 36 * u(7));

  // A short road over the first west spot only: the east side then draws 4..7.
  const std::vector<Prop> blocked = rocks(with_chasm({new_line(RoadId::South, "s", {{-7200, -3040, 0}, {-7010, -3040, 0}}, 5)}));
  // Later rocks get other draws, but the number of rows and columns does not depend on them, so
  // just one prop is missing.
  ASSERT_EQ(blocked.size(), open.size() - 1);
  const float r = 30 + 16 * u(4);
  EXPECT_EQ(blocked[0].radius, r);
  // The brackets match the generator's, because another grouping could round differently.
  EXPECT_EQ(blocked[0].x, -6520 + ((6 + 18 * u(5)) + r));
  EXPECT_EQ(blocked[0].y, -3040.0f);
  EXPECT_EQ(blocked[0].height, 24 + 36 * u(6));
  EXPECT_EQ(blocked[0].yaw, kTau * u(7));
}

TEST(Bones, ABlockedSpotDrawsTwoValues) {
  const auto u = [](uint32_t k) { return world::unit_hash(0xd67cbaa9u, k); };
  // With the centre at the origin, the distance of a bone is simply the length of its position.
  const world::Place flats{"Bone Flats", {0, 0, 0}, 3000, world::place_kind::bone_flats, 0};
  World open;
  open.places = {flats};
  std::vector<Prop> all;
  world::scenery::bones(bare_site(open), all);
  ASSERT_EQ(all.size(), 18u);
  for (const Prop& p : all) {
    EXPECT_EQ(p.kind, PropKind::Bone);
    EXPECT_EQ(p.radius, 4.0f);
    const float d = std::hypot(p.x, p.y);
    // The extra metre at both limits allows for rounding in the cosine and sine.
    EXPECT_GE(d, 1799.0f);
    EXPECT_LE(d, 2701.0f);
  }
  // The first bone used draws 1 to 4, so the second takes its height from draw 4 + 3 = 7.
  EXPECT_EQ(all[1].height, 18 + 14 * u(7));

  // A wide road over the first bone's whole arc: the second attempt starts at counter 2.
  World road;
  road.places = {flats};
  // A bone needs 340 + 36 = 376 m from the centre line. The first slot strays at most 2700 *
  // sin(0.12), about 323 m, so it is blocked; its neighbours stay at least 408 m off and are kept.
  road.roads.push_back(new_line(RoadId::North, "n", {{1700, 0, 0}, {2800, 0, 0}}, 340));
  std::vector<Prop> rest;
  world::scenery::bones(bare_site(road), rest);
  ASSERT_EQ(rest.size(), 17u);
  // The angle still belongs to slot 1, though its draws now start at 3 instead of 5.
  const float a = (1.0f / 18.0f) * kTau + (0.24f * u(3) - 0.12f);
  const float d = 1800 + 900 * u(4);
  EXPECT_EQ(rest[0].x, std::cos(a) * d);
  EXPECT_EQ(rest[0].y, std::sin(a) * d);
  EXPECT_EQ(rest[0].height, 18 + 14 * u(5));
  EXPECT_EQ(rest[0].yaw, kTau * u(6));

  // Keep-outs need 6 m more than their radius.
  const Point spot{all[0].x, all[0].y};
  const Point beside{spot[0] + 10, spot[1]};
  // The radius is picked so that adding 6 gives the distance exactly. Touching is allowed, so all
  // 18 bones stay, and 0.0001 m more removes one.
  const float touch = world::scenery::distance(spot, beside) - 6.0f;
  ASSERT_EQ(touch + 6.0f, world::scenery::distance(spot, beside));
  const auto count_with_keepout = [&](float radius) {
    std::vector<Prop> props;
    world::scenery::bones(Site(open, Site::index_roads(open), {{beside, radius}}), props);
    return props.size();
  };
  EXPECT_EQ(count_with_keepout(touch), 18u);
  EXPECT_EQ(count_with_keepout(touch + 1e-4f), 17u);
}

TEST(Settle, PropsStandOnTheHigherDune) {
  const std::vector<world::Dune> dunes{{0, 0, 300, 100, 20, 0.3f}, {150, 20, 250, 120, 12, 0.7f}};
  // The second prop lies beyond both dunes and starts at z = 7, which shows that an old height is
  // replaced by 0.
  std::vector<Prop> props{{80, 10, 0, 1, 1, 0, PropKind::Rock}, {5000, 0, 7, 1, 1, 0, PropKind::Rock}};
  world::scenery::settle(props, dunes);
  const float h1 = world::scenery::dune_height({dunes[0]}, {80, 10});
  const float h2 = world::scenery::dune_height({dunes[1]}, {80, 10});
  ASSERT_GT(h1, 0);
  ASSERT_GT(h2, 0);
  EXPECT_EQ(props[0].z, std::fmax(h1, h2));
  EXPECT_EQ(props[1].z, 0.0f);
  // With no dunes, the height from the first pass must not linger.
  world::scenery::settle(props, {});
  EXPECT_EQ(props[0].z, 0.0f);
}

// The half-axis of 9000 takes its dune out of the grid, and -220 checks that the reach uses the
// absolute value. The dune with zero half-axes divides 0 by 0 at its own centre, and the profile
// answers 0 there.
TEST(Settle, MatchesTheTerrainProfileEverywhere) {
  // Rims, tiny and huge dunes, negative half-axes and a dune far larger than any cell:
  // every prop stands exactly at dune_height.
  const std::vector<world::Dune> dunes{
      {0, 0, 300, 100, 20, 0.3f},      {150, 20, 250, 120, 12, 0.7f}, {-400, 300, 1, 0.5f, 3, 2.0f},
      {600, -500, -220, 90, 9, -0.4f}, {0, 0, 9000, 6000, 2, 0.1f},    {5000, 5000, 0, 0, 5, 0},
  };
  std::vector<Prop> props;
  for (float x = -1200; x <= 1200; x += 7.31f) {
    for (float y = -900; y <= 900; y += 5.17f) props.push_back({x, y, 0, 1, 1, 0, PropKind::Rock});
  }
  // The tiny dune is narrower than the sampling steps, so it gets a prop of its own, at which it
  // rises about 1.7 m.
  props.push_back({-400, 300.4f, 0, 1, 1, 0, PropKind::Rock});
  props.push_back({5000, 5000, 0, 1, 1, 0, PropKind::Rock});
  // Within 9000 m of the centre, yet outside the huge dune, because its long axis is turned by 0.1
  // rad: the squared distance comes to about 1.01.
  props.push_back({8999, 0, 0, 1, 1, 0, PropKind::Rock});
  world::scenery::settle(props, dunes);
  std::size_t covered = 0;
  for (const Prop& p : props) {
    ASSERT_EQ(p.z, world::scenery::dune_height(dunes, {p.x, p.y})) << p.x << ", " << p.y;
    // The huge dune is only 2 m high, so anything above that stands on a dune found through the
    // grid.
    covered += p.z > 2.0f;
  }
  EXPECT_GT(covered, 1000u);
}

class BuiltProps : public testing::Test {
 protected:
  static const World& w() { return world::built_for_tests(); }
};

// Surveys the finished world again and expects the same dunes, props and spans. The dunes are
// compared first because every prop's z derives from them.
TEST_F(BuiltProps, ARepeatedPassGivesTheSameListsAndEveryPropStandsOnTheDunes) {
  const Site site = Site::survey(w());
  const std::vector<world::Dune> dunes = site.dunes();
  ASSERT_EQ(dunes.size(), w().dunes.size());
  for (std::size_t i = 0; i < dunes.size(); ++i) {
    const world::Dune &a = dunes[i], &b = w().dunes[i];
    ASSERT_TRUE(a.x == b.x && a.y == b.y && a.a == b.a && a.b == b.b && a.height == b.height && a.angle == b.angle) << i;
  }
  const auto [props, spans] = site.props(dunes);
  ASSERT_EQ(props.size(), w().props.size());
  for (std::size_t i = 0; i < props.size(); ++i) ASSERT_TRUE(same(props[i], w().props[i])) << i;
  ASSERT_EQ(spans.size(), w().spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].a, w().spans[i].a) << i;
    EXPECT_EQ(spans[i].b, w().spans[i].b) << i;
    EXPECT_EQ(spans[i].kind, w().spans[i].kind) << i;
  }
  for (const Prop& p : props) {
    ASSERT_EQ(p.z, world::scenery::dune_height(dunes, {p.x, p.y}));
    ASSERT_EQ(p.z, w().height_at({p.x, p.y, 0}));
  }
  // The landmarks come first.
  std::vector<Prop> landmarks;
  world::scenery::landmarks(site, landmarks);
  ASSERT_FALSE(landmarks.empty());
  for (std::size_t i = 0; i < landmarks.size(); ++i) {
    // z is left out, since this separate list has not been settled.
    EXPECT_EQ(props[i].x, landmarks[i].x);
    EXPECT_EQ(props[i].kind, landmarks[i].kind);
  }
}

TEST_F(BuiltProps, NoChasmSideBoulderInTheGapBand) {
  std::size_t sides = 0;
  for (const Prop& p : w().props) {
    // The window takes in side boulders, whose centres lie at most 24 + 46 = 70 m outside edges at
    // -7000 and -6520. The limits in y leave out the rows beyond the ends.
    if (p.kind != PropKind::Boulder || p.x < -7100 || p.x > -6420 || p.y < -3040 || p.y > 5040) continue;
    ++sides;
    EXPECT_FALSE(p.y >= 580 && p.y <= 1420) << p.x << ", " << p.y;
  }
  EXPECT_GT(sides, 100u);
}

}  // namespace

}  // namespace props_test
