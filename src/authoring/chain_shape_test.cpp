/*
 * Checks how ChainShape turns a line of points into splats, as rings around the line for a tube
 * and as strips across it for a sheet. The expected counts and positions are worked out by hand
 * from density, radius and width, mostly over one straight unit. Tests that compare exact sizes,
 * colours or positions turn jitter off first. The splat count, which can be asked for without
 * generating, is held to the number actually generated.
 */
#include "authoring/part_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace chain_shape_test {

namespace {

using dabframe::ChainShape;
using dabframe::ChainShapeKind;
using splats::Splat;
using splats::Vector;

// One unit long, so the default density of 60 samples it at 0, 1/60, ... 1, which makes 61
// samples.
const std::vector<Vector> unit_x{{0, 0, 0}, {1, 0, 0}};

float distance(const Vector& a, const Vector& b) { return vector::length(a - b); }

TEST(ChainShape, DefaultTubeOfOneUnit) {
  const std::vector<Splat> splats = ChainShape{}.generate(unit_x);
  ASSERT_EQ(splats.size(), 671u);  // 61 rings of round(0.03 * 2 pi * 60) = 11
  for (std::size_t ring = 0; ring < 61; ++ring) {
    const float x = std::fmin(static_cast<float>(ring) / 60, 1.0f);
    for (std::size_t j = 0; j < 11; ++j) {
      // Splats come ring by ring, so ring r starts at index 11 * r.
      const Splat& s = splats[ring * 11 + j];
      EXPECT_NEAR(s.position.x, x, 1e-6f);
      EXPECT_NEAR(std::hypot(s.position.y, s.position.z), 0.03f, 1e-6f);
      // Along +x: the identity rotation; never larger than 0.6 of the spacing.
      EXPECT_NEAR(s.rotation[3], 1, 1e-6f);
      // 0.6 of the spacing 1/60 is 0.01, and jitter may add up to 12 percent.
      EXPECT_LE(s.scale.y, 0.01f * (1 + 0.12f));
      EXPECT_EQ(s.color[3], 1);
    }
  }
  // Jitter is repeatable: the same shape and points give equal splats.
  EXPECT_EQ(ChainShape{}.generate(unit_x), splats);
  EXPECT_EQ(ChainShape{}.splat_count(unit_x, 1u << 20), 671u);
}

TEST(ChainShape, DegenerateInputGivesFewOrNoSplats) {
  const ChainShape tube;
  EXPECT_TRUE(tube.generate(std::vector<Vector>{}).empty());
  EXPECT_TRUE(tube.generate(std::vector<Vector>{{1, 2, 3}}).empty());
  // 3.00000001f rounds to 3 as a float, so all three points coincide and the chain has no length.
  EXPECT_TRUE(tube.generate(std::vector<Vector>{{1, 2, 3}, {1, 2, 3}, {1, 2, 3.00000001f}}).empty());

  // Density 0, negative or NaN counts as 2^-23: samples at the start and the end only.
  for (const float density : {0.0f, -5.0f, std::nanf("")}) {
    ChainShape s;
    s.density = density;
    const std::vector<Splat> splats = s.generate(std::vector<Vector>{{0, 0, 0}, {0, 2, 0}});
    // Two samples with rings of 3, the fewest a ring has: the first three splats lie around the
    // start and the last three around the end.
    ASSERT_EQ(splats.size(), 6u) << density;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(distance(splats[i].position, {0, 0, 0}), 0.03f, 1e-6f);
      EXPECT_NEAR(distance(splats[3 + i].position, {0, 2, 0}), 0.03f, 1e-6f);
    }
  }

  // Radius 0: rings of 3, all at the sample, each of size 0.001.
  ChainShape thin;
  thin.radius = {0, 0};
  thin.jitter = 0;
  const std::vector<Splat> rings = thin.generate(unit_x);
  ASSERT_EQ(rings.size(), 61u * 3u);
  // Indices 3 and 5 both belong to the second ring, whose points fall together at radius 0.
  EXPECT_EQ(rings[3].position, rings[5].position);
  EXPECT_EQ(rings[4].scale, (Vector{0.001f, 0.001f, 0.001f}));

  // A sheet of width 0: one splat per sample, on the line.
  ChainShape flat;
  flat.kind = ChainShapeKind::Sheet;
  flat.width = {0, 0};
  const std::vector<Splat> line = flat.generate(unit_x);
  ASSERT_EQ(line.size(), 61u);
  // Index 30 of 0..60 is the halfway sample.
  EXPECT_EQ(line[30].position, (Vector{0.5f, 0, 0}));
}

TEST(ChainShape, SizesAndColoursWithoutJitter) {
  ChainShape s;
  s.jitter = 0;
  s.stretch = 2;
  s.radius = {0.1f, 0.1f};
  // Colours outside 0..1 are clamped, so 2 becomes 1 and -1 becomes 0. The start and end colours
  // are equal, so every splat must match.
  s.color = {2, 0.5f, -1, 2, 0.5f, -1};
  for (const Splat& splat : s.generate(unit_x)) {
    const float size = 0.6f / 60;  // the spacing bounds it, not the radius
    // Stretch lengthens the splat along x alone; the other two axes keep the plain size.
    EXPECT_EQ(splat.scale, (Vector{2 * size, size, size}));
    EXPECT_EQ(splat.color, (std::array<float, 4>{1, 0.5f, 0, 1}));
  }
}

