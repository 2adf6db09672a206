#pragma once
// The scenery pass of a world build: everything that is not a road (dunes, props, spans
// and road signs). A Site lives only while one world is built.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "world/records.h"

namespace world {

struct World;

namespace scenery {

// A ground point (x, y), m.
using Point = std::array<float, 2>;

// a + (b - a) * t, with b - a rounded to float first.
float lerp(float a, float b, float t);
// Flat distance of two points (hypot).
float distance(Point a, Point b);
// The dune terrain height at p over every dune of the list: the highest profile, 0 on
// bare ground.
float dune_height(const std::vector<Dune>& dunes, Point p);

// One road segment between consecutive polyline points.
struct Segment {
  Point a{};
  Point b{};
  float width = 0;  // m from the centre line that counts as road

  // Distance from p to the segment's road edge; negative on the road.
  float edge_distance(Point p) const;
};

// Road segments bucketed in square cells.
struct RoadIndex {
  using Cell = std::array<int32_t, 2>;
  struct CellHash {
    std::size_t operator()(const Cell& c) const {
      return (static_cast<std::size_t>(static_cast<uint32_t>(c[0])) << 32) ^ static_cast<uint32_t>(c[1]);
    }
  };

  static constexpr float kCell = 400.0f;

  std::vector<Segment> segments;
  // Segment indices per cell, in insertion order.
  std::unordered_map<Cell, std::vector<std::size_t>, CellHash> cells;

  // The cell coordinate of c (saturated).
  static int32_t cell_of(float c);
  // Appends a segment and lists it in every cell its bounds, grown by its width, touch.
  void add(const Segment& segment);
  // Whether p is at least `margin` from the edge of every nearby segment; a NaN distance
  // is not clear.
  bool clear(Point p, float margin) const;
};

// A spot scenery keeps away from.
struct Keepout {
  Point position{};
  float radius = 0;  // m
};

// One entry of a fixed prop layout, relative to its origin.
struct Entry {
  PropKind kind = PropKind::Rock;
  Point offset{};
  float radius = 0;
  float height = 0;
  float yaw = 0;
};

class Site {
 public:
  // Surveys a world whose roads, places, chasms, ramps, outposts and road graph exist.
  static Site survey(const World& world);
  // A site with the given index and keep-outs (the survey uses the two below).
  Site(const World& world, RoadIndex road_index, std::vector<Keepout> keepouts);

  // Every segment of every road with at least two points.
  static RoadIndex index_roads(const World& world);
  // The mission spots, pyres, ramp, wreck, town, observatory, camp, runway and race
  // gates, 39 in all.
  static std::vector<Keepout> reserved_spots(const World& world);

  const RoadIndex& road_index() const { return road_index_; }
  const std::vector<Keepout>& keepouts() const { return keepouts_; }
  const World& world() const { return *world_; }

  // Whether a disc of radius r at p is free open desert: off the roads by `road_margin`,
  // clear of keep-outs, places, the Bone Flats ring and the grown chasms.
  bool open_ground(Point p, float radius, float road_margin) const;
  // Appends each entry at origin + offset where it keeps 6 m off the roads and clear of
  // the keep-outs; entries are not tested against each other.
  void hand_placed(std::vector<Prop>& props, float origin_x, float origin_y, std::span<const Entry> entries) const;

  // Whether some keep-out has radius + r > its distance from p.
  bool keepout_hit(Point p, float r) const;
  // Whether some place other than the Ring Road has (radius + r) + extra > its distance
  // from p.
  bool place_hit(Point p, float r, float extra) const;
  // Whether p lies strictly inside some chasm rectangle grown by `grow` on every side.
  bool in_chasm(Point p, float grow) const;

  // The steps run in this order; each only reads the site and the world.
  std::vector<Dune> dunes() const;
  std::pair<std::vector<Prop>, std::vector<Span>> props(const std::vector<Dune>& dunes) const;
  std::vector<Signpost> signposts() const;

 private:
  const World* world_;
  RoadIndex road_index_;
  std::vector<Keepout> keepouts_;
};

// The open-country prop groups, in the order Site::props runs them.
void landmarks(const Site& site, std::vector<Prop>& props);
void rock_field(const Site& site, std::vector<Prop>& props);
void boulder_clusters(const Site& site, std::vector<Prop>& props);
void chasm_rocks(const Site& site, std::vector<Prop>& props);
void bones(const Site& site, std::vector<Prop>& props);
// Sets every prop's z to the dune terrain height under it.
void settle(std::vector<Prop>& props, const std::vector<Dune>& dunes);

}  // namespace scenery
}  // namespace world
