/*
 * Checks the layout queries against the built world and against small hand-made ones. The built
 * world shows that the spots follow its real places and roads, with the expected values recomputed
 * from the same places and stations. The hand-made worlds use straight roads along +x, where a
 * station is simply a distance in x and the right-hand side is -y, so results can be worked out by
 * hand. They cover the limits: short roads, missing places and an empty world.
 */
#include "world/layout.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_world.h"

namespace layout_test {

namespace {

using story::Cast;
using story::Mission;
using vector::Vector;
using world::Place;
using world::Prop;
using world::PropKind;
using world::RoadId;
using world::World;
using world::roads::new_line;
namespace kind = world::place_kind;

// The const reference keeps tests from altering the world they compare against.
const World& dovr() { return world::built_for_tests(); }

// Does the same float additions as the layout code, which is why the tests can compare with
// EXPECT_EQ instead of a tolerance.
Vector plus(Vector c, float dx, float dy) { return {c.x + dx, c.y + dy, c.z}; }

// Ignores height, so a slope does not add to the distance.
float flat_distance(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

Place place(uint16_t k, Vector centre) { return {"", centre, 100.0f, k, 0}; }

// A straight road along +x from (x0, y) with one point every 10 m.
world::RoadRecord straight(RoadId id, float x0, float y, float length) {
  std::vector<Vector> points;
  // The strict bound leaves the end to the line below, so it is not added twice: a length of 100
  // gives points at 0 to 90 and then 100. Multiples of 10 are exact in a float at the lengths used
  // here, so s gathers no rounding error.
  for (float s = 0; s < length; s += 10.0f) points.push_back({x0 + s, y, 0});
  points.push_back({x0 + length, y, 0});
  return new_line(id, "", std::move(points), 10.0f);
}

// Expected centres come from w.place() with index 0 rather than from the layout functions, so the
// lookup by kind is checked along with the offsets.
TEST(LayoutSpots, PlaceSpotsAreOffsetsFromTheirPlaces) {
  const World& w = dovr();
  const Vector crash = w.place(kind::crash_site, 0).centre;
  const Vector town = w.place(kind::last_pump, 0).centre;
  const Vector obs = w.place(kind::observatory, 0).centre;
  const Vector den = w.place(kind::jackal_den, 0).centre;
  const Vector bone = w.place(kind::bone_flats, 0).centre;

  EXPECT_EQ(layout::crash_wreck(w), plus(crash, -25, -15));
  EXPECT_EQ(layout::town_center(w), town);
  EXPECT_EQ(layout::town_parking(w), (layout::StartPose{plus(town, -24, -24), 0.8f}));
  EXPECT_EQ(layout::observatory(w), obs);
  EXPECT_EQ(layout::sun_emitter(w), (layout::StartPose{plus(obs, -40, -30), 0.0f}));
  EXPECT_EQ(layout::lens(w), plus(obs, 30, 40));
  EXPECT_EQ(layout::telescope(w), plus(obs, 30, 46));
  EXPECT_EQ(layout::camp_center(w), den);
  EXPECT_EQ(layout::camp_key(w), plus(den, 0, 4));
  EXPECT_EQ(layout::crawler_center(w), bone);

  const auto npcs = layout::town_npcs(w);
  EXPECT_EQ(npcs[0], (layout::NpcSpot{Cast::Ottilie, plus(town, 30, 34), -2.3f}));
  EXPECT_EQ(npcs[1], (layout::NpcSpot{Cast::Dune, plus(town, -38, 22), -0.6f}));
  EXPECT_EQ(npcs[2], (layout::NpcSpot{Cast::Pip, plus(town, 12, -40), 1.6f}));

  const auto mirrors = layout::mirror_spots(w);
  EXPECT_EQ(mirrors[0], (layout::MirrorSpot{plus(obs, 0, -30), 0}));
  EXPECT_EQ(mirrors[1], (layout::MirrorSpot{plus(obs, 0, 10), 6}));
  EXPECT_EQ(mirrors[2], (layout::MirrorSpot{plus(obs, 30, 10), 1}));

  const auto lights = layout::camp_searchlights(w);
  // The order matters beyond this test, because camp_props() places its masts in the same order.
  const layout::SearchlightSpot want[5] = {
      {plus(den, -60, 40), -0.9f, 0.7f, 7, 0},   {plus(den, -60, -40), 0.9f, 0.7f, 7, 3.1f},
      {plus(den, 20, 50), -1.9f, 0.8f, 9, 1.0f}, {plus(den, 20, -50), 1.9f, 0.8f, 9, 4.0f},
      {plus(den, 40, 0), 3.1f, 0.9f, 6, 2.0f},
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lights[i], want[i]) << i;
}

TEST(LayoutSpots, MissionStarts) {
  const World& w = dovr();
  // These missions start at an offset from a place. The crash start is given relative to the
  // wreck: -25 + 14 = -11 and -15 + 10 = -5 from the place's centre.
  const struct {
    Mission m;
    Vector position;
    float heading;
  } places[] = {
      {Mission::CrashSite, plus(layout::crash_wreck(w), 14, 10), 0.4f},
      {Mission::LastPump, layout::town_parking(w).position, 0.8f},
      {Mission::OldSol, plus(layout::observatory(w), 30, -30), 2.4f},
      {Mission::DenOfJackals, plus(layout::camp_center(w), -200, -20), 0.0f},
      {Mission::Bonegrinder, plus(layout::crawler_center(w), -1120, 0), std::numbers::pi_v<float> / 2},
      {Mission::LastBeacon, layout::crawler_center(w), 0.0f},
  };
  for (const auto& c : places) {
    const auto pose = layout::mission_start(w, c.m);
    EXPECT_EQ(pose.position, c.position) << story::name(c.m);
    EXPECT_EQ(pose.heading, c.heading) << story::name(c.m);
  }

  // Road starts lie on the centre line, heading along the road.
  const struct {
    Mission m;
    RoadId road;
    float station;
  } roads[] = {
      {Mission::FirstLight, RoadId::North, 300}, {Mission::JackalTail, RoadId::East, 400},
      {Mission::TheGap, RoadId::West, 2600},     {Mission::Sandwall, RoadId::West, 7800},
      {Mission::FuelLine, RoadId::South, 200},   {Mission::VexDuel, RoadId::Ring, 0},
  };
  for (const auto& c : roads) {
    const auto at = w.road(c.road).point_at(c.station);
    const auto pose = layout::mission_start(w, c.m);
    EXPECT_EQ(pose.position, at.position) << story::name(c.m);
    // The heading is recomputed from the same direction vector, so an exact match is expected.
    EXPECT_EQ(pose.heading, std::atan2(at.direction.y, at.direction.x)) << story::name(c.m);
  }
  const auto runway = w.road(RoadId::Runway).point_at(20);
  EXPECT_EQ(layout::runway_start(w).position, runway.position);
  EXPECT_EQ(layout::runway_start(w).heading, std::atan2(runway.direction.y, runway.direction.x));
  EXPECT_EQ(layout::runway_beacon(w), w.road(RoadId::Runway).point_at(7600).position);
}

TEST(LayoutSpots, PyresAlternateSidesOfTheNorthHighway) {
  const World& w = dovr();
  const auto north = w.road(RoadId::North);
  const auto pyres = layout::beacon_positions(w);
  const float stations[4] = {2600, 5600, 8800, 12200};
  const float sides[4] = {7, -7, 7, -7};
  for (int i = 0; i < 4; ++i) {
    const auto at = north.point_at(stations[i]);
    // The direction turned a quarter clockwise: for a road along +x this is -y.
    const Vector right{at.direction.y, -at.direction.x, 0};
    const Vector d = pyres[i] - at.position;
    // The dot product gives the signed sideways distance, so 7 is right of the road and -7 left.
    // Together with the total distance of 7 checked next, it leaves no room for a shift along the
    // road.
    EXPECT_NEAR(d.x * right.x + d.y * right.y, sides[i], 1e-3f) << i;
    EXPECT_NEAR(flat_distance(pyres[i], at.position), 7.0f, 1e-3f) << i;
    EXPECT_EQ(pyres[i].z, at.position.z);
  }
  // Ties the general query to the first pyre, which is built from the same station and lateral.
  EXPECT_EQ(layout::road_point(w, RoadId::North, 2600, 7), pyres[0]);
}

TEST(LayoutSpots, RaceGatesAreFiveMetresShortOfEachEighth) {
  const World& w = dovr();
  const auto ring = w.road(RoadId::Ring);
  const float length = ring.length();
  // Stops early if the ring is missing or tiny, since the gate stations would then mean little.
  ASSERT_GT(length, 1000.0f);
  for (uint64_t i = 0; i < 8; ++i) {
    const float station = length * static_cast<float>(i + 1) / 8.0f - 5.0f;
    EXPECT_EQ(layout::race_gate(w, i), ring.point_at(station).position) << i;
  }
  // Measures the 5 m independently of the formula above, as a straight line from the gate to the
  // end of the ring. The tolerance allows for slight bending and rounding.
  EXPECT_NEAR(flat_distance(layout::race_gate(w, 7), ring.point_at(length).position), 5.0f, 0.01f);
  EXPECT_NEAR(flat_distance(layout::race_gate(w, 0), ring.point_at(length / 8).position), 5.0f, 0.01f);
}

TEST(LayoutCamp, PropsInOrderWithTheWestGate) {
  const World& w = dovr();
  const Vector c = layout::camp_center(w);
  const auto props = layout::camp_props(w);
  // The indices below rely on this count: 0 to 10 are huts, 11 the hall, 12 to 16 the masts and 17
  // to 77 the wall. ASSERT ends the test here rather than letting them run past the end.
  ASSERT_EQ(props.size(), 11u + 1u + 5u + 61u);

  for (const Prop& p : props) {
    EXPECT_EQ(p.z, c.z);
    // Recomputed from the prop's final world position, not from its offset within the camp.
    EXPECT_EQ(p.yaw, 3.0f * std::sin(0.07f * p.y + 0.13f * p.x));
  }
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(props[i].kind, PropKind::Block);
    EXPECT_EQ(props[i].radius, 3.2f);
    EXPECT_EQ(props[i].height, 3.5f);
  }
  EXPECT_EQ(props[0].x, c.x - 95);
  EXPECT_EQ(props[0].y, c.y + 6);
  EXPECT_EQ(props[10].x, c.x + 14);
  EXPECT_EQ(props[10].y, c.y - 16);
  EXPECT_EQ(props[11].kind, PropKind::House);
  EXPECT_EQ(props[11].x, c.x);
  EXPECT_EQ(props[11].y, c.y + 14);
  EXPECT_EQ(props[11].radius, 6.0f);
  EXPECT_EQ(props[11].height, 9.0f);

  const auto lights = layout::camp_searchlights(w);
  for (int i = 0; i < 5; ++i) {
    const Prop& mast = props[12 + i];
    EXPECT_EQ(mast.kind, PropKind::Tower);
    EXPECT_EQ(mast.x, lights[i].position.x);
    EXPECT_EQ(mast.y, lights[i].position.y);
    EXPECT_EQ(mast.radius, 1.0f);
    EXPECT_EQ(mast.height, 12.0f);
  }

  // Ends up as the x offset of the wall piece furthest to the west.
  float west = 0;
  for (std::size_t i = 17; i < props.size(); ++i) {
    const Prop& p = props[i];
    EXPECT_EQ(p.kind, PropKind::Boxes);
    EXPECT_EQ(p.radius, 6.5f);
    EXPECT_EQ(p.height, 4.0f);
    EXPECT_NEAR(std::hypot(p.x - c.x, p.y - c.y), 120.0f, 0.01f);
    west = std::fmin(west, p.x - c.x);
  }
  // The gap faces -x: no ring prop within 0.17 rad of the west, the nearest ones just outside.
  EXPECT_GT(west, -120.0f * 0.985f);
  // The pieces next to the gate are at 120 * -0.981, about -117.7. That lies between the gate's
  // limit of -118.2 and this bound, so a gate one piece wider on each side would fail here.
  EXPECT_LT(west, -117.5f);
  // Exact, because the cosine of 0 is 1 and the sine is 0.
  EXPECT_EQ(props[17].x, c.x + 120);  // k = 0, due east
  EXPECT_EQ(props[17].y, c.y);
}

// The lengths sit on both sides of each threshold. The last rock must lie more than 1500 m before
// the end: at 11000 the limit equals 9500 and gives none, at 11001 it is 9501 and gives one.
TEST(LayoutDebris, CountFollowsTheWestRoadLength) {
  const struct {
    float length;
    std::size_t count;
  } cases[] = {
      {10000, 0}, {11000, 0},  // 9500 must lie below length - 1500
      {11001, 1},
      {11500, 1},
      // 9500, 10400, 11470, 12710: the fourth needs a road longer than 14210
      {14210, 3}, {14211, 4},
      {2.0e6f, 64},  // capped
  };
  for (const auto& c : cases) {
    World w;
    // The first road is a decoy. If the West road were not found by its id, this 100 m road would
    // stand in and yield no rocks.
    w.roads.push_back(straight(RoadId::North, 0, 0, 100));
    w.roads.push_back(straight(RoadId::West, 0, 500, c.length));
    EXPECT_EQ(layout::sandwall_debris(w).size(), c.count) << c.length;
  }

  World w;
  w.roads.push_back(straight(RoadId::West, 0, 500, 40000));
  const auto debris = layout::sandwall_debris(w);
  // The limit is 38500. Four gaps add up to 4620, so rock 24 is at 9500 + 6 * 4620 = 37220 and
  // rock 25 at 38120; the next would be at 39190, past the limit.
  ASSERT_EQ(debris.size(), 26u);
  // The first side is -4.5, meaning left of the road, and so it raises y to 504.5.
  const float y[3] = {504.5f, 495.5f, 500.0f};  // right of +x is -y
  float s = 9500;
  for (std::size_t i = 0; i < debris.size(); ++i) {
    EXPECT_EQ(debris[i].kind, PropKind::Rock);
    EXPECT_EQ(debris[i].radius, 2.2f);
    EXPECT_EQ(debris[i].height, 2.5f);
    // The position along the road gets a tolerance because it is found by station, while y is the
    // same at each point of the road and can match exactly.
    EXPECT_NEAR(debris[i].x, s, 1e-3f) << i;
    EXPECT_EQ(debris[i].y, y[i % 3]) << i;
    EXPECT_EQ(debris[i].yaw, 3.0f * std::sin(0.07f * debris[i].y + 0.13f * debris[i].x));
    s += 900.0f + 170.0f * static_cast<float>(i % 4);
  }

  // The built road's length is not fixed by this test, so just the cap is checked.
  EXPECT_LE(layout::sandwall_debris(dovr()).size(), 64u);
}

TEST(LayoutCrashFrame, ClampsTheTrackStation) {
  const struct {
    float track_length;
    float wreck_x;  // where the wreck sits along the track
    float station;  // of the frame
  } cases[] = {
      {40, 20, 30},     // shorter than 60 m: station 30 whatever the nearest point
      {40, -100, 30},
      {40, 500, 30},
      {1000, 400, 400},  // on the track: the nearest point
      {1000, 10, 30},    // near either end: 30 m in
      {1000, 2000, 970},
  };
  // The track starts at x = 0, so the frame's x equals its station. A wreck at x = 2000 beside the
  // 1000 m track has its nearest point at the end, which is pulled back to 970.
  for (const auto& c : cases) {
    World w;
    // The wreck lies at the crash site's centre + (-25, -15).
    w.places.push_back(place(kind::crash_site, {c.wreck_x + 25.0f, 100.0f + 15.0f, 0}));
    // Put first so that a failed search for the track shows up: the frame would land near y = -800
    // instead of 73.
    w.roads.push_back(straight(RoadId::North, 0, -800, 100));
    w.roads.push_back(straight(RoadId::CrashTrack, 0, 80, c.track_length));
    const Vector frame = layout::crash_frame(w);
    EXPECT_NEAR(frame.x, c.station, 1e-3f) << c.track_length << " " << c.wreck_x;
    EXPECT_EQ(frame.y, 80.0f - 7.0f);  // right of +x
  }
}

TEST(LayoutFallbacks, EmptyWorldPutsEverythingAtTheOrigin) {
  const World w;
  const Vector o{};
  EXPECT_EQ(layout::crash_wreck(w), (Vector{-25, -15, 0}));
  // Without roads the point is the origin and the direction +x, so 7 m to the right gives y = -7.
  EXPECT_EQ(layout::crash_frame(w), (Vector{0, -7, 0}));
  EXPECT_EQ(layout::town_parking(w).position, (Vector{-24, -24, 0}));
  EXPECT_EQ(layout::lens(w), (Vector{30, 40, 0}));
  EXPECT_EQ(layout::camp_key(w), (Vector{0, 4, 0}));
  EXPECT_EQ(layout::crawler_center(w), o);
  EXPECT_EQ(layout::gap_landing_x(w), -7040.0f);
  EXPECT_EQ(layout::ramp_position(w), o);
  for (uint64_t i = 0; i < 8; ++i) EXPECT_EQ(layout::race_gate(w, i), o);
  EXPECT_EQ(layout::runway_beacon(w), o);
  EXPECT_EQ(layout::runway_start(w), (layout::StartPose{o, 0.0f}));
  EXPECT_EQ(layout::road_point(w, RoadId::East, 500, 3), (Vector{0, -3, 0}));
  // The second pyre has a lateral of -7, which on the fallback direction gives +7 in y.
  EXPECT_EQ(layout::beacon_positions(w)[1], (Vector{0, 7, 0}));
  EXPECT_TRUE(layout::sandwall_debris(w).empty());
  // The camp is made of offsets from its centre, so it keeps its full 78 props even when that
  // centre falls back to the origin.
  EXPECT_EQ(layout::camp_props(w).size(), 78u);
  for (Mission m : {Mission::FirstLight, Mission::FuelLine, Mission::VexDuel}) {
    EXPECT_EQ(layout::mission_start(w, m), (layout::StartPose{o, 0.0f}));
  }
}

TEST(LayoutFallbacks, MissingKindUsesNowhereAndMissingRoadUsesTheFirst) {
  World w;
  w.places.push_back(place(kind::last_pump, {1000, 2000, 5}));
  // The only road here, starting at x = 300, so a station s lies at x = 300 + s. A start at
  // station 300 is therefore at 600.
  w.roads.push_back(straight(RoadId::Ring, 300, 700, 800));
  // Last Pump is there; the other places are not.
  EXPECT_EQ(layout::town_center(w), (Vector{1000, 2000, 5}));
  EXPECT_EQ(layout::crash_wreck(w), (Vector{-25, -15, 0}));
  EXPECT_EQ(layout::observatory(w), (Vector{}));
  EXPECT_EQ(layout::mission_start(w, Mission::Bonegrinder).position, (Vector{-1120, 0, 0}));
  // No North road: the first road (the Ring) stands in.
  EXPECT_EQ(layout::mission_start(w, Mission::FirstLight).position, (Vector{600, 700, 0}));
  // 800 * 8 / 8 - 5 is station 795, and 300 + 795 = 1095.
  EXPECT_EQ(layout::race_gate(w, 7), (Vector{1095, 700, 0}));
}

TEST(LayoutChasmAndRamp, LandingLineAndRampCentre) {
  World w;
  EXPECT_EQ(layout::gap_landing_x(w), -7040.0f);
  w.chasms.push_back({-7000, -50, -6900, 50, 30});
  // A second chasm shows that the first one decides: using this one would give 460.
  w.chasms.push_back({500, -50, 600, 50, 30});
  EXPECT_EQ(layout::gap_landing_x(w), -7040.0f);
  // With min x at -7000 the result equals the fallback of -7040, so the edge is moved to show that
  // the chasm is really read: 100 - 40 = 60.
  w.chasms.front().min_x = 100;
  EXPECT_EQ(layout::gap_landing_x(w), 60.0f);

  w.ramps.push_back({-6600, 990, -6400, 1010, {-1, 0, 0}});
  // Must be ignored; its own centre would be (5, 5).
  w.ramps.push_back({0, 0, 10, 10, {1, 0, 0}});
  EXPECT_EQ(layout::ramp_position(w), (Vector{-6500, 1000, 0}));
  // The centre is taken in double precision: a float sum would overflow here.
  const float big = 3.0e38f;
  // 3.0e38 + 3.0e38 is 6.0e38, above the largest float of about 3.4e38, yet the halved result fits
  // again.
  w.ramps.front() = {big, -big, big, -big, {1, 0, 0}};
  EXPECT_EQ(layout::ramp_position(w), (Vector{big, -big, 0}));
  EXPECT_EQ(layout::ramp_position(dovr()).z, 0.0f);
}

}  // namespace

}  // namespace layout_test
