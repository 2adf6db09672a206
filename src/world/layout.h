#pragma once
// The fixed spots of the story missions, worked out from the world: start poses, the
// wreck and the bike frame, the townsfolk, pyres, mirrors, lens and telescope, race gates,
// the Jackal camp, the sand wall debris and the runway. Every function is a pure query of
// the world, so every caller that asks gets the same answer.

#include <array>
#include <cstdint>
#include <vector>

#include "world/story.h"
#include "math/vector.h"
#include "world/world.h"

namespace layout {

using vector::Vector;

// Where a mission, the town parking or the sunbeam starts.
struct StartPose {
  Vector position;
  float heading = 0;  // radians from +x toward +y

  friend bool operator==(const StartPose&, const StartPose&) = default;
};

// A turnable mirror of the observatory and its initial facing.
struct MirrorSpot {
  Vector position;
  uint8_t step = 0;  // one of 8 steps of 45 degrees

  friend bool operator==(const MirrorSpot&, const MirrorSpot&) = default;
};

// A searchlight mast of the Jackal camp and its sweep.
struct SearchlightSpot {
  Vector position;
  float base = 0;    // mean beam bearing, radians
  float swing = 0;   // sweep amplitude, radians
  float period = 0;  // seconds per sweep
  float phase = 0;   // radians

  friend bool operator==(const SearchlightSpot&, const SearchlightSpot&) = default;
};

// Where a townsperson of Last Pump stands.
struct NpcSpot {
  story::Cast cast = story::Cast::Reda;
  Vector position;
  float heading = 0;

  friend bool operator==(const NpcSpot&, const NpcSpot&) = default;
};

// The first place of the kind, and its centre; NOWHERE when the world has none.
const world::Place& place_of_kind(const world::World& world, uint16_t kind);
Vector place_centre(const world::World& world, uint16_t kind);

StartPose mission_start(const world::World& world, story::Mission mission);
// Crash Site centre + (-25, -15, 0).
Vector crash_wreck(const world::World& world);
// On the Dirt Track next to the wreck, 7 m right of the track.
Vector crash_frame(const world::World& world);
// Last Pump's centre.
Vector town_center(const world::World& world);
// Last Pump centre + (-24, -24, 0), heading 0.8.
StartPose town_parking(const world::World& world);
// Ottilie, Dune and Pip around Last Pump.
std::array<NpcSpot, 3> town_npcs(const world::World& world);
// The point at `station` on the road `road`, moved right by `lateral`, at the point's height.
Vector road_point(const world::World& world, world::RoadId road, float station, float lateral);
// The four pyres beside the North Highway.
std::array<Vector, 4> beacon_positions(const world::World& world);
// The first chasm's min x - 40; -7040 without a chasm.
float gap_landing_x(const world::World& world);
// The centre of the first ramp at height 0; the origin without a ramp.
Vector ramp_position(const world::World& world);
// Old Sol's Observatory's centre.
Vector observatory(const world::World& world);
// Observatory centre + (-40, -30, 0), heading 0 (the beam starts along +x).
StartPose sun_emitter(const world::World& world);
std::array<MirrorSpot, 3> mirror_spots(const world::World& world);
// Observatory centre + (30, 40, 0).
Vector lens(const world::World& world);
// Observatory centre + (30, 46, 0).
Vector telescope(const world::World& world);
// Gate i of the eight on the Ring Road: 5 m before each eighth of its length.
Vector race_gate(const world::World& world, uint64_t i);
// The Jackal Den's centre.
Vector camp_center(const world::World& world);
// Jackal Den centre + (0, 4, 0).
Vector camp_key(const world::World& world);
std::array<SearchlightSpot, 5> camp_searchlights(const world::World& world);
// Huts, the hall, the searchlight masts and the ring wall with its west gate.
std::vector<world::Prop> camp_props(const world::World& world);
// Rocks strewn along the West Highway, at most 64.
std::vector<world::Prop> sandwall_debris(const world::World& world);
// The Bone Flats' centre.
Vector crawler_center(const world::World& world);
// The Old Runway at station 7600.
Vector runway_beacon(const world::World& world);
// The Old Runway at station 20, heading along it.
StartPose runway_start(const world::World& world);

}  // namespace layout
