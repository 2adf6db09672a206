#pragma once
// Head portraits drawn on the CPU straight from a rider's splats: the head of the bind pose
// seen from the front, every splat a 2D Gaussian disc, composited back to front.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "splats/character.h"

namespace rider::portrait {

// RGBA, 8 bits a channel, top row first; colour not premultiplied, alpha 0 transparent.
struct PortraitImage {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

inline constexpr uint32_t kMinSize = 8;
inline constexpr uint32_t kMaxSize = 1024;

using Rows = std::array<std::array<float, 3>, 3>;

// Entry (i, j) of R·diag(s²)·Rᵀ for the rotation rows R and scales s; an index above 2 is a
// row of zeros.
float covariance_entry(const Rows& rows, const std::array<float, 3>& scales, std::size_t i, std::size_t j);

// The most a portrait may paint, in canvases: the pixels of all the discs' boxes over the
// pixels of the image. The built-in riders paint about 21; at 256 pixels a portrait at the
// budget takes a fraction of a second.
inline constexpr double kPaintBudget = 128;

// What the portrait would paint, in canvases (see kPaintBudget); none without a "head" bone.
std::optional<double> paint_cost(const splats::Character& character, const splats::Skeleton& skeleton,
                                 float height, uint32_t size);

// The portrait of a loaded rider at size x size pixels, the size clamped to 8..1024.
// `skeleton` is the one the rider animates and `height` its standing height (at least 0.1).
// None when the skeleton has no "head" bone, or when its discs would paint more than
// kPaintBudget canvases (counted before anything is painted).
std::optional<PortraitImage> render(const splats::Character& character, const splats::Skeleton& skeleton,
                                    float height, uint32_t size);

}  // namespace rider::portrait
