#pragma once
// The SDL2 side of the input library: the scancode table that turns SDL's physical key
// codes into key::Key, and the game-controller backend behind the gamepad seam
// (start_platform_gamepads in backend.h starts it).
//
// The backend copies SDL's game-controller events as they are queued (an event watch), so
// the window loop may poll SDL's queue as it likes; on each drain it pumps SDL's events and
// flushes the joystick and controller events left in the queue, which no one else reads.
// SDL has no digital triggers: a trigger is down from 0.75 of its travel until it falls
// back to 0.65. Face buttons are taken by position, not by label.

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <string>

#include "input/backend.h"
#include "input/key.h"
#include "input/result.h"

namespace bindkit::sdl {

// The key at the physical position of an SDL_Scancode value; scancodes with no key, and
// values outside SDL's range, give key::Key::Unknown.
key::Key key_from_scancode(int32_t scancode);

// A key with no SDL scancode (Key::Unknown, and a few keys SDL does not know).
struct UnknownKey {
  key::Key key;
  std::string message() const;  // "Key::<name> has no SDL scancode"
  friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
};

// The scancode that key_from_scancode turns into `key`.
Result<SDL_Scancode, UnknownKey> to_scancode(key::Key key);

// Starts SDL's game-controller subsystem and opens every game controller present. The
// error is SDL's text when the subsystem does not start.
GamepadStartup start_gamepads();

}  // namespace bindkit::sdl
