// Prop kinds 10 to 19: palm, well, fuel pump, tent, palisade, dome, billboard, pier,
// crash wreck and rib.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "math/matrix.h"
#include "scene/mesh.h"
#include "scene/models/props.h"

namespace scene::models {

namespace {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;

constexpr float kPi = 3.1415927f;
constexpr float kTau = 6.2831855f;

constexpr Rgba kSoot{0.10f, 0.09f, 0.09f, 0.0f};
constexpr Rgba kSteel{0.40f, 0.42f, 0.45f, 0.0f};
constexpr Rgba kOxide{0.46f, 0.27f, 0.17f, 0.0f};
constexpr Rgba kTimber{0.40f, 0.27f, 0.17f, 0.0f};
constexpr Rgba kBone{0.90f, 0.86f, 0.76f, 0.0f};
constexpr Rgba kConcrete{0.64f, 0.60f, 0.54f, 0.0f};

constexpr std::array<float, 2> kNoTaper{1.0f, 1.0f};

// The k-th hash draw of a seed, in [0, 1).
float draw(uint32_t seed, uint32_t k) { return mesh::unit_hash((seed + k) * 0x9e3779b9u); }

// The colour's RGB scaled, its material kept.
Rgba shaded(const Rgba& c, float s) { return {c[0] * s, c[1] * s, c[2] * s, c[3]}; }

// A trunk of six beams bends toward +x and carries nine two-triangle fronds. Draw 0 sets both the
// lean and the first frond's angle, so changing its use moves both.
MeshData palm(uint32_t seed) {
  const float lean = 0.6f + 0.6f * draw(seed, 0);
  const auto trunk_point = [&](int j) -> Vec3 {
    const float t = static_cast<float>(j) / 6.0f;
    // The squared t keeps the foot upright and puts the bend near the top: halfway up, the trunk
    // has moved only a quarter of the lean.
    return {lean * (t * t), 0.0f, 2.0f * static_cast<float>(j)};
  };
  MeshData out;
  constexpr Rgba kBark{0.48f, 0.36f, 0.25f, 0.0f};
  for (int i = 0; i < 6; ++i) {
    // Widths run from 0.425 down to 0.3.
    const float w = 0.45f - 0.025f * static_cast<float>(i + 1);
    out.append(MeshData::beam(trunk_point(i), trunk_point(i + 1), w, kBark));
  }
  constexpr Rgba kLeaf{0.30f, 0.45f, 0.18f, 0.0f};
  const Vec3 crown{lean, 0.0f, 12.0f};
  for (uint32_t k = 0; k < 9; ++k) {
    // Fronds are spaced 0.698 apart and turned by a draw of up to 1 radian, so neighbours may
    // cross.
    const float a = draw(seed, k) + static_cast<float>(k) / 9.0f * kTau;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // The blade's widest points lie 2.4 out along the frond's direction (c, s) and 0.6 to either
    // side along its perpendicular (-s, c).
    const Vec3 left{lean + 2.4f * c - 0.6f * s, 2.4f * s + 0.6f * c, 12.5f};
    const Vec3 right{lean + 2.4f * c + 0.6f * s, 2.4f * s - 0.6f * c, 12.5f};
    const Vec3 tip{lean + 4.6f * c, 4.6f * s, 10.4f};
    out.triangle(crown, left, right, kLeaf);
    // Shares the left-right edge with the triangle above, so the blade folds there and drops from
    // z 12.5 to the tip at 10.4.
    out.triangle(left, tip, right, kLeaf);
  }
  return out;
}

MeshData well() {
  // The profile climbs the outer wall, crosses the rim and goes down the inner wall, stopping at z
  // 0.2.
  MeshData out = MeshData::lathe(12, {{1.0f, 0.0f}, {1.0f, 1.0f}, {0.8f, 1.0f}, {0.8f, 0.2f}},
                                 {0.60f, 0.55f, 0.48f, 0.0f}, false);
  // The water's top at z 0.3 lies above the inner wall's lower end at 0.2 and closes the shaft
  // from view.
  out.append(MeshData::cylinder(12, {0.8f, 0.8f}, 0.3f, {0.12f, 0.20f, 0.26f, 0.0f}));
  // The posts start at z 0.9, sunk 0.1 into the rim, whose top is at 1.0.
  out.append(MeshData::beam({0.0f, -0.9f, 0.9f}, {0.0f, -0.9f, 2.2f}, 0.1f, kTimber));
  out.append(MeshData::beam({0.0f, 0.9f, 0.9f}, {0.0f, 0.9f, 2.2f}, 0.1f, kTimber));
  out.append(MeshData::beam({0.0f, -1.0f, 2.2f}, {0.0f, 1.0f, 2.2f}, 0.1f, kTimber));
  // The x taper of 0.1 narrows the top to a ridge of half-width 0.08 at z 2.65; the y taper of 1
  // keeps its full length.
  out.append(MeshData::tapered_box({0.0f, 0.0f, 2.45f}, {0.8f, 1.15f, 0.2f}, {0.1f, 1.0f},
                                   {0.55f, 0.30f, 0.20f, 0.0f}));
  return out;
}

// In metres; the display faces +x.
MeshData fuel_pump() {
  MeshData out = MeshData::cuboid({0.0f, 0.0f, 1.0f}, {0.45f, 0.3f, 1.0f},
                                  {0.70f, 0.16f, 0.12f, 0.0f});
  out.append(MeshData::cuboid({0.0f, 0.0f, 2.15f}, {0.5f, 0.34f, 0.15f},
                              {0.90f, 0.86f, 0.78f, 0.0f}));
  // The front lies at x 0.48 against the body's 0.45. It must remain the third box, since the
  // tests find it by vertex position.
  out.append(MeshData::cuboid({0.46f, 0.0f, 1.35f}, {0.02f, 0.2f, 0.18f},
                              {1.0f, 0.75f, 0.3f, 1.0f}));
  out.append(MeshData::beam({0.3f, 0.3f, 1.2f}, {0.8f, 0.5f, 0.4f}, 0.05f, kSoot));
  // The post ends at 5.5, inside the disc, which reaches down to 6.2 - 0.9 = 5.3.
  out.append(MeshData::beam({0.0f, -1.2f, 0.0f}, {0.0f, -1.2f, 5.5f}, 0.15f, kSteel));
  // The disc's axis turned from z to +x.
  out.add(MeshData::cylinder(16, {0.9f, 0.9f}, 0.15f, {1.0f, 0.55f, 0.15f, 1.0f}),
          mesh::translation({0.0f, -1.2f, 6.2f}) * mesh::rotation_about_y(kPi / 2.0f));
  return out;
}

MeshData tent() {
  MeshData out = MeshData::lathe(5, {{1.0f, 0.0f}, {0.0f, 1.0f}},
                                 {0.58f, 0.48f, 0.36f, 0.0f}, false);
  // The pole spans z -0.05 to 1.05, so its end pokes out through the cone's point at 1.
  out.append(MeshData::cuboid({0.0f, 0.0f, 0.5f}, {0.04f, 0.04f, 0.55f}, kTimber));
  return out;
}

// Four stakes in a row along y, each with a steel tip in the plane x = 0.
MeshData palisade(uint32_t seed) {
  // Stakes are 0.58 wide but only 0.53 apart, so neighbours overlap by 0.05. The 0.03 steps in x
  // keep the overlapping faces out of one plane.
  static constexpr std::array<std::array<float, 2>, 4> kFeet{
      {{0.0f, -0.8f}, {0.03f, -0.27f}, {0.06f, 0.26f}, {0.09f, 0.79f}}};
  MeshData out;
  for (uint32_t i = 0; i < 4; ++i) {
    const auto [x, y] = kFeet[i];
    // Heights use draws 9 to 12 and shades draws 0 to 3, so a stake's height and shade vary
    // independently.
    const float h = 0.8f + 0.2f * draw(seed, 9 + i);
    const float s = 0.7f + 0.5f * draw(seed, i);
    out.append(MeshData::cuboid({x, y, h / 2.0f}, {0.06f, 0.29f, h / 2.0f}, shaded(kOxide, s)));
    out.triangle({0.0f, y - 0.1f, h}, {0.0f, y + 0.1f, h}, {0.0f, y, h + 0.35f}, kSteel);
  }
  return out;
}

MeshData dome() {
  MeshData out = MeshData::cylinder(20, {1.0f, 1.0f}, 0.45f, {0.82f, 0.66f, 0.49f, 0.0f});
  // Centred on the drum's top edge, so only the upper half shows, rising to z 1.05; its radius of
  // 0.98 leaves a narrow ledge.
  out.add(MeshData::ellipsoid(20, 10, {0.98f, 0.98f, 0.6f}, {0.88f, 0.86f, 0.82f, 0.0f},
                              std::nullopt),
          mesh::translation({0.0f, 0.0f, 0.45f}));
  // Built around the origin so that the pitch turns it about its own centre; the move comes after.
  out.add(MeshData::cuboid({0.0f, 0.0f, 0.0f}, {0.62f, 0.12f, 0.02f}, kSoot),
          mesh::translation({0.42f, 0.0f, 0.88f}) * mesh::pitch_up(0.75f));
  return out;
}

// In metres; the board faces +x, each layer 0.01 proud of the one behind.
MeshData billboard() {
  constexpr Rgba kGreen{0.10f, 0.36f, 0.22f, 0.0f};
  constexpr Rgba kBar{0.90f, 0.90f, 0.85f, 0.0f};
  // Both posts stop at 5.6, level with the board's top edge at 4.8 + 0.8.
  MeshData out = MeshData::beam({0.0f, -1.6f, 0.0f}, {0.0f, -1.6f, 5.6f}, 0.14f, kSteel);
  out.append(MeshData::beam({0.0f, 1.6f, 0.0f}, {0.0f, 1.6f, 5.6f}, 0.14f, kSteel));
  // From here the front faces lie at x 0.10, 0.12, 0.13 and 0.14, back to front. Each backing
  // panel is smaller than the one behind, which leaves the pale one showing as a border 0.1 wide.
  out.append(MeshData::cuboid({0.05f, 0.0f, 4.8f}, {0.05f, 2.2f, 0.8f}, kGreen));
  out.append(MeshData::cuboid({0.11f, 0.0f, 4.8f}, {0.01f, 2.05f, 0.65f},
                              {0.85f, 0.85f, 0.80f, 0.0f}));
  out.append(MeshData::cuboid({0.12f, 0.0f, 4.8f}, {0.01f, 1.95f, 0.55f}, kGreen));
  out.append(MeshData::cuboid({0.13f, -0.6f, 4.95f}, {0.01f, 1.1f, 0.12f}, kBar));
  out.append(MeshData::cuboid({0.13f, 0.9f, 4.65f}, {0.01f, 0.6f, 0.12f}, kBar));
  return out;
}

MeshData pier() {
  MeshData out = MeshData::cuboid({0.0f, 0.0f, 0.5f}, {1.0f, 0.7f, 0.5f}, kConcrete);
  // The cap overhangs the block by 0.4 in x and 0.3 in y, and its half-thickness of 0.03 keeps the
  // total height at 1.
  out.append(MeshData::cuboid({0.0f, 0.0f, 0.97f}, {1.4f, 1.0f, 0.03f},
                              {0.55f, 0.52f, 0.47f, 0.0f}));
  return out;
}

// In metres: the aircraft built nose toward +x, tilted as a whole, then the dirt mound.
MeshData crash_wreck() {
  constexpr Rgba kHull{0.72f, 0.74f, 0.78f, 0.0f};
  // Parts are added in the plane's own level frame and tilted together below. The order matters to
  // the tests, which find the wings after the 420 hull and 220 canopy vertices.
  MeshData plane = MeshData::ellipsoid(14, 8, {7.0f, 1.4f, 1.1f}, kHull, std::nullopt);
  plane.add(MeshData::ellipsoid(10, 6, {1.8f, 0.8f, 0.7f}, {0.15f, 0.25f, 0.40f, 0.0f},
                                std::nullopt),
            mesh::translation({2.6f, 0.0f, 0.75f}));
  plane.triangle({1.5f, 1.0f, 0.0f}, {-4.0f, 7.5f, -0.2f}, {-4.5f, 1.0f, 0.0f}, kHull);
  // The broken -y wing, wound so that its top faces up like the other wing's.
  plane.triangle({1.5f, -1.0f, 0.0f}, {-4.5f, -1.0f, 0.0f}, {-2.5f, -3.6f, -0.4f}, kHull);
  plane.triangle({-1.0f, 4.8f, -0.12f}, {-3.8f, 7.3f, -0.18f}, {-3.6f, 5.0f, -0.15f},
                 {0.85f, 0.35f, 0.12f, 0.0f});
  plane.triangle({-3.5f, 0.0f, 0.8f}, {-6.5f, 0.0f, 4.0f}, {-6.8f, 0.0f, 0.6f}, kHull);
  // The nozzle's axis turned from z to -x.
  plane.add(MeshData::lathe(10, {{0.9f, 0.0f}, {1.1f, 1.2f}}, {0.16f, 0.14f, 0.13f, 0.0f},
                            false),
            mesh::translation({-6.4f, 0.0f, 0.0f}) * mesh::rotation_about_y(-kPi / 2.0f));
  plane.add(MeshData::tapered_box({0.0f, 0.0f, 0.0f}, {1.6f, 1.0f, 0.25f}, {0.6f, 0.6f},
                                  {0.50f, 0.48f, 0.45f, 0.0f}),
            mesh::translation({-2.0f, -5.5f, -1.0f}) * mesh::rotation_z(0.7f));
  // Nose down, the +y wing up, lifted by 0.6.
  MeshData out = plane.transformed(mesh::translation({0.0f, 0.0f, 0.6f}) *
                                   mesh::rotation_about_y(0.16f) * mesh::rotation_about_x(0.12f));
  // Added to out and not to plane, so the mound stays level. It covers x 3 to 15, where the nose
  // tip goes under: 0.6 - 7 * sin(0.16) is about -0.52. The fixed seed 5 gives the same bumps each
  // time.
  out.add(MeshData::ellipsoid(10, 5, {6.0f, 3.0f, 0.5f}, {0.55f, 0.40f, 0.28f, 0.0f},
                              mesh::Roughness{5, 0.2f}),
          mesh::translation({9.0f, 0.0f, 0.0f}));
  return out;
}

// Eight beams through fixed points, arching over toward +x and tapering from the foot.
MeshData rib() {
  static constexpr std::array<std::array<float, 2>, 9> kPoints{{
      {0.0f, 0.0f},
      {0.176961f, 6.482071f},
      {0.697406f, 12.5818f},
      {1.53064f, 17.9393f},
      {2.6275f, 22.2387f},
      {3.9233f, 25.2263f},
      {5.34159f, 26.7258f},
      {6.79873f, 26.6489f},
      {8.20875f, 25.0f},
  }};
  // One entry fewer than kPoints, because a beam needs two points; the loop runs over the widths
  // so that i + 1 stays in range.
  static constexpr std::array<float, 8> kWidths{1.4f, 1.3f, 1.2f, 1.1f, 1.0f, 0.9f, 0.8f, 0.7f};
  MeshData out;
  for (size_t i = 0; i < kWidths.size(); ++i) {
    const auto [x0, z0] = kPoints[i];
    const auto [x1, z1] = kPoints[i + 1];
    out.append(MeshData::beam({x0, 0.0f, z0}, {x1, 0.0f, z1}, kWidths[i], kBone));
  }
  return out;
}

}  // namespace

mesh::MeshData prop_model_more(uint8_t kind, uint8_t variant) {
  // The same formula as prop_seed in props.cpp: the palm gets 1310 and the palisade 1834 for
  // variant 0. Only those two builders take the seed, so for the other kinds the variant changes
  // nothing.
  const uint32_t seed = static_cast<uint32_t>(kind) * 131u + static_cast<uint32_t>(variant) * 7919u;
  switch (kind) {
    case 10: return palm(seed);
    case 11: return well();
    case 12: return fuel_pump();
    case 13: return tent();
    case 14: return palisade(seed);
    case 15: return dome();
    case 16: return billboard();
    case 17: return pier();
    case 18: return crash_wreck();
    case 19: return rib();
    // A kind outside 10 to 19 gives an empty mesh.
    default: return {};
  }
}

}  // namespace scene::models
