#pragma once
// The game's two action sets over the input-binding library: the ride and walk actions
// that become the tick's RideInput, and the menu keys that become MenuActions.

#include <cstdint>
#include <vector>

#include "app/app.h"
#include "app/session.h"
#include "input/bindings.h"
#include "input/controls.h"

namespace game {

// Each feeds one RideInput field.
enum class Action : uint8_t {
  Move = 0,         // stick: move_x, move_y (y negated)
  Camera = 1,       // stick: camera_x, camera_y (y negated)
  Throttle = 2,     // axis and button
  Brake = 3,        // axis and button
  Boost = 4,        // held
  Sprint = 5,       // held
  Interact = 6,     // pressed
  InteractKey = 7,  // pressed
  NextLine = 8,     // pressed
  SkipLine = 9,     // pressed
  RadioNext = 10,   // pressed
  Drift = 11,       // held
  Fire = 12,        // held
  RollLeft = 13,    // pressed: roll 0
  RollRight = 14,   // pressed: roll 1
};

// Ids 0 to 7 produce the MenuAction with the same number; Stick is the menu stick.
enum class MenuKey : uint8_t {
  Previous = 0,
  Next = 1,
  Left = 2,
  Right = 3,
  Confirm = 4,
  Back = 5,
  Pause = 6,
  RideToNext = 7,
  Stick = 8,
};

// The input state and the two binding tables. The owner runs the frame:
// controls.update() before reading, controls.end_frame() after the tick's last read.
struct Input {
  bindkit::Controls controls = bindkit::Controls::without_gamepad();
  bindkit::Bindings<Action> actions;
  bindkit::Bindings<MenuKey> menu_keys;
  bool horizontal_latch = false;  // the menu stick was beyond 0.4 sideways last tick
  bool vertical_latch = false;    // the menu stick was beyond 0.4 up or down last tick
  bool last_device_was_pad = false;

  // Controls with the platform's gamepads and the default bindings.
  static Input create();
  // The default bindings over the given controls.
  static Input with_controls(bindkit::Controls controls);

  // This tick's menu actions. While playing only the ride-to-next shortcut and pause are
  // read; in menus the keys and then the menu stick, one action per push past 0.6 until
  // the stick comes back to 0.4 or less.
  std::vector<app::MenuAction> menu(bool playing);

  // This tick's ride and walk input from the action bindings.
  app::RideInput ride_input() const;
};

}  // namespace game
