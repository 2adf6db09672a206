#pragma once
// A set of one-byte enumeration values, walked in ascending order.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace bindkit {

template <class E>
class ByteSet {
  static_assert(std::is_enum_v<E> && sizeof(E) == 1);

 public:
  bool contains(E e) const { return bits_[index(e)]; }
  // True when e was not in the set before.
  bool insert(E e) {
    const bool had = contains(e);
    bits_[index(e)] = true;
    return !had;
  }
  // True when e was in the set.
  bool erase(E e) {
    const bool had = contains(e);
    bits_[index(e)] = false;
    return had;
  }
  bool empty() const { return bits_.none(); }
  std::size_t size() const { return bits_.count(); }
  void clear() { bits_.reset(); }

  // The lowest member.
  std::optional<E> first() const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) return static_cast<E>(i);
    return std::nullopt;
  }
  // Calls f(e) for every member in ascending order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) f(static_cast<E>(i));
  }

  friend bool operator==(const ByteSet&, const ByteSet&) = default;

 private:
  static std::size_t index(E e) { return static_cast<uint8_t>(e); }
  std::bitset<256> bits_;
};

}  // namespace bindkit
