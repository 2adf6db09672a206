#pragma once
// Precomputed Catmull-Clark subdivision of one control mesh: sparse stencils from the
// input vertices to every output vertex, so that re-posing a subdivided object costs one
// weighted sum per output vertex.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "meshmod/mesh.h"
#include "meshmod/subdivision.h"

namespace evaluator {

struct StencilPair {
  uint32_t index = 0;
  float weight = 0;
  friend bool operator==(const StencilPair&, const StencilPair&) = default;
};
using Stencil = std::vector<StencilPair>;

struct SubdivisionStep {
  uint32_t levels = 0;
  LimitSurface limit = LimitSurface::Project;
};

namespace subdivision {

// The accumulator of one stencil row: weights by index, drained sorted by index.
class RowMap {
 public:
  void accumulate(uint32_t index, float weight);
  Stencil drain();
  std::size_t size() const { return touched_.size(); }

 private:
  std::vector<float> weights_;
  std::vector<uint8_t> present_;
  std::vector<uint32_t> touched_;
};

std::vector<Stencil> face_point_stencils(const PolyView& mesh);
std::vector<Stencil> edge_point_stencils(const PolyView& mesh, std::span<const Stencil> face_stencils);
std::vector<Stencil> vertex_point_stencils(const PolyView& mesh, std::span<const Stencil> face_stencils,
                                           std::span<const Stencil> edge_stencils);
std::vector<Stencil> limit_stencils(const PolyView& mesh);
// Each local stencil re-expressed through the previous ones.
std::vector<Stencil> compose(std::span<const Stencil> local, std::span<const Stencil> previous);
// For each face of the split mesh, the parent of the face whose face point it contains.
std::vector<uint32_t> child_provenance(const PolyView& split, uint32_t first_face_point,
                                       std::span<const uint32_t> previous_parents);
// The corner half way round the face's loop from `vertex`.
uint32_t diagonal_vertex(const PolyView& mesh, uint32_t face, uint32_t vertex);

}  // namespace subdivision

class SubdivisionOperator {
 public:
  // Stands for the steps in order (levels 0 skipped); `covered` is kept for the caller.
  // Fails when the mesh cannot become a half-edge mesh, a split fails, or the result would
  // pass the evaluator's output budget in vertices, face corners or stencil pairs.
  static Result<SubdivisionOperator> build(const Mesh& mesh, std::span<const SubdivisionStep> steps,
                                           std::size_t covered);

  // The smooth stencils over `positions` (indices past the list skipped) and the faces.
  Mesh apply(std::span<const Position> positions) const;
  // The linear stencils over `values`; a missing value counts as nothing.
  std::vector<float> interpolate_weights(std::span<const float> values) const;

  const std::vector<Stencil>& stencils() const { return stencils_; }
  const std::vector<Stencil>& linear_stencils() const { return linear_stencils_; }
  const std::vector<std::vector<uint32_t>>& faces() const { return faces_; }
  const std::vector<uint32_t>& face_parents() const { return face_parents_; }
  std::size_t input_vertex_count() const { return input_vertex_count_; }
  std::size_t covered() const { return covered_; }

 private:
  std::vector<Stencil> stencils_;
  std::vector<Stencil> linear_stencils_;
  std::vector<std::vector<uint32_t>> faces_;
  std::vector<uint32_t> face_parents_;
  std::size_t input_vertex_count_ = 0;
  std::size_t covered_ = 0;
};

}  // namespace evaluator
