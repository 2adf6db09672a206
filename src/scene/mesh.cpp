/*
 * Builds triangle meshes on the CPU, measures and reorders them, and copies them into GPU buffers.
 * The primitive builders work out corner positions and pass them to triangle and quad, which set
 * the flat normals and indices; the two beams shape a unit bar along +x and place it with a
 * matrix. Closure tests turn triangle edges into integer grid keys and pair opposite directions by
 * sorting. An upload takes its bounds and surface bits from a Summary. Since closed_parts_first
 * rewrites the index list, runs must be cut by index_runs after it, not before.
 */
#include "scene/mesh.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "scene/lit.h"

namespace scene::mesh {

namespace {

constexpr float kTau = 6.2831855f;
constexpr float kPi = 3.1415927f;
// A profile radius up to this counts as lying on the axis, where a ring shrinks to one point and
// the lathe emits triangles instead of quads.
constexpr float kAxis = 1e-5f;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

float length(const Vec3& v) { return std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]); }

Vec3 divided(const Vec3& v, float s) { return {v[0] / s, v[1] / s, v[2] / s}; }

// The jitter factor of row r of an ellipsoid at segment index k; the poles stay put.
float ring_jitter(const std::optional<Roughness>& roughness, uint32_t rings, uint32_t r,
                  uint32_t k) {
  // At a pole all segments share one point; a factor per segment would pull it apart into several
  // and open cracks.
  if (!roughness || r == 0 || r == rings) return 1.0f;
  // Unsigned arithmetic, so overflow simply wraps. Rows lie 977 apart: up to 977 segments, no two
  // corners of neighbouring rows feed the same number to the hash.
  const uint32_t h = (roughness->seed + r * 977u + k) * 0x9e3779b9u;
  return 1.0f + (unit_hash(h) - 0.5f) * 2.0f * roughness->amount;
}

}  // namespace

float unit_hash(uint32_t h) {
  // Without this xor an input of 0, which seed 0 and k 0 give, would stay 0 through all the later
  // steps.
  h ^= 0x5bd1e995u;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  // Dropping 8 bits leaves 24, which a float holds exactly, so the conversion can't round up to 1:
  // the largest result is 16777215 / 16777216.
  return static_cast<float>(h >> 8) * 0x1p-24f;
}

float jitter(const std::optional<Roughness>& roughness, uint32_t k) {
  if (!roughness) return 1.0f;
  const uint32_t h = (roughness->seed + k) * 0x9e3779b9u;
  return 1.0f + (unit_hash(h) - 0.5f) * 2.0f * roughness->amount;
}

Vec3 face_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u = sub(b, a);
  const Vec3 v = sub(c, a);
  const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // The length of n is twice the triangle's area. Under 1e-8 the floor takes over and the normal
  // comes out shorter than a unit: legs of 1e-5 at a right angle give 1e-10 / 1e-8 = 0.01. An
  // exactly zero n stays zero, which the closure code tests for.
  return divided(n, std::max(length(n), 1e-8f));
}

uint32_t MeshData::vertex(const Vec3& position, const Vec3& normal, const Rgba& color) {
  const auto index = static_cast<uint32_t>(vertices.size());
  vertices.push_back(Vertex{position, normal, color});
  return index;
}

void MeshData::triangle(const Vec3& a, const Vec3& b, const Vec3& c, const Rgba& color) {
  const Vec3 n = face_normal(a, b, c);
  // The three vertices are appended back to back, so the index of the first fixes the other two.
  const uint32_t i = vertex(a, n, color);
  vertex(b, n, color);
  vertex(c, n, color);
  indices.insert(indices.end(), {i, i + 1, i + 2});
}

void MeshData::quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                    const Rgba& color) {
  // One normal serves both halves, so d should lie in the plane of a, b and c. If a and b coincide
  // the normal is zero even where a, c, d has area, so such a shape needs triangle instead. The
  // split runs along the diagonal from a to c.
  const Vec3 n = face_normal(a, b, c);
  const uint32_t i = vertex(a, n, color);
  vertex(b, n, color);
  vertex(c, n, color);
  vertex(d, n, color);
  indices.insert(indices.end(), {i, i + 1, i + 2, i, i + 2, i + 3});
}

