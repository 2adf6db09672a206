#pragma once
// Scene meshes: the 40-byte vertex the lit shader reads, the CPU triangle list with its
// primitive builders, and the uploaded GPU copy.
//
// Builders never share vertices between faces: each triangle or quad gets vertices of its
// own carrying the face normal (flat shading), except the smooth ellipsoid. Triangles wind
// counter-clockwise seen from the side the face normal points to. Builders are pure: the
// same arguments give bit-identical meshes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/gpu.h"
#include "math/matrix.h"

namespace scene::mesh {

using Vec3 = std::array<float, 3>;
// Red, green, blue and the surface selector: up to 1.5 a plain surface (the value is its
// self-illumination), 2 sand, 3 asphalt, 4 dirt, 5 rock strata; in glow meshes the opacity.
using Rgba = std::array<float, 4>;
// A (radius, z) point of a lathe profile.
using ProfilePoint = std::array<float, 2>;

struct Vertex {
  Vec3 position{};  // metres, in the mesh's own frame (z up)
  Vec3 normal{};    // unit, or zero for a degenerate face
  Rgba color{};
};
static_assert(sizeof(Vertex) == 40);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, normal) == 12);
static_assert(offsetof(Vertex, color) == 24);

// Radius jitter of rough_lathe and ellipsoid: amount is the largest relative change.
struct Roughness {
  uint32_t seed = 0;
  float amount = 0;
};

// A hash of h to [0, 1), exactly a 24-bit integer times 2^-24.
float unit_hash(uint32_t h);
// 1 + (unit_hash((seed + k) * 0x9e3779b9) - 0.5) * 2 * amount; 1 without roughness.
float jitter(const std::optional<Roughness>& roughness, uint32_t k);
// (b - a) x (c - a) over max(|n|, 1e-8): zero for a degenerate face.
Vec3 face_normal(const Vec3& a, const Vec3& b, const Vec3& c);

struct MeshData {
  std::vector<Vertex> vertices{};
  std::vector<uint32_t> indices{};  // triangle list

  // A surface of revolution about z through the profile points in order; vertical ridges
  // from the per-segment jitter. cap: a fan over the last point facing +z (never a bottom).
  static MeshData rough_lathe(uint32_t segments, const std::vector<ProfilePoint>& profile,
                              const Rgba& color, bool cap,
                              const std::optional<Roughness>& roughness);
  static MeshData lathe(uint32_t segments, const std::vector<ProfilePoint>& profile,
                        const Rgba& color, bool cap);
  // radii: at z = 0 and at the top; open at the bottom, capped unless the top radius is 0.
  static MeshData cylinder(uint32_t segments, const std::array<float, 2>& radii, float height,
                           const Rgba& color);
  // From the +z pole down; smooth normals without roughness, flat ones with it.
  static MeshData ellipsoid(uint32_t segments, uint32_t rings, const Vec3& radii,
                            const Rgba& color, const std::optional<Roughness>& roughness);
  // Six quads (top, bottom, +x, -x, -y, +y); taper scales the top face in x and y.
  static MeshData tapered_box(const Vec3& center, const Vec3& half,
                              const std::array<float, 2>& taper, const Rgba& color);
  static MeshData cuboid(const Vec3& center, const Vec3& half, const Rgba& color);
  // A square-section bar from one point to another.
  static MeshData beam(const Vec3& from, const Vec3& to, float thickness, const Rgba& color);
  // The same bar with a triangular section (8 triangles instead of 12), closed, of the same
  // mean width seen from across it (the same perimeter).
  static MeshData triangular_beam(const Vec3& from, const Vec3& to, float thickness,
                                  const Rgba& color);

  // A copy with positions transformed by m (no division by w) and normals by its
  // inverse transpose (renormalized); colours and indices unchanged.
  MeshData transformed(const matrix::Matrix4& m) const;
  // The same into out, whose storage is reused (out must not be this mesh).
  void transformed_into(const matrix::Matrix4& m, MeshData& out) const;

  // Appends one vertex and returns its index.
  uint32_t vertex(const Vec3& position, const Vec3& normal, const Rgba& color);
  // Appends 3 vertices with the face normal and the indices n, n+1, n+2.
  void triangle(const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& color);
  // Appends 4 vertices with the normal of the first three corners and the indices
  // n, n+1, n+2, n, n+2, n+3.
  void quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Rgba& color);
  // Appends other's vertices as they are and its indices offset by the vertex count before.
  void append(const MeshData& other);
  // append(other.transformed(m)).
  void add(const MeshData& other, const matrix::Matrix4& m);
};

