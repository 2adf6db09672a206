#pragma once
// Blasts: explosions, fires that burst out and keep burning, dust bursts, the flame lash
// of a barrel roll and the sparks of a hit. Each pushes particles drawn from the generator.

#include "app/flame.h"
#include "fx/particles.h"

namespace fx {

// A burning spot fed for one tick.
struct Blaze {
  Vector position;
  Vector velocity;  // what its particles inherit
  float radius = 0;
  float flame = 0;
  float smoke = 0;
};

namespace blasts {

void sparks(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float speed);
void debris(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float speed);
void smoke_column(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float k);
void fireball(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float k);

void explosion(Particles& out, Rng& rng, Vector p, Vector v, float scale);
void burst_into_flame(Particles& out, Rng& rng, Vector p, Vector v);
void dust_burst(Particles& out, Rng& rng, Vector p, Vector v, float scale);
void flame_lash(Particles& out, Rng& rng, const app::Flame& flame, Vector direction, Vector v);
void hit_sparks(Particles& out, Rng& rng, Vector p, Vector v, float amount);

void feed(Particles& out, Rng& rng, const Blaze& blaze, float dt);

}  // namespace blasts

}  // namespace fx
