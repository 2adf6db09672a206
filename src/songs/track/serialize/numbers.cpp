/*
 * Turns floats into song text: finite whole values go through an integer, the others through the
 * shortest fixed notation.
 */
#include "songs/track/serialize/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "common/numeric.h"

namespace track::serialize {

std::string plain_float(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Large enough for fixed notation: the greatest float takes 39 digits, the smallest subnormal 47
  // characters.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string trim_float(float v) {
  if (std::isfinite(v) && v - std::trunc(v) == 0.0f) {
    return std::to_string(common::saturating_cast<std::int64_t>(v));
  }
  return plain_float(v);
}

}  // namespace track::serialize
