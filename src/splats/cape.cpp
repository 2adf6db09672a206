/*
 * A cape is simulated as side-by-side chains of points, and positions near it are given bone
 * weights. A step integrates the columns one by one, pulls neighbours toward their rest spacing,
 * applies each column's constraints and finally turns the points into bone poses. Weights for a
 * position come from the two columns it lies between, merged into at most four bones.
 */
#include "splats/cape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "common/numeric.h"

namespace splats {

void Cape::simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt) {
  std::vector<std::vector<Pose>> model;
  model.reserve(columns.size());
  for (SecondaryChain& column : columns) model.push_back(column.integrate(skeleton, root, locals, dt));

  // The cap of 0.5 lets each side take at most half the error, so a pair never overshoots its rest
  // distance. With coupling 15 and a step of 1/30 s, k is 0.25.
  const float k = 0.5f * std::clamp(coupling * std::clamp(dt, 0.0f, 1.0f / 30), 0.0f, 1.0f);
  if (k > 0) {
    for (std::size_t j = 0; j < across.size() && j + 1 < columns.size(); ++j) {
      std::vector<Vector>& a = columns[j].points;
      std::vector<Vector>& b = columns[j + 1].points;
      const std::vector<float>& rest = across[j];
      const std::size_t n = std::min({a.size(), b.size(), rest.size()});
      // Every correction of the pair comes from the points as they were before it.
      std::vector<Vector> moves(n);
      for (std::size_t i = 0; i < n; ++i) {
        const Vector d = b[i] - a[i];
        const float len = vector::length(d);
        // At k 0.5, points 3 apart with a rest distance of 2 each move 0.5 and end 2 apart. Points
        // that nearly coincide give no direction and are skipped.
        if (len > math::epsilon) moves[i] = d * (len - rest[i]) / len * k;
      }
      for (std::size_t i = 0; i < n; ++i) {
        a[i] += moves[i];
        b[i] -= moves[i];
      }
    }
  }

  // Coupling has moved the points, so the anchor and the capsules are enforced after it, using the
  // model poses that integrate returned.
  for (std::size_t j = 0; j < model.size(); ++j) {
    SecondaryChain& column = columns[j];
    const Vector anchor = column.root_in_world(root, model[j]);
    column.constrain(anchor, column.capsules_in_world(root, model[j]));
  }
  for (std::size_t j = 0; j < model.size(); ++j) columns[j].orient(root, model[j], locals);
}

std::optional<Influences> Cape::influence_at(const Vector& position, float root_blend, float reach) const {
  // The test for no columns is needed on its own: distance is then infinite, which does not exceed
  // an infinite reach.
  if (columns.empty() || distance(position) > reach) return std::nullopt;
  const std::size_t n = columns.size();
  float u = 0;
  if (n >= 2 && span_squared > math::epsilon) {
    const float last = static_cast<float>(n - 1);
    // The place along span is scaled to column numbers. With three columns, a point three quarters
    // along gets u = 1.5 and is shared equally by columns 1 and 2.
    u = std::clamp(vector::dot(position - top_left, span) / span_squared * last, 0.0f, last);
  }
  const float fl = std::floor(u);
  const float frac = u - fl;
  const std::size_t f = common::saturating_cast<std::size_t>(fl);
  const std::size_t g = std::min(f + 1, n - 1);
  // Reach was already tested against the nearest column, so a farther neighbour must not be
  // refused for its own distance.
  constexpr float unlimited = std::numeric_limits<float>::infinity();

  struct Part {
    Influences inf;
    float share;
  };
  std::vector<Part> parts;
  const auto of = [&](std::size_t c) -> std::optional<Influences> {
    if (c >= n) return std::nullopt;
    return columns[c].influence_at(position, root_blend, unlimited);
  };
  if (auto first = of(f)) {
    parts.push_back({*first, 1 - frac});
    if (auto second = of(g)) parts.push_back({*second, frac});
  } else if (auto second = of(g)) {
    parts.push_back({*second, frac});
  } else {
    return std::nullopt;
  }

  std::array<uint16_t, 4> bones{};
  std::array<float, 4> weights{};
  std::size_t listed = 0;
  for (const Part& part : parts) {
    for (std::size_t s = 0; s < 4; ++s) {
      const float w = part.inf.weights[s] * part.share;
      if (!(w > 0)) continue;
      const uint16_t bone = part.inf.bones[s];
      // A bone listed by both columns is added up in one slot. A fifth distinct bone is dropped,
      // and the division by sum below makes up for its weight.
      const auto at = std::find(bones.begin(), bones.begin() + static_cast<std::ptrdiff_t>(listed), bone);
      if (at != bones.begin() + static_cast<std::ptrdiff_t>(listed)) {
        weights[static_cast<std::size_t>(at - bones.begin())] += w;
      } else if (listed < 4) {
        bones[listed] = bone;
        weights[listed] = w;
        ++listed;
      }
    }
  }
  float sum = 0;
  for (std::size_t s = 0; s < listed; ++s) sum += weights[s];
  Influences out;
  for (std::size_t s = 0; s < 4; ++s) {
    if (s < listed) {
      out.weights[s] = weights[s] / sum;
      out.bones[s] = bones[s];
    } else {
      out.weights[s] = 0;
      // Unused slots repeat the first bone at weight 0, so their index is one that is already in
      // use.
      out.bones[s] = listed > 0 ? bones[0] : 0;
    }
  }
  return out;
}

void Cape::lift(const Skeleton& skeleton, float angle) {
  for (SecondaryChain& column : columns) column.lift(skeleton, angle);
}

std::vector<std::size_t> Cape::bones() const {
  std::vector<std::size_t> out;
  for (const SecondaryChain& column : columns) out.insert(out.end(), column.bones.begin(), column.bones.end());
  return out;
}

float Cape::distance(const Vector& position) const {
  // Without columns the result stays infinite, farther than any finite reach.
  float best = std::numeric_limits<float>::infinity();
  for (const SecondaryChain& column : columns) {
    const float d = column.distance(position);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace splats
