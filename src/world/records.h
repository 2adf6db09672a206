#pragma once
// The records the world holds: road ids and payloads, places, the chasm and its ramps,
// dunes, props, spans, outposts and road signs.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "math/vector.h"
#include "roads/road.h"

namespace world {

using vector::Vector;

// Which road. Equal ids have equal tags and, for Link, equal numbers; the number means
// nothing for the other tags.
struct RoadId {
  enum class Tag : uint16_t { North, East, South, West, Ring, Runway, CrashTrack, Link };

  Tag tag = Tag::North;
  uint16_t link = 0;

  static const RoadId North;
  static const RoadId East;
  static const RoadId South;
  static const RoadId West;
  static const RoadId Ring;
  static const RoadId Runway;
  static const RoadId CrashTrack;
  static constexpr RoadId Link(uint16_t n) { return {Tag::Link, n}; }

  friend constexpr bool operator==(const RoadId& a, const RoadId& b) {
    return a.tag == b.tag && (a.tag != Tag::Link || a.link == b.link);
  }
};

inline constexpr RoadId RoadId::North{RoadId::Tag::North, 0};
inline constexpr RoadId RoadId::East{RoadId::Tag::East, 0};
inline constexpr RoadId RoadId::South{RoadId::Tag::South, 0};
inline constexpr RoadId RoadId::West{RoadId::Tag::West, 0};
inline constexpr RoadId RoadId::Ring{RoadId::Tag::Ring, 0};
inline constexpr RoadId RoadId::Runway{RoadId::Tag::Runway, 0};
inline constexpr RoadId RoadId::CrashTrack{RoadId::Tag::CrashTrack, 0};

// Debug text: "North", ..., "CrashTrack", or "Link(3)".
std::string to_string(RoadId id);
std::ostream& operator<<(std::ostream& out, RoadId id);

// The world's payload of a road.
struct RoadData {
  std::string_view name;  // static text
  RoadId id;
};

// One road of the world.
using RoadRecord = wayweave::road::Road<RoadData>;

// Place kinds; kind and index together identify a place.
namespace place_kind {
inline constexpr uint16_t crash_site = 0;
inline constexpr uint16_t last_pump = 1;
inline constexpr uint16_t north_highway = 2;
inline constexpr uint16_t the_gap = 3;
inline constexpr uint16_t salt_flats = 4;
inline constexpr uint16_t observatory = 5;
inline constexpr uint16_t jackal_den = 6;
inline constexpr uint16_t ring_road = 7;
inline constexpr uint16_t bone_flats = 8;
inline constexpr uint16_t old_runway = 9;
inline constexpr uint16_t outpost = 10;
}  // namespace place_kind

struct Place {
  std::string_view name;  // static text
  Vector centre;
  float radius = 0;  // m
  uint16_t kind = 0;
  uint16_t index = 0;  // the outpost number for kind 10; meaningless otherwise
};

// What place lookups answer when there are no places.
inline constexpr Place NOWHERE{};

// An axis-aligned rectangle of the ground plane whose walls go down to z = -depth.
struct Chasm {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float depth = 0;

  // Bounds included; only x and y are read.
  bool contains(Vector p) const;
};

// A jump ramp: a rectangle and the direction (x, y) in which it launches a rider.
struct Ramp {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  Vector launch;

  // Bounds included; only x and y are read.
  bool contains(Vector p) const;
};

// An elliptic bump of the terrain; the angle turns the a axis away from +x.
struct Dune {
  float x = 0, y = 0;  // centre
  float a = 0, b = 0;  // half-axes, m
  float height = 0;    // m
  float angle = 0;     // radians
};

// The dune's height at offset (dx, dy) from its centre, with c and s the cosine and sine
// of its angle: height (1 - d²)² inside the ellipse, 0 on and beyond its rim.
inline float dune_profile(const Dune& d, float c, float s, float dx, float dy) {
  const float u = (dx * c + dy * s) / d.a;
  const float v = (dy * c - dx * s) / d.b;
  const float d2 = u * u + v * v;
  if (!(d2 < 1.0f)) return 0.0f;
  const float k = 1.0f - d2;
  return d.height * (k * k);
}

enum class PropKind : uint8_t {
  Rock = 0,
  Mesa = 1,
  Block = 2,
  Pylon = 3,
  Cactus = 4,
  Boxes = 5,
  House = 6,
  Tower = 7,
  Butte = 8,
  Boulder = 9,
  Palm = 10,
  Well = 11,
  FuelPump = 12,
  Tent = 13,
  Palisade = 14,
  Dome = 15,
  Billboard = 16,
  Pillar = 17,
  WreckPart = 18,
  Bone = 19,
};

// A scenery object standing at (x, y, z).
struct Prop {
  float x = 0, y = 0, z = 0;
  float radius = 0;  // m
  float height = 0;  // m, from z
  float yaw = 0;     // radians
  PropKind kind = PropKind::Rock;
};

// A straight beam or cable between two points.
struct Span {
  Vector a;
  Vector b;
  uint8_t kind = 0;  // 0 the deck beam of an overpass, 1 a cable
};

// A generated outpost: the place it belongs to and its kind (0 fuel, 1 market, 2 mast,
// 3 motel, 4 quarry, 5 tower).
struct Outpost {
  uint16_t place_kind = place_kind::outpost;
  uint16_t place_index = 0;
  uint8_t kind = 0;
};

// One line of a road sign.
struct SignLine {
  std::string_view name;  // destination name, static text
  float distance = 0;     // m
  uint8_t direction = 0;  // 0 left, 1 straight, 2 right
};

struct Signpost {
  std::vector<SignLine> lines;
  Vector position;  // z = 0
  float yaw = 0;
};

}  // namespace world
