#pragma once
// The seam between the input state and the gamepad library: the events and state queries
// Controls relies on, and force feedback. The platform backend lives in sdl_backend.cpp;
// tests feed synthetic pads through FakeGamepads (fake_gamepads.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "input/source.h"

namespace bindkit {

// The gamepad library's identifier of one gamepad.
using GamepadId = uint64_t;

// The axes an axis event can name; only the d-pad axes matter to Controls.
enum class EventAxis : uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger, DPadX, DPadY };

struct GamepadEvent {
  enum class Kind : uint8_t {
    ButtonPressed,
    ButtonReleased,
    AxisChanged,
    Connected,
    Disconnected,
    Other,  // repeats, value changes, buttons without a GamepadButton, anything else
  };
  Kind kind = Kind::Other;
  GamepadId id = 0;
  GamepadButton button{};  // ButtonPressed, ButtonReleased
  EventAxis axis{};        // AxisChanged
  float value = 0;         // AxisChanged; y axes up positive
};

// A started force-feedback effect; dropping it is the end of its life.
class RumbleEffect {
 public:
  virtual ~RumbleEffect() = default;
  // Starts the effect; false when the library refused.
  virtual bool play() = 0;
};

struct RumbleRequest {
  GamepadId gamepad = 0;
  uint16_t strong = 0;  // low-frequency motor
  uint16_t weak = 0;    // high-frequency motor
  uint32_t ticks = 0;   // of 50 ms each
};

// The effect, or the text of why it could not be built.
using RumbleBuild = std::variant<std::unique_ptr<RumbleEffect>, std::string>;

class GamepadBackend {
 public:
  virtual ~GamepadBackend() = default;

  // Takes the next pending event and applies it to the backend's own state; nothing when
  // none is left.
  virtual std::optional<GamepadEvent> next_event() = 0;
  // The connected gamepads in the library's order.
  virtual std::vector<GamepadId> gamepads() const = 0;
  virtual bool connected(GamepadId id) const = 0;
  // The button is down; false for a gamepad that is not connected.
  virtual bool pressed(GamepadId id, GamepadButton button) const = 0;
  // Raw value: sticks in [-1, 1] with y up positive, triggers in [0, 1]; 0 without data.
  virtual float value(GamepadId id, GamepadAxis axis) const = 0;
  virtual RumbleBuild rumble_effect(const RumbleRequest& request) = 0;
};

// The result of starting a gamepad library: the backend, or the library's error text.
struct GamepadStartup {
  std::unique_ptr<GamepadBackend> backend;
  std::string error;
};

// Starts the platform's gamepad library (SDL game controllers). Can throw.
GamepadStartup start_platform_gamepads();

}  // namespace bindkit
