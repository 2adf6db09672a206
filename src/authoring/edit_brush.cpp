// Brush strokes: dabs of eight kinds inside a sphere, grouped into strokes.

#include <algorithm>
#include <cmath>

#include "authoring/edit.h"
#include "common/numeric.h"

namespace dabframe {

namespace edit::brush {

// Projects p onto the line and clamps to the ends. For a = (0, 0, 0), b = (2, 0, 0) and p = (3, 1,
// 0), s is 6 / 4, clamped to 1, which gives b. A segment of almost no length gives a.
Vector closest_point(const Vector& p, const Vector& a, const Vector& b) {
  const Vector ab = b - a;
  const float l = vector::length_squared(ab);
  float s = 0;
  if (l > epsilon) s = std::clamp(vector::dot(p - a, ab) / l, 0.0f, 1.0f);
  return a + ab * s;
}

// The bone's slot takes the change and the others are scaled to fill the rest. With weights 0.5,
// 0.3, 0.2, 0 and 0.25 added to the first, k is 0.25 / 0.5, and the result is 0.75, 0.15, 0.1, 0.
void shift_weight(Influences& influences, uint16_t bone, float amount) {
  auto& w = influences.weights;
  std::size_t slot = 4;
  for (std::size_t s = 0; s < 4; ++s) {
    if (influences.bones[s] == bone) {
      slot = s;
      break;
    }
  }
  // A bone not yet present takes over the lightest slot.
  if (slot == 4) {
    slot = 0;
    for (std::size_t s = 1; s < 4; ++s) {
      if (common::total_less(w[s], w[slot])) slot = s;
    }
    // With nothing to add, a slot in use is not given up for the new bone.
    if (!(amount > 0) && w[slot] > 0) return;
    influences.bones[slot] = bone;
    w[slot] = 0;
  }
  const float old = w[slot];
  // A bone that already holds the whole weight stays as it is, also for a negative amount: the
  // others have no share to scale up, and 1 - old would be a divisor near zero.
  if (1 - old <= epsilon) return;
  const float fresh = std::clamp(old + amount, 0.0f, 1.0f);
  const float k = (1 - fresh) / (1 - old);
  for (std::size_t s = 0; s < 4; ++s) w[s] = s == slot ? fresh : w[s] * k;
  // Dropping the weight of a replaced slot leaves the sum below 1, so the weights are divided by
  // it.
  const float sum = w[0] + w[1] + w[2] + w[3];
  if (sum > epsilon) {
    for (float& x : w) x /= sum;
  }
}

}  // namespace edit::brush

namespace {

using edit::brush::Brush;
using edit::brush::Kind;
using States = std::vector<std::pair<std::size_t, edit::Entry>>;

// Gives (1 - q²)² with q = d / r: 1 at the centre, 0.5625 at half the radius, 0 from the edge on.
// The negated tests also turn NaN into 0.
float falloff(float d, float r) {
  if (!(r > 0) || !(d < r)) return 0;
  const float q = d / r;
  const float f = std::fma(q, -q, 1.0f);
  return f * f;
}

// Kept within 0 to 1 whatever the strength: strength 2 at half the radius would give 1.125 and
// yields 1.
float amount(const Brush& brush, float d) {
  return std::min(1.0f, std::max(0.0f, falloff(d, brush.radius) * brush.strength));
}

}  // namespace

void SplatDocument::begin_stroke() {
  // Beginning again while a stroke is open keeps what it has recorded.
  if (!stroke_) stroke_.emplace();
}

void SplatDocument::end_stroke() { close_stroke(); }

void SplatDocument::cancel_stroke() {
  if (!stroke_) return;
  const edit::ChangeMap changes = std::move(*stroke_);
  stroke_.reset();
  apply_changes(changes, 0);
}

std::vector<std::pair<std::size_t, float>> SplatDocument::splats_near(const Vector& at, float radius) const {
  std::vector<std::pair<std::size_t, float>> out;
  if (!(radius > 0)) return out;
  const float r2 = radius * radius;
  const auto& splats = character_.splats;
  for (std::size_t i = 0; i < splats.size(); ++i) {
    const Vector d = splats[i].position - at;
    // The squared test only skips what is surely far; the length decides at the edge.
    if (!(vector::length_squared(d) <= r2 * 1.0001f)) continue;
    const float dist = vector::length(d);
    if (dist < radius) out.emplace_back(i, dist);
  }
  return out;
}

// The fallback serves as anchor only when there are no bone segments. A position practically on
// its anchor has no direction, and the zero vector returned leaves such a splat where it is.
Vector SplatDocument::outward(const Vector& position, const Vector& fallback) const {
  Vector anchor = fallback;
  bool first = true;
  float best = 0;
  for (const auto& segment : bone_segments_) {
    const Vector p = edit::brush::closest_point(position, segment[0], segment[1]);
    const float d = vector::length(position - p);
    if (first || common::total_less(d, best)) {
      best = d;
      anchor = p;
      first = false;
    }
  }
  const Vector v = position - anchor;
  const float l2 = vector::length_squared(v);
  if (l2 > edit::epsilon) return v / std::sqrt(l2);
  return {};
}

// Looks at all splats itself, since splats_near measures from present positions, while a grab
// measures from those at the start of the stroke.
std::size_t SplatDocument::grab(const Brush& brush, const Vector& at, const Vector& drag) {
  const float r = brush.radius;
  if (!(r > 0)) return 0;
  States states;
  const auto& splats = character_.splats;
  for (std::size_t i = 0; i < splats.size(); ++i) {
    Vector start = splats[i].position;
    // Drag is therefore the total since the stroke began, and repeated grabs do not add up: drags
    // of 0.1 and then 0.2 at full weight end at 0.2, not 0.3.
    if (stroke_ && !stroke_->empty()) start = original(i)->position;
    const float d = vector::length(start - at);
    if (!(d < r)) continue;
    const float w = falloff(d, r);
    if (!(w > 0)) continue;
    edit::Entry e = entry(i);
    e.splat.position = start + drag * w;
    states.emplace_back(i, std::move(e));
  }
  return record(states);
}

std::size_t SplatDocument::smooth(const Brush& brush, const Vector& at) {
  const auto near = splats_near(at, brush.radius);
  std::vector<Vector> positions;
  positions.reserve(near.size());
  // Positions are copied first and written only by record at the end, so the averages do not
  // depend on the order of the splats.
  for (const auto& [i, d] : near) positions.push_back(character_.splats[i].position);
  const float reach = brush.radius * 0.5f;
  States states;
  states.reserve(near.size());
  for (std::size_t n = 0; n < near.size(); ++n) {
    const Vector p = positions[n];
    Vector sum{};
    std::size_t count = 0;
    for (const Vector& q : positions) {
      // Neighbours are the splats inside the brush that are closer than half its radius. The splat
      // itself is among them, at distance 0, so a lone one stays put.
      if (vector::length(q - p) < reach) {
        sum += q;
        ++count;
      }
    }
    const Vector target = count > 0 ? sum / static_cast<float>(count) : p;
    edit::Entry e = entry(near[n].first);
    e.splat.position = p + (target - p) * amount(brush, near[n].second);
    states.emplace_back(near[n].first, std::move(e));
  }
  return record(states);
}

std::size_t SplatDocument::inflate(const Brush& brush, const Vector& at) {
  const auto near = splats_near(at, brush.radius);
  const float s = brush.invert ? -brush.radius : brush.radius;
  States states;
  states.reserve(near.size());
  for (const auto& [i, d] : near) {
    edit::Entry e = entry(i);
    const Vector p = e.splat.position;
    // One dab moves a splat by at most a tenth of the radius: 0.005 for a radius of 0.05.
    e.splat.position = p + outward(p, at) * (amount(brush, d) * s * 0.1f);
    states.emplace_back(i, std::move(e));
  }
  return record(states);
}

std::size_t SplatDocument::dab(const Brush& brush, const Vector& at, const Vector& drag) {
  switch (brush.kind.kind) {
    case Kind::Grab: return grab(brush, at, drag);
    case Kind::Smooth: return smooth(brush, at);
    case Kind::Inflate: return inflate(brush, at);
    default: break;
  }
  const auto near = splats_near(at, brush.radius);
  States states;
  states.reserve(near.size());
  if (brush.kind.kind == Kind::Lift) {
    Vector sum{};
    // Unlike inflate, lift moves all splats along one shared direction, the normalized sum of
    // their outward ones. Where these cancel out, as on opposite sides of a bone, nothing is moved
    // or recorded.
    for (const auto& [i, d] : near) sum += outward(character_.splats[i].position, at);
    const float l2 = vector::length_squared(sum);
    if (!(l2 > edit::epsilon)) return 0;
    const Vector dir = sum / std::sqrt(l2);
    const float s = brush.invert ? -brush.radius : brush.radius;
    for (const auto& [i, d] : near) {
      edit::Entry e = entry(i);
      e.splat.position = e.splat.position + dir * (amount(brush, d) * s * 0.1f);
      states.emplace_back(i, std::move(e));
    }
    return record(states);
  }
  for (const auto& [i, d] : near) {
    const float t = amount(brush, d);
    edit::Entry e = entry(i);
    auto& color = e.splat.color;
    switch (brush.kind.kind) {
      case Kind::Paint:
        // Blends toward the brush color by t and leaves alpha alone: from 0.2 to 1.0 with t = 0.5
        // gives 0.6.
        for (std::size_t c = 0; c < 3; ++c) color[c] = std::fma(brush.kind.color[c] - color[c], t, color[c]);
        break;
      case Kind::Fade: {
        // At t = 1 a dab multiplies alpha by 2^-0.5, about 0.71, so two dabs halve it, and two
        // inverted ones double it up to the limit of 1.
        const float x = (brush.invert ? t : -t) * 0.5f;
        color[3] = std::clamp(color[3] * std::exp2(x), 0.0f, 1.0f);
        break;
      }
      case Kind::Shrink: {
        const float f = std::exp2((brush.invert ? t : -t) * 0.5f);
        Vector& s = e.splat.scale;
        // The lower limit keeps sizes above zero, so an inverted dab can still enlarge them by
        // multiplying.
        s = {std::max(s.x * f, 1e-5f), std::max(s.y * f, 1e-5f), std::max(s.z * f, 1e-5f)};
        break;
      }
      case Kind::Weight:
        // A splat without influences is unchanged here but is still recorded and counted.
        if (e.influences) edit::brush::shift_weight(*e.influences, brush.kind.bone, brush.invert ? -t : t);
        break;
      default: break;
    }
    states.emplace_back(i, std::move(e));
  }
  return record(states);
}

}  // namespace dabframe
