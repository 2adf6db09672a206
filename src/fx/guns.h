#pragma once
// Gun effects: muzzle flashes, impacts, pickup bursts, shot tracers and pickup glows.

#include <span>

#include "app/weapons.h"
#include "fx/particles.h"

namespace fx::guns {

void muzzle_flash(Particles& out, Rng& rng, Vector origin, Vector direction, Vector v,
                  bool hostile);
void impact(Particles& out, Rng& rng, Vector p, Vector v);
void pickup_burst(Particles& out, Rng& rng, Vector p, uint8_t kind, Vector v);
// Every tick: a one-frame streak per flying shot, a smoke puff behind rockets.
void tracers(Particles& out, Rng& rng, std::span<const app::weapons::Projectile> shots);
// Every tick: a one-frame bobbing glow over each available pickup within 600 m.
void pickup_glows(Particles& out, std::span<const app::weapons::Pickup> pickups, Vector centre,
                  float clock);

}  // namespace fx::guns
