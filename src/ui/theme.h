#pragma once
// The interface's palette and colour helpers. Colours are u32 in the byte order
// 0xAABBGGRR (red in the lowest byte).

#include <cstdint>

#include "canvas/geometry.h"

namespace ui::theme {

constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return a << 24 | b << 16 | g << 8 | r;
}

inline constexpr uint32_t INK = rgb(22, 12, 10);
inline constexpr uint32_t CREAM = rgb(255, 241, 220);
inline constexpr uint32_t SAND = rgb(232, 200, 148);
inline constexpr uint32_t SKY = rgb(60, 200, 255);
inline constexpr uint32_t ORANGE = rgb(216, 90, 30);
inline constexpr uint32_t GOLD = rgb(255, 196, 58);
inline constexpr uint32_t GREEN = rgb(124, 216, 90);
inline constexpr uint32_t RED = rgb(240, 52, 60);
inline constexpr uint32_t UMBER = rgb(138, 78, 52);
inline constexpr uint32_t SLATE = rgb(110, 88, 82);
inline constexpr uint32_t DUSK = rgb(194, 160, 136);
inline constexpr uint32_t PLUM = rgb(58, 28, 46);
inline constexpr uint32_t FROST = rgb(200, 240, 255);

// Each byte / 255.
canvas::Color color(uint32_t c);
// The colour's red, green and blue with its alpha times `a` (clamped to 0..1), truncated
// to a byte.
canvas::Color with_alpha(uint32_t c, float a);
// The colour's red, green and blue with the alpha byte `a`.
canvas::Color with_byte(uint32_t c, uint8_t a);
// Byte-wise round(a + (b - a) t), t clamped to 0..1.
uint32_t mix(uint32_t a, uint32_t b, float t);

}  // namespace ui::theme

namespace ui::motion {

// (1 - u)^4, u = clamp(t / d, 0, 1).
float slam(float t, float d);
// (1 - u)^2, u = clamp(t / 0.22, 0, 1).
float flash(float t);
// clamp(t / d, 0, 1).
float fade_in(float t, float d);
// 1 - (1 - u)^3, u = clamp(t, 0, 1).
float ease_out(float t);

}  // namespace ui::motion
