/*
 * Computes the bind and posed world matrices of an object list and evaluates each object against
 * them. `evaluate_objects` resolves parent names to indices, and `scene_world_matrices` then works
 * in a fixed order: morphed positions, unanchored bind matrices, anchor points, bind matrices,
 * posed matrices. The order matters because an anchor point is a centroid of morphed vertices
 * carried to world space by an unanchored matrix. The vectors passed between the steps use the
 * object's index in the list. The first error ends the pass and is returned to the caller.
 */
#include "meshscene/world_pass.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "meshscene/evaluate.h"
#include "meshscene/parent_order.h"

namespace mesh {

namespace {

// A weight total has to exceed this before `anchor_point` divides by it.
constexpr float kEpsilon = 1.1920929e-7f;
using MorphSample = std::unordered_map<std::string, std::unordered_map<std::string, float>>;

// Gives weights by object name and then by target name. A null animation counts as one without
// weights.
MorphSample sampled_morphs(const PoseBase& base) {
  switch (base.kind) {
    case PoseBase::Kind::Rest: return {};
    case PoseBase::Kind::Single: return base.first ? base.first->sample_morph_weights(base.first_time) : MorphSample{};
    case PoseBase::Kind::Blend: break;
  }
  const float factor = std::clamp(base.factor, 0.0f, 1.0f);
  MorphSample first = base.first ? base.first->sample_morph_weights(base.first_time) : MorphSample{};
  const MorphSample second = base.second ? base.second->sample_morph_weights(base.second_time) : MorphSample{};
  for (const auto& [object, targets] : second) {
    // Only a target present in both animations is mixed: with weights 0.2 and 1.0 and factor 0.25
    // it gets 0.2 + 0.8 * 0.25 = 0.4. A target found in just one of them keeps its full weight
    // whatever the factor is.
    auto& into = first[object];
    for (const auto& [target, weight] : targets) {
      const auto it = into.find(target);
      if (it == into.end()) {
        into[target] = weight;
      } else {
        it->second = it->second + (weight - it->second) * factor;
      }
    }
  }
  return first;
}

// Samples are matched by object name, and an object without one passes null to `posed_local`. The
// result has one entry per object in list order, which lets the blend below pair two results by
// index.
std::vector<Transform> sampled_locals(const std::vector<Object>& objects, const Animation* animation, float time) {
  const auto sample = animation ? animation->sample(time) : std::unordered_map<std::string, SampledTransform>{};
  std::vector<Transform> out;
  out.reserve(objects.size());
  for (const Object& o : objects) {
    const auto it = sample.find(o.name);
    out.push_back(evaluate::posed_local(o.posed_transform(), it == sample.end() ? nullptr : &it->second));
  }
  return out;
}

}  // namespace

std::optional<std::vector<Transform>> PoseBase::locals(const std::vector<Object>& objects) const {
  switch (kind) {
    case Kind::Rest: {
      // No value tells `scene_world_matrices` that nothing is posed, so it can reuse the bind
      // matrices.
      if (std::none_of(objects.begin(), objects.end(), [](const Object& o) { return o.is_posed(); })) return std::nullopt;
      std::vector<Transform> out;
      out.reserve(objects.size());
      for (const Object& o : objects) out.push_back(o.posed_transform());
      return out;
    }
    case Kind::Single: return sampled_locals(objects, first, first_time);
    case Kind::Blend: break;
  }
  const float t = std::clamp(factor, 0.0f, 1.0f);
  std::vector<Transform> a = sampled_locals(objects, first, first_time);
  const std::vector<Transform> b = sampled_locals(objects, second, second_time);
  // Both vectors were built from the same object list, so `b[i]` exists for each `i`.
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = evaluate::blend_transform(a[i], b[i], t);
  return a;
}

namespace scene {

NameIndex name_index(const std::vector<Object>& objects) {
  NameIndex names;
  // Assignment overwrites, so the names A, B, A give A the index 2.
  for (std::size_t i = 0; i < objects.size(); ++i) names[objects[i].name] = i;
  return names;
}

std::pair<NameIndex, Parents> object_hierarchy(const std::vector<Object>& objects) {
  // The index is complete before any parent is looked up, so a child may stand before its parent
  // in the list.
  NameIndex names = name_index(objects);
  Parents parents;
  parents.reserve(objects.size());
  for (const Object& o : objects) {
    std::optional<std::size_t> p;
    if (o.parent) {
      // A parent name that matches no object leaves the link empty, which makes the object a root
      // instead of an error.
      if (const auto it = names.find(*o.parent); it != names.end()) p = it->second;
    }
    parents.push_back(p);
  }
  return {std::move(names), std::move(parents)};
}

LoadResult<WorldMatrices> scene_world_matrices(const std::vector<Object>& objects, const Parents& parents,
                                               const PoseBase& base, const JointOverrides& joints,
                                               const MorphOverrides& morphs) {
  const NameIndex names = name_index(objects);
  // Override names are checked before any matrix work; the lookup further down goes from objects
  // to overrides and would pass over an unknown name without notice.
  for (const auto& [name, transform] : joints) {
    if (!names.count(name)) return LoadError::unknown_joint(name);
  }

  const MorphSample animated = sampled_morphs(base);
  WorldMatrices world;
  world.morphed.reserve(objects.size());
  for (const Object& o : objects) {
    const auto it = animated.find(o.name);
    // Null means that the animation holds no weights for this object; the caller's `morphs` are
    // passed along either way.
    auto positions = morph::morphed_positions(o, morphs, it == animated.end() ? nullptr : &it->second);
    if (!positions) return std::move(positions).error();
    world.morphed.push_back(std::move(*positions));
  }

  std::vector<Transform> rest;
  rest.reserve(objects.size());
  for (const Object& o : objects) rest.push_back(o.transform);
  // These matrices ignore anchors. They are needed first, because resolving an anchor takes the
  // world matrix of the skin it is measured on.
  std::vector<Matrix4> unanchored = evaluator::world_matrices(rest, parents);
  auto anchor_points = anchors::resolve_anchors(objects, world.morphed, unanchored, parents);
  if (!anchor_points) return std::move(anchor_points).error();
  // Without anchor points the bind matrices are the same products again.
  const bool anchored = std::any_of(anchor_points->begin(), anchor_points->end(),
                                    [](const std::optional<evaluator::Point3>& p) { return p.has_value(); });
  // `unanchored` may be moved from here, as the anchors were its last reader.
  world.bind = anchored ? evaluator::world_matrices_anchored(rest, parents, *anchor_points) : std::move(unanchored);

  std::optional<std::vector<Transform>> pose = base.locals(objects);
  if (!joints.empty()) {
    std::unordered_map<std::string, Transform> by_name;
    for (const auto& [name, transform] : joints) by_name[name] = transform;
    // Overrides need a full pose to be written into. When the base gives none, the objects' own
    // posed transforms fill it.
    if (!pose) {
      pose.emplace();
      for (const Object& o : objects) pose->push_back(o.posed_transform());
    }
    for (std::size_t i = 0; i < pose->size() && i < objects.size(); ++i) {
      // An override replaces the whole local transform instead of adding to it, and reaches each
      // object that bears the name.
      if (const auto it = by_name.find(objects[i].name); it != by_name.end()) (*pose)[i] = it->second;
    }
  }
  // The pose uses the anchor points found for the bind state, so they are not measured again on
  // posed geometry. Without a pose the two sets of matrices are equal.
  world.posed = pose ? evaluator::world_matrices_anchored(*pose, parents, *anchor_points) : world.bind;
  return world;
}

LoadResult<std::vector<LoadedObject>> evaluate_objects(const std::vector<Object>& objects, EvaluationStage stage,
                                                       const PoseBase& base, const JointOverrides& joints,
                                                       const MorphOverrides& morphs, const Operators& operators) {
  const auto [names, parents] = object_hierarchy(objects);
  auto world = scene_world_matrices(objects, parents, base, joints, morphs);
  if (!world) return std::move(world).error();
  std::vector<LoadedObject> out;
  out.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // `operators` may be shorter than the object list or have empty entries; both give a null
    // pointer. Otherwise the pointer refers into the caller's vector.
    const evaluator::SubdivisionOperator* op = i < operators.size() && operators[i] ? &*operators[i] : nullptr;
    auto object = evaluate::evaluate_object(
        {objects[i], i, stage, objects, names, world->bind, world->posed, world->morphed, op});
    if (!object) return std::move(object).error();
    out.push_back(std::move(*object));
  }
  return out;
}

LoadResult<std::vector<LoadedObject>> evaluate_bind(const std::vector<Object>& objects, EvaluationStage stage,
                                                    const Operators& operators) {
  // The rest base still applies the objects' own posed transforms, so `posed` can differ from
  // `bind` here too.
  return evaluate_objects(objects, stage, PoseBase::rest(), {}, MorphOverrides::none(), operators);
}

LoadResult<std::vector<Matrix4>> palette_of(const Object& skin, const NameIndex& names, const WorldMatrices& world) {
  std::vector<Matrix4> out;
  out.reserve(skin.joints.size());
  for (const std::string& joint : skin.joints) {
    const auto it = names.find(joint);
    // `names` and `world` arrive as separate arguments, so an index from one is checked against
    // the sizes of the other before use.
    if (it == names.end() || it->second >= world.bind.size() || it->second >= world.posed.size()) {
      return LoadError::unknown_joint(joint);
    }
    // The inverse bind matrix takes a point from bind world space into the joint's space and the
    // posed matrix brings it back out, so a joint that has not moved contributes about the
    // identity. Entries follow the order of `skin.joints`.
    out.push_back(matrix::mul(world.posed[it->second], evaluator::invert_affine(world.bind[it->second])));
  }
  return out;
}

}  // namespace scene

