/*
 * Derives mission spots from the world's places, roads, chasms and ramps, keeping no state of its
 * own. Most spots are a place's centre plus a fixed offset, or a station along a road moved
 * sideways. Larger sets build on the smaller queries, as the camp props do on the searchlights, so
 * related spots stay in step when a place moves. A missing place, chasm or ramp has a fallback,
 * which lets the queries run on an empty world too.
 */
#include "world/layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace layout {
namespace {

using story::Cast;
using story::Mission;
using world::Prop;
using world::PropKind;
using world::RoadId;
using world::World;
namespace kind = world::place_kind;

// Shifts in the ground plane and keeps the height of c.
Vector offset(Vector c, float dx, float dy) { return {c.x + dx, c.y + dy, c.z}; }

// p moved right of the unit direction d by r.
Vector right_of(Vector p, Vector d, float r) { return {p.x + r * d.y, p.y + r * -d.x, p.z}; }

// The heading follows the road's direction at that station, measured from +x toward +y.
StartPose road_start(const World& world, RoadId id, float station) {
  const auto at = world.road(id).point_at(station);
  return {at.position, std::atan2(at.direction.y, at.direction.x)};
}

// The yaw the camp props and the debris take from where they stand.
float scatter_yaw(float x, float y) { return 3.0f * std::sin(0.07f * y + 0.13f * x); }

// The yaw depends on x and y alone, so the same spot gives the same prop on each call without a
// random source.
Prop prop_at(float x, float y, float z, float radius, float height, PropKind k) {
  return {x, y, z, radius, height, scatter_yaw(x, y), k};
}

}  // namespace

// Returns a reference into world.places, which stays valid only while that list is not changed.
// Callers that need a centre copy it through place_centre().
const world::Place& place_of_kind(const World& world, uint16_t k) {
  for (const world::Place& p : world.places) {
    if (p.kind == k) return p;
  }
  return world::NOWHERE;
}

Vector place_centre(const World& world, uint16_t k) { return place_of_kind(world, k).centre; }

StartPose mission_start(const World& world, Mission mission) {
  switch (mission) {
    // The wreck is at (-25, -15) from the same centre, so the player starts 14 m east and 10 m
    // north of it.
    case Mission::CrashSite: return {offset(place_centre(world, kind::crash_site), -11, -5), 0.4f};
    case Mission::LastPump: return town_parking(world);
    case Mission::FirstLight: return road_start(world, RoadId::North, 300);
    case Mission::JackalTail: return road_start(world, RoadId::East, 400);
    case Mission::TheGap: return road_start(world, RoadId::West, 2600);
    case Mission::Sandwall: return road_start(world, RoadId::West, 7800);
    case Mission::OldSol: return {offset(observatory(world), 30, -30), 2.4f};
    case Mission::FuelLine: return road_start(world, RoadId::South, 200);
    case Mission::VexDuel: return road_start(world, RoadId::Ring, 0);
    case Mission::DenOfJackals: return {offset(camp_center(world), -200, -20), 0.0f};
    case Mission::Bonegrinder:
      return {offset(crawler_center(world), -1120, 0), std::numbers::pi_v<float> / 2.0f};
    case Mission::LastBeacon: return {crawler_center(world), 0.0f};
  }
  // Reached only for a value outside the listed missions, and gives the origin with heading 0.
  // Having no default label lets compilers warn when a new mission lacks a case.
  return {};
}

Vector crash_wreck(const World& world) { return offset(place_centre(world, kind::crash_site), -25, -15); }

Vector crash_frame(const World& world) {
  const Vector w = crash_wreck(world);
  const auto track = world.road(RoadId::CrashTrack);
  const float length = track.length();
  // Keeps the frame 30 m from both ends of the track. The fmax stops the upper bound from falling
  // below the lower one, which std::clamp does not allow: a 40 m track would give 10, so the bound
  // becomes 30 and the station is 30. On a 1000 m track the range is 30 to 970.
  const float s = std::clamp(track.nearest(w).station, 30.0f, std::fmax(length - 30.0f, 30.0f));
  const auto at = track.point_at(s);
  return right_of(at.position, at.direction, 7.0f);
}

Vector town_center(const World& world) { return place_centre(world, kind::last_pump); }

StartPose town_parking(const World& world) { return {offset(town_center(world), -24, -24), 0.8f}; }

std::array<NpcSpot, 3> town_npcs(const World& world) {
  const Vector c = town_center(world);
  return {{
      {Cast::Ottilie, offset(c, 30, 34), -2.3f},
      {Cast::Dune, offset(c, -38, 22), -0.6f},
      {Cast::Pip, offset(c, 12, -40), 1.6f},
  }};
}

// A negative lateral moves to the left. On a road along +x, 3 lowers y by 3 and -7 raises it by 7.
Vector road_point(const World& world, RoadId road, float station, float lateral) {
  const auto at = world.road(road).point_at(station);
  return right_of(at.position, at.direction, lateral);
}

std::array<Vector, 4> beacon_positions(const World& world) {
  return {
      road_point(world, RoadId::North, 2600, 7),
      road_point(world, RoadId::North, 5600, -7),
      road_point(world, RoadId::North, 8800, 7),
      road_point(world, RoadId::North, 12200, -7),
  };
}

float gap_landing_x(const World& world) {
  return world.chasms.empty() ? -7040.0f : world.chasms.front().min_x - 40.0f;
}

