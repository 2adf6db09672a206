// Scenery props and spans: the order of the prop groups, the open-country groups and the
// settling of every prop onto the dunes.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/numeric.h"
#include "world/hash.h"
#include "world/roadside.h"
#include "world/scenery.h"
#include "world/settlements.h"
#include "world/spatial_grid.h"
#include "world/world.h"

namespace world::scenery {
namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
// Each group hashes its own seed with a counter, so extra draws in one group leave the numbers of
// the others unchanged. Changing a seed or a counter step deals that group anew.
constexpr uint32_t kRockFieldSeed = 0x36fbef9fu;
constexpr uint32_t kBoulderSeed = 0xde0497bdu;
constexpr uint32_t kChasmRockSeed = 0xe162c24fu;
constexpr uint32_t kBoneSeed = 0xd67cbaa9u;

// Sizes are in metres and yaw in radians, since the fields go into a Prop unchanged.
struct Landmark {
  Point position;
  float radius, height, yaw;
  PropKind kind;
};

constexpr std::array<Landmark, 10> kLandmarks{{
    {{2200, 7200}, 90, 260, 5.39048f, PropKind::Butte},
    {{2500, 7600}, 70, 210, 1.61522f, PropKind::Butte},
    {{-3000, 6500}, 420, 160, 0.707221f, PropKind::Mesa},
    {{5200, -3800}, 380, 140, 4.45053f, PropKind::Mesa},
    {{9000, 300}, 110, 230, 1.59368f, PropKind::Butte},
    {{-9800, 5200}, 450, 190, 2.69825f, PropKind::Mesa},
    {{-15500, -4200}, 120, 240, 0.280889f, PropKind::Butte},
    {{19500, 13500}, 500, 200, 1.12683f, PropKind::Mesa},
    {{4200, 14200}, 95, 280, 1.49150f, PropKind::Butte},
    {{-2500, -9500}, 480, 170, 2.06983f, PropKind::Mesa},
}};

Point flat(Vector v) { return {v.x, v.y}; }

// Number of steps k >= 0 with k < ceil(extent / step).
int64_t steps(float extent, float step) {
  // An extent of 8080 with step 62 gives 130.3, hence 131 steps. A negative extent gives zero, so
  // the callers' loops simply do not run.
  return std::max<int64_t>(0, common::saturating_cast<int64_t>(std::ceil(extent / step)));
}

}  // namespace

// A landmark whose ground is not open is dropped, not moved, and later entries close up in the
// list. The z of 0 is a placeholder until settle runs.
void landmarks(const Site& site, std::vector<Prop>& props) {
  for (const Landmark& l : kLandmarks) {
    if (!site.open_ground(l.position, l.radius, 150.0f)) continue;
    props.push_back({l.position[0], l.position[1], 0.0f, l.radius, l.height, l.yaw, l.kind});
  }
}

// Walks a 24 by 20 grid of 2100 m cells and tries one jittered mesa or butte in each. Whether a
// rock fits depends on what is already in props, so both the call order and the loop order shape
// the result.
void rock_field(const Site& site, std::vector<Prop>& props) {
  for (uint32_t j = 0; j < 20; ++j) {
    for (uint32_t i = 0; i < 24; ++i) {
      // Each cell owns seven counter values: the first uses 11 to 17, the next 18 to 24. As they
      // follow from the cell and not from a running count, a rejected cell does not shift the
      // draws of the rest.
      const uint32_t n = 10u + 7u * (24u * j + i);
      const auto u = [n](uint32_t k) { return unit_hash(kRockFieldSeed, n + k); };
      const Point p{-26000.0f + 2100.0f * (static_cast<float>(i) + u(2)),
                    -20000.0f + 2100.0f * (static_cast<float>(j) + u(3))};
      const bool mesa = u(4) < 0.45f;
      const float radius = mesa ? 150.0f + 230.0f * u(5) : 40.0f + 60.0f * u(5);
      const float height = mesa ? 60.0f + 110.0f * u(6) : 60.0f + 120.0f * u(6);
      const float yaw = kTau * u(7);
      const bool crowded = std::any_of(props.begin(), props.end(), [&](const Prop& q) {
        // The comparison includes equality: radii of 90 and 100 need more than 390 m between
        // centres.
        return distance(p, {q.x, q.y}) <= (q.radius + radius) + 200.0f;
      });
      if (crowded) continue;
      // Keeps about half of the cells. The three tests only reject and consume no counter, so
      // their order affects cost, not the outcome.
      if (!(u(1) < 0.5f)) continue;
      if (!site.open_ground(p, radius, 160.0f)) continue;
      props.push_back({p[0], p[1], 0.0f, radius, height, yaw, mesa ? PropKind::Mesa : PropKind::Butte});
    }
  }
}

