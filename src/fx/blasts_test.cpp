/*
 * Pins particle counts, sizes and generator use of the blasts and gun effects. Exact counts work
 * because the tested loops take their length from the arguments, not from random values. Comparing
 * generator states shows which calls draw, which matters since extra draws shift all later
 * effects.
 */
#include "fx/blasts.h"

#include <gtest/gtest.h>

#include "fx/guns.h"

namespace blasts_test {

namespace {

using fx::Particles;
using fx::Rng;

std::size_t count_explosion(float scale) {
  Particles ps;
  Rng rng;
  fx::blasts::explosion(ps, rng, {0, 0, 5}, {}, scale);
  return ps.list.size();
}

TEST(Blasts, ExplosionsAreMadeOfTheirBlocks) {
  EXPECT_EQ(count_explosion(1.0f), 158u);
  // Each part is cut on its own: fire 27 + 1 + 13, rings 2, sparks 54, debris 16, smoke 18 and
  // dust 10 make 141.
  EXPECT_EQ(count_explosion(0.9f), 141u);
}

TEST(Blasts, HitSparksAreClampedPlusOneFlash) {
  for (auto [amount, n] : {std::pair{4.0f, 10u}, {25.0f, 50u}, {40.0f, 60u}, {90.0f, 60u}}) {
    Particles ps;
    Rng rng;
    fx::blasts::hit_sparks(ps, rng, {}, {}, amount);
    EXPECT_EQ(ps.list.size(), n + 1) << amount;
    // The flash is pushed after the sparks, so it is the last entry.
    EXPECT_EQ(ps.list.back().shape, fx::SpriteShape::Halo);
  }
}

TEST(Blasts, DustBurstRingAndPuffs) {
  Particles ps;
  Rng rng;
  fx::blasts::dust_burst(ps, rng, {3, 4, 99}, {}, 1.6f);
  // One ring and 30 * 1.6 = 48 puffs; both ignore the height 99 given above.
  ASSERT_EQ(ps.list.size(), 49u);
  EXPECT_FLOAT_EQ(ps.list[0].size_start, 2.88f);
  EXPECT_FLOAT_EQ(ps.list[0].size_end, 28.8f);
  EXPECT_EQ(ps.list[0].position.z, 0.25f);
  EXPECT_EQ(ps.list[1].position.z, 0.5f);
}

TEST(Blasts, FeedWithoutFlameOnlySmokesAndDrawsOnlyForSmoke) {
  Particles ps;
  Rng rng;
  fx::blasts::feed(ps, rng, {{0, 0, 0}, {}, 4.0f, 0.0f, 0.0f}, 1.0f / 60);
  EXPECT_TRUE(ps.list.empty());
  Rng one;
  one.uniform();
  EXPECT_EQ(rng.state, one.state);  // the smoke count's draw alone
  fx::blasts::feed(ps, rng, {{0, 0, 0}, {}, 4.0f, 1.0f, 1.0f}, 1.0f);
  bool embers = false;
  // Within feed only embers have this shape, so one match proves the flame part ran.
  for (const auto& p : ps.list) embers |= p.shape == fx::SpriteShape::Comet;
  EXPECT_TRUE(embers);
}

TEST(Guns, HostileFlashesAreSmallerAndTracersDrawOnlyForRockets) {
  Particles ps;
  Rng rng;
  fx::guns::muzzle_flash(ps, rng, {}, {1, 0, 0}, {}, true);
  EXPECT_FLOAT_EQ(ps.list[0].size_start, 0.98f);
  EXPECT_FLOAT_EQ(ps.list[0].size_end, 0.42f);
  EXPECT_FLOAT_EQ(ps.list[1].size_start, 0.084f);

  std::vector<app::weapons::Projectile> shots(2);
  shots[1].kind = 3;
  Particles traced;
  // A copy of the generator; an equal state after the call means no draw was taken.
  Rng before = rng;
  shots[1].kind = 0;
  fx::guns::tracers(traced, rng, shots);
  EXPECT_EQ(rng.state, before.state);
  EXPECT_EQ(traced.list.size(), 2u);
  shots[1].kind = 3;
  fx::guns::tracers(traced, rng, shots);
  // The list still holds the 2 sprites of the first call, so the second added 3.
  EXPECT_EQ(traced.list.size(), 5u);
}

TEST(Guns, PickupsGlowWithin600Metres) {
  std::vector<app::weapons::Pickup> pickups(3);
  pickups[0].position = {600, 0, 0};
  // Just beyond the limit, while exactly 600 still counts as near.
  pickups[1].position = {600.1f, 0, 0};
  pickups[2].respawn = 1;
  Particles ps;
  fx::guns::pickup_glows(ps, pickups, {}, 0);
  ASSERT_EQ(ps.list.size(), 1u);
  EXPECT_EQ(ps.list[0].position.x, 600.0f);
}

}  // namespace

}  // namespace blasts_test
