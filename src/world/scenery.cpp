// Survey of the scenery site, its placement tests and the dunes.

#include "world/scenery.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "world/hash.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/world.h"

namespace world::scenery {
namespace {

// Decides where scenery may stand. A Site joins the world, a grid of its road segments and a list
// of reserved discs; the placement tests read these three, and the dune and hand-placed generators
// keep only candidates that pass. The grid narrows a road query to nearby segments, whose exact
// edge distance then gives the answer. Roads must be indexed before the tests run, which survey
// does while building the Site.
constexpr uint32_t kDuneSeed = 0xcc623af3u;

// Inclusive cell range of [lo, hi] along one axis.
struct CellRange {
  // Wider than the 32-bit cell numbers, so that a loop up to the largest cell can still step past
  // it and end, and count cannot overflow in the subtraction.
  int64_t first = 0;
  int64_t last = 0;
  uint64_t count() const { return last < first ? 0 : static_cast<uint64_t>(last - first) + 1; }
};

CellRange cell_range(float lo, float hi) {
  return {RoadIndex::cell_of(lo), RoadIndex::cell_of(hi)};
}

Point flat(Vector v) { return {v.x, v.y}; }

}  // namespace

// Exact at t = 0; at t = 1 rounding may leave the result slightly off b.
float lerp(float a, float b, float t) {
  const float span = b - a;
  return a + span * t;
}

float distance(Point a, Point b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Overlapping dunes do not add up: the highest one wins, and the result is 0 with no dunes or
// where none rises above it.
float dune_height(const std::vector<Dune>& dunes, Point p) {
  float best = 0.0f;
  for (const Dune& d : dunes) {
    best = std::fmax(best, dune_profile(d, std::cos(d.angle), std::sin(d.angle), p[0] - d.x, p[1] - d.y));
  }
  return best;
}

// Negative inside the road's width. For a segment from (0, 0) to (0, 100) of width 9, the point
// (18, 50) projects at t = 0.5 and gives 18 - 9 = 9.
float Segment::edge_distance(Point p) const {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float px = p[0] - a[0], py = p[1] - a[1];
  const float len2 = dx * dx + dy * dy;
  // The floor of 1e-6 avoids dividing by zero when both ends coincide; t is then 0 and the
  // distance is measured from a.
  const float t = std::clamp((px * dx + py * dy) / std::max(len2, 1e-6f), 0.0f, 1.0f);
  const float qx = a[0] + t * dx, qy = a[1] + t * dy;
  return std::hypot(p[0] - qx, p[1] - qy) - width;
}

// Rounds down rather than towards zero, so that coordinates just below 0 fall in cell -1 and do
// not share cell 0 with those just above.
int32_t RoadIndex::cell_of(float c) { return common::saturating_cast<int32_t>(std::floor(c / kCell)); }

// Lists the segment in every cell of its bounding box grown by its width. Because the width is
// already included here, a query needs to widen its own square only by the margin. A diagonal
// segment also lands in cells it does not touch, which costs time but does not change an answer.
void RoadIndex::add(const Segment& segment) {
  const std::size_t k = segments.size();
  segments.push_back(segment);
  const float w = segment.width;
  const CellRange xs = cell_range(std::min(segment.a[0], segment.b[0]) - w, std::max(segment.a[0], segment.b[0]) + w);
  const CellRange ys = cell_range(std::min(segment.a[1], segment.b[1]) - w, std::max(segment.a[1], segment.b[1]) + w);
  for (int64_t x = xs.first; x <= xs.last; ++x) {
    for (int64_t y = ys.first; y <= ys.last; ++y) {
      cells[{static_cast<int32_t>(x), static_cast<int32_t>(y)}].push_back(k);
    }
  }
}

bool RoadIndex::clear(Point p, float margin) const {
  // Only an edge distance below the margin counts; NaN is not clear either.
  const auto near = [&](std::size_t i) { return i < segments.size() && !(segments[i].edge_distance(p) >= margin); };
  const CellRange xs = cell_range(p[0] - margin, p[0] + margin);
  const CellRange ys = cell_range(p[1] - margin, p[1] + margin);
  const uint64_t nx = xs.count(), ny = ys.count();
  if (nx == 0 || ny == 0) return true;
  // The answer does not depend on the visiting order, so a square wider than the index
  // is answered from the index's own cells rather than cell by cell.
  if (nx > cells.size() || ny > cells.size() || nx * ny > cells.size()) {
    // The size tests before this also keep nx * ny from being formed with huge factors. A segment
    // listed in several cells may be measured more than once, with the same outcome.
    for (const auto& [cell, list] : cells) {
      if (cell[0] < xs.first || cell[0] > xs.last || cell[1] < ys.first || cell[1] > ys.last) continue;
      for (const std::size_t i : list) {
        if (near(i)) return false;
      }
    }
    return true;
  }
  for (int64_t x = xs.first; x <= xs.last; ++x) {
    for (int64_t y = ys.first; y <= ys.last; ++y) {
      const auto found = cells.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
      if (found == cells.end()) continue;
      for (const std::size_t i : found->second) {
        if (near(i)) return false;
      }
    }
  }
  return true;
}

// Keeps a pointer to the world, which must outlive the Site, but owns the index and the keep-outs.
Site::Site(const World& world, RoadIndex road_index, std::vector<Keepout> keepouts)
    : world_(&world), road_index_(std::move(road_index)), keepouts_(std::move(keepouts)) {}

Site Site::survey(const World& world) { return Site(world, index_roads(world), reserved_spots(world)); }

RoadIndex Site::index_roads(const World& world) {
  RoadIndex index;
  for (const RoadRecord& road : world.roads.records()) {
    if (road.points.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < road.points.size(); ++i) {
      index.add({flat(road.points[i]), flat(road.points[i + 1]), road.width});
    }
  }
  return index;
}

std::vector<Keepout> Site::reserved_spots(const World& world) {
  std::vector<Keepout> spots;
  // Only a capacity hint; a different number of spots still works.
  spots.reserve(39);
  const auto add = [&](Vector p, float radius) { spots.push_back({flat(p), radius}); };
  for (const story::Mission mission : story::kMissions) add(layout::mission_start(world, mission).position, 45.0f);
  for (const Vector& pyre : layout::beacon_positions(world)) add(pyre, 40.0f);
  add(layout::ramp_position(world), 120.0f);
  add(layout::crash_wreck(world), 30.0f);
  add(layout::crash_frame(world), 25.0f);
  add(layout::town_parking(world).position, 12.0f);
  for (const layout::NpcSpot& npc : layout::town_npcs(world)) add(npc.position, 10.0f);
  for (const layout::MirrorSpot& mirror : layout::mirror_spots(world)) add(mirror.position, 9.0f);
  add(layout::sun_emitter(world).position, 9.0f);
  add(layout::lens(world), 9.0f);
  add(layout::telescope(world), 6.0f);
  add(layout::camp_center(world), 170.0f);
  add(layout::runway_beacon(world), 40.0f);
  for (uint64_t i = 0; i < 8; ++i) add(layout::race_gate(world, i), 60.0f);
  return spots;
}

// Touching is allowed: a radius of 9 with r 2 does not hit at a distance of 11, but 9.5 does.
bool Site::keepout_hit(Point p, float r) const {
  for (const Keepout& k : keepouts_) {
    if (k.radius + r > distance(p, k.position)) return true;
  }
  return false;
}

bool Site::place_hit(Point p, float r, float extra) const {
  for (const Place& place : world_->places) {
    if (place.kind == place_kind::ring_road) continue;
    if ((place.radius + r) + extra > distance(p, flat(place.centre))) return true;
  }
  return false;
}

// Grows the rectangle by the given distance on all four sides; a point exactly on the grown border
// is outside.
bool Site::in_chasm(Point p, float grow) const {
  for (const Chasm& c : world_->chasms) {
    if (c.min_x - grow < p[0] && p[0] < c.max_x + grow && c.min_y - grow < p[1] && p[1] < c.max_y + grow) return true;
  }
  return false;
}

// The strictest test, used for the scatter. The comparisons are written as negated "far enough"
// checks, so a NaN distance refuses the spot, whereas in keepout_hit it would count as no hit.
bool Site::open_ground(Point p, float radius, float road_margin) const {
  if (!road_index_.clear(p, road_margin + radius)) return false;
  for (const Keepout& k : keepouts_) {
    if (!(k.radius + radius <= distance(p, k.position))) return false;
  }
  for (const Place& place : world_->places) {
    if (place.kind == place_kind::ring_road) continue;
    if (!(distance(p, flat(place.centre)) >= (place.radius + radius) + 40.0f)) return false;
  }
  const Place& flats = world_->place(place_kind::bone_flats, 0);
  // Keeps a band around a circle of radius 900 free, on both sides of it: a prop of radius 2 is
  // refused between 838 and 962 m from the centre.
  if (!(std::fabs(distance(p, flat(flats.centre)) - 900.0f) >= radius + 60.0f)) return false;
  return !in_chasm(p, radius + 120.0f);
}

// Each entry stands or falls alone, tested against roads and keep-outs but not places or chasms,
// so a group may stand inside a town's disc.
void Site::hand_placed(std::vector<Prop>& props, float origin_x, float origin_y, std::span<const Entry> entries) const {
  for (const Entry& e : entries) {
    const Point p{origin_x + e.offset[0], origin_y + e.offset[1]};
    if (!road_index_.clear(p, e.radius + 6.0f)) continue;
    bool free = true;
    for (const Keepout& k : keepouts_) {
      if (!(k.radius + e.radius <= distance(p, k.position))) {
        free = false;
        break;
      }
    }
    if (free) props.push_back({p[0], p[1], 0.0f, e.radius, e.height, e.yaw, e.kind});
  }
}

std::vector<Dune> Site::dunes() const {
  std::vector<Dune> dunes;
  for (uint32_t j = 0; j < 60; ++j) {
    for (uint32_t i = 0; i < 74; ++i) {
      // Reserves seven numbers for each cell, so a rejected dune does not shift the others: j = 1,
      // i = 0 gives n = 518 and draws 519 to 525.
      const uint32_t n = 7u * (74u * j + i);
      const auto u = [n](uint32_t k) { return unit_hash(kDuneSeed, n + k); };
      if (!(u(1) < 0.55f)) continue;
      // The centre is jittered within its own 700 m cell; column 0 covers x from -26000 to -25300.
      const Point c{-26000.0f + 700.0f * (static_cast<float>(i) + u(2)),
                    -20000.0f + 700.0f * (static_cast<float>(j) + u(3))};
      const float a = 220.0f + 300.0f * u(4);
      const float b = 80.0f + 90.0f * u(5);
      const float height = 8.0f + 18.0f * u(6);
      const float angle = (0.7f * u(7) - 0.35f) + 0.5f;
      // The tests treat the dune as a disc of the larger value, so its angle does not matter to
      // them.
      const float e = std::max(a, b);
      if (!road_index_.clear(c, e + 20.0f)) continue;
      if (keepout_hit(c, e)) continue;
      if (place_hit(c, e, 60.0f)) continue;
      if (in_chasm(c, e + 150.0f)) continue;
      dunes.push_back({c[0], c[1], a, b, height, angle});
    }
  }
  return dunes;
}

}  // namespace world::scenery
