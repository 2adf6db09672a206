/*
 * Turns graph nodes into junction shapes: roads are probed for arms, the arms are sorted by angle,
 * neighbouring pairs are tried for a corner, and arms and corners are then walked together into a
 * loop. No state is kept between calls. Fillets refer to arms by position in the sorted vector, so
 * the arms must keep their order from fillet_between through build_outline.
 */
#include "roads/junction.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/numeric.h"

namespace wayweave::junction {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTau = 2.0f * kPi;

// x mod 2pi, brought into 0 .. 2pi.
float wrap_tau(float x) {
  // fmod keeps the sign of x, so a negative remainder needs one more turn.
  const float r = std::fmod(x, kTau);
  return r < 0.0f ? r + kTau : r;
}

// u.x v.y - u.y v.x
float flat_cross(Vector u, Vector v) { return u.x * v.y - u.y * v.x; }
// u.x v.x + u.y v.y
float flat_dot(Vector u, Vector v) { return u.x * v.x + u.y * v.y; }

// False for a NaN v, which fillet_between relies on to reject degenerate corners.
bool within(float v, float lo, float hi) { return lo <= v && v <= hi; }

// p moved `along` metres along d and then by the flat offset `side`; the height follows d.
Vector edge_point(Vector p, Vector d, float along, Vector side) {
  return {p.x + along * d.x + side.x, p.y + along * d.y + side.y, p.z + along * d.z};
}

}  // namespace

float Arm::angle() const { return std::atan2(direction.y, direction.x); }

// The floor keeps a zero vector at zero instead of dividing by zero.
Vector normalized(Vector v) {
  const float l = std::fmax(std::sqrt(v.x * v.x + v.y * v.y), 0.000001f);
  return {v.x / l, v.y / l, 0.0f};
}

std::vector<Junction> junctions(road::RoadList roads, const graph::RoadGraph& graph,
                                const JunctionSettings& settings) {
  std::vector<Junction> out;
  for (std::size_t node = 0; node < graph.nodes.size(); ++node) {
    // Degree only preselects: roads too short for min_arm give no arm, so junction_at may still
    // return nothing.
    if (graph.degree(node) <= 2) continue;
    if (auto j = junction_at(roads, graph, node, graph.nodes[node], settings)) {
      out.push_back(std::move(*j));
    }
  }
  return out;
}

std::optional<Junction> junction_at(road::RoadList roads, const graph::RoadGraph& graph,
                                    std::size_t node, Vector c, const JunctionSettings& settings) {
  Junction j;
  j.roads = graph.roads_at(node);
  j.arms = arms_at(roads, j.roads, c, settings);
  const std::size_t n = j.arms.size();
  if (n < 3) return std::nullopt;
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo pairs the last arm with the first, closing the circle.
    if (auto f = fillet_between(j.arms, i, (i + 1) % n, c, settings)) j.fillets.push_back(*f);
  }
  j.outline = build_outline(j.arms, j.fillets, settings);
  j.node = node;
  j.center = c;
  return j;
}

std::vector<Arm> arms_at(road::RoadList roads, const std::vector<std::size_t>& road_indices,
                         Vector c, const JunctionSettings& settings) {
  std::vector<Arm> arms;
  for (const std::size_t r : road_indices) {
    if (r >= roads.size()) continue;
    const road::Geometry& road = roads[r];
    const auto nearest = road.nearest(c);
    if (!nearest) continue;
    const float m = nearest->station;
    const auto here = road.point_at(m);
    if (!here) continue;
    const Vector p = here->position;
    const auto add_arm = [&](float station) {
      if (const auto q = road.point_at(station)) {
        arms.push_back({r, road.width, p, normalized(q->position - p)});
      }
    };
    // A road passing through gives two arms, one ending here gives one. With length 100, station
    // 40, min_arm 10 and arm_probe 15, the probes sit at 55 and 25. The min keeps a probe on the
    // road when less than arm_probe remains.
    const float rest = road.length() - m;
    if (rest >= settings.min_arm) add_arm(m + std::min(rest, settings.arm_probe));
    if (m >= settings.min_arm) add_arm(m - std::min(m, settings.arm_probe));
  }
  std::stable_sort(arms.begin(), arms.end(), [](const Arm& a, const Arm& b) {
    return common::total_less(a.angle(), b.angle());
  });
  return arms;
}

