/*
 * Fills the two default binding tables and turns the state of the controls into one tick's menu
 * actions and ride input. create hands fresh controls to with_controls, which adds the tables;
 * menu and ride_input then look each action up in its table. The tables are separate, so one
 * physical key can serve both, as W does for throttle and for Previous. Nothing here advances the
 * controls: the caller updates them before the reads and ends the frame after them. menu also
 * writes the two stick latches, which carry over between ticks, while ride_input changes nothing.
 */
#include "shell/game_input.h"

#include <cmath>
#include <utility>

namespace game {

namespace {

using bindkit::AxisSource;
using bindkit::ButtonSource;
using bindkit::GamepadAxis;
using bindkit::GamepadButton;
using bindkit::GamepadStick;
using bindkit::StickSource;
using bindkit::Vec2;
using bindkit::key::Key;

// Every gamepad source reads the first connected gamepad.
constexpr std::size_t kPad = 0;

// From rest, readings of 0.7, 0.5 and 0.7 on three ticks give one action, because 0.5 is still
// above the release value. With a single threshold the third reading would move the cursor again.
constexpr float kStickFire = 0.6f;     // a push beyond this moves the cursor once
constexpr float kStickRelease = 0.4f;  // the stick must come back to this first

ButtonSource key(Key k) { return ButtonSource::Key{k}; }
ButtonSource pad(GamepadButton b) { return ButtonSource::PadButton{kPad, b}; }

bindkit::Bindings<Action> default_actions() {
  bindkit::Bindings<Action> b;
  // The four keys stand for up, down, left and right. Up reads as negative y, which ride_input
  // negates, so W ends as move_y 1.
  b.stick(Action::Move, StickSource::Keys{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD})
      .stick(Action::Move, StickSource::PadStick{kPad, GamepadStick::Left})
      .stick(Action::Camera, StickSource::Keys{Key::ArrowUp, Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight})
      .stick(Action::Camera, StickSource::PadStick{kPad, GamepadStick::Right});

  b.axis(Action::Throttle, AxisSource::PadAxis{kPad, GamepadAxis::RightTrigger})
      .axis(Action::Brake, AxisSource::PadAxis{kPad, GamepadAxis::LeftTrigger});

  // W has no axis source here, so it reaches the throttle as a button, which ride_input's pedal
  // turns into a full 1.
  b.button(Action::Throttle, key(Key::KeyW)).button(Action::Throttle, pad(GamepadButton::RightTrigger));
  b.button(Action::Brake, key(Key::KeyS)).button(Action::Brake, pad(GamepadButton::LeftTrigger));
  b.button(Action::Boost, key(Key::Space)).button(Action::Boost, pad(GamepadButton::South));
  b.button(Action::Sprint, key(Key::ShiftLeft))
      .button(Action::Sprint, pad(GamepadButton::LeftStick))
      .button(Action::Sprint, pad(GamepadButton::RightTrigger));
  b.button(Action::Interact, key(Key::KeyE)).button(Action::Interact, pad(GamepadButton::South));
  // Without a pad source, this tells E from the pad: E sets both interact and interact_key, South
  // sets interact alone.
  b.button(Action::InteractKey, key(Key::KeyE));
  b.button(Action::NextLine, key(Key::Enter)).button(Action::NextLine, pad(GamepadButton::South));
  b.button(Action::SkipLine, key(Key::Tab)).button(Action::SkipLine, pad(GamepadButton::West));
  b.button(Action::RadioNext, key(Key::KeyE)).button(Action::RadioNext, pad(GamepadButton::DPadDown));
  b.button(Action::Drift, key(Key::ShiftLeft)).button(Action::Drift, pad(GamepadButton::West));
  b.button(Action::Fire, key(Key::KeyF)).button(Action::Fire, pad(GamepadButton::North));
  b.button(Action::RollLeft, key(Key::KeyQ)).button(Action::RollLeft, pad(GamepadButton::LeftBumper));
  b.button(Action::RollRight, key(Key::KeyR)).button(Action::RollRight, pad(GamepadButton::RightBumper));
  return b;
}

// Escape is bound to both Back and Pause. That stays unambiguous because menu reads Pause only
// while playing and Back only in menus.
bindkit::Bindings<MenuKey> default_menu_keys() {
  struct Row {
    MenuKey menu_key;
    Key first;
    Key second;
    GamepadButton button;
  };
  static constexpr Row kRows[] = {
      {MenuKey::Previous, Key::ArrowUp, Key::KeyW, GamepadButton::DPadUp},
      {MenuKey::Next, Key::ArrowDown, Key::KeyS, GamepadButton::DPadDown},
      {MenuKey::Left, Key::ArrowLeft, Key::KeyA, GamepadButton::DPadLeft},
      {MenuKey::Right, Key::ArrowRight, Key::KeyD, GamepadButton::DPadRight},
      {MenuKey::Confirm, Key::Enter, Key::Space, GamepadButton::South},
      {MenuKey::Back, Key::Escape, Key::Backspace, GamepadButton::East},
      {MenuKey::Pause, Key::Escape, Key::KeyP, GamepadButton::Start},
  };
  bindkit::Bindings<MenuKey> b;
  for (const Row& row : kRows)
    b.button(row.menu_key, key(row.first)).button(row.menu_key, key(row.second)).button(row.menu_key, pad(row.button));
  b.button(MenuKey::RideToNext, key(Key::KeyT)).button(MenuKey::RideToNext, pad(GamepadButton::Select));
  b.stick(MenuKey::Stick, StickSource::PadStick{kPad, GamepadStick::Left});
  return b;
}

// Menu keys 0 to 7 carry the number of their MenuAction.
app::MenuAction action_of(MenuKey k) { return static_cast<app::MenuAction>(static_cast<uint8_t>(k)); }

}  // namespace

Input Input::create() { return with_controls(bindkit::Controls()); }

Input Input::with_controls(bindkit::Controls controls) {
  Input input;
  input.controls = std::move(controls);
  input.actions = default_actions();
  input.menu_keys = default_menu_keys();
  return input;
}

std::vector<app::MenuAction> Input::menu(bool playing) {
  std::vector<app::MenuAction> out;
  const auto pressed = [&](MenuKey k) { return controls.button(menu_keys, k).pressed; };

  if (playing) {
    // The stick is not read, so the latches keep their values.
    if (pressed(MenuKey::RideToNext)) out.push_back(app::MenuAction::RideToNext);
    if (pressed(MenuKey::Pause)) out.push_back(app::MenuAction::Pause);
    return out;
  }

  // This list, not the order of the presses, fixes the order of the output. Pause is left out, so
  // P does nothing in a menu and Escape gives only Back.
  for (MenuKey k : {MenuKey::Previous, MenuKey::Next, MenuKey::Left, MenuKey::Right, MenuKey::Confirm,
                    MenuKey::Back, MenuKey::RideToNext})
    if (pressed(k)) out.push_back(action_of(k));

  // y grows downwards.
  const Vec2 s = controls.stick(menu_keys, MenuKey::Stick);
  const float ax = std::fabs(s.x);
  const float ay = std::fabs(s.y);
  // Vertical comes first: a push from rest to (-0.7, -0.7) gives Previous and then Left.
  if (ay > kStickFire && !vertical_latch)
    out.push_back(s.y < 0.0f ? app::MenuAction::Previous : app::MenuAction::Next);
  if (ax > kStickFire && !horizontal_latch)
    out.push_back(s.x < 0.0f ? app::MenuAction::Left : app::MenuAction::Right);
  // The latches change only after both tests have used last tick's values. Each axis has its own,
  // so centring one frees it while the other stays latched.
  horizontal_latch = ax > kStickRelease;
  vertical_latch = ay > kStickRelease;
  return out;
}

app::RideInput Input::ride_input() const {
  const auto button = [&](Action a) { return controls.button(actions, a); };
  // fmax: an unreadable (NaN) trigger leaves the key or button's value.
  const auto pedal = [&](Action a) { return std::fmax(controls.axis(actions, a), button(a).held ? 1.0f : 0.0f); };

  app::RideInput in;
  const Vec2 move = controls.stick(actions, Action::Move);
  in.move_x = move.x;
  // The bound sticks have y growing downwards, while the ride input counts forward and up as
  // positive.
  in.move_y = -move.y;
  const Vec2 camera = controls.stick(actions, Action::Camera);
  in.camera_x = camera.x;
  in.camera_y = -camera.y;
  in.throttle = pedal(Action::Throttle);
  in.brake = pedal(Action::Brake);
  // Left is asked first, so it wins when both are pressed in one tick; 2 stands for no roll.
  in.roll = button(Action::RollLeft).pressed ? 0 : button(Action::RollRight).pressed ? 1 : 2;
  in.boost = button(Action::Boost).held;
  in.sprint = button(Action::Sprint).held;
  // A pressed field is true only on the tick that takes the press, so a held E interacts once,
  // while held fields such as boost stay true until the release.
  in.interact = button(Action::Interact).pressed;
  in.interact_key = button(Action::InteractKey).pressed;
  in.next_line = button(Action::NextLine).pressed;
  in.skip_line = button(Action::SkipLine).pressed;
  in.radio_next = button(Action::RadioNext).pressed;
  in.drift = button(Action::Drift).held;
  in.fire = button(Action::Fire).held;
  return in;
}

}  // namespace game
