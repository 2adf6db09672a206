/*
 * Computes periodic waves from a phase in radians, either through the sine or from the fraction of
 * a cycle left once whole cycles are dropped.
 */
#include "audio/synth/waveform.h"

#include <cmath>

namespace audio::waveform {
namespace {

constexpr float kTwoPi = 6.2831855f;

float cycle_fraction(float x) {
  const float c = x / kTwoPi;
  return c - std::trunc(c);
}

}  // namespace

float hard_square(float x) { return cycle_fraction(x) < 0.5f ? 1.0f : -1.0f; }

float soft_square(float x) {
  const float s = std::sin(x);
  return 1.5f * s / (2.0f * std::fabs(s) + 1.0f);
}

float saw(float x) { return 2.0f * cycle_fraction(x) - 1.0f; }

float hill(float x) { return 2.0f * std::fabs(std::sin(x / 2.0f)) - 1.0f; }

float triangle(float x) {
  const float f = cycle_fraction(x);
  if (f < 0.25f) return 4.0f * f;
  // The pieces meet: at 0.25 both give 1, at 0.75 both give -1.
  if (f < 0.75f) return 2.0f - 4.0f * f;
  return 4.0f * f - 4.0f;
}

}  // namespace audio::waveform
