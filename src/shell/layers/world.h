#pragma once
// The world scene renderer as the frame uses it.

#include <functional>
#include <memory>

#include "gpu/gpu.h"
#include "shell/layers/draw.h"

namespace app {
struct App;
}
namespace world {
struct World;
}

namespace layers {

class WorldRenderer {
 public:
  virtual ~WorldRenderer() = default;
  // Records the world into the frame's encoder. Its first pass, "lit pass", clears the
  // colour target to opaque black and the depth to 1.0.
  virtual void draw(const gpu::Device& device, const gpu::Queue& queue,
                    const gpu::CommandEncoder& encoder, const frame::Target& target,
                    const frame::View& view, const app::App& app) = 0;
};

// Builds the renderer for targets of the colour format, with the world's static meshes.
using WorldRendererFactory = std::function<std::unique_ptr<WorldRenderer>(
    const gpu::Device& device, gpu::TextureFormat format, const world::World& world)>;

}  // namespace layers
