#pragma once
// The steps of scene loading, each over the scene's objects, in pipeline order.

#include <vector>

#include "meshscene/loaded_scene.h"

namespace mesh::loading {

// Replaces each `@mesh` reference by a copy of that mesh's data (a later mesh of the same
// name wins, then the built-in set).
LoadResult<void> resolve_mesh_references(const std::vector<Mesh>& meshes, std::vector<Object>& objects);
// Applies every slot override; the ones whose `was` name did not match are listed.
LoadResult<std::vector<SlotOverrideMismatch>> apply_slot_overrides(std::vector<Object>& objects);
// Loading reads no files: an object with a geometry file fails.
LoadResult<void> resolve_geometry(const std::vector<Object>& objects);
LoadResult<void> validate_hierarchy(const std::vector<Object>& objects);
// Tessellates every shape at its tolerance in scene units; writes only when all succeed.
LoadResult<void> resolve_shapes(std::vector<Object>& objects);
LoadResult<void> validate_morph_weights(const std::vector<Object>& objects);
std::vector<evaluator::SubdivisionStep> leading_subdivisions(const Object& object, EvaluationStage stage);
// One operator per object whose stack starts with subdivisions; none where it cannot be built.
Operators build_operators(const std::vector<Object>& objects, EvaluationStage stage);

}  // namespace mesh::loading
