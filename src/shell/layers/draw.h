#pragma once
// What every 3D and 2D draw of a frame receives: the camera record and the render target.

#include <array>
#include <cstdint>

#include "gpu/gpu.h"
#include "math/matrix.h"

namespace app {
struct ChaseCamera;
}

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

  // Aspect max(width, 1) / max(height, 1).
  static View of(const app::ChaseCamera& camera, Size size, float time);
  // Unit vector from the eye to the target; zero when they coincide.
  std::array<float, 3> forward() const;
};

}  // namespace frame
