// Three-way merge of a character changed elsewhere into the document.

#include <cmath>

#include "authoring/edit.h"

namespace dabframe {

namespace edit::merge {

// The tolerance is 0.0001 plus a thousandth of the larger magnitude: 1000 and 1001 differ by 1 and
// pass at 1.0011, while 0 and 0.0002 fail. NaN makes the comparison false, even against NaN, so
// such a value counts as changed.
bool near(float a, float b) {
  const float m = std::fmax(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= std::fma(m, 0.001f, 0.0001f);
}

namespace {

// Slots are compared in place, and bone ids count even where the weight is 0, so the same bindings
// in another slot order are a difference.
bool near_weights(const Influences& a, const Influences& b) {
  for (std::size_t s = 0; s < 4; ++s) {
    if (a.bones[s] != b.bones[s] || !near(a.weights[s], b.weights[s])) return false;
  }
  return true;
}

bool near_vector(const Vector& a, const Vector& b) { return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z); }

}  // namespace

// Rotations are compared component by component, so q and -q count as different although they turn
// a splat the same way.
bool near_splat(const Splat& a, const Splat& b) {
  for (std::size_t c = 0; c < 4; ++c) {
    if (!near(a.rotation[c], b.rotation[c])) return false;
  }
  if (!near_vector(a.position, b.position) || !near_vector(a.scale, b.scale)) return false;
  for (std::size_t c = 0; c < 4; ++c) {
    if (!near(a.color[c], b.color[c])) return false;
  }
  return true;
}

bool near_entry(const Entry& a, const Entry& b) {
  if (!near_splat(a.splat, b.splat)) return false;
  if (a.influences.has_value() != b.influences.has_value()) return false;
  // The presence check above ensures that b has influences whenever a does.
  return !a.influences || near_weights(*a.influences, *b.influences);
}

bool near_joints(const std::vector<Vector>& a, const std::vector<Vector>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!near_vector(a[i], b[i])) return false;
  }
  return true;
}

// Skeletons are compared through their rest positions alone. The size checks come first because
// the loops index b by a's range.
bool same_character(const Character& a, const Character& b) {
  if (a.splats.size() != b.splats.size() || a.influences.size() != b.influences.size()) return false;
  if (!near_joints(a.rest_positions(), b.rest_positions())) return false;
  for (std::size_t i = 0; i < a.splats.size(); ++i) {
    if (!near_splat(a.splats[i], b.splats[i])) return false;
  }
  for (std::size_t i = 0; i < a.influences.size(); ++i) {
    if (!near_weights(a.influences[i], b.influences[i])) return false;
  }
  return true;
}

}  // namespace edit::merge

namespace {

// Influences may be fewer than the splats; a splat past their end gets an entry without any.
edit::Entry entry_of(const Character& c, std::size_t i) {
  edit::Entry e{c.splats[i], std::nullopt};
  if (i < c.influences.size()) e.influences = c.influences[i];
  return e;
}

}  // namespace

edit::merge::MergeOutcome SplatDocument::merge_external(const Character& base, Character external) {
  using edit::merge::MergeOutcome;
  // An open stroke becomes its own undo step before the merge, even when the merge then finds
  // nothing to do.
  close_stroke();
  if (edit::merge::same_character(base, external)) return {};
  // Splats are matched by index, which makes sense only if all three characters have equal counts.
  const bool aligned = base.splats.size() == external.splats.size() &&
                       base.influences.size() == external.influences.size() &&
                       character_.splats.size() == base.splats.size() &&
                       character_.influences.size() == base.influences.size();
  if (!aligned) {
    // With no edits in the document the external character can replace it whole; otherwise nothing
    // is changed and the caller learns that the two diverged.
    if (edit::merge::same_character(base, character_)) {
      replace_character(external);
      return {MergeOutcome::Kind::Adopted, 0, 0};
    }
    return {MergeOutcome::Kind::Diverged, 0, 0};
  }
  edit::ChangeMap changes;
  std::size_t conflicts = 0;
  for (std::size_t i = 0; i < base.splats.size(); ++i) {
    const edit::Entry b = entry_of(base, i);
    edit::Entry x = entry_of(external, i);
    if (edit::merge::near_entry(b, x)) continue;
    edit::Entry d = entry(i);
    // Both sides arrived at nearly the same value, so the document's own is kept and no conflict
    // is counted. This must come before the conflict test.
    if (edit::merge::near_entry(d, x)) continue;
    if (edit::merge::near_entry(b, d)) {
      // The document's entry goes first and the external one second; index 1 selects the new state
      // below.
      changes[i] = {std::move(d), std::move(x)};
    } else {
      ++conflicts;
    }
  }
  const std::size_t n = changes.size();
  const std::vector<Vector> base_joints = base.rest_positions();
  if (!edit::merge::near_joints(base_joints, external.rest_positions())) {
    if (edit::merge::near_joints(base_joints, character_.rest_positions())) {
      // Splat changes and the skeleton go into one copy, so that a single replacement, and a
      // single undo, covers both.
      Character copy = character_;
      for (const auto& [i, pair] : changes) {
        const edit::Entry& x = pair[1];
        if (i < copy.splats.size()) copy.splats[i] = x.splat;
        if (x.influences && i < copy.influences.size()) copy.influences[i] = *x.influences;
      }
      copy.skeleton = std::move(external.skeleton);
      replace_character(copy);
      return {MergeOutcome::Kind::Merged, n, conflicts};
    }
    // Joints differ from the base on both sides: the document keeps its skeleton, but the
    // collected splat changes are still applied.
    ++conflicts;
  }
  if (n > 0) {
    apply_changes(changes, 1);
    redo_stack_.clear();
    undo_stack_.emplace_back(edit::Edited{std::move(changes)});
    return {MergeOutcome::Kind::Merged, n, conflicts};
  }
  if (conflicts == 0) return {};
  // Conflicts alone still report Merged, which tells them apart from an external character without
  // changes.
  return {MergeOutcome::Kind::Merged, 0, conflicts};
}

}  // namespace dabframe
