/*
 * Builds named alternatives from the parts of a composition and switches between them by rewriting
 * splat opacity. Construction copies each part's opacities and its index range, and later switches
 * write from these copies, so they don't depend on what the splats hold at that moment. A switch
 * finds the slot and the expression, checks the ranges of the whole slot and only then writes, so
 * a failed call leaves both the splats and the active choice as they were. The splats belong to
 * the caller and must keep the order they had in the composition, because ranges are stored as
 * plain indices.
 */
#include "authoring/expression.h"

#include <algorithm>

#include <fmt/format.h>

namespace dabframe {

namespace {

// Fills the fields shared by all the error kinds; the numeric ones stay 0 unless the caller sets
// them afterwards.
ExpressionError named(ExpressionError::Kind kind, std::string slot, std::string name) {
  ExpressionError e;
  e.kind = kind;
  e.slot = std::move(slot);
  e.name = std::move(name);
  return e;
}

}  // namespace

std::string ExpressionError::message() const {
  switch (kind) {
    case Kind::PartOutOfRange:
      return fmt::format("expression {}/{} names part {}, the composition has {}", slot, name, part, parts);
    case Kind::Duplicate: return fmt::format("the slot {} has two expressions named {}", slot, name);
    case Kind::NoSlot: return fmt::format("no slot named {}", slot);
    case Kind::NoExpression: return fmt::format("the slot {} has no expression named {}", slot, name);
    case Kind::SplatRange:
      return fmt::format("the character has {} splats, expression {}/{} needs {}", splats, slot, name, needed);
  }
  // Reached only if kind holds a value outside the enumeration.
  return {};
}

datafile::Result<Expressions, ExpressionError> Expressions::make(const Composition& composition,
                                                                 std::span<const ExpressionDef> defs) {
  Expressions out;
  const std::vector<Splat>& splats = composition.character.splats;
  for (const ExpressionDef& def : defs) {
    // Must come before part_splats is indexed below. With 6 parts, 5 is the last valid value.
    if (def.part >= composition.part_splats.size()) {
      ExpressionError e = named(ExpressionError::Kind::PartOutOfRange, def.slot, def.name);
      e.part = def.part;
      e.parts = composition.part_splats.size();
      return e;
    }
    // The first definition for a slot creates it here with nothing active; later ones add to it.
    expression::Slot& slot = out.slots_[def.slot];
    for (const expression::Entry& entry : slot.entries) {
      // Names need to be unique only within their slot, so mouth/open and eyes/open can coexist.
      if (entry.name == def.name) return named(ExpressionError::Kind::Duplicate, def.slot, def.name);
    }
    const auto [start, end] = composition.part_splats[def.part];
    expression::Entry entry{def.name, {}, start, end};
    // An empty range, or one beyond the splats, stores no opacities. Its start and end are kept
    // regardless, since switch_to checks the end against the list it is given.
    if (start < end && end <= splats.size()) {
      entry.opacities.reserve(end - start);
      for (std::size_t i = start; i < end; ++i) entry.opacities.push_back(splats[i].color[3]);
    }
    slot.entries.push_back(std::move(entry));
  }
  return out;
}

const expression::Slot* Expressions::find(std::string_view slot) const {
  const auto it = slots_.find(std::string(slot));
  return it == slots_.end() ? nullptr : &it->second;
}

datafile::Result<void, ExpressionError> Expressions::switch_to(std::vector<Splat>& splats, std::string_view slot_name,
                                                              std::optional<std::string_view> expression) {
  const auto it = slots_.find(std::string(slot_name));
  if (it == slots_.end()) return named(ExpressionError::Kind::NoSlot, std::string(slot_name), {});
  expression::Slot& slot = it->second;
  std::optional<std::size_t> chosen;
  if (expression) {
    for (std::size_t i = 0; i < slot.entries.size(); ++i) {
      if (slot.entries[i].name == *expression) {
        chosen = i;
        break;
      }
    }
    if (!chosen) return named(ExpressionError::Kind::NoExpression, std::string(slot_name), std::string(*expression));
  }
  // Checks every entry and not just the chosen one, because hiding the others writes to their
  // ranges as well.
  for (const expression::Entry& entry : slot.entries) {
    if (entry.end > splats.size()) {
      ExpressionError e = named(ExpressionError::Kind::SplatRange, std::string(slot_name), entry.name);
      e.splats = splats.size();
      e.needed = entry.end;
      return e;
    }
  }
  for (std::size_t i = 0; i < slot.entries.size(); ++i) {
    const expression::Entry& entry = slot.entries[i];
    // With start above end, the unsigned subtraction below would wrap to a huge count.
    if (entry.start > entry.end) continue;
    const std::size_t n = std::min(entry.end - entry.start, entry.opacities.size());
    for (std::size_t k = 0; k < n; ++k) {
      // An empty optional equals no index, so with no expression chosen every entry gets 0. With
      // chosen = 1, entry 1 gets its stored opacities back and the others get 0.
      splats[entry.start + k].color[3] = chosen == i ? entry.opacities[k] : 0.0f;
    }
  }
  slot.active = chosen;
  return {};
}

datafile::Result<void, ExpressionError> Expressions::set_active(Character& character, std::string_view slot,
                                                               std::optional<std::string_view> expression) {
  return switch_to(character.splats, slot, expression);
}

datafile::Result<void, ExpressionError> Expressions::hide_slot(Character& character, std::string_view slot) {
  return switch_to(character.splats, slot, std::nullopt);
}

std::optional<std::string> Expressions::active(std::string_view slot_name) const {
  const expression::Slot* slot = find(slot_name);
  // Tests the pointer, then the optional, then the index, as each is needed to read the next.
  if (!slot || !slot->active || *slot->active >= slot->entries.size()) return std::nullopt;
  return slot->entries[*slot->active].name;
}

}  // namespace dabframe
