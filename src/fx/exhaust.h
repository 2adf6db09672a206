#pragma once
// The riding emitters: exhaust fire and sparks with the overheat smoke and pops, dust
// from the wheels, speed lines ahead of the camera and drifting wisps around the rider.

#include "app/bike.h"
#include "app/flame.h"
#include "fx/particles.h"

namespace fx {

struct Exhaust {
  float pop_timer = 0;   // s until the next overheat pop
  float boost_level = 0; // the boost flag, smoothed

  void emit(Particles& out, Rng& rng, const app::Bike& bike, const app::Flame& flame, float dt);
};

namespace exhaust {

// The colour moved toward white by k.
Color whitened(Color c, float k);
// pace_color as a vector.
Color pace_color(float pace);
// The drawn flame width with the smoothed boost, at most 1.4.
float drawn_width(const app::Flame& flame, float boost_level);

void ground_dust(Particles& out, Rng& rng, const app::Bike& bike, float dt);
void speed_lines(Particles& out, Rng& rng, const app::Bike& bike, Vector eye, Vector forward,
                 float dt);
void ambient_wisps(Particles& out, Rng& rng, Vector centre, float dt);

}  // namespace exhaust

}  // namespace fx
