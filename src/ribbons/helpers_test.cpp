/*
 * Checks the small ribbon helpers against hand-worked numbers: pen wander, ring radii, arc
 * fractions, fresh blade samples, batch templates and field angles. Noise-based results are
 * recomputed with the same hash and noise calls, so those tests check how the calls are combined
 * rather than the noise itself.
 */
#include <cmath>
#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "ribbons/draw.h"
#include "ribbons/field.h"
#include "ribbons/hand.h"
#include "ribbons/noise.h"
#include "ribbons/ribbon.h"
#include "ribbons/vertex.h"

namespace helpers_test {

namespace {

using namespace wispgen;

TEST(Pen, WandersAQuarterOfItsNoise) {
  const hand::Pen pen{9, {0, 1}, 3.0f};
  const Point w = pen.wander();
  EXPECT_EQ(w.x, noise::noise1(noise::hash({9, 0}), 3.0f) * 0.25f);
  EXPECT_EQ(w.y, noise::noise1(noise::hash({9, 1}), 3.0f) * 0.25f);
  for (float t = 0.0f; t < 10.0f; t += 0.13f) {
    const Point s = hand::Pen{9, {4, 5}, t}.wander();
    ASSERT_LE(std::fabs(s.x), 0.25f);
    ASSERT_LE(std::fabs(s.y), 0.25f);
  }
}

TEST(RuneCircle, RingsStepInwardAndClampAtZero) {
  std::vector<vertex::RingRadius> out;
  // The radii step by 0.4: 1, 0.6, 0.2, -0.2. The last keeps its negative radius while drawn stops
  // at 0.
  vertex::RuneCircle{1.0f, 0.4f, 4}.emit(out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_FLOAT_EQ(out[1].radius, 0.6f);
  EXPECT_FLOAT_EQ(out[1].drawn, 0.6f);
  EXPECT_FLOAT_EQ(out[3].radius, -0.2f);
  EXPECT_EQ(out[3].drawn, 0.0f);
}

TEST(ArcStrip, FractionsBecomeTurns) {
  const vertex::ArcPair fractions[] = {{0.0f, 1.0f}, {0.5f, 0.25f}};
  std::vector<vertex::ArcPair> out;
  // A sweep of pi is half a turn, so the fraction 0.25 becomes 0.25 x 0.5 = 0.125 turns.
  vertex::emit_arc_strip(0.0f, 3.14159265f, fractions, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_FLOAT_EQ(out[0].start, 0.0f);
  EXPECT_FLOAT_EQ(out[0].end, 0.5f);
  EXPECT_FLOAT_EQ(out[1].start, 0.25f);
  EXPECT_FLOAT_EQ(out[1].end, 0.125f);
}

TEST(BladeSamples, OldOnesAreSkipped) {
  std::deque<vertex::BladeSample> samples;
  EXPECT_EQ(vertex::first_fresh(samples, 1.0f, 0.5f), 0u);
  for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) samples.push_back({t, {t, 0.0f}});
  // The ages are 0.8, 0.55, 0.3 and 0.05, so index 2 is the first within 0.3.
  EXPECT_EQ(vertex::first_fresh(samples, 0.8f, 0.3f), 2u);
  EXPECT_EQ(vertex::first_fresh(samples, 0.75f, 0.5f), 1u);  // age 0.5 is within
  EXPECT_EQ(vertex::first_fresh(samples, 0.8f, 10.0f), 0u);
  // With no sample fresh enough, the result is the size, one past the last index.
  EXPECT_EQ(vertex::first_fresh(samples, 5.0f, 0.5f), 4u);
}

TEST(Batch, TemplatesArePlacedAtTheCentre) {
  draw::Batch batch;
  batch.rays({10.0f, 20.0f}, 2.0f);
  ASSERT_EQ(batch.points.size(), 4u);
  EXPECT_EQ(batch.points[0], (Point{12.0f, 20.0f}));
  EXPECT_EQ(batch.points[3], (Point{10.0f, 18.0f}));
  batch.points.clear();
  batch.swirl({1.0f, 1.0f}, 3.0f);
  ASSERT_EQ(batch.points.size(), 24u);
  EXPECT_EQ(batch.points[0], (Point{1.0f, 1.0f}));
  // The last swirl point has template radius 1, so at scale 3 it lies 3 from the centre.
  EXPECT_NEAR(std::hypot(batch.points[23].x - 1.0f, batch.points[23].y - 1.0f), 3.0f, 1e-5);
  // A ribbon outline appends through the batch.
  const Point tri[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  batch.points.clear();
  ribbon::outline(tri, [&](Point p) { batch.append(p); });
  EXPECT_EQ(batch.points.size(), 4u);
}

TEST(FieldRibbon, FourHashedStartAngles) {
  const field::Ribbon r(31, 2);
  for (uint64_t k = 0; k < 4; ++k) {
    // 3.14159265f rounds to the same float as the library's pi, so exact equality can hold.
    EXPECT_EQ(r.angles[k], 2.0f * 3.14159265f * noise::unit16(noise::hash({31, 2, k})));
    EXPECT_GE(r.angles[k], 0.0f);
    EXPECT_LT(r.angles[k], 2.0f * 3.14159265f);
  }
  EXPECT_NE(field::Ribbon(31, 3).angles, r.angles);
}

}  // namespace

}  // namespace helpers_test