void MeshData::append(const MeshData& other) {
  // Taken before the insert, since it is the offset of other's first vertex. other must not be
  // this mesh: a vector can't insert its own range, and the index loop would grow the list it
  // walks.
  const auto base = static_cast<uint32_t>(vertices.size());
  vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
  for (const uint32_t i : other.indices) indices.push_back(i + base);
}

void MeshData::add(const MeshData& other, const matrix::Matrix4& m) {
  // transformed makes a separate mesh first, so unlike append this may be given the mesh itself.
  append(other.transformed(m));
}

MeshData MeshData::transformed(const matrix::Matrix4& m) const {
  MeshData out;
  transformed_into(m, out);
  return out;
}

// Normals need the inverse transpose. When the first three columns of m are at right angles, as
// for a rotation times a scaling, that equals m with each column divided by its squared length, so
// no inverse is computed. Example: for a scale of 2 in x, the column (2, 0, 0) has squared length
// 4, and a normal x of 1 becomes 2 * 1 / 4 = 1/2. A matrix with shear breaks this shortcut.
void MeshData::transformed_into(const matrix::Matrix4& m, MeshData& out) const {
  const matrix::Columns& c = m.columns();
  const auto len2 = [](const matrix::Column& col) {
    // The floor keeps the divisions below finite when an axis is scaled to 0.
    return std::max((col[0] * col[0] + col[1] * col[1]) + col[2] * col[2], 1e-12f);
  };
  const float l0 = len2(c[0]);
  const float l1 = len2(c[1]);
  const float l2 = len2(c[2]);

  out.vertices.resize(vertices.size());
  for (size_t v = 0; v < vertices.size(); ++v) {
    const Vertex& src = vertices[v];
    const Vec3& p = src.position;
    const Vec3& n = src.normal;
    const float nx = n[0] / l0;
    const float ny = n[1] / l1;
    const float nz = n[2] / l2;
    Vec3 position;
    Vec3 normal;
    for (int k = 0; k < 3; ++k) {
      position[k] = ((c[0][k] * p[0] + c[1][k] * p[1]) + c[2][k] * p[2]) + c[3][k];
      normal[k] = (c[0][k] * nx + c[1][k] * ny) + c[2][k] * nz;
    }
    out.vertices[v] = Vertex{position, divided(normal, std::max(length(normal), 1e-8f)),
                             src.color};
  }
  // The winding is kept as it was, so m should not mirror: the triangles would then turn clockwise
  // as seen from the side their normals point to.
  out.indices = indices;
}

// Walks the profile in bands between neighbouring points and cuts each band into segments. The
// faces point away from the axis when z rises along the profile, and inward when it falls. A
// profile of one point has no bands, so it gives a disc with cap and nothing without.
MeshData MeshData::rough_lathe(uint32_t segments, const std::vector<ProfilePoint>& profile,
                               const Rgba& color, bool cap,
                               const std::optional<Roughness>& roughness) {
  MeshData out;
  if (segments == 0) return out;
  const auto seg = static_cast<float>(segments);
  const auto rim = [&](float r, float z, uint32_t k, float a) -> Vec3 {
    // The factor depends on the segment and not on the profile point, so adjoining bands and the
    // cap share the same jittered rim.
    const float rj = r * jitter(roughness, k);
    return {rj * std::cos(a), rj * std::sin(a), z};
  };
  for (size_t p = 1; p < profile.size(); ++p) {
    const auto [r0, z0] = profile[p - 1];
    const auto [r1, z1] = profile[p];
    for (uint32_t i = 1; i <= segments; ++i) {
      const float a0 = static_cast<float>(i - 1) / seg * kTau;
      const float a1 = static_cast<float>(i) / seg * kTau;
      const uint32_t k0 = i - 1;
      // The index wraps though the angle does not: with 8 segments the last one has k1 = 0 but a1
      // = kTau. Taking segment 0's jitter closes the seam up to the rounding of sine and cosine,
      // which the edge grid absorbs.
      const uint32_t k1 = i % segments;
      const Vec3 a = rim(r0, z0, k0, a0);
      const Vec3 b = rim(r0, z0, k1, a1);
      const Vec3 c = rim(r1, z1, k1, a1);
      const Vec3 d = rim(r1, z1, k0, a0);
      // With r1 on the axis c and d fall together, so one triangle is enough. With r0 on the axis
      // a and b do, and a quad would take its normal from that collapsed side, so a, c, d is used
      // instead.
      if (r1 <= kAxis) {
        out.triangle(a, b, c, color);
      } else if (r0 <= kAxis) {
        out.triangle(a, c, d, color);
      } else {
        out.quad(a, b, c, d, color);
      }
    }
  }
  // A profile ending on the axis is already closed by its last band. The fan goes round in rising
  // angle, which makes it face +z.
  if (cap && !profile.empty() && profile.back()[0] > kAxis) {
    const auto [r, z] = profile.back();
    for (uint32_t g = 1; g <= segments; ++g) {
      const float a0 = static_cast<float>(g - 1) / seg * kTau;
      const float a1 = static_cast<float>(g) / seg * kTau;
      out.triangle({0.0f, 0.0f, z}, rim(r, z, g - 1, a0), rim(r, z, g % segments, a1), color);
    }
  }
  return out;
}

