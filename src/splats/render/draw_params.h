#pragma once
// What the caller gives per character and frame.

#include <array>
#include <cstdint>

#include "math/matrix.h"

namespace splats::render {

struct DrawParams {
  matrix::Matrix4 model = matrix::Matrix4::identity();            // character to world
  matrix::Matrix4 view_projection = matrix::Matrix4::identity();  // world to clip, depth 0..1
  // Linear rgb and how far the splat colours are pulled toward it (0: unchanged).
  std::array<float, 4> tint{};
  std::array<uint32_t, 2> viewport{1, 1};  // target width and height in pixels
};

}  // namespace splats::render
