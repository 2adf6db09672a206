/*
 * Re-evaluates a loaded scene under an animation, joint overrides or morph weights, computes joint
 * palettes, and writes the result as PLY. A request is first turned into a pose base, which is
 * then evaluated together with the overrides against the objects kept in the document. Because
 * evaluation starts from those source objects and not from the last evaluated ones, successive
 * poses replace each other and do not add up. The const variants return a new scene, while the
 * `_into` variants swap the evaluated objects in place once evaluation has succeeded.
 */
#include <limits>

#include "meshdoc/ply.h"
#include "meshscene/loading.h"
#include "meshscene/world_pass.h"

namespace mesh {

// An index past the scene list gives an empty object list, not an error. The list is static so
// that the returned reference outlives the call.
const std::vector<Object>& LoadedScene::scene_objects() const {
  static const std::vector<Object> none;
  return scene_index < document.scenes.size() ? document.scenes[scene_index].objects : none;
}

// Without an animation name the base is the rest pose and the request's time is ignored. If two
// animations share a name, the earlier one in the list wins.
LoadResult<PoseBase> LoadedScene::base_of(const PoseRequest& request) const {
  if (!request.animation) return PoseBase::rest();
  // Bound by reference so that `&a` is the address of the element in `animations`; a by-value loop
  // variable would be gone after its iteration.
  for (const Animation& a : animations) {
    if (a.name == *request.animation) return PoseBase::single(&a, request.time);
  }
  return LoadError::unknown_animation(*request.animation);
}

LoadResult<std::vector<LoadedObject>> LoadedScene::posed_objects(const PoseRequest& request, const JointOverrides& joints,
                                                                 const MorphOverrides& morphs) const {
  auto base = base_of(request);
  if (!base) return std::move(base).error();
  // Evaluation reuses the operators and stage chosen at load, so `operators` must be set and must
  // match the objects in `document`.
  return scene::evaluate_objects(scene_objects(), stage, *base, joints, morphs, *operators);
}

// Copies field by field, because copying `*this` would also duplicate the old evaluated objects
// only to discard them. A field added to the scene must be added here too, or posed copies will
// lose it.
LoadedScene LoadedScene::with_objects(std::vector<LoadedObject> objects) const {
  LoadedScene out;
  out.objects = std::move(objects);
  out.materials = materials;
  out.foreign_sections = foreign_sections;
  out.animations = animations;
  out.slot_mismatches = slot_mismatches;
  out.document = document;
  out.operators = operators;
  out.scene_index = scene_index;
  out.stage = stage;
  return out;
}

namespace {

LoadResult<LoadedScene> wrap(const LoadedScene& scene, LoadResult<std::vector<LoadedObject>> objects) {
  if (!objects) return std::move(objects).error();
  return scene.with_objects(std::move(*objects));
}

// The error return comes before the assignment, so after a failed pose the scene still holds its
// previous objects.
LoadResult<void> replace(LoadedScene& scene, LoadResult<std::vector<LoadedObject>> objects) {
  if (!objects) return std::move(objects).error();
  scene.objects = std::move(*objects);
  return {};
}

}  // namespace

LoadResult<LoadedScene> LoadedScene::pose(const std::optional<std::string>& animation, float time) const {
  return wrap(*this, posed_objects({animation, time}, {}, MorphOverrides::none()));
}
LoadResult<void> LoadedScene::pose_into(const std::optional<std::string>& animation, float time) {
  return replace(*this, posed_objects({animation, time}, {}, MorphOverrides::none()));
}
// The empty request means the rest pose: joints without an override go back to rest, even if the
// scene was posed by an animation before.
LoadResult<LoadedScene> LoadedScene::pose_joints(const JointOverrides& joints) const {
  return wrap(*this, posed_objects({}, joints, MorphOverrides::none()));
}
LoadResult<void> LoadedScene::pose_joints_into(const JointOverrides& joints) {
  return replace(*this, posed_objects({}, joints, MorphOverrides::none()));
}
LoadResult<LoadedScene> LoadedScene::pose_and_morph(const std::optional<std::string>& animation, float time,
                                                    const MorphWeightsByTarget& weights) const {
  return wrap(*this, posed_objects({animation, time}, {}, MorphOverrides::any_object(weights)));
}
LoadResult<void> LoadedScene::pose_and_morph_into(const std::optional<std::string>& animation, float time,
                                                  const MorphWeightsByTarget& weights) {
  return replace(*this, posed_objects({animation, time}, {}, MorphOverrides::any_object(weights)));
}
LoadResult<LoadedScene> LoadedScene::pose_with(const PoseRequest& request, const JointOverrides& joints,
                                               const MorphWeightsByTarget& weights) const {
  return wrap(*this, posed_objects(request, joints, MorphOverrides::any_object(weights)));
}
LoadResult<void> LoadedScene::pose_with_into(const PoseRequest& request, const JointOverrides& joints,
                                             const MorphWeightsByTarget& weights) {
  return replace(*this, posed_objects(request, joints, MorphOverrides::any_object(weights)));
}
LoadResult<LoadedScene> LoadedScene::pose_with_object_morphs(const PoseRequest& request, const JointOverrides& joints,
                                                             const MorphWeightsPerObject& weights) const {
  return wrap(*this, posed_objects(request, joints, MorphOverrides::per_object(weights)));
}
LoadResult<void> LoadedScene::pose_with_object_morphs_into(const PoseRequest& request, const JointOverrides& joints,
                                                           const MorphWeightsPerObject& weights) {
  return replace(*this, posed_objects(request, joints, MorphOverrides::per_object(weights)));
}
// Starts from the rest base directly, so there is no animation lookup that could fail; errors come
// from evaluation alone.
LoadResult<LoadedScene> LoadedScene::morph(const MorphWeightsByTarget& weights) const {
  return wrap(*this, scene::evaluate_objects(scene_objects(), stage, PoseBase::rest(), {},
                                             MorphOverrides::any_object(weights), *operators));
}
LoadResult<LoadedScene> LoadedScene::morph_objects(const MorphWeightsPerObject& weights) const {
  return wrap(*this, scene::evaluate_objects(scene_objects(), stage, PoseBase::rest(), {},
                                             MorphOverrides::per_object(weights), *operators));
}

// Bakes the weights into a copy of the document and returns a scene built on that copy. Later
// poses of the result therefore start from the morphed shape, unlike after `morph`, whose result
// keeps the unmorphed document.
LoadResult<LoadedScene> LoadedScene::resolve(const MorphWeightsByTarget& weights) const {
  Document copy = document;
  // Other methods treat a bad index as an empty scene; here it must be refused, since the next
  // line indexes the list.
  if (scene_index >= copy.scenes.size()) return LoadError::no_scenes();
  std::vector<Object>& objects = copy.scenes[scene_index].objects;
  if (auto r = morph::bake_stage_targets(objects, EvaluationStage::Import, MorphOverrides::any_object(weights)); !r) {
    return std::move(r).error();
  }
  // Built after baking, from the changed objects; the operators held by this scene belong to the
  // unbaked ones.
  auto ops = std::make_shared<const Operators>(loading::build_operators(objects, stage));
  // No overrides are passed, since the weights are already in the geometry and would otherwise
  // count twice.
  auto evaluated = scene::evaluate_objects(objects, stage, PoseBase::rest(), {}, MorphOverrides::none(), *ops);
  if (!evaluated) return std::move(evaluated).error();
  LoadedScene out = with_objects(std::move(*evaluated));
  // `objects` refers into `copy`, so the move has to come after its last use. Document and
  // operators are replaced together to stay matched.
  out.document = std::move(copy);
  out.operators = std::move(ops);
  return out;
}

// Works from the hierarchy and world matrices alone, without evaluating any object's geometry.
// `names` maps an object name to its index in `objects`.
LoadResult<std::vector<Matrix4>> LoadedScene::palette_from(const std::string& skin, const PoseBase& base,
                                                           const JointOverrides& joints) const {
  const std::vector<Object>& objects = scene_objects();
  const auto [names, parents] = scene::object_hierarchy(objects);
  const auto it = names.find(skin);
  if (it == names.end()) return LoadError::unknown_object(skin);
  auto world = scene::scene_world_matrices(objects, parents, base, joints, MorphOverrides::none());
  if (!world) return std::move(world).error();
  return scene::palette_of(objects[it->second], names, *world);
}

LoadResult<std::vector<Matrix4>> LoadedScene::joint_palette(const std::string& skin, const PoseRequest& request) const {
  return joint_palette_with(skin, request, {});
}

LoadResult<std::vector<Matrix4>> LoadedScene::joint_palette_with(const std::string& skin, const PoseRequest& request,
                                                                 const JointOverrides& joints) const {
  // The animation is looked up before the skin, so if both names are unknown the animation is the
  // one reported.
  auto base = base_of(request);
  if (!base) return std::move(base).error();
  return palette_from(skin, *base, joints);
}

LoadResult<std::vector<Matrix4>> LoadedScene::joint_palette_blended(const std::string& skin, const PoseRequest& first,
                                                                    const PoseRequest& second, float factor) const {
  auto a = base_of(first);
  if (!a) return std::move(a).error();
  auto b = base_of(second);
  if (!b) return std::move(b).error();
  // The two bases serve to look up the animations; the times come from the requests. Joint
  // overrides are not supported here, hence the empty set.
  return palette_from(skin, PoseBase::blend(a->first, first.time, b->first, second.time, factor), {});
}

LoadResult<std::vector<std::vector<Matrix4>>> LoadedScene::joint_palettes(const PoseRequest& request) const {
  return joint_palettes_with(request, {});
}

// Entry i of the result belongs to object i. Hierarchy and world matrices are computed once and
// shared by all palettes, and one failing object fails the whole call.
LoadResult<std::vector<std::vector<Matrix4>>> LoadedScene::joint_palettes_with(const PoseRequest& request,
                                                                               const JointOverrides& joints) const {
  auto base = base_of(request);
  if (!base) return std::move(base).error();
  const std::vector<Object>& objects = scene_objects();
  const auto [names, parents] = scene::object_hierarchy(objects);
  auto world = scene::scene_world_matrices(objects, parents, *base, joints, MorphOverrides::none());
  if (!world) return std::move(world).error();
  std::vector<std::vector<Matrix4>> out;
  out.reserve(objects.size());
  for (const Object& o : objects) {
    auto palette = scene::palette_of(o, names, *world);
    if (!palette) return std::move(palette).error();
    out.push_back(std::move(*palette));
  }
  return out;
}

// Describes the document's objects, so the transforms are the authored ones and do not change with
// posing. A parent is an index into the returned list.
std::vector<SceneNode> LoadedScene::hierarchy() const {
  const std::vector<Object>& objects = scene_objects();
  const auto [names, parents] = scene::object_hierarchy(objects);
  std::vector<SceneNode> out;
  out.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    out.push_back({parents[i], o.name, o.transform, o.pose, o.is_joint});
  }
  return out;
}

