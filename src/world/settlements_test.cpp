/*
 * Checks the prop generators of the settlements in two ways. Most tests build a tiny world by
 * hand, with chosen places, roads and keep-outs, so exact positions and counts can be worked out;
 * the others run on the shared built desert and check rules and totals instead. A generator reads
 * a Site and appends to the caller's lists, so a test clears its list before it runs one again,
 * and the order of the appended props is part of what is checked. Several tests redraw the seeded
 * hash at a known counter, which pins the order of the random draws as well as their ranges.
 */
#include "world/settlements.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

#include "world/hash.h"
#include "world/layout.h"
#include "world/scenery.h"
#include "world/world.h"

namespace settlements_test {

namespace {

using vector::Vector;
using world::Outpost;
using world::Place;
using world::Prop;
using world::PropKind;
using world::RoadId;
using world::RoadRecord;
using world::Span;
using world::World;
using world::roads::new_line;
using world::scenery::Entry;
using world::scenery::Keepout;
using world::scenery::Site;
namespace kind = world::place_kind;

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// Builds a world that holds nothing but these places and roads; its other members keep their
// defaults. The road records are moved out of the by-value parameter, so the caller's list is used
// up.
World with(std::vector<Place> places, std::vector<RoadRecord> roads = {}) {
  World w;
  w.places = std::move(places);
  for (RoadRecord& r : roads) w.roads.push_back(std::move(r));
  return w;
}

// Takes the keep-outs straight from the test rather than from Site::survey, so a test decides
// exactly which spots are reserved. The Site keeps a pointer to the world, so w must outlive it.
Site site_of(const World& w, std::vector<Keepout> keepouts = {}) {
  return Site(w, Site::index_roads(w), std::move(keepouts));
}

Place place(uint16_t k, float x, float y, float radius, uint16_t index = 0) {
  return {"", {x, y, 0}, radius, k, index};
}

std::size_t count(const std::vector<Prop>& props, PropKind k) {
  std::size_t n = 0;
  for (const Prop& p : props) n += p.kind == k ? 1 : 0;
  return n;
}

const World& dovr() { return world::built_for_tests(); }
// The survey runs once, on the first call, and the tests on the built desert then share the
// result.
const Site& dovr_site() {
  static const Site s = Site::survey(dovr());
  return s;
}

// The 13 props are the ten houses in table order, then the water tower, the well and the fuel
// pump, so later indices shift down by one when a house is removed.
TEST(TownHouses, AllThirteenOnOpenGroundAndARoadRemovesOnlyTheHouseItNears) {
  const World open = with({place(kind::last_pump, 1000, 2000, 250)});
  std::vector<Prop> props;
  world::scenery::town_houses(site_of(open), props);
  ASSERT_EQ(props.size(), 13u);
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& row = world::scenery::town()[i];
    EXPECT_EQ(props[i].kind, PropKind::House);
    EXPECT_NEAR(std::hypot(props[i].x - 1000, props[i].y - 2000), row.distance, 1e-3f);
    // atan2 answers in (-pi, pi] while the table counts angles up to a full turn, so rows past
    // half a turn lose 2 pi first: a row at 5.0 would be compared with 5.0 - 6.283 = -1.283.
    EXPECT_NEAR(std::atan2(props[i].y - 2000, props[i].x - 1000), row.angle > 3.15f ? row.angle - kTau : row.angle,
                1e-4f);
    EXPECT_EQ(props[i].yaw, row.angle);
  }
  EXPECT_EQ(props[10].kind, PropKind::Tower);
  EXPECT_NEAR(std::hypot(props[10].x - 1000, props[10].y - 2000), 135, 1e-3f);
  EXPECT_EQ(props[11].kind, PropKind::Well);
  EXPECT_FLOAT_EQ(props[11].x, 1026);
  EXPECT_EQ(props[12].kind, PropKind::FuelPump);
  EXPECT_FLOAT_EQ(props[12].yaw, -0.8f);

