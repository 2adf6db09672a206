#pragma once
// Expressions: composed parts filed under named slots as switchable alternatives (mouths,
// eyes, props). Switching a slot shows one part's splats with their opacities as composed
// and hides the others' by setting their opacity to 0; nothing is added or removed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "authoring/part.h"

namespace dabframe {

struct ExpressionDef {
  std::string slot;
  std::string name;
  std::size_t part = 0;  // the part of the composition whose splats form the expression
};

namespace expression {

struct Entry {
  std::string name;
  std::vector<float> opacities;  // of the part's splats when the set was made
  std::size_t start = 0;         // the part's splats in the composed list: [start, end)
  std::size_t end = 0;
};

struct Slot {
  std::optional<std::size_t> active;  // the expression last switched on
  std::vector<Entry> entries;         // in the order of the definitions
};

}  // namespace expression

struct ExpressionError {
  enum class Kind { PartOutOfRange, Duplicate, NoSlot, NoExpression, SplatRange };
  Kind kind = Kind::PartOutOfRange;
  std::string slot;
  std::string name;
  std::size_t part = 0;    // PartOutOfRange
  std::size_t parts = 0;   // PartOutOfRange
  std::size_t splats = 0;  // SplatRange
  std::size_t needed = 0;  // SplatRange

  std::string message() const;

  friend bool operator==(const ExpressionError&, const ExpressionError&) = default;
};

class Expressions {
 public:
  // Reads the composed splats and their per-part ranges; changes nothing.
  static datafile::Result<Expressions, ExpressionError> make(const Composition& composition,
                                                             std::span<const ExpressionDef> defs);

  // Shows the named expression of the slot and hides its others; with no name hides them
  // all. Every check comes before any change.
  datafile::Result<void, ExpressionError> switch_to(std::vector<Splat>& splats, std::string_view slot,
                                                    std::optional<std::string_view> expression);
  datafile::Result<void, ExpressionError> set_active(Character& character, std::string_view slot,
                                                     std::optional<std::string_view> expression);
  datafile::Result<void, ExpressionError> hide_slot(Character& character, std::string_view slot);
  // The slot's active expression; none for an unknown slot, one never switched on or hidden.
  std::optional<std::string> active(std::string_view slot) const;

 private:
  const expression::Slot* find(std::string_view slot) const;

  std::unordered_map<std::string, expression::Slot> slots_;
};

}  // namespace dabframe
