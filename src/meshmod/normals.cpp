/*
 * Computes normals for a polygon mesh and splits it into corners ready for rendering. Face normals
 * come first; the vertex and corner normals are sums of them weighted by the corner angle, then
 * normalised. The split picks one of these sources by shading mode, emits a separate vertex for
 * each corner of the faces it keeps, and joins them with triangle fans. Out-of-range indices are
 * skipped or weighted zero rather than read.
 */
#include "meshmod/normals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <unordered_map>

namespace evaluator::normals {

namespace {

constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
constexpr uint32_t kMaxIndex = std::numeric_limits<uint32_t>::max();

Normal sub(const Position& a, const Position& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// x·x' + (y·y' + z·z')
float dot(const Normal& a, const Normal& b) {
  // The grouping and the fused operations fix how the result rounds, so reordering the terms can
  // change the last bits.
  return std::fma(a[0], b[0], std::fma(a[1], b[1], a[2] * b[2]));
}

Normal normalize_or_zero(const Normal& v) {
  const float length = std::sqrt(std::fma(v[0], v[0], std::fma(v[1], v[1], v[2] * v[2])));
  // The negated comparison also catches a NaN length, which a plain "length < kEpsilon" would let
  // through to the division.
  if (!(length >= kEpsilon)) return {0, 0, 0};
  return {v[0] / length, v[1] / length, v[2] / length};
}

// sum + w·n, per component.
void add_weighted(Normal& sum, float w, const Normal& n) {
  for (int i = 0; i < 3; ++i) sum[i] = std::fma(w, n[i], sum[i]);
}

// The angle at position v between the edges to prev and next; a zero-length edge
// gives a right angle.
float corner_angle(std::span<const Position> p, uint32_t prev, uint32_t v, uint32_t next) {
  const Normal e1 = normalize_or_zero(sub(p[prev], p[v]));
  const Normal e2 = normalize_or_zero(sub(p[next], p[v]));
  // Rounding can push the dot product of two unit vectors slightly past 1, where acos would return
  // NaN.
  return std::acos(std::clamp(dot(e1, e2), -1.0f, 1.0f));
}

// The angle of corner k of the face, or 0 when one of its three indices is out of range.
float corner_angle_at(std::span<const Position> p, std::span<const uint32_t> face, std::size_t k) {
  const std::size_t n = face.size();
  const uint32_t v = face[k];
  // Adding n before subtracting keeps the unsigned value from wrapping at corner 0: with n = 4 and
  // k = 0 this gives 3, the last corner.
  const uint32_t prev = face[(k + n - 1) % n];
  const uint32_t next = face[(k + 1) % n];
  if (v >= p.size() || prev >= p.size() || next >= p.size()) return 0.0f;
  return corner_angle(p, prev, v, next);
}

// Puts the smaller index in the high half, so both directions of an edge share one key: 5-2 and
// 2-5 both give (2 << 32) | 5.
uint64_t edge_key(uint32_t a, uint32_t b) {
  const uint32_t lo = std::min(a, b);
  const uint32_t hi = std::max(a, b);
  return (uint64_t{lo} << 32) | hi;
}

// Position of the first occurrence of v in the face, or -1. If a face repeats a vertex, the later
// occurrences are not seen.
std::ptrdiff_t find(std::span<const uint32_t> face, uint32_t v) {
  const auto it = std::find(face.begin(), face.end(), v);
  return it == face.end() ? -1 : it - face.begin();
}

uint32_t saturate_u32(std::size_t v) {
  return v > kMaxIndex ? kMaxIndex : static_cast<uint32_t>(v);
}

enum class BoxAxis { X, Y, Z };

// Picks the axis with the largest absolute component. Ties go to X before Y and Y before Z, so a
// zero normal gives X.
BoxAxis box_axis(const Normal& n) {
  const float ax = std::fabs(n[0]);
  const float ay = std::fabs(n[1]);
  const float az = std::fabs(n[2]);
  if (az <= ax && ay <= ax) return BoxAxis::X;
  if (ay >= az) return BoxAxis::Y;
  return BoxAxis::Z;
}

// Projects along the chosen axis by dropping that coordinate and scaling the other two.
Uv box_uv(BoxAxis axis, const Position& p, float s) {
  switch (axis) {
    case BoxAxis::X: return {p[1] * s, p[2] * s};
    case BoxAxis::Y: return {p[0] * s, p[2] * s};
    case BoxAxis::Z: return {p[0] * s, p[1] * s};
  }
  return {0, 0};
}

bool in_range(std::span<const uint32_t> face, std::size_t count) {
  return std::all_of(face.begin(), face.end(), [&](uint32_t v) { return v < count; });
}

}  // namespace

// Sums one term per edge, wrapping from the last corner to the first, so the direction follows the
// winding. For the unit square (0,0), (1,0), (1,1), (0,1) at z = 0, only the edge from (1,1) to
// (0,1) adds to z, giving 2, which normalises to +Z.
Normal face_normal(std::span<const Position> positions, std::span<const uint32_t> face) {
  Normal n{0, 0, 0};
  const std::size_t count = face.size();
  for (std::size_t k = 0; k < count; ++k) {
    const uint32_t i = face[k];
    const uint32_t j = face[(k + 1) % count];
    if (i >= positions.size() || j >= positions.size()) continue;
    const Position& a = positions[i];
    const Position& b = positions[j];
    n[0] = std::fma(a[1] - b[1], a[2] + b[2], n[0]);
    n[1] = std::fma(a[2] - b[2], a[0] + b[0], n[1]);
    n[2] = std::fma(a[0] - b[0], a[1] + b[1], n[2]);
  }
  return normalize_or_zero(n);
}

std::vector<Normal> face_normals(const Mesh& mesh) {
  std::vector<Normal> out;
  out.reserve(mesh.faces.size());
  for (const auto& face : mesh.faces) out.push_back(face_normal(mesh.positions, face));
  return out;
}

// Weighting by angle keeps the result independent of how a flat area is cut up: a 90 degree corner
// counts the same as two coplanar 45 degree ones. A position used by no face keeps a zero normal.
std::vector<Normal> vertex_normals(const Mesh& mesh) {
  const std::span<const Position> p = mesh.positions;
  std::vector<Normal> acc(p.size(), Normal{0, 0, 0});
  for (const auto& face : mesh.faces) {
    const Normal n = face_normal(p, face);
    for (std::size_t k = 0; k < face.size(); ++k) {
      const uint32_t v = face[k];
      if (v >= p.size()) continue;
      add_weighted(acc[v], corner_angle_at(p, face, k), n);
    }
  }
  for (auto& a : acc) a = normalize_or_zero(a);
  return acc;
}

std::vector<Normal> corner_normals(const Mesh& mesh, float angle_degrees) {
  const std::span<const Position> p = mesh.positions;
  const auto& faces = mesh.faces;
  const std::vector<Normal> normals = face_normals(mesh);

  // Undirected edge -> the faces that use it, once per use. Looked up only.
  std::unordered_map<uint64_t, std::vector<std::size_t>> edges;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const auto& face = faces[f];
    for (std::size_t k = 0; k < face.size(); ++k) {
      edges[edge_key(face[k], face[(k + 1) % face.size()])].push_back(f);
    }
  }

