#pragma once
// The GPU side of the game for one render target: the world, riders and effects in one 3D
// command list, then the UI and the flame-tuning panel through the canvas on top, over a
// depth buffer that follows the target size. A layer that is not built is left out.

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "gpu/gpu.h"
#include "shell/layers/draw.h"
#include "shell/layers/effects.h"
#include "shell/layers/riders.h"
#include "shell/layers/ui.h"
#include "shell/layers/world.h"

namespace frame {

// How each layer of a frame is built; an empty factory leaves the layer out.
struct Layers {
  layers::CanvasFactory canvas{};
  layers::UiFactory ui{};  // needs the canvas
  layers::WorldRendererFactory world{};
  layers::EffectsFactory effects{};
  layers::RidersFactory riders{};
};

// Depth target of the 3D passes: "depth", Depth32Float, at least 1 x 1.
struct DepthBuffer {
  Size size{};  // as requested, before the minimum of 1
  gpu::Texture texture{};
  gpu::TextureView view{};

  static DepthBuffer create(const gpu::Device& device, Size size);
  // A new buffer only when the requested size differs from the stored one.
  void ensure(const gpu::Device& device, Size size);
};

class Frame {
 public:
  // None when the canvas or the UI fonts fail (each printed once on standard error).
  static std::optional<Frame> create(const gpu::Device& device, const gpu::Queue& queue,
                                     gpu::TextureFormat format, Size size, const app::App& app,
                                     const Layers& layers = {});

  Frame(Frame&&) noexcept;
  Frame& operator=(Frame&&) noexcept;
  ~Frame();

  // One picture into the target: one submission for the 3D part, one for the 2D part.
  void render(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& target,
              Size size, const app::App& app);
  // Effects and UI timers, event by event.
  void react(const app::AppEvents& events, const app::App& app);
  // Effects, riders, UI.
  void update(const app::App& app, float dt);
  // The figures and the portrait of a rider key whose file was replaced.
  void forget_rider(const std::string& rider);

  const DepthBuffer& depth() const { return depth_; }
  gpu::TextureFormat format() const { return format_; }
  // Null while that layer is not built.
  layers::Canvas* canvas() { return canvas_.get(); }
  layers::Ui* ui() { return ui_.get(); }
  layers::WorldRenderer* world() { return world_.get(); }
  layers::Riders* riders() { return riders_.get(); }
  layers::Effects* effects() { return effects_.get(); }

 private:
  Frame() = default;

  // Declared in reverse release order: the world goes first, the UI before the canvas
  // whose text context it uses.
  gpu::TextureFormat format_ = gpu::TextureFormat::Rgba8Unorm;
  DepthBuffer depth_{};
  std::unique_ptr<layers::Canvas> canvas_{};
  std::unique_ptr<layers::Ui> ui_{};
  std::unique_ptr<layers::Riders> riders_{};
  std::unique_ptr<layers::Effects> effects_{};
  std::unique_ptr<layers::WorldRenderer> world_{};
};

}  // namespace frame
