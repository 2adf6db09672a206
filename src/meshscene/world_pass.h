#pragma once
// The world pass of a scene: parent links, morphed positions, anchors, and the bind and
// posed world matrices; then every object evaluated.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshscene/loaded_scene.h"
#include "meshscene/transforms.h"

namespace mesh {

using NameIndex = std::unordered_map<std::string, std::size_t>;
using Parents = std::vector<std::optional<std::size_t>>;

namespace scene {

// Object name to index; a later object of the same name wins.
NameIndex name_index(const std::vector<Object>& objects);
std::pair<NameIndex, Parents> object_hierarchy(const std::vector<Object>& objects);

struct WorldMatrices {
  std::vector<std::vector<Vec3>> morphed;
  std::vector<Matrix4> bind;
  std::vector<Matrix4> posed;
};

LoadResult<WorldMatrices> scene_world_matrices(const std::vector<Object>& objects, const Parents& parents,
                                               const PoseBase& base, const JointOverrides& joints,
                                               const MorphOverrides& morphs);

LoadResult<std::vector<LoadedObject>> evaluate_objects(const std::vector<Object>& objects, EvaluationStage stage,
                                                       const PoseBase& base, const JointOverrides& joints,
                                                       const MorphOverrides& morphs, const Operators& operators);
LoadResult<std::vector<LoadedObject>> evaluate_bind(const std::vector<Object>& objects, EvaluationStage stage,
                                                    const Operators& operators);

// The palette of one object's `@joints`: posed * inverse bind per joint.
LoadResult<std::vector<Matrix4>> palette_of(const Object& skin, const NameIndex& names, const WorldMatrices& world);

}  // namespace scene

namespace anchors {

LoadResult<std::optional<evaluator::Point3>> resolve_anchor(const std::vector<Object>& objects, std::size_t object,
                                                            const std::vector<std::vector<Vec3>>& morphed,
                                                            const std::vector<Matrix4>& unanchored_bind,
                                                            const Parents& parents);
LoadResult<std::vector<std::optional<evaluator::Point3>>> resolve_anchors(const std::vector<Object>& objects,
                                                                          const std::vector<std::vector<Vec3>>& morphed,
                                                                          const std::vector<Matrix4>& unanchored_bind,
                                                                          const Parents& parents);

}  // namespace anchors
}  // namespace mesh
