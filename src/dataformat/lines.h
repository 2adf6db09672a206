#pragma once
// Text lines in order, with each run of equal consecutive lines stored once: a long run of
// blank lines costs one string, any other line what a std::string costs.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace datafile {

class Lines {
  // A run of more than one line.
  struct Repeat {
    std::size_t run = 0;    // index in texts_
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
    reference operator*() const { return lines_->texts_[run_]; }
    pointer operator->() const { return &lines_->texts_[run_]; }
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
      : texts_(std::move(other.texts_)), repeats_(std::move(other.repeats_)), size_(other.size_) {
    other.clear();
  }
  Lines& operator=(Lines&& other) noexcept {
    if (this != &other) {
      texts_ = std::move(other.texts_);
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
  const std::string& front() const { return texts_.front(); }
  const std::string& back() const { return texts_.back(); }

  const std::string& operator[](std::size_t i) const {
    if (repeats_.empty()) return texts_[i];
    const auto after = std::upper_bound(repeats_.begin(), repeats_.end(), i,
                                        [](std::size_t at, const Repeat& r) { return at < r.first; });
    if (after == repeats_.begin()) return texts_[i];
    const Repeat& r = *(after - 1);
    if (i < r.first + r.count) return texts_[r.run];
    return texts_[r.run + 1 + (i - r.first - r.count)];
  }

  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, texts_.size(), repeats_.size()}; }

  void push_back(std::string_view line) { push_run(line, 1); }
  void emplace_back(std::string_view line) { push_run(line, 1); }

  // `count` lines equal to `line`.
  void push_run(std::string_view line, std::size_t count) {
    if (count == 0) return;
    if (!texts_.empty() && texts_.back() == line) {
      if (!repeats_.empty() && repeats_.back().run == texts_.size() - 1) {
        repeats_.back().count += count;
      } else {
        repeats_.push_back({texts_.size() - 1, size_ - 1, count + 1});
      }
    } else {
      texts_.emplace_back(line);
      if (count > 1) repeats_.push_back({texts_.size() - 1, size_, count});
    }
    size_ += count;
  }

  void append(const Lines& other) {
    other.each_run([&](const std::string& text, std::size_t count) { push_run(text, count); });
  }

  void clear() {
    texts_.clear();
    repeats_.clear();
    size_ = 0;
  }

  // f(text, count) for each run, in order.
  template <class F>
  void each_run(F&& f) const {
    std::size_t repeat = 0;
    for (std::size_t run = 0; run < texts_.size(); ++run) {
      std::size_t count = 1;
      if (repeat < repeats_.size() && repeats_[repeat].run == run) count = repeats_[repeat++].count;
      f(texts_[run], count);
    }
  }

  friend bool operator==(const Lines&, const Lines&) = default;

 private:
  std::vector<std::string> texts_;  // one per run
  std::vector<Repeat> repeats_;     // in run order
  std::size_t size_ = 0;
};

}  // namespace datafile
