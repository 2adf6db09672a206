#pragma once
// The visual effects as the frame uses them: particles and volume effects with their GPU
// resources.

#include <functional>
#include <memory>

#include "app/app.h"
#include "gpu/gpu.h"
#include "shell/layers/draw.h"

namespace layers {

class Effects {
 public:
  virtual ~Effects() = default;
  // Spawns what the event asks for.
  virtual void react(const app::AppEvent& event, const app::App& app) = 0;
  virtual void update(const app::App& app, float dt) = 0;
  // Records after the riders and before the 2D layer.
  virtual void draw(const gpu::Device& device, const gpu::Queue& queue,
                    const gpu::CommandEncoder& encoder, const frame::Target& target,
                    const frame::View& view, const app::App& app) = 0;
};

// Empty particle and pyre lists, generator seeded 0x5eedf1a3, clock 0; `counters`
// turns the GPU work counters on.
using EffectsFactory = std::function<std::unique_ptr<Effects>(
    const gpu::Device& device, gpu::TextureFormat format, bool counters)>;

}  // namespace layers
