#pragma once
// The flame-tuning menu as the shell uses it: the process-wide tuning state behind its
// lock, the menu's gamepad and key bindings, and the menu's behaviour.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "input/bindings.h"
#include "input/key.h"
#include "shell/options.h"

namespace fx::tuning {

inline constexpr uint8_t NO_ROW = 255;

struct State {
  bool enabled = false;  // --tune-flame
  bool open = false;
  uint8_t dragged = NO_ROW;  // the row a mouse drag moves
  game::StrandSettings settings{};
  std::optional<std::string> notice{};  // for the game to show, taken once
};

// Main thread only; each access holds the lock for one read or one write.
struct Shared {
  std::mutex lock;
  State state;
};
inline Shared TUNING;

// Runs `f(state)` under the lock and returns its result.
template <class F>
auto with_state(F&& f) {
  std::lock_guard guard(TUNING.lock);
  return f(TUNING.state);
}

// The settings snapped and clamped by the row rules.
inline void configure(const game::StrandSettings& settings) {
  with_state([&](State& s) { s.settings = game::StrandSettings::clamped(settings); });
}
// The menu is on and open.
inline void enable() {
  with_state([](State& s) {
    s.enabled = true;
    s.open = true;
  });
}
// A copy of the current strand settings.
inline game::StrandSettings current() {
  return with_state([](const State& s) { return s.settings; });
}

// The tuning ride: Free Roam, the bike 400 m along road 0 facing along it with the camera
// behind, then 120 ticks of full throttle at 250 m/s and no heat. Takes no lock.
void stage_ride(app::App& app);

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
