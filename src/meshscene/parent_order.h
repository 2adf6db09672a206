#pragma once
// The parent links of a scene taken apart once: which objects' chains reach a root, listed
// parents before children, so that per-object work along the chains can build on the
// parent's result instead of walking the whole chain again.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace evaluator {

struct ParentOrder {
  // The objects whose chain ends at a root, every one after its parent.
  std::vector<std::size_t> order;
  // Per object: its chain ends at a root. False where it runs into a loop or leaves the
  // objects through a parent index at or past `count`.
  std::vector<bool> ends;
};

// Over objects 0..count; object i's parent is parents[i] (none past the list). Linear in
// `count`, without recursion.
ParentOrder parent_order(std::span<const std::optional<std::size_t>> parents, std::size_t count);

}  // namespace evaluator
