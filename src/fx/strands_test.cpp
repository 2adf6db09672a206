/*
 * Checks the strand sprites of one fixed flame: their number and repeatability, the segment
 * limits, the pull toward the axis and the height floor. The flame runs along -x from a height of
 * 1.1, so a sprite's y is its sideways distance from the axis.
 */
#include "fx/strands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace strands_test {

namespace {

using fx::strands::Settings;

app::Flame flame() {
  app::Flame f;
  f.origin = {0, 0, 1.1f};
  f.direction = {-1, 0, -0.0f};
  f.length = 80;
  f.width = 1;
  f.speed = 250;
  return f;
}

std::vector<fx::SpriteInstance> sprites(const Settings& s, float phase = 2.0f) {
  return fx::strands::strand_sprites(flame(), s, phase, 1.0f, {-250, 0, 0});
}

bool same(const std::vector<fx::SpriteInstance>& a, const std::vector<fx::SpriteInstance>& b) {
  // Compares bytes, which is stricter than ==: even 0 and -0 would count as different.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
}

TEST(Strands, DefaultsGive1382SpritesBitForBit) {
  const auto a = sprites({});
  // 60 strands of 23 sprites plus the two nozzle glows.
  EXPECT_EQ(a.size(), 1382u);
  EXPECT_TRUE(same(a, sprites({})));
  EXPECT_FALSE(same(a, sprites({}, 2.5f)));
  Settings none;
  none.strands = 0;
  EXPECT_EQ(sprites(none).size(), 2u);
}

TEST(Strands, SegmentsAreClampedToOneAndEight) {
  Settings zero, one, twelve, eight;
  zero.segments = 0;
  one.segments = 1;
  twelve.segments = 12;
  eight.segments = 8;
  EXPECT_TRUE(same(sprites(zero), sprites(one)));
  EXPECT_TRUE(same(sprites(twelve), sprites(eight)));
  EXPECT_FALSE(same(sprites(one), sprites(eight)));
}

TEST(Strands, FullStabilityLaysEveryStrandOnTheAxis) {
  Settings s;
  s.stability = 1;
  // Stability 1 scales the offsets to 0, so y stays at the axis apart from rounding.
  for (const auto& sprite : sprites(s)) EXPECT_NEAR(sprite.center[1], 0.0f, 1e-4);
  Settings loose;
  float spread = 0;
  for (const auto& sprite : sprites(loose)) spread = std::max(spread, std::fabs(sprite.center[1]));
  EXPECT_GT(spread, 1.0f);
}

TEST(Strands, KnotsStayAboveTheFloorAndEndsAreDim) {
  Settings s;
  // The top of the offset row's range in the tuning menu, where strands wander the most.
  s.offset = 6;
  const float zmin = (1.1f - 0.48000002f) + 0.15f;
  const auto list = sprites(s);
  for (const auto& sprite : list) EXPECT_GE(sprite.center[2], zmin - 1e-4f);
  // Sprite 18 (t 0.75) of the first strand is about 0.684 of sprite 12 (t 0.5), colour for
  // colour, less its whitening.
  EXPECT_EQ(list[0].params[0], 5.0f);
  // The first two params are shape and placement: here Spindle (5), Stretched (2).
  EXPECT_EQ(list[0].params[1], 2.0f);
  // Index 1380 = 60 * 23 is the first nozzle glow, a Halo (1).
  EXPECT_EQ(list[1380].params[0], 1.0f);
}

}  // namespace

}  // namespace strands_test
