/*
 * Turns a list of subdivision steps into tables of weights, so that moved vertices can be
 * subdivided again by weighted sums, without redoing the topology. build converts the mesh to
 * half-edges and, level by level, makes rows for the old vertices, edges and faces, composes them
 * with the tables so far and then splits the topology. Every row refers to vertices of the input
 * mesh, and its place in the table is the number of an output vertex. Two tables with the same row
 * order are kept: a smooth one for apply and a linear one for interpolate_weights. The rows of a
 * level must be made before its split, because they describe the mesh as it was.
 */
#include "meshscene/subdivision_operator.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "meshmod/index.h"
#include "meshmod/stack.h"

namespace evaluator {

namespace {


// Counts above 65535 are treated as 65535, so a face with 70000 corners gives each one a weight of
// 1 / 65535.
float count_f32(std::size_t n) { return static_cast<float>(std::min<std::size_t>(n, 65535)); }

// One row per vertex that takes the vertex itself at weight 1: the starting point for composing,
// and the rule for vertices that do not move.
StencilTable identity_rows(std::size_t n) {
  StencilTable rows;
  rows.reserve(n, n);
  for (std::size_t i = 0; i < n; ++i) {
    rows.begin_row();
    rows.add(saturate_index(i), 1.0f);
  }
  return rows;
}

std::vector<uint32_t> iota(std::size_t n) {
  std::vector<uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = saturate_index(i);
  return out;
}

bool has_face(const PolyView& m, uint32_t h) { return m.halfedge_faces[h] != PolyView::none; }
// The two halves of edge e are 2e and 2e + 1, so flipping the lowest bit gives the other half: 6
// and 7 both belong to edge 3. A missing face on either side makes it a border edge.
bool is_boundary_edge(const PolyView& m, uint32_t h) { return !has_face(m, h) || !has_face(m, h ^ 1u); }

// Every step's levels together, as the one subdivision the operator stands for.
Error over_budget(std::span<const SubdivisionStep> steps) {
  uint64_t total = 0;
  // The sum is held at the 32-bit maximum so that the cast below can't wrap to a small level count
  // in the message.
  for (const SubdivisionStep& step : steps) total = std::min<uint64_t>(total + step.levels, UINT32_MAX);
  return Error{error::OutputBudget{output_budget, modifier::Subdivision{static_cast<uint32_t>(total), LimitSurface::Project}}};
}

// compose, stopping once the result holds more pairs than `budget`.
std::optional<StencilTable> compose_within(const StencilTable& local, const StencilTable& previous, uint64_t budget) {
  // One map serves all rows; drain_into empties it after each, so nothing is carried from one row
  // to the next.
  subdivision::RowMap row;
  StencilTable out;
  out.reserve(local.size(), local.pair_count() * 4);
  for (std::size_t r = 0; r < local.size(); ++r) {
    for (const StencilPair& de : local[r]) {
      // A pair that points past the previous table adds nothing, and the remaining weights are not
      // scaled up to make up for it.
      if (de.index >= previous.size()) continue;
      // Weights multiply along the chain and add up per input vertex. Half of a row {0: 1} plus
      // half of a row {0: 0.5, 1: 0.5} gives {0: 0.75, 1: 0.25}.
      for (const StencilPair& gw : previous[de.index]) row.accumulate(gw.index, gw.weight * de.weight);
    }
    row.drain_into(out);
    // Checked after every row, so the table goes over the budget by one row at most before the
    // work stops.
    if (out.pair_count() > budget) return std::nullopt;
  }
  return out;
}

// The counts of every level are known before any is built: each level adds a vertex per
// edge and face, and turns every corner into a quad.
std::optional<Error> past_budget(const PolyView& mesh, std::span<const SubdivisionStep> steps) {
  uint64_t vertices = mesh.vertex_count(), edges = mesh.edge_count(), faces = mesh.face_count();
  uint64_t corners = mesh.corners.size();
  for (const SubdivisionStep& step : steps) {
    // Without faces there are no corners to multiply, so a huge level count would only spin here;
    // the loop ends at once instead.
    for (uint32_t level = 0; level < step.levels && faces > 0; ++level) {
      // The order of these four updates matters, since each reads counts of the level before. A
      // single quad with 4 vertices, 4 edges and 4 corners becomes 9 vertices, 12 edges, 4 faces
      // and 16 corners.
      vertices = vertices + edges + faces;
      edges = 2 * edges + corners;
      faces = corners;
      corners = 4 * corners;
      if (vertices > output_budget || corners > output_budget) return over_budget(steps);
    }
  }
  return std::nullopt;
}

// The order is fixed: old vertices, then edge points, then face points. child_provenance finds
// face points by this numbering.
StencilTable concat(StencilTable a, const StencilTable& b, const StencilTable& c) {
  a.append(b);
  a.append(c);
  return a;
}

}  // namespace

void StencilTable::push_back(std::span<const StencilPair> row) {
  begin_row();
  for (const StencilPair& p : row) add(p.index, p.weight);
}

void StencilTable::append(const StencilTable& other) {
  for (std::size_t r = 0; r < other.size(); ++r) push_back(other[r]);
}

// The last row starts at the second to last offset, so at least one row must have been begun.
void StencilTable::divide_last(float d) {
  for (std::size_t i = offsets_[offsets_.size() - 2]; i < pairs_.size(); ++i) pairs_[i].weight = pairs_[i].weight / d;
}

namespace subdivision {

// Weights lie in a plain array indexed by vertex, with a list of the entries in use. Growth at
// least doubles the array: index 5 with 4 entries makes it 8.
void RowMap::accumulate(uint32_t index, float weight) {
  if (index >= weights_.size()) {
    const std::size_t size = std::max<std::size_t>(std::size_t{index} + 1, weights_.size() * 2);
    weights_.resize(size, 0.0f);
    present_.resize(size, 0);
  }
  if (!present_[index]) {
    present_[index] = 1;
    // Draining clears only the flag, so the weight of an earlier row may still be here and has to
    // be reset on first use.
    weights_[index] = 0.0f;
    touched_.push_back(index);
  }
  weights_[index] = weights_[index] + weight;
}

void RowMap::drain_into(StencilTable& out) {
  // Sorting gives a row the same pair order however it was gathered, which keeps the float sums in
  // apply repeatable.
  std::sort(touched_.begin(), touched_.end());
  // Begun even when nothing was gathered, as an omitted row would shift the number of every output
  // vertex after it.
  out.begin_row();
  for (uint32_t i : touched_) {
    out.add(i, weights_[i]);
    present_[i] = 0;
  }
  touched_.clear();
}

// The face point is the mean of the corners. A vertex that appears twice in a face gets two pairs
// here; compose adds them up.
StencilTable face_point_stencils(const PolyView& mesh) {
  StencilTable out;
  out.reserve(mesh.face_count(), mesh.corners.size());
  for (uint32_t f = 0; f < mesh.face_count(); ++f) {
    const auto corners = mesh.corners_of(f);
    const float w = 1.0f / count_f32(corners.size());
    out.begin_row();
    for (uint32_t c : corners) out.add(c, w);
  }
  return out;
}

// An inner edge takes a quarter of each end and of each adjoining face point. Between two quads an
// end gets 0.25 + 2 * 0.0625 = 0.375 and each of the four other corners 0.0625, which adds up to
// 1.
StencilTable edge_point_stencils(const PolyView& mesh, const StencilTable& face_stencils) {
  RowMap row;
  StencilTable out;
  out.reserve(mesh.edge_count(), mesh.edge_count() * 6);
  const auto add_face = [&](uint32_t f) {
    if (f >= face_stencils.size()) return;
    for (const StencilPair& p : face_stencils[f]) row.accumulate(p.index, p.weight * 0.25f);
  };
  for (uint32_t e = 0; e < mesh.edge_count(); ++e) {
    const uint32_t h0 = 2 * e, h1 = 2 * e + 1;
    const uint32_t a = mesh.halfedge_heads[h0], b = mesh.halfedge_heads[h1];
    if (has_face(mesh, h0) && has_face(mesh, h1)) {
      row.accumulate(a, 0.25f);
      row.accumulate(b, 0.25f);
      add_face(mesh.halfedge_faces[h0]);
      add_face(mesh.halfedge_faces[h1]);
    } else {
      // A border edge uses its midpoint only, so the outline does not depend on the faces behind
      // it.
      row.accumulate(a, 0.5f);
      row.accumulate(b, 0.5f);
    }
    row.drain_into(out);
  }
  return out;
}

StencilTable vertex_point_stencils(const PolyView& mesh, const StencilTable& face_stencils,
                                   const StencilTable& edge_stencils) {
  RowMap row;
  StencilTable out;
  out.reserve(mesh.vertex_count(), mesh.vertex_count() * 9);
  for (uint32_t v = 0; v < mesh.vertex_count(); ++v) {
    const auto outgoing = mesh.outgoing_of(v);
    if (outgoing.empty()) {
      // A vertex without edges keeps itself.
      out.begin_row();
      out.add(v, 1.0f);
      continue;
    }
    const bool boundary =
        std::any_of(outgoing.begin(), outgoing.end(), [&](uint32_t h) { return is_boundary_edge(mesh, h); });
    // One border edge is enough to treat the vertex as border. It becomes the mean of itself and
    // its border edge midpoints; with two of them it keeps 2 / 3 and each neighbour along the
    // border gets 1 / 6.
    if (boundary) {
      row.accumulate(v, 1.0f);
      float count = 1.0f;
      for (uint32_t h : outgoing) {
        if (!is_boundary_edge(mesh, h)) continue;
        count = count + 1.0f;
        const uint32_t e = h / 2;
        if (e < edge_stencils.size()) {
          for (const StencilPair& p : edge_stencils[e]) row.accumulate(p.index, p.weight);
        }
      }
      row.drain_into(out);
      out.divide_last(count);
    } else {
      // Catmull-Clark weights for an inner vertex with n edges. With four quads around it the
      // vertex keeps 0.5 + 4 * 0.25 / 16 = 9 / 16, each edge neighbour gets 3 / 32 and each
      // diagonal one 1 / 64.
      const float n = count_f32(outgoing.size());
      const float nn = n * n;
      row.accumulate(v, (n + (-2.0f)) / n);
      for (uint32_t h : outgoing) {
        const uint32_t f = mesh.halfedge_faces[h];
        if (f == PolyView::none || f >= face_stencils.size()) continue;
        for (const StencilPair& p : face_stencils[f]) row.accumulate(p.index, p.weight / nn);
      }
      for (uint32_t h : outgoing) row.accumulate(mesh.halfedge_heads[h], 1.0f / nn);
      row.drain_into(out);
    }
  }
  return out;
}

// Steps half way round the face: in the loop 3 7 9 4, vertex 7 is at place 1 and gets place 3,
// vertex 4. A vertex not in the loop counts as place 0; an unknown or empty face gives the vertex
// back.
uint32_t diagonal_vertex(const PolyView& mesh, uint32_t face, uint32_t vertex) {
  if (face >= mesh.face_count()) return vertex;
  const auto loop = mesh.corners_of(face);
  if (loop.empty()) return vertex;
  const auto found = std::find(loop.begin(), loop.end(), vertex);
  const std::size_t p = found == loop.end() ? 0 : static_cast<std::size_t>(found - loop.begin());
  return loop[(p + loop.size() / 2) % loop.size()];
}

StencilTable limit_stencils(const PolyView& mesh) {
  RowMap row;
  StencilTable out;
  out.reserve(mesh.vertex_count(), mesh.vertex_count() * 9);
  for (uint32_t v = 0; v < mesh.vertex_count(); ++v) {
    const uint32_t stored = mesh.vertex_halfedge[v];
    // A vertex stays where it is when its stored half-edge has no face, so a border vertex is
    // recognised here only if that is the half-edge stored for it.
    if (stored == PolyView::none || !has_face(mesh, stored)) {
      out.begin_row();
      out.add(v, 1.0f);
      continue;
    }
    const auto outgoing = mesh.outgoing_of(v);
    const float n = count_f32(outgoing.size());
    // The shares n * n, 4 per neighbour and 1 per diagonal add up to n * n + 5n, which is d. For n
    // = 4 they are 16, 4 and 1 out of 36.
    const float d = (5.0f + n) * n;
    row.accumulate(v, (n * n) / d);
    for (uint32_t h : outgoing) row.accumulate(mesh.halfedge_heads[h], 4.0f / d);
    for (uint32_t h : outgoing) {
      const uint32_t f = mesh.halfedge_faces[h];
      if (f != PolyView::none) row.accumulate(diagonal_vertex(mesh, f, v), 1.0f / d);
    }
    row.drain_into(out);
  }
  return out;
}

StencilTable compose(const StencilTable& local, const StencilTable& previous) {
  // No pair count can exceed the largest 64-bit value, so the result is always there to
  // dereference.
  return *compose_within(local, previous, std::numeric_limits<uint64_t>::max());
}

std::vector<uint32_t> child_provenance(const PolyView& split, uint32_t first_face_point,
                                       std::span<const uint32_t> previous_parents) {
  std::vector<uint32_t> out(split.face_count(), 0);
  for (uint32_t f = 0; f < out.size(); ++f) {
    for (uint32_t x : split.corners_of(f)) {
      if (x < first_face_point) continue;
      // The distance from the first face point is the number of the face that was split, and
      // previous_parents takes it on to the authored face. For a quad's second level face points
      // start at 9 + 12 = 21, so corner 22 means face 1 of the first level. A face without a face
      // point keeps 0.
      const uint64_t k = uint64_t{x} - first_face_point;
      if (k < previous_parents.size()) out[f] = previous_parents[k];
      break;
    }
  }
  return out;
}

}  // namespace subdivision

Result<SubdivisionOperator> SubdivisionOperator::build(const Mesh& mesh, std::span<const SubdivisionStep> steps,
                                                       std::size_t covered) {
  using namespace subdivision;
  SubdivisionOperator op;
  op.input_vertex_count_ = mesh.positions.size();
  op.covered_ = covered;
  op.stencils_ = identity_rows(mesh.positions.size());
  op.face_parents_ = iota(mesh.faces.size());
  // With no levels at all the mesh never goes through the half-edge form: faces stay as authored,
  // no limit projection happens and no conversion error can arise.
  if (std::none_of(steps.begin(), steps.end(), [](const SubdivisionStep& s) { return s.levels > 0; })) {
    op.linear_stencils_ = op.stencils_;
    op.faces_ = mesh.faces;
    return op;
  }
  op.linear_stencils_ = op.stencils_;

  auto poly = to_poly(mesh);
  if (auto* e = std::get_if<Error>(&poly)) return std::move(*e);
  PolyMesh& work = std::get<PolyMesh>(poly);
  PolyView before = view(work);
  // Done before any table is built, so an excessive level count costs only a few additions.
  if (auto e = past_budget(before, steps)) return std::move(*e);

  for (const SubdivisionStep& step : steps) {
    if (step.levels == 0) continue;
    for (uint32_t level = 0; level < step.levels; ++level) {
      const uint64_t nv = before.vertex_count(), ne = before.edge_count();
      // Taken from the counts before the split; afterwards the old vertex and edge counts can no
      // longer be read from the view.
      const uint32_t first_face_point = saturate_index(nv + ne);

      const StencilTable faces = face_point_stencils(before);
      const StencilTable edges = edge_point_stencils(before, faces);
      auto smooth = compose_within(concat(vertex_point_stencils(before, faces, edges), edges, faces), op.stencils_,
                                   output_budget);
      // The counts may fit while the pairs do not, since each smoothing level spreads a row over
      // more input vertices.
      if (!smooth) return over_budget(steps);

      StencilTable linear_edges;
      linear_edges.reserve(ne, 2 * ne);
      // The linear rows leave old vertices in place and put new ones at plain midpoints and means,
      // so interpolated values stay within the range of the input values.
      for (uint32_t e = 0; e < ne; ++e) {
        linear_edges.begin_row();
        linear_edges.add(before.halfedge_heads[2 * e], 0.5f);
        linear_edges.add(before.halfedge_heads[2 * e + 1], 0.5f);
      }
      auto linear = compose_within(concat(identity_rows(nv), linear_edges, face_point_stencils(before)),
                                   op.linear_stencils_, output_budget);
      if (!linear) return over_budget(steps);
      op.stencils_ = std::move(*smooth);
      op.linear_stencils_ = std::move(*linear);

      if (auto e = split_topology(work)) return std::move(*e);
      // The split changes the mesh behind the old view, so a new one is taken before anything
      // reads the topology again.
      PolyView after = view(work);
      op.face_parents_ = child_provenance(after, first_face_point, op.face_parents_);
      before = std::move(after);
    }
    if (step.limit == LimitSurface::Project) {
      // Only the smooth table is projected, once per step after its last level. A later step then
      // subdivides the projected surface, while the linear weights are unaffected.
      auto projected = compose_within(limit_stencils(before), op.stencils_, output_budget);
      if (!projected) return over_budget(steps);
      op.stencils_ = std::move(*projected);
    }
  }

  auto back = from_poly(work);
  if (auto* e = std::get_if<Error>(&back)) return std::move(*e);
  // Only the faces are taken from the split mesh; output positions come from the tables in apply.
  op.faces_ = std::move(std::get<Mesh>(back).faces);
  return op;
}

// The positions may have moved since build, but must keep the numbering of the input mesh. A pair
// past their end is skipped, which leaves that output vertex with a partial sum.
Mesh SubdivisionOperator::apply(std::span<const Position> positions) const {
  Mesh out;
  out.positions.reserve(stencils_.size());
  for (std::size_t row = 0; row < stencils_.size(); ++row) {
    Position acc{0.0f, 0.0f, 0.0f};
    for (const StencilPair& p : stencils_[row]) {
      if (p.index >= positions.size()) continue;
      const Position& x = positions[p.index];
      acc[0] = acc[0] + p.weight * x[0];
      acc[1] = acc[1] + p.weight * x[1];
      acc[2] = acc[2] + p.weight * x[2];
    }
    out.positions.push_back(acc);
  }
  out.faces = faces_;
  return out;
}

std::vector<float> SubdivisionOperator::interpolate_weights(std::span<const float> values) const {
  std::vector<float> out;
  out.reserve(linear_stencils_.size());
  for (std::size_t row = 0; row < linear_stencils_.size(); ++row) {
    // Adding to -0.0 leaves the first term exactly as it is, sign of zero included, where a start
    // of +0.0 would turn -0.0 into +0.0.
    float acc = -0.0f;
    for (const StencilPair& p : linear_stencils_[row]) {
      if (p.index < values.size()) acc = acc + p.weight * values[p.index];
    }
    out.push_back(acc);
  }
  return out;
}

}  // namespace evaluator
