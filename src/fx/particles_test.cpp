/*
 * Checks the particle list's expiry, bounce, cap and sprite order, the fade and stretch of a
 * single instance, and the generator's draws. The tests build particles by hand, run update() or
 * sprites() and compare against numbers worked out from the formulas. Where order matters, the
 * seed serves as a label, since it passes unchanged into params[2] of the sprite.
 */
#include "fx/particles.h"

#include <gtest/gtest.h>

#include <cmath>

namespace particles_test {

namespace {

using fx::Particle;
using fx::Particles;
using fx::SpritePlacement;

// Sideways speed 1 and spin 2 are there to show the bounce's factors of 0.6 and 0.5.
Particle falling(float z, float vz, float gravity) {
  Particle p;
  p.position = {0, 0, z};
  p.velocity = {1, 0, vz};
  p.life = 10;
  p.gravity = gravity;
  p.spin = 2;
  return p;
}

TEST(Particles, ShortLivesShowForExactlyOneTick) {
  Particles ps;
  Particle p;
  // The age is about 0.0167 after the first update and 0.0333 after the second, on either side of
  // 0.025.
  p.life = 0.025f;
  ps.push(p);
  ps.update(1.0f / 60);
  EXPECT_EQ(ps.list.size(), 1u);
  ps.update(1.0f / 60);
  EXPECT_EQ(ps.list.size(), 0u);
  // Counts pushes, so expiry does not lower it.
  EXPECT_EQ(ps.spawned, 1u);
}

TEST(Particles, OnlyGravityBouncesAndOnlyBelowTheFloor) {
  // The first case starts at rest below the floor: gravity gives it about -0.59, so it is still
  // falling at the check and bounces. The second has no gravity, and the third only falls to about
  // 4.84.
  struct Case {
    float z, vz, gravity;
    bool bounced;
  };
  // dt 0.1: the z after the step decides.
  for (const Case& c : {Case{0.05f, -0.0f, 0.6f, true}, Case{0.05f, -1.0f, 0.0f, false},
                        Case{5.0f, -1.0f, 0.6f, false}}) {
    Particles ps;
    ps.push(falling(c.z, c.vz, c.gravity));
    ps.update(0.1f);
    const Particle& p = ps.list[0];
    if (c.bounced) {
      EXPECT_EQ(p.position.z, 0.1f);
      EXPECT_GT(p.velocity.z, 0.0f);
      EXPECT_FLOAT_EQ(p.spin, 1.0f);
      // Drag is 0, so the bounce's 0.6 is the sole change to the sideways speed.
      EXPECT_FLOAT_EQ(p.velocity.x, 0.6f);
    } else {
      EXPECT_FLOAT_EQ(p.spin, 2.0f) << c.z << " " << c.gravity;
    }
  }
  // Landing exactly on 0.1 is not a bounce.
  Particles ps;
  Particle p = falling(0.2f, -1.0f, 0.0f);
  // Gravity this small meets the bounce's above-0 condition, yet is lost in rounding against a
  // speed of -1, so z lands on 0.1 itself.
  p.gravity = 1e-9f;
  ps.push(p);
  ps.update(0.1f);
  EXPECT_GE(ps.list[0].spin, 2.0f);
}

TEST(Particles, TheCapKeepsTheNewest) {
  Particles ps;
  for (int i = 0; i < 12005; ++i) {
    Particle p;
    // Long enough that nothing expires, leaving the cap as the one reason for removal.
    p.life = 100;
    p.seed = float(i);
    ps.push(p);
  }
  ps.update(0.01f);
  ASSERT_EQ(ps.list.size(), 12000u);
  // Five over the cap, so seeds 0 to 4 are gone.
  EXPECT_EQ(ps.list.front().seed, 5.0f);
  EXPECT_EQ(ps.list.back().seed, 12004.0f);
  ps.clear();
  EXPECT_EQ(ps.spawned, 0u);
}

TEST(Particles, InstanceFadesInStretchesAndSoftens) {
  Particle p;
  p.life = 1;
  p.size_start = 2;
  p.size_end = 4;
  p.color_start = {1, 1, 1};
  p.occluding = true;
  p.opacity = 0.5f;
  p.velocity = {3, 0, 0};
  p.stretch = 0.5f;
  p.placement = SpritePlacement::Stretched;
  // At age 0 nothing shows.
  EXPECT_EQ(p.instance({}).color[3], 0.0f);
  // Moving with the reference velocity: no stretch.
  EXPECT_EQ(p.instance({3, 0, 0}).stretch[0], 0.0f);
  // (3 - 1) * 0.5 = 1.
  EXPECT_EQ(p.instance({1, 0, 0}).stretch[0], 1.0f);
  const fx::SpriteInstance steady = p.steady_instance({});
  // At t = 0.08 the fade is 1 - 0.0064 = 0.9936, times the opacity of 0.5.
  EXPECT_NEAR(steady.color[3], 0.5f * 0.9936f, 1e-6);
  // 2 + (4 - 2) * 0.08 = 2.16.
  EXPECT_NEAR(steady.center[3], 2.16f, 1e-6);
  EXPECT_NEAR(steady.params[3], std::max(0.6f * 2.16f, 0.3f), 1e-6);
  p.occluding = false;
  EXPECT_EQ(p.steady_instance({}).color[3], 0.0f);
}

TEST(Particles, SpritesSortBackToFrontAndSplitStrictly) {
  Particles ps;
  const auto at = [&](float x, bool occluding, float seed) {
    Particle p;
    p.position = {x, 0, 0};
    p.life = 1;
    p.age = 0.5f;
    p.occluding = occluding;
    p.seed = seed;
    ps.push(p);
  };
  at(5, true, 1);
  at(-8, true, 2);    // depth -8: dropped
  at(-7.9f, false, 3);
  at(20, true, 4);
  at(5, true, 5);     // same depth as seed 1: stays after it
  at(10, true, 6);
  // The eye is at the origin looking along x, so a particle's depth is its x.
  const fx::SortedSprites s = ps.sprites({0, 0, 0}, {1, 0, 0}, {}, 10.0f);
  std::vector<float> seeds;
  for (const auto& sprite : s.sprites) seeds.push_back(sprite.params[2]);
  // Occluding depths 20, 10, 5, 5 come first, then the additive sprite, although it is not the
  // nearest by list order.
  EXPECT_EQ(seeds, (std::vector<float>{4, 6, 1, 5, 3}));
  EXPECT_EQ(s.split, 1u);  // depth 10 is not behind the split depth 10
}

TEST(Rng, DrawsAreXorshiftAndTheirRanges) {
  fx::Rng rng;
  uint32_t x = 0x5eedf1a3u;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  // Draws advance the state, so the checks work on copies that start from the same seed.
  fx::Rng copy = rng;
  EXPECT_EQ(copy.next(), x);
  const float u = float(x >> 8) * 0x1p-24f;
  fx::Rng r2 = rng;
  EXPECT_EQ(r2.range(1.2f, 2.6f), 1.2f + u * 1.3999999f);
  // A count draws even at rate 0 and floors.
  fx::Rng r3 = rng;
  EXPECT_EQ(r3.count(0, 1), 0u);
  EXPECT_NE(r3.state, rng.state);
  fx::Rng r4 = rng;
  EXPECT_EQ(r4.count(-5, 1), 0u);
  fx::Rng r5 = rng;
  // The expected count is 1, and u below 1 cannot add another unless the float sum rounds up to 2.
  EXPECT_EQ(r5.count(60, 1.0f / 60), u + 1.0f >= 2.0f ? 2u : 1u);
  fx::Rng r6 = rng;
  const auto d = r6.sphere();
  EXPECT_NEAR(length(d), 1.0f, 1e-5);
  EXPECT_EQ(fx::unit_or({0, 0, 1e-6f}, {1, 0, 0}), (vector::Vector{1, 0, 0}));
}

}  // namespace

}  // namespace particles_test
