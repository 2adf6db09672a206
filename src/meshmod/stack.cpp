/*
 * Runs a list of modifier steps over a polygon mesh and holds the code of several of those
 * modifiers. evaluate takes the leading steps whose stage is reached, bounds the output of each
 * from the current counts, and applies it to the result of the step before. Sizes are computed
 * with saturating arithmetic, so a huge count compares as too large instead of wrapping to a small
 * number. solidify and fill_holes share one notion of an open edge: a face runs a to b and no face
 * runs b to a. mirror, solidify and array also return provenance maps, which have to grow in step
 * with the output lists.
 */
#include "meshmod/stack.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "meshmod/bevel.h"
#include "meshmod/index.h"
#include "meshmod/normals.h"
#include "meshmod/subdivision.h"

namespace evaluator {

namespace {

constexpr uint32_t kMaxU32 = std::numeric_limits<uint32_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

uint64_t sat_add(uint64_t a, uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }
// The division tests for overflow before multiplying; the zero check keeps it from dividing by
// zero.
uint64_t sat_mul(uint64_t a, uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kMaxU64 / b ? kMaxU64 : a * b;
}

uint64_t corner_count(const Mesh& mesh) {
  uint64_t n = 0;
  for (const auto& face : mesh.faces) n += face.size();
  return n;
}

// Packs an edge into one key with the start in the high half, so 1 to 2 and 2 to 1 give different
// keys.
uint64_t directed(uint32_t a, uint32_t b) { return (uint64_t{a} << 32) | b; }

// The modulo adds the closing edge from the last vertex back to the first. A two-vertex face
// therefore yields both directions of its edge.
std::unordered_set<uint64_t> directed_edges(const Mesh& mesh) {
  std::unordered_set<uint64_t> edges;
  for (const auto& face : mesh.faces) {
    for (std::size_t j = 0; j < face.size(); ++j) {
      edges.insert(directed(face[j], face[(j + 1) % face.size()]));
    }
  }
  return edges;
}

// The identity map, used as the provenance of output that starts as a plain copy of the input.
std::vector<uint32_t> iota(std::size_t n) {
  std::vector<uint32_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = saturate_index(i);
  return out;
}

// Each level turns every corner into a quad; new vertices are fewer than corners.
uint64_t subdivision_bound(uint64_t vertices, uint64_t corners, uint32_t levels) {
  // Stopping at saturation ends the loop after a few dozen rounds even for billions of levels, and
  // zero corners would stay zero. The cube's 24 corners give 6291456 after nine levels and
  // 25165824 after ten, which is past the budget of 16777216.
  for (uint32_t l = 0; l < levels && corners != kMaxU64 && corners != 0; ++l) corners = sat_mul(corners, 4);
  return sat_add(vertices, corners);
}

// An upper bound of the vertices or corners a step makes, or nothing for steps that
// cannot grow the mesh.
std::optional<uint64_t> output_size(const Mesh& mesh, const Modifier& modifier) {
  const uint64_t v = mesh.positions.size();
  const uint64_t c = corner_count(mesh);
  struct Size {
    uint64_t v, c;
    std::optional<uint64_t> operator()(const modifier::Subdivision& m) const {
      if (m.levels == 0) return std::nullopt;
      return subdivision_bound(v, c, m.levels);
    }
    std::optional<uint64_t> operator()(const modifier::Mirror&) const {
      return sat_mul(std::max(v, c), 2);
    }
    std::optional<uint64_t> operator()(const modifier::Bevel& m) const {
      // Strips grow with the segments, corner caps with their square.
      const uint64_t s = sat_add(std::max<uint64_t>(m.segments, 1), 1);
      // The cube with 1000 segments gives (8 + 24) * 4 * 1001 * 1001 = 128256128.
      return sat_mul(sat_mul(sat_add(v, c), 4), sat_mul(s, s));
    }
    std::optional<uint64_t> operator()(const modifier::Solidify&) const {
      // The two shells take 2c corners, and each of at most c open edges adds a rim of four, hence
      // 6c. A lone quad reaches the bound: 4 + 4 + 16 = 24.
      return std::max(sat_mul(v, 2), sat_mul(c, 6));
    }
    std::optional<uint64_t> operator()(const modifier::Array& m) const {
      // The count is raised to one just as array does, so the bound matches what is built for a
      // count of zero.
      return sat_mul(std::max(v, c), std::max<uint64_t>(m.count, 1));
    }
    std::optional<uint64_t> operator()(const modifier::Mask&) const { return std::nullopt; }
    std::optional<uint64_t> operator()(const modifier::FillHoles&) const {
      // A vertex joins at most one walk in fill_holes, so the new faces add no more corners than
      // the mesh already has.
      return std::max(v, sat_mul(c, 2));
    }
  };
  return std::visit(Size{v, c}, modifier);
}

// Ordering the two ends makes both directions of a shared edge one key; the cube's 24 corners give
// 12 edges.
uint64_t undirected_edge_count(const Mesh& mesh) {
  std::unordered_set<uint64_t> edges;
  for (const auto& face : mesh.faces) {
    for (std::size_t j = 0; j < face.size(); ++j) {
      const uint32_t a = face[j], b = face[(j + 1) % face.size()];
      edges.insert(directed(std::min(a, b), std::max(a, b)));
    }
  }
  return edges.size();
}

// The leading run of subdivision steps, checked as a whole before any is built: each
// step's size bound is taken over the counts the steps before it leave (every level adds a
// vertex per edge and per face and turns each corner into a quad). A step past the budget
// refuses the run, named by the run's total levels.
std::optional<Error> subdivision_run_past_budget(const Mesh& mesh, std::span<const ModifierStep> steps) {
  std::size_t run = 0, building = 0;
  uint64_t total = 0;
  const modifier::Subdivision* first = nullptr;
  for (; run < steps.size(); ++run) {
    const auto* s = std::get_if<modifier::Subdivision>(&steps[run].modifier);
    if (!s) break;
    // Steps of zero levels neither count nor end the run, and they do not supply the limit setting
    // named in the error.
    if (s->levels == 0) continue;
    if (!first) first = s;
    total = sat_add(total, s->levels);
    ++building;
  }
  // A single step is checked as such by the evaluation itself.
  if (building < 2) return std::nullopt;
  // The total is 64 bits wide and the level field 32, so it is clamped before the cast.
  const modifier::Subdivision whole{static_cast<uint32_t>(std::min<uint64_t>(total, kMaxU32)),
                                    first->limit_surface};
  uint64_t vertices = mesh.positions.size(), corners = corner_count(mesh), faces = mesh.faces.size();
  uint64_t edges = undirected_edge_count(mesh);
  for (std::size_t i = 0; i < run; ++i) {
    const auto& s = std::get<modifier::Subdivision>(steps[i].modifier);
    if (s.levels == 0) continue;
    if (subdivision_bound(vertices, corners, s.levels) > output_budget) {
      return Error{error::OutputBudget{output_budget, whole}};
    }
    // Within the budget, so the levels are few unless there are no corners at all.
    for (uint32_t l = 0; l < s.levels && corners != 0; ++l) {
      // The order matters: each line reads counts of the previous level that a later line
      // overwrites. The cube's 8 vertices, 12 edges, 6 faces and 24 corners become 26, 48, 24 and
      // 96.
      vertices = vertices + edges + faces;
      edges = 2 * edges + corners;
      faces = corners;
      corners = 4 * corners;
    }
  }
  return std::nullopt;
}

// Dispatches on the modifier's type. The provenance maps of mirror, solidify and array are dropped
// here, since a step hands on just the mesh.
Result<Mesh> apply_step(const Mesh& mesh, const Modifier& modifier) {
  struct Apply {
    const Mesh& mesh;
    Result<Mesh> operator()(const modifier::Subdivision& m) const { return subdivide(mesh, m); }
    Result<Mesh> operator()(const modifier::Mirror& m) const {
      return std::move(mirror(mesh, m.axis).first);
    }
    Result<Mesh> operator()(const modifier::Bevel& m) const {
      return bevel::bevel(mesh, m.width, m.segments);
    }
    Result<Mesh> operator()(const modifier::Solidify& m) const {
      return std::move(solidify(mesh, m.thickness).first);
    }
    Result<Mesh> operator()(const modifier::Array& m) const {
      return std::move(array(mesh, m.count, m.offset).first);
    }
    Result<Mesh> operator()(const modifier::Mask& m) const {
      return apply_mask(mesh, m.weights, m.invert);
    }
    Result<Mesh> operator()(const modifier::FillHoles&) const { return fill_holes(mesh); }
  };
  return std::visit(Apply{mesh}, modifier);
}

// Errors that leave the step and the rest of the stack for later.
bool soft(const Error& e) {
  return std::holds_alternative<error::Unsupported>(e.value) ||
         std::holds_alternative<error::BevelVertex>(e.value) ||
         std::holds_alternative<error::BevelDegenerateCorner>(e.value);
}

}  // namespace

// The input mesh is not changed; the steps work on a copy. The result is the evaluated mesh with
// the steps still to run, or an error without any mesh.
Result<EvaluatedMesh> evaluate(const Mesh& mesh, std::span<const ModifierStep> modifiers,
                               EvaluationStage upto) {
  // Counting stops at the first later-stage step. A step behind it waits too, even if its own
  // stage is reached, because running it early would change the order.
  std::size_t k = 0;
  while (k < modifiers.size() && modifiers[k].stage <= upto) ++k;
  const auto rest = [&](std::size_t from) {
    return ModifierStack(modifiers.begin() + static_cast<std::ptrdiff_t>(from), modifiers.end());
  };

  // Only the steps within the stage are passed, so subdivisions left for later cannot fail this
  // evaluation.
  if (auto e = subdivision_run_past_budget(mesh, modifiers.first(k))) return std::move(*e);
  Mesh current = mesh;
  for (std::size_t i = 0; i < k; ++i) {
    const Modifier& modifier = modifiers[i].modifier;
    // The bound is taken from the current mesh, so growth that builds up over several steps is
    // caught at the step that crosses the budget, before that step allocates its output.
    if (const auto size = output_size(current, modifier); size && *size > output_budget) {
      return Error{error::OutputBudget{output_budget, modifier}};
    }
    Result<Mesh> next = apply_step(current, modifier);
    if (auto* e = std::get_if<Error>(&next)) {
      // The refused step has not touched current, so the result of the steps before it is returned
      // and step i heads the remaining list.
      if (soft(*e)) return EvaluatedMesh{std::move(current), rest(i)};
      return std::move(*e);
    }
    current = std::get<Mesh>(std::move(next));
  }
  return EvaluatedMesh{std::move(current), rest(k)};
}

// Vertices near the plane are their own partner; the others get a new vertex with the coordinate
// negated. The input's vertices and faces keep their indices, with the copies appended behind
// them.
std::pair<Mesh, ProvenanceMaps> mirror(const Mesh& mesh, Axis axis) {
  const std::size_t a = static_cast<std::size_t>(axis);
  const std::size_t n = mesh.positions.size();
  Mesh out{mesh.positions, mesh.faces};
  ProvenanceMaps maps{iota(n), iota(corner_count(mesh)), iota(mesh.faces.size())};

  std::vector<uint32_t> partner(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float c = mesh.positions[i][a];
    // Twice the coordinate is the distance between a vertex and its mirror image. At 0.0004 it is
    // 0.0008, so the vertex is set onto the plane and shared; the comparison is strict, so 0.0005f
    // still gets a separate image.
    if (2.0f * std::fabs(c) < 0.001f) {
      out.positions[i][a] = 0.0f;
      partner[i] = saturate_index(i);
    } else {
      Position p = mesh.positions[i];
      p[a] = -c;
      partner[i] = saturate_index(out.positions.size());
      out.positions.push_back(p);
      maps.vertices.push_back(saturate_index(i));
    }
  }

  uint64_t first = 0;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    std::vector<uint32_t> flipped;
    flipped.reserve(face.size());
    // Mirroring turns a face inside out, so its corners are taken backwards to restore the
    // winding. Testing before the decrement keeps the unsigned index valid and skips an empty
    // face.
    for (std::size_t j = face.size(); j-- > 0;) {
      // An index past the vertices has no partner. The copy leaves it out of both the face and the
      // corner map, while the original face keeps it.
      if (face[j] >= n) continue;
      flipped.push_back(partner[face[j]]);
      maps.corners.push_back(saturate_index(first + j));
    }
    out.faces.push_back(std::move(flipped));
    maps.faces.push_back(saturate_index(f));
    // Advances by the input face's size, not the copy's, because the map holds input corner
    // numbers.
    first += face.size();
  }
  return {std::move(out), std::move(maps)};
}