// Tries 90 cluster centres with up to 18 rocks each. Other props are not consulted, so rocks may
// stand close to or inside them.
void boulder_clusters(const Site& site, std::vector<Prop>& props) {
  const World& world = site.world();
  const Point bone_flats = flat(world.place(place_kind::bone_flats, 0).centre);
  const auto u = [](uint32_t k) { return unit_hash(kBoulderSeed, k); };
  uint32_t m = 0;
  for (int attempt = 0; attempt < 90; ++attempt) {
    const Point c{52000.0f * u(m + 1) - 26000.0f, 42000.0f * u(m + 2) - 20000.0f};
    // A rejected centre uses two draws and an accepted one 2 + 18 * 5 = 92, so a change that
    // closes or opens a centre deals all later clusters anew.
    m += 2;
    if (!site.open_ground(c, 60.0f, 40.0f)) continue;
    for (int rock = 0; rock < 18; ++rock) {
      const uint32_t m0 = m;
      const float a = kTau * u(m0 + 1);
      // The square root spreads rocks evenly over the disc: a draw of 0.25 gives 80 m, half the
      // radius, which encloses a quarter of the area.
      const float d = 160.0f * std::sqrt(u(m0 + 2));
      const Point p{c[0] + std::cos(a) * d, c[1] + std::sin(a) * d};
      const float r = 1.5f + 5.5f * u(m0 + 3);
      const float height = r * lerp(0.7f, 1.8f, u(m0 + 4));
      const float yaw = kTau * u(m0 + 5);
      // The counter moves on before the tests below, so a rejected rock leaves its neighbours'
      // draws alone.
      m = m0 + 5;
      if (!site.road_index().clear(p, r + 14.0f)) continue;
      if (site.keepout_hit(p, r)) continue;
      if (site.place_hit(p, r, 40.0f)) continue;
      // Keeps a ring 900 m from the centre of the flats free: a rock of radius 5 is dropped
      // between 835 and 965 m.
      if (std::fabs(distance(p, bone_flats) - 900.0f) < r + 60.0f) continue;
      if (site.in_chasm(p, r + 120.0f)) continue;
      props.push_back({p[0], p[1], 0.0f, r, height, yaw, PropKind::Rock});
    }
  }
}

// One running counter serves all chasms, sides and ends, so the visiting order, west before east
// and south before north, is part of the result.
void chasm_rocks(const Site& site, std::vector<Prop>& props) {
  const auto u = [](uint32_t k) { return unit_hash(kChasmRockSeed, k); };
  uint32_t m = 0;
  for (const Chasm& chasm : site.world().chasms) {
    // Boulders along the west and east rims, leaving The Gap's crossing free.
    const float y0 = chasm.min_y - 40.0f;
    const int64_t rows = steps((chasm.max_y + 40.0f) - y0, 62.0f);
    for (int64_t k = 0; k < rows; ++k) {
      const float y = y0 + 62.0f * static_cast<float>(k);
      // Rows with y from 580 to 1420 are skipped before anything is drawn, so they use no counter
      // values.
      if (std::fabs(y - 1000.0f) <= 420.0f) continue;
      for (const auto& [edge, side] : {std::pair{chasm.min_x, -1.0f}, std::pair{chasm.max_x, 1.0f}}) {
        const uint32_t m0 = m;
        const float r = 30.0f + 16.0f * u(m0 + 1);
        // The side sign points away from the chasm, and adding r leaves 6 to 24 m between the edge
        // and the boulder's near side.
        const float x = edge + side * ((6.0f + 18.0f * u(m0 + 2)) + r);
        if (!site.road_index().clear({x, y}, r + 6.0f)) {
          // A blocked spot uses three draws and a kept one four. If the first west spot is
          // blocked, the east side starts at draw 4 instead of 5.
          m = m0 + 3;
          continue;
        }
        props.push_back({x, y, 0.0f, r, 24.0f + 36.0f * u(m0 + 3), kTau * u(m0 + 4), PropKind::Boulder});
        m = m0 + 4;
      }
    }
    // Boulders beyond the south and north ends, wherever they fall.
    const int64_t columns = steps((chasm.max_x + 1.0f) - chasm.min_x, 60.0f);
    for (int64_t k = 0; k < columns; ++k) {
      const float x = chasm.min_x + 60.0f * static_cast<float>(k);
      props.push_back({x, chasm.min_y - 45.0f, 0.0f, 34.0f + 12.0f * u(m + 1), 30.0f + 25.0f * u(m + 2),
                       kTau * u(m + 3), PropKind::Boulder});
      props.push_back({x, chasm.max_y + 45.0f, 0.0f, 34.0f + 12.0f * u(m + 4), 30.0f + 25.0f * u(m + 5),
                       kTau * u(m + 6), PropKind::Boulder});
      m += 6;
    }
  }
}

