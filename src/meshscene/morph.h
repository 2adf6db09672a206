#pragma once
// Morph weights into vertex positions: per evaluation, or baked into a stage for good.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "meshdoc/model.h"
#include "meshscene/load_error.h"

namespace mesh {

// Weights that replace authored ones: by target name for every object, or per object.
class MorphOverrides {
 public:
  struct Entry {
    std::string object;
    std::string target;
    float weight = 0;
  };
  static MorphOverrides none() { return MorphOverrides(); }
  static MorphOverrides any_object(std::span<const std::pair<std::string, float>> pairs);
  static MorphOverrides per_object(std::span<const Entry> entries);

  bool is_per_object() const { return per_object_; }
  std::optional<float> weight(const std::string& object, const std::string& target) const;

 private:
  bool per_object_ = false;
  std::unordered_map<std::string, float> any_;
  std::unordered_map<std::string, std::unordered_map<std::string, float>> objects_;
};

namespace morph {

using AnimatedWeights = std::unordered_map<std::string, float>;

// Adds offset * weight to each named vertex; stops at the first vertex past the list,
// keeping what was already added.
LoadResult<void> apply_target(std::vector<Vec3>& vertices, const MorphTarget& target, float weight);
// The object's vertices under its weights: an override, else the animated weight, else
// its first authored weight of that target.
LoadResult<std::vector<Vec3>> morphed_positions(const Object& object, const MorphOverrides& overrides,
                                                const AnimatedWeights* animated);
// Applies the weights of `stage` to the objects' vertices, then drops those weights and the
// targets they name.
LoadResult<void> bake_stage_targets(std::vector<Object>& objects, EvaluationStage stage, const MorphOverrides& overrides);

}  // namespace morph
}  // namespace mesh
