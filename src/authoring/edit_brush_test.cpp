/*
 * Runs brush dabs on tiny hand-built characters and compares the resulting splats with values
 * worked out by hand. A test wraps a character in a SplatDocument, calls dab with a brush, a
 * centre and a drag, then reads the returned splat count, the character and the undo stack. Dabs
 * between begin_stroke and end_stroke share one undo step and work from the state at the stroke's
 * start; a dab outside a stroke stands alone. Two helper functions, shift_weight and
 * closest_point, are also checked directly, without a document.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "authoring/edit.h"
#include "authoring/edit_test_fixture.h"

namespace edit_brush_test {

namespace {

using dabframe::SplatDocument;
using edit_fixture::splat_at;
using splats::Character;
using splats::Influences;
using splats::Vector;
namespace brush = dabframe::edit::brush;
using brush::Brush;
using brush::BrushKind;
using brush::Kind;

// Splats without a skeleton, so outward directions come from the dab's centre.
Character loose(std::vector<Vector> points) {
  // Influences are filled in step with the splats, fully bound to bone 0, because the weight brush
  // needs an entry to change.
  Character c;
  for (const Vector& p : points) {
    c.splats.push_back(splat_at(p));
    c.influences.push_back(Influences{{1, 0, 0, 0}, {0, 0, 0, 0}});
  }
  return c;
}

Brush make(BrushKind kind, float radius, float strength = 1, bool invert = false) {
  return Brush{kind, radius, strength, invert};
}

TEST(Brush, NoRadiusTouchesNothing) {
  for (const Kind kind : {Kind::Grab, Kind::Smooth, Kind::Inflate, Kind::Lift, Kind::Paint, Kind::Fade, Kind::Shrink,
                          Kind::Weight}) {
    for (const float radius : {0.0f, -1.0f}) {
      SplatDocument d(loose({{0, 0, 0}, {0.01f, 0, 0}}));
      // The drag is non-zero, so a count of 0 for Grab comes from the radius and not from a shift
      // of nothing.
      EXPECT_EQ(d.dab(make(BrushKind{kind, {1, 0, 0}, 1}, radius), {0, 0, 0}, {1, 0, 0}), 0u)
          << static_cast<int>(kind);
      EXPECT_TRUE(d.undo_stack().empty());
    }
  }
}

// The distance test is strict: of splats at distances 0.5 and 0.25, a radius of 0.5 reaches just
// the second, for the query and for both brushes.
TEST(Brush, ASplatExactlyAtTheRadiusIsOutside) {
  SplatDocument d(loose({{0.5f, 0, 0}, {0, 0.25f, 0}}));
  EXPECT_EQ(d.splats_near({0, 0, 0}, 0.5f).size(), 1u);
  EXPECT_EQ(d.dab(make(BrushKind::paint({1, 0, 0}), 0.5f), {0, 0, 0}, {}), 1u);
  EXPECT_EQ(d.dab(make(BrushKind{Kind::Grab}, 0.5f), {0, 0, 0}, {1, 0, 0}), 1u);
  EXPECT_EQ(d.character().splats[0].position, (Vector{0.5f, 0, 0}));
}

// A drag is the total shift since the stroke began, so drags of 1 and then 2 end at x = 2, not 3.
// The splat at x = 5 is out of reach, which keeps the count at 1.
TEST(Brush, GrabDragsFromTheStrokeStart) {
  SplatDocument d(loose({{0, 0, 0}, {5, 0, 0}}));
  const Brush grab = make(BrushKind{Kind::Grab}, 1, 0);  // strength is not read
  d.begin_stroke();
  EXPECT_EQ(d.dab(grab, {0, 0, 0}, {1, 0, 0}), 1u);
  EXPECT_EQ(d.dab(grab, {0, 0, 0}, {2, 0, 0}), 1u);
  EXPECT_EQ(d.character().splats[0].position, (Vector{2, 0, 0}));
  d.end_stroke();
  EXPECT_EQ(d.undo_stack().size(), 1u);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character().splats[0].position, (Vector{0, 0, 0}));
}

TEST(Brush, GrabWeightFallsOffWithDistance) {
  SplatDocument d(loose({{0.5f, 0, 0}}));
  // At distance 0.5 with radius 1 the squared ratio is 0.25, and the drag of 1 in y is scaled by
  // the falloff below.
  d.dab(make(BrushKind{Kind::Grab}, 1), {0, 0, 0}, {0, 1, 0});
  // (1 - 0.25)^2
  EXPECT_FLOAT_EQ(d.character().splats[0].position.y, 0.5625f);
}

// The outward directions -x and +x carry equal weight and sum to zero, leaving no direction to
// lift along. The dab must then report 0 and add no empty undo step.
TEST(Brush, LiftWithCancellingDirectionsRecordsNothing) {
  SplatDocument d(loose({{-0.1f, 0, 0}, {0.1f, 0, 0}}));
  EXPECT_EQ(d.dab(make(BrushKind{Kind::Lift}, 1), {0, 0, 0}, {}), 0u);
  EXPECT_TRUE(d.undo_stack().empty());
}

TEST(Brush, InflateWithoutBoneSegmentsPushesAwayFromTheCentre) {
  SplatDocument d(loose({{0.1f, 0, 0}, {0, -0.1f, 0}}));
  EXPECT_EQ(d.dab(make(BrushKind{Kind::Inflate}, 1), {0, 0, 0}, {}), 2u);
  EXPECT_GT(d.character().splats[0].position.x, 0.1f);
  EXPECT_LT(d.character().splats[1].position.y, -0.1f);
  // The first inverted dab roughly offsets the outward push; the second is what brings the splat
  // below its starting x of 0.1.
  d.dab(make(BrushKind{Kind::Inflate}, 1, 1, true), {0, 0, 0}, {});
  d.dab(make(BrushKind{Kind::Inflate}, 1, 1, true), {0, 0, 0}, {});
  EXPECT_LT(d.character().splats[0].position.x, 0.1f);
}

// The dab is centred on the splat itself, so the centre gives no direction and the push must come
// from the skeleton. Full weight and strength move it a tenth of the radius, along x alone, since
// the nearest bone point is at the same height.
TEST(Brush, InflateMovesAwayFromTheNearestBone) {
  Character c = loose({{0.2f, 0.5f, 0}});
  c.skeleton = edit_fixture::two_bones();
  SplatDocument d(c);
  d.dab(make(BrushKind{Kind::Inflate}, 1), {0.2f, 0.5f, 0}, {});
  const Vector p = d.character().splats[0].position;
  EXPECT_FLOAT_EQ(p.x, 0.2f + 0.1f);  // t = 1, r = 1
  EXPECT_FLOAT_EQ(p.y, 0.5f);
}

TEST(Brush, FadeAndItsInverse) {
  Character c = loose({{0, 0, 0}});
  SplatDocument d(c);
  d.dab(make(BrushKind{Kind::Fade}, 1), {0, 0, 0}, {});
  EXPECT_NEAR(d.character().splats[0].color[3], std::sqrt(0.5f), 1e-6f);
  c.splats[0].color[3] = 0.9f;
  d.set_character(c);
  d.dab(make(BrushKind{Kind::Fade}, 1, 1, true), {0, 0, 0}, {});
  EXPECT_EQ(d.character().splats[0].color[3], 1.0f);
}

// The floor is 1e-5 per axis: x already sits on it and stays, while z goes from 2e-5 to about
// 1.41e-5 and is still above it. The inverse dab then brings y back to 0.01.
TEST(Brush, ShrinkStopsAtTheFloor) {
  Character c = loose({{0, 0, 0}});
  c.splats[0].scale = {1e-5f, 0.01f, 2e-5f};
  SplatDocument d(c);
  d.dab(make(BrushKind{Kind::Shrink}, 1), {0, 0, 0}, {});
  const Vector s = d.character().splats[0].scale;
  EXPECT_EQ(s.x, 1e-5f);
  EXPECT_NEAR(s.y, 0.01f * std::sqrt(0.5f), 1e-8f);
  EXPECT_NEAR(s.z, 2e-5f * std::sqrt(0.5f), 1e-10f);
  d.dab(make(BrushKind{Kind::Shrink}, 1, 1, true), {0, 0, 0}, {});
  EXPECT_NEAR(d.character().splats[0].scale.y, 0.01f, 1e-8f);
}

TEST(Brush, PaintBlendsColourAndKeepsOpacity) {
  SplatDocument d(loose({{0, 0, 0}}));
  // Strength 0.5 at the centre goes halfway from the starting 0.5 grey to the paint: red (0.5 + 1)
  // / 2 = 0.75, green (0.5 + 0) / 2 = 0.25.
  d.dab(make(BrushKind::paint({1, 0, 0.5f}), 1, 0.5f), {0, 0, 0}, {});
  const auto& color = d.character().splats[0].color;
  EXPECT_FLOAT_EQ(color[0], 0.75f);
  EXPECT_FLOAT_EQ(color[1], 0.25f);
  EXPECT_FLOAT_EQ(color[2], 0.5f);
  EXPECT_EQ(color[3], 1.0f);
}

TEST(Brush, SmoothMovesTowardTheNeighbourhoodMean) {
  SplatDocument d(loose({{0, 0, 0}, {0.2f, 0, 0}, {0.9f, 0, 0}}));
  d.dab(make(BrushKind{Kind::Smooth}, 1), {0, 0, 0}, {});
  // Splats 0 and 1 lie within half the radius of each other, splat 2 of neither.
  const auto& s = d.character().splats;
  EXPECT_GT(s[0].position.x, 0.0f);
  EXPECT_LT(s[1].position.x, 0.2f);
}

TEST(Brush, ShiftWeight) {
  struct Case {
    Influences in;
    uint16_t bone;
    float amount;
    Influences out;
  };
  // In order: a new bone takes a free slot and the others shrink by the factor 1 - 0.5; taking
  // weight from an absent bone does nothing; a bone already at 1 cannot gain; and a bone reduced
  // to 0 keeps its id while the remaining 0.5 is rescaled to 1.
  const Case cases[] = {
      {{{0.5f, 0.5f, 0, 0}, {3, 4, 0, 0}}, 5, 0.5f, {{0.25f, 0.25f, 0.5f, 0}, {3, 4, 5, 0}}},
      {{{0.25f, 0.25f, 0.25f, 0.25f}, {1, 2, 3, 4}}, 5, -0.5f, {{0.25f, 0.25f, 0.25f, 0.25f}, {1, 2, 3, 4}}},
      {{{1, 0, 0, 0}, {3, 0, 0, 0}}, 3, 0.5f, {{1, 0, 0, 0}, {3, 0, 0, 0}}},
      {{{0.5f, 0.5f, 0, 0}, {3, 4, 0, 0}}, 4, -0.5f, {{1, 0, 0, 0}, {3, 4, 0, 0}}},
  };
  for (const Case& c : cases) {
    Influences in = c.in;
    brush::shift_weight(in, c.bone, c.amount);
    EXPECT_EQ(in.bones, c.out.bones);
    for (std::size_t s = 0; s < 4; ++s) EXPECT_FLOAT_EQ(in.weights[s], c.out.weights[s]) << s;
  }
}

// Splat 1 has no influence entry, yet it counts as touched, giving 2. The dab must not grow the
// influences to cover it; bone 7 lands in slot 1 of splat 0 only.
TEST(Brush, WeightRecordsUnskinnedSplatsUnchanged) {
  Character c = loose({{0, 0, 0}, {0.01f, 0, 0}});
  c.influences.resize(1);
  SplatDocument d(c);
  EXPECT_EQ(d.dab(make(BrushKind::weight(7), 1), {0, 0, 0}, {}), 2u);
  EXPECT_EQ(d.character().influences[0].bones[1], 7);
  EXPECT_EQ(d.character().influences.size(), 1u);
}

// Cancelling goes back to the state at begin_stroke, not to the document's first state, so the
// paint dab made before the stroke and its undo step must survive.
TEST(Brush, CancelStrokeRestoresEverything) {
  SplatDocument d(loose({{0, 0, 0}, {0.3f, 0, 0}}));
  const Character start = d.character();
  d.dab(make(BrushKind::paint({1, 0, 0}), 0.1f), {0.3f, 0, 0}, {});
  const auto steps = d.undo_stack().size();
  d.begin_stroke();
  d.dab(make(BrushKind::paint({0, 1, 0}), 1), {0, 0, 0}, {});
  d.begin_stroke();  // keeps the open stroke
  EXPECT_EQ(d.stroke()->size(), 2u);
  d.dab(make(BrushKind{Kind::Fade}, 1), {0, 0, 0}, {});
  const uint64_t r = d.revision();
  // The expected state is built by replaying that first dab on a fresh document.
  const Character painted_once = [&] {
    SplatDocument copy(start);
    copy.dab(make(BrushKind::paint({1, 0, 0}), 0.1f), {0.3f, 0, 0}, {});
    return copy.character();
  }();
  d.cancel_stroke();
  EXPECT_FALSE(d.stroke());
  EXPECT_EQ(d.character(), painted_once);
  // Cancelling moves the revision forward by two instead of restoring the old number, so a reader
  // that compares revisions notices the change.
  EXPECT_EQ(d.revision(), r + 2);
  EXPECT_EQ(d.undo_stack().size(), steps);
}

// The projection is clamped to the segment: x = -2 falls before the start and yields the start. A
// segment of zero length yields its single point instead of dividing by zero.
TEST(Brush, ClosestPointOnASegment) {
  EXPECT_EQ(brush::closest_point({0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}), (Vector{0.5f, 0, 0}));
  EXPECT_EQ(brush::closest_point({-2, 1, 0}, {0, 0, 0}, {1, 0, 0}), (Vector{0, 0, 0}));
  EXPECT_EQ(brush::closest_point({3, 1, 0}, {1, 1, 1}, {1, 1, 1}), (Vector{1, 1, 1}));
}

}  // namespace

}  // namespace edit_brush_test
