#pragma once
// Catmull-Clark subdivision over a half-edge polygon mesh, and the limit surface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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

// One topology split of the same numbering as a level of catmull_clark: every old vertex
// kept where it is, then one vertex per edge, then one per face (both at the origin), each
// face replaced by its corner quads. Positions are the caller's to compute.
std::optional<Error> split_topology(PolyMesh& poly);

// A plain copy of a half-edge mesh's connectivity. Half-edge h belongs to edge h / 2.
// Lists are indexed by vertex, half-edge or face; `none` marks a missing entry.
struct PolyView {
  static constexpr uint32_t none = 0xffffffffu;
  std::vector<uint32_t> halfedge_heads;    // the vertex each half-edge points to
  std::vector<uint32_t> halfedge_faces;    // its face, none on the boundary
  std::vector<uint32_t> vertex_halfedge;   // each vertex's stored outgoing half-edge
  std::vector<uint32_t> outgoing_offsets;  // vertex v's outgoing half-edges are
  std::vector<uint32_t> outgoing;          //   outgoing[offsets[v] .. offsets[v + 1]], rotational order
  std::vector<uint32_t> corner_offsets;    // face f's corners are
  std::vector<uint32_t> corners;           //   corners[offsets[f] .. offsets[f + 1]], loop order

  std::span<const uint32_t> outgoing_of(uint32_t v) const {
    return std::span(outgoing).subspan(outgoing_offsets[v], outgoing_offsets[v + 1] - outgoing_offsets[v]);
  }
  std::span<const uint32_t> corners_of(uint32_t f) const {
    return std::span(corners).subspan(corner_offsets[f], corner_offsets[f + 1] - corner_offsets[f]);
  }
  std::size_t vertex_count() const { return vertex_halfedge.size(); }
  std::size_t edge_count() const { return halfedge_heads.size() / 2; }
  std::size_t face_count() const { return corner_offsets.empty() ? 0 : corner_offsets.size() - 1; }
};

PolyView view(const PolyMesh& poly);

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
