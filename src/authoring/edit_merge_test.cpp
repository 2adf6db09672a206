/*
 * Merges an externally changed character into a document and checks the outcome, the resulting
 * splats and the undo history. The shared four-splat base is both the document's starting state
 * and the common ancestor passed to merge_external. A test edits the document through move or
 * set_character, builds the external side from a copy of the base, and then compares the kind and
 * the two counts, of changes taken and of conflicts.
 */
#include <gtest/gtest.h>

#include "authoring/edit.h"
#include "authoring/edit_test_fixture.h"

namespace edit_merge_test {

namespace {

using dabframe::SplatDocument;
using dabframe::edit::merge::MergeOutcome;
using splats::Character;
using splats::Influences;
using splats::Vector;
namespace merge = dabframe::edit::merge;
using Kind = MergeOutcome::Kind;

const Character base = edit_fixture::row(4);

// The document with splat `i` moved by `dx`, as one undo step.
void move(SplatDocument& d, std::size_t i, float dx) {
  // The flags are written directly, so recount has to follow to bring the selected count back in
  // step.
  for (std::size_t k = 0; k < d.selection_flags().size(); ++k) d.selection_flags()[k] = k == i;
  d.recount();
  dabframe::edit::Transform t;
  t.translation = {dx, 0, 0};
  d.transform_selection(t);
}

Character moved(std::size_t i, float dx) {
  Character c = base;
  c.splats[i].position.x += dx;
  return c;
}

TEST(Merge, Nearness) {
  EXPECT_TRUE(merge::near(1.0f, 1.0005f));
  EXPECT_TRUE(merge::near(0, 0.0001f));
  EXPECT_FALSE(merge::near(0, 0.0002f));
  // The tolerance grows with size: near 1000 it is about 1.001, which admits a difference of 1 but
  // not 1.5.
  EXPECT_TRUE(merge::near(1000, 1001));
  EXPECT_FALSE(merge::near(1000, 1001.5f));
  EXPECT_FALSE(merge::near(std::nanf(""), 0));
  EXPECT_FALSE(merge::near(std::nanf(""), std::nanf("")));
  splats::Splat a = base.splats[0], b = a;
  for (float& c : b.rotation) c = -c;
  EXPECT_FALSE(merge::near_splat(a, b));  // q and -q differ
  // Missing influences and default-valued influences are different states, even with equal splats.
  dabframe::edit::Entry x{a, std::nullopt}, y{a, Influences{}};
  EXPECT_FALSE(merge::near_entry(x, y));
}

// A shift of 0.00005 is under the absolute tolerance of 0.0001, so the external side counts as
// equal to the base and the merge returns before it looks at the document's edit.
TEST(Merge, WithinToleranceIsUnchanged) {
  SplatDocument d(base);
  move(d, 1, 0.5f);
  const auto steps = d.undo_stack().size();
  EXPECT_EQ(d.merge_external(base, moved(2, 0.00005f)), MergeOutcome{});
  EXPECT_EQ(d.undo_stack().size(), steps);
}

TEST(Merge, OneSidedChangesAndConflicts) {
  struct Case {
    float outside;
    float inside;
    MergeOutcome outcome;
    float result;  // x offset of splat 1 afterwards
  };
  // The rows are: a change outside only, which is taken; differing changes on both sides, where
  // the document's 0.02 stays and one conflict is counted; and two changes within tolerance of
  // each other, which count as neither and leave the document's exact value.
  const Case cases[] = {
      {0.01f, 0, {Kind::Merged, 1, 0}, 0.01f},
      {0.01f, 0.02f, {Kind::Merged, 0, 1}, 0.02f},
      {0.01f, 0.010001f, {Kind::Unchanged, 0, 0}, 0.010001f},
  };
  for (const Case& c : cases) {
    SplatDocument d(base);
    // An inside value of 0 means the document never touches splat 1.
    if (c.inside != 0) move(d, 1, c.inside);
    // A change inside only, to another splat, stays as it is.
    move(d, 3, 0.01f);
    EXPECT_EQ(d.merge_external(base, moved(1, c.outside)), c.outcome) << c.inside;
    EXPECT_FLOAT_EQ(d.character().splats[1].position.x, base.splats[1].position.x + c.result);
    EXPECT_FLOAT_EQ(d.character().splats[3].position.x, base.splats[3].position.x + 0.01f);
  }
}

// Just the bone id in slot 1 changes and its weight does not; the id alone is enough to make the
// entry differ.
TEST(Merge, GainedInfluenceSlotIsAChange) {
  Character external = base;
  external.influences[2].bones[1] = 1;
  SplatDocument d(base);
  EXPECT_EQ(d.merge_external(base, external), (MergeOutcome{Kind::Merged, 1, 0}));
  EXPECT_EQ(d.character().influences[2].bones[1], 1);
}

// Changes to splats 0 and 2 arrive as a single step. One undo takes back both, but not the
// document's earlier move of splat 3.
TEST(Merge, OneUndoAfterAMergeRestoresTheDocument) {
  SplatDocument d(base);
  move(d, 3, 0.3f);
  const Character before = d.character();
  Character external = moved(0, 0.1f);
  external.splats[2].color = {1, 0, 0, 1};
  EXPECT_EQ(d.merge_external(base, external), (MergeOutcome{Kind::Merged, 2, 0}));
  EXPECT_EQ(d.character().splats[2].color, external.splats[2].color);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), before);
}

