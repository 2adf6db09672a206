/*
 * Ages, moves and draws the effect particles, and supplies the random draws and the two
 * constructors that emitters use. Emitters push particles, update() advances and trims the list,
 * and sprites() turns what is left into instances without changing it. Occluding particles are
 * sorted by depth and carry alpha; additive ones follow them unsorted with alpha 0.
 */
#include "fx/particles.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace fx {

namespace {

constexpr float kTau = 6.2831855f;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

SpriteInstance Particle::instance(Vector vref) const {
  const float t = clamp01(age / life);
  // Ramps in over the first 8 % of life, then falls as 1 - t * t: 0.9936 at t = 0.08 and 0.75 at t
  // = 0.5.
  float fade = (1.0f - t * t) * std::min(t / 0.08f, 1.0f);
  float alpha = 0.0f;
  if (occluding) {
    fade *= opacity;
    alpha = fade;
  }
  const float size = size_start + (size_end - size_start) * t;
  // Measured against vref, so a particle moving with the reference is not drawn out.
  const Vector s = placement == SpritePlacement::Stretched ? (velocity - vref) * stretch
                                                           : Vector{};
  const Color c = (color_start + (color_end - color_start) * t) * fade;
  return {
      {position.x, position.y, position.z, size},
      {s.x, s.y, s.z, rotation},
      {c.x, c.y, c.z, alpha},
      {static_cast<float>(shape), static_cast<float>(placement), seed,
       std::max(0.6f * size, 0.3f)},
  };
}

SpriteInstance Particle::steady_instance(Vector vref) const {
  Particle p = *this;
  p.age = 0.08f * p.life;
  return p.instance(vref);
}

void Particles::update(float dt) {
  for (Particle& p : list) {
    p.age += dt;
    // Exponential decay makes two half steps slow a particle as much as one whole step.
    const float k = std::exp(-p.drag * dt);
    p.velocity.x *= k;
    p.velocity.y *= k;
    p.velocity.z = p.velocity.z * k + (p.lift - 9.81f * p.gravity) * dt;
    p.position += p.velocity * dt;
    // Without gravity a particle passes through the floor; resting exactly on 0.1 does not count
    // as a bounce.
    if (p.velocity.z < 0.0f && p.gravity > 0.0f && p.position.z < 0.1f) {
      p.position.z = 0.1f;
      p.velocity.x *= 0.6f;
      p.velocity.y *= 0.6f;
      p.velocity.z *= -0.35f;
      p.spin *= 0.5f;
    }
    p.rotation += p.spin * dt;
  }
  // The negated test also removes a particle whose age or life is NaN.
  std::erase_if(list, [](const Particle& p) { return !(p.life > p.age); });
  if (list.size() > kParticleCap) {
    // New particles are appended and the erase above keeps order, so the front holds the oldest.
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kParticleCap));
  }
}

void Particles::clear() {
  // The swap gives the memory back, which list.clear() would keep.
  std::vector<Particle>().swap(list);
  spawned = 0;
}

SortedSprites Particles::sprites(Vector eye, Vector forward, Vector vref,
                                 float split_depth) const {
  struct Keyed {
    float depth;
    SpriteInstance sprite;
  };
  std::vector<Keyed> sorted;
  std::size_t additive = 0;
  for (const Particle& p : list) {
    const float depth = dot(p.position - eye, forward);
    // Keeps particles up to 8 behind the eye plane; a NaN depth is dropped.
    if (!(depth > -8.0f)) continue;
    if (p.occluding) {
      sorted.push_back({depth, p.instance(vref)});
    } else {
      ++additive;
    }
  }
  // Swapped arguments put the farthest first; the stable sort keeps list order at equal depth, so
  // such sprites do not swap places.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed& a, const Keyed& b) {
    return common::total_less(b.depth, a.depth);
  });
  SortedSprites out;
  out.sprites.reserve(sorted.size() + additive);
  uint32_t split = 0;
  for (const Keyed& k : sorted) {
    // Depths fall along the list, so this counts the leading sprites strictly beyond split_depth.
    if (k.depth > split_depth) ++split;
    out.sprites.push_back(k.sprite);
  }
  out.split = split;
  for (const Particle& p : list) {
    if (p.occluding) continue;
    if (dot(p.position - eye, forward) > -8.0f) out.sprites.push_back(p.instance(vref));
  }
  return out;
}

uint32_t Rng::next() {
  uint32_t x = state;
  // A state of 0 would stay 0 for good, so the seed must be non-zero.
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  state = x;
  return x;
}

// The top 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
float Rng::uniform() { return static_cast<float>(next() >> 8) * 0x1p-24f; }

float Rng::range(float lo, float hi) {
  const float span = hi - lo;
  return lo + uniform() * span;
}

float Rng::signed_(float k) { return (2.0f * uniform() - 1.0f) * k; }

Vector direction_of(float a, float b) {
  const float c = 2.0f * a - 1.0f;
  // Guards the square roots against a slightly negative value from rounding.
  const float q = std::max(1.0f - c * c, 0.0f);
  const float angle = kTau * b;
  return {std::cos(angle) * std::sqrt(q), std::sin(angle) * std::sqrt(q), c};
}

Vector Rng::sphere() {
  // Named draws fix their order, which function arguments would leave open.
  const float u1 = uniform();
  const float u2 = uniform();
  return direction_of(u1, u2);
}

uint32_t Rng::count(float rate, float dt) {
  const float u = uniform();
  // The random offset makes the average right: a rate of 90 over 1/60 s gives 1.5, so 1 or 2
  // equally often. The draw happens even at rate 0, which keeps the sequence in step.
  return common::saturating_cast<uint32_t>(std::floor(u + std::max(rate, 0.0f) * dt));
}

Particle glow(Vector p, Vector v, float life, float size_start, float size_end, Color start,
              Color end) {
  Particle g;
  g.position = p;
  g.velocity = v;
  g.life = life;
  g.size_start = size_start;
  g.size_end = size_end;
  g.color_start = start;
  g.color_end = end;
  g.opacity = 1.0f;
  g.shape = SpriteShape::Halo;
  return g;
}

Particle streak(Vector p, Vector v, float life, float size_start, float size_end, Color start,
                Color end, float stretch) {
  Particle s = glow(p, v, life, size_start, size_end, start, end);
  s.stretch = stretch;
  s.shape = SpriteShape::Comet;
  s.placement = SpritePlacement::Stretched;
  return s;
}

Vector unit_or(Vector v, Vector fallback) {
  const float l = length(v);
  return l > 1e-5f ? v / l : fallback;
}

}  // namespace fx