std::optional<Fillet> fillet_between(const std::vector<Arm>& arms, std::size_t i, std::size_t j,
                                     Vector c, const JunctionSettings& settings) {
  if (i >= arms.size() || j >= arms.size()) return std::nullopt;
  const Arm& ai = arms[i];
  const Arm& aj = arms[j];
  // Two arms of one road are its two directions through the node; no corner is built between them.
  if (ai.road == aj.road) return std::nullopt;

  // Wrapping matters across the -pi/pi seam: angles 3.0 and -3.0 give -6.0, which becomes about
  // 0.283.
  const float g = wrap_tau(aj.angle() - ai.angle());
  if (!within(g, settings.min_angle, settings.max_angle)) return std::nullopt;

  const Vector pi = ai.point, di = ai.direction;
  const Vector pj = aj.point, dj = aj.direction;
  const float wi = ai.width, wj = aj.width;
  // The left edge of arm i and the right edge of arm j meet at the corner k.
  const Vector a{pi.x + wi * -di.y, pi.y + wi * di.x, pi.z};
  const Vector b{pj.x + wj * dj.y, pj.y + wj * -dj.x, pj.z};
  // Crossing with dj removes the unknown along arm j. For arms along +x and +y from the origin,
  // both of width 9, a = (0, 9), b = (9, 0), t = 9 and k = (9, 9). Parallel arms divide by zero,
  // and the non-finite setbacks then fail the range checks below.
  const float t = flat_cross(b - a, dj) / flat_cross(di, dj);
  const Vector k = a + di * t;

  if (road::flat_distance(k, c) > settings.max_corner) return std::nullopt;

  const float half_tan = std::tan(g / 2.0f);
  // Until max_radius caps it, the setback radius / half_tan equals radius_factor at every angle.
  // Above pi the tangent is negative, and so is the radius.
  const float radius = std::fmin(settings.max_radius, settings.radius_factor * half_tan);
  if (g >= settings.arc_angle && radius >= settings.min_radius) {
    const float setback = radius / half_tan;
    const Vector ti = k + di * setback;
    const Vector tj = k + dj * setback;
    const float si = flat_dot(ti - pi, di);
    const float sj = flat_dot(tj - pj, dj);
    if (within(si, settings.min_setback, settings.max_setback) &&
        within(sj, settings.min_setback, settings.max_setback)) {
      const Vector bisector = normalized(di + dj);
      // In the example above, radius 6 gives tangent points (15, 9) and (9, 15) and a centre at
      // (15, 15).
      const float reach = radius / std::sin(g / 2.0f);
      const Vector center{k.x + bisector.x * reach, k.y + bisector.y * reach, k.z};
      return Fillet{i, j, ti, tj, center, radius};
    }
  }

  // Also reached when an arc's tangent points fall out of range. A negative value means the corner
  // lies behind the arm's point.
  if (within(flat_dot(k - pi, di), 0.0f, settings.max_setback) &&
      within(flat_dot(k - pj, dj), 0.0f, settings.max_setback)) {
    return Fillet{i, j, k, k, k, 0.0f};
  }
  return std::nullopt;
}

std::vector<OutlinePoint> build_outline(const std::vector<Arm>& arms,
                                        const std::vector<Fillet>& fillets,
                                        const JunctionSettings& settings) {
  std::vector<OutlinePoint> outline;
  for (std::size_t j = 0; j < arms.size(); ++j) {
    const Vector p = arms[j].point, d = arms[j].direction;
    const float w = arms[j].width;
    const auto q = std::find_if(fillets.begin(), fillets.end(), [j](const Fillet& f) { return f.to == j; });
    const auto r = std::find_if(fillets.begin(), fillets.end(), [j](const Fillet& f) { return f.from == j; });
    const bool has_q = q != fillets.end();
    const bool has_r = r != fillets.end();
    const bool arc = has_r && r->radius > 0.0f;
    // The right edge ends at the corner shared with the previous arm, the left edge at the one
    // shared with the next.
    const float a = has_q ? flat_dot(q->end - p, d) : settings.mouth;
    const float b = has_r ? flat_dot(r->start - p, d) : settings.mouth;

    const Vector right{d.y, -d.x, 0.0f};
    const Vector left{-d.y, d.x, 0.0f};
    outline.push_back({edge_point(p, d, a, right * w), right, w, false});
    outline.push_back({edge_point(p, d, b, left * w), left, w, arc});

    if (!arc) continue;
    const Vector cc = r->center;
    const float a0 = std::atan2(r->start.y - cc.y, r->start.x - cc.x);
    const float a1 = std::atan2(r->end.y - cc.y, r->end.x - cc.x);
    // Takes the short way round, in -pi .. pi. From a0 = -pi/2 to a1 = pi the sweep is -pi/2, not
    // 3pi/2: the arc bends clockwise although the outline runs counter-clockwise.
    const float sweep = wrap_tau(a1 - a0 + kPi) - kPi;
    const float parts = static_cast<float>(settings.arc_segments);
    // Both arc ends are already edge points of the two arms, so 4 segments add 3 points, and 0 or
    // 1 add none.
    for (std::size_t s = 1; s < settings.arc_segments; ++s) {
      const float angle = a0 + static_cast<float>(s) * sweep / parts;
      const Vector pos{cc.x + r->radius * std::cos(angle), cc.y + r->radius * std::sin(angle), cc.z};
      // The arc's centre lies outside the paving, so the outward normal points toward it.
      outline.push_back({pos, normalized(cc - pos), w, true});
    }
  }
  return outline;
}

}  // namespace wayweave::junction
