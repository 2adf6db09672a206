#pragma once
// Sway: looping travel along a path and a noise field that displaces points.

#include <cstdint>

#include "ribbons/cycles.h"
#include "ribbons/noise.h"
#include "ribbons/point.h"

namespace wispgen::sway {

struct Travel {
  double position = 0.0;
  bool looped = false;
  int64_t laps = 0;
};

// base + warp(time); looped, the loop of length L is run `laps` = max(round(warp(L)), 2)
// times, so that the position climbs by whole laps per loop.
Travel travel(Warp warp, double base, bool looped, double loop_length, double time);

// The time of a field: seconds, whether they loop and the loop period in cells.
struct FieldTime {
  double time = 0.0;
  bool looped = false;
  int64_t period = 0;
};

// A two-octave noise displacement; a field whose amplitude is not above zero (as f32) is
// none and moves nothing.
class Field {
 public:
  Field() = default;  // none
  Field(double amplitude, double scale, double detail, uint64_t seed, FieldTime time);

  bool is_none() const { return amplitude_ == 0.0f; }
  explicit operator bool() const { return !is_none(); }

  float amplitude() const { return amplitude_; }
  float scale() const { return scale_; }
  float detail() const { return detail_; }
  const noise::TimeCell& base_cell() const { return base_; }
  const noise::TimeCell& detail_cell() const { return fine_; }

  // The length of one piece when a path is cut for displacement.
  float step() const;
  // How many pieces a path of `length` is cut into: 1 .. 512.
  uint32_t pieces(float length) const;
  Point offset(Point p) const;
  Point moved(Point p) const;

 private:
  uint64_t seed_ = 0;
  float amplitude_ = 0.0f;
  float scale_ = 1.0f;
  float detail_ = 0.0f;
  noise::TimeCell base_, fine_;
};

}  // namespace wispgen::sway
