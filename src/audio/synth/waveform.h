#pragma once
// The built-in periodic waves, each of a phase in radians; the sine wave is std::sin.

#include "songs/song/values.h"

namespace audio::waveform {

using song::waveform::hard_square;
using song::waveform::hill;
using song::waveform::saw;
using song::waveform::soft_square;
using song::waveform::triangle;

}  // namespace audio::waveform
