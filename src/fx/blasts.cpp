/*
 * Builds each blast from loops that draw random directions and ranges, fill a particle and push
 * it. Sparks, debris, smoke and fire are the building blocks; the larger blasts call them with
 * scaled counts and speeds and add rings or dust of their own. The output list and the generator
 * are shared by all of them, so a changed number or order of draws shifts the random values of
 * everything that comes later.
 */
#include "fx/blasts.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace fx::blasts {

namespace {

constexpr Color kFireStart{1.0f, 0.62f, 0.18f};
constexpr Color kFireEnd{0.22f, 0.12f, 0.08f};
constexpr Color kSmokeStart{0.12f, 0.1f, 0.09f};
constexpr Color kSmokeEnd{0.42f, 0.38f, 0.35f};
constexpr Color kSparkStart{3.0f, 1.8f, 0.7f};
constexpr Color kSparkEnd{1.4f, 0.25f, 0.02f};
constexpr Color kDust{0.82f, 0.68f, 0.5f};

// Drops the fraction, so 16.2 gives 16 particles, and saturates where a plain cast of an
// out-of-range float would be undefined.
uint32_t trunc(float x) { return common::saturating_cast<uint32_t>(x); }

// The direction is not brought back to unit length after z is dropped, so steep draws give slower
// puffs and the dust fills the disc instead of forming a thin ring.
Vector flat(Rng& rng) {
  Vector d = rng.sphere();
  d.z = 0.0f;
  return d;
}

// A ground ring growing to `extent`; its seed is drawn first.
void ring(Particles& out, Rng& rng, Vector p, float life, float extent, Color color,
          float opacity) {
  const float seed = rng.uniform();
  Particle r;
  // The height of p is ignored: the ring lies just above the ground even when the blast is in the
  // air.
  r.position = {p.x, p.y, 0.25f};
  r.life = life;
  r.size_start = 0.1f * extent;
  r.size_end = extent;
  r.color_start = color;
  r.color_end = color;
  r.opacity = opacity;
  r.seed = seed;
  r.shape = SpriteShape::Band;
  r.placement = SpritePlacement::Ground;
  r.occluding = true;
  out.push(r);
}

}  // namespace

void sparks(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float speed) {
  for (uint32_t i = 0; i < n; ++i) {
    const Vector d = rng.sphere();
    const float s = rng.range(0.3f, 1.0f) * speed;
    Particle k;
    k.life = life_of(rng.range(0.5f, 1.4f));
    k.position = p;
    // The absolute value folds downward directions up, and the 0.2 share keeps even a level one
    // rising, so relative to v no spark starts downward.
    k.velocity = Vector{d.x * s, d.y * s, (0.8f * std::fabs(d.z) + 0.2f) * s} + v;
    k.size_start = 0.09f;
    k.size_end = 0.04f;
    k.color_start = kSparkStart;
    k.color_end = kSparkEnd;
    k.opacity = 1.0f;
    k.drag = 0.8f;
    k.gravity = 0.6f;
    k.stretch = 0.04f;
    k.shape = SpriteShape::Comet;
    k.placement = SpritePlacement::Stretched;
    out.push(k);
  }
}

// Like sparks, but the pieces live longer, fall with full gravity and tumble through a random
// start angle and spin. Start and end sizes are drawn independently, so a piece may grow or
// shrink.
void debris(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float speed) {
  for (uint32_t i = 0; i < n; ++i) {
    const Vector d = rng.sphere();
    const float s = rng.range(0.3f, 1.0f) * speed;
    Particle k;
    k.life = life_of(rng.range(2.0f, 3.5f));
    k.size_start = rng.range(0.25f, 0.7f);
    k.size_end = rng.range(0.2f, 0.5f);
    k.rotation = 6.3f * rng.uniform();
    k.spin = rng.signed_(12.0f);
    k.seed = rng.uniform();
    k.position = p;
    k.velocity = Vector{d.x * s, d.y * s, (std::fabs(d.z) + 0.3f) * s} + v;
    k.color_start = {0.08f, 0.07f, 0.07f};
    k.color_end = {0.12f, 0.1f, 0.09f};
    k.opacity = 1.0f;
    k.drag = 0.3f;
    k.gravity = 1.0f;
    k.shape = SpriteShape::Blot;
    k.occluding = true;
    out.push(k);
  }
}

