/*
 * Projects splats to screen ellipses, with matrices and bases stored by column, so b[c][r] is
 * column c, row r. ProjectionScratch::project runs project_one on each splat, keeps one record per
 * splat, sorts the survivors' packed depth keys and indices, then gathers their records in that
 * order. project_splat and rigid_axes reach the same arithmetic for one splat, working out the
 * model's scale on each call. The returned span views the scratch's own vector, which the next
 * call overwrites.
 */
#include "splats/render/projection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace splats::render {

namespace {

float dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float length3(const Vec3& a) { return std::sqrt(dot3(a, a)); }

Vec3 column3(const Matrix4& m, int c) { return {m.cols[c][0], m.cols[c][1], m.cols[c][2]}; }
Vec3 row3(const Matrix4& m, int r) { return {m.cols[0][r], m.cols[1][r], m.cols[2][r]}; }

// q applied after p: the Hamilton product qn x q with qn on the left.
Vec4 quaternion_product(const Vec4& a, const Vec4& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Basis scaled_columns(const Basis& b, const Vec3& s) {
  Basis out;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) out[c][r] = b[c][r] * s[c];
  }
  return out;
}

// The skin matrix: the weighted sum of the named bones' matrices; bones beyond the palette
// are skipped.
Matrix4 skin_matrix(const std::optional<Skin>& skin) {
  if (!skin) return Matrix4::identity();
  Matrix4 sum{};
  for (int k = 0; k < 4; ++k) {
    const float w = skin->influence.weights[k];
    const uint16_t bone = skin->influence.bones[k];
    // The negated test drops NaN weights as well as zero and negative ones. The rest are not
    // rescaled: if one of two 0.5 weights is skipped, the point gets w = 0.5, which the
    // perspective division cancels. If none remain, the zero matrix makes clip w zero and
    // project_one culls the splat.
    if (!(w > 0) || bone >= skin->palette.size()) continue;
    const Matrix4 part = scaled(skin->palette[bone], w);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) sum.cols[c][r] += part.cols[c][r];
    }
  }
  return sum;
}

}  // namespace

Vec3 basis_vector(const Basis& b, const Vec3& v) {
  Vec3 out;
  for (int r = 0; r < 3; ++r) out[r] = b[0][r] * v[0] + b[1][r] * v[1] + b[2][r] * v[2];
  return out;
}

Vec4 matrix_vector(const Matrix4& m, const Vec4& v) {
  Vec4 out;
  for (int r = 0; r < 4; ++r) {
    out[r] = m.cols[0][r] * v[0] + m.cols[1][r] * v[1] + m.cols[2][r] * v[2] + m.cols[3][r] * v[3];
  }
  return out;
}

Basis basis_product(const Basis& a, const Basis& b) {
  return {basis_vector(a, b[0]), basis_vector(a, b[1]), basis_vector(a, b[2])};
}

Matrix4 matrix_product(const Matrix4& a, const Matrix4& b) {
  return {{matrix_vector(a, b.cols[0]), matrix_vector(a, b.cols[1]), matrix_vector(a, b.cols[2]),
           matrix_vector(a, b.cols[3])}};
}

Vec4 normalized(const Vec4& v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
  return {v[0] / length, v[1] / length, v[2] / length, v[3] / length};
}

Matrix4 scaled(const Matrix4& m, float s) {
  Matrix4 out;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out.cols[c][r] = m.cols[c][r] * s;
  }
  return out;
}

