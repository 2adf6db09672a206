/*
 * Turns the state of the bike, flame and camera into particles pushed to the caller's list. Each
 * emitter hands a rate and dt to the generator to get a count, then draws the position, speed,
 * life and size of each particle. All of them advance the generator they are given, so both the
 * order of calls and the order of draws inside a loop decide the result. Only Exhaust keeps values
 * between ticks; the free functions work from their arguments alone.
 */
#include "fx/exhaust.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr float kTau = 6.2831855f;

constexpr Color kSandyStart{0.8f, 0.64f, 0.44f};
constexpr Color kSandyEnd{0.9f, 0.78f, 0.62f};
constexpr Color kPale{0.95f, 0.93f, 0.9f};

Vector heading_of(float h) { return {std::cos(h), std::sin(h), 0.0f}; }

// Starts from glow and overrides three fields, so the remaining fields keep whatever glow gives
// them until the caller sets them.
Particle puff(Vector p, Vector v, float life, float s0, float s1, Color c0, Color c1,
              float opacity) {
  Particle q = glow(p, v, life, s0, s1, c0, c1);
  q.opacity = opacity;
  q.shape = SpriteShape::Puff;
  q.occluding = true;
  return q;
}

// Smoke comes at a rate that follows flame.speed, reaching its full 18 at speed 20. The pops run
// on a timer instead and need only some flame speed.
void overheat(Exhaust& ex, Particles& out, Rng& rng, const app::Bike& bike,
              const app::Flame& flame, Vector v, float dt) {
  const float m = std::min(flame.speed / 20.0f, 1.0f);
  for (uint32_t i = 0, n = rng.count(18.0f * m, dt); i < n; ++i) {
    // Draws go into named locals because C++ leaves the evaluation order of function arguments
    // open; drawing inside the call could change the sequence between compilers.
    const Vector s = rng.sphere();
    const float along = rng.range(2.0f, 6.0f);
    const float up = rng.range(1.0f, 3.0f);
    const float life = life_of(rng.range(1.5f, 3.0f));
    const float end = rng.range(3.0f, 5.0f);
    Particle p = puff(flame.origin + s * 0.4f,
                      flame.direction * along + v * 0.6f + Vector{0.0f, 0.0f, up}, life, 0.8f,
                      end, {0.08f, 0.07f, 0.07f}, {0.35f, 0.33f, 0.32f}, 0.65f);
    p.drag = 1.2f;
    p.lift = 1.6f;
    p.rotation = 6.3f * rng.uniform();
    p.spin = rng.signed_(1.0f);
    p.seed = rng.uniform();
    out.push(p);
  }
  ex.pop_timer -= dt;
  // The timer keeps falling while m is 0, so a pop that came due meanwhile fires on the first tick
  // with flame speed.
  if (!(m > 0.0f) || ex.pop_timer > 0.0f) return;
  // The timer is set afresh and not added to, so a long dt gives one pop at most.
  ex.pop_timer = rng.range(0.18f, 0.6f);
  const Vector at = flame.origin + flame.direction * rng.range(0.5f, 2.0f);
  const Vector carried = v * 0.8f;
  out.push(puff(at, carried, 0.14f, 1.2f, 2.6f, {1.0f, 0.7f, 0.25f}, {0.6f, 0.15f, 0.03f}, 0.85f));
  out.push(glow(at, carried, 0.1f, 2.5f, 3.5f, {1.2f, 0.7f, 0.3f}, {0.5f, 0.15f, 0.0f}));
  for (int i = 0; i < 8; ++i) {
    const Vector s = rng.sphere();
    const float speed = rng.range(6.0f, 16.0f);
    const float life = life_of(rng.range(0.3f, 0.6f));
    Particle k = streak(at, s * speed + carried, life, 0.05f, 0.02f, {3.0f, 1.5f, 0.4f},
                       {1.2f, 0.2f, 0.0f}, 0.04f);
    k.drag = 0.5f;
    k.gravity = 0.5f;
    out.push(k);
  }
  (void)bike;
}

}  // namespace

