#pragma once
// Text lines in order, with each run of equal consecutive lines stored once and every blank
// text stored once: a line of white space costs a few bytes however such lines alternate,
// any other line what a std::string costs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataformat/text.h"

namespace datafile {
namespace detail {

// A sequence that grows in blocks of kBlock, so that growing it never moves it whole: no
// copy of it lives beside it as it grows.
template <class T>
class Blocks {
 public:
  static constexpr std::size_t kBlock = 4096;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const {
    if (i < kBlock) return first_[i];
    i -= kBlock;
    return rest_[i / kBlock][i % kBlock];
  }
  const T& back() const { return (*this)[size_ - 1]; }
  template <class... A>
  void emplace_back(A&&... args) {
    if (size_ < kBlock) {
      first_.emplace_back(std::forward<A>(args)...);
    } else {
      if ((size_ - kBlock) % kBlock == 0) {
        rest_.emplace_back();
        rest_.back().reserve(kBlock);
      }
      rest_.back().emplace_back(std::forward<A>(args)...);
    }
    ++size_;
  }
  void clear() {
    first_.clear();
    rest_.clear();
    size_ = 0;
  }

 private:
  std::vector<T> first_;  // grows as a vector does, so that a short sequence costs what one costs
  std::vector<std::vector<T>> rest_;
  std::size_t size_ = 0;
};

}  // namespace detail

class Lines {
  // A run of more than one line.
  struct Repeat {
    std::size_t run = 0;    // index of the run
    std::size_t first = 0;  // index of its first line
    std::size_t count = 0;

    bool operator==(const Repeat&) const = default;
  };

 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    reference operator*() const { return lines_->text_of(run_); }
    pointer operator->() const { return &lines_->text_of(run_); }
    const_iterator& operator++() {
      const auto& repeats = lines_->repeats_;
      const bool repeated = repeat_ < repeats.size() && repeats[repeat_].run == run_;
      if (++offset_ < (repeated ? repeats[repeat_].count : 1)) return *this;
      if (repeated) ++repeat_;
      ++run_;
      offset_ = 0;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return run_ == o.run_ && offset_ == o.offset_; }

   private:
    friend class Lines;
    const_iterator(const Lines* lines, std::size_t run, std::size_t repeat)
        : lines_(lines), run_(run), repeat_(repeat) {}

    const Lines* lines_ = nullptr;
    std::size_t run_ = 0;
    std::size_t repeat_ = 0;  // the first repeat whose run is not before run_
    std::size_t offset_ = 0;  // line within the run
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = std::size_t;