  // Cosine falls as the angle grows, so a dot product at or above this threshold means the normals
  // are within the angle. For 30 degrees the threshold is about 0.866.
  const float threshold = std::cos(angle_degrees * 0.017453292f);
  const auto smooth_faces = [&](uint32_t a, uint32_t b) -> const std::vector<std::size_t>* {
    const auto it = edges.find(edge_key(a, b));
    // Only an edge with exactly two uses can be smooth; a border edge, or one used three or more
    // times, acts as sharp.
    if (it == edges.end() || it->second.size() != 2) return nullptr;
    const std::size_t f = it->second[0];
    const std::size_t g = it->second[1];
    if (f >= faces.size() || g >= faces.size()) return nullptr;
    return dot(normals[f], normals[g]) >= threshold ? &it->second : nullptr;
  };

  std::vector<Normal> out;
  std::vector<std::size_t> gathered;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const uint32_t v : faces[f]) {
      // The list starts with the corner's own face and doubles as a work queue. It grows inside
      // the loop, so it is walked by index: push_back may reallocate and invalidate iterators.
      gathered.assign(1, f);
      for (std::size_t i = 0; i < gathered.size(); ++i) {
        const std::size_t g = gathered[i];
        if (g >= faces.size() || faces[g].empty()) continue;
        const std::span<const uint32_t> face = faces[g];
        const std::ptrdiff_t k = find(face, v);
        if (k < 0) continue;
        const std::size_t n = face.size();
        const uint32_t around[2] = {face[(k + n - 1) % n], face[(k + 1) % n]};
        for (const uint32_t u : around) {
          const auto* shared = smooth_faces(v, u);
          if (!shared) continue;
          for (const std::size_t h : *shared) {
            // Adding each face once stops the walk when it comes full circle around a vertex, and
            // keeps a face from being weighted twice.
            if (std::find(gathered.begin(), gathered.end(), h) == gathered.end()) {
              gathered.push_back(h);
            }
          }
        }
      }
      Normal sum{0, 0, 0};
      for (const std::size_t g : gathered) {
        const std::span<const uint32_t> face = faces[g];
        const std::ptrdiff_t k = find(face, v);
        const float angle = k < 0 ? 0.0f : corner_angle_at(p, face, static_cast<std::size_t>(k));
        add_weighted(sum, angle, normals[g]);
      }
      // One entry is pushed per corner, even for faces with bad indices, because the split looks
      // normals up by global corner number.
      out.push_back(normalize_or_zero(sum));
    }
  }
  return out;
}

