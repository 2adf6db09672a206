/*
 * Builds weapon effects by pushing particles into the caller's list, where Particles::update moves
 * and expires them. The flash, impact and pickup bursts are pushed once per call and spread by
 * random draws. Tracer streaks and pickup glows live 0.025 s, so they have to be pushed again on
 * each tick to stay visible. Nothing is kept here between calls: the state lies in the list and
 * the generator passed in.
 */
#include "fx/guns.h"

#include <cmath>

namespace fx::guns {

namespace {

constexpr Color kKindColors[4] = {
    {2.2f, 1.4f, 0.4f}, {0.6f, 2.2f, 0.8f}, {0.6f, 1.4f, 2.6f}, {2.6f, 0.5f, 1.8f}};

// A kind of 4 or more takes the first colour, which keeps the index inside the table.
Color kind_color(uint8_t kind) { return kKindColors[kind < 4 ? kind : 0]; }

}  // namespace

void muzzle_flash(Particles& out, Rng& rng, Vector o, Vector d, Vector v, bool hostile) {
  const float k = hostile ? 0.7f : 1.0f;
  const Vector f = o + d * 1.2f;
  const Color c0{3.0f, 2.2f, 1.1f};
  const Color c1{1.2f, 0.35f, 0.05f};
  out.push(glow(f, v, 0.07f, 1.4f * k, 0.6f * k, c0, c1));
  for (int i = 0; i < 6; ++i) {
    const Vector e = rng.sphere();
    const float s = rng.range(25.0f, 60.0f);
    const float life = life_of(rng.range(0.05f, 0.12f));
    // Adding 0.35 of a random unit vector tilts a spark off d by at most about 20 degrees when d
    // has length 1.
    out.push(streak(f, (d + e * 0.35f) * s + v, life, 0.12f * k, 0.05f, c0, c1, 0.02f));
  }
}

void impact(Particles& out, Rng& rng, Vector p, Vector v) {
  const Vector h = p + Vector{0.0f, 0.0f, 1.1f};
  const Color c0{3.0f, 1.9f, 0.8f};
  const Color c1{1.0f, 0.2f, 0.02f};
  out.push(glow(h, v, 0.1f, 1.6f, 0.8f, c0, c1));
  for (int i = 0; i < 14; ++i) {
    const Vector d = rng.sphere();
    const float s = rng.range(8.0f, 26.0f);
    Particle k = streak(h, d * s + v, life_of(rng.range(0.25f, 0.6f)), 0.08f, 0.03f, c0, c1,
                        0.03f);
    // Drag slows the sparks, and gravity above 0 makes update() drop and bounce them.
    k.drag = 1.0f;
    k.gravity = 0.6f;
    out.push(k);
  }
}

void pickup_burst(Particles& out, Rng& rng, Vector p, uint8_t kind, Vector v) {
  for (int i = 0; i < 24; ++i) {
    const Vector d = rng.sphere();
    const float s = rng.range(4.0f, 12.0f);
    const float life = life_of(rng.range(0.3f, 0.7f));
    out.push(glow(p + Vector{0.0f, 0.0f, 1.5f}, d * s + v, life, 0.25f, 0.05f, kind_color(kind),
                  {0.2f, 0.1f, 0.05f}));
  }
}

void tracers(Particles& out, Rng& rng, std::span<const app::weapons::Projectile> shots) {
  for (const app::weapons::Projectile& shot : shots) {
    const Color c = shot.hostile ? Color{2.8f, 0.9f, 0.35f} : Color{1.6f, 1.9f, 2.6f};
    out.push(streak(shot.position, shot.velocity, 0.025f, 0.22f, 0.22f, c, c, 0.035f));
    // Other kinds stop here and draw nothing from rng.
    if (shot.kind != 3) continue;
    const Vector d = rng.sphere();
    Particle s;
    s.life = life_of(rng.range(0.6f, 1.0f));
    s.rotation = 6.3f * rng.uniform();
    s.spin = rng.signed_(0.5f);
    s.seed = rng.uniform();
    s.position = shot.position;
    s.velocity = d * 1.5f + shot.velocity * 0.05f;
    s.size_start = 0.4f;
    s.size_end = 1.6f;
    s.color_start = {0.5f, 0.47f, 0.44f};
    s.color_end = s.color_start;
    s.opacity = 0.45f;
    s.drag = 1.5f;
    s.lift = 0.8f;
    s.occluding = true;
    out.push(s);
  }
}

void pickup_glows(Particles& out, std::span<const app::weapons::Pickup> pickups, Vector centre,
                  float clock) {
  for (std::size_t i = 0; i < pickups.size(); ++i) {
    const app::weapons::Pickup& p = pickups[i];
    // The negated comparison also skips a pickup whose distance is NaN.
    if (p.respawn > 0.0f || !(length(p.position - centre) <= 600.0f)) continue;
    // The index shifts the sine by 1 radian per pickup, so neighbours bob out of step.
    const Vector at{p.position.x, p.position.y,
                    p.position.z + 1.6f + 0.3f * std::sin(static_cast<float>(i) + 2.4f * clock)};
    const Color c = kind_color(p.kind);
    out.push(glow(at, {}, 0.025f, 1.3f, 1.3f, c, c));
  }
}

}  // namespace fx::guns
