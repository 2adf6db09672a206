/*
 * Builds the meshes of the bikes in code from lathes, boxes, rods and single triangles. body()
 * picks a livery by kind, lets rocket_body() put together the rocket, the hull and the two sides,
 * and adds the raider parts for the last livery. In these coordinates x points forward, y sideways
 * and z up, with the ground at z = 0. wheel() makes a wheel centred on the origin, and spun()
 * gives the matrix that turns it and sets it on its axle. Nothing is kept between calls, but
 * several parts meet only because their numbers agree across functions.
 */
#include "scene/bikes/bikes.h"

#include <cmath>

#include "scene/bikes/cage.h"

namespace scene::bikes {

namespace {

using mesh::MeshData;
using mesh::ProfilePoint;
using mesh::Rgba;
using mesh::Vec3;
using mesh::rotation_about_y;
using mesh::rotation_z;
using mesh::translation;

constexpr float kTau = 6.2831855f;
// A quarter turn in f32.
constexpr float kQuarter = 1.5707964f;
// The rocket's length: hypot(2.1, 0.25).
constexpr float kH = 2.1148286f;

// The fourth component is 0 for a plain lit surface, as in lit(); the throat of the rocket uses 1.
constexpr Rgba kDark{0.11f, 0.1f, 0.1f, 0.0f};
constexpr Rgba kTeeth{0.9f, 0.86f, 0.76f, 0.0f};

// Indexed by kind through livery(). The teeth flag makes side_decoration() draw teeth instead of
// the round badge.
constexpr Livery kLiveries[3] = {
    {.shell = {0.93f, 0.80f, 0.58f},
     .trim = {0.80f, 0.38f, 0.12f},
     .stripe = {0.16f, 0.50f, 0.95f},
     .bell = {0.90f, 0.46f, 0.14f},
     .rim = {0.88f, 0.66f, 0.24f},
     .metal = {0.52f, 0.54f, 0.57f},
     .teeth = false},
    {.shell = {0.42f, 0.14f, 0.58f},
     .trim = {0.20f, 0.07f, 0.30f},
     .stripe = {0.95f, 0.85f, 0.95f},
     .bell = {0.58f, 0.26f, 0.78f},
     .rim = {0.78f, 0.78f, 0.84f},
     .metal = {0.30f, 0.27f, 0.34f},
     .teeth = false},
    {.shell = {0.27f, 0.23f, 0.20f},
     .trim = {0.46f, 0.24f, 0.13f},
     .stripe = {0.90f, 0.86f, 0.76f},
     .bell = {0.52f, 0.30f, 0.17f},
     .rim = {0.36f, 0.34f, 0.32f},
     .metal = {0.40f, 0.40f, 0.42f},
     .teeth = true},
};

// A plain lit surface of the colour.
Rgba lit(const Rgb& c) { return {c[0], c[1], c[2], 0.0f}; }

// Serves mainly to centre lathed discs whose profile starts at z = 0: one that is 0.05 thick,
// moved by -0.025, spans -0.025 to 0.025.
MeshData moved(const MeshData& m, const Vec3& by) { return m.transformed(translation(by)); }

// The whole rocket is modelled along z, from the front at 0 to the mouth at kH, and placed only at
// the end. The mouth's centre then lands at (-0.3 - 2.1, 0, 0.85 + 0.25) = (-2.4, 0, 1.1).
MeshData rocket(const Livery& livery) {
  std::vector<ProfilePoint> barrel;
  for (int k = 0; k < 8; ++k) {
    const auto kf = static_cast<float>(k);
    // Eight ribs, each 0.14 long and 0.01 wider than the one before. The last has k = 7, runs from
    // z = 0.98 to 1.12 and has an outer radius of 0.40, which is where the collar begins.
    const float low = 0.30f + 0.01f * kf;
    const float high = 0.33f + 0.01f * kf;
    const float z = 0.14f * kf;
    barrel.push_back({low, z});
    barrel.push_back({high, z + 0.02f});
    barrel.push_back({high, z + 0.12f});
    barrel.push_back({low, z + 0.14f});
  }

  MeshData r = cage::smooth_lathe(28, barrel, {0.2f, 0.27f, 0.34f, 0.0f}, false);
  r.append(cage::smooth_lathe(28, {{0.4f, 1.12f}, {0.45f, 1.15f}, {0.46f, 1.2f}, {0.46f, 1.32f}},
                              lit(livery.trim), false));
  // The collar ends at radius 0.46 and z = 1.32, the first point of nozzle(), and the lip below
  // starts at the nozzle's last point. A change to one profile has to be carried into its
  // neighbours.
  r.append(cage::smooth_lathe(32, nozzle(), lit(livery.bell), false));
  r.append(cage::smooth_lathe(
      32, {{0.64f, kH - 0.03f}, {0.665f, kH - 0.015f}, {0.67f, kH}, {0.6f, kH + 0.005f}},
      lit(livery.trim), false));
  // The inner wall starts at the last point of the lip and runs back inside to radius 0.27 at kH -
  // 0.75, where the glowing disc sits.
  r.append(cage::smooth_lathe(32, {{0.6f, kH + 0.005f}, {0.5f, kH - 0.25f}, {0.36f, kH - 0.55f}},
                              {0.09f, 0.07f, 0.06f, 0.0f}, false));
  r.append(cage::smooth_lathe(32, {{0.36f, kH - 0.55f}, {0.27f, kH - 0.75f}},
                              {0.55f, 0.2f, 0.06f, 1.0f}, false));
  r.append(moved(MeshData::rough_lathe(24, {{0.27f, 0.0f}, {0.27f, 0.02f}},
                                       {0.95f, 0.62f, 0.24f, 1.0f}, true, std::nullopt),
                 {0.0f, 0.0f, kH - 0.75f}));
  // The lathe axis turns backwards and slightly up: (-2.1, 0, 0.25) / H.
  return r.transformed(translation({-0.3f, 0.0f, 0.85f}) * rotation_about_y(-1.452306f));
}

// The badge or the teeth on one side of the body.
MeshData side_decoration(const Livery& livery, float s) {
  MeshData d;
  if (livery.teeth) {
    // Three downward teeth, each 0.16 wide at z = 0.9 with the tip at z = 0.64 under its middle.
    // The first spans x = 1.28 to 1.12 and the next starts at 1.08, leaving gaps of 0.04.
    for (const float x0 : {1.28f, 1.08f, 0.88f}) {
      d.triangle({x0, 0.33f * s, 0.9f}, {x0 - 0.16f, 0.33f * s, 0.9f},
                 {x0 - 0.08f, 0.33f * s, 0.64f}, kTeeth);
    }
    return d;
  }
  // Discs are lathed around z, so they are first turned to face sideways and then moved to the
  // flank.
  const matrix::Matrix4 badge = translation({1.0f, 0.31f * s, 0.78f}) * turn_z_to_y();
  const Rgba shell = lit(livery.shell);
  d.append(moved(MeshData::rough_lathe(24, {{0.22f, 0.0f}, {0.22f, 0.03f}}, shell, true,
                                       std::nullopt),
                 {0.0f, 0.0f, -0.015f})
               .transformed(badge));
  // Smaller than the shell disc but thicker, 0.05 against 0.03, so its face stands 0.01 proud and
  // is not hidden inside it.
  d.append(moved(MeshData::rough_lathe(24, {{0.18f, 0.0f}, {0.18f, 0.05f}}, kDark, true,
                                       std::nullopt),
                 {0.0f, 0.0f, -0.025f})
               .transformed(badge));
  // The two beams form a 7. Multiplying the x offsets by s swaps front and back between the sides,
  // so the figure is not mirrored on one of them. At y = 0.34 the beams lie just outside the dark
  // disc's face at 0.335.
  d.append(MeshData::beam({1.0f + 0.07f * s, 0.34f * s, 0.87f}, {1.0f - 0.07f * s, 0.34f * s, 0.87f},
                          0.045f, shell));
  d.append(MeshData::beam({1.0f - 0.07f * s, 0.34f * s, 0.87f},
                          {1.0f + 0.025f * s, 0.34f * s, 0.67f}, 0.045f, shell));
  return d;
}

// Called with s = -1 and s = 1. Here s multiplies the y of each position, so the parts are built
// anew for each side instead of reflecting a finished mesh, which would reverse its winding.
void side(MeshData& b, const Livery& livery, float s) {
  const Rgba metal = lit(livery.metal);
  // The lower end has the x and z of the front axle in spun(), so the two must be changed
  // together.
  b.append(cage::rod({1.93f, 0.27f * s, 0.5f}, {1.3f, 0.25f * s, 0.9f}, 0.075f, lit(livery.trim)));
  b.append(MeshData::tapered_box({0.75f, 0.29f * s, 0.8f}, {0.8f, 0.025f, 0.055f}, {1.0f, 1.0f},
                                 lit(livery.stripe)));
  b.append(side_decoration(livery, s));
  for (const float x : {0.95f, 0.79f, 0.63f}) {
    b.append(MeshData::tapered_box({x, 0.28f * s, 0.36f}, {0.04f, 0.012f, 0.06f}, {1.0f, 1.0f},
                                   kDark));
  }
  // The grips sit at the ends of the handlebar that rocket_body() runs from y = -0.4 to 0.4 at the
  // same x and z.
  b.append(cage::rounded_box({0.85f, 0.42f * s, 1.4f}, {0.04f, 0.08f, 0.04f}, {1.0f, 1.0f}, kDark));
  b.append(cage::rod({0.3f, 0.2f * s, 0.42f}, {-0.7f, 0.38f * s, 0.55f}, 0.04f, metal));

  // Silencers lie along x.
  const matrix::Matrix4 silencer =
      translation({-1.15f, 0.4f * s, 0.58f}) * rotation_about_y(-kQuarter);
  // The profile starts and ends at radius 0, so it closes without caps, and it is symmetric about
  // z = 0, so the matrix turns it around its middle.
  b.add(cage::smooth_lathe(20,
                           {{0.0f, -0.4f},
                            {0.065f, -0.39f},
                            {0.10725f, -0.3675f},
                            {0.13f, -0.309f},
                            {0.13f, 0.309f},
                            {0.10725f, 0.3675f},
                            {0.065f, 0.39f},
                            {0.0f, 0.4f}},
                           metal, false),
        silencer);
  // Reaching to 0.41, past the silencer's 0.4, this narrower dark tube shows at both ends like an
  // opening.
  b.add(cage::smooth_lathe(14, {{0.09f, -0.41f}, {0.09f, 0.41f}}, kDark, true), silencer);
  b.add(moved(MeshData::rough_lathe(16, {{0.09f, 0.0f}, {0.09f, 0.08f}}, metal, true,
                                    std::nullopt),
              {0.0f, 0.0f, -0.04f}),
        translation({-0.15f, 0.22f * s, 0.58f}) * turn_z_to_y());
}

// The fins, mast and pennant of kind 2.
void raider_extras(MeshData& b) {
  // Each fin sits 0.3 further back and 0.055 higher than the one before. That slope of about 0.18
  // matches the tilt of the tail box in rocket_body(), so the bases follow it.
  b.triangle({-0.08f, 0.0f, 1.36f}, {-0.32f, 0.0f, 1.36f}, {-0.45f, 0.0f, 1.86f}, kTeeth);
  b.triangle({-0.38f, 0.0f, 1.415f}, {-0.62f, 0.0f, 1.415f}, {-0.75f, 0.0f, 1.915f}, kTeeth);
  b.triangle({-0.68f, 0.0f, 1.47f}, {-0.92f, 0.0f, 1.47f}, {-1.05f, 0.0f, 1.97f}, kTeeth);
  b.triangle({-0.98f, 0.0f, 1.525f}, {-1.22f, 0.0f, 1.525f}, {-1.35f, 0.0f, 2.025f}, kTeeth);
  b.triangle({1.7f, -0.25f, 1.05f}, {1.7f, -0.25f, 1.3f}, {2.5f, -0.5f, 1.1f}, kTeeth);
  b.triangle({1.7f, 0.25f, 1.05f}, {1.7f, 0.25f, 1.3f}, {2.5f, 0.5f, 1.1f}, kTeeth);
  b.append(MeshData::beam({-0.5f, -0.24f, 1.3f}, {-0.7f, -0.24f, 3.6f}, 0.06f,
                          {0.4f, 0.4f, 0.42f, 0.0f}));
  // The front edge follows the leaning mast, which passes x = -0.70 at z = 3.55 and -0.64 at z =
  // 2.95. Both lie in the plane y = -0.24.
  b.quad({-0.68f, -0.24f, 3.55f}, {-1.8f, -0.24f, 3.45f}, {-1.8f, -0.24f, 2.85f},
         {-0.65f, -0.24f, 2.95f}, {0.75f, 0.12f, 0.08f, 0.0f});
}

}  // namespace

// Any kind above 2 falls back to the last livery, so the index never leaves the table. The
// reference points into static data and stays valid.
const Livery& livery(uint8_t kind) { return kLiveries[kind < 2 ? kind : 2]; }

// Sends z to y and y to -z, which is a rotation and keeps the winding of the triangles. c is the
// cosine of a rounded quarter turn, so it is tiny but not exactly 0.
matrix::Matrix4 turn_z_to_y() {
  const float c = std::cos(kQuarter);
  return matrix::Matrix4::from_columns(
      {matrix::Column{1, 0, 0, 0}, {0, c, -1, 0}, {0, 1, c, 0}, {0, 0, 0, 1}});
}

// The rotation applies first, while the wheel is still centred on the origin, so it turns about
// its own axle. The heights 0.5 and 0.47 equal the radii in wheel(), which puts the treads on the
// ground.
matrix::Matrix4 spun(Axle axle, float angle) {
  const Vec3 p = axle == Axle::Front ? Vec3{1.93f, 0.0f, 0.5f} : Vec3{-1.45f, 0.0f, 0.47f};
  return translation(p) * rotation_about_y(angle);
}

// Eleven points from (0.46, 1.32) to (0.64, kH - 0.03). The exponent holds the flare back at
// first: halfway along, the radius is about 0.51, where a straight cone would have 0.55.
std::vector<ProfilePoint> nozzle() {
  std::vector<ProfilePoint> out;
  out.reserve(11);
  for (int i = 0; i <= 10; ++i) {
    const float t = static_cast<float>(i) / 10.0f;
    out.push_back({0.46f + 0.18f * std::pow(t, 1.8f), 1.32f + (kH - 0.03f - 1.32f) * t});
  }
  return out;
}

MeshData rocket_body(const Livery& livery) {
  MeshData b;
  b.append(rocket(livery));

  const Rgba trim = lit(livery.trim);
  const Rgba shell = lit(livery.shell);
  const Rgba metal = lit(livery.metal);
  b.append(cage::rounded_box({0.8f, 0.0f, 0.37f}, {0.62f, 0.27f, 0.15f}, {1.1f, 1.0f}, trim));
  b.append(cage::rounded_box({0.9f, 0.0f, 0.79f}, {0.95f, 0.3f, 0.27f}, {0.92f, 0.8f}, shell));
  b.append(cage::rounded_box({1.42f, 0.0f, 1.14f}, {0.42f, 0.24f, 0.09f}, {0.6f, 0.7f}, shell));
  b.append(MeshData::tapered_box({1.25f, 0.0f, 1.24f}, {0.22f, 0.16f, 0.025f}, {1.0f, 1.0f}, trim));
  // Built at the origin and tilted there before being moved, so that it leans about its own
  // centre; the positive angle lifts the rear end.
  b.append(cage::rounded_box({0.0f, 0.0f, 0.0f}, {0.62f, 0.22f, 0.07f}, {0.9f, 0.8f}, trim)
               .transformed(translation({-0.62f, 0.0f, 1.33f}) * rotation_about_y(0.18f)));
  b.append(cage::rounded_box({0.15f, 0.0f, 1.18f}, {0.42f, 0.2f, 0.06f}, {0.92f, 0.8f},
                             {0.14f, 0.11f, 0.1f, 0.0f}));
  b.append(MeshData::tapered_box({0.0f, 0.0f, 0.0f}, {0.2f, 0.2f, 0.015f}, {1.0f, 0.8f},
                                 {0.3f, 0.36f, 0.4f, 0.0f})
               .transformed(translation({1.32f, 0.0f, 1.38f}) * rotation_about_y(0.9f)));
  b.append(cage::rounded_box({-0.15f, 0.0f, 0.62f}, {0.28f, 0.2f, 0.2f}, {1.0f, 1.0f}, metal));
  b.append(cage::rod({1.0f, 0.0f, 1.12f}, {0.85f, 0.0f, 1.4f}, 0.035f, metal));
  b.append(cage::rod({0.85f, -0.4f, 1.4f}, {0.85f, 0.4f, 1.4f}, 0.03f, metal));

  side(b, livery, -1.0f);
  side(b, livery, 1.0f);
  return b;
}

MeshData body(uint8_t kind) {
  MeshData b = rocket_body(livery(kind));
  // The limit matches the fallback in livery(), so each kind that gets the last livery also gets
  // these parts.
  if (kind > 1) raider_extras(b);
  return b;
}

// Modelled with the axle along z and turned to y at the very end, so every part up to there is
// placed in the plane of the wheel. The size depends on rear alone; kind only picks colours.
MeshData wheel(uint8_t kind, bool rear) {
  const Livery& l = livery(kind);
  const float r = rear ? 0.47f : 0.5f;
  const float inner = 0.6f * r;

  // The tyre stops at r - 0.04, leaving the last stretch to the tread blocks.
  MeshData w = cage::smooth_lathe(28,
                                  {{inner, -0.17f},
                                   {r - 0.1f, -0.16f},
                                   {r - 0.055f, -0.115f},
                                   {r - 0.04f, -0.06f},
                                   {r - 0.04f, 0.06f},
                                   {r - 0.055f, 0.115f},
                                   {r - 0.1f, 0.16f},
                                   {inner, 0.17f}},
                                  kDark, false);
  // Two staggered rows of tread blocks whose outer faces reach radius r.
  const MeshData block =
      MeshData::tapered_box({0.0f, 0.0f, 0.0f}, {0.05f, 0.07f, 0.1f}, {1.0f, 1.0f}, kDark);
  // Blocks follow each other every 18 degrees and switch rows by parity. The count must stay even,
  // or the last and the first would fall into the same row.
  for (uint32_t k = 0; k < 20; ++k) {
    const float zk = k % 2 == 0 ? 0.075f : -0.075f;
    // The block is pushed out along x first and then swung round the axle; in the other order all
    // blocks would end up around one spot.
    w.add(block, rotation_z(static_cast<float>(k) / 20.0f * kTau) *
                     translation({r - 0.05f, 0.0f, zk}));
  }
  // The rim reaches 0.18 to each side, beyond the tyre's 0.17, so its edge stays visible.
  w.append(cage::smooth_lathe(
      28, {{inner - 0.07f, -0.18f}, {inner, -0.18f}, {inner, 0.18f}, {inner - 0.07f, 0.18f}},
      lit(l.rim), false));
  w.append(moved(MeshData::rough_lathe(24, {{inner - 0.07f, 0.0f}, {inner - 0.07f, 0.16f}},
                                       {0.19f, 0.17f, 0.16f, 0.0f}, true, std::nullopt),
                 {0.0f, 0.0f, -0.08f}));
  w.append(cage::smooth_lathe(12, {{0.2f * r, -0.22f}, {0.2f * r, 0.22f}}, lit(l.metal), true));

  // Cosines and sines of the six spoke directions, 60 degrees apart.
  constexpr float kCos[6] = {1.0f, 0.5f, -0.5f, -1.0f, -0.5f, 0.5f};
  constexpr float kSin[6] = {0.0f, 0.8660254f, 0.8660254f, 0.0f, -0.8660254f, -0.8660254f};
  // The spokes end inside the rim, which spans inner - 0.07 to inner: for the front wheel they
  // reach 0.25 between 0.23 and 0.3.
  const float length = inner - 0.05f;
  for (const float s : {-1.0f, 1.0f}) {
    const float z = 0.115f * s;
    for (int j = 0; j < 6; ++j) {
      // One spoke is thicker and has the stripe colour. It breaks the sixfold symmetry, so the
      // turning of the wheel can be seen.
      const bool marker = j == 0;
      w.append(cage::rod({0.0f, 0.0f, z}, {length * kCos[j], length * kSin[j], z},
                         marker ? 0.05f : 0.032f, lit(marker ? l.stripe : l.metal)));
    }
  }
  return w.transformed(turn_z_to_y());
}

}  // namespace scene::bikes
