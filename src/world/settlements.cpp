// The settlements: town, crash site, observatory, camp, runway and outposts.

#include "world/settlements.h"

#include <cmath>
#include <numbers>

#include "world/hash.h"
#include "world/layout.h"
#include "world/world.h"

namespace world::scenery {
namespace {

// Builds the props of each settlement as offsets from an anchor: a place's centre, the crashed
// ship or a station on the runway. Most groups collect entries in local coordinates and pass them
// to Site::hand_placed, or to road_placed where keep-outs must not count; the others test and
// append props themselves. Sizes and angles come from fixed tables or from hashes of a seed and a
// draw number, so no random state passes between groups. What they share is the growing prop list,
// and town_palms reads it back, so its result depends on what ran before it.
constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// One seed per hashed group. Draw numbers start at 1 in each group, so two groups with the same
// seed would get the same sequence.
constexpr uint32_t kPalmSeed = 0x01495151u;
constexpr uint32_t kTrailSeed = 0xf3051f19u;
constexpr uint32_t kCampSeed = 0x6be305fdu;

Vector centre_of(const Site& site, uint16_t kind) { return site.world().place(kind, 0).centre; }

// Appends at origin + offset each entry whose disc keeps `radius + 6` off the roads;
// keep-outs are not consulted.
void road_placed(const Site& site, std::vector<Prop>& props, Vector origin, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    const Point p{origin.x + e.offset[0], origin.y + e.offset[1]};
    if (site.road_index().clear(p, e.radius + 6.0f)) {
      props.push_back({p[0], p[1], 0.0f, e.radius, e.height, e.yaw, e.kind});
    }
  }
}

// Whether every keep-out has radius + r <= its distance from p.
bool keepouts_free(const Site& site, Point p, float r) {
  for (const Keepout& k : site.keepouts()) {
    // Discs that just touch count as free. The negated <= also makes a NaN distance count as
    // taken, which a plain > would let through.
    if (!(k.radius + r <= distance(p, k.position))) return false;
  }
  return true;
}

}  // namespace

// The first eight rows form a ring 86 to 95 m out; the last two stand behind it at 150 m.
const std::array<TownHouse, 10>& town() {
  static const std::array<TownHouse, 10> table{{
      {0.45f, 88, 13, 8},
      {1.2f, 92, 11, 6},
      {2.0f, 86, 12, 9},
      {2.7f, 95, 10, 7},
      {3.6f, 90, 13, 6},
      {4.3f, 88, 10, 7},
      {5.1f, 94, 12, 8},
      {5.8f, 86, 9, 6},
      {1.0f, 150, 9, 6},
      {3.9f, 150, 10, 6},
  }};
  return table;
}

void town_houses(const Site& site, std::vector<Prop>& props) {
  std::vector<Entry> entries;
  // Ten houses plus the tower, the well and the pump.
  entries.reserve(13);
  for (const TownHouse& h : town()) {
    entries.push_back({PropKind::House, {h.distance * std::cos(h.angle), h.distance * std::sin(h.angle)}, h.radius,
                       h.height, h.angle});
  }
  // 135 m from the centre at 2.35 rad, between the two houses at 150 m and the inner ring.
  entries.push_back({PropKind::Tower, {-94.86626f, 96.04891f}, 4.0f, 20.0f, 0.0f});
  entries.push_back({PropKind::Well, {26.0f, -26.0f}, 2.2f, 1.4f, 0.0f});
  entries.push_back({PropKind::FuelPump, {-24.0f, 42.0f}, 1.4f, 3.2f, -0.8f});
  const Vector c = centre_of(site, place_kind::last_pump);
  site.hand_placed(props, c.x, c.y, entries);
}

