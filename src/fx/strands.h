#pragma once
// Flame strands: thin glowing Bezier strands along the exhaust flame and two nozzle
// glows, rebuilt every frame from integer hashes of the strand index and the phase.

#include <cstddef>
#include <vector>

#include "app/flame.h"
#include "fx/instances.h"
#include "math/vector.h"

namespace fx::strands {

// The six strand settings as the tuning menu holds them.
struct Settings {
  std::size_t strands = 60;
  std::size_t segments = 6;
  float length = 3.0f;
  float offset = 4.0f;
  float stability = 0.75f;
  float motion = 5.0f;
};

// 23 sprites per strand in strand order, then the two nozzle glows. Only for a flame
// whose visual length is above 0.
std::vector<SpriteInstance> strand_sprites(const app::Flame& flame, const Settings& settings,
                                           float phase, float width, vector::Vector vref);

}  // namespace fx::strands
