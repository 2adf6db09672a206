/*
 * Binds a clip's channels to parts of scene objects and samples the result at a time in seconds.
 * Animation::make derives an optional slot for each channel, then binds the clip through a
 * resolver that answers with the channel's index as the target. Both sampling methods use that
 * index to get back from a sampled value to its slot, so channel_slots must stay parallel to
 * clip.channels.
 */
#include "meshdoc/animation.h"

#include <cmath>

namespace mesh {
namespace animation {

// Gives nullopt for a channel it can't place, which leaves it unbound instead of failing the clip.
// Property names match by exact case; morph needs exactly one argument, the morph target, and the
// other properties take none.
std::optional<Slot> slot_of(const ::animation::clip::Channel& channel) {
  const auto [object, property] = channel.target_and_property();
  if (!property) return std::nullopt;
  Slot s;
  s.object = std::string(object);
  if (*property == "morph") {
    if (channel.arguments.size() != 1) return std::nullopt;
    s.kind = Slot::Kind::Morph;
    s.morph_target = channel.arguments[0];
    return s;
  }
  if (!channel.arguments.empty()) return std::nullopt;
  if (*property == "translation") s.kind = Slot::Kind::Translation;
  else if (*property == "rotation") s.kind = Slot::Kind::Rotation;
  else if (*property == "scale") s.kind = Slot::Kind::Scale;
  else return std::nullopt;
  return s;
}

std::array<float, 4> nlerp_rotor(const std::array<float, 4>& a, const std::array<float, 4>& b0, float t) {
  std::array<float, 4> b = b0;
  float d = a[0] * b[0];
  d += a[1] * b[1];
  d += a[2] * b[2];
  d += a[3] * b[3];
  // A rotor and its negation are the same rotation, so b is negated when it lies in the opposite
  // half; otherwise the blend would go the long way round.
  if (d < 0) {
    for (float& c : b) c = -c;
  }
  std::array<float, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) {
    const float step = (b[i] - a[i]) * t;
    r[i] = step + a[i];
  }
  float s = r[0] * r[0];
  s += r[1] * r[1];
  s += r[2] * r[2];
  s += r[3] * r[3];
  const float len = std::sqrt(s);
  for (float& c : r) c /= len;
  return r;
}

namespace {

::animation::value::Kind kind_of(Slot::Kind k) {
  using ::animation::value::Kind;
  switch (k) {
    case Slot::Kind::Rotation: return Kind::Rotor;
    case Slot::Kind::Morph: return Kind::Scalar;
    default: return Kind::Vec3;
  }
}

// Answers from the slots already computed. It holds references, so the clip and the slots must
// outlive it.
class SlotResolver : public ::animation::bind::Resolver {
 public:
  SlotResolver(const ::animation::clip::Clip& clip, const std::vector<std::optional<Slot>>& slots)
      : clip_(clip), slots_(slots) {}
  std::optional<::animation::bind::Binding> resolve(const ::animation::clip::Channel& channel) const override {
    // The index comes from the channel's address, so the channel must be an element of
    // clip_.channels itself, not a copy.
    const std::size_t i = static_cast<std::size_t>(&channel - clip_.channels.data());
    if (i >= slots_.size() || !slots_[i]) return std::nullopt;
    return ::animation::bind::Binding{std::nullopt, i, kind_of(slots_[i]->kind)};
  }

 private:
  const ::animation::clip::Clip& clip_;
  const std::vector<std::optional<Slot>>& slots_;
};

template <std::size_t N>
std::array<float, N> narrowed(const std::array<double, N>& v) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(v[i]);
  return out;
}

}  // namespace
}  // namespace animation

// Binding comes before the moves because the resolver refers to the local clip and slots. Slots
// keep an empty entry for an unplaced channel, so indices still match.
datafile::Result<Animation, ::animation::bind::BindError> Animation::make(std::string name, ::animation::clip::Clip clip) {
  std::vector<std::optional<animation::Slot>> slots;
  slots.reserve(clip.channels.size());
  for (const auto& c : clip.channels) slots.push_back(animation::slot_of(c));
  auto bound = clip.bind(animation::SlotResolver(clip, slots));
  if (!bound) return std::move(bound).error();
  return Animation{std::move(name), std::move(clip), std::move(slots), std::move(*bound)};
}

std::unordered_map<std::string, SampledTransform> Animation::sample(float seconds) const {
  using namespace ::animation::value;
  std::unordered_map<std::string, SampledTransform> out;
  for (const auto& [target, value] : bound.clip.sample_seconds(static_cast<double>(seconds))) {
    if (target >= channel_slots.size() || !channel_slots[target]) continue;
    const animation::Slot& slot = *channel_slots[target];
    if (slot.kind == animation::Slot::Kind::Morph) continue;
    // The entry is made before the value is checked, so an object whose channel has no value at
    // this time still appears, with that part unset. sample_morph_weights makes no such entry.
    SampledTransform& t = out[slot.object];
    if (!value) continue;
    if (const auto* v = std::get_if<Vec3>(&value->v)) {
      if (slot.kind == animation::Slot::Kind::Translation) t.translation = animation::narrowed(v->v);
      if (slot.kind == animation::Slot::Kind::Scale) t.scale = animation::narrowed(v->v);
    } else if (const auto* r = std::get_if<Rotor>(&value->v); r && slot.kind == animation::Slot::Kind::Rotation) {
      t.rotation = animation::narrowed(r->v);
    }
  }
  return out;
}

std::unordered_map<std::string, std::unordered_map<std::string, float>> Animation::sample_morph_weights(
    float seconds) const {
  std::unordered_map<std::string, std::unordered_map<std::string, float>> out;
  for (const auto& [target, value] : bound.clip.sample_seconds(static_cast<double>(seconds))) {
    if (target >= channel_slots.size() || !channel_slots[target]) continue;
    const animation::Slot& slot = *channel_slots[target];
    if (slot.kind != animation::Slot::Kind::Morph || !value) continue;
    const auto* s = std::get_if<::animation::value::Scalar>(&value->v);
    if (!s) continue;
    out[slot.object][slot.morph_target] = static_cast<float>(s->v);
  }
  return out;
}

}  // namespace mesh
