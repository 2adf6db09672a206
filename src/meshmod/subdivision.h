#pragma once
// Catmull-Clark subdivision over a half-edge polygon mesh, and the limit surface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "meshmod/mesh.h"

namespace evaluator {

// A half-edge polygon mesh with a position per vertex. Vertices, edges and faces are
// dense indices in creation order; edge e owns halfedges 2e and 2e + 1. Move-only.
class PolyMesh {
 public:
  PolyMesh();
  PolyMesh(PolyMesh&&) noexcept;
  PolyMesh& operator=(PolyMesh&&) noexcept;
  ~PolyMesh();

  std::size_t vertex_count() const;
  std::size_t edge_count() const;
  std::size_t face_count() const;

  struct Impl;

 private:
  friend struct PolyAccess;
  std::unique_ptr<Impl> impl_;
};

// Validates the faces (at least three corners, indices inside the positions, no corner
// repeated as its next neighbour, no directed edge used twice) and builds the half-edge
// mesh: vertex i is positions[i], faces are added in order.
Result<PolyMesh> to_poly(const Mesh& mesh);

// Positions in vertex order; faces in face order, corners around each face's loop.
Result<Mesh> from_poly(const PolyMesh& poly);

// Catmull-Clark subdivision in place, `levels` times. Each level keeps the old vertices
// (moved to their vertex points), then adds one vertex per edge in edge order, then one per
// face in face order; a face of k corners becomes k quads, corner by corner around its
// loop, each starting at its old corner. Boundary edges give midpoints, boundary vertices
// 2/3 of themselves and 1/6 of each boundary neighbour. Fails with Topology when the
// library refuses a face or the result would not fit its indices.
std::optional<Error> catmull_clark(PolyMesh& poly, uint32_t levels);

// The limit position of an interior vertex of a quad mesh.
Result<Position> limit_position(const PolyMesh& poly, uint32_t vertex);

// The corner of `face` half way round its loop from `vertex` (the opposite corner of a
// quad); position 0 stands in when `vertex` is not a corner, and a face without corners
// gives `vertex` itself.
uint32_t diagonal_vertex(const PolyMesh& poly, uint32_t face, uint32_t vertex);

// Moves every interior vertex to its limit position; boundary and isolated vertices stay.
std::optional<Error> project_to_limit(PolyMesh& poly);

// The whole subdivision modifier: levels 0 copies the mesh unchanged, otherwise
// to_poly, catmull_clark, project_to_limit for Project, from_poly.
Result<Mesh> subdivide(const Mesh& mesh, const modifier::Subdivision& subdivision);

}  // namespace evaluator
