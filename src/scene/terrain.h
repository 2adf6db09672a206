#pragma once
// The static, non-road ground of the world: the ground plane, the chasm, the jump ramps,
// the unit dune dome and the sand mounds that close open road ends. World units (metres,
// z up); the ground plane is z = 0.

#include <array>
#include <cstdint>
#include <vector>

#include "scene/mesh.h"
#include "world/world.h"

namespace scene::terrain {

using mesh::MeshData;

// An end of a road that meets no other road.
struct RoadEnd {
  std::array<float, 3> position{};   // z is 0
  std::array<float, 3> direction{};  // unit in x and y, z 0, pointing out past the end
  float width = 0;                   // the road's width field
};

// The sand plane of 120 km square, with a hole over the first chasm.
MeshData ground(const world::World& world);
// Every chasm's walls, floor and boulders.
MeshData chasms(const world::World& world);
// Every ramp's slope, sides, lip and hazard stripes.
MeshData ramps(const world::World& world);
// A sand dome of radius 1 and height 1 with the height profile (1 - r^2)^2.
MeshData dune();
// The same dome from `rings` rings (the apex to the rim, at least 2) of `segments` corners
// (at least 3); empty otherwise. dune() is dune_dome(11, 20).
MeshData dune_dome(uint32_t rings, uint32_t segments);
// The open ends of the world's roads, in road order, start before end.
std::vector<RoadEnd> open_road_ends(const world::World& world);
// The unit dune placed as a mound over every open road end.
MeshData end_mounds(const world::World& world, const MeshData& dune);

}  // namespace scene::terrain
