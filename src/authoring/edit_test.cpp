/*
 * Checks an editable splat document through its public calls: dabs and strokes, deletion,
 * selection, whole-character replacement and the undo and redo of these. The tests start from a
 * small row of splats whose positions make it easy to work out by hand which ones a dab reaches.
 * They usually copy the character or the two revision counters first, act, then compare with the
 * copy, so an expectation is about the change and not about absolute state. Selection flags can be
 * written directly, but the selected count follows only after a recount or another operation that
 * refreshes it.
 */
#include "authoring/edit.h"

#include <gtest/gtest.h>

#include <limits>

#include "authoring/edit_test_fixture.h"

namespace edit_test {

namespace {

using dabframe::SplatDocument;
using edit_fixture::row;
using edit_fixture::splat_at;
using splats::Character;
using splats::Influences;
using splats::Vector;
namespace brush = dabframe::edit::brush;

// The radius equals the spacing of row(), so a dab centred on splat 0 has splat 1 exactly on its
// rim. The tests expect such a dab to count one splat, so the rim is outside. Changing either
// number shifts the counts expected below.
const brush::Brush red{brush::BrushKind::paint({1, 0, 0}), 0.1f, 1, false};

// A snapshot of both counters. Taking it just before the call under test keeps the expected
// differences independent of how far the setup has already moved them.
struct Counters {
  uint64_t revision, selection;
};
Counters counters(const SplatDocument& d) { return {d.revision(), d.selection_revision()}; }

TEST(SplatDocument, NewDocumentIsClean) {
  const SplatDocument d(row(3));
  EXPECT_EQ(d.selection_flags(), std::vector<bool>(3, false));
  EXPECT_EQ(d.selected(), 0u);
  EXPECT_EQ(d.revision(), 0u);
  EXPECT_EQ(d.selection_revision(), 0u);
  EXPECT_FALSE(d.stroke());
  ASSERT_EQ(d.bone_segments().size(), 1u);
  EXPECT_EQ(d.bone_segments()[0][1], (Vector{0, 1, 0}));
}

TEST(SplatDocument, RootOnlySkeletonHasNoSegments) {
  Character c = row(1);
  // Neither bone has a parent, and a segment runs from a parent to its child, so two bones still
  // give no segment.
  c.skeleton = splats::Skeleton::from_bones({{"a", std::nullopt, {}}, {"b", std::nullopt, {}}}).value();
  EXPECT_TRUE(dabframe::edit::bone_segments(c).empty());
}

TEST(SplatDocument, UndoRecordsTheOpenStrokeAndUndoesExactlyIt) {
  SplatDocument d(row(4));
  const Character start = d.character();
  d.begin_stroke();
  // Splats 0 and 1 lie inside the first dab, 1 and 2 inside the second.
  EXPECT_EQ(d.dab(red, {0.05f, 0.5f, 0}, {}), 2u);
  EXPECT_EQ(d.dab(red, {0.15f, 0.5f, 0}, {}), 2u);
  ASSERT_TRUE(d.stroke());
  // The two dabs report 2 + 2 splats, but splat 1 was hit by both and is recorded once, leaving 0,
  // 1 and 2.
  EXPECT_EQ(d.stroke()->size(), 3u);
  // The recorded value is the one from before the stroke, not the one between the dabs. Splat 3
  // was never touched, so its original is its current value, and index 4 is past the end and gives
  // nothing.
  EXPECT_EQ(d.original(1), start.splats[1]);
  EXPECT_NE(d.character().splats[1], start.splats[1]);
  EXPECT_EQ(d.original(3), start.splats[3]);
  EXPECT_FALSE(d.original(4));

  // Read with the stroke still open, so the differences below cover only undo and redo. This
  // three-splat step moves the revision by 3 each way: +3 after the undo, +6 after the redo.
  const Counters before = counters(d);
  EXPECT_TRUE(d.undo());
  EXPECT_FALSE(d.stroke());
  EXPECT_EQ(d.character(), start);
  EXPECT_EQ(d.revision(), before.revision + 3);
  EXPECT_EQ(d.selection_revision(), before.selection);
  EXPECT_TRUE(d.undo_stack().empty());
  EXPECT_EQ(d.redo_stack().size(), 1u);
  // The whole stroke was one step, so nothing is left to undo.
  EXPECT_FALSE(d.undo());

  EXPECT_TRUE(d.redo());
  EXPECT_NE(d.character().splats[1], start.splats[1]);
  EXPECT_EQ(d.revision(), before.revision + 6);
}

TEST(SplatDocument, UndoWithAnEmptyStrokeUndoesThePreviousStep) {
  SplatDocument d(row(2));
  const Character start = d.character();
  EXPECT_EQ(d.dab(red, {0, 0.5f, 0}, {}), 1u);  // outside a stroke: a step of its own
  EXPECT_EQ(d.undo_stack().size(), 1u);
  d.begin_stroke();
  // The open stroke holds no dabs. Undo closes it without spending a step on it and takes back the
  // earlier dab in the same call.
  EXPECT_TRUE(d.undo());
  EXPECT_FALSE(d.stroke());
  EXPECT_EQ(d.character(), start);
  EXPECT_TRUE(d.undo_stack().empty());
}

TEST(SplatDocument, DeletingEverySplatAndUndoing) {
  SplatDocument d(row(5));
  const Character start = d.character();
  d.select_all();
  Counters c = counters(d);
  EXPECT_EQ(d.delete_selection(), 5u);
  EXPECT_TRUE(d.character().splats.empty());
  // Influences run parallel to the splats, so a deletion has to shrink both lists together.
  EXPECT_TRUE(d.character().influences.empty());
  EXPECT_EQ(d.revision(), c.revision + 1);
  EXPECT_EQ(d.selection_revision(), c.selection + 1);

  c = counters(d);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), start);
  // Deleting left no flags at all, so the undo has to restore the selection along with the splats.
  EXPECT_EQ(d.selection_flags(), std::vector<bool>(5, true));
  EXPECT_EQ(d.selected(), 5u);
  EXPECT_EQ(d.revision(), c.revision + 1);
  EXPECT_EQ(d.selection_revision(), c.selection + 1);

