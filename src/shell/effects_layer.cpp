/*
 * Joins the effects state to the shell's effects interface, forwarding events, updates and drawing
 * to the `fx::Effects` it owns.
 */
#include "shell/effects_layer.h"

#include <memory>

#include "shell/layers/tuning.h"

namespace game {

void EffectsLayer::react(const app::AppEvent& event, const app::App& app) {
  effects_.react(event, app);
}

void EffectsLayer::update(const app::App& app, float dt) { effects_.update(app, dt); }

void EffectsLayer::draw(const gpu::Device& device, const gpu::Queue& queue,
                        const gpu::CommandEncoder& encoder, const frame::Target& target,
                        const frame::View& view, const app::App& app) {
  // Only the colour and depth views are passed on; the target format was already given at
  // creation.
  effects_.draw(device, queue, encoder, {target.color, target.depth}, view, app);
}

fx::strands::Settings tuned_strands() { return fx::tuning::current(); }

layers::EffectsFactory effects_layer_factory() {
  return [](const gpu::Device& device, gpu::TextureFormat format,
            bool counters) -> std::unique_ptr<layers::Effects> {
    // `tuned_strands` is passed as a function, not as a settings value taken once here.
    return std::make_unique<EffectsLayer>(
        fx::Effects::create(device, format, counters, tuned_strands));
  };
}

}  // namespace game
