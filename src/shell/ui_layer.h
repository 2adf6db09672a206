#pragma once
// The frame's UI layer: the game's user interface drawing on the canvas layer's canvas.

#include <span>

#include "shell/layers/ui.h"
#include "ui/ui.h"

namespace game {

class UiLayer final : public layers::Ui {
 public:
  explicit UiLayer(ui::Ui ui) : ui_(std::move(ui)) {}

  // Draws nothing on a canvas that is not a canvas layer.
  void draw(layers::Canvas& canvas, const app::App& app, const frame::View& view,
            layers::Point size) override;
  void draw_flame_tuning(layers::Canvas& canvas, layers::Point size) override;
  void update(const app::App& app, float dt) override;
  bool flame_tuning_press(layers::Point cursor, layers::Point window) override;
  void flame_tuning_drag(layers::Point cursor, layers::Point window) override;
  std::span<const std::byte> loud_face() const override;
  void forget_portrait(const std::string& rider) override { ui_.portraits.forget(rider); }

  const ui::Ui& state() const { return ui_; }

 private:
  // The fields written from outside go into the UI before it runs and come back after.
  void pull();
  void push();

  ui::Ui ui_;
};

// Builds a UiLayer on a canvas layer, with its portraits drawn by `portraits` where `work`
// says; the canvas error when a font fails to register.
layers::UiFactory ui_layer_factory(ui::PortraitRenderer portraits = {},
                                   ui::PortraitWork work = ui::PortraitWork::InFrame);

}  // namespace game
