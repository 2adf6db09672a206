/*
 * Keeps a character's splats, influences, selection flags and bone segments in step while edits
 * are made, undone and redone. New splat states go through record, which stores before and after
 * either in the open stroke or as a step on the undo stack. Undo and redo move a step from one
 * stack to the other and write back the matching side. Closing a stroke turns all its changes into
 * a single step, and undo and replace_character do that first.
 */
#include "authoring/edit.h"

#include <algorithm>
#include <limits>

namespace dabframe {

namespace edit {

// A bone without a parent adds no segment, so positions in the result are not bone indices: a root
// with two descendants gives two segments.
std::vector<Segment> bone_segments(const Character& character) {
  const auto& bones = character.skeleton.bones();
  const std::vector<splats::Pose> bind = character.skeleton.bind_poses();
  std::vector<Segment> out;
  for (std::size_t i = 0; i < bones.size() && i < bind.size(); ++i) {
    const auto& parent = bones[i].parent;
    if (parent && *parent < bind.size()) out.push_back({bind[*parent].translation, bind[i].translation});
  }
  return out;
}

}  // namespace edit

// The later initializers read character_, not the moved-from parameter. This works because
// character_ is declared before selection_ and bone_segments_ in the class.
SplatDocument::SplatDocument(Character character)
    : character_(std::move(character)),
      selection_(character_.splats.size(), false),
      bone_segments_(edit::bone_segments(character_)) {}

// The index must be that of an existing splat. Influences may be fewer than splats, and then the
// entry has none.
edit::Entry SplatDocument::entry(std::size_t index) const {
  edit::Entry e{character_.splats[index], std::nullopt};
  if (index < character_.influences.size()) e.influences = character_.influences[index];
  return e;
}

void SplatDocument::count_selected() {
  selected_ = static_cast<std::size_t>(std::count(selection_.begin(), selection_.end(), true));
}

void SplatDocument::set_character(Character character) {
  ++revision_;
  if (character.splats.size() != selection_.size()) selection_.assign(character.splats.size(), false);
  // The segments are built before the next line moves the character away.
  bone_segments_ = edit::bone_segments(character);
  character_ = std::move(character);
  ++selection_revision_;
  count_selected();
}

void SplatDocument::close_stroke() {
  std::optional<edit::ChangeMap> stroke = std::move(stroke_);
  // A moved-from optional still holds a value, so the reset is what marks the stroke as closed.
  stroke_.reset();
  if (stroke && !stroke->empty()) undo_stack_.emplace_back(edit::Edited{std::move(*stroke)});
}

std::size_t SplatDocument::record(const std::vector<std::pair<std::size_t, edit::Entry>>& states) {
  edit::ChangeMap local;
  for (const auto& [i, state] : states) {
    if (i >= character_.splats.size()) continue;
    edit::Entry before;
    bool found = false;
    if (stroke_) {
      const auto it = stroke_->find(i);
      if (it != stroke_->end()) {
        // Within a stroke the first recorded state stays the before side. A splat moved from 0 to
        // 1 and then to 2 ends up as [0, 2], so one undo takes it back to 0.
        before = it->second[0];
        found = true;
      }
    }
    if (!found) before = entry(i);
    character_.splats[i] = state.splat;
    ++revision_;
    if (i < character_.influences.size() && state.influences) character_.influences[i] = *state.influences;
    // The after side is read back from the document, so it holds what was really stored, also
    // where influences could not be written.
    local[i] = {std::move(before), entry(i)};
  }
  // When nothing was recorded, the redo steps are kept.
  if (local.empty()) return 0;
  redo_stack_.clear();
  const std::size_t count = local.size();
  if (stroke_) {
    for (auto& [i, pair] : local) (*stroke_)[i] = std::move(pair);
  } else {
    undo_stack_.emplace_back(edit::Edited{std::move(local)});
  }
  return count;
}

void SplatDocument::apply_changes(const edit::ChangeMap& changes, std::size_t side) {
  for (const auto& [i, pair] : changes) {
    ++revision_;
    const edit::Entry& e = pair[side];
    if (i < character_.splats.size()) character_.splats[i] = e.splat;
    if (e.influences && i < character_.influences.size()) character_.influences[i] = *e.influences;
  }
}

bool SplatDocument::undo() {
  close_stroke();
  if (undo_stack_.empty()) return false;
  edit::Change step = std::move(undo_stack_.back());
  undo_stack_.pop_back();
  if (const auto* edited = std::get_if<edit::Edited>(&step)) {
    apply_changes(edited->changes, 0);
  } else if (const auto* removed = std::get_if<edit::Removed>(&step)) {
    ++revision_;
    // Records ascend and carry indices from before the removal, so lower ones must go back first.
    // If 1 and 3 were removed, inserting 1 puts the rest in place for 3.
    for (const auto& [index, e] : removed->records) {
      const std::size_t k = std::min(index, character_.splats.size());
      character_.splats.insert(character_.splats.begin() + static_cast<std::ptrdiff_t>(k), e.splat);
      if (e.influences) {
        const std::size_t at = std::min(k, character_.influences.size());
        character_.influences.insert(character_.influences.begin() + static_cast<std::ptrdiff_t>(at), *e.influences);
      }
      const std::size_t flag = std::min(k, selection_.size());
      // Restored splats come back selected.
      selection_.insert(selection_.begin() + static_cast<std::ptrdiff_t>(flag), true);
    }
    ++selection_revision_;
    count_selected();
  } else {
    // The stored character is copied, not moved, so the step stays whole for the redo stack.
    set_character(std::get<edit::Replaced>(step).before);
  }
  redo_stack_.push_back(std::move(step));
  return true;
}

bool SplatDocument::redo() {
  if (redo_stack_.empty()) return false;
  edit::Change step = std::move(redo_stack_.back());
  redo_stack_.pop_back();
  if (const auto* edited = std::get_if<edit::Edited>(&step)) {
    apply_changes(edited->changes, 1);
  } else if (const auto* removed = std::get_if<edit::Removed>(&step)) {
    // This leaves both stacks alone; the step itself goes back to the undo stack below.
    remove(removed->records);
  } else {
    set_character(std::get<edit::Replaced>(step).after);
  }
  undo_stack_.push_back(std::move(step));
  return true;
}

void SplatDocument::remove(const std::vector<std::pair<std::size_t, edit::Entry>>& records) {
  ++revision_;
  // Erasing from the highest index down keeps the lower recorded indices valid.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const auto index = static_cast<std::ptrdiff_t>(it->first);
    if (it->first < character_.splats.size()) character_.splats.erase(character_.splats.begin() + index);
    if (it->first < character_.influences.size()) character_.influences.erase(character_.influences.begin() + index);
  }
  // Indices have shifted, so all flags are cleared rather than carried over.
  selection_.assign(character_.splats.size(), false);
  ++selection_revision_;
  selected_ = 0;
}