// The factor k scales the spread, the drift, the rise, the sizes and the lift, but not life, drag
// or opacity: a larger column lasts as long as a small one. Only 0.3 of v is inherited, so the
// smoke falls behind a moving source.
void smoke_column(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float k) {
  for (uint32_t i = 0; i < n; ++i) {
    // Each draw is a statement of its own. C++ does not fix the order in which operands of one
    // expression are evaluated, so draws placed inside the formulas could give different results
    // per compiler.
    const Vector a = rng.sphere();
    const Vector b = rng.sphere();
    const float up = rng.range(1.5f * k, 4.0f * k);
    Particle s;
    s.life = life_of(rng.range(3.0f, 6.0f));
    s.size_end = rng.range(3.0f, 6.0f) * k;
    s.rotation = 6.3f * rng.uniform();
    s.spin = rng.signed_(0.3f);
    s.seed = rng.uniform();
    s.position = p + a * k;
    s.velocity = b * (1.5f * k) + v * 0.3f + Vector{0.0f, 0.0f, up};
    s.size_start = k;
    s.color_start = kSmokeStart;
    s.color_end = kSmokeEnd;
    s.opacity = 0.55f;
    s.drag = 0.7f;
    s.lift = 0.6f * k;
    s.occluding = true;
    out.push(s);
  }
}

// Layers n occluding fire puffs, one short glow and n / 2 brief bright cores. With n = 30 that
// makes 30 + 1 + 15 = 46 particles.
void fireball(Particles& out, Rng& rng, Vector p, Vector v, uint32_t n, float k) {
  for (uint32_t i = 0; i < n; ++i) {
    Vector d = rng.sphere();
    // Directions are folded into the upper half, so the fire opens upward and not into the ground.
    d.z = 0.7f * std::fabs(d.z) + 0.15f;
    const float s = rng.range(2.0f, 6.0f) * k;
    Particle f;
    f.life = life_of(rng.range(0.7f, 1.6f));
    f.size_end = rng.range(1.4f, 2.4f) * k;
    f.rotation = 6.3f * rng.uniform();
    f.spin = rng.signed_(1.2f);
    f.seed = rng.uniform();
    // The puff starts along the same direction it flies, so the ball opens outward from its
    // centre.
    f.position = p + d * (0.3f * k);
    f.velocity = v + d * s + Vector{0.0f, 0.0f, k};
    f.size_start = 0.6f * k;
    f.color_start = kFireStart;
    f.color_end = kFireEnd;
    f.opacity = 0.92f;
    f.drag = 2.2f;
    f.lift = 1.2f * k;
    f.occluding = true;
    out.push(f);
  }
  out.push(glow(p, v, 0.35f, 3.0f * k, 5.0f * k, {1.2f, 0.85f, 0.5f}, {0.6f, 0.2f, 0.0f}));
  // Integer division rounds down: 27 puffs get 13 cores. Position and velocity use separate
  // directions here, so the cores churn instead of flying straight out.
  for (uint32_t i = 0; i < n / 2; ++i) {
    const Vector a = rng.sphere();
    const Vector b = rng.sphere();
    Particle c;
    c.life = life_of(rng.range(0.25f, 0.5f));
    c.rotation = 6.3f * rng.uniform();
    c.seed = rng.uniform();
    c.position = p + a * (0.4f * k);
    c.velocity = v + b * (3.0f * k);
    c.size_start = 0.5f * k;
    c.size_end = 1.2f * k;
    c.color_start = {1.0f, 0.7f, 0.35f};
    c.color_end = {0.5f, 0.12f, 0.0f};
    c.opacity = 1.0f;
    c.drag = 3.0f;
    out.push(c);
  }
}

