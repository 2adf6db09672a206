#pragma once
// Junctions at the road-graph nodes where more than two edges meet: the arms leaving the
// node, the rounded corners (fillets) between neighbouring arms of different roads, and
// one closed outline of the paved area. All measuring is flat (x and y); z is carried along.

#include <cstddef>
#include <optional>
#include <vector>

#include "math/vector.h"
#include "roads/graph.h"
#include "roads/road.h"

namespace wayweave::junction {

using vector::Vector;

struct JunctionSettings {
  std::size_t arc_segments = 0;  // parts into which the outline splits a fillet arc
  float max_radius = 0;          // metres: largest fillet radius
  float min_radius = 0;          // metres: smaller wanted radii give a sharp corner
  float radius_factor = 0;       // metres: wanted radius = factor * tan(corner angle / 2)
  float arc_angle = 0;           // radians: smaller corner angles give a sharp corner
  float min_angle = 0;           // radians: smaller corner angles give no corner
  float max_angle = 0;           // radians: larger corner angles give no corner
  float max_corner = 0;          // metres: a corner point farther from the node is dropped
  float min_arm = 0;             // metres: road length beyond the node that makes an arm
  float arm_probe = 0;           // metres: distance along the road that sets an arm's direction
  float mouth = 0;               // metres: reach of an arm's outline edge without a corner
  float min_setback = 0;         // metres: nearest allowed tangent point, along the arm
  float max_setback = 0;         // metres: farthest allowed tangent point (and corner)
};

// A road leaving the node.
struct Arm {
  std::size_t road = 0;  // road index
  float width = 0;       // the road's width
  Vector point;          // the road's point nearest to the node
  Vector direction;      // unit flat direction from point along the road away from the node

  // atan2(direction.y, direction.x)
  float angle() const;
};

// The corner between arm `from` and the next arm `to` counter-clockwise.
struct Fillet {
  std::size_t from = 0;
  std::size_t to = 0;
  Vector start;      // tangent point on arm `from`
  Vector end;        // tangent point on arm `to`
  Vector center;     // centre of the arc
  float radius = 0;  // 0 for a sharp corner, whose three points coincide at the corner
};

struct OutlinePoint {
  Vector position;
  Vector normal;        // unit flat normal pointing out of the paved area
  float width = 0;      // width of the arm the point belongs to
  bool on_arc = false;  // the outline runs on a fillet arc from this point to the next
};

struct Junction {
  std::vector<Arm> arms;              // sorted counter-clockwise by angle
  std::vector<Fillet> fillets;
  std::vector<OutlinePoint> outline;  // one closed counter-clockwise loop
  std::vector<std::size_t> roads;     // the node's roads, as RoadGraph::roads_at lists them
  std::size_t node = 0;
  Vector center;                      // the node's position
};

// The junction of every node of degree above 2 that forms one, in node order.
std::vector<Junction> junctions(road::RoadList roads, const graph::RoadGraph& graph,
                                const JunctionSettings& settings);
// The junction at a node at position c; nothing when fewer than three arms leave it.
std::optional<Junction> junction_at(road::RoadList roads, const graph::RoadGraph& graph,
                                    std::size_t node, Vector c, const JunctionSettings& settings);
// The arms of the listed roads at c (forward before backward per road), sorted by angle
// from -pi counter-clockwise (stable, total order). Invalid road indices are skipped.
std::vector<Arm> arms_at(road::RoadList roads, const std::vector<std::size_t>& road_indices,
                         Vector c, const JunctionSettings& settings);
// The corner between arm i and the next arm j counter-clockwise: rounded, sharp
// (radius 0) or nothing.
std::optional<Fillet> fillet_between(const std::vector<Arm>& arms, std::size_t i, std::size_t j,
                                     Vector c, const JunctionSettings& settings);
// The closed counter-clockwise outline: per arm its right-edge point, its left-edge point
// and the interior points of the arc toward the next arm.
std::vector<OutlinePoint> build_outline(const std::vector<Arm>& arms,
                                        const std::vector<Fillet>& fillets,
                                        const JunctionSettings& settings);
// (v.x / L, v.y / L, 0) with L the flat length, floored at 0.000001.
Vector normalized(Vector v);

}  // namespace wayweave::junction
