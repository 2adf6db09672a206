// Roadside scatter, billboards, power lines and overpasses.

#include "world/roadside.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "common/numeric.h"
#include "world/hash.h"
#include "world/scenery.h"
#include "world/world.h"

namespace world::scenery {
namespace {

// Places props and cables by walking stations along a road: each group asks the road for the point
// and direction at a station, moves sideways by the road's width plus a clearance, and appends the
// result if the Site's tests accept the spot. Directions are used as unit vectors in the plane,
// with (d.y, -d.x) as the right-hand side. The groups share no state and never read the lists they
// fill, so the order of the calls changes only the order of the entries.
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

constexpr uint32_t kScatterSeed = 0xc17c334du;

// p moved along the unit direction d by `along` and to its right by `side`.
Point shifted(Vector p, Vector d, float along, float side) {
  // With p (0, 3800), d (0, 1), along -5 and side 19 the result is (19, 3795); a negative side
  // goes left.
  return {(p.x + along * d.x) + side * d.y, (p.y + along * d.y) + side * -d.x};
}

// p moved to the right of the unit direction d by `side` (left when negative).
Point right_of(Vector p, Vector d, float side) { return {p.x + side * d.y, p.y + side * -d.x}; }

// p moved to the left of the unit direction d by `side`.
Point left_of(Vector p, Vector d, float side) { return {p.x + side * -d.y, p.y + side * d.x}; }

Prop prop(Point p, float radius, float height, float yaw, PropKind kind) {
  return {p[0], p[1], 0.0f, radius, height, yaw, kind};
}

// ceil((length - tail) / step) as a count; 0 when that is not positive.
uint32_t station_count(float length, float tail, float step) {
  // Stations at tail + k * step stay short of the road's end: length 2000, tail 250 and step 340
  // give ceil(5.15) = 6, the last at 1950. A station exactly at the end is not counted.
  return common::saturating_cast<uint32_t>(std::ceil((length - tail) / step));
}

}  // namespace

// Draws are addressed by the counter m: a cactus uses seven numbers and a rock eight, counting the
// one for the step to the next item. The counter advances whether or not the item is accepted, so
// a blocked spot leaves all later items where they were, while one more draw per item would move
// everything after it.
void roadside_scatter(const Site& site, std::vector<Prop>& props) {
  const auto u = [](uint32_t k) { return unit_hash(kScatterSeed, k); };
  uint32_t m = 0;
  for (const roads::Road road : site.world().roads) {
    if (road.id == RoadId::Runway) continue;
    const bool track = road.id == RoadId::CrashTrack;
    const float s = track ? 40.0f : 26.0f;
    const float reach = track ? 180.0f : 520.0f;
    const float length = road.length();
    // The cap on items is the number of shortest steps that fit: 3000 m at spacing 26 gives
    // floor(3000 / 15.6) = 192. Rejected items count towards it too.
    const uint32_t n = common::saturating_cast<uint32_t>(std::floor(length / (0.6f * s)));
    if (n == 0) continue;
    const float d0 = (road.width + 6.0f) + 6.0f;

    float t = 0.0f;
    uint32_t k = 0;
    for (;;) {
      if (t >= length) break;
      const uint32_t m0 = m;
      const RoadPoint at = road.point_at(t);
      const float q = u(m0 + 2);
      // Squaring the draw crowds items towards the road: a draw of 0.5 with reach 520 and d0 21
      // lands 151 m out, not 281.
      float o = q * q * reach + d0;
      if (u(m0 + 1) < 0.5f) o = -o;
      const float j = 16.0f * u(m0 + 3) - 8.0f;
      const float yaw = kTau * u(m0 + 5);
      float radius = 0, height = 0;
      PropKind kind = PropKind::Rock;
      if (u(m0 + 4) >= 0.5f) {
        kind = PropKind::Cactus;
        radius = 0.5f;
        height = 3.0f + 4.0f * u(m0 + 6);
        m = m0 + 6;
      } else {
        const float a = lerp(0.6f, 2.6f, u(m0 + 6));
        const float b = lerp(0.6f, 1.4f, u(m0 + 7));
        radius = a;
        height = a * b;
        m = m0 + 7;
      }
      const Point p = shifted(at.position, at.direction, j, o);
      if (site.open_ground(p, radius, 6.0f)) props.push_back(prop(p, radius, height, yaw, kind));

      k += 1;
      // Moves past the last number used, so that the step gets a draw of its own; the next item
      // then starts one after it.
      m += 1;
      t += s * lerp(0.6f, 1.4f, u(m));
      if (k == n) break;
    }
  }
}

void billboards(const Site& site, std::vector<Prop>& props) {
  for (const roads::Road road : site.world().roads) {
    if (road.id == RoadId::Ring || road.id == RoadId::Runway || road.id == RoadId::CrashTrack) continue;
    // Keeps the last 300 m free of boards: a road of 3600 m gives exactly 1, one of 3601 m gives
    // 2.
    const uint32_t count = common::saturating_cast<uint32_t>(std::ceil((road.length() - 300.0f - 900.0f) / 2400.0f));
    for (uint32_t k = 0; k < count; ++k) {
      const float t = 900.0f + 2400.0f * static_cast<float>(k);
      const RoadPoint at = road.point_at(t);
      const Point p = right_of(at.position, at.direction, (road.width + 6.0f) + 3.0f);
      // The road's own edge must pass too: at width 9 the board stands 18 m out, 9 m from that
      // edge, against the 8 m asked for.
      if (site.keepout_hit(p, 2.0f) || !site.road_index().clear(p, 8.0f)) continue;
      props.push_back(prop(p, 1.2f, 6.0f, std::atan2(-at.direction.y, -at.direction.x), PropKind::Billboard));
    }
  }
}

// Walks each highway once, remembering the last pylon so that cables are added only when the
// station directly before also got one.
void power_lines(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans) {
  struct Line {
    RoadId road;
    float side;
  };
  static constexpr std::array<Line, 4> kLines{{
      {RoadId::North, -1.0f},
      {RoadId::East, 1.0f},
      {RoadId::South, -1.0f},
      {RoadId::West, 1.0f},
  }};
  for (const Line& line : kLines) {
    const roads::Road road = site.world().road(line.road);
    const float o = (road.width + 42.0f) * line.side;
    const uint32_t count = station_count(road.length(), 250.0f, 340.0f);
    bool joined = false;  // whether the previous station got a pylon
    Point previous{};
    for (uint32_t k = 0; k < count; ++k) {
      const float t = 250.0f + 340.0f * static_cast<float>(k);
      const RoadPoint at = road.point_at(t);
      const Point p = right_of(at.position, at.direction, o);
      if (!site.road_index().clear(p, 33.0f) || site.keepout_hit(p, 3.0f) || site.in_chasm(p, 60.0f) ||
          site.place_hit(p, 3.0f, 0.0f)) {
        // Without this reset the next pylon would be cabled across the gap, for example from
        // station 590 to 1270 when 930 is blocked.
        joined = false;
        continue;
      }
      props.push_back(prop(p, 2.4f, 24.0f, std::atan2(at.direction.y, at.direction.x), PropKind::Pylon));
      if (joined) {
        spans.push_back({{previous[0], previous[1], 23.0f}, {p[0], p[1], 23.0f}, 1});
        spans.push_back({{previous[0], previous[1], 20.0f}, {p[0], p[1], 20.0f}, 1});
      }
      joined = true;
      previous = p;
    }
  }
}

void overpasses(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans) {
  struct Overpass {
    RoadId road;
    float station;
    bool broken;
  };
  static constexpr std::array<Overpass, 8> kOverpasses{{
      {RoadId::North, 3800.0f, false},
      {RoadId::North, 10300.0f, true},
      {RoadId::East, 3400.0f, true},
      {RoadId::East, 9200.0f, false},
      {RoadId::South, 4000.0f, false},
      {RoadId::South, 9800.0f, true},
      {RoadId::West, 3600.0f, true},
      {RoadId::West, 15000.0f, false},
  }};
  const RoadIndex& index = site.road_index();
  for (const Overpass& over : kOverpasses) {
    const roads::Road road = site.world().road(over.road);
    const RoadPoint at = road.point_at(over.station);
    const Vector pos = at.position;
    const Vector dir = at.direction;
    const float h = std::atan2(dir.y, dir.x);

    const float off = (road.width + 6.0f) + 4.0f;
    std::array<Point, 4> legs{};
    std::size_t n = 0;
    // Left pair first, then right, each pair 5 m before and 5 m after the station.
    for (const float s : {-1.0f, 1.0f}) {
      legs[n++] = shifted(pos, dir, -5.0f, s * off);
      legs[n++] = shifted(pos, dir, 5.0f, s * off);
    }
    bool fits = true;
    for (const Point& leg : legs) {
      if (!index.clear(leg, 7.6f) || site.keepout_hit(leg, 2.0f)) {
        fits = false;
        break;
      }
    }
    // All four legs are tested before anything is appended, so a refused overpass leaves no stray
    // legs behind.
    if (!fits) continue;
    for (const Point& leg : legs) props.push_back(prop(leg, 1.6f, 9.0f, h, PropKind::Pillar));

    const float l = off + 30.0f;
    // At width 9, l is 49, so a broken deck ends 17.15 m right of the centre line, short of the
    // right legs at 19 m.
    const float r = over.broken ? 0.35f * l : l;
    const Point deck_a = left_of(pos, dir, l);
    const Point deck_b = right_of(pos, dir, r);
    spans.push_back({{deck_a[0], deck_a[1], 9.0f}, {deck_b[0], deck_b[1], 9.0f}, 0});

    // The block's centre lies 14 m past the deck's end and its radius is 13, which leaves 1 m
    // between them. Only roads can remove it; the deck stays either way.
    const Point left = left_of(pos, dir, l + 14.0f);
    if (index.clear(left, 20.0f)) props.push_back(prop(left, 13.0f, 9.0f, h, PropKind::Block));
    if (over.broken) {
      const Point rubble = right_of(pos, dir, 0.8f * l);
      if (index.clear(rubble, 12.0f)) props.push_back(prop(rubble, 6.0f, 4.0f, h + 0.7f, PropKind::Block));
    } else {
      const Point right = right_of(pos, dir, l + 14.0f);
      if (index.clear(right, 20.0f)) props.push_back(prop(right, 13.0f, 9.0f, h, PropKind::Block));
    }
  }
}

}  // namespace world::scenery
