#pragma once
// What one character may ask of the renderer: how many splats its buffers and dispatches
// hold, how large a splat it draws true to shape, and what the splats cost to draw.

#include <cstdint>
#include <span>

#include "splats/character.h"

namespace gpu {
struct Limits;
}

namespace splats::render {

// The most splats one character may have when both drawing paths must hold it on a device
// with these limits: every per-splat buffer within max_buffer_size (and a bound storage
// buffer within max_storage_buffer_binding_size), and the sort's dispatch within
// max_compute_workgroups_per_dimension.
uint64_t most_splats(const gpu::Limits& limits);
// most_splats for the default limits, which every device offers.
uint64_t most_splats();

// The largest splat scale (one standard deviation, metres of model space) the renderer draws.
// The projection caps each screen axis at 1024 pixels, so a splat far larger than a figure is
// drawn as a screen-filling ellipse of the wrong shape, and its squared scale overflows 32-bit
// floats from about 1.8e19 m. 64 m is over a thousand times the largest built-in splat (0.04 m).
inline constexpr float kMaxSplatScale = 64.0f;

// What drawing the character costs, in units of its height squared: the sum over its splats
// of the square of its extent (six standard deviations along its longest axis) divided by the
// height, each splat counted at most one height across. A figure is drawn scaled to a set
// height and a portrait frames a share of it, so the pixels a frame or a portrait fills are
// this figure times the square of the height on screen.
double drawing_cost(std::span<const Splat> splats, float height);
// The most a character may cost: ten times the dearest built-in rider (26). At it, a figure
// 400 pixels tall fills some 40 million pixels a frame.
inline constexpr double kCostBudget = 256;

}  // namespace splats::render
