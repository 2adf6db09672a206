/*
 * Empties both edge sets of a gamepad slot together, leaving no press or release behind.
 */
#include "input/gamepad_slot.h"

namespace bindkit {

void GamepadSlot::clear_edges() {
  pressed.clear();
  released.clear();
}

}  // namespace bindkit