std::pair<Mesh, ProvenanceMaps> solidify(const Mesh& mesh, float thickness) {
  const std::size_t n = mesh.positions.size();
  const uint32_t offset = saturate_index(n);
  const std::vector<normals::Normal> normal = normals::vertex_normals(mesh);

  Mesh out{mesh.positions, mesh.faces};
  ProvenanceMaps maps{iota(n), iota(corner_count(mesh)), iota(mesh.faces.size())};
  for (std::size_t i = 0; i < n; ++i) {
    const Position& p = mesh.positions[i];
    // The inner vertex i lands at index n + i, moved against its normal for a positive thickness.
    // A zero normal leaves it on the outer vertex.
    out.positions.push_back({std::fma(normal[i][0], -thickness, p[0]),
                             std::fma(normal[i][1], -thickness, p[1]),
                             std::fma(normal[i][2], -thickness, p[2])});
    maps.vertices.push_back(saturate_index(i));
  }
  // The sum is made in 64 bits, so a large index saturates instead of wrapping round to a valid
  // vertex.
  const auto inner = [&](uint32_t v) { return saturate_index(uint64_t{v} + offset); };

  uint64_t first = 0;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    std::vector<uint32_t> flipped;
    flipped.reserve(face.size());
    for (std::size_t j = face.size(); j-- > 0;) {
      flipped.push_back(inner(face[j]));
      maps.corners.push_back(saturate_index(first + j));
    }
    out.faces.push_back(std::move(flipped));
    maps.faces.push_back(saturate_index(f));
    first += face.size();
  }

  // Built from the input mesh, as the reversed inner shell in out has its own edges and must not
  // affect which ones count as open.
  const std::unordered_set<uint64_t> edges = directed_edges(mesh);
  first = 0;
  for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
    const auto& face = mesh.faces[f];
    for (std::size_t j = 0; j < face.size(); ++j) {
      const std::size_t k = (j + 1) % face.size();
      const uint32_t a = face[j];
      const uint32_t b = face[k];
      if (edges.contains(directed(b, a))) continue;
      // The rim runs b to a against the outer face and inner a to inner b against the inner one,
      // so the shell closes with consistent winding. Edge 0 to 1 of a quad gives 1, 0, 4, 5.
      out.faces.push_back({b, a, inner(a), inner(b)});
      const uint32_t cj = saturate_index(first + j);
      const uint32_t ck = saturate_index(first + k);
      // Same order as the rim's vertices b, a, a, b, with the inner ones traced to the same input
      // corners.
      maps.corners.insert(maps.corners.end(), {ck, cj, cj, ck});
      maps.faces.push_back(saturate_index(f));
    }
    first += face.size();
  }
  return {std::move(out), std::move(maps)};
}

