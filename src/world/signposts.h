#pragma once
// Road signs at the junctions: the direction boards the scenery pass puts up, and the
// lettering of their lines (text and board width) that the renderer draws with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "math/vector.h"
#include "roads/road.h"
#include "world/records.h"

namespace world {

struct World;

namespace scenery {

class Site;

namespace signposts {

using vector::Vector;
using wayweave::road::Geometry;

// A road leaving a junction node: toward growing stations (sigma +1) or falling ones
// (sigma -1). Riders arrive at the node along it travelling against sigma.
struct Approach {
  std::size_t road = 0;
  float station = 0;  // the node's station on the road
  float sigma = 1;    // +1 or -1
};

// A destination found along a road: the place's name and the distance to it.
struct Destination {
  std::string_view name;
  float distance = 0;  // m
};

// Flat distance of two points, as hypot.
float flat_distance(Vector a, Vector b);
// sigma times the road's flat direction at station s; (sigma, 0) when the road cannot say.
Vector heading_along(const Geometry& road, float s, float sigma);
// The road's position at station s; its first point, or the origin, when it cannot say.
Vector position_at(const Geometry& road, float s);
// Whether the road's two ends lie closer than 1 m.
bool is_loop(const Geometry& road);
// On a loop, x wrapped into [0, length); otherwise x unchanged.
float station(const Geometry& road, float x);
// 1 (straight on) for turns from u to v below 0.5 rad, 0 for left, 2 for right.
uint8_t turn_between(Vector u, Vector v);

// "< LAST PUMP  4.5 KM": the arrow, the upper-cased name and the distance in km (one
// decimal below 10 km, none from 10 km on).
std::string line_text(const SignLine& line);
// The longest line's character count * 0.55 + 1 m; 1 m for no lines.
float board_width(std::span<const SignLine> lines);

// The approaches of a node at c: for each road at the node (ascending), the way toward
// growing stations, then toward falling ones, where 200 m of road lie beyond the node.
std::vector<Approach> approaches(const World& world, const std::vector<std::size_t>& roads, Vector c);
// The nearest place, not local to the junction, reached along a road from a station.
std::optional<Destination> destination(const World& world, const Approach& way, const std::vector<Place>& local);
// The sorted lines (at most 4) of the board for riders arriving at c along `arrival`.
std::vector<SignLine> sign_lines(const World& world, Vector c, const Approach& arrival,
                                 const std::vector<Approach>& all, const std::vector<Place>& local);
// The board on the right of the arrival road at the first free spot, 90 to 240 m before
// the node; none when every spot is too close to a road or a keep-out.
std::optional<Signpost> place_board(const Site& site, const Approach& arrival, std::vector<SignLine> lines);

}  // namespace signposts
}  // namespace scenery
}  // namespace world