// Makes 40 attempts, not 40 palms: a rejected spot is not retried. Accepted palms join props at
// once, so later attempts keep clear of them too. Call it after the groups the palms must avoid.
void town_palms(const Site& site, std::vector<Prop>& props) {
  const auto u = [](uint32_t k) { return unit_hash(kPalmSeed, k); };
  const Vector c = centre_of(site, place_kind::last_pump);
  uint32_t m = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    // Draws are numbered by a running count: a rejected attempt uses two, an accepted one four. If
    // the first attempt fails, the second reads draws 3 to 6 and the third starts at 7. Any change
    // that flips one rejection therefore moves all later palms.
    const uint32_t m0 = m;
    const float a = kTau * u(m0 + 1);
    const float d = 34.0f + 156.0f * u(m0 + 2);
    const float dx = d * std::cos(a);
    const float dy = d * std::sin(a);
    const Point p{c.x + dx, c.y + dy};
    // Must come before the rejection test, or a rejected attempt would repeat the same spot until
    // the loop ends.
    m = m0 + 2;

    bool crowded = false;
    for (const Prop& other : props) {
      if (distance({other.x, other.y}, p) <= other.radius + 4.0f) {
        crowded = true;
        break;
      }
    }
    // The dx and dy limits keep a cross of two 40 m wide strips through the town centre free of
    // palms.
    if (crowded || std::fabs(dx) < 20.0f || std::fabs(dy) < 20.0f || !site.road_index().clear(p, 8.0f) ||
        site.keepout_hit(p, 2.0f)) {
      continue;
    }
    props.push_back({p[0], p[1], 0.0f, 0.6f, 9.0f + 6.0f * u(m0 + 3), kTau * u(m0 + 4), PropKind::Palm});
    m = m0 + 4;
  }
}

// Appended directly, with no test against roads, keep-outs or other props.
void wreck_part(const Site& site, std::vector<Prop>& props) {
  const Vector ship = layout::crash_wreck(site.world());
  props.push_back({ship.x + -9.0f, ship.y + -6.0f, 0.0f, 6.0f, 5.0f, 0.6f, PropKind::WreckPart});
}

void crash_trail(const Site& site, std::vector<Prop>& props) {
  const auto u = [](uint32_t k) { return unit_hash(kTrailSeed, k); };
  std::vector<Entry> entries;
  entries.reserve(14);
  for (uint32_t k = 0; k < 14; ++k) {
    // Each piece owns four draws, 4k + 1 to 4k + 4, so changing one piece leaves the others' draws
    // alone.
    const uint32_t m = 4 * k;
    // Distance down the trail: 24 m for the first piece, 167 m for the last. The sideways scatter
    // a stays within 10 m of the line.
    const float b = static_cast<float>(11 * k + 24);
    const float a = 20.0f * u(m + 1) - 10.0f;
    // The trail runs along (-0.78, -0.62), with (0.62, -0.78) at right angles to it. Both are very
    // nearly unit length, so a and b read as metres.
    const Point offset{a * 0.62f + b * -0.78f, a * -0.78f + b * -0.62f};
    entries.push_back({k % 4 == 0 ? PropKind::Boxes : PropKind::Rock, offset, lerp(0.8f, 2.2f, u(m + 2)),
                       lerp(0.8f, 2.0f, u(m + 3)), kTau * u(m + 4)});
  }
  const Vector ship = layout::crash_wreck(site.world());
  site.hand_placed(props, ship.x, ship.y, entries);
}

void observatory_grounds(const Site& site, std::vector<Prop>& props) {
  static const std::array<Entry, 5> kGrounds{{
      {PropKind::Dome, {32.0f, 74.0f}, 11.0f, 15.0f, 0.0f},
      {PropKind::House, {-78.0f, 62.0f}, 9.0f, 6.0f, 0.4f},
      {PropKind::House, {82.0f, -64.0f}, 8.0f, 5.0f, -0.3f},
      {PropKind::Tower, {-60.0f, -90.0f}, 3.0f, 26.0f, 0.0f},
      {PropKind::Butte, {70.0f, 360.0f}, 120.0f, 70.0f, 0.9f},
  }};
  const Vector c = centre_of(site, place_kind::observatory);
  site.hand_placed(props, c.x, c.y, kGrounds);
}

