/*
 * Builds the meshes of prop kinds 0 to 9 by joining simple solids, and passes kinds 10 to 19 on.
 * prop_model turns kind and variant into a seed, and the builders that vary take their proportions
 * and shades from numbered draws of it, so the same pair gives the same mesh again. A draw depends
 * on its number and not on call order: reordering calls changes nothing, while renumbering a draw
 * changes the prop's look. The pylon and the water tower take no draws, so their variant has no
 * effect.
 */
#include "scene/models/props.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace scene::models {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Roughness;
using mesh::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

constexpr Rgba kSoot{0.10f, 0.09f, 0.09f, 0};
constexpr Rgba kOxide{0.46f, 0.27f, 0.17f, 0};
constexpr Rgba kTimber{0.40f, 0.27f, 0.17f, 0};
constexpr Rgba kConcrete{0.64f, 0.60f, 0.54f, 0};

// The draws of one prop: u(k) = unit_hash((seed + k) * 0x9e3779b9).
struct Draws {
  uint32_t seed = 0;

  float operator()(uint32_t k) const { return mesh::unit_hash((seed + k) * 0x9e3779b9u); }
};

// House variant 1 gets 6 * 131 + 7919 = 8705. prop_model_more repeats this formula, so a change
// here must be made there too.
uint32_t prop_seed(uint8_t kind, uint8_t variant) {
  return uint32_t{kind} * 131u + uint32_t{variant} * 7919u;
}

// The fourth value is not a brightness, so it is copied unscaled.
Rgba shaded(const Rgba& c, float s) { return {c[0] * s, c[1] * s, c[2] * s, c[3]}; }

MeshData boulder(const Draws& u) {
  // Only the y radius varies, from 0.75 to just under 0.95. The ellipsoid is centred on the
  // origin, so its lower half lies below the ground.
  const float ry = 0.75f + 0.2f * u(0);
  return MeshData::ellipsoid(9, 6, {1, ry, 1}, {0.56f, 0.38f, 0.27f, 0}, Roughness{u.seed, 0.22f});
}

// The rock formations: one open rough lathe closed by a flat top, in rock strata.
MeshData rock(const Draws& u, const std::vector<mesh::ProfilePoint>& profile, float amount) {
  const float s = 0.85f + 0.25f * u(3);
  const Rgba color{0.78f * s, 0.47f * s, 0.31f * s, 5};
  return MeshData::rough_lathe(18, profile, color, false, Roughness{u.seed, amount});
}

MeshData blockhouse(const Draws& u) {
  MeshData out =
      MeshData::tapered_box({0, 0, 0.42f}, {0.9f, 0.9f, 0.42f}, {0.95f, 0.9f}, kConcrete);
  for (uint32_t i = 0; i < 4; ++i) {
    // Slabs 0.4 wide at x -0.6, -0.2, 0.2 and 0.6 meet edge to edge from -0.8 to 0.8.
    const float x = -0.6f + 0.4f * static_cast<float>(i);
    const float t = 0.84f + 0.16f * u(i);
    // Spans z 0.79 to t + 0.01. The base ends at 0.84, so even the lowest slab is sunk into it and
    // leaves no gap.
    out.append(MeshData::cuboid({x, 0, (0.8f + t) / 2}, {0.2f, 0.85f, (t - 0.8f) / 2 + 0.01f},
                                {0.58f, 0.54f, 0.49f, 0}));
  }
  // Rods along the +x edge of the roof, leaning outward.
  for (uint32_t i = 0; i < 5; ++i) {
    const float y = -0.7f + 0.35f * static_cast<float>(i);
    // Draws 10 to 14 stay clear of the slabs' draws 0 to 3; d lies in [-0.1, 0.1).
    const float d = (u(10 + i) - 0.5f) * 0.2f;
    out.append(MeshData::beam({0.85f, y, 0.85f}, {1 + d, y + d, 1.15f}, 0.03f, kOxide));
  }
  return out;
}

