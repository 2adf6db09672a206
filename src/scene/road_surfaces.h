#pragma once
// Road ribbons and junction pads: flat strips just above the ground whose vertex colours
// carry the road coordinates (lateral offset, station, half width, material) from which
// the lit shader paints asphalt or dirt, edge lines, centre dashes and gravel shoulders.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "math/vector.h"
#include "scene/mesh.h"
#include "world/records.h"

namespace world {
struct World;
}

namespace scene::terrain {

// Heights of the ribbons above the ground plane; pads lie over the road ends under them.
inline constexpr float kRoadLift = 0.08f;
inline constexpr float kPadLift = 0.16f;

// Every road ribbon of the world: shoulders and surfaces, unpaved before paved, narrower
// roads first; cut where a road crosses a chasm.
mesh::MeshData roads(const world::World& world);

// The same ribbons with up to `join` segments in a row made one where the road runs
// straight enough and keeps its paving and ground (1: `roads` itself), cut into pieces that
// end where the index list reaches each of `piece_ends`. Piece k covers the same stretch of
// road for every `join`, and its ends lie where they lie in `roads`.
struct RoadRibbons {
  mesh::MeshData mesh{};
  std::vector<uint32_t> piece_ends{};
  float widest = 0;  // the width of the widest ribbon, shoulders included
};
RoadRibbons road_ribbons(const world::World& world, uint32_t join);

// The parameter intervals of the segment a -> b (x and y) outside every chasm rectangle,
// ascending.
std::vector<std::pair<float, float>> pieces_outside_chasms(vector::Vector a, vector::Vector b,
                                                           std::span<const world::Chasm> chasms);

// Every junction pad of the world: a fan over the interior and, along the kerbs, a strip
// coded like a road edge.
mesh::MeshData junctions(const world::World& world);

}  // namespace scene::terrain
