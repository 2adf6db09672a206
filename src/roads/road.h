#pragma once
// Polyline roads with cumulative flat stations and the point queries every
// road-following feature rests on. All measuring is flat (x and y); z is carried along.

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "math/vector.h"

namespace wayweave::road {

using vector::Vector;

// A point on a road, as the queries answer it.
struct RoadPoint {
  std::size_t road = 0;  // index in the list searched; 0 for a query on one road
  Vector position;       // z interpolated along the segment
  Vector direction;      // unit flat direction of the segment in driving order, z = 0
  float station = 0;     // distance along the road
  float distance = 0;    // flat distance from the query point to position
};

// The payload-free part of a road: its polyline, stations and width.
struct Geometry {
  std::vector<Vector> points;   // in driving order of increasing station
  std::vector<float> stations;  // stations[0] = 0, then the running sum of flat segment lengths
  float width = 0;
  bool by_stations = true;      // point_at divides by the station step rather than the flat length

  Geometry() = default;
  Geometry(float width, std::vector<Vector> points);

  // The last station; 0 for a road without points.
  float length() const;

  // The projection of p on segment i (points i to i+1) with its ratio in 0..1.
  std::optional<std::pair<RoadPoint, float>> segment_point_with_ratio(std::size_t i, Vector p) const;
  // The nearest point over all segments; of equal distances the earliest segment wins.
  std::optional<RoadPoint> nearest(Vector p) const;
  // The point at distance s along the road, s clamped to 0..length.
  std::optional<RoadPoint> point_at(float s) const;
  // The station of segment i at ratio t, interpolated in the station table (a missing
  // stations[i] counts as 0, a missing stations[i+1] as stations[i]).
  float station_at_ratio(std::size_t i, float t) const;
};

// One road with its payload (the world stores its display name and id there).
template <class D>
struct Road : Geometry {
  D data{};

  Road() = default;
  Road(D payload, float width, std::vector<Vector> points)
      : Geometry(width, std::move(points)), data(std::move(payload)) {}
};

// A read-only view of a list of roads of any payload, so that the queries over many
// roads need not know the payload type.
class RoadList {
 public:
  RoadList() = default;
  template <class D>
  RoadList(const std::vector<Road<D>>& roads)  // NOLINT: implicit by design
      : base_(roads.data()), count_(roads.size()), at_(&at<D>) {}
  RoadList(const std::vector<Geometry>& roads)  // NOLINT: implicit by design
      : base_(roads.data()), count_(roads.size()), at_(&at<void>) {}

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Geometry& operator[](std::size_t i) const { return at_(base_, i); }

 private:
  template <class D>
  static const Geometry& at(const void* base, std::size_t i) {
    if constexpr (std::is_void_v<D>) {
      return static_cast<const Geometry*>(base)[i];
    } else {
      return static_cast<const Road<D>*>(base)[i];
    }
  }

  const void* base_ = nullptr;
  std::size_t count_ = 0;
  const Geometry& (*at_)(const void*, std::size_t) = nullptr;
};

// Chooses roads by their index in the list; every filter the world passes accepts all.
using RoadFilter = common::FunctionRef<bool(std::size_t)>;
inline bool all_roads(std::size_t) { return true; }

// (v.x / length, v.y / length, 0 / length)
Vector flat_direction(Vector v, float length);
// Flat distance of two points.
float flat_distance(Vector a, Vector b);
// Whether two flat segments meet, ends included; parallel segments never do.
bool segments_cross(const std::pair<Vector, Vector>& a, const std::pair<Vector, Vector>& b);
// The nearest point over the roads that pass the filter, with road set to the index;
// ties go to the lower road index, then the lower segment.
std::optional<RoadPoint> nearest_road(RoadList roads, Vector p, RoadFilter filter = all_roads);

}  // namespace wayweave::road
