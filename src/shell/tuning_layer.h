#pragma once
// The game's flame-tuning menu: the window's keys mapped onto the menu's own, the rest
// handed straight to the tuning state.

#include <memory>

#include "shell/layers/tuning.h"

namespace game {

class TuningLayer final : public layers::TuningMenu {
 public:
  void hold(int direction, float dt) override;
  void navigate(app::MenuAction action) override;
  bool handle_key(bindkit::key::Key key, bool pressed) override;
  void release() override;
  void keep_riding(app::App& app) override;
};

// The key the menu knows it by; Other for every key it ignores.
fx::tuning::Key tuning_key(bindkit::key::Key key);

std::unique_ptr<layers::TuningMenu> tuning_menu();

}  // namespace game
