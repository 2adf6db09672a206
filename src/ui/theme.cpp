/*
 * Unpacks 32-bit colours into float canvas colours, blends them, and provides the easing curves
 * that time the interface's animations. Channels are picked by bit shift, with red lowest and
 * alpha highest. The functions keep no state, so the result depends on the arguments alone.
 */
#include "ui/theme.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace ui::theme {

namespace {

float byte(uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xffu) / 255.0f; }

}  // namespace

canvas::Color color(uint32_t c) { return {byte(c, 0), byte(c, 8), byte(c, 16), byte(c, 24)}; }

canvas::Color with_alpha(uint32_t c, float a) {
  // Truncating keeps alpha on whole byte steps: half of 255 is 127.5, which becomes 127.
  const float alpha = std::clamp(std::clamp(a, 0.0f, 1.0f) * static_cast<float>(c >> 24), 0.0f, 255.0f);
  return {byte(c, 0), byte(c, 8), byte(c, 16), std::trunc(alpha) / 255.0f};
}

canvas::Color with_byte(uint32_t c, uint8_t a) {
  return {byte(c, 0), byte(c, 8), byte(c, 16), static_cast<float>(a) / 255.0f};
}

uint32_t mix(uint32_t a, uint32_t b, float t) {
  const float u = std::clamp(t, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float xa = static_cast<float>((a >> shift) & 0xffu);
    const float xb = static_cast<float>((b >> shift) & 0xffu);
    const float v = std::clamp(std::round(xa + (xb - xa) * u), 0.0f, 255.0f);
    out |= common::saturating_cast<uint32_t>(v) << shift;
  }
  return out;
}

}  // namespace ui::theme

namespace ui::motion {

// Starts at 1 and drops fast, with 0.0625 left at half of d. Negative t counts as 0, which lets
// callers delay a start by subtracting from t. d must be above zero.
float slam(float t, float d) {
  const float u = 1.0f - std::clamp(t / d, 0.0f, 1.0f);
  return u * u * u * u;
}

float flash(float t) {
  const float u = 1.0f - std::clamp(t / 0.22f, 0.0f, 1.0f);
  return u * u;
}

float fade_in(float t, float d) { return std::clamp(t / d, 0.0f, 1.0f); }

float ease_out(float t) {
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

}  // namespace ui::motion
