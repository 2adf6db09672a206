// Road signs at the junctions.

#include "world/signposts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "common/numeric.h"
#include "world/scenery.h"
#include "world/world.h"

namespace world::scenery {
namespace signposts {
namespace {

constexpr float kLocalReach = 400.0f;   // a place this far beyond its radius is local
constexpr float kTooClose = 60.0f;      // a local place this close bars the node's boards
constexpr float kApproach = 200.0f;     // road an approach needs beyond the node
// The step is shorter than the reach, so a place whose centre lies on the road cannot slip through
// between two scan points.
constexpr float kScanStep = 100.0f;
constexpr float kReach = 150.0f;        // a scan point this close to a place reaches it
constexpr std::size_t kMinLines = 2;
constexpr std::size_t kMaxLines = 4;
// Distances from the node, tried nearest first.
constexpr std::array<float, 4> kOffsets{90.0f, 130.0f, 180.0f, 240.0f};
constexpr float kCharWidth = 0.55f;

// Outposts share one kind, so they are told apart by index. For other kinds the kind alone
// decides: one local place rules out every place of its kind as a destination.
bool is_local_match(const Place& place, const std::vector<Place>& local) {
  for (const Place& l : local) {
    if (place.kind == place_kind::outpost) {
      if (l.kind == place_kind::outpost && l.index == place.index) return true;
    } else if (l.kind == place.kind) {
      return true;
    }
  }
  return false;
}

// Flat direction of the road at s, or nothing.
std::optional<Vector> direction_at(const Geometry& road, float s) {
  if (auto p = road.point_at(s)) return Vector{p->direction.x, p->direction.y, 0.0f};
  return std::nullopt;
}

}  // namespace

float flat_distance(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vector heading_along(const Geometry& road, float s, float sigma) {
  if (auto d = direction_at(road, s)) return {sigma * d->x, sigma * d->y, 0.0f};
  return {sigma, 0.0f, 0.0f};
}

Vector position_at(const Geometry& road, float s) {
  if (auto p = road.point_at(s)) return p->position;
  return road.points.empty() ? Vector{} : road.points.front();
}

// Heights are ignored. A road that cannot give its positions also counts as a loop, because both
// ends fall back to the same point.
bool is_loop(const Geometry& road) {
  return flat_distance(position_at(road, 0.0f), position_at(road, road.length())) < 1.0f;
}

float station(const Geometry& road, float x) {
  if (!is_loop(road)) return x;
  // The floor of 1 m keeps fmod from dividing by zero. fmod keeps the sign of x, hence the
  // correction below: on a 5000 m loop, -200 becomes 4800 and 5100 becomes 100.
  const float m = std::fmax(road.length(), 1.0f);
  float r = std::fmod(x, m);
  if (r < 0.0f) r += m;
  return r;
}

uint8_t turn_between(Vector u, Vector v) {
  // The cross and dot products give the signed angle from u to v, positive anticlockwise. From (1,
  // 0) to (0, 1) it is +1.57, a left turn; to (0, -1) it is -1.57, a right turn.
  const float a = std::atan2(u.x * v.y - u.y * v.x, u.x * v.x + u.y * v.y);
  if (std::fabs(a) < 0.5f) return 1;
  return a > 0.0f ? 0 : 2;
}

std::string line_text(const SignLine& line) {
  std::string text;
  text += line.direction == 0 ? '<' : line.direction == 1 ? '^' : '>';
  text += ' ';
  // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact.
  for (const char ch : line.name) text += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  text += "  ";
  const float km = line.distance / 1000.0f;
  // Exact decimal rounding, ties to even, independent of the locale.
  std::array<char, 64> buf{};
  // The choice is made before rounding, so 9960 m reads 10.0 KM while 10000 m reads 10 KM.
  const int decimals = km < 10.0f ? 1 : 0;
  // The error code is not checked: the largest finite float has 39 digits before the point, so 64
  // characters are enough.
  const auto done = std::to_chars(buf.data(), buf.data() + buf.size(), km, std::chars_format::fixed, decimals);
  text.append(buf.data(), done.ptr);
  text += " KM";
  return text;
}

float board_width(std::span<const SignLine> lines) {
  if (lines.empty()) return 1.0f;
  std::size_t longest = 0;
  for (const SignLine& line : lines) {
    std::size_t chars = 0;
    for (const char ch : line_text(line)) {
      // Skips UTF-8 continuation bytes, so an accented letter counts once. A line such as "< LAST
      // PUMP  4.5 KM" has 19 characters and needs 19 * 0.55 + 1 = 11.45 m.
      if ((static_cast<unsigned char>(ch) & 0xC0u) != 0x80u) ++chars;
    }
    longest = std::max(longest, chars);
  }
  return static_cast<float>(longest) * kCharWidth + 1.0f;
}

std::vector<Approach> approaches(const World& world, const std::vector<std::size_t>& roads, Vector c) {
  std::vector<Approach> out;
  for (const std::size_t r : roads) {
    if (r >= world.roads.size()) continue;
    const RoadRecord& road = world.roads[r];
    const auto near = road.nearest(c);
    const float s = near ? near->station : 0.0f;
    const float length = road.length();
    const bool loop = is_loop(road);
    const float ahead = s + kApproach, behind = s - kApproach;
    // On an open road of 1000 m with the node at station 150, the way ahead reaches 350 and
    // counts, while the way back would end at -50 and does not. A loop has no end, so both its
    // ways count.
    if (loop || (0.0f <= ahead && ahead <= length)) out.push_back({r, s, 1.0f});
    if (loop || (0.0f <= behind && behind <= length)) out.push_back({r, s, -1.0f});
  }
  return out;
}

std::optional<Destination> destination(const World& world, const Approach& way, const std::vector<Place>& local) {
  if (way.road >= world.roads.size()) return std::nullopt;
  const RoadRecord& road = world.roads[way.road];
  std::vector<const Place*> candidates;
  for (const Place& place : world.places) {
    if (place.kind == place_kind::ring_road || is_local_match(place, local)) continue;
    candidates.push_back(&place);
  }
  if (candidates.empty()) return std::nullopt;

  // The road left in the direction of travel; on a loop, one whole lap.
  const float remaining = is_loop(road) ? road.length() : way.sigma > 0.0f ? road.length() - way.station : way.station;
  const std::size_t steps = common::saturating_cast<std::size_t>(std::floor(remaining / kScanStep));
  // Starts one step out, so the node itself is not tested. The first scan point within reach of a
  // place decides, and if it reaches several, the earliest in world.places wins. The distance is
  // measured along the road in whole steps of 100 m.
  for (std::size_t k = 1; k <= steps; ++k) {
    const float along = way.sigma * kScanStep * static_cast<float>(k);
    const Vector q = position_at(road, station(road, way.station + along));
    for (const Place* place : candidates) {
      if (flat_distance(place->centre, q) < place->radius + kReach) {
        return Destination{place->name, kScanStep * static_cast<float>(k)};
      }
    }
  }

  // When the scan finds nothing, the places are ranked by the remaining road plus the straight
  // line from its end: 3000 m of road and 2000 m beyond it give 5000 m. On a loop the end is the
  // starting station again.
  const Vector end = position_at(road, station(road, way.station + way.sigma * remaining));
  const Place* best = nullptr;
  float best_sum = 0.0f;
  for (const Place* place : candidates) {
    const float sum = flat_distance(place->centre, end) + remaining;
    // Strictly less, so the earlier place wins a tie.
    if (!best || common::total_less(sum, best_sum)) {
      best = place;
      best_sum = sum;
    }
  }
  return Destination{best->name, best_sum};
}

std::vector<SignLine> sign_lines(const World& world, Vector c, const Approach& arrival,
                                 const std::vector<Approach>& all, const std::vector<Place>& local) {
  std::vector<SignLine> lines;
  if (arrival.road >= world.roads.size()) return lines;
  // Points away from the node along the arrival road; riders come in against it, so the turn is
  // measured from -h.
  const Vector h = heading_along(world.roads[arrival.road], arrival.station, arrival.sigma);
  for (const Approach& b : all) {
    // Leaves out the way the riders come from. The same road on the far side of the node has the
    // opposite sigma and stays.
    if (b.road == arrival.road && b.sigma * arrival.sigma > 0.0f) continue;
    if (b.road >= world.roads.size()) continue;
    const RoadRecord& road = world.roads[b.road];
    // The turn is judged by a point 200 m down the road, not by the road's direction right at the
    // node.
    const Vector p2 = position_at(road, station(road, b.station + kApproach * b.sigma));
    const auto dest = destination(world, b, local);
    if (!dest) continue;
    const auto same = [&](const SignLine& l) { return l.name == dest->name; };
    // Two ways may lead to the same place; the one that comes first in `all` keeps the line, even
    // if the other is shorter.
    if (std::any_of(lines.begin(), lines.end(), same)) continue;
    const Vector v = p2 - c;
    lines.push_back({dest->name, dest->distance, turn_between(-h, v)});
  }
  // Left comes first, then straight on, then right, and nearer places before farther ones within a
  // direction.
  std::stable_sort(lines.begin(), lines.end(), [](const SignLine& a, const SignLine& b) {
    if (a.direction != b.direction) return a.direction < b.direction;
    return common::total_less(a.distance, b.distance);
  });
  // Cutting after the sort drops lines from the right-hand end first: of three left, two straight
  // and one right, the three left and the nearer straight one remain.
  if (lines.size() > kMaxLines) lines.resize(kMaxLines);
  return lines;
}

std::optional<Signpost> place_board(const Site& site, const Approach& arrival, std::vector<SignLine> lines) {
  const World& world = site.world();
  if (arrival.road >= world.roads.size()) return std::nullopt;
  const RoadRecord& road = world.roads[arrival.road];
  const float half = board_width(lines) / 2.0f;
  // Measured from the centre line. The last metre is slack over the half + 6 that the road check
  // below asks for; a road of width 8 and a half board of 5.725 give 20.725 m.
  const float side = road.width + 6.0f + half + 1.0f;
  for (const float o : kOffsets) {
    const float t = station(road, arrival.station + arrival.sigma * o);
    // An approach is only sure of 200 m of road, so on an open road the 240 m offset can run past
    // the end.
    if (t < 0.0f || t > road.length()) continue;
    const Vector p = position_at(road, t);
    const auto d = direction_at(road, t);
    // The travel direction of arriving riders.
    const Vector f = d ? Vector{-arrival.sigma * d->x, -arrival.sigma * d->y, 0.0f}
                       : Vector{-arrival.sigma, 0.0f, 0.0f};
    // (f.y, -f.x) is the right-hand side of f: for riders heading (1, 0) it is (0, -1).
    const Point centre{p.x + side * f.y, p.y + side * -f.x};
    if (!site.road_index().clear(centre, half + 6.0f) || site.keepout_hit(centre, half)) continue;
    // The yaw points against the travel direction, toward the arriving riders. The lines are moved
    // only here, so a rejected spot leaves them intact for the next one.
    return Signpost{std::move(lines), {centre[0], centre[1], 0.0f}, std::atan2(-f.y, -f.x)};
  }
  return std::nullopt;
}

}  // namespace signposts

std::vector<Signpost> Site::signposts() const {
  const World& world = *world_;
  std::vector<Signpost> boards;
  for (std::size_t node = 0; node < world.graph.nodes.size(); ++node) {
    // With two road ends or fewer there is no choice of way to announce.
    if (world.graph.degree(node) <= 2) continue;
    const Vector c = world.graph.nodes[node];

    std::vector<Place> local;
    bool crowded = false;
    for (const Place& place : world.places) {
      if (place.kind == place_kind::ring_road) continue;
      const float d = signposts::flat_distance(place.centre, c);
      if (d < place.radius + signposts::kLocalReach) {
        local.push_back(place);
        // One place this close bars the boards on every approach of the node, not just on the
        // nearest road.
        if (d < place.radius + signposts::kTooClose) crowded = true;
      }
    }
    if (crowded) continue;

    const std::vector<signposts::Approach> all = signposts::approaches(world, world.graph.roads_at(node), c);
    for (const signposts::Approach& arrival : all) {
      std::vector<SignLine> lines = signposts::sign_lines(world, c, arrival, all, local);
      // A single destination does not earn a board. This is tested for each arrival, so one node
      // may have boards on some of its roads and not on others.
      if (lines.size() < signposts::kMinLines) continue;
      if (auto board = signposts::place_board(*this, arrival, std::move(lines))) boards.push_back(std::move(*board));
    }
  }
  return boards;
}

}  // namespace world::scenery