namespace anchors {

namespace {

// M's nearest ancestor with an anchor, walking up from its parent (at most n steps).
std::optional<std::size_t> anchored_ancestor_walk(const std::vector<Object>& objects, const Parents& parents,
                                                  std::size_t m) {
  std::optional<std::size_t> up = m < parents.size() ? parents[m] : std::nullopt;
  // The step limit ends the walk when parent links form a loop.
  for (std::size_t step = 0; up && step < objects.size(); ++step) {
    if (objects[*up].anchor) return up;
    up = *up < parents.size() ? parents[*up] : std::nullopt;
  }
  return std::nullopt;
}

// `skins`: the objects that list the joint's name in their `@joints`, in order;
// `anchored_above(m)`: m's nearest anchored ancestor.
template <class AnchoredAbove>
LoadResult<std::optional<evaluator::Point3>> anchor_point(const std::vector<Object>& objects, std::size_t object,
                                                          std::span<const std::size_t> skins,
                                                          const AnchoredAbove& anchored_above,
                                                          const std::vector<std::vector<Vec3>>& morphed,
                                                          const std::vector<Matrix4>& unanchored_bind) {
  // The anchor is dereferenced without a test, so callers have to skip objects that have none.
  const Object& joint = objects[object];
  const std::string& group_name = *joint.anchor;
  std::optional<std::size_t> found;
  const VertexGroup* group = nullptr;
  // Exactly one of the listing objects may own a vertex group with the anchor's name. A second one
  // is an error, as there would be two candidate centroids.
  for (const std::size_t m : skins) {
    const Object& o = objects[m];
    const auto g = std::find_if(o.groups.begin(), o.groups.end(), [&](const VertexGroup& x) { return x.name == group_name; });
    if (g == o.groups.end()) continue;
    if (found) return LoadError::anchor_group_ambiguous(joint.name, group_name);
    found = m;
    group = &*g;
  }
  if (!found) return LoadError::anchor_group_missing(joint.name, group_name);

  // A skin below an anchored object would have its own matrix changed by that anchor, and the
  // unanchored matrix used below would no longer describe it.
  if (const std::optional<std::size_t> up = anchored_above(*found)) {
    return LoadError::anchor_cycle(joint.name, objects[*up].name);
  }

  // Weighted mean of the group's vertices: weights 1 and 3 at x = 0 and x = 4 give a sum of 12, a
  // total of 4 and a centroid at x = 3.
  evaluator::Point3 sum{0, 0, 0};
  float total = 0;
  if (*found < morphed.size()) {
    const std::vector<Vec3>& positions = morphed[*found];
    for (const GroupWeight& w : group->weights) {
      // An index past the end adds to neither the sum nor the total, so the mean of the remaining
      // vertices stays correct.
      if (w.vertex >= positions.size()) continue;
      for (int i = 0; i < 3; ++i) sum[i] = sum[i] + w.weight * positions[w.vertex][i];
      total = total + w.weight;
    }
  }
  // Written as a negated comparison, the test also catches a NaN total, which `total <= kEpsilon`
  // would let through.
  if (*found >= morphed.size() || group->weights.empty() || !(total > kEpsilon)) {
    return LoadError::anchor_group_weightless(joint.name, group_name);
  }
  const evaluator::Point3 centroid{sum[0] / total, sum[1] / total, sum[2] / total};
  // Without a matrix for the skin the centroid is returned in the skin's own space.
  if (*found >= unanchored_bind.size()) return std::optional(centroid);
  return std::optional(evaluator::transform_point(unanchored_bind[*found], centroid));
}

bool lists_joint(const Object& o, const std::string& name) {
  return std::find(o.joints.begin(), o.joints.end(), name) != o.joints.end();
}

}  // namespace

// Resolves a single joint by scanning the object list and walking up the parents, with no tables
// prepared. An object without an anchor gives an empty point, not an error. `object` must be a
// valid index.
LoadResult<std::optional<evaluator::Point3>> resolve_anchor(const std::vector<Object>& objects, std::size_t object,
                                                            const std::vector<std::vector<Vec3>>& morphed,
                                                            const std::vector<Matrix4>& unanchored_bind,
                                                            const Parents& parents) {
  const Object& joint = objects[object];
  if (!joint.anchor) return std::optional<evaluator::Point3>();
  std::vector<std::size_t> skins;
  for (std::size_t m = 0; m < objects.size(); ++m) {
    if (lists_joint(objects[m], joint.name)) skins.push_back(m);
  }
  return anchor_point(
      objects, object, skins, [&](std::size_t m) { return anchored_ancestor_walk(objects, parents, m); }, morphed,
      unanchored_bind);
}

LoadResult<std::vector<std::optional<evaluator::Point3>>> resolve_anchors(const std::vector<Object>& objects,
                                                                          const std::vector<std::vector<Vec3>>& morphed,
                                                                          const std::vector<Matrix4>& unanchored_bind,
                                                                          const Parents& parents) {
  std::vector<std::optional<evaluator::Point3>> out(objects.size());
  if (std::none_of(objects.begin(), objects.end(), [](const Object& o) { return o.anchor.has_value(); })) return out;

  // Looked up once for all joints: who lists each joint name, and each object's nearest
  // anchored ancestor from its parent's.
  std::unordered_map<std::string_view, std::vector<std::size_t>> skins;
  // The keys are views of the names inside `objects`, which must stay unchanged while the map is
  // in use.
  for (std::size_t m = 0; m < objects.size(); ++m) {
    for (const std::string& name : objects[m].joints) {
      std::vector<std::size_t>& listing = skins[name];
      // An object that lists the same joint twice is entered once; otherwise its group would be
      // found twice and reported as ambiguous.
      if (listing.empty() || listing.back() != m) listing.push_back(m);
    }
  }
  const evaluator::ParentOrder walk = evaluator::parent_order(parents, objects.size());
  std::vector<std::optional<std::size_t>> above(objects.size());
  // The loop reads `above[*p]`, so a parent has to be visited before its children.
  for (const std::size_t i : walk.order) {
    const std::optional<std::size_t> p = i < parents.size() ? parents[i] : std::nullopt;
    // With A anchored, B under A and C under B, B gets A directly and C copies A from B.
    if (p) above[i] = objects[*p].anchor ? p : above[*p];
  }
  // The table is used only where `walk.ends` is set for the object; for the rest the bounded walk
  // gives the answer.
  const auto anchored_above = [&](std::size_t m) {
    return m < walk.ends.size() && walk.ends[m] ? above[m] : anchored_ancestor_walk(objects, parents, m);
  };

  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i].anchor) continue;
    const auto listing = skins.find(objects[i].name);
    // A joint that no object lists gets an empty span, which `anchor_point` reports as a missing
    // group.
    const std::span<const std::size_t> candidates =
        listing == skins.end() ? std::span<const std::size_t>() : std::span<const std::size_t>(listing->second);
    auto point = anchor_point(objects, i, candidates, anchored_above, morphed, unanchored_bind);
    if (!point) return std::move(point).error();
    out[i] = *point;
  }
  return out;
}

}  // namespace anchors
}  // namespace mesh