// Merges the evaluated objects into one mesh, moving vertices by their object's matrix and
// shifting face indices past the vertices already written. With objects of 4 and 8 vertices, index
// 3 of the second becomes 7.
datafile::Result<std::vector<uint8_t>, PlyError> LoadedScene::to_ply() const {
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  std::vector<std::array<float, 3>> positions;
  std::vector<std::vector<uint32_t>> faces;
  for (const LoadedObject& o : objects) {
    // Must be read before this object's vertices are appended.
    const uint64_t offset = std::min<uint64_t>(positions.size(), kMax);
    for (const Vec3& p : o.positions) positions.push_back(evaluator::transform_point(o.matrix, p));
    for (const auto& f : o.faces) {
      std::vector<uint32_t> shifted;
      shifted.reserve(f.size());
      // The sum is 64-bit and clamped, so an index too large for 32 bits becomes 4294967295 and
      // does not wrap round to some unrelated low vertex.
      for (uint32_t i : f) shifted.push_back(static_cast<uint32_t>(std::min<uint64_t>(i + offset, kMax)));
      faces.push_back(std::move(shifted));
    }
  }
  return ply::write_ply(positions, faces);
}

// Writes the positions as they are, without applying `matrix` as the scene's version does.
datafile::Result<std::vector<uint8_t>, PlyError> LoadedObject::to_ply() const {
  return ply::write_ply(positions, faces);
}

}  // namespace mesh