namespace exhaust {

// Moves each channel the share k of its way to 1: 0.2 with k 0.35 becomes 0.2 + 0.8 * 0.35 = 0.48.
// A channel above 1 is pulled down toward 1.
Color whitened(Color c, float k) {
  return {c.x + (1.0f - c.x) * k, c.y + (1.0f - c.y) * k, c.z + (1.0f - c.z) * k};
}

Color pace_color(float pace) {
  const app::Rgb c = app::flame::pace_color(pace);
  return {c[0], c[1], c[2]};
}

// While the boost flag is set, 0.3 is taken off flame.width and 0.3 * boost_level put back, so the
// width follows the smoothed level. With width 1.0 and level 0.5 that gives 0.15 + 1.0 - 0.3 =
// 0.85. After the flag drops, the remaining level still adds its share.
float drawn_width(const app::Flame& flame, float boost_level) {
  return std::min(0.3f * boost_level + flame.width - (flame.boost ? 0.3f : 0.0f), 1.4f);
}

}  // namespace exhaust

void Exhaust::emit(Particles& out, Rng& rng, const app::Bike& bike, const app::Flame& flame,
                   float dt) {
  const Vector v = bike.velocity();
  const float b = flame.boost ? 1.0f : 0.0f;
  // Closes half of the gap every 0.12 s whatever the tick length: from 0 with boost on, the level
  // is 0.5 after 0.12 s and 0.75 after 0.24 s. It runs before the early returns so that it goes on
  // settling without a visible flame.
  boost_level += (1.0f - std::exp2(-dt / 0.12f)) * (b - boost_level);
  // Comes before the length check, so overheat smoke does not depend on a visible flame.
  if (bike.overheated && bike.crash_timer <= 0.0f) overheat(*this, out, rng, bike, flame, v, dt);

  const float L = flame.visual_length();
  if (!(L > 0.0f)) return;
  const Vector D = flame.visual_direction();
  const float g = std::sqrt(D.x * D.x + D.y * D.y);
  // S is level and at right angles to D. A nearly vertical D has no usable level part, so a fixed
  // axis avoids dividing by almost zero. For a level D, U then points straight up.
  const Vector S = g > 1e-5f ? Vector{-D.y / g, D.x / g, 0.0f} : Vector{0.0f, 1.0f, 0.0f};
  const Vector U = cross(D, S);
  const float w = exhaust::drawn_width(flame, boost_level);
  const float f = flame.fire_fade() * w;
  const float p = flame.pace();
  const Color c0 = exhaust::pace_color(p);
  const Color c1 = exhaust::pace_color(p + 0.16f);
  const Color c2 = exhaust::pace_color(p - 0.12f);
  const Color c3 = exhaust::pace_color(p + 0.1f);
  const Color c4 = exhaust::pace_color(p - 0.1f);
  const Color W1 = exhaust::whitened(c1, 0.35f);
  const Color W3 = exhaust::whitened(c3, 0.25f);
  const float body = flame.visual_body_length();

  for (uint32_t i = 0, n = rng.count(2.0f * L + 70.0f * f, dt); i < n; ++i) {
    // The power 0.8 shifts the draws outward: 0.5 becomes about 0.57. Fire therefore starts
    // anywhere in the first 70% of the body, slightly thinner near the origin.
    const float d = std::pow(rng.uniform(), 0.8f) * 0.7f * body;
    const float angle = kTau * rng.uniform();
    const float a = rng.range(0.6f, 1.05f);
    const float j = rng.uniform();
    const float k = rng.range(3.0f, 10.0f);
    const float R = std::max(flame.visual_radius_at(d), 0.3f);
    const float H = flame.visual_half_height_at(d);
    const float C = flame.visual_center_lift(d);
    const float life = life_of(rng.range(0.12f, 0.3f));
    Particle q;
    // Places the puff on an ellipse around the flame's lifted centre line; the factor a varies
    // only the sideways reach, not the height.
    q.position = flame.origin + D * d + S * (R * a * std::cos(angle)) +
                 U * (C + H * std::sin(angle));
    q.velocity = D * (0.25f * (1.2f * L + 30.0f)) + v * 0.92f + S * (k * std::cos(angle));
    q.life = life;
    q.size_end = H * (0.5f + 0.39999998f * j);
    q.size_start = 0.5f * q.size_end;
    // Blends from the whitened colour at the origin to c0, which is reached at d = 0.4 * L; the
    // min stops the blend from overshooting.
    q.color_start = (W1 + (c0 - W1) * std::min(2.5f * d / L, 1.0f)) * 0.5f;
    q.color_end = c2 * 0.5f;
    q.opacity = 1.0f;
    q.shape = SpriteShape::Halo;
    out.push(q);
  }

  for (uint32_t i = 0, n = rng.count(50.0f * f + 25.0f, dt); i < n; ++i) {
    const float d = 0.7f * L * rng.uniform();
    const float c = 2.0f * rng.uniform() - 1.0f;
    // A uniform c with a uniform angle spreads points evenly over a sphere. The max keeps rounding
    // from passing a negative number to sqrt.
    const float q = std::max(1.0f - c * c, 0.0f);
    const float angle = kTau * rng.uniform();
    // The vertical part is cut to 0.3, so sparks leave mostly sideways; the vector is no longer of
    // unit length.
    const Vector nrm{std::cos(angle) * std::sqrt(q), std::sin(angle) * std::sqrt(q), 0.3f * c};
    const float along = rng.range(15.0f, 55.0f);
    const float out_speed = rng.range(8.0f, 26.0f);
    const float life = life_of(rng.range(0.5f, 1.2f));
    const float R = 0.5f * std::max(flame.visual_radius_at(d), 0.3f);
    Particle k = streak(flame.origin + D * d + nrm * R, nrm * out_speed + D * along + v * 0.7f,
                       life, 0.07f, 0.03f, W3 * 3.0f, c4 * 1.2f, 0.035f);
    k.drag = 0.6f;
    k.gravity = 0.35f;
    out.push(k);
  }

  const float E = flame.length;
  // The last streaks fill only the stretch from L to E. Returning unless E is greater also keeps
  // the divisor E - L above zero.
  if (!(E > L)) return;
  for (uint32_t i = 0, n = rng.count(22.0f, dt); i < n; ++i) {
    const float a = L + rng.uniform() * (E - L);
    const float c = 2.0f * rng.uniform() - 1.0f;
    const float q = std::max(1.0f - c * c, 0.0f);
    const float angle = kTau * rng.uniform();
    const float s = rng.range(10.0f, 25.0f);
    const float life = life_of(rng.range(0.35f, 0.7f));
    // Falls from 0.55 at L to a quarter of that, about 0.14, at E.
    const float fade = (1.0f - 0.75f * (a - L) / (E - L)) * 0.55f;
    const float spread = (0.14f * a + 0.9f) * 0.5f;
    const Color start = W3 * 3.0f * fade;
    Particle k = streak(flame.origin + D * a +
                           Vector{std::cos(angle) * std::sqrt(q), std::sin(angle) * std::sqrt(q), c} *
                               spread,
                       v + D * s, life, 0.06f, 0.02f, start, start * 0.3f, 0.03f);
    k.drag = 0.4f;
    out.push(k);
  }
}

