#pragma once
// A mesh document's scene loaded for posing: its evaluated objects, the resolved document
// they are evaluated from, and the shared subdivision operators.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/matrix.h"
#include "meshdoc/model.h"
#include "meshscene/hair.h"
#include "meshscene/load_error.h"
#include "meshscene/morph.h"
#include "meshscene/subdivision_operator.h"

namespace mesh {

using matrix::Matrix4;

struct LoadedObject {
  std::vector<Vec3> positions;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<Tag> tags;
  std::vector<VertexGroup> groups;
  std::vector<UvLayer> uv_layers;
  std::vector<std::string> slots;
  std::vector<uint32_t> face_slots;
  std::vector<VertexWeights> skin_weights;
  std::vector<std::string> joints;
  std::vector<StagedModifier> modifiers;
  std::optional<std::vector<evaluator::hair::Strand>> hair;
  std::optional<Shape> shape;
  std::optional<float> uv_box;
  Shade shade;
  std::string name;
  Matrix4 matrix = Matrix4::identity();  // identity for skinned objects: their positions are world ones
  std::optional<std::string> material;

  const Tag* tag(std::string_view key) const { return find_tag(tags, key); }
  bool has_tag(std::string_view key) const { return tag(key) != nullptr; }
  // The object's own positions and faces, without its matrix; a face corner past the
  // positions is refused (PlyError).
  datafile::Result<std::vector<uint8_t>, PlyError> to_ply() const;

  friend bool operator==(const LoadedObject&, const LoadedObject&) = default;
};

struct SlotOverrideMismatch {
  std::string object;
  std::string expected;  // the override's `was` name
  std::string found;     // what the slot held
  uint32_t slot = 0;
  friend bool operator==(const SlotOverrideMismatch&, const SlotOverrideMismatch&) = default;
};

struct SceneNode {
  std::optional<std::size_t> parent;
  std::string name;
  Transform transform;
  Rotor pose = Rotor::identity();
  bool is_joint = false;
  friend bool operator==(const SceneNode&, const SceneNode&) = default;
};

// An animation by name at a time; without a name, the rest pose.
struct PoseRequest {
  std::optional<std::string> animation;
  float time = 0;
};

using JointOverrides = std::vector<std::pair<std::string, Transform>>;
using MorphWeightsByTarget = std::vector<std::pair<std::string, float>>;
using MorphWeightsPerObject = std::vector<MorphOverrides::Entry>;
using Operators = std::vector<std::optional<evaluator::SubdivisionOperator>>;

// What local transforms come from: each object's own with its pose, one animation at a
// time, or a blend of two.
struct PoseBase {
  enum class Kind { Rest, Single, Blend };
  Kind kind = Kind::Rest;
  const Animation* first = nullptr;
  float first_time = 0;
  const Animation* second = nullptr;
  float second_time = 0;
  float factor = 0;

  static PoseBase rest() { return {}; }
  static PoseBase single(const Animation* a, float t) { return {Kind::Single, a, t}; }
  static PoseBase blend(const Animation* a, float ta, const Animation* b, float tb, float factor) {
    return {Kind::Blend, a, ta, b, tb, factor};
  }
  // The local transforms to pose from, or nothing when the pose is the bind pose.
  std::optional<std::vector<Transform>> locals(const std::vector<Object>& objects) const;
};

class LoadedScene {
 public:
  std::vector<LoadedObject> objects;
  std::vector<Material> materials;
  std::vector<ForeignSection> foreign_sections;
  std::vector<Animation> animations;
  std::vector<SlotOverrideMismatch> slot_mismatches;
  Document document;
  std::shared_ptr<const Operators> operators;
  std::size_t scene_index = 0;
  EvaluationStage stage = EvaluationStage::Build;

  LoadResult<LoadedScene> pose(const std::optional<std::string>& animation, float time) const;
  LoadResult<void> pose_into(const std::optional<std::string>& animation, float time);
  LoadResult<LoadedScene> pose_joints(const JointOverrides& joints) const;
  LoadResult<void> pose_joints_into(const JointOverrides& joints);
  LoadResult<LoadedScene> pose_and_morph(const std::optional<std::string>& animation, float time,
                                         const MorphWeightsByTarget& weights) const;
  LoadResult<void> pose_and_morph_into(const std::optional<std::string>& animation, float time,
                                       const MorphWeightsByTarget& weights);
  LoadResult<LoadedScene> pose_with(const PoseRequest& request, const JointOverrides& joints,
                                    const MorphWeightsByTarget& weights) const;
  LoadResult<void> pose_with_into(const PoseRequest& request, const JointOverrides& joints,
                                  const MorphWeightsByTarget& weights);
  LoadResult<LoadedScene> pose_with_object_morphs(const PoseRequest& request, const JointOverrides& joints,
                                                  const MorphWeightsPerObject& weights) const;
  LoadResult<void> pose_with_object_morphs_into(const PoseRequest& request, const JointOverrides& joints,
                                                const MorphWeightsPerObject& weights);
  LoadResult<LoadedScene> morph(const MorphWeightsByTarget& weights) const;
  LoadResult<LoadedScene> morph_objects(const MorphWeightsPerObject& weights) const;

  LoadResult<std::vector<LoadedObject>> posed_objects(const PoseRequest& request, const JointOverrides& joints,
                                                      const MorphOverrides& morphs) const;
  LoadedScene with_objects(std::vector<LoadedObject> objects) const;
  // A scene with these weights baked into a copy of the document, with its own operators.
  LoadResult<LoadedScene> resolve(const MorphWeightsByTarget& weights) const;

  LoadResult<std::vector<Matrix4>> joint_palette(const std::string& skin, const PoseRequest& request) const;
  LoadResult<std::vector<Matrix4>> joint_palette_with(const std::string& skin, const PoseRequest& request,
                                                      const JointOverrides& joints) const;
  LoadResult<std::vector<Matrix4>> joint_palette_blended(const std::string& skin, const PoseRequest& first,
                                                         const PoseRequest& second, float factor) const;
  LoadResult<std::vector<std::vector<Matrix4>>> joint_palettes(const PoseRequest& request) const;
  LoadResult<std::vector<std::vector<Matrix4>>> joint_palettes_with(const PoseRequest& request,
                                                                    const JointOverrides& joints) const;
  LoadResult<std::vector<Matrix4>> palette_from(const std::string& skin, const PoseBase& base,
                                                const JointOverrides& joints) const;

  std::vector<SceneNode> hierarchy() const;
  // Every object placed by its matrix, one PLY file; faces are numbered across the objects.
  datafile::Result<std::vector<uint8_t>, PlyError> to_ply() const;

 private:
  LoadResult<PoseBase> base_of(const PoseRequest& request) const;
  const std::vector<Object>& scene_objects() const;
};

// Loads the document's first scene at `stage`: instances, mesh references, slot overrides,
// hierarchy, shapes, morph weights of stage build, subdivision operators and the rest pose.
LoadResult<LoadedScene> evaluate_in_memory(Document document, EvaluationStage stage);

}  // namespace mesh
