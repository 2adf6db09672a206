#pragma once
// The fixed scripts that steer trailer shots: a pure function of the scenario name and the
// number of model ticks since the clip began, so a trailer shot renders the same frames
// every time.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/session.h"

namespace record::trailer {

// The controls of tick `n` of the shot `name` (without a "-pad" ending); none unless the
// name begins with "trailer-". Words without a script of their own get the idle controls.
std::optional<app::RideInput> input(std::string_view name, uint32_t n);

// Whether the shot keeps the staged camera still: names beginning with "trailer-say-".
bool holds_camera(std::string_view name);

// The controls that count as the riding lesson learned: full steer right, full throttle.
app::RideInput lesson_learned();

}  // namespace record::trailer
