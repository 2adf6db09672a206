/*
 * Turns local transforms into world matrices along parent chains, and from those builds the
 * matrices that deform skinned vertices. World matrices come from two passes: one reuses finished
 * parent products, the other walks chains that never reach a root. Skinning pairs each posed
 * matrix with the inverse of its bind matrix, and deform blends points through the resulting
 * palette. Matrices are stored by column, as cols[column][row], and multiply column vectors, so
 * the rightmost factor acts first.
 */
#include "meshscene/transforms.h"

#include <cmath>

#include "meshscene/parent_order.h"

namespace evaluator {

namespace {
// Shared by two checks: the determinant in invert_affine and the weight total in deform.
constexpr float kEpsilon = 1.1920929e-7f;
}

Matrix4 local_matrix(const mesh::Transform& transform) {
  const float a = transform.rotation.scalar;
  const float b = transform.rotation.xy;
  const float c = transform.rotation.xz;
  const float d = transform.rotation.yz;
  Matrix4 r = Matrix4::identity();
  // The rotor is not normalised, so its squared length scales the result: (2, 0, 0, 0) puts 4 on
  // the diagonal. With a = b = sqrt(1/2) this column is (0, 1, 0), which takes x to y.
  r.cols[0] = {a * a + d * d - b * b - c * c, 2.0f * (a * b - c * d), 2.0f * (a * c + b * d), 0.0f};
  r.cols[1] = {-2.0f * (a * b + c * d), a * a + c * c - b * b - d * d, 2.0f * (a * d - b * c), 0.0f};
  r.cols[2] = {2.0f * (b * d - a * c), -2.0f * (a * d + b * c), a * a + b * b - c * c - d * d, 0.0f};
  Matrix4 t = Matrix4::identity();
  t.cols[3] = {transform.translation[0], transform.translation[1], transform.translation[2], 1.0f};
  Matrix4 s = Matrix4::identity();
  s.cols[0][0] = transform.scale[0];
  s.cols[1][1] = transform.scale[1];
  s.cols[2][2] = transform.scale[2];
  return matrix::mul(matrix::mul(t, r), s);
}

std::vector<Matrix4> world_matrices_anchored(std::span<const mesh::Transform> locals,
                                            std::span<const std::optional<std::size_t>> parents,
                                            std::span<const std::optional<Point3>> anchors) {
  const std::size_t n = locals.size();
  std::vector<Matrix4> local;
  local.reserve(n);
  for (const mesh::Transform& t : locals) local.push_back(local_matrix(t));
  const auto anchored = [&](Matrix4& m, std::size_t g) {
    // Only the translation is replaced; rotation and scale inherited from the ancestors stay.
    // Children multiply onto the anchored matrix, so they move with it. The list may be shorter
    // than the transforms, or empty.
    if (g < anchors.size() && anchors[g]) m = with_translation(m, *anchors[g]);
  };

  // A chain that reaches a root multiplies out as its parent's product times its own local,
  // the same products in the same order as a walk from the top.
  const ParentOrder walk = parent_order(parents, n);
  std::vector<Matrix4> out(n);
  // The order must put a parent before its children, because out[*p] is read here as a finished
  // product.
  for (const std::size_t i : walk.order) {
    const std::optional<std::size_t> p = i < parents.size() ? parents[i] : std::nullopt;
    Matrix4 m = matrix::mul(p ? out[*p] : Matrix4::identity(), local[i]);
    anchored(m, i);
    out[i] = m;
  }

  // Chains that loop or leave the list are walked on their own and cut after n steps.
  const auto parent_of = [&](std::size_t i) -> std::optional<std::size_t> {
    return i < parents.size() ? parents[i] : std::nullopt;
  };
  std::vector<std::size_t> chain;
  for (std::size_t i = 0; i < n; ++i) {
    if (walk.ends[i]) continue;
    chain.assign(1, i);
    std::size_t at = i;
    // The chain is gathered from the node upward and holds at most n + 1 entries. With two nodes
    // that are each other's parent, node 0 gives 0, 1, 0.
    for (std::size_t step = 0; step < n; ++step) {
      const auto p = parent_of(at);
      if (!p) break;
      chain.push_back(*p);
      at = *p;
    }
    Matrix4 m = Matrix4::identity();
    // Runs from the top entry down to the node itself; testing before the decrement keeps the
    // unsigned counter from wrapping.
    for (std::size_t k = chain.size(); k-- > 0;) {
      const std::size_t g = chain[k];
      // A parent index past the list has no local matrix, so it adds no product, though it may
      // still have an anchor.
      if (g < n) m = matrix::mul(m, local[g]);
      anchored(m, g);
    }
    out[i] = m;
  }
  return out;
}

std::vector<Matrix4> world_matrices(std::span<const mesh::Transform> locals,
                                    std::span<const std::optional<std::size_t>> parents) {
  return world_matrices_anchored(locals, parents, {});
}

Matrix4 with_translation(Matrix4 m, const Point3& t) {
  m.cols[3][0] = t[0];
  m.cols[3][1] = t[1];
  m.cols[3][2] = t[2];
  return m;
}

Point3 transform_point(const Matrix4& m, const Point3& p) {
  const auto& c = m.cols;
  // The bottom row is not read and nothing is divided by w, so this suits affine matrices only.
  return {c[0][0] * p[0] + c[1][0] * p[1] + c[2][0] * p[2] + c[3][0],
          c[0][1] * p[0] + c[1][1] * p[1] + c[2][1] * p[2] + c[3][1],
          c[0][2] * p[0] + c[1][2] * p[1] + c[2][2] * p[2] + c[3][2]};
}

Matrix4 invert_affine(const Matrix4& m) {
  // l(r, c): row r, column c of the upper 3x3 part.
  const auto l = [&](int r, int c) { return m.cols[c][r]; };
  // Cofactors of the first row serve twice: they give the determinant here and the first column of
  // the inverse below.
  const float c00 = l(1, 1) * l(2, 2) - l(1, 2) * l(2, 1);
  const float c01 = l(1, 2) * l(2, 0) - l(1, 0) * l(2, 2);
  const float c02 = l(1, 0) * l(2, 1) - l(1, 1) * l(2, 0);
  const float det = l(0, 0) * c00 + l(0, 1) * c01 + l(0, 2) * c02;
  // The test is absolute, so small scales count as singular too: a uniform scale of 0.004 has
  // determinant 6.4e-8 and yields the identity.
  if (std::fabs(det) < kEpsilon) return Matrix4::identity();
  // inv(r, c) = cofactor(c, r) / det.
  float inv[3][3];
  inv[0][0] = c00 / det;
  inv[1][0] = c01 / det;
  inv[2][0] = c02 / det;
  inv[0][1] = (l(0, 2) * l(2, 1) - l(0, 1) * l(2, 2)) / det;
  inv[1][1] = (l(0, 0) * l(2, 2) - l(0, 2) * l(2, 0)) / det;
  inv[2][1] = (l(0, 1) * l(2, 0) - l(0, 0) * l(2, 1)) / det;
  inv[0][2] = (l(0, 1) * l(1, 2) - l(0, 2) * l(1, 1)) / det;
  inv[1][2] = (l(0, 2) * l(1, 0) - l(0, 0) * l(1, 2)) / det;
  inv[2][2] = (l(0, 0) * l(1, 1) - l(0, 1) * l(1, 0)) / det;
  Matrix4 out = Matrix4::identity();
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) out.cols[c][r] = inv[r][c];
  }
  const float tx = m.cols[3][0], ty = m.cols[3][1], tz = m.cols[3][2];
  // The inverse translation is the old one taken through the inverted 3x3 part and negated: scale
  // 2 with translation 6 gives -3.
  for (int r = 0; r < 3; ++r) out.cols[3][r] = -(inv[r][0] * tx + inv[r][1] * ty + inv[r][2] * tz);
  return out;
}

