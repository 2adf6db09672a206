#pragma once
// Body clips read from glTF binary files: one skeletal animation, tracks found by node name,
// bound to a skeleton by bone names and sampled into local bone poses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dataformat/error.h"
#include "splats/skeleton.h"

namespace splats {

struct ClipError {
  enum class Kind { Container, Content };
  Kind kind = Kind::Container;
  std::string message;

  // "not a usable GLB: {}" or "glTF content: {}".
  std::string text() const;

  friend bool operator==(const ClipError&, const ClipError&) = default;
};

class BoundClip;

namespace clip {

enum class Interpolation { Step, Linear, CubicSpline };

template <std::size_t N>
struct Track {
  std::vector<float> times;
  // One per key, or in-tangent, value, out-tangent per key for CubicSpline.
  std::vector<std::array<float, N>> values;
  Interpolation interpolation = Interpolation::Linear;

  struct Segment {
    std::size_t b = 0;
    std::size_t c = 0;
    float u = 0;
  };
  // The key pair around the time; never wraps.
  Segment segment(float time) const;
  // The interpolated value (rotations are left to the caller to normalise where asked).
  std::array<float, N> value_at(float time) const;
};

struct BoneChannels {
  std::string name;
  std::optional<Track<4>> rotation;     // quaternions x, y, z, w as stored
  std::optional<Track<3>> translation;  // x, y, z
};

struct Clip {
  std::string name = "unnamed";
  std::vector<BoneChannels> channels;
  Rotor root = Rotor::identity();  // undoes the rotation of the skin's first joint
  float duration = 0;

  static datafile::Result<Clip, ClipError> parse_glb(std::span<const uint8_t> bytes);
  BoundClip bind(const Skeleton& skeleton) const&;
  BoundClip bind(const Skeleton& skeleton) &&;
};

}  // namespace clip

class BoundClip {
 public:
  BoundClip() = default;
  BoundClip(clip::Clip clip, const Skeleton& skeleton);

  const clip::Clip& clip() const { return clip_; }
  const std::vector<std::optional<std::size_t>>& bindings() const { return bindings_; }
  const std::vector<bool>& roots() const { return roots_; }
  float duration() const { return clip_.duration; }

  // Local poses at the time for the first min(bindings, rest, out) bones; allocates nothing.
  void sample(float time, std::span<const Pose> rest, std::span<Pose> out) const;

 private:
  clip::Clip clip_;
  std::vector<std::optional<std::size_t>> bindings_;
  std::vector<bool> roots_;
};

}  // namespace splats
