#pragma once
// A cape: a row of secondary chains (columns) hanging side by side from one bone, kept at
// their rest spacing by a coupling, with splats skinned to the two nearest columns.

#include <optional>
#include <vector>

#include "splats/secondary.h"

namespace splats {

struct Cape {
  std::vector<SecondaryChain> columns;     // from the top-left corner to the top-right
  std::vector<std::vector<float>> across;  // rest distances of neighbouring columns' free points
  Vector span{};                           // top-right minus top-left
  Vector top_left{};
  float span_squared = 0;
  float coupling = 40;

  void simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt);
  // Shares the influences of the two columns around the position across the sheet.
  std::optional<Influences> influence_at(const Vector& position, float root_blend, float reach) const;
  void lift(const Skeleton& skeleton, float angle);
  std::vector<std::size_t> bones() const;
  float distance(const Vector& position) const;
};

}  // namespace splats