std::pair<Mesh, ProvenanceMaps> array(const Mesh& mesh, uint32_t count,
                                      const std::array<float, 3>& offset) {
  const uint32_t copies = std::max<uint32_t>(count, 1);
  const std::size_t n = mesh.positions.size();
  Mesh out;
  ProvenanceMaps maps;
  out.positions.reserve(n * copies);
  out.faces.reserve(mesh.faces.size() * copies);
  maps.vertices.reserve(n * copies);
  maps.corners.reserve(corner_count(mesh) * copies);
  maps.faces.reserve(mesh.faces.size() * copies);
  for (uint32_t k = 0; k < copies; ++k) {
    // The multiplier stops at 65535, so copies beyond that one share its position.
    const float s = static_cast<float>(std::min<uint32_t>(k, 65535));
    for (std::size_t i = 0; i < n; ++i) {
      const Position& p = mesh.positions[i];
      out.positions.push_back({std::fma(s, offset[0], p[0]), std::fma(s, offset[1], p[1]),
                               std::fma(s, offset[2], p[2])});
      maps.vertices.push_back(saturate_index(i));
    }
    // Copy k starts at vertex k * n: in copy 2 of a quad, vertex 1 becomes 9. The maps leave the
    // shift out because they name input elements.
    const uint64_t shift = sat_mul(k, n);
    uint64_t first = 0;
    for (std::size_t f = 0; f < mesh.faces.size(); ++f) {
      const auto& face = mesh.faces[f];
      std::vector<uint32_t> moved;
      moved.reserve(face.size());
      for (std::size_t j = 0; j < face.size(); ++j) {
        moved.push_back(saturate_index(sat_add(face[j], shift)));
        maps.corners.push_back(saturate_index(first + j));
      }
      out.faces.push_back(std::move(moved));
      maps.faces.push_back(saturate_index(f));
      first += face.size();
    }
  }
  return {std::move(out), std::move(maps)};
}

