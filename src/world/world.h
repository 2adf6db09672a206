#pragma once
// The one desert world: places, roads, the chasm and its ramps, dunes, props, spans,
// outposts, road signs, the road graph and the spatial indexes, with every terrain and
// road query the game asks of it. Lookups never fail: missing data falls back to road 0
// (or NO_ROAD), the first place (or NOWHERE), or a record at the query point.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/vector.h"
#include "roads/graph.h"
#include "roads/grid.h"
#include "roads/road.h"
#include "world/junction.h"
#include "world/records.h"
#include "world/roads.h"
#include "world/spatial_grid.h"

namespace world {

using vector::Vector;
using wayweave::road::RoadPoint;

// Ground kinds of World::ground_at.
namespace ground {
inline constexpr uint8_t paved = 0;
inline constexpr uint8_t unpaved = 1;
inline constexpr uint8_t flats = 2;
inline constexpr uint8_t sand = 3;
}  // namespace ground

// Surface bytes of World::surface_at.
namespace surface {
inline constexpr uint8_t road = 0;
inline constexpr uint8_t flats = 1;
inline constexpr uint8_t sand = 2;
}  // namespace surface

// Where a crashed bike is put back.
struct Recovery {
  Vector position;
  float heading = 0;  // radians from +x toward +y
};

// Cell sizes and reach of the world's road grids, and the cell sizes of its spatial grids.
inline constexpr float kRoadCell = 250.0f;
inline constexpr int32_t kRoadRings = 48;
inline constexpr float kPropCell = 200.0f;
inline constexpr float kDuneCell = 400.0f;

struct World {
  RoadList roads;  // 0 North, 1 East, 2 South, 3 West, 4 Ring, 5 Runway, 6 Dirt Track, then links
  std::vector<Prop> props;  // the first prop_grid.count are indexed
  std::vector<Dune> dunes;
  std::vector<Span> spans;
  std::vector<Place> places;  // the ten named places, then one per outpost
  std::vector<Chasm> chasms;
  std::vector<Ramp> ramps;
  std::vector<Outpost> outposts;
  std::vector<Signpost> signposts;
  wayweave::graph::RoadGraph graph;
  wayweave::grid::RoadGrid road_grid{kRoadCell, kRoadRings};
  SpatialGrid prop_grid{kPropCell};
  SpatialGrid dune_grid{kDuneCell};
  bool bridge = false;  // the West Highway crosses the chasm

  // The one deterministic desert.
  static World dovr();
  // A deep copy.
  World clone() const;
  // Rebuilds prop_grid and dune_grid from the current props and dunes.
  void reindex();

  // Terrain height under (p.x, p.y): the highest dune there, 0 on bare ground.
  float height_at(Vector p) const;
  // One of the ground kinds above.
  uint8_t ground_at(Vector p) const;
  // One of the surface bytes above.
  uint8_t surface_at(Vector p) const;
  // Whether the road is paved at p.
  bool paving_at(const roads::Road& road, Vector p) const;
  // The first prop a body of radius r at p touches.
  std::optional<Prop> obstacle_at(Vector p, float r) const;
  // Whether a prop stands across the flat line a-b.
  bool line_blocked(Vector a, Vector b) const;
  bool chasm_at(Vector p) const;
  // Whether (p.x, p.y) lies on a ramp crossed in direction v.
  bool ramp_at(Vector p, Vector v) const;
  // The nearest point on any road; a record at p on road 0 when there is none.
  RoadPoint nearest_road(Vector p) const;
  // `forward` is the bike's unit heading.
  Recovery recovery_point(Vector p, Vector forward) const;
  // Points from near `from` to `to` along the roads.
  std::vector<Vector> route(Vector from, Vector to) const;
  const Place& place(uint16_t kind, uint16_t index) const;
  roads::Road road(RoadId id) const;
  roads::Road road_at(std::size_t i) const;
  RoadId road_id(std::size_t i) const;
  // Computed afresh on every call.
  std::vector<junction::Junction> junctions() const;

 private:
  std::optional<RoadPoint> find_nearest_road(Vector p) const;
  // Whether some road may lie within the widest road's width of p (false only when
  // certainly none does).
  bool road_within_reach(Vector p) const;
  bool prop_hits(const Prop& prop, Vector p, float r) const;
};

// Two to five ground points (x, y) at z = 0, their inner corners rounded as the highways'.
std::vector<Vector> polyline(const std::vector<std::array<float, 2>>& points);
// Ground points (x, y) at z = 0, without rounding.
std::vector<Vector> track(const std::vector<std::array<float, 2>>& points);

}  // namespace world
