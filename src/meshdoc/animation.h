#pragma once
// A document's keyframe animation: a clip bound to the parts of scene objects it drives.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "meshdoc/clip_sampling.h"

namespace mesh {

namespace animation {

// What one channel drives: an object's translation, rotation, scale or a morph weight.
struct Slot {
  enum class Kind { Translation, Rotation, Scale, Morph };
  std::string object;
  Kind kind = Kind::Translation;
  std::string morph_target;  // Morph only

  bool operator==(const Slot&) const = default;
};

std::optional<Slot> slot_of(const ::animation::clip::Channel& channel);
// f32 normalized interpolation, the short way round; no guard for a zero length.
std::array<float, 4> nlerp_rotor(const std::array<float, 4>& a, const std::array<float, 4>& b, float t);

}  // namespace animation

struct SampledTransform {
  std::optional<std::array<float, 3>> translation;
  std::optional<std::array<float, 4>> rotation;  // scalar, xy, xz, yz
  std::optional<std::array<float, 3>> scale;
};

struct Animation {
  std::string name;
  ::animation::clip::Clip clip;
  std::vector<std::optional<animation::Slot>> channel_slots;  // one per channel
  ::animation::bind::Bound bound;                                // track targets index the channels

  static datafile::Result<Animation, ::animation::bind::BindError> make(std::string name, ::animation::clip::Clip clip);

  std::unordered_map<std::string, SampledTransform> sample(float seconds) const;
  std::unordered_map<std::string, std::unordered_map<std::string, float>> sample_morph_weights(float seconds) const;

  friend bool operator==(const Animation& a, const Animation& b) { return a.name == b.name && a.clip == b.clip; }
};

}  // namespace mesh
