#pragma once
// Looping animation time: phases that close up seamlessly over a loop.

#include "common/function_ref.h"

namespace wispgen {

// A caller's map from time to warped time (an easing, say).
using Warp = common::FunctionRef<double(double)>;

// time mod loop_length, taken into 0 .. |loop_length|.
double loop_time(double time, double loop_length);

// The phase in [0, 1) of an animation running `rate` cycles per warped second. Looped, a
// loop holds round(warp(L) rate) whole cycles, so the phase closes up at the seam.
float cycles(Warp warp, bool looped, double loop_length, double time, double rate);

}  // namespace wispgen
