#pragma once
// A pair of wings as one part, from a drawing of a single wing on light paper: one flat
// splat per inked block on a curved surface on each side, and per side a root bone with one
// spring chain per feather ray fanning out from the root.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "authoring/part.h"
#include "dataformat/error.h"

namespace dabframe {

struct WingPlacement {
  std::vector<std::array<float, 2>> outline;  // pixel polygon; empty reads the whole region
  std::string parent = "spine_05";
  std::array<std::size_t, 4> region{};  // left, top, right (excluded), bottom (excluded)
  std::array<float, 2> root{};          // pixel position where the wing meets the body
  std::size_t block_size = 2;
  std::size_t feathers = 6;
  std::size_t points_per_chain = 4;
  SpringSettings springs;
  Vector anchor{};  // the l root bone; the r one has z negated
  float span = 0;   // metres across the inked area
  float sweep = 0.15f;
  float bend = 0.3f;
  bool mirrored = false;

  WingPlacement(std::array<std::size_t, 4> region, std::array<float, 2> root, Vector anchor, float span);
};

struct WingError {
  enum class Kind { ImageSize, Region, Span, NoFeathers };
  Kind kind = Kind::ImageSize;
  std::size_t width = 0;     // ImageSize
  std::size_t height = 0;    // ImageSize
  std::size_t expected = 0;  // ImageSize
  std::size_t got = 0;       // ImageSize

  std::string message() const;

  friend bool operator==(const WingError&, const WingError&) = default;
};

namespace wing {

struct Block {
  float x = 0;  // centre, pixels
  float y = 0;
  std::array<float, 3> color{};
  float coverage = 0;
};

struct Ray {
  float angle = 0;   // radians from outward toward down
  float length = 0;  // pixels
};

// Where the drawing lands: root pixel, mirror sign, metres per pixel, anchor, sweep, bend.
struct Surface {
  std::array<float, 2> root{};
  float mirror = 1;
  float metres_per_pixel = 0;
  Vector anchor{};
  float sweep = 0;
  float bend = 0;
};

// The ink colour and weight of one pixel; paper, green and dark grey carry none.
std::pair<std::array<float, 3>, float> ink(std::array<uint8_t, 4> pixel);
std::pair<float, float> polar(std::array<float, 2> point, std::array<float, 2> root, float mirror);
std::vector<Ray> rays(const std::vector<Block>& blocks, std::array<float, 2> root, float mirror,
                      std::size_t feathers);
// side is +1 for l, -1 for r.
Splat splat_of(const Block& block, const Surface& surface, float size, float side);
std::vector<Vector> chain_points(const Ray& ray, std::size_t count, const Surface& surface, float side);

}  // namespace wing

datafile::Result<Part, WingError> wing_from_image(std::span<const uint8_t> rgba, std::size_t width,
                                                  std::size_t height, const WingPlacement& placement);

}  // namespace dabframe
