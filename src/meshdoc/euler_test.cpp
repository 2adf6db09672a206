/*
 * Checks both conversions against fixed values, then their stability when chained. Rotor
 * components are mostly compared with a small tolerance, while angles that must come out exact use
 * ==, which cannot tell -0 from +0 and never matches NaN; those cases go through signbit and
 * isnan.
 */
#include "meshdoc/euler.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mesh::parser::euler {
namespace euler_test {
namespace {

using Turns = std::array<float, 3>;

void expect_rotor_near(const rotor::Rotor& r, float s, float xy, float xz, float yz) {
  EXPECT_NEAR(r.scalar, s, 1e-6f);
  EXPECT_NEAR(r.xy, xy, 1e-6f);
  EXPECT_NEAR(r.xz, xz, 1e-6f);
  EXPECT_NEAR(r.yz, yz, 1e-6f);
}

TEST(Euler, TurnsToRotor) {
  EXPECT_EQ(euler_turns_to_rotor({0, 0, 0}), rotor::Rotor::identity());
  expect_rotor_near(euler_turns_to_rotor({0.1f, 0.2f, 0.3f}), 0.5992005f, 0.5157118f, -0.5308362f, -0.305308f);
  expect_rotor_near(euler_turns_to_rotor({0.25f, 0, 0}), 0.7071068f, 0, 0, 0.7071068f);
  expect_rotor_near(euler_turns_to_rotor({0, 0.25f, 0}), 0.7071068f, 0, -0.7071068f, 0);
  expect_rotor_near(euler_turns_to_rotor({0, 0, 0.25f}), 0.7071068f, 0.7071068f, 0, 0);
  const rotor::Rotor half = euler_turns_to_rotor({0.5f, 0, 0});
  EXPECT_EQ(half.yz, 1.0f);
  // The cosine of the double nearest pi / 2 is about 6.1e-17, not 0; the narrow tolerance holds
  // only if the trigonometry runs in double.
  EXPECT_NEAR(half.scalar, 6e-17f, 1e-17f);
}

TEST(Euler, RotorToTurns) {
  const struct {
    rotor::Rotor r;
    Turns expected;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 0, 0}}, {{-1, 0, 0, 0}, {0, 0, 0}}, {{2, 0, 0, 0}, {0, 0, 0}},
      {{0, 0, 0, 1}, {0.5f, 0, 0}}, {{0, 1, 0, 0}, {0, 0, 0.5f}}, {{0, 0, 1, 0}, {0.5f, 0, 0.5f}},
      {{0, 0, 0, 0}, {0, 0, 0}},
  };
  // The cases include rotors of length 2 and 0, so finite angles are expected for input that is
  // not of unit length.
  for (const auto& c : cases) {
    const Turns t = rotor_to_euler_turns(c.r);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t[i], c.expected[i]) << c.r << " component " << i;
      EXPECT_FALSE(std::signbit(t[i]) && t[i] == 0) << "zeros are +0";
    }
  }
  const Turns nan = rotor_to_euler_turns({std::numeric_limits<float>::quiet_NaN(), 0, 0, 0});
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_TRUE(std::isnan(nan[1]));
  EXPECT_EQ(nan[2], 0.0f);
  // Infinity times a zero component is NaN, so this input ends up like the one above.
  const Turns inf = rotor_to_euler_turns({std::numeric_limits<float>::infinity(), 0, 0, 0});
  EXPECT_TRUE(std::isnan(inf[0]));
  EXPECT_EQ(inf[2], 0.0f);
}

TEST(Euler, RoundTripIsStable) {
  const Turns back = rotor_to_euler_turns(euler_turns_to_rotor({0.1f, 0.2f, 0.3f}));
  EXPECT_NEAR(back[0], 0.09999998f, 2e-7f);
  EXPECT_NEAR(back[1], 0.19999999f, 2e-7f);
  EXPECT_NEAR(back[2], 0.29999998f, 2e-7f);
  // 5e-8 turns is under the 1e-7 cutoff, so both small angles come back as exactly 0.
  EXPECT_EQ(rotor_to_euler_turns(euler_turns_to_rotor({5e-8f, -5e-8f, 0})), (Turns{0, 0, 0}));
  // Any returned triple reads back to itself: a fixed set of angles over the whole range.
  // (Near a quarter turn about y the estimate may fall back to its first value, which
  // need not read back to itself.)
  uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly; dividing by 2^24 and subtracting 0.5 gives values
    // from -0.5 up to, but not including, 0.5.
    return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  };
  for (int i = 0; i < 300; ++i) {
    Turns input{next(), next(), next()};
    const Turns t = rotor_to_euler_turns(euler_turns_to_rotor(input));
    EXPECT_EQ(rotor_to_euler_turns(euler_turns_to_rotor(t)), t) << input[0] << " " << input[1] << " " << input[2];
  }
}

TEST(Euler, CanonicalUsesTheTotalOrder) {
  // -0 sorts before +0, which rules out the first triple; the other two tie there, and 1 < 2 in
  // the second component selects the last.
  const std::vector<Turns> triples{{0.0f, 1, 1}, {-0.0f, 2, 2}, {-0.0f, 1, 3}};
  const Turns least = canonical(triples);
  EXPECT_TRUE(std::signbit(least[0]));
  EXPECT_EQ(least[1], 1.0f);
}

}  // namespace
}  // namespace euler_test
}  // namespace mesh::parser::euler
