#pragma once
// The press and release edges of one tick over one-byte codes. A tick shows at most one
// press and one release of each code; an edge that would be a second one waits, and every
// edge after it waits behind it, so that slow ticks see every press, in arrival order.

#include <cstddef>
#include <vector>

#include "input/byte_set.h"

namespace bindkit {

template <class E>
class TickEdges {
 public:
  // Edges kept for later ticks; past this a press is dropped together with its release.
  static constexpr std::size_t MAX_WAITING = 64;

  // A code that was up went down.
  void press(E code) {
    if (waiting_.empty() && pressed_.insert(code)) return;
    if (waiting_.size() >= MAX_WAITING) {
      dropped_.insert(code);
      return;
    }
    waiting_.push_back({code, true});
  }
  // A code that was down went up.
  void release(E code) {
    if (dropped_.erase(code)) return;
    if (waiting_.empty() && released_.insert(code)) return;
    if (waiting_.size() < MAX_WAITING) waiting_.push_back({code, false});
  }

  // Ends the tick: its edges go, and the waiting ones move in, oldest first, up to the
  // first that would be a second press or release of its code in the new tick.
  void next_tick() {
    pressed_.clear();
    released_.clear();
    std::size_t taken = 0;
    while (taken < waiting_.size()) {
      const Edge& edge = waiting_[taken];
      if (!(edge.down ? pressed_ : released_).insert(edge.code)) break;
      ++taken;
    }
    waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  // Forgets every edge, the waiting ones too.
  void clear() {
    pressed_.clear();
    released_.clear();
    dropped_.clear();
    waiting_.clear();
  }

  const ByteSet<E>& pressed() const { return pressed_; }
  const ByteSet<E>& released() const { return released_; }
  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Edge {
    E code;
    bool down;
  };
  ByteSet<E> pressed_;
  ByteSet<E> released_;
  ByteSet<E> dropped_;  // presses dropped while the queue was full; their releases go too
  std::vector<Edge> waiting_;
};

}  // namespace bindkit
