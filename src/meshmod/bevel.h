#pragma once
// The Bevel modifier: rounds the sharp interior edges of a polygon mesh.

#include <cstdint>

#include "meshmod/mesh.h"

namespace evaluator::bevel {

// Rounds every interior edge sharper than 30 degrees into a strip of `segments` quads
// (0 counts as 1) whose faces sit `width` inside the neighbouring faces, and caps every
// vertex where three or more such edges meet. Returns the input unchanged when no edge is
// sharp, or the first error found.
Result<Mesh> bevel(const Mesh& mesh, float width, uint32_t segments);

}  // namespace evaluator::bevel