void SplatDocument::replace_character(const Character& character) {
  close_stroke();
  Character before = character_;
  set_character(character);
  redo_stack_.clear();
  undo_stack_.emplace_back(edit::Replaced{std::move(before), character});
}

void SplatDocument::recount() {
  ++selection_revision_;
  count_selected();
}

std::optional<Splat> SplatDocument::original(std::size_t index) const {
  if (stroke_) {
    const auto it = stroke_->find(index);
    if (it != stroke_->end()) return it->second[0].splat;
  }
  if (index < character_.splats.size()) return character_.splats[index];
  return std::nullopt;
}

namespace {

// The heaviest slot's bone; the earlier slot wins ties, NaN never wins, and with no weight
// above the lowest finite float the answer is bone 0.
uint16_t document_dominant_bone(const Influences& influences) {
  // Starting below 0 lets a weight of 0 win: with four zero weights the answer is the bone in slot
  // 0.
  float best = std::numeric_limits<float>::lowest();
  uint16_t bone = 0;
  for (std::size_t s = 0; s < 4; ++s) {
    if (influences.weights[s] > best) {
      best = influences.weights[s];
      bone = influences.bones[s];
    }
  }
  return bone;
}

}  // namespace

std::vector<std::size_t> SplatDocument::splats_of_bone(uint16_t bone) const {
  std::vector<std::size_t> out;
  // Splats without influences have no dominant bone and are left out.
  const std::size_t n = std::min(character_.splats.size(), character_.influences.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (document_dominant_bone(character_.influences[i]) == bone) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> SplatDocument::selection() const {
  std::vector<std::size_t> out;
  out.reserve(selected_);
  for (std::size_t i = 0; i < selection_.size(); ++i) {
    if (selection_[i]) out.push_back(i);
  }
  return out;
}

}  // namespace dabframe
