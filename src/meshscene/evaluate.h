#pragma once
// One scene object evaluated into a loaded object: skinning, the subdivision operator and
// the modifier stack, attributes carried through the topology, and its hair.

#include <cstddef>
#include <optional>
#include <vector>

#include "meshmod/stack.h"
#include "meshscene/world_pass.h"

namespace mesh::evaluate {

struct Inputs {
  const Object& object;
  std::size_t index;
  EvaluationStage stage;
  const std::vector<Object>& scene_objects;
  const NameIndex& names;
  const std::vector<Matrix4>& bind_world;
  const std::vector<Matrix4>& posed_world;
  const std::vector<std::vector<Vec3>>& morphed;
  const evaluator::SubdivisionOperator* op;
};

LoadResult<LoadedObject> evaluate_object(const Inputs& in);

LoadResult<evaluator::Modifier> to_eval_modifier(const ModifierSpec& modifier, const Object& object);

// The offset that carries a guide strand anchored to scalp vertex `vertex` into the pose.
std::optional<evaluator::Point3> anchor_displacement(uint32_t vertex, std::size_t scalp_index, const Object& scalp,
                                                     const std::vector<Vec3>& scalp_morphed,
                                                     const std::vector<Matrix4>* scalp_palette,
                                                     const std::vector<Matrix4>& bind_world,
                                                     const std::vector<Matrix4>& posed_world,
                                                     const Matrix4& inverse_bind_self, const Matrix4& inverse_posed_self);

std::vector<VertexGroup> inherit_groups(const std::vector<VertexGroup>& groups, const std::vector<uint32_t>& vertex_sources);
std::vector<UvLayer> inherit_uvs(const std::vector<UvLayer>& layers, const std::vector<uint32_t>& corner_sources);
std::vector<VertexWeights> inherit_weights(const std::vector<VertexWeights>& weights,
                                           const std::vector<uint32_t>& vertex_sources);
std::vector<uint32_t> map_face_materials(const std::vector<uint32_t>& face_slots, const std::vector<uint32_t>& face_sources);
std::vector<VertexGroup> subdivide_groups(const std::vector<VertexGroup>& groups, std::size_t base_vertex_count,
                                          const evaluator::SubdivisionOperator& op);

// Each part of the sample where it has one, the base's otherwise.
Transform posed_local(const Transform& base, const SampledTransform* sample);
// Normalised interpolation of the rotations the short way round; linear otherwise.
Transform blend_transform(const Transform& a, const Transform& b, float t);

}  // namespace mesh::evaluate
