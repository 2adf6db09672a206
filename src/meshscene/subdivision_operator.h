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

// Rows of stencils stored back to back.
class StencilTable {
 public:
  std::size_t size() const { return offsets_.size() - 1; }
  bool empty() const { return size() == 0; }
  std::span<const StencilPair> operator[](std::size_t row) const {
    return std::span(pairs_).subspan(offsets_[row], offsets_[row + 1] - offsets_[row]);
  }
  std::size_t pair_count() const { return pairs_.size(); }
  void push_back(std::span<const StencilPair> row);
  // Opens a row; pairs added with `add` belong to it until the next one.
  void begin_row() { offsets_.push_back(offsets_.back()); }
  void add(uint32_t index, float weight) {
    pairs_.push_back({index, weight});
    ++offsets_.back();
  }
  void append(const StencilTable& other);
  void reserve(std::size_t rows, std::size_t pairs) {
    offsets_.reserve(rows + 1);
    pairs_.reserve(pairs);
  }
  // The last row's weights divided by `d`.
  void divide_last(float d);
  friend bool operator==(const StencilTable&, const StencilTable&) = default;

 private:
  std::vector<std::size_t> offsets_{0};
  std::vector<StencilPair> pairs_;
};

struct SubdivisionStep {
  uint32_t levels = 0;
  LimitSurface limit = LimitSurface::Project;
};

namespace subdivision {

// The accumulator of one stencil row: weights by index, drained sorted by index.
class RowMap {
 public:
  void accumulate(uint32_t index, float weight);
  // The row sorted by index, appended to `out` as its last row; the map is left empty.
  void drain_into(StencilTable& out);
  std::size_t size() const { return touched_.size(); }

 private:
  std::vector<float> weights_;
  std::vector<uint8_t> present_;
  std::vector<uint32_t> touched_;
};

StencilTable face_point_stencils(const PolyView& mesh);
StencilTable edge_point_stencils(const PolyView& mesh, const StencilTable& face_stencils);
StencilTable vertex_point_stencils(const PolyView& mesh, const StencilTable& face_stencils,
                                   const StencilTable& edge_stencils);
StencilTable limit_stencils(const PolyView& mesh);
// Each local stencil re-expressed through the previous ones.
StencilTable compose(const StencilTable& local, const StencilTable& previous);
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
  // pass the evaluator's output budget in vertices, face corners or stencil pairs (counted
  // over all steps before any is built, and named with their total levels).
  static Result<SubdivisionOperator> build(const Mesh& mesh, std::span<const SubdivisionStep> steps,
                                           std::size_t covered);

  // The smooth stencils over `positions` (indices past the list skipped) and the faces.
  Mesh apply(std::span<const Position> positions) const;
  // The linear stencils over `values`; a missing value counts as nothing.
  std::vector<float> interpolate_weights(std::span<const float> values) const;

  const StencilTable& stencils() const { return stencils_; }
  const StencilTable& linear_stencils() const { return linear_stencils_; }
  const std::vector<std::vector<uint32_t>>& faces() const { return faces_; }
  const std::vector<uint32_t>& face_parents() const { return face_parents_; }
  std::size_t input_vertex_count() const { return input_vertex_count_; }
  std::size_t covered() const { return covered_; }

 private:
  StencilTable stencils_;
  StencilTable linear_stencils_;
  std::vector<std::vector<uint32_t>> faces_;
  std::vector<uint32_t> face_parents_;
  std::size_t input_vertex_count_ = 0;
  std::size_t covered_ = 0;
};

}  // namespace evaluator
