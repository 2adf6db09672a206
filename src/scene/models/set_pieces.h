#pragma once
// Set-piece models of the campaign: each mesh is built in its own frame (metres, z up,
// origin on the ground below the piece unless noted, a front facing +x).

#include "scene/mesh.h"

namespace scene::models {

// The fuel tanker truck, cab toward +x.
mesh::MeshData tanker();
// The crawler's body without its treads, ram toward +x.
mesh::MeshData crawler_hull();
// The crawler's top deck; origin at the deck's centre on the floor plane.
mesh::MeshData crawler_deck();
// One crawler tread block with cleats.
mesh::MeshData crawler_tread();
mesh::MeshData mine();
mesh::MeshData pyre();
// A turnable mirror on its stand; the reflecting face is +x.
mesh::MeshData mirror();
// The framed lens disc on its post, axis along x.
mesh::MeshData lens();
mesh::MeshData telescope();
// A searchlight's lamp head; origin at the head's centre, the lamp facing +x.
mesh::MeshData searchlight_head();
// A fuel valve; the pipe runs along x.
mesh::MeshData valve();
// Two pillars carrying a lit banner across y.
mesh::MeshData race_gate();
// The chasm bridge: deck along x, rails at y = +-half_width, piers leaning toward the
// middle; origin at the centre of the deck's top surface.
mesh::MeshData bridge(float length, float half_width);

}  // namespace scene::models
