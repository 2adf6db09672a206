#pragma once
// Particles: one list of short-lived sprites that emitters push, the tick moves and the
// frame turns into sprite instances; and the effects' xorshift generator.

#include <cstdint>
#include <vector>

#include "fx/instances.h"
#include "math/vector.h"

namespace fx {

using vector::Vector;

// Rgb as a vector; over-bright values above 1 glow.
using Color = Vector;

inline constexpr std::size_t kParticleCap = 12000;
inline constexpr uint32_t kSeed = 0x5eedf1a3u;

struct Particle {
  Vector position;
  Vector velocity;
  float age = 0;
  float life = 0;
  float size_start = 0;
  float size_end = 0;
  Color color_start;
  Color color_end;
  float opacity = 0;
  float drag = 0;
  float lift = 0;
  float gravity = 0;  // x 9.81 m/s^2; positive also bounces
  float rotation = 0;
  float spin = 0;
  float seed = 0;
  float stretch = 0;  // s of relative motion a stretched sprite spans
  SpriteShape shape = SpriteShape::Puff;
  SpritePlacement placement = SpritePlacement::Billboard;
  bool occluding = false;

  SpriteInstance instance(Vector vref) const;
  // At 8 % of its life: full fade-in, start size and colour.
  SpriteInstance steady_instance(Vector vref) const;
};

struct Particles {
  std::vector<Particle> list;
  uint64_t spawned = 0;

  void push(const Particle& particle) {
    ++spawned;
    list.push_back(particle);
  }
  void update(float dt);
  SortedSprites sprites(Vector eye, Vector forward, Vector vref, float split_depth) const;
  void clear();
};

// The 32-bit xorshift generator every emitter draws from.
struct Rng {
  uint32_t state = kSeed;

  uint32_t next();
  float uniform();
  float range(float lo, float hi);
  float signed_(float k);
  Vector sphere();
  uint32_t count(float rate, float dt);
};

// v / |v| when |v| > 1e-5, else the fallback.
Vector unit_or(Vector v, Vector fallback);

// max(life, 0.01).
inline float life_of(float seconds) { return seconds > 0.01f ? seconds : 0.01f; }

// The direction of two draws: c = 2a - 1, angle 2 pi b.
Vector direction_of(float a, float b);

// An additive camera-facing glow (Halo) of opacity 1.
Particle glow(Vector p, Vector v, float life, float size_start, float size_end, Color start,
              Color end);
// An additive streak (Comet) stretched along its motion, opacity 1.
Particle streak(Vector p, Vector v, float life, float size_start, float size_end, Color start,
                Color end, float stretch);

}  // namespace fx