void bones(const Site& site, std::vector<Prop>& props) {
  const Point c = flat(site.world().place(place_kind::bone_flats, 0).centre);
  const auto u = [](uint32_t k) { return unit_hash(kBoneSeed, k); };
  uint32_t m = 0;
  for (uint32_t i = 0; i < 18; ++i) {
    const uint32_t m0 = m;
    const float a = (static_cast<float>(i) / 18.0f) * kTau + (0.24f * u(m0 + 1) - 0.12f);
    const float d = 1800.0f + 900.0f * u(m0 + 2);
    const Point p{c[0] + std::cos(a) * d, c[1] + std::sin(a) * d};
    if (!site.road_index().clear(p, 36.0f) || site.keepout_hit(p, 6.0f)) {
      // The height and yaw of a blocked slot are not drawn, so the next slot starts two values on
      // instead of four.
      m = m0 + 2;
      continue;
    }
    props.push_back({p[0], p[1], 0.0f, 4.0f, 18.0f + 14.0f * u(m0 + 3), kTau * u(m0 + 4), PropKind::Bone});
    m = m0 + 4;
  }
}

// Overwrites z whatever it held, so the pass can be repeated with other dunes.
void settle(std::vector<Prop>& props, const std::vector<Dune>& dunes) {
  // The profile of dune_height with each dune's rotation worked out once, and the dunes
  // bucketed by cell. A dune cannot cover a point more than 1% beyond its longer
  // half-axis in x or y (the rounding of the rotation is far below that), so a prop only
  // looks at the dunes listed in its cell; dunes too large for the grid are looked at by
  // every prop. The highest profile does not depend on the visiting order.
  struct Profile {
    Dune d;
    float c, s;
  };
  constexpr float kCell = 400.0f;
  constexpr float kMaxReach = 4000.0f;
  std::vector<Profile> profiles;
  profiles.reserve(dunes.size());
  SpatialGrid grid(kCell);
  std::vector<std::size_t> everywhere;
  for (std::size_t i = 0; i < dunes.size(); ++i) {
    const Dune& d = dunes[i];
    profiles.push_back({d, std::cos(d.angle), std::sin(d.angle)});
    const float reach = 1.01f * std::fmax(std::fabs(d.a), std::fabs(d.b));
    // Half-axes of 300 give a reach of 303 and go into the grid; 9000 gives 9090 and goes to the
    // list for every prop, as does an infinite reach.
    if (std::isfinite(d.x) && std::isfinite(d.y) && reach <= kMaxReach) {
      grid.add(i, d.x, d.y, reach);
    } else {
      everywhere.push_back(i);
    }
  }
  // Starting from 0 keeps flat ground as the floor, so a dune of negative height cannot sink a
  // prop.
  const auto height = [&](const Prop& prop, const std::vector<std::size_t>& list, float best) {
    for (const std::size_t i : list) {
      const Profile& f = profiles[i];
      best = std::fmax(best, dune_profile(f.d, f.c, f.s, prop.x - f.d.x, prop.y - f.d.y));
    }
    return best;
  };
  for (Prop& prop : props) {
    float best = height(prop, everywhere, 0.0f);
    if (const std::vector<std::size_t>* cell = grid.cell_at(prop.x, prop.y)) best = height(prop, *cell, best);
    prop.z = best;
  }
}

// The call order fixes the order of the list, and rock_field needs the landmarks placed first.
// settle comes last because it lifts only the props already listed; spans pass it by.
std::pair<std::vector<Prop>, std::vector<Span>> Site::props(const std::vector<Dune>& dunes) const {
  std::vector<Prop> props;
  std::vector<Span> spans;
  landmarks(*this, props);
  rock_field(*this, props);
  boulder_clusters(*this, props);
  roadside_scatter(*this, props);
  billboards(*this, props);
  power_lines(*this, props, spans);
  overpasses(*this, props, spans);
  chasm_rocks(*this, props);
  town_houses(*this, props);
  town_palms(*this, props);
  wreck_part(*this, props);
  crash_trail(*this, props);
  observatory_grounds(*this, props);
  jackal_camp(*this, props);
  runway_buildings(*this, props);
  bones(*this, props);
  outposts(*this, props, spans);
  settle(props, dunes);
  return {std::move(props), std::move(spans)};
}

}  // namespace world::scenery
