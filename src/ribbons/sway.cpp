/*
 * Computes looping travel and a noise displacement field. A Field fixes its settings and time
 * cells at construction; offset() then samples noise with them, and moved() adds the result to the
 * point.
 */
#include "ribbons/sway.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace wispgen::sway {

Travel travel(Warp warp, double base, bool looped, double loop_length, double time) {
  if (!looped) return {base + warp(time), false, 0};
  const double d = warp(loop_length);
  const int64_t laps = std::max<int64_t>(common::saturating_cast<int64_t>(std::round(d)), 2);
  // For warp(L) = 4.4 and 4 laps, a loop time of 1.1 gives 1.1 * 4 / 4.4 = 1 lap. A d of 0 or less
  // stays at the base.
  const double g = d > 0.0 ? warp(loop_time(time, loop_length)) * static_cast<double>(laps) / d : 0.0;
  return {base + g, true, laps};
}

namespace {

// The cell of `t` seconds; a period of 0 does not loop.
noise::TimeCell time_cell(double t, bool looped, int64_t period) {
  const double whole = std::floor(t);
  return {looped && period != 0, period, common::saturating_cast<int64_t>(whole),
          static_cast<float>(t - whole)};
}

}  // namespace

Field::Field(double amplitude, double scale, double detail, uint64_t seed, FieldTime time) {
  const float a = static_cast<float>(amplitude);
  // Negated so that NaN also leaves the field as none.
  if (!(a > 0.0f)) return;
  seed_ = seed;
  amplitude_ = a;
  // fmax and fmin return the other operand for NaN, so a NaN scale becomes 1 and a NaN detail 0.
  scale_ = std::fmax(static_cast<float>(scale), 1.0f);
  detail_ = std::fmin(std::fmax(static_cast<float>(detail), 0.0f), 1.0f);
  base_ = time_cell(time.time, time.looped, time.period);
  // The detail octave runs twice as fast over twice as many cells (wrapping, never overflowing).
  fine_ = time_cell(2.0 * time.time, time.looped,
                    static_cast<int64_t>(static_cast<uint64_t>(time.period) * 2u));
}

float Field::step() const {
  // The detail octave's features are half as large, so pieces halve too: scale 60 gives 30 / 12 =
  // 2.5.
  const float s = detail_ > 0.0f ? scale_ / 2.0f : scale_;
  return std::clamp(s / 12.0f, 1.5f, 8.0f);
}

uint32_t Field::pieces(float length) const {
  const float n = std::ceil(length / step());
  // Limited before the cast; a NaN length yields 1.
  return common::saturating_cast<uint32_t>(std::fmin(std::fmax(n, 1.0f), 512.0f));
}

Point Field::offset(Point p) const {
  if (is_none()) return {};
  const Point q{p.x / scale_, p.y / scale_};
  const Point q2{2.0f * q.x, 2.0f * q.y};
  const auto axis = [&](uint64_t s) {
    float o = noise::noise3(s, q, base_);
    if (detail_ > 0.0f) o += 0.5f * detail_ * noise::noise3(noise::hash({s, 2}), q2, fine_);
    return o;
  };
  return {axis(noise::hash({seed_, 0})) * amplitude_, axis(noise::hash({seed_, 1})) * amplitude_};
}

Point Field::moved(Point p) const {
  const Point o = offset(p);
  return {p.x + o.x, p.y + o.y};
}

}  // namespace wispgen::sway