  Lines() = default;
  Lines(const Lines&) = default;
  Lines& operator=(const Lines&) = default;
  // A moved-from Lines is empty.
  Lines(Lines&& other) noexcept
      : texts_(std::move(other.texts_)),
        blank_ids_(std::move(other.blank_ids_)),
        runs_(std::move(other.runs_)),
        run_count_(other.run_count_),
        shared_(other.shared_),
        repeats_(std::move(other.repeats_)),
        size_(other.size_) {
    other.clear();
  }
  Lines& operator=(Lines&& other) noexcept {
    if (this != &other) {
      texts_ = std::move(other.texts_);
      blank_ids_ = std::move(other.blank_ids_);
      runs_ = std::move(other.runs_);
      run_count_ = other.run_count_;
      shared_ = other.shared_;
      repeats_ = std::move(other.repeats_);
      size_ = other.size_;
      other.clear();
    }
    return *this;
  }
  Lines(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) push_back(l);
  }
  Lines(const std::vector<std::string>& lines) {  // NOLINT(google-explicit-constructor)
    for (const std::string& l : lines) push_back(l);
  }
  template <std::input_iterator It>
  Lines(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::string& front() const { return text_of(0); }
  const std::string& back() const { return text_of(run_count_ - 1); }

  const std::string& operator[](std::size_t i) const {
    if (repeats_.empty()) return text_of(i);
    const auto after = std::upper_bound(repeats_.begin(), repeats_.end(), i,
                                        [](std::size_t at, const Repeat& r) { return at < r.first; });
    if (after == repeats_.begin()) return text_of(i);
    const Repeat& r = *(after - 1);
    if (i < r.first + r.count) return text_of(r.run);
    return text_of(r.run + 1 + (i - r.first - r.count));
  }

  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, run_count_, repeats_.size()}; }

  void push_back(std::string_view line) { push_run(line, 1); }
  void emplace_back(std::string_view line) { push_run(line, 1); }

  // `count` lines equal to `line`.
  void push_run(std::string_view line, std::size_t count) {
    if (count == 0) return;
    if (run_count_ > 0 && text_of(run_count_ - 1) == line) {
      if (!repeats_.empty() && repeats_.back().run == run_count_ - 1) {
        repeats_.back().count += count;
      } else {
        repeats_.push_back({run_count_ - 1, size_ - 1, count + 1});
      }
    } else {
      add_run(text_id(line));
      if (count > 1) repeats_.push_back({run_count_ - 1, size_, count});
    }
    size_ += count;
  }

  void append(const Lines& other) {
    other.each_run([&](const std::string& text, std::size_t count) { push_run(text, count); });
  }

  void clear() {
    texts_.clear();
    blank_ids_.clear();
    runs_.clear();
    run_count_ = 0;
    shared_ = false;
    repeats_.clear();
    size_ = 0;
  }

  // f(text, count) for each run, in order.
  template <class F>
  void each_run(F&& f) const {
    std::size_t repeat = 0;
    for (std::size_t run = 0; run < run_count_; ++run) {
      std::size_t count = 1;
      if (repeat < repeats_.size() && repeats_[repeat].run == run) count = repeats_[repeat++].count;
      f(text_of(run), count);
    }
  }

  // The same lines in the same order, however they are stored.
  friend bool operator==(const Lines& a, const Lines& b) {
    if (a.size_ != b.size_ || a.run_count_ != b.run_count_ || a.repeats_.size() != b.repeats_.size()) {
      return false;
    }
    for (std::size_t k = 0; k < a.repeats_.size(); ++k) {
      if (!(a.repeats_[k] == b.repeats_[k])) return false;
    }
    for (std::size_t run = 0; run < a.run_count_; ++run) {
      if (a.text_of(run) != b.text_of(run)) return false;
    }
    return true;
  }

 private:
  std::uint32_t id_of(std::size_t run) const { return shared_ ? runs_[run] : static_cast<std::uint32_t>(run); }
  const std::string& text_of(std::size_t run) const { return texts_[id_of(run)]; }

  // Until a text serves two runs, run k has text k and no list of them is kept.
  void add_run(std::uint32_t id) {
    if (!shared_ && id != run_count_) {
      for (std::size_t k = 0; k < run_count_; ++k) runs_.emplace_back(static_cast<std::uint32_t>(k));
      shared_ = true;
    }
    if (shared_) runs_.emplace_back(id);
    ++run_count_;
  }

  // Blank lines share one string per distinct text, so that lines of white space cost a
  // few bytes each however they alternate; any other line has its own.
  std::uint32_t text_id(std::string_view line) {
    // Lines that alternate find their text two runs back.
    if (run_count_ >= 2 && text_of(run_count_ - 2) == line) return id_of(run_count_ - 2);
    const bool blank = text::is_blank(line);
    if (blank) {
      if (const auto it = blank_ids_.find(std::string(line)); it != blank_ids_.end()) return it->second;
    }
    if (texts_.size() >= std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many lines");
    const auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(line);
    if (blank) blank_ids_.emplace(std::string(line), id);
    return id;
  }

  detail::Blocks<std::string> texts_;                         // the distinct texts of the runs
  std::unordered_map<std::string, std::uint32_t> blank_ids_;  // blank texts among them
  detail::Blocks<std::uint32_t> runs_;                        // per run, its text, once shared_
  std::size_t run_count_ = 0;
  bool shared_ = false;
  std::vector<Repeat> repeats_;                            // in run order
  std::size_t size_ = 0;
};

}  // namespace datafile
