// The world's terrain and road queries.

#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace world {
namespace {

// Props of these kinds never stop a body: cactus, palm, billboard.
bool passable(PropKind kind) {
  return kind == PropKind::Cactus || kind == PropKind::Palm || kind == PropKind::Billboard;
}

// Props of these kinds never hide a line of sight: pylon and the passable kinds.
bool see_through(PropKind kind) { return kind == PropKind::Pylon || passable(kind); }

float distance3(Vector a, Vector b) { return vector::length(a - b); }

// The edges belong to the rectangle. Height plays no part, so a chasm or ramp contains points at
// any altitude above it.
bool inside_rectangle(float x, float y, float min_x, float min_y, float max_x, float max_y) {
  return min_x <= x && x <= max_x && min_y <= y && y <= max_y;
}

}  // namespace

bool Chasm::contains(Vector p) const { return inside_rectangle(p.x, p.y, min_x, min_y, max_x, max_y); }
bool Ramp::contains(Vector p) const { return inside_rectangle(p.x, p.y, min_x, min_y, max_x, max_y); }

World World::clone() const { return *this; }

// The tallest dune at p wins; overlapping dunes do not add up. The result starts at 0, so the
// ground is never lower than that, and points outside the grid are flat.
float World::height_at(Vector p) const {
  float best = 0.0f;
  const std::vector<std::size_t>* cell = dune_grid.cell_at(p.x, p.y);
  if (!cell) return best;
  // A single-point rectangle meets one cell, whose list is already ascending and unique.
  for (const std::size_t i : *cell) {
    if (i >= dunes.size()) continue;
    const Dune& d = dunes[i];
    best = std::fmax(best, dune_profile(d, std::cos(d.angle), std::sin(d.angle), p.x - d.x, p.y - d.y));
  }
  return best;
}

// A cheap filter for ground_at. False means no road is near enough to matter; true only means the
// full search is worth doing.
bool World::road_within_reach(Vector p) const {
  // With no grid nothing can be ruled out, so the caller must search.
  if (road_grid.cells.empty()) return true;
  float reach = 0.0f;
  for (const RoadRecord& r : roads.records()) reach = std::fmax(reach, r.width);
  // The 3 x 3 search below holds only while the widest road is narrower than a cell. The negated
  // test also sends a NaN to the full search.
  if (!(reach < road_grid.cell_size)) return true;
  // A segment closer than one cell to p is listed in one of the 3 x 3 cells around it.
  const auto [cx, cy] = road_grid.key(p);
  // Widened to 64 bits so that stepping one cell past the int32 limits cannot overflow; cells
  // outside the range are skipped.
  for (int64_t x = int64_t{cx} - 1; x <= int64_t{cx} + 1; ++x) {
    for (int64_t y = int64_t{cy} - 1; y <= int64_t{cy} + 1; ++y) {
      if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
      const auto it = road_grid.cells.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
      if (it == road_grid.cells.end()) continue;
      for (const auto& [r, i] : it->second) {
        if (r >= roads.size()) continue;
        const auto hit = roads[r].segment_point_with_ratio(i, p);
        if (hit && hit->first.distance <= reach) return true;
      }
    }
  }
  return false;
}

uint8_t World::ground_at(Vector p) const {
  // Off the roads the nearest road does not matter, and finding it far out is slow.
  if (road_within_reach(p)) {
    const RoadPoint hit = nearest_road(p);
    // The nearest road decides alone: if p lies beyond its width, a wider road further off is not
    // tried.
    if (road_at(hit.road).width >= hit.distance) {
      return paving_at(road_at(hit.road), p) ? ground::paved : ground::unpaved;
    }
  }
  // Needed before the loop, because place() falls back to some other place when the one asked for
  // is not there.
  if (places.empty()) return ground::sand;
  for (const uint16_t kind : {place_kind::salt_flats, place_kind::bone_flats}) {
    const Place& flats = place(kind, 0);
    if (distance3(p, flats.centre) < flats.radius) return ground::flats;
  }
  return ground::sand;
}