MeshData MeshData::lathe(uint32_t segments, const std::vector<ProfilePoint>& profile,
                         const Rgba& color, bool cap) {
  return rough_lathe(segments, profile, color, cap, std::nullopt);
}

MeshData MeshData::cylinder(uint32_t segments, const std::array<float, 2>& radii, float height,
                            const Rgba& color) {
  // The profile starts at the wall, so the bottom rim stays open at z = 0. With both radii above 0
  // and a positive height, closure finds no unmet edges above the ground and reports open_base,
  // not closed.
  return rough_lathe(segments, {{radii[0], 0.0f}, {radii[1], height}}, color, true,
                     std::nullopt);
}

// Rows run in theta from 0 at the +z pole to pi, columns in phi about z. It takes at least 2 rings
// to enclose a volume, because a single row spans from pole to pole.
MeshData MeshData::ellipsoid(uint32_t segments, uint32_t rings, const Vec3& radii,
                             const Rgba& color, const std::optional<Roughness>& roughness) {
  MeshData out;
  if (rings == 0 || segments == 0) return out;
  const auto seg = static_cast<float>(segments);
  const auto rng = static_cast<float>(rings);
  const auto point = [&](float theta, float phi, float f) -> Vec3 {
    const float s = std::sin(theta);
    // f scales all three coordinates, so roughness moves a corner along its ray from the centre.
    return {f * (radii[0] * s * std::cos(phi)), f * (radii[1] * s * std::sin(phi)),
            f * (radii[2] * std::cos(theta))};
  };
  for (uint32_t e = 0; e < rings; ++e) {
    const float t0 = static_cast<float>(e) / rng * kPi;
    const float t1 = static_cast<float>(e + 1) / rng * kPi;
    for (uint32_t j = 1; j <= segments; ++j) {
      const uint32_t k0 = j - 1;
      // Here the angle is derived from the wrapped index, so the last column's corners are bit for
      // bit those of the first.
      const uint32_t k1 = j % segments;
      const float p0 = static_cast<float>(k0) / seg * kTau;
      const float p1 = static_cast<float>(k1) / seg * kTau;
      const Vec3 a = point(t0, p0, ring_jitter(roughness, rings, e, k0));
      const Vec3 b = point(t1, p0, ring_jitter(roughness, rings, e + 1, k0));
      const Vec3 c = point(t1, p1, ring_jitter(roughness, rings, e + 1, k1));
      const Vec3 d = point(t0, p1, ring_jitter(roughness, rings, e, k1));
      // In the first row a and d are both the +z pole, in the last row b and c are both the other
      // one; each leaves a single triangle.
      if (e == 0) {
        out.triangle(a, b, c, color);
      } else if (e == rings - 1) {
        out.triangle(a, b, d, color);
      } else {
        out.quad(a, b, c, d, color);
      }
    }
  }
  // On the ellipsoid (x/a)^2 + (y/b)^2 + (z/c)^2 = 1 the normal follows the gradient, (x/a^2,
  // y/b^2, z/c^2) up to a factor. Being a function of position alone, it agrees between faces that
  // meet at a corner, so shading is smooth without shared vertices. For radii (2, 1, 1) the point
  // (1.414, 0.707, 0) gets about (0.447, 0.894, 0). The radii must not be 0. Jittered corners have
  // left the ellipsoid, so they keep their face normals.
  if (!roughness) {
    const float x2 = radii[0] * radii[0];
    const float y2 = radii[1] * radii[1];
    const float z2 = radii[2] * radii[2];
    for (Vertex& v : out.vertices) {
      const Vec3 g{v.position[0] / x2, v.position[1] / y2, v.position[2] / z2};
      v.normal = divided(g, std::max(length(g), 1e-8f));
    }
  }
  return out;
}