  // The first house stands at 88 (cos 0.45, sin 0.45) = (78.93, 38.40), radius 13: a road
  // of width 5 whose edge is 18 m from its centre takes it; one 19.5 m off leaves it.
  const float hx = 88.0f * std::cos(0.45f);
  for (const auto& [edge, expected] : {std::pair{18.0f, 12u}, std::pair{19.5f, 13u}}) {
    // The width is counted from the centre line to the edge, hence the + 5. For an edge at 18 m
    // the line lies at about 1000 + 79.24 + 23 = 1102.24. The road spans the house's y of about
    // 2038, so the shortest way to it is straight along x. With a radius of 13 the gaps are 5 m
    // and 6.5 m, one on either side of the limit.
    const float x = 1000 + hx + edge + 5;
    const World w = with({place(kind::last_pump, 1000, 2000, 250)},
                         {new_line(RoadId::North, "", world::track({{x, 2020}, {x, 2060}}), 5.0f)});
    props.clear();
    world::scenery::town_houses(site_of(w), props);
    ASSERT_EQ(props.size(), expected) << edge;
    if (expected == 12u) {
      // The removed house leaves no hole: the second row of the table, with yaw 1.2, moves up to
      // index 0.
      EXPECT_FLOAT_EQ(props[0].yaw, 1.2f);
    }
  }
}

TEST(TownPalms, KeepOffTheAxesAndEveryEarlierProp) {
  const Site& site = dovr_site();
  const Vector c = dovr().place(kind::last_pump, 0).centre;
  std::vector<Prop> props;
  // The houses have to go in first, because the palms are tested against whatever the list already
  // holds.
  world::scenery::town_houses(site, props);
  const std::size_t first = props.size();
  world::scenery::town_palms(site, props);
  ASSERT_GT(props.size() - first, 10u);
  for (std::size_t i = first; i < props.size(); ++i) {
    const Prop& palm = props[i];
    EXPECT_EQ(palm.kind, PropKind::Palm);
    EXPECT_EQ(palm.radius, 0.6f);
    EXPECT_GE(palm.height, 9.0f);
    EXPECT_LE(palm.height, 15.0f);
    // Two bands, each 40 m wide and centred on the town's x and y axes, stay free of palms.
    EXPECT_GE(std::fabs(palm.x - c.x), 20.0f);
    EXPECT_GE(std::fabs(palm.y - c.y), 20.0f);
    const float d = std::hypot(palm.x - c.x, palm.y - c.y);
    EXPECT_GE(d, 34.0f);
    EXPECT_LE(d, 190.0f);
    for (std::size_t j = 0; j < i; ++j) {
      // The inner loop also covers palms placed earlier, so two palms stand more than 0.6 + 4 =
      // 4.6 m apart. The comparison is strict.
      EXPECT_GT(std::hypot(palm.x - props[j].x, palm.y - props[j].y), props[j].radius + 4.0f) << i << " " << j;
    }
    EXPECT_TRUE(site.road_index().clear({palm.x, palm.y}, 8.0f));
    EXPECT_FALSE(site.keepout_hit({palm.x, palm.y}, 2.0f));
  }
}

TEST(TownPalms, AFailedAttemptAdvancesTheCounterByTwo) {
  // A prop covering the whole town fails every attempt.
  const World w = with({place(kind::last_pump, 0, 0, 250)});
  // The mesa reaches 1000 m while attempts stay within 190 m of the centre, so none can succeed.
  // The call must still return, which shows that the number of attempts is bounded.
  std::vector<Prop> props{{0, 0, 0, 1000, 1, 0, PropKind::Mesa}};
  world::scenery::town_palms(site_of(w), props);
  EXPECT_EQ(props.size(), 1u);

  // On open ground only the axis test fails; each failure moves the draws on by two.
  props.clear();
  world::scenery::town_palms(site_of(w), props);
  ASSERT_FALSE(props.empty());
  // Redraws the palms' hash sequence: counters 1 and 2 give the angle and distance of the first
  // attempt, 3 and 4 the height and yaw once the spot is accepted.
  const auto u = [](uint32_t k) { return world::unit_hash(0x01495151u, k); };
  float a = kTau * u(1), d = 34.0f + 156.0f * u(2);
  uint32_t m = 0;
  // Skip the attempts that fail the axis test.
  while (std::fabs(d * std::cos(a)) < 20.0f || std::fabs(d * std::sin(a)) < 20.0f) {
    // Height and yaw are not drawn for a rejected spot, so an attempt that fails uses two
    // counters, not four. After one failure the next angle and distance come from 3 and 4, and the
    // height from 5. Using four would move the palms that follow.
    m += 2;
    a = kTau * u(m + 1);
    d = 34.0f + 156.0f * u(m + 2);
  }
  // The town centre is the origin here, so the offset can be compared with the position directly.
  EXPECT_FLOAT_EQ(props[0].x, d * std::cos(a));
  EXPECT_FLOAT_EQ(props[0].height, 9.0f + 6.0f * u(m + 3));
  EXPECT_FLOAT_EQ(props[0].yaw, kTau * u(m + 4));
}

TEST(CrashSite, WreckPartAndTrailBehindTheShip) {
  const World w = with({place(kind::crash_site, 500, 700, 120)});
  const Vector ship = layout::crash_wreck(w);
  std::vector<Prop> props;
  // The wreck part goes down even on a reserved spot.
  world::scenery::wreck_part(site_of(w, {{{ship.x - 9, ship.y - 6}, 50}}), props);
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(props[0].kind, PropKind::WreckPart);
  EXPECT_FLOAT_EQ(props[0].x, ship.x - 9);
  EXPECT_FLOAT_EQ(props[0].y, ship.y - 6);

  props.clear();
  world::scenery::crash_trail(site_of(w), props);
  ASSERT_EQ(props.size(), 14u);
  for (std::size_t k = 0; k < props.size(); ++k) {
    SCOPED_TRACE(k);
    const Prop& p = props[k];
    // Entries 0, 4, 8 and 12 are boxes, which makes 4 boxes and 10 rocks.
    EXPECT_EQ(p.kind, k % 4 == 0 ? PropKind::Boxes : PropKind::Rock);
    // The offset from the ship is projected on the trail's direction (-0.78, -0.62) and on its
    // sideways direction (0.62, -0.78). Both have a squared length of 0.6084 + 0.3844 = 0.9928,
    // which is why that factor scales the expected values. Entry 0 lies 24 m down the trail and
    // entry 13 lies 11 * 13 + 24 = 167 m down it.
    const float dx = p.x - ship.x, dy = p.y - ship.y;
    // The trail's two directions are 0.9928 long, not 1.
    EXPECT_NEAR(dx * -0.78f + dy * -0.62f, 0.9928f * (11.0f * static_cast<float>(k) + 24.0f), 0.05f);
    EXPECT_LE(std::fabs(dx * 0.62f + dy * -0.78f), 0.9928f * 10.0f + 0.05f);
    EXPECT_GE(p.radius, 0.8f);
    EXPECT_LE(p.radius, 2.2f);
    EXPECT_GE(p.height, 0.8f);
    EXPECT_LE(p.height, 2.0f);
  }
  // The first entry's yaw draws counter 4; the second entry's draws start at 5.
  const auto u = [](uint32_t k) { return world::unit_hash(0xf3051f19u, k); };
  EXPECT_EQ(props[0].yaw, kTau * u(4));
  // Counter 6 is the second draw of the second entry, so one draw comes before the radius. Exact
  // equality catches an added, dropped or swapped draw.
  EXPECT_EQ(props[1].radius, world::scenery::lerp(0.8f, 2.2f, u(6)));
}

TEST(Observatory, GroundsAroundTheCentre) {
  const World w = with({place(kind::observatory, -18000, 3000, 200)});
  std::vector<Prop> props;
  world::scenery::observatory_grounds(site_of(w), props);
  ASSERT_EQ(props.size(), 5u);
  const PropKind kinds[] = {PropKind::Dome, PropKind::House, PropKind::House, PropKind::Tower, PropKind::Butte};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(props[i].kind, kinds[i]);
  // The butte stands 70 m along x and 360 m along y from the centre, about 367 m away, so even its
  // near edge, some 247 m out, lies beyond the place's radius of 200 m.
  EXPECT_EQ(props[4].x, -17930.0f);
  EXPECT_EQ(props[4].y, 3360.0f);
  EXPECT_EQ(props[4].radius, 120.0f);
}

TEST(JackalCamp, IgnoresKeepoutsButNotRoads) {
  // A keep-out over the whole camp removes nothing.
  const World w = with({place(kind::jackal_den, 16000, 9000, 350)});
  std::vector<Prop> props;
  world::scenery::jackal_camp(site_of(w, {{{16000, 9000}, 1000}}), props);
  // 14 tents, 150 palisade steps less the 15 of the gateway, 2 gate towers.
  ASSERT_EQ(props.size(), 151u);
  EXPECT_EQ(count(props, PropKind::Tent), 14u);
  EXPECT_EQ(count(props, PropKind::Palisade), 135u);
  EXPECT_EQ(count(props, PropKind::Tower), 2u);
  for (std::size_t i = 0; i < props.size(); ++i) {
    const Prop& p = props[i];
    const float dx = p.x - 16000, dy = p.y - 9000;
    const float d = std::hypot(dx, dy);
    switch (p.kind) {
      case PropKind::Tent:
        EXPECT_GE(d, 195.0f - 1e-3f);
        EXPECT_LE(d, 250.0f + 1e-3f);
        EXPECT_GE(p.yaw, -2.3f);
        EXPECT_LE(p.yaw, 2.3f + 1e-6f);
        break;
      case PropKind::Palisade:
        EXPECT_NEAR(d, 290.0f, 1e-2f);
        // The steps are 360 / 150 = 2.4 degrees apart. The gap reaches acos(0.95), about 18.2
        // degrees, to either side of -x, and its 36.4 degrees hold the 15 missing steps.
        EXPECT_GE(dx / d, -0.95f);  // the gateway faces -x
        EXPECT_GE(p.height, 5.0f);
        EXPECT_LE(p.height, 7.5f);
        break;
      case PropKind::Tower:
        // The gate towers flank the gap on either side of the x axis.
        EXPECT_NEAR(d, 290.0f, 1e-2f);
        // 273.4 / 290 is the cosine of 0.34 rad, so the towers stand just outside the gap, which
        // ends about 0.318 rad from the -x axis.
        EXPECT_NEAR(dx, -273.39886f, 1e-3f);
        EXPECT_NEAR(std::fabs(dy), 96.7112f, 1e-3f);
        // The towers come last: indices 0 to 13 are tents, 14 to 148 palisade, 149 and 150 towers.
        EXPECT_GE(i, 149u);
        break;
      default: ADD_FAILURE() << static_cast<int>(p.kind);
    }
  }
  // The first palisade segment draws counter 15 (14 entries before it).
  EXPECT_EQ(props[14].height, 5.0f + 2.5f * world::unit_hash(0x6be305fdu, 15));

  // A road through the camp's east side takes what stands within radius + 6 of its edge.
  const World crossed = with({place(kind::jackal_den, 16000, 9000, 350)},
                             {new_line(RoadId::Link(0), "", world::track({{16290, 8000}, {16290, 10000}}), 8.0f)});
  props.clear();
  world::scenery::jackal_camp(site_of(crossed, {{{16000, 9000}, 1000}}), props);
  EXPECT_LT(props.size(), 151u);
  EXPECT_GT(props.size(), 120u);
  // The road runs along y past the whole camp, so the distance to its centre line is simply the
  // difference in x; taking off the width of 8 gives the distance to its edge.
  for (const Prop& p : props) EXPECT_GE(std::fabs(p.x - 16290) - 8.0f, p.radius + 6.0f);
}

TEST(JackalCamp, InTheDesertEveryEntryOffTheRoadsStands) {
  // No road comes near the camp, so every entry stands.
  std::vector<Prop> props;
  world::scenery::jackal_camp(dovr_site(), props);
  EXPECT_EQ(props.size(), 151u);
}

TEST(RunwayBuildings, BesideTheRunwayUnlessARoadOrKeepoutIsNear) {
  const auto runway = [] {
    return new_line(RoadId::Runway, "Old Runway", world::track({{8000, -12000}, {16000, -12000}}), 30.0f);
  };
  // There are no places in this world: the buildings are laid out from the runway record alone.
  const World w = with({}, {runway()});
  std::vector<Prop> props;
  world::scenery::runway_buildings(site_of(w), props);
  ASSERT_EQ(props.size(), 4u);
  struct Expected {
    float x, y;
    PropKind kind;
    float radius, height;
  };
  // Left of a runway heading +x is +y.
  const Expected expected[] = {{9500, -11860, PropKind::House, 22, 14},
                               {10600, -11860, PropKind::House, 22, 14},
                               {10050, -11900, PropKind::Tower, 5, 24},
                               {13200, -11850, PropKind::House, 22, 12}};
  // Measured from the runway's start at x = 8000, the buildings stand at stations 1500, 2600, 2050
  // and 5200, and 140, 140, 100 and 150 m to the left of the centre line.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(props[i].x, expected[i].x);
    EXPECT_FLOAT_EQ(props[i].y, expected[i].y);
    EXPECT_EQ(props[i].kind, expected[i].kind);
    EXPECT_EQ(props[i].radius, expected[i].radius);
    EXPECT_EQ(props[i].height, expected[i].height);
    EXPECT_EQ(props[i].yaw, 0.0f);
  }
  // A keep-out touching the tower exactly leaves it; one reaching 0.5 m into it removes it.
  for (const auto& [radius, expected_count] : {std::pair{10.0f, 4u}, std::pair{10.5f, 3u}}) {
    props.clear();
    // The keep-out's centre is 15 m from the tower, whose radius is 5. A radius of 10 gives 10 + 5
    // = 15, which only touches and does not count as a hit; 10.5 gives 15.5 and does. The houses
    // are hundreds of metres away and stay.
    world::scenery::runway_buildings(site_of(w, {{{10050, -11885}, radius}}), props);
    EXPECT_EQ(props.size(), expected_count) << radius;
  }
}

