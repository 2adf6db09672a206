/*
 * Builds the smooth-shaded pieces of the bikes as coloured triangle meshes. Boxes start as an
 * eight-corner cage, go through the modifier stack for a bevel, and are then split into corners
 * with their own normals. Lathes sweep a profile about z and decide joint by joint whether
 * neighbouring segments share a normal. A rod is a capped lathe turned and moved into place, so it
 * inherits the lathe's vertex order: sides first, then the start cap, then the end cap.
 */
#include "scene/bikes/cage.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "meshmod/normals.h"
#include "meshmod/stack.h"

namespace scene::bikes::cage {

namespace {

using mesh::MeshData;
using mesh::ProfilePoint;
using mesh::Rgba;
using mesh::Vec3;

constexpr float kTau = 6.2831855f;
// Below this radius a cap would be a point.
constexpr float kAxis = 1e-5f;
// A joint whose segment normals agree this well (cosine) shades smoothly.
constexpr float kSmoothJoint = 0.64f;
constexpr uint32_t kBevelSegments = 3;
constexpr float kCreaseDegrees = 40.0f;

// Corners of the cage faces, counter-clockwise seen from outside: top, bottom, +x, -x,
// -y, +y.
constexpr std::array<std::array<uint32_t, 4>, 6> kCageFaces{{
    {4, 5, 7, 6},
    {2, 3, 1, 0},
    {1, 3, 7, 5},
    {2, 0, 4, 6},
    {0, 1, 5, 4},
    {3, 2, 6, 7},
}};

// A (radial, axial) direction.
using Normal2 = std::array<float, 2>;

// The floor on the length keeps a zero vector at zero instead of dividing 0 by 0.
Normal2 normalized(const Normal2& v) {
  const float l = std::max(std::hypot(v[0], v[1]), 1e-6f);
  return {v[0] / l, v[1] / l};
}

// The segment direction turned by a quarter: a profile that rises in z gets a normal pointing away
// from the axis, so (1, 0) to (1, 1) gives (1, 0). The order of the points thus decides which side
// is outside. A repeated point gives a zero normal.
Normal2 segment_normal(const ProfilePoint& a, const ProfilePoint& b) {
  const float dr = b[0] - a[0];
  const float dz = b[1] - a[1];
  const float l = std::max(std::hypot(dr, dz), 1e-6f);
  return {dz / l, -dr / l};
}

float dot(const Normal2& a, const Normal2& b) { return a[0] * b[0] + a[1] * b[1]; }

// own, or the mean direction of own and other when the joint is shallow.
Normal2 joint_normal(const Normal2& own, const Normal2& other) {
  // Both segments at a joint form the same sum, so their normals match and no crease shows. A 45
  // degree turn has cosine 0.707 and is smoothed; a 90 degree turn has 0 and stays sharp.
  if (dot(own, other) > kSmoothJoint) return normalized({own[0] + other[0], own[1] + other[1]});
  return own;
}

// Neighbouring quads compute their common edge from the same step and so agree exactly. The last
// step yields kTau itself, whose sine is about 1.7e-7 and not 0, so the seam closes to within
// rounding.
float angle_of_step(uint32_t step, uint32_t segments) {
  return static_cast<float>(step) / static_cast<float>(segments) * kTau;
}

// A flat disc at the profile point; it faces +z when up, else -z.
void cap(MeshData& out, uint32_t segments, const ProfilePoint& point, bool up,
         const Rgba& color) {
  const auto [r, z] = point;
  const Vec3 normal{0.0f, 0.0f, up ? 1.0f : -1.0f};
  // The cap has its own vertices, 1 + 2 * segments of them, because the side vertices at the rim
  // carry different normals.
  const uint32_t centre = out.vertex({0.0f, 0.0f, z}, normal, color);
  for (uint32_t i = 0; i < segments; ++i) {
    const float a0 = angle_of_step(i, segments);
    const float a1 = angle_of_step(i + 1, segments);
    const uint32_t first = out.vertex({r * std::cos(a0), r * std::sin(a0), z}, normal, color);
    const uint32_t second = out.vertex({r * std::cos(a1), r * std::sin(a1), z}, normal, color);
    // Angles run counter-clockwise seen from +z, so the downward disc swaps two corners to keep
    // its winding in line with its normal.
    if (up) {
      out.indices.insert(out.indices.end(), {centre, first, second});
    } else {
      out.indices.insert(out.indices.end(), {centre, second, first});
    }
  }
}

}  // namespace

evaluator::Mesh box_cage(const Vec3& center, const Vec3& half,
                         const std::array<float, 2>& taper) {
  evaluator::Mesh cage;
  cage.positions.reserve(8);
  for (uint32_t i = 0; i < 8; ++i) {
    const float sx = (i & 1u) != 0 ? 1.0f : -1.0f;
    const float sy = (i & 2u) != 0 ? 1.0f : -1.0f;
    // Taper touches the top four corners only. With center (1, 2, 3), half (0.5, 0.25, 2) and
    // taper (0.5, 0.8), corner 4 is (1 - 0.25, 2 - 0.2, 5) = (0.75, 1.8, 5).
    const bool top = (i & 4u) != 0;
    const float sz = top ? 1.0f : -1.0f;
    const float tx = top ? taper[0] : 1.0f;
    const float ty = top ? taper[1] : 1.0f;
    cage.positions.push_back({center[0] + sx * half[0] * tx, center[1] + sy * half[1] * ty,
                              center[2] + sz * half[2]});
  }
  for (const auto& face : kCageFaces) cage.faces.emplace_back(face.begin(), face.end());
  return cage;
}

float bevel_width(const Vec3& half) {
  // fmin returns the other argument when one is NaN, which std::min does not guarantee.
  const float smallest = std::fmin(std::fmin(half[0], half[1]), half[2]);
  // Half extents (0.62, 0.27, 0.15) give 0.0675, while a box of half extent 1 would give 0.45 and
  // is held to 0.12.
  return std::fmin(smallest * 0.45f, 0.12f);
}

MeshData bevelled(const evaluator::Mesh& cage, float width, const Rgba& color) {
  const evaluator::ModifierStep step{evaluator::modifier::Bevel{width, kBevelSegments},
                                     evaluator::EvaluationStage::Build};
  const evaluator::Result<evaluator::EvaluatedMesh> evaluated =
      evaluator::evaluate(cage, std::span(&step, 1), evaluator::EvaluationStage::Runtime);
  const auto* done = std::get_if<evaluator::EvaluatedMesh>(&evaluated);
  // Refers into `evaluated` or to the caller's cage without copying, so `evaluated` has to stay
  // alive until the split is done.
  const evaluator::Mesh& rounded = done != nullptr ? done->mesh : cage;

  const evaluator::normals::SplitMesh split = evaluator::normals::split_corners(
      rounded, evaluator::normals::Shading::SmoothAngle{kCreaseDegrees}, 1.0f);
  MeshData out;
  const size_t corners = std::min(split.positions.size(), split.normals.size());
  out.vertices.reserve(corners);
  // Vertices keep the order of the split corners, because the triangles below are copied with
  // their indices unchanged.
  for (size_t i = 0; i < corners; ++i) {
    out.vertices.push_back(mesh::Vertex{split.positions[i], split.normals[i], color});
  }
  out.indices.reserve(split.triangles.size() * 3);
  for (const auto& t : split.triangles) out.indices.insert(out.indices.end(), t.begin(), t.end());
  return out;
}

MeshData rounded_box(const Vec3& center, const Vec3& half, const std::array<float, 2>& taper,
                     const Rgba& color) {
  // The width comes from the untapered half extents; taper has no influence on it.
  return bevelled(box_cage(center, half, taper), bevel_width(half), color);
}

MeshData smooth_lathe(uint32_t segments, const std::vector<ProfilePoint>& profile,
                      const Rgba& color, bool caps) {
  MeshData out;
  // Without this return a capped lathe of zero segments would still emit the centre vertices of
  // its caps.
  if (segments == 0) return out;

  std::vector<Normal2> normals;
  // Starting at 1 keeps an empty profile from wrapping size() - 1; n points give n - 1 normals.
  for (size_t k = 1; k < profile.size(); ++k) {
    normals.push_back(segment_normal(profile[k - 1], profile[k]));
  }
  for (size_t k = 0; k < normals.size(); ++k) {
    const Normal2 start = k > 0 ? joint_normal(normals[k], normals[k - 1]) : normals[k];
    const Normal2 end =
        k + 1 < normals.size() ? joint_normal(normals[k], normals[k + 1]) : normals[k];
    const auto [r0, z0] = profile[k];
    const auto [r1, z1] = profile[k + 1];
    for (uint32_t n = 0; n < segments; ++n) {
      const float a0 = angle_of_step(n, segments);
      const float a1 = angle_of_step(n + 1, segments);
      const float c0 = std::cos(a0);
      const float s0 = std::sin(a0);
      const float c1 = std::cos(a1);
      const float s1 = std::sin(a1);
      // Each quad owns its four vertices, so the two sides of a sharp joint can hold different
      // normals at the same position.
      const uint32_t v = out.vertex({r0 * c0, r0 * s0, z0}, {start[0] * c0, start[0] * s0, start[1]},
                                    color);
      out.vertex({r0 * c1, r0 * s1, z0}, {start[0] * c1, start[0] * s1, start[1]}, color);
      out.vertex({r1 * c1, r1 * s1, z1}, {end[0] * c1, end[0] * s1, end[1]}, color);
      out.vertex({r1 * c0, r1 * s0, z1}, {end[0] * c0, end[0] * s0, end[1]}, color);
      // Corners run start ring, start ring one step on, end ring one step on, end ring; for a
      // rising profile that is counter-clockwise seen from outside.
      out.indices.insert(out.indices.end(), {v, v + 1, v + 2, v, v + 2, v + 3});
    }
  }

  if (caps && !profile.empty()) {
    // A profile of one point has no sides but still gets both discs, back to back.
    if (profile.front()[0] > kAxis) cap(out, segments, profile.front(), false, color);
    if (profile.back()[0] > kAxis) cap(out, segments, profile.back(), true, color);
  }
  return out;
}

MeshData rod(const Vec3& from, const Vec3& to, float radius, const Rgba& color) {
  const Vec3 d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  // Coinciding ends would make the division below 0 / 0; with the floor they give a rod 1e-5 long
  // along +x, as yaw and pitch are both 0.
  const float length = std::max(std::sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2]), 1e-5f);
  const float yaw = std::atan2(d[1], d[0]);
  // Rounding must not push the sine past 1 (asin would give NaN).
  const float pitch = std::asin(std::fmin(std::fmax(d[2] / length, -1.0f), 1.0f));
  const MeshData bar = smooth_lathe(10, {{radius, 0.0f}, {radius, length}}, color, true);
  // About y by a quarter turn: the lathe's +z becomes +x.
  const matrix::Matrix4 z_to_x = mesh::rotation_about_y(1.5707964f);
  // Applied from right to left: lay the bar along +x, raise it by the pitch, swing it by the yaw,
  // then move it to `from`. For a rod straight up, yaw is 0 and the pitch of a quarter turn brings
  // it back to +z.
  return bar.transformed(mesh::translation(from) * mesh::rotation_z(yaw) * mesh::pitch_up(pitch) *
                         z_to_x);
}

}  // namespace scene::bikes::cage
