#include "ribbons/noise.h"

#include <cmath>

#include "common/numeric.h"

namespace wispgen::noise {

namespace {

constexpr uint64_t kGolden64 = 0x9e3779b97f4a7c15ull;

float smooth(float f) { return f * f * (3.0f - 2.0f * f); }
float lerp(float a, float b, float s) { return a + (b - a) * s; }

// floor(x) as a lattice index (saturating; 0 for not-a-number), as unsigned bits so that
// the step to the next cell wraps instead of overflowing.
uint64_t lattice(float x) {
  return static_cast<uint64_t>(common::saturating_cast<int64_t>(std::floor(x)));
}

// |v| without overflow, the most negative value included.
uint64_t magnitude(int64_t v) {
  return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// The Euclidean remainder of `cell` by m (not 0), in 0 .. m - 1.
uint64_t wrap(int64_t cell, uint64_t m) {
  if (cell >= 0) return static_cast<uint64_t>(cell) % m;
  const uint64_t back = magnitude(cell) % m;
  return back == 0 ? 0 : m - back;
}

}  // namespace

uint64_t mix64(uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  z ^= z >> 31;
  return z;
}

uint64_t hash(std::span<const uint64_t> values) {
  uint64_t h = kGolden64;
  for (uint64_t v : values) h = mix64((h + kGolden64) ^ v);
  return h;
}

uint64_t hash(std::initializer_list<uint64_t> values) {
  return hash(std::span<const uint64_t>(values.begin(), values.size()));
}

float unit16(uint64_t z) { return static_cast<float>(z >> 48) / 65536.0f; }

float noise1(uint64_t seed, float x) {
  const uint64_t i = lattice(x);
  const auto v = [seed](uint64_t k) { return 2.0f * unit16(hash({seed, k})) - 1.0f; };
  const float f = x - static_cast<float>(static_cast<int64_t>(i));
  return lerp(v(i), v(i + 1), smooth(f));
}

float noise2(uint64_t seed, Point p) {
  const uint64_t i = lattice(p.x), j = lattice(p.y);
  const auto v = [seed](uint64_t a, uint64_t b) { return unit16(hash({seed, a, b})); };
  const float sx = smooth(p.x - static_cast<float>(static_cast<int64_t>(i)));
  const float sy = smooth(p.y - static_cast<float>(static_cast<int64_t>(j)));
  const float bottom = lerp(v(i, j), v(i + 1, j), sx);
  const float top = lerp(v(i, j + 1), v(i + 1, j + 1), sx);
  return lerp(bottom, top, sy);
}

float noise3(uint64_t seed, Point p, TimeCell time) {
  uint64_t t0 = static_cast<uint64_t>(time.cell), t1 = t0 + 1;
  // Remainders stay at most 2^63, so the step after the last cell cannot overflow.
  if (time.looped && time.period != 0) {
    const uint64_t m = magnitude(time.period);
    t0 = wrap(time.cell, m);
    t1 = (t0 + 1) % m;
  }
  const float n0 = 2.0f * noise2(hash({seed, t0}), p) - 1.0f;
  const float n1 = 2.0f * noise2(hash({seed, t1}), p) - 1.0f;
  return lerp(n0, n1, smooth(time.fraction));
}

}  // namespace wispgen::noise