// Two outposts of each type far apart, and a road only where a test puts one.
World outposts_world(uint8_t type, std::vector<RoadRecord> roads = {}) {
  World w = with({place(kind::outpost, 5000, 5000, 150, 3), place(kind::outpost, -5000, -5000, 150, 7)},
                 std::move(roads));
  // An outpost record finds its place by kind and index, so 3 and 7 must match the places above.
  // The same index also selects the base yaw.
  w.outposts = {{kind::outpost, 3, type}, {kind::outpost, 7, type}};
  return w;
}

TEST(Outposts, SameTypeSameOffsetsOnlyTheBaseYawDiffers) {
  for (uint8_t type = 0; type < 6; ++type) {
    SCOPED_TRACE(static_cast<int>(type));
    const World w = outposts_world(type);
    std::vector<Prop> props;
    std::vector<Span> spans;
    world::scenery::outposts(site_of(w), props, spans);
    // Offsets, radii and heights do not depend on the base yaw, so a layout made with yaw 0 serves
    // as the reference for both outposts.
    const std::vector<Entry> layout = world::scenery::outpost_layout(type, 0.0f);
    ASSERT_FALSE(layout.empty());
    ASSERT_EQ(props.size(), 2 * layout.size());
    const float y3 = world::scenery::outpost_yaw(3), y7 = world::scenery::outpost_yaw(7);
    EXPECT_NE(y3, y7);
    for (std::size_t i = 0; i < layout.size(); ++i) {
      const Prop& a = props[i];
      const Prop& b = props[layout.size() + i];
      EXPECT_EQ(a.kind, layout[i].kind);
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.x, 5000.0f + layout[i].offset[0]);
      EXPECT_EQ(a.y, 5000.0f + layout[i].offset[1]);
      EXPECT_EQ(b.x, -5000.0f + layout[i].offset[0]);
      EXPECT_EQ(b.y, -5000.0f + layout[i].offset[1]);
      EXPECT_EQ(a.radius, b.radius);
      EXPECT_EQ(a.height, b.height);
      // Entries with a fixed yaw agree; the others carry their outpost's base yaw.
      if (layout[i].yaw == world::scenery::outpost_layout(type, 1.0f)[i].yaw) {
        EXPECT_EQ(a.yaw, b.yaw);
      } else {
        // Taking off each outpost's own base yaw must leave the same remainder, which also means
        // that the sums are not wrapped back into one turn.
        EXPECT_FLOAT_EQ(a.yaw - y3, b.yaw - y7);
        EXPECT_NE(a.yaw, b.yaw);
      }
    }
    EXPECT_EQ(spans.size(), type == 2 ? 6u : 0u);
  }
}