void jackal_camp(const Site& site, std::vector<Prop>& props) {
  const auto u = [](uint32_t k) { return unit_hash(kCampSeed, k); };
  std::vector<Entry> entries;
  for (uint32_t i = 0; i < 14; ++i) {
    // Fans the tents from -2.3 to 2.3 rad, leaving the side around pi, where the gateway is, open.
    const float a = static_cast<float>(i) / 13.0f * 4.6f - 2.3f;
    const float d = 195.0f + 55.0f * u(i + 1);
    entries.push_back({PropKind::Tent, {d * std::cos(a), d * std::sin(a)}, 5.5f, 4.5f, a});
  }
  for (uint32_t q = 0; q < 150; ++q) {
    // Posts stand 2.4 degrees apart, about 12.1 m at 290 m, so neighbouring discs of radius 6.4
    // overlap and the wall has no gaps.
    const float a = static_cast<float>(q) / 150.0f * kTau;
    // Drops the 15 posts from q = 68 to 82, those within about 0.32 rad of pi.
    if (std::cos(a) < -0.95f) continue;  // the gateway
    // Continues the draw numbers after the tents: the first post has n = 14 and reads draw 15.
    // Counting happens before road_placed filters, so a post lost to a road does not change the
    // heights of the rest.
    const auto n = static_cast<uint32_t>(entries.size());
    entries.push_back(
        {PropKind::Palisade, {290.0f * std::cos(a), 290.0f * std::sin(a)}, 6.4f, 5.0f + 2.5f * u(n + 1), a});
  }
  // The gate towers stand on the palisade circle, 0.34 rad either side of pi, just outside the
  // gap.
  entries.push_back({PropKind::Tower, {-273.39886f, 96.71120f}, 3.0f, 16.0f, 0.0f});
  entries.push_back({PropKind::Tower, {-273.39886f, -96.71126f}, 3.0f, 16.0f, 0.0f});
  road_placed(site, props, centre_of(site, place_kind::jackal_den), entries);
}

void runway_buildings(const Site& site, std::vector<Prop>& props) {
  struct Building {
    float station, lateral, radius;
    PropKind kind;
    float height;
  };
  static constexpr std::array<Building, 4> kBuildings{{
      {1500.0f, -140.0f, 22.0f, PropKind::House, 14.0f},
      {2600.0f, -140.0f, 22.0f, PropKind::House, 14.0f},
      {2050.0f, -100.0f, 5.0f, PropKind::Tower, 24.0f},
      {5200.0f, -150.0f, 22.0f, PropKind::House, 12.0f},
  }};
  const roads::Road road = site.world().road(RoadId::Runway);
  for (const Building& b : kBuildings) {
    const RoadPoint at = road.point_at(b.station);
    const Vector d = at.direction;
    // (d.y, -d.x) points right of the runway's direction, so the negative laterals put the
    // buildings on its left. Heading along +x, a lateral of -140 gives y + 140.
    const Point p{at.position.x + b.lateral * d.y, at.position.y + b.lateral * -d.x};
    if (!site.road_index().clear(p, b.radius + 6.0f) || !keepouts_free(site, p, b.radius)) continue;
    props.push_back({p[0], p[1], 0.0f, b.radius, b.height, std::atan2(d.y, d.x), b.kind});
  }
}

// Depends on n alone, so an outpost keeps its yaw when others are added or reordered. The unsigned
// product wraps by design of the type.
float outpost_yaw(uint16_t n) {
  const uint32_t h = common::lowbias32((static_cast<uint32_t>(n) * 0x9e3779b9u + 0x9b571888u) ^ 0x85ebca6bu);
  return kTau * common::hash_unit(h);
}