std::vector<Matrix4> skinning_matrices(std::span<const Matrix4> bind, std::span<const Matrix4> posed) {
  const std::size_t n = std::min(bind.size(), posed.size());
  std::vector<Matrix4> out;
  out.reserve(n);
  // The inverse bind takes a point into the joint's space before the pose moves it out again, so a
  // joint still in its invertible bind pose gives the identity up to rounding.
  for (std::size_t i = 0; i < n; ++i) out.push_back(matrix::mul(posed[i], invert_affine(bind[i])));
  return out;
}

std::vector<Point3> deform(std::span<const Point3> positions, std::span<const mesh::VertexWeights> weights,
                           std::span<const Matrix4> palette) {
  const std::size_t n = std::min(positions.size(), weights.size());
  std::vector<Point3> out;
  out.reserve(n);
  for (std::size_t v = 0; v < n; ++v) {
    const Point3& p = positions[v];
    Point3 sum{0, 0, 0};
    float total = 0;
    for (const auto& influence : weights[v].influences) {
      // Skipped influences do not enter the total either, so the rest are rescaled: counted
      // weights 0.5 and 0.25 are divided by 0.75.
      if (!influence || influence->joint >= palette.size()) continue;
      const Point3 q = transform_point(palette[influence->joint], p);
      for (int i = 0; i < 3; ++i) sum[i] = sum[i] + influence->weight * q[i];
      total = total + influence->weight;
    }
    // Guards the division; a vertex with no usable influence, or with a negative total, keeps its
    // input position.
    if (total > kEpsilon) {
      out.push_back({sum[0] / total, sum[1] / total, sum[2] / total});
    } else {
      out.push_back(p);
    }
  }
  return out;
}

}  // namespace evaluator
