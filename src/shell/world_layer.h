#pragma once
// The frame's world layer: the scene's world renderer, built once per render target.

#include <functional>
#include <memory>
#include <utility>

#include "scene/world_renderer.h"
#include "rider/figure_work.h"
#include "shell/frame.h"
#include "shell/layers/world.h"
#include "ui/portraits.h"

namespace game {

class WorldLayer final : public layers::WorldRenderer {
 public:
  explicit WorldLayer(scene::WorldRenderer renderer) : renderer_(std::move(renderer)) {}

  void draw(const gpu::Device& device, const gpu::Queue& queue,
            const gpu::CommandEncoder& encoder, const frame::Target& target,
            const frame::View& view, const app::App& app) override;

 private:
  scene::WorldRenderer renderer_;
};

// Builds a WorldLayer from the world's static meshes.
layers::WorldRendererFactory world_layer_factory();
// The same with the world's static meshes from `meshes` (called on the first build only;
// later builds make their own from the world).
layers::WorldRendererFactory world_layer_factory(std::function<scene::StaticMeshes()> meshes);

// The layers every frame of the game is built with, in the window and offscreen alike; the
// window renders its portraits and loads its riders in the background, the offscreen tools
// inside the frame.
frame::Layers frame_layers(ui::PortraitWork portraits = ui::PortraitWork::InFrame,
                           rider::FigureWork figures = rider::FigureWork::InUpdate);

}  // namespace game