TEST(Outposts, BaseYaw) {
  // 2 pi (lowbias32((n 0x9e3779b9 + 0x9b571888) ^ 0x85ebca6b) >> 8) 2^-24.
  for (const uint16_t n : {0, 1, 7, 24, 65535}) {
    // The multiplication wraps modulo 2^32. Dropping the low 8 bits leaves 24, which a float holds
    // exactly, so the fraction stays below 1. Converted whole, 0xffffffff would round up to 2^32
    // and give a full turn.
    const uint32_t h = common::lowbias32((static_cast<uint32_t>(n) * 0x9e3779b9u + 0x9b571888u) ^ 0x85ebca6bu);
    EXPECT_EQ(world::scenery::outpost_yaw(n), kTau * static_cast<float>(h >> 8) * 0x1p-24f);
    EXPECT_GE(world::scenery::outpost_yaw(n), 0.0f);
    EXPECT_LT(world::scenery::outpost_yaw(n), kTau);
  }
  EXPECT_TRUE(world::scenery::outpost_layout(6, 0.0f).empty());
}

TEST(Outposts, GuyWiresStandEvenWhereTheMastCannot) {
  // A road over the first outpost's mast spot.
  const World w =
      outposts_world(2, {new_line(RoadId::Link(0), "", world::track({{5000, 4000}, {5000, 4100}, {5000, 6000}}), 8.0f)});
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::outposts(site_of(w), props, spans);
  // The second outpost, at x = -5000, is far from the road and may keep its mast.
  for (const Prop& p : props) EXPECT_FALSE(p.kind == PropKind::Pylon && p.x == 5000);
  ASSERT_EQ(spans.size(), 6u);
  // The feet lie 45 m out at the fixed angles 0.4, 2.5 and 4.6 rad; for the first, 45 cos 0.4 =
  // 41.45. Both outposts share these offsets although their base yaws differ, so the wires do not
  // turn with the outpost.
  const float offsets[3][2] = {{41.44774f, 17.52382f}, {-36.05146f, 26.93125f}, {-5.04687f, -44.71609f}};
  for (std::size_t i = 0; i < 6; ++i) {
    // Both centres have equal x and y, so one number serves for both coordinates.
    const float cx = i < 3 ? 5000.0f : -5000.0f;
    const Span& s = spans[i];
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.a, (Vector{cx, cx, 66.0f}));
    EXPECT_FLOAT_EQ(s.b.x, cx + offsets[i % 3][0]);
    EXPECT_FLOAT_EQ(s.b.y, cx + offsets[i % 3][1]);
    EXPECT_EQ(s.b.z, 0.5f);
    EXPECT_NEAR(std::hypot(s.b.x - cx, s.b.y - cx), 45.0f, 1e-3f);
  }
}

