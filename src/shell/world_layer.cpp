/*
 * Plugs the scene's world renderer into the frame's layer interface and gathers the factories from
 * which a frame's layers are built. A factory runs when a layer is built for a device and format,
 * and the WorldLayer it returns passes each draw straight to the renderer it owns.
 */
#include "shell/world_layer.h"

#include <memory>
#include <utility>

#include "app/app.h"
#include "shell/canvas_layer.h"
#include "shell/effects_layer.h"
#include "shell/riders_layer.h"
#include "shell/ui_layer.h"

namespace game {

void WorldLayer::draw(const gpu::Device& device, const gpu::Queue& queue,
                      const gpu::CommandEncoder& encoder, const frame::Target& target,
                      const frame::View& view, const app::App& app) {
  renderer_.draw(device, queue, encoder, target, view, app);
}

layers::WorldRendererFactory world_layer_factory() {
  return [](const gpu::Device& device, gpu::TextureFormat format,
            const world::World& world) -> std::unique_ptr<layers::WorldRenderer> {
    return std::make_unique<WorldLayer>(scene::WorldRenderer::create(device, format, world));
  };
}

layers::WorldRendererFactory world_layer_factory(std::function<scene::StaticMeshes()> meshes) {
  // std::function needs a copyable callable, and copies of the returned factory share this one
  // slot, so `meshes` is used once across them all, not once per copy.
  auto first = std::make_shared<std::function<scene::StaticMeshes()>>(std::move(meshes));
  return [first](const gpu::Device& device, gpu::TextureFormat format,
                 const world::World& world) -> std::unique_ptr<layers::WorldRenderer> {
    if (!*first) return std::make_unique<WorldLayer>(scene::WorldRenderer::create(device, format, world));
    // Emptying the slot before create runs sends every later build to the branch above.
    const std::function<scene::StaticMeshes()> take = std::exchange(*first, nullptr);
    return std::make_unique<WorldLayer>(scene::WorldRenderer::create(device, format, take));
  };
}

frame::Layers frame_layers(ui::PortraitWork portraits, rider::FigureWork figures) {
  frame::Layers layers;
  layers.canvas = canvas_layer_factory();
  layers.ui = ui_layer_factory(portrait_renderer(), portraits);
  layers.world = world_layer_factory();
  layers.effects = effects_layer_factory();
  layers.riders = riders_layer_factory(figures);
  return layers;
}

}  // namespace game