TEST(ChainShape, SheetStripsRunAcrossTheLine) {
  ChainShape s;
  s.kind = ChainShapeKind::Sheet;
  s.jitter = 0;
  s.width = {0.2f, 0.4f};
  const std::vector<Splat> splats = s.generate(unit_x);
  // 13 splats at the start (ceil(60 * 0.2) + 1) and 25 at the end.
  ASSERT_GE(splats.size(), 38u);
  // A strip is centred on the line, so a width of 0.2 runs from -0.1 to 0.1 in z. The last 25
  // splats form the end strip, from -0.2 to 0.2.
  EXPECT_EQ(splats[0].position, (Vector{0, 0, -0.1f}));
  EXPECT_EQ(splats[12].position, (Vector{0, 0, 0.1f}));
  EXPECT_EQ(splats[splats.size() - 25].position, (Vector{1, 0, -0.2f}));
  EXPECT_EQ(splats.back().position, (Vector{1, 0, 0.2f}));
  EXPECT_EQ(s.splat_count(unit_x, 1u << 20), splats.size());
}

TEST(ChainShape, RotationFollowsTheChain) {
  ChainShape s;
  const Splat back = s.generate(std::vector<Vector>{{0, 0, 0}, {-1, 0, 0}})[0];
  // The half turn that rotor_between gives for opposite directions.
  EXPECT_EQ(back.rotation, (std::array<float, 4>{0, 0, 1, 0}));
  const Splat up = s.generate(std::vector<Vector>{{0, 0, 0}, {0, 1, 0}})[0];
  // Turning from +x to +y is a quarter turn about z, whose z and w parts are both the square root
  // of a half. The sign matters, since the negated quaternion would describe the same rotation.
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(up.rotation[2], h, 1e-6f);
  EXPECT_NEAR(up.rotation[3], h, 1e-6f);
  EXPECT_GE(up.rotation[3], 0);
}

TEST(ChainShape, InterpolationIsByArcLength) {
  ChainShape s;
  s.density = 1;
  s.jitter = 0;
  s.color = {0, 0, 0, 1, 0.5f, 0.25f};
  // One long and one short segment: halfway along the length lies on the first.
  const std::vector<Vector> bent{{0, 0, 0}, {3, 0, 0}, {3, 1, 0}};
  // The length is 3 + 1 = 4, so density 1 samples at 0, 1, 2, 3 and 4. Sample 2 starts at index 6,
  // at x = 2 with the colours half blended; blending by point index would give another result.
  const std::vector<Splat> splats = s.generate(bent);
  ASSERT_EQ(splats.size(), 15u);  // 5 samples, rings of 3
  EXPECT_NEAR(splats[6].position.x, 2, 1e-6f);
  EXPECT_EQ(splats[6].color, (std::array<float, 4>{0.5f, 0.25f, 0.125f, 1}));
  // The last sample sits at the end point and turns along the last segment.
  EXPECT_EQ(splats[12].position.y, 1);
  EXPECT_NEAR(splats[12].rotation[2], std::sqrt(0.5f), 1e-6f);
}

TEST(ChainShape, CountMatchesGeneration) {
  struct Case {
    ChainShapeKind kind;
    float density, r0, r1, w0, w1;
    std::vector<Vector> points;
  };
  // Beyond the plain tube, these cover a repeated point with a radius shrinking to 0, a bent sheet
  // that narrows, a sheet of density 0, and a negative radius on a chain without length.
  const std::vector<Case> cases = {
      {ChainShapeKind::Tube, 60, 0.03f, 0.03f, 0.2f, 0.2f, {{0, 0, 0}, {1, 0, 0}}},
      {ChainShapeKind::Tube, 37, 0.2f, 0.0f, 0, 0, {{0, 0, 0}, {0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {1, -2, 0.5f}}},
      {ChainShapeKind::Sheet, 45, 0, 0, 0.5f, 0.05f, {{0, 1, 0}, {0, 0, 0}, {0.3f, -0.2f, 0.1f}}},
      {ChainShapeKind::Sheet, 0, 0, 0, 3, 3, {{0, 0, 0}, {0, 0, 1}}},
      {ChainShapeKind::Tube, 80, -1, 0.4f, 0, 0, {{0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    ChainShape s;
    s.kind = c.kind;
    s.density = c.density;
    s.radius = {c.r0, c.r1};
    s.width = {c.w0, c.w1};
    // Must match exactly, so a change to how generate samples or rounds has to be made in
    // splat_count as well.
    EXPECT_EQ(s.splat_count(c.points, 1u << 20), s.generate(c.points).size());
  }
}

TEST(ChainShape, RingAndStripPositions) {
  // The ring starts on the first axis and turns towards the second: centre (1, 1, 1) and radius 2
  // give y = 3, then z = 3, then y = -1.
  const auto ring = dabframe::shape::ring_positions(4, 0, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}, 2);
  ASSERT_EQ(ring.size(), 4u);
  EXPECT_EQ(ring[0], (Vector{1, 3, 1}));
  EXPECT_NEAR(ring[1].z, 3, 1e-6f);
  EXPECT_NEAR(ring[2].y, -1, 1e-6f);
  const auto strip = dabframe::shape::strip_positions(3, 1, {0, 0, 0}, {0, 0, 1});
  EXPECT_EQ(strip, (std::vector<Vector>{{0, 0, -0.5f}, {0, 0, 0}, {0, 0, 0.5f}}));
  // A single splat sits on the centre, not at an edge of the strip.
  EXPECT_EQ(dabframe::shape::strip_positions(1, 1, {1, 2, 3}, {0, 0, 1}), (std::vector<Vector>{{1, 2, 3}}));
}

}  // namespace

}  // namespace chain_shape_test
