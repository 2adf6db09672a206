#pragma once
// Views of the world's roads and the world's list of roads.

#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "math/vector.h"
#include "roads/road.h"
#include "world/records.h"

namespace world {

using vector::Vector;
using wayweave::road::RoadPoint;

// The empty road that lookups fall back to when the world has no roads: no points, an
// empty name, id North, width 0. Made once, on first use.
const RoadRecord& NO_ROAD();

namespace roads {

// A borrowed view of one road of the world; cheap to copy, never outlives the world.
struct Road {
  std::string_view name;
  std::span<const Vector> points;
  std::size_t index = 0;               // in the world's road list
  const RoadRecord* road = nullptr;    // the record itself; never null in views the world makes
  float width = 0;                     // m
  RoadId id;

  Road() = default;
  Road(const RoadRecord& record, std::size_t index);

  const RoadRecord& record() const { return *road; }
  float length() const { return road->length(); }

  // The nearest point over every segment, earlier segment on equal distances; a road
  // with fewer than two points gives its first point (or the origin), direction
  // (1, 0, 0), station 0 and the largest finite distance.
  RoadPoint nearest(Vector p) const;
  // The point at station s; the first point (or the origin) with direction (1, 0, 0)
  // and station 0 when the road cannot answer.
  RoadPoint point_at(float s) const;
  // The end points of segment i.
  std::optional<std::pair<Vector, Vector>> segment(std::size_t i) const;
  // The projection of p on segment i with its ratio, tagged with the view's index.
  std::optional<std::pair<RoadPoint, float>> segment_point(std::size_t i, Vector p) const;
  // The station at ratio t along segment i.
  float along_in(std::size_t i, float t) const;
};

// A road with the world's payload, the given width and points, and by_stations cleared.
RoadRecord new_line(RoadId id, std::string_view name, std::vector<Vector> points, float width);

}  // namespace roads

// Iterates a road list as views, each carrying its index.
class RoadIter {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = roads::Road;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = roads::Road;

  RoadIter() = default;
  RoadIter(const std::vector<RoadRecord>* list, std::size_t i) : list_(list), i_(i) {}

  roads::Road operator*() const { return roads::Road((*list_)[i_], i_); }
  RoadIter& operator++() { ++i_; return *this; }
  RoadIter operator++(int) { RoadIter old = *this; ++i_; return old; }
  friend bool operator==(const RoadIter& a, const RoadIter& b) { return a.i_ == b.i_; }

 private:
  const std::vector<RoadRecord>* list_ = nullptr;
  std::size_t i_ = 0;
};

// The world's roads in index order. Converts to the road library's payload-free list.
class RoadList {
 public:
  RoadList() = default;
  explicit RoadList(std::vector<RoadRecord> records) : records_(std::move(records)) {}

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const RoadRecord& operator[](std::size_t i) const { return records_[i]; }
  const std::vector<RoadRecord>& records() const { return records_; }
  void push_back(RoadRecord road) { records_.push_back(std::move(road)); }

  operator wayweave::road::RoadList() const { return records_; }  // NOLINT: implicit by design

  // The first road with this id; none when no road matches.
  std::optional<roads::Road> find(RoadId id) const;
  // The id of road i; North when i is out of range.
  RoadId id_at(std::size_t i) const;
  // The view of NO_ROAD (index 0).
  static roads::Road fallback();

  RoadIter begin() const { return {&records_, 0}; }
  RoadIter end() const { return {&records_, records_.size()}; }

 private:
  std::vector<RoadRecord> records_;
};

}  // namespace world
