#pragma once
// The built-in periodic waves, each of a phase in radians.

namespace audio::waveform {

float hard_square(float x);
float soft_square(float x);
float saw(float x);
float hill(float x);
float triangle(float x);

}  // namespace audio::waveform
