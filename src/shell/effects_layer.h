#pragma once
// The frame's effects layer: the effects state with its GPU side, reading the strand
// settings from the tuning state.

#include <utility>

#include "fx/effects.h"
#include "shell/layers/effects.h"

namespace game {

class EffectsLayer final : public layers::Effects {
 public:
  explicit EffectsLayer(fx::Effects effects) : effects_(std::move(effects)) {}

  void react(const app::AppEvent& event, const app::App& app) override;
  void update(const app::App& app, float dt) override;
  void draw(const gpu::Device& device, const gpu::Queue& queue,
            const gpu::CommandEncoder& encoder, const frame::Target& target,
            const frame::View& view, const app::App& app) override;

  const fx::Effects& state() const { return effects_; }

 private:
  fx::Effects effects_;
};

// The strand settings of the tuning state.
fx::strands::Settings tuned_strands();

layers::EffectsFactory effects_layer_factory();

}  // namespace game