SplitMesh split_corners(const Mesh& mesh, Shading shading, float uv_scale) {
  return split_corners_impl(mesh, shading, uv_scale);
}

SplitMesh split_corners_with_uvs(const Mesh& mesh, Shading shading, std::span<const Uv> uvs) {
  return split_corners_impl(mesh, shading, uvs);
}

// Flat shading leaves the smooth list empty, Smooth fills it per position and SmoothAngle per
// corner. The UV variant holds either a scale or a span, so exactly one of the two pointers below
// is non-null.
SplitMesh split_corners_impl(const Mesh& mesh, Shading shading, UvSource uvs) {
  const std::span<const Position> p = mesh.positions;
  const std::vector<Normal> flat = face_normals(mesh);
  std::vector<Normal> smooth;
  if (std::holds_alternative<Shading::Smooth>(shading.value)) {
    smooth = vertex_normals(mesh);
  } else if (const auto* a = std::get_if<Shading::SmoothAngle>(&shading.value)) {
    smooth = corner_normals(mesh, a->angle_degrees);
  }
  const bool is_flat = std::holds_alternative<Shading::Flat>(shading.value);
  const bool per_corner = std::holds_alternative<Shading::SmoothAngle>(shading.value);
  const float* scale = std::get_if<float>(&uvs);
  const auto* given = std::get_if<std::span<const Uv>>(&uvs);

  SplitMesh out;
  std::size_t corner = 0;  // global corner index of the face's first corner
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    const std::size_t first_corner = corner;
    // Advances before the skip below, so skipped faces still use up corner numbers. If a quad is
    // left out first, the next face still starts at 4, matching the corner normals.
    corner += face.size();
    // A face that reaches outside the positions is left out whole, so that the fan
    // below only spans corners that were emitted.
    if (!in_range(face, p.size())) continue;

    const Normal& n = flat[f];
    // Must be read before the face's corners are appended, as it is the index of the first of
    // them.
    const uint32_t base = saturate_u32(out.positions.size());
    const BoxAxis axis = box_axis(n);
    for (std::size_t k = 0; k < face.size(); ++k) {
      const uint32_t v = face[k];
      const std::size_t emitted = out.positions.size();
      out.positions.push_back(p[v]);
      // Smooth normals go by position, angle-limited ones by corner.
      const std::size_t at = per_corner ? first_corner + k : v;
      out.normals.push_back(is_flat || at >= smooth.size() ? n : smooth[at]);
      if (scale) {
        out.uvs.push_back(box_uv(axis, p[v], *scale));
      } else {
        // Given UVs are indexed by emitted corner, so a skipped face consumes none of them.
        // Corners past the end of the span get zero.
        out.uvs.push_back(emitted < given->size() ? (*given)[emitted] : Uv{0, 0});
      }
    }
    // Fans out from the first corner: a quad with base 8 gives (8, 9, 10) and (8, 10, 11). Writing
    // k + 1 < size avoids unsigned wrap on an empty face, and faces under three corners give no
    // triangles though their corners are still emitted.
    for (std::size_t k = 1; k + 1 < face.size(); ++k) {
      out.triangles.push_back({base, saturate_u32(std::size_t{base} + k),
                               saturate_u32(std::size_t{base} + k + 1)});
    }
  }
  return out;
}

}  // namespace evaluator::normals