MeshData MeshData::tapered_box(const Vec3& center, const Vec3& half,
                               const std::array<float, 2>& taper, const Rgba& color) {
  using Corner = std::array<float, 3>;
  // Corner signs, listed counter-clockwise as seen from outside so that quad's normals point
  // outward for positive half sizes. Each side starts with its two bottom corners, which taper
  // leaves alone, so its normal stays defined even with a taper of 0.
  static constexpr std::array<std::array<Corner, 4>, 6> kFaces{{
      {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},        // top
      {{{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}}},    // bottom
      {{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}}},        // +x
      {{{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}}},    // -x
      {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},    // -y
      {{{1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}}},        // +y
  }};
  const auto corner = [&](const Corner& c) -> Vec3 {
    // Only the upper corners shrink: half[0] = 2 with taper[0] = 0.5 puts the bottom at 2 either
    // side of the centre and the top at 1.
    const float sx = c[2] > 0 ? taper[0] : 1.0f;
    const float sy = c[2] > 0 ? taper[1] : 1.0f;
    return {center[0] + c[0] * half[0] * sx, center[1] + c[1] * half[1] * sy,
            center[2] + c[2] * half[2]};
  };
  MeshData out;
  out.vertices.reserve(24);
  out.indices.reserve(36);
  for (const auto& f : kFaces) {
    out.quad(corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3]), color);
  }
  return out;
}

MeshData MeshData::cuboid(const Vec3& center, const Vec3& half, const Rgba& color) {
  return tapered_box(center, half, {1.0f, 1.0f}, color);
}

MeshData MeshData::beam(const Vec3& from, const Vec3& to, float thickness, const Rgba& color) {
  const Vec3 d = sub(to, from);
  // For coinciding ends the floor keeps the division and the scaling off 0; yaw and pitch come out
  // as 0 and the bar is a sliver.
  const float len = std::max(length(d), 1e-5f);
  const float yaw = std::atan2(d[1], d[0]);
  // Rounding must not push the sine past 1 (asin would give NaN).
  const float pitch = std::asin(std::fmin(std::fmax(d[2] / len, -1.0f), 1.0f));
  const MeshData unit = tapered_box({0.5f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f}, {1.0f, 1.0f}, color);
  // Applied from right to left: stretch the unit bar, lift it, turn it about z, then move its x =
  // 0 end to from. For a span of (3, 0, 4), len is 5, yaw 0 and the sine of the pitch 0.8, so +x
  // goes to (0.6, 0, 0.8) and the far end lands on (3, 0, 4).
  const matrix::Matrix4 m = translation(from) * rotation_z(yaw) * pitch_up(pitch) *
                            scaling({len, thickness, thickness});
  return unit.transformed(m);
}

Summary summary(const MeshData& data) {
  Summary out;
  out.surfaces = mesh::surfaces(data, 0, data.indices.size());
  Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
  Vec3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  // Every vertex counts here, even one that no index uses, whereas run_of goes by the indices.
  for (const Vertex& v : data.vertices) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], v.position[k]);
      hi[k] = std::fmax(hi[k], v.position[k]);
    }
  }
  out.min = lo;
  out.max = hi;
  if (!data.vertices.empty()) {
    out.center = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    // The sphere goes round the box, not tightly round the vertices: a box of side 2 gets 1.7321 *
    // 1.0001 + 0.001, about 1.7332.
    const Vec3 half{hi[0] - out.center[0], hi[1] - out.center[1], hi[2] - out.center[2]};
    // Rounded up a little, so the sphere surely holds the corners.
    out.radius =
        std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) * 1.0001f + 1e-3f;
  }
  return out;
}

