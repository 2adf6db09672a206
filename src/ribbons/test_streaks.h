#pragma once
// A streak set for the tests and the benchmark: modest ranges of every drawn field.

#include <cstdint>

#include "ribbons/mana.h"

namespace wispgen::mana {

inline StreakParams sample_params(uint32_t count, float curl, float twist) {
  StreakParams p;
  p.count = count;
  p.twist = twist;
  p.curl = curl;
  p.length = {0.6f, 1.2f};
  p.speed = {0.2f, 0.4f};
  p.amplitude = {0.02f, 0.06f};
  p.width = {0.03f, 0.05f};
  p.swing = {0.05f, 0.1f};
  p.size = {0.2f, 0.3f};
  return p;
}

}  // namespace wispgen::mana