  EXPECT_TRUE(d.redo());
  EXPECT_TRUE(d.character().splats.empty());
  EXPECT_EQ(d.selected(), 0u);
}

TEST(SplatDocument, UndoOfADeletionPutsSplatsBackInPlaceAndSelected) {
  SplatDocument d(row(5));
  const Character start = d.character();
  d.selection_flags()[1] = true;
  d.selection_flags()[3] = true;
  // Writing through selection_flags() does not update the count, so recount() brings it in line
  // with the flags.
  d.recount();
  EXPECT_EQ(d.delete_selection(), 2u);
  ASSERT_EQ(d.character().splats.size(), 3u);
  // Removing 1 and 3 from 0 to 4 leaves 0, 2 and 4, so the new index 1 holds the old splat 2.
  EXPECT_EQ(d.character().splats[1], start.splats[2]);
  d.selection_flags()[0] = true;  // stays as it was through the undo
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), start);
  // Flag 0 was set after the deletion and survives, while 1 and 3 return selected. The count of 3
  // includes flag 0 although no recount() followed that write.
  EXPECT_EQ(d.selection_flags(), (std::vector<bool>{true, true, false, true, false}));
  EXPECT_EQ(d.selected(), 3u);

  EXPECT_TRUE(d.redo());
  EXPECT_EQ(d.character().splats.size(), 3u);
  // Redoing the deletion clears the remaining flags too, including the one set by hand on splat 0.
  EXPECT_EQ(d.selection_flags(), std::vector<bool>(3, false));
}

