#pragma once
// A fingerprint of a whole world: its counts and one 64-bit hash over the bit patterns of
// every place, road point, outpost, junction, chasm, ramp, graph node and edge, and of the
// scenery. Equal worlds give equal dumps; tests use it to pin the world down.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace world {

struct World;

struct Dump {
  std::size_t places = 0;
  std::size_t roads = 0;
  std::size_t road_points = 0;
  std::size_t outposts = 0;
  std::size_t junctions = 0;
  std::size_t chasms = 0;
  std::size_t ramps = 0;
  std::size_t nodes = 0;
  std::size_t edges = 0;
  std::size_t dunes = 0;
  std::size_t props = 0;
  std::size_t spans = 0;
  std::size_t signposts = 0;
  uint64_t hash = 0;  // XXH3 64-bit

  friend bool operator==(const Dump&, const Dump&) = default;
};

Dump dump(const World& world);

// "places 35, roads 60, ..., hash 0x0123456789abcdef"
std::string to_string(const Dump& d);
std::ostream& operator<<(std::ostream& out, const Dump& d);

}  // namespace world