MeshData MeshData::triangular_beam(const Vec3& from, const Vec3& to, float thickness,
                                   const Rgba& color) {
  const Vec3 d = sub(to, from);
  const float len = std::max(length(d), 1e-5f);
  const float yaw = std::atan2(d[1], d[0]);
  const float pitch = std::asin(std::fmin(std::fmax(d[2] / len, -1.0f), 1.0f));
  // Corners at 90, 210 and 330 degrees in (y, z); circumradius 4 / (3 sqrt 3) of the unit
  // square's side gives the square's perimeter.
  constexpr float kRadius = 0.7698004f;
  constexpr std::array<std::array<float, 2>, 3> kCorners{
      {{0.0f, kRadius}, {-0.8660254f * kRadius, -0.5f * kRadius}, {0.8660254f * kRadius, -0.5f * kRadius}}};
  const auto at = [&](float x, std::size_t k) -> Vec3 { return {x, kCorners[k][0], kCorners[k][1]}; };
  MeshData unit;
  // Three side quads and two end triangles: 3 * 4 + 2 * 3 = 18 vertices and 3 * 6 + 2 * 3 = 24
  // indices.
  unit.vertices.reserve(18);
  unit.indices.reserve(24);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::size_t n = (k + 1) % 3;
    unit.quad(at(0, k), at(0, n), at(1, n), at(1, k), color);
  }
  unit.triangle(at(1, 0), at(1, 1), at(1, 2), color);
  // The corners run counter-clockwise seen from +x, so the end at x = 0 swaps two of them to face
  // -x.
  unit.triangle(at(0, 0), at(0, 2), at(0, 1), color);
  const matrix::Matrix4 m = translation(from) * rotation_z(yaw) * pitch_up(pitch) *
                            scaling({len, thickness, thickness});
  return unit.transformed(m);
}

Mesh Mesh::upload(const gpu::Device& device, const MeshData& data) {
  return upload(device, data, summary(data));
}

// summary must come from this same data, as nothing here compares them. closed, open_base,
// closed_indices and runs keep their defaults and are for the caller to fill in.
Mesh Mesh::upload(const gpu::Device& device, const MeshData& data, const Summary& summary) {
  Mesh mesh;
  mesh.vertex_buffer = device.create_buffer_init({
      .label = "mesh vertices",
      .contents = std::as_bytes(std::span(data.vertices)),
      .usage = gpu::BufferUsage::Vertex,
  });
  mesh.index_buffer = device.create_buffer_init({
      .label = "mesh indices",
      .contents = std::as_bytes(std::span(data.indices)),
      .usage = gpu::BufferUsage::Index,
  });
  mesh.index_count = static_cast<uint32_t>(data.indices.size());
  mesh.surfaces = summary.surfaces;
  mesh.center = summary.center;
  mesh.radius = summary.radius;
  return mesh;
}

namespace {

// An edge from one corner to another, by their positions on a grid of 1/8192 m: corners
// that differ only by rounding (a lathe's seam at 2 pi) meet, and a crack narrower than the
// grid shows nothing.
using EdgeKey = std::array<int64_t, 6>;

// llround has no defined result for NaN or infinity, so callers check the corners with isfinite
// first. Example: 0.5 becomes 4096, and so does 0.50001.
int64_t grid(float v) { return static_cast<int64_t>(std::llround(double{v} * 8192.0)); }

EdgeKey edge_key(const Vec3& a, const Vec3& b) {
  // Direction matters: the start's x, y, z come first, then the end's. open_top relies on slots 2
  // and 5 being the two z values.
  return {grid(a[0]), grid(a[1]), grid(a[2]), grid(b[0]), grid(b[1]), grid(b[2])};
}

// The same edge running the other way.
EdgeKey reversed(const EdgeKey& e) { return {e[3], e[4], e[5], e[0], e[1], e[2]}; }

}  // namespace