TEST(Outposts, InTheDesertEveryRadioMastHasThreeGuyWires) {
  const World& w = dovr();
  std::vector<Prop> props;
  std::vector<Span> spans;
  world::scenery::outposts(dovr_site(), props, spans);
  std::size_t masts = 0;
  // Walks the span list in step with the outposts: wires come in outpost order, three for each
  // mast, and outposts of other types add none.
  std::size_t next = 0;
  for (const Outpost& o : w.outposts) {
    if (o.kind != 2) continue;
    ++masts;
    const Vector c = w.place(o.place_kind, o.place_index).centre;
    ASSERT_LE(next + 3, spans.size());
    for (int i = 0; i < 3; ++i, ++next) {
      EXPECT_EQ(spans[next].kind, 1);
      // The upper end is 66 m above the centre's own height, so it follows the terrain.
      EXPECT_EQ(spans[next].a, (Vector{c.x, c.y, c.z + 66.0f}));
      EXPECT_NEAR(std::hypot(spans[next].b.x - c.x, spans[next].b.y - c.y), 45.0f, 1e-3f);
    }
  }
  // Without a mast in the desert the loop above would check nothing and still pass.
  EXPECT_GT(masts, 0u);
  EXPECT_EQ(spans.size(), 3 * masts);
  // The finished world carries the same wires after the overpass decks and power cables.
  ASSERT_GE(w.spans.size(), spans.size());
  // The outposts' wires are the tail of the world's span list, so the index counts from its end;
  // the size check before the loop keeps that subtraction from wrapping below zero.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(w.spans[w.spans.size() - spans.size() + i].a, spans[i].a);
  }
}

}  // namespace

}  // namespace settlements_test
