#include "meshscene/parent_order.h"

#include <cstdint>

namespace evaluator {

ParentOrder parent_order(std::span<const std::optional<std::size_t>> parents, std::size_t count) {
  enum : uint8_t { Unseen, OnPath, Ends, Open };
  std::vector<uint8_t> state(count, Unseen);
  std::vector<std::size_t> path;
  ParentOrder out;
  out.order.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (state[i] != Unseen) continue;
    // Up from i until a root, an object already settled, or one on this same path (a loop).
    path.clear();
    std::size_t at = i;
    uint8_t verdict = Ends;
    for (;;) {
      state[at] = OnPath;
      path.push_back(at);
      const std::optional<std::size_t> p = at < parents.size() ? parents[at] : std::nullopt;
      if (!p) break;
      if (*p >= count) {
        verdict = Open;
        break;
      }
      if (state[*p] == Unseen) {
        at = *p;
        continue;
      }
      verdict = state[*p] == Ends ? Ends : Open;
      break;
    }
    // The top of the path first: its parent, if any, is listed already.
    for (std::size_t k = path.size(); k-- > 0;) {
      state[path[k]] = verdict;
      if (verdict == Ends) out.order.push_back(path[k]);
    }
  }
  out.ends.resize(count);
  for (std::size_t i = 0; i < count; ++i) out.ends[i] = state[i] == Ends;
  return out;
}

}  // namespace evaluator