namespace {

// The highest grid z of the corners of edges that no edge running the other way meets: the
// lowest int64 when every edge is met; none when a corner is out of the list or not finite.
std::optional<int64_t> open_top(const MeshData& data) {
  // Holds each edge as it runs and, in the second list, turned round. Once both are sorted, a
  // single pass finds the edges without a partner. Indices left over after the last full triangle
  // are ignored.
  std::vector<EdgeKey> edges, reversed;
  edges.reserve(data.indices.size());
  reversed.reserve(data.indices.size());
  for (std::size_t t = 0; t + 3 <= data.indices.size(); t += 3) {
    const Vertex* v[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = data.indices[t + k];
      if (i >= data.vertices.size()) return std::nullopt;
      v[k] = &data.vertices[i];
    }
    const Vec3 n = face_normal(v[0]->position, v[1]->position, v[2]->position);
    // A NaN normal compares unequal to 0, so a triangle with a NaN corner is not skipped here but
    // reaches the check below.
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;
    for (int k = 0; k < 3; ++k) {
      for (const float c : v[k]->position) {
        if (!std::isfinite(c)) return std::nullopt;
      }
    }
    for (int k = 0; k < 3; ++k) {
      const Vec3& a = v[k]->position;
      const Vec3& b = v[(k + 1) % 3]->position;
      edges.push_back(edge_key(a, b));
      reversed.push_back(edge_key(b, a));
    }
  }
  std::sort(edges.begin(), edges.end());
  std::sort(reversed.begin(), reversed.end());
  // Each edge takes a reversed one not yet taken, if any.
  int64_t top = INT64_MIN;
  std::size_t r = 0;
  for (const EdgeKey& e : edges) {
    while (r < reversed.size() && reversed[r] < e) ++r;
    // Stepping past the match uses it up, so two triangles running along an edge the same way need
    // two running back.
    if (r < reversed.size() && reversed[r] == e) {
      ++r;
      continue;
    }
    // The higher end counts, so an edge that starts on the ground and rises from it is open above
    // the ground.
    top = std::max({top, e[2], e[5]});
  }
  return top;
}

bool below(std::optional<int64_t> top, float base) {
  // The base is scaled but not rounded: 0.1 becomes about 819.2, so an open edge at grid height
  // 819 passes and one at 820 does not. Without a value from open_top the answer is false.
  return top && (*top == INT64_MIN || double(*top) <= double{base} * 8192.0);
}

}  // namespace

bool closed_above(const MeshData& data, float base) { return below(open_top(data), base); }

Closure closure(const MeshData& data) {
  const std::optional<int64_t> top = open_top(data);
  const bool closed = top && *top == INT64_MIN;
  return {closed, !closed && below(top, 0.0f)};
}

namespace {

// The root of a triangle's part, halving the path on the way.
uint32_t part_of(std::vector<uint32_t>& parent, uint32_t t) {
  while (parent[t] != t) {
    // Each step links t to its grandparent, so later searches are shorter. With links 3 to 2 to 1
    // to 0, a search from 3 links 3 to 1 and then ends at 0.
    parent[t] = parent[parent[t]];
    t = parent[t];
  }
  return t;
}

}  // namespace

