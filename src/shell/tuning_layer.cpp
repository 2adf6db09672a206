/*
 * Forwards the menu's calls to the free functions of fx::tuning, where the state lives; the layer
 * has no fields of its own, and only keys are converted on the way.
 */
#include "shell/tuning_layer.h"

namespace game {

void TuningLayer::hold(int direction, float dt) { fx::tuning::hold(direction, dt); }

void TuningLayer::navigate(app::MenuAction action) { fx::tuning::navigate(action); }

bool TuningLayer::handle_key(bindkit::key::Key key, bool pressed) {
  return fx::tuning::handle_key(tuning_key(key), pressed);
}

void TuningLayer::release() { fx::tuning::release(); }

void TuningLayer::keep_riding(app::App& app) { fx::tuning::keep_riding(app); }

fx::tuning::Key tuning_key(bindkit::key::Key key) {
  using bindkit::key::Key;
  using Tuned = fx::tuning::Key;
  switch (key) {
    case Key::ShiftLeft: return Tuned::ShiftLeft;
    case Key::ShiftRight: return Tuned::ShiftRight;
    case Key::F3: return Tuned::F3;
    case Key::Digit0: return Tuned::Digit0;
    case Key::Numpad0: return Tuned::Numpad0;
    case Key::F8: return Tuned::F8;
    // Digit1, for example, becomes Other and is still passed on, so the tuning code and not this
    // switch decides what handle_key returns.
    default: return Tuned::Other;
  }
}

std::unique_ptr<layers::TuningMenu> tuning_menu() { return std::make_unique<TuningLayer>(); }

}  // namespace game
