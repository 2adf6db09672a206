#pragma once
// A slot map with generational keys: insertion gives a key (slot index, version); removing
// the value retires the key for good, and a later value reusing the slot gets a new
// version, so a kept key never reaches a newer value.

#include <cassert>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace common {

struct SlotKey {
  uint32_t index = 0;
  uint32_t version = 0;  // odd while the slot is occupied; 0 is never issued

  friend bool operator==(const SlotKey&, const SlotKey&) = default;
};

template <class T>
class SlotMap {
 public:
  // At most this many values at once.
  static constexpr uint32_t max_len = 0xFFFFFFFEu;

  SlotMap() = default;

  // The key of the new value, or none when the map is full.
  std::optional<SlotKey> insert(T value) {
    if (free_head_ != npos) {
      const uint32_t index = free_head_;
      Slot& slot = slots_[index];
      free_head_ = slot.next_free;
      slot.version += 1;  // even (vacant) to odd (occupied)
      slot.value.emplace(std::move(value));
      ++len_;
      return SlotKey{index, slot.version};
    }
    if (slots_.size() >= max_len) return std::nullopt;
    const uint32_t index = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{std::move(value), 1, npos});
    ++len_;
    return SlotKey{index, 1};
  }

  T* get(SlotKey key) {
    if (key.index >= slots_.size()) return nullptr;
    Slot& slot = slots_[key.index];
    return slot.version == key.version && slot.value ? &*slot.value : nullptr;
  }
  const T* get(SlotKey key) const { return const_cast<SlotMap*>(this)->get(key); }
  bool contains(SlotKey key) const { return get(key) != nullptr; }

  // Takes the value out; none for a stale or unknown key.
  std::optional<T> remove(SlotKey key) {
    if (!get(key)) return std::nullopt;
    Slot& slot = slots_[key.index];
    std::optional<T> out = std::move(slot.value);
    slot.value.reset();
    // A slot whose version would wrap is retired instead of reused.
    if (slot.version + 1 < 0xFFFFFFFFu) {
      slot.version += 1;  // odd to even: vacant
      slot.next_free = free_head_;
      free_head_ = key.index;
    }
    --len_;
    return out;
  }

  uint32_t size() const { return len_; }
  bool empty() const { return len_ == 0; }

  // Calls f(key, value) for every occupied slot in index order.
  template <class F>
  void for_each(F&& f) {
    for (uint32_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].value) f(SlotKey{i, slots_[i].version}, *slots_[i].value);
  }

  // Removes every value, calling f(key, value) on each (moved) before it goes.
  template <class F>
  void drain(F&& f) {
    for (uint32_t i = 0; i < slots_.size(); ++i) {
      if (!slots_[i].value) continue;
      const SlotKey key{i, slots_[i].version};
      std::optional<T> v = remove(key);
      f(key, std::move(*v));
    }
  }

 private:
  static constexpr uint32_t npos = 0xFFFFFFFFu;
  struct Slot {
    std::optional<T> value;
    uint32_t version = 0;
    uint32_t next_free = npos;
  };
  std::vector<Slot> slots_;
  uint32_t free_head_ = npos;
  uint32_t len_ = 0;
};

}  // namespace common
