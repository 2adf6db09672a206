#pragma once
// Polygon faces held in one index array: face i is a view of its corners, and reading or
// building many small faces allocates nothing per face.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <vector>

namespace mesh {

class FaceList {
 public:
  class Iterator {
   public:
    using value_type = std::span<const uint32_t>;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::forward_iterator_tag;
    using iterator_category = std::input_iterator_tag;  // yields views, not references

    Iterator() = default;
    value_type operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    friend bool operator==(const Iterator&, const Iterator&) = default;

   private:
    friend class FaceList;
    Iterator(const FaceList* list, std::size_t i) : list_(list), i_(i) {}
    const FaceList* list_ = nullptr;
    std::size_t i_ = 0;
  };

  FaceList() = default;
  FaceList(std::initializer_list<std::initializer_list<uint32_t>> faces) {
    for (const auto& f : faces) push_back(f);
  }
  static FaceList from_nested(std::span<const std::vector<uint32_t>> faces) {
    FaceList out;
    for (const auto& f : faces) out.push_back(f);
    return out;
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::span<const uint32_t> operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::span<const uint32_t>(indices_).subspan(begin, ends_[i] - begin);
  }
  std::span<const uint32_t> back() const { return (*this)[size() - 1]; }
  // Every face's corners, face after face.
  std::span<const uint32_t> indices() const { return indices_; }
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  void reserve(std::size_t faces, std::size_t corners = 0) {
    ends_.reserve(faces);
    indices_.reserve(corners);
  }
  void push_back(std::span<const uint32_t> face) {
    indices_.insert(indices_.end(), face.begin(), face.end());
    ends_.push_back(indices_.size());
  }
  void push_back(std::initializer_list<uint32_t> face) {
    push_back(std::span<const uint32_t>(face.begin(), face.size()));
  }
  // Building a face corner by corner: add its corners, then close it.
  void add_corner(uint32_t index) { indices_.push_back(index); }
  void close_face() { ends_.push_back(indices_.size()); }

  std::vector<std::vector<uint32_t>> nested() const {
    std::vector<std::vector<uint32_t>> out;
    out.reserve(size());
    for (const auto f : *this) out.emplace_back(f.begin(), f.end());
    return out;
  }

  friend bool operator==(const FaceList&, const FaceList&) = default;

 private:
  std::vector<uint32_t> indices_;
  std::vector<std::size_t> ends_;  // one past each face's last corner in indices_
};

}  // namespace mesh
