#pragma once
// Prop models by kind and variant, and the glow meshes. Each mesh is built in its own
// frame (metres, z up, origin on the ground) and varies only by hash draws of its seed.

#include <cstdint>

#include "scene/mesh.h"

namespace scene::models {

// Kinds 0 to 19; every variant below the kind's variant count.
mesh::MeshData prop_model(uint8_t kind, uint8_t variant);

// Kinds 10 to 19 (the dispatch of `prop_model` hands them here).
mesh::MeshData prop_model_more(uint8_t kind, uint8_t variant);

// The pylon (kind 3) with triangular bars, for far copies.
mesh::MeshData coarse_pylon();
// Its legs and arms alone, with triangular bars, for copies too small for the lattice to
// show.
mesh::MeshData far_pylon();

mesh::MeshData flame_glow();
mesh::MeshData light_cone();
mesh::MeshData marker_beam();

}  // namespace scene::models