Vector ramp_position(const World& world) {
  if (world.ramps.empty()) return {};
  const world::Ramp& r = world.ramps.front();
  // Adding in double keeps two large floats from overflowing before the division.
  const double x = (static_cast<double>(r.min_x) + static_cast<double>(r.max_x)) / 2.0;
  const double y = (static_cast<double>(r.min_y) + static_cast<double>(r.max_y)) / 2.0;
  return {static_cast<float>(x), static_cast<float>(y), 0.0f};
}

Vector observatory(const World& world) { return place_centre(world, kind::observatory); }

StartPose sun_emitter(const World& world) { return {offset(observatory(world), -40, -30), 0.0f}; }

// Steps are eighths of a turn, so 6 is 270 degrees and 1 is 45.
std::array<MirrorSpot, 3> mirror_spots(const World& world) {
  const Vector o = observatory(world);
  return {{
      {offset(o, 0, -30), 0},
      {offset(o, 0, 10), 6},
      {offset(o, 30, 10), 1},
  }};
}

Vector lens(const World& world) { return offset(observatory(world), 30, 40); }

Vector telescope(const World& world) { return offset(observatory(world), 30, 46); }

Vector race_gate(const World& world, uint64_t i) {
  const auto ring = world.road(RoadId::Ring);
  // Gates count from 0. On an 800 m ring, gate 0 is at station 95 and gate 7 at 795, just short of
  // the full lap.
  const float station = ring.length() * static_cast<float>(i + 1) / 8.0f - 5.0f;
  return ring.point_at(station).position;
}

Vector camp_center(const World& world) { return place_centre(world, kind::jackal_den); }

Vector camp_key(const World& world) { return offset(camp_center(world), 0, 4); }

std::array<SearchlightSpot, 5> camp_searchlights(const World& world) {
  const Vector c = camp_center(world);
  return {{
      {offset(c, -60, 40), -0.9f, 0.7f, 7.0f, 0.0f},
      {offset(c, -60, -40), 0.9f, 0.7f, 7.0f, 3.1f},
      {offset(c, 20, 50), -1.9f, 0.8f, 9.0f, 1.0f},
      {offset(c, 20, -50), 1.9f, 0.8f, 9.0f, 4.0f},
      {offset(c, 40, 0), 3.1f, 0.9f, 6.0f, 2.0f},
  }};
}

// The order is fixed: 11 huts, the hall, 5 masts, then 61 wall pieces, 78 in total. A change in
// one group shifts the indices of those after it.
std::vector<Prop> camp_props(const World& world) {
  const Vector c = camp_center(world);
  std::vector<Prop> props;
  props.reserve(11 + 1 + 5 + 61);
  static constexpr float kHuts[11][2] = {{-95, 6},  {-80, -14}, {-70, 14},  {-52, -6},
                                         {-44, 22}, {-34, -18}, {-26, 8},   {-14, -10},
                                         {-12, 16}, {12, 18},   {14, -16}};
  for (const auto& h : kHuts) props.push_back(prop_at(c.x + h[0], c.y + h[1], c.z, 3.2f, 3.5f, PropKind::Block));
  props.push_back(prop_at(c.x + 0.0f, c.y + 14.0f, c.z, 6.0f, 9.0f, PropKind::House));
  // The masts take their positions from the searchlights, so moving a light moves its mast as
  // well.
  for (const SearchlightSpot& s : camp_searchlights(world)) {
    props.push_back(prop_at(s.position.x, s.position.y, c.z, 1.0f, 12.0f, PropKind::Tower));
  }
  for (int k = 0; k < 64; ++k) {
    const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / 64.0f;
    // West is k = 32, where the cosine is -1. Its neighbours 31 and 33 give about -0.995 and are
    // skipped too, while 30 and 34 give about -0.981 and stay, so 61 of the 64 pieces remain.
    if (std::cos(a) < -0.985f) continue;  // the gate on the west side
    props.push_back(prop_at(c.x + 120.0f * std::cos(a), c.y + 120.0f * std::sin(a), c.z, 6.5f, 4.0f,
                            PropKind::Boxes));
  }
  return props;
}

std::vector<Prop> sandwall_debris(const World& world) {
  const auto west = world.road(RoadId::West);
  const float length = west.length();
  static constexpr float kSides[3] = {-4.5f, 4.5f, 0.0f};
  std::vector<Prop> props;
  float s = 9500.0f;
  // The first rock is at 9500, so a road of 11000 m or less gets none.
  for (uint32_t i = 0; s < length - 1500.0f && props.size() < 64; ++i) {
    const auto at = west.point_at(s);
    const Vector p = right_of(at.position, at.direction, kSides[i % 3]);
    props.push_back(prop_at(p.x, p.y, p.z, 2.2f, 2.5f, PropKind::Rock));
    // The gaps run 900, 1070, 1240, 1410 and then repeat, while the sides repeat after three
    // rocks, so the combined pattern recurs only after twelve.
    s += 900.0f + 170.0f * static_cast<float>(i % 4);
  }
  return props;
}

Vector crawler_center(const World& world) { return place_centre(world, kind::bone_flats); }

Vector runway_beacon(const World& world) { return world.road(RoadId::Runway).point_at(7600).position; }

StartPose runway_start(const World& world) { return road_start(world, RoadId::Runway, 20); }

}  // namespace layout