// A stretch of consecutive triangles of a mesh and the box around their vertices.
struct IndexRun {
  uint32_t first_index = 0;
  uint32_t index_count = 0;
  Vec3 min{};
  Vec3 max{};
  uint8_t surfaces = 31;  // lit::surface bits its fragments can meet
};

// The lit::surface bits of the triangles from `first` (count indices): those of the corners
// and, for corners of different surfaces, every surface their blend passes through.
uint8_t surfaces(const MeshData& data, std::size_t first, std::size_t count);

// The index list cut, in order, into runs of up to `triangles` triangles (at least 1);
// indices past the vertices are left out of the boxes.
std::vector<IndexRun> index_runs(const MeshData& data, uint32_t triangles);
// The index list cut, in order, at the given ascending ends; ends past the list or not past
// the previous one make no run.
std::vector<IndexRun> index_runs(const MeshData& data, std::span<const uint32_t> ends);

// Whether no back face of the mesh can show from outside it: every edge of its triangles
// (corner positions to 1/8192 m; triangles of no area left out) is met by one running the
// other way, except edges with both ends at or below z = `base`, where the mesh stands in
// the ground. Empty meshes are closed; corners that are not finite are not.
bool closed_above(const MeshData& data, float base);

// closed_above at no base (`closed`), and else at z = 0 (`open_base`), from one edge sort.
struct Closure {
  bool closed = false;
  bool open_base = false;
  // Of a mesh that is neither: its first `closed_indices` indices are whole closed parts,
  // after closed_parts_first.
  uint32_t closed_indices = 0;
};
Closure closure(const MeshData& data);

// `closure`, and for a mesh that is neither closed nor open at its base, its triangles
// reordered so that the parts closed on their own come first, each triangle's order kept
// within its group. Parts are the triangles joined through shared edges (corner positions
// to 1/8192 m); a triangle of no area goes with the closed parts, as it never shows.
Closure closed_parts_first(MeshData& data);

// What an upload works out from the CPU mesh besides copying it; made beforehand (on another
// thread, say), the upload only copies.
struct Summary {
  // The box of the vertex positions (fmin and fmax pass over NaN components); FLT_MAX and
  // -FLT_MAX for a mesh without vertices.
  Vec3 min{};
  Vec3 max{};
  Vec3 center{};  // Mesh::center and radius
  float radius = 0;
  uint8_t surfaces = 31;  // Mesh::surfaces
};
Summary summary(const MeshData& data);

// The GPU copy of a MeshData; owns its two buffers.
struct Mesh {
  gpu::Buffer vertex_buffer{};  // "mesh vertices", 40-byte vertices
  gpu::Buffer index_buffer{};   // "mesh indices", u32 indices
  uint32_t index_count = 0;
  // A sphere around every vertex (zero for an empty mesh), for culling placed copies.
  Vec3 center{};
  float radius = 0;
  uint8_t surfaces = 31;  // lit::surface bits its fragments can meet
  // Back faces may be culled: closed, or open only at or below z = 0 where copies placed
  // upright at or below the ground stand in it (`open_base`). From `closure`, for the
  // models only: the edge sort of the large static meshes costs more than it saves.
  bool closed = false;
  bool open_base = false;
  // Of a mesh that is neither, the leading indices that are closed parts (closed_parts_first):
  // their back faces may be culled.
  uint32_t closed_indices = 0;
  // Culling runs of a large static mesh; empty when it is drawn whole.
  std::vector<IndexRun> runs{};

  static Mesh upload(const gpu::Device& device, const MeshData& data);
  // The same with summary(data) given.
  static Mesh upload(const gpu::Device& device, const MeshData& data, const Summary& summary);
};



// Placement matrices.
matrix::Matrix4 translation(const Vec3& t);
// About z, turning +x toward +y.
matrix::Matrix4 rotation_z(float angle);
// Pitch: lifts +x toward +z (columns (c, 0, s), (0, 1, 0), (-s, 0, c)).
matrix::Matrix4 pitch_up(float angle);
// About +y by the right-hand rule, turning +z toward +x (columns (c, 0, -s), (0, 1, 0),
// (s, 0, c)): a wheel's spin, the opposite sense of `pitch_up`.
matrix::Matrix4 rotation_about_y(float angle);
// About +x by the right-hand rule, turning +y toward +z (columns (1, 0, 0), (0, c, s),
// (0, -s, c)).
matrix::Matrix4 rotation_about_x(float angle);
matrix::Matrix4 scaling(const Vec3& s);

}  // namespace scene::mesh
