#pragma once
// Face, vertex and corner normals, and the split of a polygon mesh into render-ready
// corners with normals, UVs and a triangle list.

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "meshmod/mesh.h"

namespace evaluator::normals {

// A unit vector, or zero where the direction is undefined.
using Normal = std::array<float, 3>;
using Uv = std::array<float, 2>;

// How the split computes corner normals.
struct Shading {
  struct Flat {
    friend bool operator==(const Flat&, const Flat&) = default;
  };
  struct Smooth {
    friend bool operator==(const Smooth&, const Smooth&) = default;
  };
  // Smooth across edges whose faces meet within the angle, in degrees.
  struct SmoothAngle {
    float angle_degrees = 0;
    friend bool operator==(const SmoothAngle&, const SmoothAngle&) = default;
  };

  Shading(Flat v) : value(v) {}
  Shading(Smooth v) : value(v) {}
  Shading(SmoothAngle v) : value(v) {}

  std::variant<Flat, Smooth, SmoothAngle> value;
  friend bool operator==(const Shading&, const Shading&) = default;
};

// One entry per emitted corner in the first three lists; triangles index them.
struct SplitMesh {
  std::vector<Position> positions;
  std::vector<Normal> normals;
  std::vector<Uv> uvs;
  std::vector<std::array<uint32_t, 3>> triangles;
  friend bool operator==(const SplitMesh&, const SplitMesh&) = default;
};

// A box-projection scale, or UVs given per emitted corner.
using UvSource = std::variant<float, std::span<const Uv>>;

// Newell's normal of one polygon; pairs with an index past the positions are skipped.
Normal face_normal(std::span<const Position> positions, std::span<const uint32_t> face);
std::vector<Normal> face_normals(const Mesh& mesh);
// Corner-angle weighted, one per position.
std::vector<Normal> vertex_normals(const Mesh& mesh);
// One per face corner, in face order, smoothed across edges within the angle.
std::vector<Normal> corner_normals(const Mesh& mesh, float angle_degrees);

SplitMesh split_corners(const Mesh& mesh, Shading shading, float uv_scale);
SplitMesh split_corners_with_uvs(const Mesh& mesh, Shading shading, std::span<const Uv> uvs);
SplitMesh split_corners_impl(const Mesh& mesh, Shading shading, UvSource uvs);

}  // namespace evaluator::normals