namespace exhaust {

void ground_dust(Particles& out, Rng& rng, const app::Bike& bike, float dt) {
  if (bike.air > 0.0f || bike.crash_timer > 0.0f) return;
  const float h = bike.heading;
  const Vector fwd_dir = heading_of(h);
  const Vector v = bike.velocity();
  const float fwd = bike.speed;
  const float side = bike.side_speed;
  const float drive = bike.engine_speed;
  // Higher ground values count as 3, which keeps the index into kWash in range. Kinds 0 and 1
  // share a dust class but not a wash strength.
  const uint8_t kind = std::min<uint8_t>(bike.ground, 3);
  const uint8_t dust_class = kind <= 1 ? 0 : kind == 2 ? 1 : 2;
  const Vector S{std::sin(h), -std::cos(h), 0.0f};
  constexpr float kWash[4] = {0.0f, 0.4f, 0.5f, 1.0f};

  // Wash needs both motion and wheel slip. With forward speed 75, engine speed 100 and kind 2 it
  // is 1 * 0.5 * 0.5 = 0.25, a rate of 90. Kind 0 never gives wash, and neither does a standing
  // bike.
  const float I = std::min(std::fabs(fwd) / 20.0f, 1.0f) *
                  std::min(std::max(drive - fwd, 0.0f) / 50.0f, 1.0f) * kWash[kind];
  if (I >= 0.05f) {
    const bool pale = kind == 2;
    Vector rear = bike.position + fwd_dir * -1.45f;
    rear.z = bike.position.z + 0.1f;
    const float b0 = std::min(drive, 120.0f) * 0.18f + 8.0f;
    for (uint32_t i = 0, n = rng.count(360.0f * I, dt); i < n; ++i) {
      const float s = 2.0f * rng.uniform() - 1.0f;
      const float back = rng.range(0.6f, 1.2f) * b0;
      const float t = 2.0f * rng.uniform() - 1.0f;
      const float up = rng.range(5.0f, 7.0f + 9.0f * I);
      const float life = life_of(rng.range(0.7f, 1.4f));
      const float end = rng.range(1.6f, 2.6f);
      Particle p = puff(rear + S * (0.18f * s),
                        v * 0.4f - fwd_dir * back + S * (2.2f * t) + Vector{0.0f, 0.0f, up},
                        life, 0.45f, end, pale ? kPale : kSandyStart, pale ? kPale : kSandyEnd,
                        0.85f);
      p.rotation = 6.3f * rng.uniform();
      p.spin = rng.signed_(2.0f);
      p.seed = rng.uniform();
      p.drag = 0.9f;
      p.gravity = 0.7f;
      out.push(p);
    }
  }

  // Written as a negated comparison so that a NaN speed returns too.
  if (!(std::fabs(fwd) >= 0.2f)) return;
  float rate = 0.12f * std::fabs(fwd);
  bool pale = false;
  float opacity = 0.18f;
  if (dust_class == 2) {
    rate = 0.9f * std::fabs(fwd);
    opacity = 0.45f;
  } else if (dust_class == 1) {
    rate = 0.45f * std::fabs(fwd);
    pale = true;
    opacity = 0.3f;
  }
  const Color c0 = pale ? kPale : kSandyStart;
  const Color c1 = pale ? kPale : kSandyEnd;
  Vector rear2 = bike.position + fwd_dir * -1.4f;
  rear2.z = bike.position.z + 0.3f;
  // End size grows with speed up to a factor of 4, reached at speed 40.
  const float F = std::min(0.05f * std::fabs(fwd) + 2.0f, 4.0f);
  for (uint32_t i = 0, n = rng.count(rate, dt); i < n; ++i) {
    const float t1 = 2.0f * rng.uniform() - 1.0f;
    const float k = rng.range(0.1f, 0.35f);
    const float t2 = 2.0f * rng.uniform() - 1.0f;
    const float up = rng.range(0.5f, 1.5f);
    const float life = life_of(rng.range(1.5f, 3.5f));
    const float end = rng.range(1.0f, 2.2f) * F;
    Particle p = puff(rear2 + S * (0.6f * t1), v * k + S * (5.0f * t2) + Vector{0.0f, 0.0f, up},
                      life, 0.6f, end, c0, c1, opacity);
    p.rotation = 6.3f * rng.uniform();
    p.spin = rng.signed_(0.5f);
    p.seed = rng.uniform();
    p.drag = 1.4f;
    p.lift = 0.4f;
    out.push(p);
  }

  // Slide spray needs loose ground as well as side speed. It leaves along S for a negative side
  // speed and against S for a positive one, reusing the rear point and colours chosen above.
  if (dust_class == 0 || !(std::fabs(side) > 0.08f)) return;
  const float e = side < 0.0f ? 1.0f : -1.0f;
  const Vector S2 = S * e;
  const Vector point = rear2 + S2 * 0.5f;
  // The rate is a product, so it vanishes with either speed: side 1.5 at forward 40 gives 120.
  for (uint32_t i = 0, n = rng.count(2.0f * std::fabs(side) * std::fabs(fwd), dt); i < n; ++i) {
    const float speed = rng.range(8.0f, 22.0f);
    const float up = rng.range(3.0f, 8.0f);
    const float life = life_of(rng.range(0.8f, 1.6f));
    const float end = rng.range(1.0f, 2.5f);
    Particle p = puff(point, S2 * speed + v * 0.5f + Vector{0.0f, 0.0f, up}, life, 0.25f, end,
                      c0, c1, 0.55f);
    p.rotation = 6.3f * rng.uniform();
    p.spin = rng.signed_(2.0f);
    p.seed = rng.uniform();
    p.drag = 1.6f;
    p.gravity = 0.6f;
    out.push(p);
  }
}

void speed_lines(Particles& out, Rng& rng, const app::Bike& bike, Vector eye, Vector f,
                 float dt) {
  const float speed = bike.speed;
  if (!(speed >= 120.0f)) return;
  const float g = std::sqrt(f.x * f.x + f.y * f.y);
  const Vector S = g > 1e-5f ? Vector{f.y / g, -f.x / g, 0.0f} : Vector{0.0f, -1.0f, 0.0f};
  const Vector U = cross(S, f);
  // Strength is 0 at speed 120, 1 at 220 and stops at 1.5 from 270 on. At 250 it is 1.3, for a
  // rate of 160 * 1.3 + 40 = 248.
  const float k = std::min(std::max((speed - 120.0f) / 100.0f, 0.0f), 1.5f);
  const Color white{1.0f, 0.98f, 0.92f};
  for (uint32_t i = 0, n = rng.count(160.0f * k + 40.0f, dt); i < n; ++i) {
    const float angle = kTau * rng.uniform();
    const float radius = rng.range(5.0f, 16.0f);
    const float ahead = rng.range(20.0f, 80.0f);
    // The ring is 1.6 times wider than it is high. f is not normalised here, so its length scales
    // the distance ahead.
    const Vector point = eye + f * ahead + S * (1.6f * radius * std::cos(angle)) +
                         U * (radius * std::sin(angle));
    // Points below height 0.3 are dropped and not drawn again, so a low camera gets fewer lines
    // than n.
    if (!(point.z >= 0.3f)) continue;
    const float life = life_of(rng.range(0.2f, 0.4f));
    // The lines have no velocity of their own; they stay in place while the camera moves past
    // them.
    Particle p = streak(point, {}, life, 0.035f, 0.02f, white, white, 0.05f);
    p.opacity = 0.25f + 0.25f * std::min(k, 1.0f);
    p.occluding = true;
    out.push(p);
  }
}

// Distance is drawn evenly from 20 to 220 rather than by area, so wisps are denser near the
// centre. All share one wind direction, and only its strength varies.
void ambient_wisps(Particles& out, Rng& rng, Vector centre, float dt) {
  const Color c{0.9f, 0.78f, 0.62f};
  for (uint32_t i = 0, n = rng.count(14.0f, dt); i < n; ++i) {
    const float angle = kTau * rng.uniform();
    const float distance = rng.range(20.0f, 220.0f);
    const float height = rng.range(0.3f, 1.5f);
    const float wind = rng.range(0.6f, 1.5f);
    const float life = life_of(rng.range(3.0f, 6.0f));
    const float end = rng.range(6.0f, 12.0f);
    Particle p = puff(centre + Vector{std::cos(angle) * distance, std::sin(angle) * distance, height},
                      Vector{-7.0f, 2.5f, 0.0f} * wind, life, 2.0f, end, c, c, 0.1f);
    p.rotation = 6.3f * rng.uniform();
    p.spin = rng.signed_(0.2f);
    p.seed = rng.uniform();
    out.push(p);
  }
}

}  // namespace exhaust

}  // namespace fx