// yb turns entries in place; the offsets do not rotate with it. Round or upright pieces mostly
// take yaw 0.
std::vector<Entry> outpost_layout(uint8_t type, float yb) {
  switch (type) {
    case 0:
      return {
          {PropKind::House, {40.0f, 30.0f}, 12.0f, 6.0f, yb},
          {PropKind::FuelPump, {10.0f, -30.0f}, 1.4f, 3.2f, yb},
          {PropKind::FuelPump, {-10.0f, -30.0f}, 1.4f, 3.2f, yb},
          {PropKind::Block, {0.0f, -30.0f}, 9.0f, 6.5f, yb},
          {PropKind::Boxes, {-55.0f, 20.0f}, 3.0f, 2.0f, yb + 0.8f},
          {PropKind::Boxes, {-62.0f, 34.0f}, 3.0f, 2.0f, yb - 0.4f},
          {PropKind::Tower, {60.0f, -40.0f}, 3.5f, 16.0f, 0.0f},
      };
    case 1: {
      std::vector<Entry> entries;
      for (int k = 0; k < 9; ++k) {
        const float a = static_cast<float>(k) * kTau / 9.0f;
        entries.push_back({PropKind::Tent, {55.0f * std::cos(a), 55.0f * std::sin(a)}, 5.0f, 4.5f, a});
      }
      entries.push_back({PropKind::House, {0.0f, 0.0f}, 10.0f, 7.0f, yb});
      entries.push_back({PropKind::Boxes, {90.0f, 10.0f}, 3.0f, 2.0f, yb});
      return entries;
    }
    case 2:
      return {
          {PropKind::Pylon, {0.0f, 0.0f}, 2.4f, 70.0f, yb},
          {PropKind::House, {30.0f, -18.0f}, 7.0f, 4.0f, yb},
          {PropKind::Dome, {-28.0f, 20.0f}, 6.0f, 6.0f, 0.0f},
      };
    case 3: {
      std::vector<Entry> entries;
      // Six houses in a row from x = -60 to 60, 24 m apart, which leaves 4 m between their discs.
      for (int i = 0; i < 6; ++i) {
        entries.push_back({PropKind::House, {-60.0f + 24.0f * static_cast<float>(i), 40.0f}, 10.0f, 5.0f, yb});
      }
      entries.push_back({PropKind::Billboard, {0.0f, -40.0f}, 1.2f, 6.0f, yb});
      entries.push_back({PropKind::Palm, {-80.0f, 0.0f}, 0.6f, 12.0f, 0.0f});
      entries.push_back({PropKind::Palm, {80.0f, 6.0f}, 0.6f, 11.0f, 0.0f});
      entries.push_back({PropKind::Boxes, {30.0f, -10.0f}, 3.0f, 2.0f, yb + 0.5f});
      return entries;
    }
    case 4:
      return {
          {PropKind::Boulder, {0.0f, 90.0f}, 60.0f, 40.0f, yb},
          {PropKind::Boulder, {70.0f, 60.0f}, 45.0f, 30.0f, yb},
          {PropKind::Rock, {-30.0f, 20.0f}, 6.0f, 5.0f, 0.0f},
          {PropKind::Rock, {20.0f, 0.0f}, 4.0f, 4.0f, 0.0f},
          {PropKind::Block, {-70.0f, -30.0f}, 8.0f, 7.0f, yb},
          {PropKind::Tower, {-40.0f, 60.0f}, 3.0f, 22.0f, 0.0f},
      };
    case 5:
      return {
          {PropKind::Tower, {0.0f, 0.0f}, 6.0f, 30.0f, 0.0f},
          {PropKind::Well, {25.0f, -10.0f}, 2.2f, 1.4f, 0.0f},
          {PropKind::House, {-30.0f, 25.0f}, 8.0f, 5.0f, yb},
          {PropKind::Palm, {20.0f, 30.0f}, 0.6f, 10.0f, 0.0f},
      };
    // An unknown type yields no entries, so such an outpost adds nothing.
    default:
      return {};
  }
}

void outposts(const Site& site, std::vector<Prop>& props, std::vector<Span>& spans) {
  // Where the three guy wires of a radio mast are anchored, from the mast's foot.
  static constexpr std::array<Point, 3> kGuys{{
      {41.44774f, 17.52382f},
      {-36.05146f, 26.93125f},
      {-5.04687f, -44.71609f},
  }};
  const World& world = site.world();
  for (const Outpost& outpost : world.outposts) {
    const Vector c = world.place(outpost.place_kind, outpost.place_index).centre;
    // place_index numbers outposts only within the outpost kind. Those at any other kind of place
    // all use the yaw of number 0.
    const uint16_t n = outpost.place_kind == place_kind::outpost ? outpost.place_index : 0;
    site.hand_placed(props, c.x, c.y, outpost_layout(outpost.kind, outpost_yaw(n)));
    if (outpost.kind != 2) continue;
    // The anchors lie 45 m from the foot, 2.1 rad apart. They are fixed and do not turn with the
    // outpost's yaw.
    for (const Point& g : kGuys) {
      // Wires start 66 m up, 4 m below the top of the 70 m pylon in layout 2; change the two
      // heights together.
      spans.push_back({{c.x, c.y, c.z + 66.0f}, {c.x + g[0], c.y + g[1], c.z + 0.5f}, 1});
    }
  }
}

}  // namespace world::scenery
