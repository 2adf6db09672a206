/*
 * Wraps road records in light views that also carry the road's index in its list, and finds roads
 * by id. A lookup builds the view on the spot, and the geometry calls pass on to the record and
 * stamp the index on the result. Roads without points still get a defined answer.
 */
#include "world/roads.h"

#include <limits>
#include <ostream>

namespace world {

const RoadRecord& NO_ROAD() {
  // Built once on first use and kept for the whole run, so references and views of it stay valid.
  static const RoadRecord road = roads::new_line(RoadId::North, "", {}, 0.0f);
  return road;
}

std::string to_string(RoadId id) {
  switch (id.tag) {
    case RoadId::Tag::North: return "North";
    case RoadId::Tag::East: return "East";
    case RoadId::Tag::South: return "South";
    case RoadId::Tag::West: return "West";
    case RoadId::Tag::Ring: return "Ring";
    case RoadId::Tag::Runway: return "Runway";
    case RoadId::Tag::CrashTrack: return "CrashTrack";
    case RoadId::Tag::Link: return "Link(" + std::to_string(id.link) + ")";
  }
  // Reached only when the tag holds a value outside the enumerators.
  return "Link(" + std::to_string(id.link) + ")";
}

std::ostream& operator<<(std::ostream& out, RoadId id) { return out << to_string(id); }

namespace roads {
namespace {

Vector first_or_origin(std::span<const Vector> points) { return points.empty() ? Vector{} : points[0]; }

}  // namespace

// Keeps a pointer to the record, so the record must outlive the view and stay where it is.
Road::Road(const RoadRecord& record, std::size_t index_)
    : name(record.data.name),
      points(record.points),
      index(index_),
      road(&record),
      width(record.width),
      id(record.data.id) {}

RoadPoint Road::nearest(Vector p) const {
  if (auto hit = road->nearest(p)) {
    hit->road = index;
    return *hit;
  }
  // The largest float as the last value lets any real hit win a search for the nearest road.
  return {index, first_or_origin(points), {1, 0, 0}, 0.0f, std::numeric_limits<float>::max()};
}

RoadPoint Road::point_at(float s) const {
  if (auto hit = road->point_at(s)) {
    hit->road = index;
    return *hit;
  }
  return {index, first_or_origin(points), {1, 0, 0}, 0.0f, 0.0f};
}

std::optional<std::pair<Vector, Vector>> Road::segment(std::size_t i) const {
  if (i + 1 >= points.size()) return std::nullopt;
  return std::pair{points[i], points[i + 1]};
}

std::optional<std::pair<RoadPoint, float>> Road::segment_point(std::size_t i, Vector p) const {
  auto hit = road->segment_point_with_ratio(i, p);
  if (hit) hit->first.road = index;
  return hit;
}

// Stations of 100 and 150 with t = 0.5 give 125. From the last station on, t is ignored.
float Road::along_in(std::size_t i, float t) const {
  const auto& stations = road->stations;
  const float s0 = i < stations.size() ? stations[i] : 0.0f;
  if (i + 1 >= stations.size()) return s0;
  return s0 + t * (stations[i + 1] - s0);
}

RoadRecord new_line(RoadId id, std::string_view name, std::vector<Vector> points, float width) {
  RoadRecord road(RoadData{name, id}, width, std::move(points));
  road.by_stations = false;
  return road;
}

}  // namespace roads

// The first match wins if ids repeat; links match only when their numbers agree too.
std::optional<roads::Road> RoadList::find(RoadId id) const {
  for (std::size_t i = 0; i < records_.size(); ++i) {
    if (records_[i].data.id == id) return roads::Road(records_[i], i);
  }
  return std::nullopt;
}

// North also stands for an index out of range, so callers who must tell them apart check the index
// first.
RoadId RoadList::id_at(std::size_t i) const { return i < records_.size() ? records_[i].data.id : RoadId::North; }

roads::Road RoadList::fallback() { return roads::Road(NO_ROAD(), 0); }

}  // namespace world
