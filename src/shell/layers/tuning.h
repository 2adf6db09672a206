#pragma once
// The flame-tuning menu as the shell uses it: the menu's gamepad and key bindings and the
// menu's behaviour; the state itself lives in fx/tuning.h.

#include <cstdint>

#include "app/app.h"
#include "fx/tuning.h"
#include "input/bindings.h"
#include "input/key.h"

namespace fx::tuning {

enum class PadKey : uint8_t { Toggle = 0, Left = 1, Right = 2, Stick = 3 };

// The menu's own bindings, every gamepad source on slot 0.
struct Pad {
  bindkit::Bindings<PadKey> bindings;

  static Pad create() {
    using bindkit::ButtonSource;
    using bindkit::GamepadButton;
    using bindkit::key::Key;
    Pad pad;
    pad.bindings.button(PadKey::Toggle, ButtonSource::PadButton{0, GamepadButton::Select})
        .button(PadKey::Left, ButtonSource::Key{Key::ArrowLeft})
        .button(PadKey::Left, ButtonSource::Key{Key::KeyA})
        .button(PadKey::Left, ButtonSource::PadButton{0, GamepadButton::DPadLeft})
        .button(PadKey::Right, ButtonSource::Key{Key::ArrowRight})
        .button(PadKey::Right, ButtonSource::Key{Key::KeyD})
        .button(PadKey::Right, ButtonSource::PadButton{0, GamepadButton::DPadRight})
        .stick(PadKey::Stick, bindkit::StickSource::PadStick{0, bindkit::GamepadStick::Left});
    return pad;
  }
};

}  // namespace fx::tuning

namespace layers {

// What the menu does with input; it keeps its own state in fx::tuning::TUNING.
class TuningMenu {
 public:
  virtual ~TuningMenu() = default;
  // Repeat for a held left (-1) or right (+1); 0 when neither is held.
  virtual void hold(int direction, float dt) = 0;
  // MenuAction::Previous to MenuAction::Confirm on the panel.
  virtual void navigate(app::MenuAction action) = 0;
  // The panel's own keys: whether it took the key.
  virtual bool handle_key(bindkit::key::Key key, bool pressed) = 0;
  // Ends a mouse drag.
  virtual void release() = 0;
  // Keeps the bike riding along road 0 while tuning.
  virtual void keep_riding(app::App& app) = 0;
};

}  // namespace layers