// A face with vertices on both sides of the mask is dropped in either mode. An empty face passes
// both tests and is kept.
Mesh apply_mask(const Mesh& mesh, std::span<const float> weights, bool invert) {
  const std::size_t n = mesh.positions.size();
  // Vertices beyond the end of the weights count as outside the mask.
  const auto in_mask = [&](uint32_t v) { return v < weights.size() && weights[v] > 0.5f; };
  Mesh out;
  // The largest index marks a vertex not taken over yet.
  std::vector<uint32_t> renumbered(n, kMaxU32);
  for (const auto& face : mesh.faces) {
    const bool kept = invert ? std::none_of(face.begin(), face.end(), in_mask)
                             : std::all_of(face.begin(), face.end(), in_mask);
    // Out-of-range faces are dropped before any of their vertices is taken over.
    const bool valid = std::all_of(face.begin(), face.end(), [&](uint32_t v) { return v < n; });
    if (!kept || !valid) continue;
    std::vector<uint32_t> renamed;
    renamed.reserve(face.size());
    for (const uint32_t v : face) {
      // Vertices are numbered by first use, so a first kept face 2, 3, 1 becomes 0, 1, 2. This
      // lookup relies on the range check above.
      if (renumbered[v] == kMaxU32) {
        renumbered[v] = saturate_index(out.positions.size());
        out.positions.push_back(mesh.positions[v]);
      }
      renamed.push_back(renumbered[v]);
    }
    out.faces.push_back(std::move(renamed));
  }
  return out;
}