uint8_t World::surface_at(Vector p) const {
  constexpr uint32_t kSurfaces = 0x2010000;  // one byte per ground kind, from the low end
  // Shifts the wanted byte to the bottom and keeps only that one. A ground kind of 2 shifts by 16,
  // leaving 0x201, and the cast gives 1. Kinds must stay within 0 to 3, since the constant has
  // four bytes.
  return static_cast<uint8_t>(kSurfaces >> (8u * ground_at(p)));
}

bool World::paving_at(const roads::Road& road, Vector p) const {
  const Place& pump = place(place_kind::last_pump, 0);
  const Place& ring = place(place_kind::ring_road, 0);
  const Place& crash = place(place_kind::crash_site, 0);
  const float to_pump = distance3(p, pump.centre);
  // The old dirt roads north-east of town, outside the ring.
  if (p.x > pump.centre.x - 600.0f && p.y > pump.centre.y - 600.0f && to_pump < 17000.0f &&
      distance3(p, ring.centre) >= ring.radius + 300.0f) {
    return false;
  }
  if (road.width < 6.0f || road.id == RoadId::CrashTrack) return false;
  if (to_pump < pump.radius + 600.0f) return false;
  return distance3(p, crash.centre) >= crash.radius + 600.0f;
}

bool World::prop_hits(const Prop& prop, Vector p, float r) const {
  if (passable(prop.kind)) return false;
  const float dx = prop.x - p.x, dy = prop.y - p.y;
  // An upright cylinder widened by the body's radius: a prop of radius 2 and a body of radius 3
  // touch when their centres are less than 5 m apart. Only the prop's top is compared in height.
  return std::sqrt(dx * dx + dy * dy) < prop.radius + r && p.z < prop.z + prop.height;
}

// Returns the first hit found, which need not be the closest prop.
std::optional<Prop> World::obstacle_at(Vector p, float r) const {
  for (const std::size_t i : prop_grid.candidates({p.x - r, p.y - r, 0}, {p.x + r, p.y + r, 0})) {
    if (i < props.size() && prop_hits(props[i], p, r)) return props[i];
  }
  // Props from prop_grid.count on are not covered by the grid search, so they are tested one by
  // one.
  for (std::size_t i = prop_grid.count; i < props.size(); ++i) {
    if (prop_hits(props[i], p, r)) return props[i];
  }
  return std::nullopt;
}

// Works on the ground plan only; heights are ignored.
bool World::line_blocked(Vector a, Vector b) const {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float len2 = dx * dx + dy * dy;
  // Ends closer than about 1 mm count as unblocked, which also avoids dividing by zero below.
  if (len2 < 1e-6f) return false;
  auto blocks = [&](std::size_t i) {
    if (i >= props.size()) return false;
    const Prop& prop = props[i];
    if (see_through(prop.kind)) return false;
    const float t = std::clamp(((prop.x - a.x) * dx + (prop.y - a.y) * dy) / len2, 0.0f, 1.0f);
    // A prop whose closest point is an end of the line does not block it. From (0,0) to (10,0), a
    // prop at (12,0) clamps to t = 1 and is ignored; one at (4,1) with radius 2 gives t = 0.4,
    // lies 1 m away and blocks.
    if (!(t > 0.0f && t < 1.0f)) return false;
    const float ex = prop.x - (a.x + t * dx), ey = prop.y - (a.y + t * dy);
    return std::sqrt(ex * ex + ey * ey) < prop.radius;
  };
  const Vector lo{std::fmin(a.x, b.x), std::fmin(a.y, b.y), 0};
  const Vector hi{std::fmax(a.x, b.x), std::fmax(a.y, b.y), 0};
  for (const std::size_t i : prop_grid.candidates(lo, hi)) {
    if (blocks(i)) return true;
  }
  for (std::size_t i = prop_grid.count; i < props.size(); ++i) {
    if (blocks(i)) return true;
  }
  return false;
}

