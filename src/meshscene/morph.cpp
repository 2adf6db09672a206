/*
 * Resolves morph weights and adds the weighted target offsets to vertex positions. MorphOverrides
 * answers whether a weight has been replaced; both morphed_positions and bake_stage_targets ask it
 * first and fall back to authored weights. The former works on a copy of the vertices, while the
 * latter changes the objects and removes what it has baked. The two share apply_target for the
 * arithmetic and the index check.
 */
#include "meshscene/morph.h"

#include <algorithm>
#include <cmath>

namespace mesh {

// If a target is given twice, the later weight wins. The object name is ignored when these
// overrides are looked up.
MorphOverrides MorphOverrides::any_object(std::span<const std::pair<std::string, float>> pairs) {
  MorphOverrides m;
  for (const auto& [target, weight] : pairs) m.any_[target] = weight;
  return m;
}

MorphOverrides MorphOverrides::per_object(std::span<const Entry> entries) {
  MorphOverrides m;
  // Set even for an empty entry list, so that lookups go by object and find nothing.
  m.per_object_ = true;
  for (const Entry& e : entries) m.objects_[e.object][e.target] = e.weight;
  return m;
}

// An empty result means "not overridden" and differs from a weight of 0, which does replace the
// authored weight and thereby switches the target off.
std::optional<float> MorphOverrides::weight(const std::string& object, const std::string& target) const {
  if (!per_object_) {
    const auto it = any_.find(target);
    return it == any_.end() ? std::nullopt : std::optional(it->second);
  }
  const auto o = objects_.find(object);
  if (o == objects_.end()) return std::nullopt;
  const auto it = o->second.find(target);
  return it == o->second.end() ? std::nullopt : std::optional(it->second);
}

namespace morph {

namespace {
// The value of the object's first weight line for the target, whatever its stage.
std::optional<float> authored_weight(const Object& object, const std::string& target) {
  const auto it = std::find_if(object.morph_weights.begin(), object.morph_weights.end(),
                               [&](const MorphWeight& w) { return w.target == target; });
  return it == object.morph_weights.end() ? std::nullopt : std::optional(it->value);
}
}  // namespace

LoadResult<void> apply_target(std::vector<Vec3>& vertices, const MorphTarget& target, float weight) {
  for (const MorphDelta& d : target.deltas) {
    if (d.vertex >= vertices.size()) return LoadError::morph_vertex_out_of_range(target.name, d.vertex);
    Vec3& v = vertices[d.vertex];
    // Offsets add to what is already there, so several targets, or several deltas on one vertex,
    // accumulate: 1 with offset 2 at weight 0.25 becomes 1.5. The fused form rounds once per
    // component.
    for (int i = 0; i < 3; ++i) v[i] = std::fma(d.offset[i], weight, v[i]);
  }
  return {};
}

LoadResult<std::vector<Vec3>> morphed_positions(const Object& object, const MorphOverrides& overrides,
                                                const AnimatedWeights* animated) {
  std::vector<Vec3> vertices = object.vertices;
  for (const MorphTarget& target : object.morph_targets) {
    std::optional<float> weight = overrides.weight(object.name, target.name);
    if (!weight && animated && !animated->empty()) {
      if (const auto it = animated->find(target.name); it != animated->end()) weight = it->second;
    }
    if (!weight) weight = authored_weight(object, target.name);
    // Skipping zero weights also skips the index check, so an out-of-range delta goes unnoticed
    // until its target is used.
    if (!weight || *weight == 0.0f) continue;
    if (auto r = apply_target(vertices, target, *weight); !r) return std::move(r).error();
  }
  return vertices;
}

LoadResult<void> bake_stage_targets(std::vector<Object>& objects, EvaluationStage stage, const MorphOverrides& overrides) {
  for (Object& object : objects) {
    // The names are copied because the weight lines are erased before the targets are matched
    // against this list.
    std::vector<std::string> names;
    for (const MorphWeight& w : object.morph_weights) {
      if (w.stage == stage) names.push_back(w.target);
    }
    for (const std::string& name : names) {
      std::optional<float> weight = overrides.weight(object.name, name);
      if (!weight) weight = authored_weight(object, name);
      if (!weight || *weight == 0.0f) continue;
      const auto target = std::find_if(object.morph_targets.begin(), object.morph_targets.end(),
                                       [&](const MorphTarget& t) { return t.name == name; });
      if (target == object.morph_targets.end()) continue;
      // On failure, objects baked earlier stay baked, and this one keeps its weight lines and
      // targets.
      if (auto r = apply_target(object.vertices, *target, *weight); !r) return std::move(r).error();
    }
    std::erase_if(object.morph_weights, [&](const MorphWeight& w) { return w.stage == stage; });
    // Targets at weight zero go as well. A baked target left in place could be applied a second
    // time by morphed_positions, on top of vertices that already contain it.
    std::erase_if(object.morph_targets, [&](const MorphTarget& t) {
      return std::find(names.begin(), names.end(), t.name) != names.end();
    });
  }
  return {};
}

}  // namespace morph
}  // namespace mesh
