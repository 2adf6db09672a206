#pragma once
// A least-recently-used map of bounded capacity: a put into a full map evicts the entry
// used longest ago; a get marks its entry as the most recently used.

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace canvas {

template <class K, class V, class Hash>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The value, marked most recently used; none when absent.
  V* get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->second;
  }
  bool contains(const K& key) const { return index_.count(key) != 0; }

  // Inserts or replaces the value as the most recently used entry.
  void put(const K& key, V value) {
    if (capacity_ == 0) return;
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      entries_.splice(entries_.begin(), entries_, it->second);
      return;
    }
    entries_.emplace_front(key, std::move(value));
    index_.emplace(key, entries_.begin());
    trim();
  }

  // Evicts least recently used entries down to the new capacity.
  void resize(std::size_t capacity) {
    capacity_ = capacity;
    trim();
  }
  void clear() {
    index_.clear();
    entries_.clear();
  }
  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }

 private:
  void trim() {
    while (index_.size() > capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
  }

  std::size_t capacity_;
  std::list<std::pair<K, V>> entries_;  // most recently used first
  std::unordered_map<K, typename std::list<std::pair<K, V>>::iterator, Hash> index_;
};

}  // namespace canvas
