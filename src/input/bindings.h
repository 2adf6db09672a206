#pragma once
// A binding table: for each action of a game-defined action type, lists of axis, stick and
// button sources. Controls::axis, stick and button resolve and combine them. Also the small
// generic action set StandardAction with its ready-made layouts (defined in presets.cpp).

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "input/key.h"
#include "input/source.h"

namespace bindkit {

// Read through stick, axis and button sources respectively.
enum class StandardAction : uint8_t { Stick = 0, Axis = 1, Button = 2 };

// A needs equality and a hash.
template <class A, class Hash = std::hash<A>>
class Bindings {
 public:
  // The order inside a list changes no result.
  std::unordered_map<A, std::vector<AxisSource>, Hash> axes;
  std::unordered_map<A, std::vector<StickSource>, Hash> sticks;
  std::unordered_map<A, std::vector<ButtonSource>, Hash> buttons;

  // Append a source to the action's list; chainable.
  Bindings& axis(const A& action, AxisSource source) {
    axes[action].push_back(source);
    return *this;
  }
  Bindings& stick(const A& action, StickSource source) {
    sticks[action].push_back(source);
    return *this;
  }
  Bindings& button(const A& action, ButtonSource source) {
    buttons[action].push_back(source);
    return *this;
  }

  // The StandardAction layouts (see presets).
  static Bindings wasd() requires std::same_as<A, StandardAction>;
  static Bindings ijkl() requires std::same_as<A, StandardAction>;
  static Bindings arrows() requires std::same_as<A, StandardAction>;
  static std::array<Bindings, 3> keyboard_presets() requires std::same_as<A, StandardAction>;
  static Bindings gamepad(std::size_t slot) requires std::same_as<A, StandardAction>;
  static std::array<Bindings, 2> gamepad_halves(std::size_t slot) requires std::same_as<A, StandardAction>;
};

using StandardBindings = Bindings<StandardAction>;

namespace presets {

// Stick: one four-key stick; Axis: one key pair; Button: one key.
StandardBindings keyboard(key::Key up, key::Key down, key::Key left, key::Key right,
                          key::Key negative, key::Key positive, key::Key button);
// W, S, A, D, Q, E and Space.
StandardBindings wasd();
// I, K, J, L, U, O and P.
StandardBindings ijkl();
// The four arrows, Page Down, Page Up and Enter.
StandardBindings arrows();
// wasd, ijkl, arrows.
std::array<StandardBindings, 3> keyboard_presets();
// Stick: the left stick and the d-pad; Axis: the bumpers; Button: South.
StandardBindings gamepad(std::size_t slot);
// Stick: the two sticks in order; Axis: a button pair; Button: one button.
StandardBindings half(std::size_t slot, StickSource first, StickSource second, GamepadButton negative,
                      GamepadButton positive, GamepadButton button);
// Two players on one gamepad: the left half (left stick, d-pad, left stick press and
// trigger, left bumper), then the right half (right stick, face buttons, right stick press
// and trigger, right bumper).
std::array<StandardBindings, 2> gamepad_halves(std::size_t slot);

}  // namespace presets

template <class A, class H>
Bindings<A, H> Bindings<A, H>::wasd() requires std::same_as<A, StandardAction> {
  return presets::wasd();
}
template <class A, class H>
Bindings<A, H> Bindings<A, H>::ijkl() requires std::same_as<A, StandardAction> {
  return presets::ijkl();
}
template <class A, class H>
Bindings<A, H> Bindings<A, H>::arrows() requires std::same_as<A, StandardAction> {
  return presets::arrows();
}
template <class A, class H>
std::array<Bindings<A, H>, 3> Bindings<A, H>::keyboard_presets() requires std::same_as<A, StandardAction> {
  return presets::keyboard_presets();
}
template <class A, class H>
Bindings<A, H> Bindings<A, H>::gamepad(std::size_t slot) requires std::same_as<A, StandardAction> {
  return presets::gamepad(slot);
}
template <class A, class H>
std::array<Bindings<A, H>, 2> Bindings<A, H>::gamepad_halves(std::size_t slot)
  requires std::same_as<A, StandardAction> {
  return presets::gamepad_halves(slot);
}

}  // namespace bindkit
