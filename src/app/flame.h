#pragma once
// The exhaust flame behind a bike for one tick: its burning reach for the game rules,
// its drawn measures for the effects and the fire light it casts. Every operation is a
// pure function of the record.

#include <array>

#include "math/vector.h"

namespace app {

using vector::Vector;
struct Bike;

// Linear red, green, blue.
using Rgb = std::array<float, 3>;

struct Flame {
  Vector origin;     // where the flame leaves the bike
  Vector direction;  // unit, backward from the bike; z is -0.0
  float length = 0;  // m, burning length; 0 = no flame
  float width = 0;   // burning width
  float speed = 0;   // m/s, the bike's forward speed, at least 0
  bool boost = false;

  // The flame of a riding bike; none while it lies crashed.
  static Flame of(const Bike& bike);
  // The dead flame of a parked bike.
  static Flame off(const Bike& bike);

  Vector end() const;
  // 0 at rest .. 1 from 300 m/s.
  float pace() const;
  Rgb color() const;
  // The fire light the scene receives.
  Rgb light_color() const;
  // Heat on a point for a target of radius `margin`; 0 outside the flame.
  float heat_at(Vector point, float margin) const;

  // The drawn measures, which follow the speed rather than the burning length.
  float visual_length() const;
  float fire_fade() const;
  Vector visual_direction() const;
  Vector visual_tip() const;
  float visual_widest() const;
  float visual_body_length() const;
  float visual_radius_at(float x) const;
  float visual_half_height_at(float x) const;
  float visual_center_lift(float x) const;
};

namespace flame {

// Orange at rest, yellow, green, then blue at pace 1.
Rgb pace_color(float pace);
// 0 below 50 m/s, 1 from 250 m/s, smooth between.
float flame_share(float speed);
// The drawn length at a speed.
float visual_length_at(float speed);
// The drawn length at which the chase camera needs no extra pull-back.
float reference_length(float speed);

}  // namespace flame

}  // namespace app
