#pragma once
// Generational ids of the canvas's images and fonts: a removed entry's id never matches
// a newer entry in the same slot.

#include "common/slot_map.h"

namespace canvas {

struct ImageId {
  common::SlotKey key{};
  friend bool operator==(const ImageId&, const ImageId&) = default;
};

struct FontId {
  common::SlotKey key{};
  friend bool operator==(const FontId&, const FontId&) = default;
};

}  // namespace canvas
