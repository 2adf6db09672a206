#pragma once
// The input sources a binding can name, the gamepad buttons, axes and sticks they read,
// and the three-flag answer of every button query.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string_view>
#include <variant>

#include "input/key.h"

namespace bindkit {

// Two f32: a stick value, a pointer position or mouse motion.
struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};
std::ostream& operator<<(std::ostream& out, Vec2 v);

// held: down now; pressed: went down this frame; released: went up this frame. All three
// can be true at once (down, up and down again within one frame).
struct ButtonState {
  bool held = false;
  bool pressed = false;
  bool released = false;
  friend bool operator==(const ButtonState&, const ButtonState&) = default;
};
std::ostream& operator<<(std::ostream& out, ButtonState s);

// The window library's mouse button number.
enum class MouseButton : uint32_t {};

enum class GamepadButton : uint8_t {
  South, East, West, North,
  LeftBumper, RightBumper, LeftTrigger, RightTrigger,
  DPadUp, DPadDown, DPadLeft, DPadRight,
  Start, Select, LeftStick, RightStick,
};
inline constexpr std::size_t GAMEPAD_BUTTON_COUNT = 16;

// LeftX to RightY read the sticks (y up positive); the triggers read 0 to 1.
enum class GamepadAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
inline constexpr std::size_t GAMEPAD_AXIS_COUNT = 6;

enum class GamepadStick : uint8_t { Left, Right };

std::string_view name(GamepadButton button);
std::string_view name(GamepadAxis axis);
std::ostream& operator<<(std::ostream& out, GamepadButton button);
std::ostream& operator<<(std::ostream& out, GamepadAxis axis);

// One value in [-1, 1].
struct AxisSource {
  // (positive held ? 1 : 0) - (negative held ? 1 : 0)
  struct Keys {
    key::Key negative;
    key::Key positive;
    friend bool operator==(const Keys&, const Keys&) = default;
  };
  // The same from two gamepad buttons.
  struct PadButtons {
    std::size_t slot;
    GamepadButton negative;
    GamepadButton positive;
    friend bool operator==(const PadButtons&, const PadButtons&) = default;
  };
  // One analog input after the axial dead zone.
  struct PadAxis {
    std::size_t slot;
    GamepadAxis axis;
    friend bool operator==(const PadAxis&, const PadAxis&) = default;
  };

  std::variant<Keys, PadButtons, PadAxis> value;

  AxisSource(Keys s) : value(s) {}        // NOLINT: implicit by design
  AxisSource(PadButtons s) : value(s) {}  // NOLINT
  AxisSource(PadAxis s) : value(s) {}     // NOLINT
  friend bool operator==(const AxisSource&, const AxisSource&) = default;
};

// A 2D value of length at most 1, x to the right and y downwards.
struct StickSource {
  // Four keys; a diagonal is scaled to length 1.
  struct Keys {
    key::Key up;
    key::Key down;
    key::Key left;
    key::Key right;
    friend bool operator==(const Keys&, const Keys&) = default;
  };
  // Four gamepad buttons.
  struct PadButtons {
    std::size_t slot;
    GamepadButton up;
    GamepadButton down;
    GamepadButton left;
    GamepadButton right;
    friend bool operator==(const PadButtons&, const PadButtons&) = default;
  };
  // One stick after the radial dead zone.
  struct PadStick {
    std::size_t slot;
    GamepadStick stick;
    friend bool operator==(const PadStick&, const PadStick&) = default;
  };
  // The frame's mouse motion times the mouse scale.
  struct Mouse {
    friend bool operator==(const Mouse&, const Mouse&) = default;
  };

  std::variant<Keys, PadButtons, PadStick, Mouse> value;

  StickSource(Keys s) : value(s) {}        // NOLINT: implicit by design
  StickSource(PadButtons s) : value(s) {}  // NOLINT
  StickSource(PadStick s) : value(s) {}    // NOLINT
  StickSource(Mouse s) : value(s) {}       // NOLINT
  friend bool operator==(const StickSource&, const StickSource&) = default;
};

// A ButtonState.
struct ButtonSource {
  struct Key {
    bindkit::key::Key key;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct PadButton {
    std::size_t slot;
    GamepadButton button;
    friend bool operator==(const PadButton&, const PadButton&) = default;
  };
  struct Mouse {
    MouseButton button;
    friend bool operator==(const Mouse&, const Mouse&) = default;
  };
  // Pressed when the second part goes down while the modifier is held.
  struct KeyChord {
    bindkit::key::Key modifier;
    bindkit::key::Key key;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
  };
  struct PadChord {
    std::size_t slot;
    GamepadButton modifier;
    GamepadButton button;
    friend bool operator==(const PadChord&, const PadChord&) = default;
  };

  std::variant<Key, PadButton, Mouse, KeyChord, PadChord> value;

  ButtonSource(Key s) : value(s) {}        // NOLINT: implicit by design
  ButtonSource(PadButton s) : value(s) {}  // NOLINT
  ButtonSource(Mouse s) : value(s) {}      // NOLINT
  ButtonSource(KeyChord s) : value(s) {}   // NOLINT
  ButtonSource(PadChord s) : value(s) {}   // NOLINT
  friend bool operator==(const ButtonSource&, const ButtonSource&) = default;
};

// A readable form for diagnostics, e.g. "PadStick(0, Left)".
std::ostream& operator<<(std::ostream& out, const AxisSource& source);
std::ostream& operator<<(std::ostream& out, const StickSource& source);
std::ostream& operator<<(std::ostream& out, const ButtonSource& source);

}  // namespace bindkit