// With `coarse` the bars are triangular; without `lattice` only the legs and the arms.
MeshData pylon(bool coarse, bool lattice) {
  constexpr Rgba kColor{0.36f, 0.34f, 0.33f, 0};
  // Leg corners by sign of x and y: (+, +), (+, -), (-, -), (-, +).
  constexpr std::array<std::array<float, 2>, 4> kCorners{{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
  const auto corner = [&](uint32_t c, uint32_t level) -> Vec3 {
    const float l = static_cast<float>(level);
    // The half-width shrinks evenly from 2.4 at the foot to 0.8 at level 4, z 22. Because it is
    // linear, one straight bar per leg passes through the corners of the levels between, where the
    // lattice attaches.
    const float r = 2.4f - 0.4f * l;
    return {kCorners[c][0] * r, kCorners[c][1] * r, 5.5f * l};
  };
  const auto bar = [&](const Vec3& from, const Vec3& to, float thickness) {
    return coarse ? MeshData::triangular_beam(from, to, thickness, kColor)
                  : MeshData::beam(from, to, thickness, kColor);
  };
  MeshData out;
  for (uint32_t c = 0; c < 4; ++c) {
    out.append(bar(corner(c, 0), corner(c, 4), 0.35f));
  }
  // Each level adds four diagonals and a ring of four at its top, 32 bars in all; without the
  // lattice, 7 of the 39 bars remain.
  for (uint32_t l = 0; l < 4 && lattice; ++l) {
    for (uint32_t s = 0; s < 4; ++s) {
      // Stepping to the next index gives a neighbouring leg only because kCorners runs around the
      // square.
      const uint32_t next = (s + 1) % 4;
      out.append(bar(corner(s, l), corner(next, l + 1), 0.18f));
      out.append(bar(corner(s, l + 1), corner(next, l + 1), 0.18f));
    }
  }
  out.append(bar({0, -7, 19}, {0, 7, 19}, 0.4f));
  out.append(bar({0, -7, 23}, {0, 7, 23}, 0.4f));
  out.append(bar({0, 0, 22}, {0, 0, 24.5f}, 0.4f));
  return out;
}

MeshData cactus(const Draws& u) {
  constexpr Rgba kColor{0.30f, 0.42f, 0.22f, 0};
  // The draw is below 1, so the floor gives 0 or 1, and the cactus has one or two arms.
  const uint32_t arms = 1 + static_cast<uint32_t>(std::floor(2 * u(0)));
  MeshData out =
      MeshData::lathe(7, {{0.36f, 0}, {0.32f, 0.92f}, {0.18f, 1}, {0, 1.02f}}, kColor, false);
  for (uint32_t k = 0; k < arms; ++k) {
    const float y = k % 2 == 0 ? 0.8f : -0.8f;
    // k + 1 skips draw 0, which already chose the number of arms.
    const float h = 0.35f + 0.25f * u(k + 1);
    out.append(MeshData::beam({0, 0, h}, {0, y, h + 0.05f}, 0.42f, kColor));
    // Starts below the crossbar's end at h + 0.05, so the two overlap at the elbow.
    out.append(MeshData::beam({0, y, h - 0.02f}, {0, y, h + 0.3f}, 0.42f, kColor));
  }
  return out;
}

MeshData car(const Draws& u) {
  const Rgba body = shaded(kOxide, 0.8f + 0.35f * u(0));
  MeshData out = MeshData::cuboid({0, 0, 0.32f}, {0.95f, 0.45f, 0.2f}, body);
  // Spans z 0.52 to 0.80, resting exactly on the lower body's top at 0.32 + 0.2.
  out.append(MeshData::tapered_box({-0.1f, 0, 0.66f}, {0.45f, 0.38f, 0.14f}, {0.8f, 0.85f}, body));
  // Each wheel's axis points to +y, reaching from y to y + 0.08.
  const MeshData wheel = MeshData::cylinder(8, {0.17f, 0.17f}, 0.08f, kSoot);
  const matrix::Matrix4 axle = mesh::rotation_about_x(-kPi / 2);
  // The y values are inner or outer ends, not centres: wheels cover 0.43 to 0.51 and -0.51 to
  // -0.43, so both sides stick out 0.06 past the body's 0.45.
  constexpr std::array<std::array<float, 2>, 4> kWheels{
      {{0.6f, 0.43f}, {0.6f, -0.51f}, {-0.6f, 0.43f}, {-0.6f, -0.51f}}};
  for (const auto& [x, y] : kWheels) {
    // The axle turn applies first, then the move; z equals the wheel radius, so the tyres touch
    // the ground.
    out.add(wheel, matrix::mul(mesh::translation({x, y, 0.17f}), axle));
  }
  return out;
}

MeshData house(const Draws& u) {
  const Rgba wall = shaded({0.82f, 0.66f, 0.49f, 0}, 0.9f + 0.15f * u(0));
  constexpr Rgba kGlass{0.15f, 0.14f, 0.16f, 0};
  MeshData out = MeshData::cuboid({0, 0, 0.5f}, {0.78f, 0.7f, 0.5f}, wall);
  out.append(MeshData::cuboid({0, 0, 1.02f}, {0.8f, 0.72f, 0.03f}, {0.62f, 0.48f, 0.36f, 0}));
  // The door and the two panes have their backs at x 0.78, the wall's face, and stand 0.02 proud
  // of it instead of sharing its plane.
  out.append(MeshData::cuboid({0.79f, 0, 0.28f}, {0.01f, 0.12f, 0.28f}, kSoot));
  out.append(MeshData::cuboid({0.79f, -0.42f, 0.58f}, {0.01f, 0.1f, 0.09f}, kGlass));
  out.append(MeshData::cuboid({0.79f, 0.42f, 0.58f}, {0.01f, 0.1f, 0.09f}, kGlass));
  // Among variants 0 to 2 only variant 0 gets the roof box: its seed 786 divides by 3, while 8705
  // and 16624 do not.
  if (u.seed % 3 == 0) {
    out.append(MeshData::cuboid({-0.3f, 0.2f, 1.2f}, {0.25f, 0.25f, 0.2f}, wall));
  }
  out.append(MeshData::beam({0.8f, -0.7f, 0.62f}, {1.05f, -0.7f, 0.58f}, 0.03f, kTimber));
  out.append(MeshData::beam({0.8f, 0.7f, 0.62f}, {1.05f, 0.7f, 0.58f}, 0.03f, kTimber));
  // The underside at z 0.59 clears the door's top at 0.56.
  out.append(MeshData::cuboid({0.93f, 0, 0.6f}, {0.13f, 0.75f, 0.01f}, {0.55f, 0.32f, 0.22f, 0}));
  return out;
}

MeshData water_tower() {
  constexpr std::array<std::array<float, 2>, 4> kLegs{{{1, 1}, {1, -1}, {-1, -1}, {-1, 1}}};
  MeshData out;
  for (const auto& [sx, sy] : kLegs) {
    // The legs lean inward and end at z 0.72, the height where the drum's profile begins.
    out.append(MeshData::beam({0.75f * sx, 0.75f * sy, 0}, {0.55f * sx, 0.55f * sy, 0.72f}, 0.08f,
                              kTimber));
  }
  // A drum under a conical roof, with no floor.
  out.append(MeshData::lathe(12, {{0.95f, 0.72f}, {0.95f, 0.94f}, {0.6f, 1}, {0, 1.02f}},
                             {0.52f, 0.42f, 0.34f, 0}, false));
  return out;
}

}  // namespace

MeshData prop_model(uint8_t kind, uint8_t variant) {
  const Draws u{prop_seed(kind, variant)};
  switch (kind) {
    case 0:
      return boulder(u);
    // In the three rock profiles the radius starts at 1 on the ground and the last point returns
    // to the axis at z 1, which makes the flat top.
    case 1:
      return rock(
          u,
          {{1, 0}, {0.96f, 0.18f}, {0.84f, 0.3f}, {0.8f, 0.86f}, {0.74f, 0.96f}, {0.7f, 1}, {0, 1}},
          0.1f);
    case 2:
      return blockhouse(u);
    case 3:
      return pylon(false, true);
    case 4:
      return cactus(u);
    case 5:
      return car(u);
    case 6:
      return house(u);
    case 7:
      return water_tower();
    case 8:
      return rock(u, {{1, 0}, {0.82f, 0.15f}, {0.6f, 0.3f}, {0.52f, 0.88f}, {0.46f, 1}, {0, 1}},
                  0.14f);
    case 9:
      return rock(u, {{1, 0}, {0.9f, 0.5f}, {0.76f, 0.92f}, {0.6f, 1}, {0, 1}}, 0.25f);
    default:
      // Kinds above 19 give an empty mesh, not an error.
      return kind <= 19 ? prop_model_more(kind, variant) : MeshData{};
  }
}

// Has the same 39 bars between the same points as kind 3, so swapping the two leaves the outline
// in place.
MeshData coarse_pylon() { return pylon(true, true); }

MeshData far_pylon() { return pylon(true, false); }

}  // namespace scene::models