// The bones are edited in a copy and the skeleton is rebuilt from them, so its rest positions
// follow the new translation.
Character with_rest(Character c, float y) {
  std::vector<splats::Bone> bones = c.skeleton.bones();
  bones[1].rest.translation.y = y;
  c.skeleton = splats::Skeleton::from_bones(bones).value();
  return c;
}

TEST(Merge, SkeletonChangedOutsideIsTakenAsOneStep) {
  SplatDocument d(base);
  const Character external = with_rest(base, 1.5f);
  // The count covers splats, so a merge that brings in just a skeleton reports Merged with 0
  // changes.
  EXPECT_EQ(d.merge_external(base, external), (MergeOutcome{Kind::Merged, 0, 0}));
  EXPECT_EQ(d.character().skeleton, external.skeleton);
  ASSERT_EQ(d.undo_stack().size(), 1u);
  // A new skeleton is stored as a replacement of the whole character, unlike a merge of splats
  // alone, which records the edited entries.
  EXPECT_TRUE(std::holds_alternative<dabframe::edit::Replaced>(d.undo_stack()[0]));
  // The bone segments must be refreshed from the new skeleton as well.
  EXPECT_EQ(d.bone_segments()[0][1], (Vector{0, 1.5f, 0}));

  SplatDocument e(base);
  // With a moved splat and a new skeleton together, one undo still has to bring back the base.
  Character external2 = with_rest(moved(1, 0.2f), 1.5f);
  EXPECT_EQ(e.merge_external(base, external2), (MergeOutcome{Kind::Merged, 1, 0}));
  EXPECT_EQ(e.character(), external2);
  EXPECT_TRUE(e.undo());
  EXPECT_EQ(e.character(), base);
}

// The rest height is 2 in the document and 1.5 outside, so the skeleton adds one conflict and
// stays at 2. The move of splat 0 is independent of that and is still taken.
TEST(Merge, SkeletonChangedOnBothSidesIsAConflict) {
  SplatDocument d(base);
  d.set_character(with_rest(base, 2));
  EXPECT_EQ(d.merge_external(base, with_rest(moved(0, 0.2f), 1.5f)), (MergeOutcome{Kind::Merged, 1, 1}));
  EXPECT_EQ(d.character().skeleton, with_rest(base, 2).skeleton);
}

// Four splats against six cannot be matched by index. An unedited document adopts the external
// character as one undo step; an edited one is left as it was.
TEST(Merge, DifferentCountsAdoptOrDiverge) {
  const Character external = edit_fixture::row(6);
  SplatDocument clean(base);
  EXPECT_EQ(clean.merge_external(base, external), (MergeOutcome{Kind::Adopted, 0, 0}));
  EXPECT_EQ(clean.character(), external);
  EXPECT_EQ(clean.undo_stack().size(), 1u);

  SplatDocument edited(base);
  // The move happens inside an open stroke, so the test also shows that a diverging merge closes
  // the stroke and keeps its edit as an undo step.
  edited.begin_stroke();
  move(edited, 0, 0.5f);
  const Character before = edited.character();
  EXPECT_EQ(edited.merge_external(base, external), (MergeOutcome{Kind::Diverged, 0, 0}));
  EXPECT_EQ(edited.character(), before);
  EXPECT_EQ(edited.undo_stack().size(), 1u);  // the stroke that was open
  EXPECT_FALSE(edited.stroke());
}

}  // namespace

}  // namespace edit_merge_test
