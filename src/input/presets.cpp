/*
 * Builds the ready-made binding tables for keyboards and gamepads. Each table fills the same three
 * standard actions, a stick, an axis and a button, so callers can swap one for another. The
 * keyboard layouts differ just in the keys handed to one shared builder, and the two gamepad
 * halves likewise share a builder.
 */
#include "input/bindings.h"

namespace bindkit::presets {

using key::Key;
using B = GamepadButton;

// The seven keys share one type, so the compiler cannot catch a swapped pair; the order is up,
// down, left, right, then the axis ends, then the button.
StandardBindings keyboard(Key up, Key down, Key left, Key right, Key negative, Key positive, Key button) {
  StandardBindings b;
  b.stick(StandardAction::Stick, StickSource::Keys{up, down, left, right})
      .axis(StandardAction::Axis, AxisSource::Keys{negative, positive})
      .button(StandardAction::Button, ButtonSource::Key{button});
  return b;
}

StandardBindings wasd() { return keyboard(Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD, Key::KeyQ, Key::KeyE, Key::Space); }

StandardBindings ijkl() { return keyboard(Key::KeyI, Key::KeyK, Key::KeyJ, Key::KeyL, Key::KeyU, Key::KeyO, Key::KeyP); }

StandardBindings arrows() {
  return keyboard(Key::ArrowUp, Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight, Key::PageDown, Key::PageUp, Key::Enter);
}

// The order is part of the result: index 0 is wasd, 1 is ijkl and 2 is arrows.
std::array<StandardBindings, 3> keyboard_presets() { return {wasd(), ijkl(), arrows()}; }

StandardBindings gamepad(std::size_t slot) {
  StandardBindings b;
  // Both stick sources are added to the same action, so the left stick and the d-pad each drive
  // it.
  b.stick(StandardAction::Stick, StickSource::PadStick{slot, GamepadStick::Left})
      .stick(StandardAction::Stick, StickSource::PadButtons{slot, B::DPadUp, B::DPadDown, B::DPadLeft, B::DPadRight})
      .axis(StandardAction::Axis, AxisSource::PadButtons{slot, B::LeftBumper, B::RightBumper})
      .button(StandardAction::Button, ButtonSource::PadButton{slot, B::South});
  return b;
}

// The slot goes into the axis and button sources only; first and second must already carry the
// same slot.
StandardBindings half(std::size_t slot, StickSource first, StickSource second, GamepadButton negative,
                      GamepadButton positive, GamepadButton button) {
  StandardBindings b;
  b.stick(StandardAction::Stick, first)
      .stick(StandardAction::Stick, second)
      .axis(StandardAction::Axis, AxisSource::PadButtons{slot, negative, positive})
      .button(StandardAction::Button, ButtonSource::PadButton{slot, button});
  return b;
}

// Splits one gamepad into two tables that share the slot but no stick or button, so both can be
// read at once without interfering.
std::array<StandardBindings, 2> gamepad_halves(std::size_t slot) {
  return {
      half(slot, StickSource::PadStick{slot, GamepadStick::Left},
           StickSource::PadButtons{slot, B::DPadUp, B::DPadDown, B::DPadLeft, B::DPadRight}, B::LeftStick,
           B::LeftTrigger, B::LeftBumper),
      half(slot, StickSource::PadStick{slot, GamepadStick::Right},
           StickSource::PadButtons{slot, B::North, B::South, B::West, B::East}, B::RightStick, B::RightTrigger,
           B::RightBumper),
  };
}

}  // namespace bindkit::presets