// Counts grow with s and are cut to whole numbers one by one. The added 8 and 4 keep some fire and
// smoke at very small scales, where sparks, debris and dust fall to none.
void explosion(Particles& out, Rng& rng, Vector p, Vector v, float s) {
  fireball(out, rng, p, v, trunc(22.0f * s) + 8, 3.5f * s);
  ring(out, rng, p, 0.9f, 70.0f * s, {0.95f, 0.85f, 0.7f}, 0.6f);
  ring(out, rng, p, 0.5f, 30.0f * s, {1.0f, 0.7f, 0.35f}, 0.5f);
  // Speed follows the square root of s, so large blasts do not fling sparks too far: s = 1.8 gives
  // about 60 instead of 81.
  sparks(out, rng, p, v, trunc(60.0f * s), 45.0f * std::sqrt(s));
  debris(out, rng, p, v, trunc(18.0f * s), 28.0f * std::sqrt(s));
  smoke_column(out, rng, p + Vector{0.0f, 0.0f, 3.0f * s}, v, trunc(16.0f * s) + 4, 3.0f * s);
  for (uint32_t i = 0, n = trunc(12.0f * s); i < n; ++i) {
    const Vector f = flat(rng);
    Particle d;
    d.life = life_of(rng.range(1.5f, 2.8f));
    d.rotation = 6.3f * rng.uniform();
    d.spin = rng.signed_(0.4f);
    d.seed = rng.uniform();
    // The dust starts near the ground whatever the height of p, as the rings do.
    d.position = {p.x, p.y, 0.6f};
    d.velocity = f * (30.0f * s) + v * 0.3f + Vector{0.0f, 0.0f, 2.0f};
    d.size_start = 2.0f * s;
    d.size_end = 9.0f * s;
    d.color_start = kDust;
    d.color_end = kDust;
    d.opacity = 0.45f;
    d.drag = 2.5f;
    d.lift = 0.8f;
    d.occluding = true;
    out.push(d);
  }
}

// A blast of fixed size with 22 fire, 50 spark, 14 debris and 10 smoke particles. Fire starts 1
// above p and smoke 2 above, so the column stands over the flames.
void burst_into_flame(Particles& out, Rng& rng, Vector p, Vector v) {
  const Vector p1 = p + Vector{0.0f, 0.0f, 1.0f};
  fireball(out, rng, p1, v, 14, 2.2f);
  sparks(out, rng, p1, v, 50, 30.0f);
  debris(out, rng, p1, v, 14, 20.0f);
  smoke_column(out, rng, p + Vector{0.0f, 0.0f, 2.0f}, v, 10, 2.0f);
}

void dust_burst(Particles& out, Rng& rng, Vector p, Vector v, float s) {
  ring(out, rng, p, 0.8f, 18.0f * s, kDust, 0.55f);
  for (uint32_t i = 0, n = trunc(30.0f * s); i < n; ++i) {
    const Vector f = flat(rng);
    const float speed = rng.range(6.0f, 20.0f) * s;
    // The rise is not scaled by s: a stronger burst spreads wider and faster along the ground but
    // no higher.
    const float up = rng.range(1.0f, 6.0f);
    Particle d;
    d.life = life_of(rng.range(1.2f, 2.6f));
    d.size_end = rng.range(3.0f, 7.0f) * s;
    d.rotation = 6.3f * rng.uniform();
    d.spin = rng.signed_(0.5f);
    d.seed = rng.uniform();
    d.position = {p.x, p.y, 0.5f};
    d.velocity = f * speed + v * 0.5f + Vector{0.0f, 0.0f, up};
    d.size_start = 1.0f;
    d.color_start = kDust;
    d.color_end = {0.92f, 0.82f, 0.68f};
    d.opacity = 0.5f;
    d.drag = 2.0f;
    d.lift = 0.5f;
    d.occluding = true;
    out.push(d);
  }
}

void flame_lash(Particles& out, Rng& rng, const app::Flame& flame, Vector direction, Vector v) {
  const Vector o = flame.origin;
  for (int i = 0; i < 14; ++i) {
    const Vector d = rng.sphere();
    const float s = rng.range(10.0f, 18.0f);
    const float life = life_of(rng.range(0.12f, 0.28f));
    // Runs from 0 to 1 because 13 is the last index. The first glow sits at the origin with size
    // 1.4, the last 2.5 along the direction with size 0.8.
    const float share = static_cast<float>(i) / 13.0f;
    out.push(glow(o + direction * (2.5f * static_cast<float>(i) / 13.0f), (d * 0.6f + direction) * s + v,
                  life, 1.4f - 0.6f * share, 0.3f, kFireStart, kFireEnd));
  }
  sparks(out, rng, o, direction * 8.0f + v, 10, 14.0f);
}