bool World::chasm_at(Vector p) const {
  for (const Chasm& chasm : chasms) {
    if (!chasm.contains(p)) continue;
    if (!bridge) return true;
    // The bridge: a 28 m strip along the West Highway.
    const auto on_bridge = road(RoadId::West).record().nearest(p);
    // 14 m to either side of the road makes the 28 m strip. A point on the bridge is still tested
    // against the remaining chasms.
    if (!(on_bridge && on_bridge->distance < 14.0f)) return true;
  }
  return false;
}

bool World::ramp_at(Vector p, Vector v) const {
  for (const Ramp& ramp : ramps) {
    // The velocity must point along the launch direction, so crossing a ramp sideways or riding
    // down it does not count.
    if (ramp.contains(p) && ramp.launch.x * v.x + ramp.launch.y * v.y > 0.5f) return true;
  }
  return false;
}

std::optional<RoadPoint> World::find_nearest_road(Vector p) const {
  if (!road_grid.cells.empty()) return road_grid.nearest(roads, p);
  return wayweave::road::nearest_road(roads, p);
}

RoadPoint World::nearest_road(Vector p) const {
  if (auto hit = find_nearest_road(p)) return *hit;
  return {0, p, {1, 0, 0}, 0.0f, 0.0f};
}

Recovery World::recovery_point(Vector p, Vector forward) const {
  const std::optional<RoadPoint> hit = find_nearest_road(p);
  if (hit && hit->distance > 200.0f && !chasm_at(p)) {
    // Far from the roads: stay, backing out of any prop.
    Vector q = p;
    // Backs out in 10 m steps, at most 500 m, and keeps the rider's heading.
    for (int step = 0; step < 50 && obstacle_at(q, 3.0f); ++step) q -= forward * 10.0f;
    return {q, std::atan2(forward.y, forward.x)};
  }
  const std::size_t k = hit ? hit->road : 0;
  float s = hit ? hit->station : 0.0f;
  const float d0x = hit ? hit->direction.x : 1.0f, d0y = hit ? hit->direction.y : 0.0f;
  const roads::Road view = road_at(k);
  // -1 when the rider faces against the road's own direction. It turns both the search direction
  // and the final heading, so the rider is set down facing the way they were going.
  const float sigma = d0x * forward.x + d0y * forward.y < 0.0f ? -1.0f : 1.0f;
  RoadPoint at = view.point_at(s);
  auto blocked = [&](Vector q) {
    if (chasm_at(q)) return true;
    for (const Ramp& ramp : ramps) {
      if (ramp.contains(q)) return true;
    }
    return obstacle_at(q, 2.0f).has_value();
  };
  // At most 400 steps of 20 m. From station 500 with sigma 1 it tries 480, then 460; with sigma -1
  // it tries 520. When the steps run out, the last point is used as it is.
  for (int step = 0; step < 400 && blocked(at.position); ++step) {
    s -= 20.0f * sigma;  // back against the travel direction
    at = view.point_at(s);
  }
  return {at.position, std::atan2(sigma * at.direction.y, sigma * at.direction.x)};
}

std::vector<Vector> World::route(Vector from, Vector to) const {
  const auto a = find_nearest_road(from);
  const auto b = find_nearest_road(to);
  if (a && b) return graph.route(roads, *a, *b, to);
  // Without a road at both ends, the route is the straight line.
  return {from, to};
}

const Place& World::place(uint16_t kind, uint16_t index) const {
  for (const Place& p : places) {
    // The index counts only for outposts; for other kinds the first place of that kind is
    // returned.
    if (p.kind == kind && (kind != place_kind::outpost || p.index == index)) return p;
  }
  return places.empty() ? NOWHERE : places.front();
}

roads::Road World::road(RoadId id) const {
  // Must come first, because the fallback below reads roads[0]. An unknown id gives the first
  // road, so callers always get a usable one.
  if (roads.empty()) return RoadList::fallback();
  if (auto found = roads.find(id)) return *found;
  return roads::Road(roads[0], 0);
}

roads::Road World::road_at(std::size_t i) const {
  if (roads.empty()) return RoadList::fallback();
  return i < roads.size() ? roads::Road(roads[i], i) : roads::Road(roads[0], 0);
}

RoadId World::road_id(std::size_t i) const { return roads.id_at(i); }

}  // namespace world