// Joins triangles into parts over shared edges, matches edges as open_top does to mark the open
// parts, then writes the index list anew. Every early return leaves data untouched and
// closed_indices at 0.
Closure closed_parts_first(MeshData& data) {
  Closure c = closure(data);
  if (c.closed || c.open_base) return c;
  const std::size_t triangles = data.indices.size() / 3;
  // A leftover index belongs to no triangle and would be lost in the reordering.
  if (triangles * 3 != data.indices.size()) return c;
  // Each directed edge with its triangle; a triangle of no area has none.
  struct Edge {
    EdgeKey key;
    uint32_t triangle;
  };
  std::vector<Edge> edges;
  edges.reserve(data.indices.size());
  for (std::size_t t = 0; t < triangles; ++t) {
    const Vertex* v[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t i = data.indices[3 * t + k];
      if (i >= data.vertices.size()) return c;
      v[k] = &data.vertices[i];
      for (const float x : v[k]->position) {
        if (!std::isfinite(x)) return c;
      }
    }
    const Vec3 n = face_normal(v[0]->position, v[1]->position, v[2]->position);
    if (n[0] == 0 && n[1] == 0 && n[2] == 0) continue;
    for (int k = 0; k < 3; ++k) {
      edges.push_back({edge_key(v[k]->position, v[(k + 1) % 3]->position),
                       static_cast<uint32_t>(t)});
    }
  }
  // Triangles meeting along an edge, either way round, are one part.
  std::vector<std::pair<EdgeKey, uint32_t>> sides;
  sides.reserve(edges.size());
  // The smaller of the two directions stands for both, so after sorting, all uses of an edge lie
  // next to each other.
  for (const Edge& e : edges) sides.push_back({std::min(e.key, reversed(e.key)), e.triangle});
  std::sort(sides.begin(), sides.end());
  std::vector<uint32_t> parent(triangles);
  for (uint32_t t = 0; t < triangles; ++t) parent[t] = t;
  for (std::size_t i = 1; i < sides.size(); ++i) {
    if (sides[i].first != sides[i - 1].first) continue;
    const uint32_t a = part_of(parent, sides[i].second);
    const uint32_t b = part_of(parent, sides[i - 1].second);
    // The lower number becomes the root, so links never lead upward and can't form a loop.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  // A part is open when one of its edges meets no edge running the other way.
  using PartEdge = std::pair<uint32_t, EdgeKey>;
  std::vector<PartEdge> ahead, back;
  ahead.reserve(edges.size());
  back.reserve(edges.size());
  for (const Edge& e : edges) {
    // Roots are final only now that all joins are done. An edge and its reverse were joined above,
    // so they carry the same part number and still match; the number tells which part to mark
    // open.
    const uint32_t part = part_of(parent, e.triangle);
    ahead.push_back({part, e.key});
    back.push_back({part, reversed(e.key)});
  }
  std::sort(ahead.begin(), ahead.end());
  std::sort(back.begin(), back.end());
  std::vector<bool> open(triangles, false);
  std::size_t r = 0;
  for (const PartEdge& e : ahead) {
    while (r < back.size() && back[r] < e) ++r;
    if (r < back.size() && back[r] == e) {
      ++r;
      continue;
    }
    open[e.first] = true;
  }
  std::vector<uint32_t> reordered;
  reordered.reserve(data.indices.size());
  // Two passes in list order keep the order within each group. A sheet of 2 triangles listed
  // before a separate tetrahedron of 4 gives the order 2, 3, 4, 5, 0, 1 and closed_indices 12.
  for (const bool want_open : {false, true}) {
    for (std::size_t t = 0; t < triangles; ++t) {
      if (open[part_of(parent, static_cast<uint32_t>(t))] != want_open) continue;
      reordered.insert(reordered.end(), data.indices.begin() + 3 * t,
                       data.indices.begin() + 3 * t + 3);
    }
    if (!want_open) c.closed_indices = static_cast<uint32_t>(reordered.size());
  }
  data.indices = std::move(reordered);
  return c;
}

uint8_t surfaces(const MeshData& data, std::size_t first, std::size_t count) {
  // The alphas at which the shader's choice changes, and the surface above each.
  constexpr std::array<std::pair<float, uint8_t>, 4> kSteps{
      {{1.5f, lit::surface::kSand}, {2.5f, lit::surface::kAsphalt},
       {3.5f, lit::surface::kDirt}, {4.5f, lit::surface::kStrata}}};
  uint8_t out = 0;
  const std::size_t end = std::min(first + count, data.indices.size());
  for (std::size_t t = first; t + 3 <= end; t += 3) {
    float lo = 0, hi = 0;
    bool known = false;
    for (std::size_t k = t; k < t + 3; ++k) {
      if (data.indices[k] >= data.vertices.size()) continue;
      const float a = data.vertices[data.indices[k]].color[3];
      out |= lit::surface::of(a);
      if (a != a) continue;  // NaN: plain, and no blend
      lo = known ? std::fmin(lo, a) : a;
      hi = known ? std::fmax(hi, a) : a;
      known = true;
    }
    // Between the corners' alphas every surface whose range the blend crosses.
    for (std::size_t s = 0; known && s < kSteps.size(); ++s) {
      // Corners at 2 (sand) and 4 (dirt) cross the steps 2.5 and 3.5, which adds asphalt although
      // no corner has it.
      if (lo <= kSteps[s].first && hi > kSteps[s].first) {
        out |= kSteps[s].second;
        // The surface under the step is met too. The first step has no entry under it, but there
        // the lowest corner itself lies in that range and was already passed to lit::surface::of.
        if (s > 0) out |= kSteps[s - 1].second;
      }
    }
  }
  return out;
}

namespace {

// A run whose indices all miss the vertex list keeps its inverted box, with min above max.
IndexRun run_of(const MeshData& data, std::size_t first, std::size_t end) {
  IndexRun run{static_cast<uint32_t>(first), static_cast<uint32_t>(end - first),
               {FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
  for (std::size_t i = first; i < end; ++i) {
    if (data.indices[i] >= data.vertices.size()) continue;
    const Vec3& p = data.vertices[data.indices[i]].position;
    for (int k = 0; k < 3; ++k) {
      run.min[k] = std::fmin(run.min[k], p[k]);
      run.max[k] = std::fmax(run.max[k], p[k]);
    }
  }
  run.surfaces = surfaces(data, first, end - first);
  return run;
}

}  // namespace

std::vector<IndexRun> index_runs(const MeshData& data, uint32_t triangles) {
  // At least 1, or the loop would never advance; widened first so that the product can't wrap at
  // 32 bits. With 10 triangles in runs of 4 the step is 12, and the runs hold 12, 12 and 6
  // indices.
  const std::size_t step = std::size_t{std::max(triangles, 1u)} * 3;
  std::vector<IndexRun> runs;
  for (std::size_t first = 0; first < data.indices.size(); first += step) {
    runs.push_back(run_of(data, first, std::min(first + step, data.indices.size())));
  }
  return runs;
}

std::vector<IndexRun> index_runs(const MeshData& data, std::span<const uint32_t> ends) {
  std::vector<IndexRun> runs;
  std::size_t first = 0;
  for (const uint32_t e : ends) {
    // An end beyond the list is pulled back to it: ends 12, 12 and 99 over 36 indices give the
    // runs 0 to 12 and 12 to 36. Ends should be multiples of 3, since surfaces reads triangles
    // from the run's start. Indices after the last end fall in no run.
    const std::size_t end = std::min<std::size_t>(e, data.indices.size());
    if (end <= first) continue;
    runs.push_back(run_of(data, first, end));
    first = end;
  }
  return runs;
}

matrix::Matrix4 translation(const Vec3& t) {
  matrix::Matrix4 m = matrix::Matrix4::identity();
  m.cols[3] = {t[0], t[1], t[2], 1.0f};
  return m;
}

matrix::Matrix4 rotation_z(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  // Each column is where that axis goes: a quarter turn sends +x to (0, 1, 0) and +y to (-1, 0,
  // 0).
  return matrix::Matrix4::from_columns(
      {matrix::Column{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

// The same matrix as rotation_about_y with the angle negated; beams use this one because a
// positive angle must raise their far end.
matrix::Matrix4 pitch_up(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return matrix::Matrix4::from_columns(
      {matrix::Column{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}});
}

matrix::Matrix4 rotation_about_x(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return matrix::Matrix4::from_columns(
      {matrix::Column{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}});
}

matrix::Matrix4 rotation_about_y(float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  return matrix::Matrix4::from_columns(
      {matrix::Column{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}});
}

matrix::Matrix4 scaling(const Vec3& s) {
  return matrix::Matrix4::from_columns(
      {matrix::Column{s[0], 0, 0, 0}, {0, s[1], 0, 0}, {0, 0, s[2], 0}, {0, 0, 0, 1}});
}

}  // namespace scene::mesh
