#pragma once
// Flame strands: thin glowing Bezier strands along the exhaust flame and two nozzle
// glows, rebuilt every frame from integer hashes of the strand index and the phase.

#include <cstddef>
#include <vector>

#include "app/flame.h"
#include "fx/instances.h"
#include "fx/tuning.h"
#include "math/vector.h"

namespace fx::strands {

// The six strand settings as the tuning menu holds them.
using Settings = tuning::StrandSettings;

// 23 sprites per strand in strand order, then the two nozzle glows. Only for a flame
// whose visual length is above 0.
std::vector<SpriteInstance> strand_sprites(const app::Flame& flame, const Settings& settings,
                                           float phase, float width, vector::Vector vref);

}  // namespace fx::strands