void hit_sparks(Particles& out, Rng& rng, Vector p, Vector v, float amount) {
  // Two sparks per point of damage within limits: 4 gives 10 instead of 8, 25 gives 50, and 90
  // gives 60 instead of 180.
  const uint32_t n = trunc(std::clamp(2.0f * amount, 10.0f, 60.0f));
  const Vector at = p + Vector{0.0f, 0.0f, 1.0f};
  sparks(out, rng, at, v, n, 25.0f);
  out.push(glow(at, v, 0.12f, 1.5f, 2.5f, {1.4f, 1.1f, 0.8f}, {0.8f, 0.3f, 0.0f}));
}

// Adds one tick of smoke, flames and embers. Rates grow with the square root of the radius while
// puff sizes and spread grow with the radius itself, so a large fire needs fewer, bigger
// particles. With radius 4 and smoke 1 the rate is 18 * 2 = 36 puffs per second.
void feed(Particles& out, Rng& rng, const Blaze& b, float dt) {
  const float R = b.radius;
  const float r = std::sqrt(R);
  // count turns the rate and dt into a whole number for this tick, and takes a draw even at rate
  // 0.
  for (uint32_t i = 0, n = rng.count(18.0f * b.smoke * r, dt); i < n; ++i) {
    const Vector a = rng.sphere();
    const Vector d = rng.sphere();
    const float rise = rng.range(2.0f, 4.0f);
    Particle s;
    s.life = life_of(rng.range(3.0f, 6.0f));
    s.size_end = rng.range(2.0f, 4.0f) * R;
    s.rotation = 6.3f * rng.uniform();
    s.spin = rng.signed_(0.3f);
    s.seed = rng.uniform();
    s.position = b.position + a * (0.4f * R) + Vector{0.0f, 0.0f, 0.6f * R};
    s.velocity = (d * R + b.velocity) * 0.4f + Vector{0.0f, 0.0f, rise * r};
    s.size_start = 0.4f * R;
    s.color_start = kSmokeStart;
    s.color_end = kSmokeEnd;
    // Opacity stops growing at smoke 1, where it is 0.6; a higher value only adds more puffs.
    s.opacity = 0.35f + 0.25f * std::min(b.smoke, 1.0f);
    s.drag = 0.8f;
    s.lift = 0.9f * r;
    s.occluding = true;
    out.push(s);
  }
  // Returns before the flame and ember counts, so a fire that only smokes takes no draws for them.
  // The negated form also stops on NaN.
  if (!(b.flame > 0.0f)) return;
  for (uint32_t i = 0, n = rng.count(30.0f * b.flame * r, dt); i < n; ++i) {
    const Vector a = rng.sphere();
    const Vector d = rng.sphere();
    const float rise = rng.range(2.0f, 5.0f);
    Particle f;
    f.life = life_of(rng.range(0.3f, 0.7f));
    f.size_end = rng.range(0.5f, 0.9f) * R;
    f.rotation = 6.3f * rng.uniform();
    f.spin = rng.signed_(2.0f);
    f.seed = rng.uniform();
    f.position = b.position + a * (0.35f * R);
    // Flames inherit 0.9 of the source's velocity and smoke only 0.4, so on a moving source the
    // fire stays with it and the smoke trails.
    f.velocity = d * (0.5f * R) + b.velocity * 0.9f + Vector{0.0f, 0.0f, rise * r};
    f.size_start = 0.35f * R;
    f.color_start = kFireStart;
    f.color_end = kFireEnd;
    f.opacity = 0.85f;
    f.drag = 1.5f;
    f.lift = R;
    f.occluding = true;
    out.push(f);
  }
  for (uint32_t i = 0, n = rng.count(10.0f * b.flame * r, dt); i < n; ++i) {
    const Vector a = rng.sphere();
    const Vector d = rng.sphere();
    const float rise = rng.range(4.0f, 10.0f);
    Particle e;
    e.life = life_of(rng.range(0.8f, 2.0f));
    e.position = b.position + a * (0.3f * R);
    e.velocity = d * 4.0f + b.velocity * 0.8f + Vector{0.0f, 0.0f, rise * r};
    // Ember sizes do not depend on the radius; a larger fire throws more embers, and faster
    // upward, but not bigger ones.
    e.size_start = 0.08f;
    e.size_end = 0.03f;
    e.color_start = kSparkStart;
    e.color_end = kSparkEnd;
    e.opacity = 1.0f;
    e.drag = 0.6f;
    e.lift = 2.0f;
    e.stretch = 0.05f;
    e.shape = SpriteShape::Comet;
    e.placement = SpritePlacement::Stretched;
    out.push(e);
  }
}

}  // namespace fx::blasts
