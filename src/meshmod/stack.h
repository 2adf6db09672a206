#pragma once
// The modifier stack: evaluation up to a stage, and the mirror, solidify, array, mask and
// hole-filling modifiers.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "meshmod/mesh.h"

namespace evaluator {

// The mesh after the applied steps, and the steps left for a later stage.
struct EvaluatedMesh {
  Mesh mesh;
  ModifierStack remaining;
  friend bool operator==(const EvaluatedMesh&, const EvaluatedMesh&) = default;
};

// For each output vertex, corner (global index) and face: the input one it came from.
struct ProvenanceMaps {
  std::vector<uint32_t> vertices;
  std::vector<uint32_t> corners;
  std::vector<uint32_t> faces;
  friend bool operator==(const ProvenanceMaps&, const ProvenanceMaps&) = default;
};

// The most vertices or face corners that one step of `evaluate` may produce; a step that
// would produce more fails with an output-budget error.
inline constexpr uint64_t output_budget = uint64_t{1} << 24;

// Applies the leading steps at or below `upto`, in order. A leading run of subdivision
// steps is counted as a whole before any is built: one past the budget fails the run,
// named with the run's total levels. A step refused as unsupported or by the bevel's
// geometry stops the evaluation softly: it and all later steps are returned in
// `remaining`. Other errors are returned as such.
Result<EvaluatedMesh> evaluate(const Mesh& mesh, std::span<const ModifierStep> modifiers,
                               EvaluationStage upto);

// Adds the mirrored half; vertices within 0.0005 of the plane are shared.
std::pair<Mesh, ProvenanceMaps> mirror(const Mesh& mesh, Axis axis);
// Adds an inner shell `thickness` along the vertex normals, and rims along open edges.
std::pair<Mesh, ProvenanceMaps> solidify(const Mesh& mesh, float thickness);
// `count` copies (at least one), copy k moved by k times `offset`.
std::pair<Mesh, ProvenanceMaps> array(const Mesh& mesh, uint32_t count,
                                      const std::array<float, 3>& offset);
// Keeps the faces wholly inside the mask (weight above 0.5), or wholly outside it.
Mesh apply_mask(const Mesh& mesh, std::span<const float> weights, bool invert);
// Closes each loop of open edges with one face.
Mesh fill_holes(const Mesh& mesh);

}  // namespace evaluator
