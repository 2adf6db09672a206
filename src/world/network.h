#pragma once
// The generated part of the road network: outposts scattered over the desert and the
// link roads planned between hubs so that every outpost, every named place and regular
// points along the highways are reachable without long detours.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "math/vector.h"
#include "roads/grid.h"
#include "roads/plan.h"
#include "world/records.h"

namespace world {

struct World;

namespace network {

using vector::Vector;

inline constexpr uint32_t kOutpostSeed = 0xf66349abu;
inline constexpr uint32_t kBendSeed = 0xeb7d4205u;
inline constexpr std::size_t kMaxOutposts = 25;

// The world's rules for the planner's acceptance test.
inline constexpr wayweave::plan::PlanRules kPlanRules{
    .max_crowded = 6,
    .min_span = 600.0f,
    .bend_clearance = 150.0f,
    .min_bend_radius = 500.0f,
    .radius_margin = 20.0f,
    .crowd_clearance = 300.0f,
    .crowd_margin = 20.0f,
};

// Points the planner wants connected to the rest of the network; an outpost's hub
// wants its connections at any distance.
struct Hub {
  std::vector<Vector> points;
  bool outpost = false;
};

// An accepted link in the sketch: its end nodes and its length.
struct SketchLink {
  std::size_t a = 0;
  std::size_t b = 0;
  float length = 0;
};

// The planner's rough network of nodes and road stations.
struct Sketch {
  std::vector<Vector> nodes;
  // Per base road, in road-index order (North .. CrashTrack): (station, node) pairs.
  std::vector<std::vector<std::pair<float, std::size_t>>> stations;
  std::vector<SketchLink> links;
  // Per node, the unit directions of the link roads that leave it.
  std::vector<std::vector<Vector>> directions;

  // The first node closer than 20 m (3D) to p, else p as a new node.
  std::size_t node(Vector p);
  // The shortest distance from node a to node b along the base roads and the links;
  // infinite when b cannot be reached.
  float distance(std::size_t a, std::size_t b) const;
};

// The planning state the acceptance test sees.
struct Planner {
  std::vector<RoadRecord> roads;  // the world's roads and the links accepted so far
  const World* world = nullptr;   // places and chasms
  wayweave::grid::RoadGrid grid;  // over `roads`

  // Whether a link road may not pass (p.x, p.y).
  bool forbidden(Vector p) const;
};

// Width and name of a link road whose ends lie d apart.
struct LinkClass {
  float width = 0;
  std::string_view name;
};
LinkClass link_class(float d);

// Up to 25 outposts on a jittered 5 x 5 grid, in acceptance order. Reads the world's
// named places, base roads and chasms.
std::vector<std::pair<Place, Outpost>> outposts(const World& world);
// Whether an outpost may stand at the candidate point: far enough from the named
// places, the base roads and the chasms.
bool outpost_allowed(const World& world, Vector candidate);

// The link roads, with ids Link(0), Link(1), ... in acceptance order. Reads the world's
// places, base roads and chasms.
std::vector<RoadRecord> links(const World& world, const std::vector<std::pair<Place, Outpost>>& outposts);

// The points of (road, station) anchors on the world's roads.
std::vector<Vector> anchors(const World& world, const std::vector<std::pair<RoadId, float>>& list);
// The nine hubs of the named places and the highways' ends.
std::vector<Hub> named_hubs(const World& world);

}  // namespace network
}  // namespace world
