#pragma once
// The world's junctions: the road library's junction shapes at every road-graph node
// where more than two edges meet, with whether the junction is paved.

#include <cstddef>
#include <vector>

#include "math/vector.h"
#include "roads/junction.h"

namespace world::junction {

using vector::Vector;
using wayweave::junction::Arm;
using wayweave::junction::Fillet;
using wayweave::junction::OutlinePoint;

// The world's junction settings.
inline constexpr wayweave::junction::JunctionSettings kSettings{
    .arc_segments = 8,
    .max_radius = 14.0f,
    .min_radius = 7.5f,
    .radius_factor = 22.0f,
    .arc_angle = 0.35f,
    .min_angle = 0.05f,
    .max_angle = 2.9f,
    .max_corner = 45.0f,
    .min_arm = 8.0f,
    .arm_probe = 24.0f,
    .mouth = 8.0f,
    .min_setback = 2.0f,
    .max_setback = 40.0f,
};

struct Junction {
  std::vector<Arm> arms;              // sorted counter-clockwise by angle
  std::vector<Fillet> fillets;
  std::vector<OutlinePoint> outline;  // one closed counter-clockwise loop
  std::size_t node = 0;
  Vector center;                      // the node's position, z = 0
  bool paved = false;                 // the widest road of the node is paved at the centre
};

}  // namespace world::junction
