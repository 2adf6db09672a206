#pragma once
// Rotations as three Euler angles in turns (x, then y, then z) and back, chosen so that
// written angles read back to the same angles.

#include <array>
#include <span>

#include "math/rotor.h"

namespace mesh::parser::euler {

rotor::Rotor euler_turns_to_rotor(std::array<float, 3> angles);
// Defined for any rotor; never fails.
std::array<float, 3> rotor_to_euler_turns(const rotor::Rotor& r);
// The least triple under the IEEE total order, component by component.
std::array<float, 3> canonical(std::span<const std::array<float, 3>> triples);

}  // namespace mesh::parser::euler