Mesh fill_holes(const Mesh& mesh) {
  const std::unordered_set<uint64_t> edges = directed_edges(mesh);
  // Kept as a list in face order so that the walks, and with them the new faces, come out in a
  // fixed order; a hash set has none.
  std::vector<std::pair<uint32_t, uint32_t>> boundary;
  std::unordered_set<uint64_t> seen;
  std::unordered_map<uint32_t, uint32_t> successor;
  for (const auto& face : mesh.faces) {
    for (std::size_t j = 0; j < face.size(); ++j) {
      const uint32_t a = face[j];
      const uint32_t b = face[(j + 1) % face.size()];
      // Skips edges that have a reverse, and takes an open edge used by several faces once.
      if (edges.contains(directed(b, a)) || !seen.insert(directed(a, b)).second) continue;
      boundary.emplace_back(a, b);
      // If several open edges leave one vertex, the last one found is followed.
      successor[a] = b;
    }
  }

  Mesh out = mesh;
  std::unordered_set<uint32_t> visited;
  for (const auto& edge : boundary) {
    const uint32_t start = edge.first;
    if (visited.contains(start)) continue;
    std::vector<uint32_t> walk{start};
    visited.insert(start);
    // Follows the open edges until the walk returns to its start, finds no next edge, or meets a
    // vertex already walked. Marking vertices as visited also guarantees that it ends.
    for (uint32_t at = start;;) {
      const auto it = successor.find(at);
      if (it == successor.end() || it->second == start || visited.contains(it->second)) break;
      at = it->second;
      walk.push_back(at);
      visited.insert(at);
    }
    // The walk runs the way the neighbouring faces do, so it is reversed to make the new face run
    // against them. On a cube without its top the walk 5, 4, 7, 6 becomes the face 6, 7, 4, 5.
    if (walk.size() >= 3) out.faces.emplace_back(walk.rbegin(), walk.rend());
  }
  return out;
}

}  // namespace evaluator