float linear_from_srgb(float v) {
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Basis rotation_basis(const Vec4& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  return {Vec3{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
          Vec3{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
          Vec3{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
}

// For a rotation, s is four times the component taken from the diagonal. Branching on the trace,
// then on the largest diagonal entry, keeps s at 2 or more, so no division is by a value near
// zero. A half turn about x has diagonal 1, -1, -1, which gives s = 4 and (1, 0, 0, 0).
Vec4 quaternion_of(const Basis& n) {
  const float t = n[0][0] + n[1][1] + n[2][2];
  if (t > 0) {
    const float s = 2 * std::sqrt(t + 1);
    return {(n[1][2] - n[2][1]) / s, (n[2][0] - n[0][2]) / s, (n[0][1] - n[1][0]) / s, 0.25f * s};
  }
  if (n[0][0] > n[1][1] && n[0][0] > n[2][2]) {
    const float s = 2 * std::sqrt(1 + n[0][0] - n[1][1] - n[2][2]);
    return {0.25f * s, (n[1][0] + n[0][1]) / s, (n[2][0] + n[0][2]) / s, (n[1][2] - n[2][1]) / s};
  }
  if (n[1][1] > n[2][2]) {
    const float s = 2 * std::sqrt(1 + n[1][1] - n[0][0] - n[2][2]);
    return {(n[1][0] + n[0][1]) / s, 0.25f * s, (n[2][1] + n[1][2]) / s, (n[2][0] - n[0][2]) / s};
  }
  const float s = 2 * std::sqrt(1 + n[2][2] - n[0][0] - n[1][1]);
  return {(n[2][0] + n[0][2]) / s, (n[2][1] + n[1][2]) / s, 0.25f * s, (n[0][1] - n[1][0]) / s};
}

namespace {

// The lengths of the model matrix's first three columns: how much it scales each axis.
Vec3 model_scale(const Matrix4& model) {
  return {length3(column3(model, 0)), length3(column3(model, 1)), length3(column3(model, 2))};
}

// rigid_axes with the model's axis scales worked out once per character.
Basis rigid_axes_scaled(const Basis& linear, const Vec3& model_scale, const Vec4& rotation,
                        const Vec3& scale, const Basis& axes) {
  const Vec3 lengths{length3(linear[0]), length3(linear[1]), length3(linear[2])};
  // Negated so that a NaN length also falls back to axes; the lengths are divisors below.
  if (!(lengths[0] > 1e-5f && lengths[1] > 1e-5f && lengths[2] > 1e-5f)) return axes;
  Basis n;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) n[c][r] = linear[c][r] / lengths[c];
  }
  // Sheared columns stay non-perpendicular at unit length, so quaternion_of may return a non-unit
  // quaternion, while rotation_basis needs a unit one.
  const Vec4 qc = normalized(quaternion_product(quaternion_of(n), rotation));
  const Vec3 s{scale[0] * model_scale[0], scale[1] * model_scale[1], scale[2] * model_scale[2]};
  return scaled_columns(rotation_basis(qc), s);
}

// Clip w is divided by before it is tested, so a zero w can put infinities or NaN in the
// intermediate values. The test for w <= 0 must therefore stay ahead of the final return.
Projection project_one(const ProjectionInput& input, const Vec3& model_axes, const Splat& splat,
                       const std::optional<Skin>& skin) {
  const Projection culled{kCulledSplat, kCulledKey};
  // 1-2: skin, transform, clip position.
  const Matrix4 x = matrix_product(input.model, skin_matrix(skin));
  const Vec4 world = matrix_vector(x, {splat.position.x, splat.position.y, splat.position.z, 1});
  const Vec4 c = matrix_vector(input.view_projection, world);
  // 3-5: world axes of the Gaussian.
  const Basis linear{column3(x, 0), column3(x, 1), column3(x, 2)};
  const Vec4& q = splat.rotation;
  const Vec3 s{splat.scale.x, splat.scale.y, splat.scale.z};
  Basis g = basis_product(linear, scaled_columns(rotation_basis(q), s));
  if (skin) g = rigid_axes_scaled(linear, model_axes, q, s, g);
  // 6-8: screen covariance.
  const Vec3 n{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
  const Vec3 r0 = row3(input.view_projection, 0);
  const Vec3 r1 = row3(input.view_projection, 1);
  const Vec3 r3 = row3(input.view_projection, 3);
  Vec3 jx, jy;
  for (int i = 0; i < 3; ++i) {
    // The quotient rule on n.x = (r0 . p) / (r3 . p): its slope along world axis i, scaled by the
    // viewport.
    jx[i] = (r0[i] - n[0] * r3[i]) / c[3] * input.width;
    jy[i] = (r1[i] - n[1] * r3[i]) / c[3] * input.height;
  }
  const Vec3 a{dot3(jx, g[0]), dot3(jx, g[1]), dot3(jx, g[2])};
  const Vec3 b{dot3(jy, g[0]), dot3(jy, g[1]), dot3(jy, g[2])};
  // a and b are the rows of the Jacobian times the axes, so their dot products are the covariance
  // entries. The 0.3 gives a splat of no size a footprint: each axis is then 2 * sqrt(0.6), about
  // 1.55.
  const float cov00 = dot3(a, a) + 0.3f;
  const float cov01 = dot3(a, b);
  const float cov11 = dot3(b, b) + 0.3f;
  // 9-12: the ellipse's axes.
  const float mid = static_cast<float>((static_cast<double>(cov00) + static_cast<double>(cov11)) / 2.0);
  const float half_diff = 0.5f * (cov00 - cov11);
  const float radius = std::sqrt(half_diff * half_diff + cov01 * cov01);
  const float l1 = mid + radius;
  // Exactly computed, the smaller eigenvalue is at least 0.3, but subtracting two large, nearly
  // equal floats can lose that. The floor keeps the square root real.
  const float l2 = std::max(mid - radius, 0.1f);
  const float limit = std::min(1024.0f, std::min(input.width, input.height));
  const float major = 2 * std::min(std::sqrt(2 * l1), limit);
  const float minor = 2 * std::min(std::sqrt(2 * l2), limit);
  // (cov01, l1 - cov00) is the eigenvector of l1. It vanishes for a circle or an ellipse already
  // longest along x, and the x axis is then the right answer.
  float dx = cov01, dy = l1 - cov00;
  if (dx * dx + dy * dy < 1e-12f) dx = 1, dy = 0;
  const float dl = std::sqrt(dx * dx + dy * dy);
  dx /= dl;
  dy /= dl;
  // Multiplied by w in advance, so that dividing by clip w later leaves the offset over the
  // viewport size.
  const float to_clip_x = c[3] / input.width, to_clip_y = c[3] / input.height;
  const Vec4 axes{dx * major * to_clip_x, dy * major * to_clip_y, dy * minor * to_clip_x,
                  -dx * minor * to_clip_y};
  // 13: linear colour, pulled toward the tint.
  const float t = std::clamp(input.tint[3], 0.0f, 1.0f);
  Vec4 color{};
  for (int i = 0; i < 3; ++i) {
    const float v = linear_from_srgb(std::clamp(splat.color[i], 0.0f, 1.0f));
    color[i] = v * (1 - t) + input.tint[i] * t;
  }
  color[3] = splat.color[3];
  // 14: culling.
  if (c[3] <= 0 || n[2] < 0 || n[2] > 1) return culled;
  const float extent = std::max(major, minor);
  // Tests a box as wide as the longer axis both ways, so it may keep a splat that just misses the
  // screen.
  if (std::fabs(c[0]) - extent * to_clip_x > c[3] || std::fabs(c[1]) - extent * to_clip_y > c[3]) {
    return culled;
  }
  if (splat.color[3] * 255 <= 1) return culled;
  // Bit patterns of positive floats grow with their value, so the complement makes farther splats
  // sort first: 1.0 gives 0xC07FFFFF, 0.5 gives 0xC0FFFFFF. A depth of +0 gives 0xFFFFFFFF, which
  // equals kCulledKey, so project leaves that splat out.
  return {{c, axes, color}, ~std::bit_cast<uint32_t>(n[2])};
}

// Sorts (key << 32) | index values that arrive in index order: a stable radix sort on the
// keys alone, which orders them as sorting the whole values would.
void sort_keys(std::vector<uint64_t>& keys, std::vector<uint64_t>& buffer) {
  constexpr int kBits = 11;
  constexpr uint64_t kMask = (1u << kBits) - 1;
  std::array<uint32_t, 1u << kBits> counts;
  buffer.resize(keys.size());
  // Three passes, at shifts 32, 43 and 54, cover the key from its lowest digit up. The index bits
  // need no pass, because each pass keeps the order of equal digits.
  for (int shift = 32; shift < 64; shift += kBits) {
    counts.fill(0);
    for (const uint64_t k : keys) ++counts[(k >> shift) & kMask];
    // When every key shares this digit, the pass would only copy the list. An empty list also
    // leaves here, as 0 == 0.
    if (counts[(keys.empty() ? 0 : keys[0] >> shift) & kMask] == keys.size()) continue;
    uint32_t start = 0;
    // Turns counts into start offsets: 3, 0, 2 becomes 0, 3, 3.
    for (uint32_t& c : counts) start += std::exchange(c, start);
    for (const uint64_t k : keys) buffer[counts[(k >> shift) & kMask]++] = k;
    keys.swap(buffer);
  }
}

}  // namespace

Basis rigid_axes(const Basis& linear, const Matrix4& model, const Vec4& rotation,
                 const Vec3& scale, const Basis& axes) {
  return rigid_axes_scaled(linear, model_scale(model), rotation, scale, axes);
}

Projection project_splat(const ProjectionInput& input, const Splat& splat,
                         const std::optional<Skin>& skin) {
  return project_one(input, model_scale(input.model), splat, skin);
}

std::span<const ProjectedSplat> ProjectionScratch::project(const ProjectionInput& input,
                                                           std::span<const Splat> splats,
                                                           const std::optional<SkinningInput>& skinning) {
  projected_.clear();
  keys_.clear();
  // Skin holds a reference to its influence, so this stand-by must outlive the loop body.
  const Influences none{};
  const Vec3 model_axes = model_scale(input.model);
  for (std::size_t i = 0; i < splats.size(); ++i) {
    std::optional<Skin> skin;
    if (skinning) {
      skin.emplace(Skin{i < skinning->influences.size() ? skinning->influences[i] : none,
                        skinning->palette});
    }
    const Projection p = project_one(input, model_axes, splats[i], skin);
    projected_.push_back(p.splat);
    if (p.key != kCulledKey) keys_.push_back(uint64_t{p.key} << 32 | static_cast<uint32_t>(i));
  }
  sort_keys(keys_, sort_buffer_);
  instances_.clear();
  for (const uint64_t key : keys_) {
    const std::size_t index = static_cast<uint32_t>(key);
    if (index < projected_.size()) instances_.push_back(projected_[index]);
  }
  return instances_;
}

}  // namespace splats::render
