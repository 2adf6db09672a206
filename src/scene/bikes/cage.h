#pragma once
// Smooth-shaded parts for the bikes: boxes with rounded edges (a bevelled control cage),
// surfaces of revolution with smoothed shallow joints, and capped round bars.

#include <array>
#include <vector>

#include "meshmod/mesh.h"
#include "scene/mesh.h"

namespace scene::bikes::cage {

// The eight-corner, six-quad box cage; corner i takes +x, +y, +z from bits 0, 1, 2 of i.
// taper scales the x and y offsets of the top corners.
evaluator::Mesh box_cage(const mesh::Vec3& center, const mesh::Vec3& half,
                         const std::array<float, 2>& taper);

// 0.45 times the smallest half extent (a NaN extent is ignored), at most 0.12.
float bevel_width(const mesh::Vec3& half);

// Bevels the cage (3 segments; the unbevelled cage if evaluation fails), splits it into
// corners smoothed within 40 degrees and colours every vertex.
mesh::MeshData bevelled(const evaluator::Mesh& cage, float width, const mesh::Rgba& color);

// A box of half extents `half` about `center` with rounded edges.
mesh::MeshData rounded_box(const mesh::Vec3& center, const mesh::Vec3& half,
                           const std::array<float, 2>& taper, const mesh::Rgba& color);

// A surface of revolution about z through the profile; normals are shared across joints
// that turn by less than about 50 degrees. caps: discs at the first (facing -z) and the
// last (facing +z) point where their radius is not zero. segments >= 1.
mesh::MeshData smooth_lathe(uint32_t segments, const std::vector<mesh::ProfilePoint>& profile,
                            const mesh::Rgba& color, bool caps);

// A closed ten-sided cylinder of the radius from one point to the other.
mesh::MeshData rod(const mesh::Vec3& from, const mesh::Vec3& to, float radius,
                   const mesh::Rgba& color);

}  // namespace scene::bikes::cage
