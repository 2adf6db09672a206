#pragma once
// A rigged Gaussian-splat figure: its splats, one set of bone influences per splat, and
// its skeleton, whose rest poses are the character's joints.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "splats/skeleton.h"

namespace splats {

struct Splat {
  std::array<float, 4> rotation{0, 0, 0, 1};  // unit quaternion x, y, z, w
  Vector position{};                          // model space, bind pose
  Vector scale{};                             // one standard deviation along each local axis
  std::array<float, 4> color{};               // sRGB r, g, b as stored, then opacity

  friend bool operator==(const Splat&, const Splat&) = default;
};

struct Influences {
  std::array<float, 4> weights{};
  std::array<uint16_t, 4> bones{};

  friend bool operator==(const Influences&, const Influences&) = default;
};

using Rgb = std::array<float, 3>;

// Saturation, contrast and brightness, then a gain per channel.
struct ColorGrade {
  float saturation = 1;
  float contrast = 1;
  float brightness = 0;
  std::array<float, 3> gain{1, 1, 1};

  Rgb apply(const Rgb& rgb) const;
};

struct Character {
  std::vector<Splat> splats;
  std::vector<Influences> influences;  // empty, or one per splat
  Skeleton skeleton;

  // Each bone's rest translation, relative to its parent joint, in bone order.
  std::vector<Vector> rest_positions() const;
  // Grades r, g and b of every splat; opacity and geometry stay.
  void grade(const ColorGrade& grade);

  friend bool operator==(const Character&, const Character&) = default;
};

struct Extent {
  float height = 0.1f;  // at least 0.1
  float base = 0;       // model y of the feet
};

// The y range of the splats without the lowest and highest half percent (the whole range
// below 200 splats); at least one splat.
Extent vertical_extent(std::span<const Splat> splats);

}  // namespace splats