TEST(SplatDocument, SetCharacterKeepsFlagsOnlyForTheSameCount) {
  SplatDocument d(row(3));
  d.select_all();
  d.dab(red, {0, 0.5f, 0}, {});
  Counters c = counters(d);
  d.set_character(row(3));
  EXPECT_EQ(d.selection_flags(), std::vector<bool>(3, true));
  EXPECT_EQ(d.selected(), 3u);
  EXPECT_EQ(d.revision(), c.revision + 1);
  EXPECT_EQ(d.selection_revision(), c.selection + 1);
  // The single step is the dab made earlier; set_character adds none and drops none, whether or
  // not the splat count changes.
  EXPECT_EQ(d.undo_stack().size(), 1u);

  c = counters(d);
  d.set_character(row(4));
  EXPECT_EQ(d.selection_flags(), std::vector<bool>(4, false));
  EXPECT_EQ(d.selected(), 0u);
  EXPECT_EQ(d.revision(), c.revision + 1);
  EXPECT_EQ(d.selection_revision(), c.selection + 1);
  EXPECT_EQ(d.undo_stack().size(), 1u);
}

TEST(SplatDocument, ReplaceCharacterIsOneStep) {
  SplatDocument d(row(3));
  const Character start = d.character();
  const Character other = row(6);
  // Unlike set_character, this can be undone, even though the splat count goes from 3 to 6 and
  // back.
  d.replace_character(other);
  EXPECT_EQ(d.character(), other);
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), start);
  EXPECT_TRUE(d.redo());
  EXPECT_EQ(d.character(), other);
}

TEST(SplatDocument, ANewStepEmptiesTheRedoStack) {
  SplatDocument d(row(3));
  d.dab(red, {0, 0.5f, 0}, {});
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.redo_stack().size(), 1u);
  d.dab(red, {0.2f, 0.5f, 0}, {});
  EXPECT_TRUE(d.redo_stack().empty());
  EXPECT_FALSE(d.redo());
}

TEST(SplatDocument, ChangesPastTheEndAreSkipped) {
  SplatDocument d(row(4));
  brush::Brush small = red;
  // Half the usual radius: splat 2 is 0.1 away from the dab at x = 0.3 and stays out.
  small.radius = 0.05f;
  EXPECT_EQ(d.dab(small, {0.3f, 0.5f, 0}, {}), 1u);  // splat 3 alone
  Character shorter = row(2);
  d.set_character(shorter);
  const uint64_t r = d.revision();
  // The step refers to splat 3, but only 0 and 1 exist now. Undo still succeeds and moves the
  // revision by one, yet leaves the character alone.
  EXPECT_TRUE(d.undo());
  EXPECT_EQ(d.character(), shorter);
  EXPECT_EQ(d.revision(), r + 1);
}

TEST(SplatDocument, SplatsOfBoneUseTheEarliestHeaviestSlot) {
  Character c = row(5);
  // lowest() is the most negative finite float; min() would be a tiny positive number and would
  // not test the starting value of the search.
  const float low = std::numeric_limits<float>::lowest();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  c.influences = {
      Influences{{0.5f, 0, 0.5f, 0}, {3, 1, 4, 0}},          // tie: slot 0's bone 3
      Influences{{0.2f, 0.7f, 0.1f, 0}, {1, 4, 3, 0}},       // 4
      Influences{{nan, 0.1f, nan, nan}, {3, 4, 3, 3}},       // NaN never wins: 4
      Influences{{low, low, nan, low}, {3, 3, 3, 3}},        // nothing wins: bone 0
  };  // splat 4 has no influences
  const SplatDocument d(c);
  EXPECT_EQ(d.splats_of_bone(3), (std::vector<std::size_t>{0}));
  EXPECT_EQ(d.splats_of_bone(4), (std::vector<std::size_t>{1, 2}));
  // Splat 3 falls back to bone 0, whereas splat 4, which has no influences entry, belongs to no
  // bone's list.
  EXPECT_EQ(d.splats_of_bone(0), (std::vector<std::size_t>{3}));
}

TEST(SplatDocument, SelectionListsTheSetFlags) {
  SplatDocument d(row(4));
  d.selection_flags()[2] = true;
  // The count is still the old one here, because a flag written directly is not noticed until
  // recount().
  EXPECT_EQ(d.selected(), 0u);
  const uint64_t r = d.selection_revision();
  d.recount();
  EXPECT_EQ(d.selected(), 1u);
  EXPECT_EQ(d.selection_revision(), r + 1);
  EXPECT_EQ(d.selection(), (std::vector<std::size_t>{2}));
}

}  // namespace

}  // namespace edit_test
