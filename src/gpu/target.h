#pragma once
// What every 3D and 2D draw of a frame receives: the render target and the camera record.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "gpu/gpu.h"
#include "math/matrix.h"

namespace frame {

// A target or window size in pixels.
struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The colour and depth views of one picture and the colour format.
struct Target {
  gpu::TextureView color{};
  gpu::TextureView depth{};
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

// The camera of one picture.
struct View {
  matrix::Matrix4 view_projection = matrix::Matrix4::identity();
  Size size{};
  std::array<float, 3> eye{};     // m, z up
  std::array<float, 3> target{};  // the point looked at
  float fov = 0;                  // rad, vertical
  float time = 0;                 // s, the app's play clock

  // Unit vector from the eye to the target; zero when they coincide.
  std::array<float, 3> forward() const {
    const float d[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    const float length = std::max(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 0.0001f);
    return {d[0] / length, d[1] / length, d[2] / length};
  }
};

}  // namespace frame
