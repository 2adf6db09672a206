#pragma once
// An object's analytic shape, its tessellation into polygons and its surface at
// parameters (u, v) in 0..1. Coordinates are the object's own; z is the axis.

#include <array>
#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

#include "meshdoc/cage_mesh.h"

namespace mesh {

using Vec3 = std::array<float, 3>;

struct ShapeEdge {
  Vec3 center{};
  Vec3 extent{};   // half the cross-section
  Vec3 tangent{};  // in units of the distance between consecutive centres
  friend bool operator==(const ShapeEdge&, const ShapeEdge&) = default;
};

struct SurfacePoint {
  Vec3 position{};
  Vec3 du{};  // derivative along u
  Vec3 dv{};  // derivative along v
};

namespace shape_kind {
struct Sphere {
  float radius = 0;
  friend bool operator==(const Sphere&, const Sphere&) = default;
};
struct Plane {
  float half_x = 0;
  float half_y = 0;
  friend bool operator==(const Plane&, const Plane&) = default;
};
struct Cylinder {
  float radius = 0;
  float half_height = 0;
  friend bool operator==(const Cylinder&, const Cylinder&) = default;
};
struct Strip {
  std::vector<ShapeEdge> edges;
  friend bool operator==(const Strip&, const Strip&) = default;
};
}  // namespace shape_kind

struct ShapeKind {
  using Sphere = shape_kind::Sphere;
  using Plane = shape_kind::Plane;
  using Cylinder = shape_kind::Cylinder;
  using Strip = shape_kind::Strip;
  std::variant<Sphere, Plane, Cylinder, Strip> value;

  // `index` picks a strip's span (edges index and index + 1); nothing only for a strip
  // span that does not exist.
  std::optional<Vec3> point_at(std::size_t index, float u, float v) const;
  std::optional<SurfacePoint> surface_at(std::size_t index, float u, float v) const;

  friend bool operator==(const ShapeKind&, const ShapeKind&) = default;
};

struct Shape {
  ShapeKind kind;
  std::optional<float> tolerance;  // object units; scene loading uses 0.01 without one

  // Polygons within the sagitta limit (half a positive finite tolerance, else 0.005),
  // wound counter-clockwise seen from outside. A strip of under two edges gives nothing.
  CageMesh tessellate(float tolerance) const;
  std::optional<Vec3> point_at(std::size_t index, float u, float v) const { return kind.point_at(index, u, v); }
  std::optional<SurfacePoint> surface_at(std::size_t index, float u, float v) const {
    return kind.surface_at(index, u, v);
  }

  friend bool operator==(const Shape&, const Shape&) = default;
};

// The segment count of a circle of radius r under the sagitta limit s: 3 to 256.
uint32_t circle_segments(float r, float s);

}  // namespace mesh
