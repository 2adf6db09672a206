#pragma once
// The button edges of one gamepad in one frame.

#include "input/byte_set.h"
#include "input/source.h"

namespace bindkit {

struct GamepadSlot {
  ByteSet<GamepadButton> pressed;
  ByteSet<GamepadButton> released;

  GamepadSlot() = default;
  void clear_edges();
};

}  // namespace bindkit
