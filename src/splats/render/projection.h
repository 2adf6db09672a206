#pragma once
// The CPU projection of splats: each splat skinned, its 3D Gaussian projected to a screen
// ellipse in clip units, culled, its colour made linear, and the survivors sorted back to
// front. The compute path's project kernel computes the same.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "math/matrix.h"
#include "splats/character.h"

namespace splats::render {

using matrix::Matrix4;
using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;
using Basis = std::array<Vec3, 3>;  // three columns

// One splat as a screen ellipse: the CPU draw shader's instance and the compute path's
// projected record.
struct ProjectedSplat {
  Vec4 clip_center{};  // clip x, y, z, w
  Vec4 axes{};         // major axis x, y, then minor axis x, y, in clip units
  Vec4 color{};        // linear r, g, b, then opacity

  friend bool operator==(const ProjectedSplat&, const ProjectedSplat&) = default;
};
static_assert(sizeof(ProjectedSplat) == 48);

// The sort key of a culled splat.
inline constexpr uint32_t kCulledKey = 0xFFFFFFFFu;
// The record of a culled splat: beyond the far plane and transparent.
inline constexpr ProjectedSplat kCulledSplat{{0, 0, 2, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};

struct ProjectionInput {
  Matrix4 model = Matrix4::identity();
  Matrix4 view_projection = Matrix4::identity();
  Vec4 tint{};  // linear rgb, then how far colours are pulled toward it
  float width = 1;
  float height = 1;
};

// Present only for a rigged character.
struct SkinningInput {
  std::span<const Influences> influences{};  // one per splat
  std::span<const Matrix4> palette{};        // one per bone
};

// One splat's influence together with the palette it indexes.
struct Skin {
  const Influences& influence;
  std::span<const Matrix4> palette;
};

struct Projection {
  ProjectedSplat splat{};
  uint32_t key = kCulledKey;
};

Projection project_splat(const ProjectionInput& input, const Splat& splat,
                         const std::optional<Skin>& skin);

// Reused from frame to frame: after the first frame a projection allocates nothing.
class ProjectionScratch {
 public:
  // Projects and sorts one character; the drawable splats farthest first, equal depths in
  // splat order. Valid until the next call.
  std::span<const ProjectedSplat> project(const ProjectionInput& input,
                                          std::span<const Splat> splats,
                                          const std::optional<SkinningInput>& skinning);

  // One record per splat in splat order, culled ones included.
  const std::vector<ProjectedSplat>& projected() const { return projected_; }
  // (key << 32) | splat index of the splats not culled, ascending after project.
  const std::vector<uint64_t>& keys() const { return keys_; }
  const std::vector<ProjectedSplat>& instances() const { return instances_; }

 private:
  std::vector<ProjectedSplat> projected_;
  std::vector<uint64_t> keys_;
  std::vector<uint64_t> sort_buffer_;
  std::vector<ProjectedSplat> instances_;
};

// ---- Small vector helpers --------------------------------------------------------------

// The column basis applied to v.
Vec3 basis_vector(const Basis& b, const Vec3& v);
Vec4 matrix_vector(const Matrix4& m, const Vec4& v);
// Column by column: a applied to each column of b.
Basis basis_product(const Basis& a, const Basis& b);
Matrix4 matrix_product(const Matrix4& a, const Matrix4& b);
Vec4 normalized(const Vec4& v);
Matrix4 scaled(const Matrix4& m, float s);
// The sRGB curve, one channel.
float linear_from_srgb(float v);
// The rotation matrix of a quaternion (x, y, z, w), its columns.
Basis rotation_basis(const Vec4& q);
// The quaternion (x, y, z, w) of a rotation matrix given by its columns.
Vec4 quaternion_of(const Basis& n);
// The world axes of a skinned splat: the skin's rotation alone applied to the splat's own
// rotation, its size scaled by the model matrix only. Keeps `axes` when a column of the
// skin's linear part is 1e-5 long or shorter.
Basis rigid_axes(const Basis& linear, const Matrix4& model, const Vec4& rotation,
                 const Vec3& scale, const Basis& axes);

}  // namespace splats::render
