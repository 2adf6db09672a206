/*
 * Checks picking, box selection, pixel-to-model shifts and the operations that act on selected
 * splats. The geometric tests mostly use a flat projection whose pixel positions can be worked out
 * by hand, with a perspective camera for points behind the viewer and for drags. The editing tests
 * set selection flags, call recount or a selection method, run the operation, and then compare the
 * character and undo stack with the starting state.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "authoring/edit.h"
#include "authoring/edit_test_fixture.h"

namespace edit_selection_test {

namespace {

using dabframe::SplatDocument;
using dabframe::edit::Transform;
using dabframe::edit::screen::ScreenProjection;
using edit_fixture::splat_at;
using splats::Character;
using splats::Influences;
using splats::Rotor;
using splats::Splat;
using splats::Vector;

// Clip space is model space: x = 1000 (p.x + 1), y = 1000 (1 - p.y), depth = p.z.
const ScreenProjection flat{matrix::Matrix4::identity(), 2000, 2000};

// Looking down -z from z = 5.
ScreenProjection camera() {
  // The viewport is 800 by 800 and the camera looks at the origin, so the origin appears at pixel
  // (400, 400).
  return {matrix::Matrix4::perspective(1.0f, 1.0f, 0.1f, 100.0f) *
              matrix::Matrix4::look_at({0, 0, 5}, {0, 0, 0}, {0, 1, 0}),
          800, 800};
}

// Influences stay empty, since these tests need positions, opacity and size alone.
Character loose(std::vector<Splat> splats) {
  Character c;
  c.splats = std::move(splats);
  return c;
}

TEST(Selection, ProjectsToPixels) {
  const auto p = flat.project({0.5f, 0.25f, 0.3f});
  ASSERT_TRUE(p);
  EXPECT_FLOAT_EQ(p->x, 1500);
  EXPECT_FLOAT_EQ(p->y, 750);
  EXPECT_FLOAT_EQ(p->depth, 0.3f);
  EXPECT_FALSE(camera().project({0, 0, 10}));  // behind the camera
}

TEST(Selection, PickSkipsFaintSplats) {
  // The faint splat lies in front at depth 0.2, so picking the one at 0.5 proves it was skipped.
  // At an opacity of exactly 0.2 it can be picked again.
  const SplatDocument faint(loose({splat_at({0, 0, 0.2f}, 0.19f), splat_at({0, 0, 0.5f})}));
  EXPECT_EQ(faint.pick(flat, {1000, 1000}, 1), 1u);
  const SplatDocument just(loose({splat_at({0, 0, 0.2f}, 0.2f), splat_at({0, 0, 0.5f})}));
  EXPECT_EQ(just.pick(flat, {1000, 1000}, 1), 0u);
  EXPECT_EQ(just.surface_point(flat, {1000, 1000}, 1), (Vector{0, 0, 0.2f}));
}

TEST(Selection, PickRadiusDepthAndTies) {
  // Screen (1500, 1000): 500 pixels right of the cursor.
  const SplatDocument d(loose({splat_at({0.5f, 0, 0.5f}), splat_at({0, 0, 1.5f}), splat_at({0.25f, 0, 0.5f}),
                               splat_at({0.25f, 0, 0.5f})}));
  // Splats 2 and 3 are 250 pixels away and splat 0 is 500, yet splat 0 wins: distance decides only
  // whether a splat is within reach.
  EXPECT_EQ(d.pick(flat, {1000, 1000}, 500), 0u);  // ties at equal depth: the lower index
  EXPECT_EQ(d.pick(flat, {1500, 1000}, 0), 0u);
  // Just under 500 pixels splat 0 drops out, and splat 2 wins its depth tie with splat 3.
  EXPECT_EQ(d.pick(flat, {1000, 1000}, 499.9f), 2u);
  EXPECT_FALSE(d.pick(flat, {1000, 1000}, 100));  // splat 1's depth lies past the far plane
  EXPECT_FALSE(d.surface_point(flat, {0, 0}, 1));
}

// The pick radius includes its edge, in contrast to a brush radius, where a splat at that exact
// distance is outside.
TEST(Selection, PickCursorExactlyAtTheRadius) {
  const SplatDocument d(loose({splat_at({0.5f, 0, 0.5f})}));
  EXPECT_EQ(d.pick(flat, {1000, 1000}, 500), 0u);
  EXPECT_FALSE(d.pick(flat, {1000, 1000}, 499.99f));
}

TEST(Selection, BoxCornersInAnyOrder) {
  // Splat 0 has opacity 0 and is still boxed; splat 2 lands at x = 1600, outside the box, and
  // splat 3 fails on its negative depth.
  const SplatDocument d(loose({splat_at({0, 0, 0.5f}, 0), splat_at({0.5f, 0, 0.5f}), splat_at({0.6f, 0, 0.5f}),
                               splat_at({0, 0, -0.5f})}));
  const std::vector<std::size_t> want{0, 1};
  EXPECT_EQ(d.in_box(flat, {1000, 900}, {1500, 1100}), want);  // splat 1 on the edge
  EXPECT_EQ(d.in_box(flat, {1500, 900}, {1000, 1100}), want);
  EXPECT_EQ(d.in_box(flat, {1500, 1100}, {1000, 900}), want);
}

// The radius and the box are far larger than the screen, so nothing but the camera check can
// exclude the splat.
TEST(Selection, BehindTheCameraIsNeitherPickedNorBoxed) {
  const ScreenProjection cam = camera();
  const SplatDocument d(loose({splat_at({0, 0, 10})}));
  EXPECT_FALSE(d.pick(cam, {400, 400}, 1e6f));
  EXPECT_TRUE(d.in_box(cam, {-1e6f, -1e6f}, {1e6f, 1e6f}).empty());
  EXPECT_EQ(cam.unproject_shift({0, 0, 10}, {10, 10}), (Vector{}));
}

TEST(Selection, UnprojectShift) {
  EXPECT_EQ(flat.unproject_shift({0, 0, 0.5f}, {0, 0}), (Vector{}));
  // One model unit is 1000 pixels: 10 pixels right is 0.01 in x, and -20 pixels, which is up on
  // screen, is +0.02 in y. Depth does not move a pixel here, so z stays 0.
  const Vector v = flat.unproject_shift({0, 0, 0.5f}, {10, -20});
  EXPECT_NEAR(v.x, 0.01f, 1e-5f);
  EXPECT_NEAR(v.y, 0.02f, 1e-5f);
  EXPECT_EQ(v.z, 0.0f);
  // Through the camera the drag comes back as the same pixel motion.
  const ScreenProjection cam = camera();
  // The shift is a linear estimate, hence the tolerance of 0.05 pixels.
  const Vector w = cam.unproject_shift({0, 0, 0}, {8, 0});
  const auto a = cam.project({0, 0, 0});
  const auto b = cam.project(w);
  EXPECT_NEAR(b->x - a->x, 8, 0.05f);
  EXPECT_NEAR(b->y - a->y, 0, 0.05f);
}

TEST(Selection, SelectAllInvertAndCentre) {
  SplatDocument d(loose({splat_at({0, 0, 0}), splat_at({2, 0, 0}), splat_at({4, 2, 0})}));
  EXPECT_FALSE(d.selection_center());
  d.select_all();
  EXPECT_EQ(d.selected(), 3u);
  EXPECT_EQ(d.selection_revision(), 1u);
  // Writing a flag directly does not raise the revision, which is why it is 2 and not 3 after the
  // inversion.
  d.selection_flags()[2] = false;
  d.invert_selection();
  EXPECT_EQ(d.selected(), 1u);
  EXPECT_EQ(d.selection_revision(), 2u);
  d.invert_selection();
  // The second inversion selects splats 0 and 1 again, at x = 0 and 2, with their mean at 1.
  EXPECT_EQ(d.selection_center(), (Vector{1, 0, 0}));
  SplatDocument empty{Character{}};
  empty.select_all();
  EXPECT_EQ(empty.selection_revision(), 1u);
}

// The second transform replaces the first, so splats 0 and 2 end 2 above their start and not 3.
// The unselected splat 1 must stay untouched, and the whole stroke is one undo step.
TEST(Selection, TwoTransformsInOneStrokeAndOneUndo) {
  SplatDocument d(edit_fixture::row(3));
  const Character start = d.character();
  d.selection_flags()[0] = d.selection_flags()[2] = true;
  d.recount();
  d.begin_stroke();
  Transform t;
  t.translation = {0, 0, 1};
  EXPECT_EQ(d.transform_selection(t), 2u);
  t.translation = {0, 0, 2};
  EXPECT_EQ(d.transform_selection(t), 2u);
  d.end_stroke();
  EXPECT_EQ(d.character().splats[0].position, (start.splats[0].position + Vector{0, 0, 2}));
  EXPECT_EQ(d.character().splats[1], start.splats[1]);
  EXPECT_EQ(d.undo_stack().size(), 1u);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), start);
}

// Mirrored about x = 1, the point at x = 3 lands on -1, while the size factor is the cube root of
// |-1|, which is 1. Scaling by 2 on the three axes doubles the sizes.
TEST(Selection, ScaleMirrorsPositionsButNotSizes) {
  Transform t;
  t.pivot = {1, 0, 0};
  t.scale = {-1, 1, 1};
  Splat s = splat_at({3, 1, 0});
  s.scale = {0.1f, 0.2f, 0.3f};
  const Splat m = t.apply_to(s);
  EXPECT_EQ(m.position, (Vector{-1, 1, 0}));
  EXPECT_EQ(m.scale, s.scale);
  t.scale = {2, 2, 2};
  const Splat big = t.apply_to(s);
  EXPECT_FLOAT_EQ(big.scale.x, 0.2f);
  EXPECT_FLOAT_EQ(big.scale.z, 0.6f);
}

TEST(Selection, ApplyToNormalisesTheRotation) {
  Transform t;
  const float h = std::sqrt(0.5f);
  // Without the division by its length of 2 this rotor would also stretch the position; the checks
  // expect unit length for both the rotation and the position.
  t.rotation = Rotor{2 * h, 2 * h, 0, 0};  // a quarter turn in the xy plane, length 2
  Splat s = splat_at({1, 0, 0});
  const Splat r = t.apply_to(s);
  const auto& q = r.rotation;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-6f);
  EXPECT_GE(q[3], 0);
  EXPECT_NEAR(r.position.x, t.apply({1, 0, 0}).x, 1e-6f);
  EXPECT_NEAR(vector::length(r.position), 1, 1e-6f);
  // The splat's own turn comes first: a turned splat under a half turn.
  t.rotation = Rotor{0, 3, 0, 0};
  // A quarter turn about z, in x, y, z, w order, placed under a rotor of length 3; the product
  // must still have length 1.
  s.rotation = {0, 0, h, h};
  const auto& u = t.apply_to(s).rotation;
  EXPECT_NEAR(u[0] * u[0] + u[1] * u[1] + u[2] * u[2] + u[3] * u[3], 1, 1e-6f);
}

TEST(Selection, ATinyRotationIsTheIdentity) {
  Transform t;
  t.rotation = Rotor{1e-8f, 0, 1e-8f, 0};
  t.translation = {0, 1, 0};
  Splat s = splat_at({1, 2, 3});
  // The w of -0.8 is negative, so even an identity transform returns the negated quaternion, which
  // is the same turn.
  s.rotation = {0, 0, -0.6f, -0.8f};
  EXPECT_EQ(t.apply({1, 2, 3}), (Vector{1, 3, 3}));
  const Splat r = t.apply_to(s);
  EXPECT_EQ(r.position, (Vector{1, 3, 3}));
  EXPECT_EQ(r.rotation, (std::array<float, 4>{0, 0, 0.6f, 0.8f}));
}

// The move made in the open stroke and the removal must be two separate steps: the first undo
// brings the splat back and the second takes back its move.
TEST(Selection, DeleteClosesTheStrokeFirst) {
  SplatDocument d(edit_fixture::row(4));
  const Character start = d.character();
  d.begin_stroke();
  d.selection_flags()[1] = true;
  d.recount();
  Transform t;
  t.translation = {0, 1, 0};
  d.transform_selection(t);
  EXPECT_EQ(d.delete_selection(), 1u);
  EXPECT_EQ(d.undo_stack().size(), 2u);
  EXPECT_TRUE(d.undo());
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), start);
}

TEST(Selection, DeleteWithNothingSelected) {
  SplatDocument d(edit_fixture::row(2));
  // The dab leaves one undo step and a changed revision, so the checks below would notice if an
  // empty delete touched either.
  d.dab({dabframe::edit::brush::BrushKind::paint({1, 0, 0}), 1, 1, false}, {0, 0.5f, 0}, {});
  const uint64_t r = d.revision(), s = d.selection_revision();
  EXPECT_EQ(d.delete_selection(), 0u);
  EXPECT_EQ(d.undo_stack().size(), 1u);
  EXPECT_EQ(d.revision(), r);
  EXPECT_EQ(d.selection_revision(), s);
}

TEST(Selection, AssignBindsToOneBone) {
  Character c = edit_fixture::row(3);
  // The third splat has no influence entry. It still counts among the 3 assigned, but no entry may
  // be created for it.
  c.influences.resize(2);
  SplatDocument d(c);
  d.select_all();
  EXPECT_EQ(d.assign_selection(9), 3u);
  EXPECT_EQ(d.character().influences[0], (Influences{{1, 0, 0, 0}, {9, 9, 9, 9}}));
  EXPECT_EQ(d.character().influences[1], (Influences{{1, 0, 0, 0}, {9, 9, 9, 9}}));
  EXPECT_EQ(d.character().influences.size(), 2u);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), c);
}

}  // namespace

}  // namespace edit_selection_test
