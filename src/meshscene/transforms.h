#pragma once
// Transform matrices of scene evaluation: a document transform as T * R * S, world
// matrices along parent chains, affine inverses and linear blend skinning.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "math/matrix.h"
#include "meshdoc/model.h"

namespace evaluator {

using matrix::Matrix4;
using Point3 = std::array<float, 3>;

// Translation * rotation * scale. The rotor (a, b, c, d) = (scalar, xy, xz, yz) is used as
// given: its columns are (a²+d²-b²-c², 2(ab-cd), 2(ac+bd)), (-2(ab+cd), a²+c²-b²-d², 2(ad-bc))
// and (2(bd-ac), -2(ad+bc), a²+b²-c²-d²), so a positive xy part turns x toward y.
Matrix4 local_matrix(const mesh::Transform& transform);

// One matrix per local transform: the product down the chain from its top, each node's
// translation replaced by its anchor point where it has one. A chain is cut after as many
// steps as there are transforms. Chains that reach a root share their parents' products.
std::vector<Matrix4> world_matrices_anchored(std::span<const mesh::Transform> locals,
                                            std::span<const std::optional<std::size_t>> parents,
                                            std::span<const std::optional<Point3>> anchors);
std::vector<Matrix4> world_matrices(std::span<const mesh::Transform> locals,
                                    std::span<const std::optional<std::size_t>> parents);
Matrix4 with_translation(Matrix4 m, const Point3& t);

// The matrix applied to the point (x, y, z, 1).
Point3 transform_point(const Matrix4& m, const Point3& p);

// The inverse of the upper 3x3 part and translation; the identity for a determinant
// below the f32 epsilon in magnitude.
Matrix4 invert_affine(const Matrix4& m);
// posed[i] * invert_affine(bind[i]) over the shorter list.
std::vector<Matrix4> skinning_matrices(std::span<const Matrix4> bind, std::span<const Matrix4> posed);
// Weighted sum of each vertex under its influences, divided by the weights counted;
// influences past the palette are skipped. One output per vertex with both a position and
// a weights entry; a vertex whose counted weights do not pass the epsilon stays put.
std::vector<Point3> deform(std::span<const Point3> positions, std::span<const mesh::VertexWeights> weights,
                           std::span<const Matrix4> palette);

}  // namespace evaluator
