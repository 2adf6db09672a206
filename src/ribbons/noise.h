#pragma once
// 64-bit hashing and value noise in one, two and three (looping time) dimensions.

#include <cstdint>
#include <initializer_list>
#include <span>

#include "ribbons/point.h"

namespace wispgen::noise {

// The splitmix64 finaliser.
uint64_t mix64(uint64_t z);

// h = 0x9e3779b97f4a7c15, then h = mix64((h + 0x9e3779b97f4a7c15) ^ v) per value in order;
// signed values enter as their two's-complement bits.
uint64_t hash(std::span<const uint64_t> values);
uint64_t hash(std::initializer_list<uint64_t> values);

// The top 16 bits as a float in [0, 1).
float unit16(uint64_t z);

// The time axis of `noise3`: a lattice cell and the fraction within it. A looping cell
// wraps into 0 .. |period| - 1; a period of 0 does not loop.
struct TimeCell {
  bool looped = false;
  int64_t period = 0;
  int64_t cell = 0;
  float fraction = 0.0f;
};

// Smoothly interpolated lattice values: noise1 in -1..1, noise2 in 0..1, noise3 in -1..1.
float noise1(uint64_t seed, float x);
float noise2(uint64_t seed, Point p);
float noise3(uint64_t seed, Point p, TimeCell time);

}  // namespace wispgen::noise
