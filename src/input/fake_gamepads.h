#pragma once
// A synthetic gamepad library for tests: changes are queued as events and take effect in
// the fake's own state when Controls takes them, as a real library's do. Analog values
// are read on demand and change at once.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/backend.h"
#include "input/byte_set.h"

namespace bindkit {

class FakeGamepads final : public GamepadBackend {
 public:
  // A gamepad that was there before the library started: no event.
  void attach(GamepadId id);
  // Gone from the library before its disconnection event was taken: no event.
  void detach(GamepadId id);
  // Queued events.
  void connect(GamepadId id);
  void disconnect(GamepadId id);
  void press(GamepadId id, GamepadButton button);
  void release(GamepadId id, GamepadButton button);
  void move_dpad(GamepadId id, EventAxis axis, float value);
  // Any event as it is; only the event kinds above change the fake's state.
  void push(const GamepadEvent& event);
  // Immediate.
  void set_value(GamepadId id, GamepadAxis axis, float value);

  // Rumble: every request that reached the library, the serials of dropped effects, and
  // the failures to simulate.
  std::vector<RumbleRequest> rumble_requests;
  std::vector<int> dropped_effects;
  std::optional<std::string> rumble_build_error;
  bool rumble_play_fails = false;

  std::optional<GamepadEvent> next_event() override;
  std::vector<GamepadId> gamepads() const override;
  bool connected(GamepadId id) const override;
  bool pressed(GamepadId id, GamepadButton button) const override;
  float value(GamepadId id, GamepadAxis axis) const override;
  RumbleBuild rumble_effect(const RumbleRequest& request) override;

 private:
  struct Pad {
    ByteSet<GamepadButton> buttons;
    std::array<float, GAMEPAD_AXIS_COUNT> values{};
  };
  std::vector<GamepadId> order_;  // connected, in connection order
  std::map<GamepadId, Pad> pads_;
  std::deque<GamepadEvent> queue_;
  int effects_made_ = 0;
};

}  // namespace bindkit
