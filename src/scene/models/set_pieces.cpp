/*
 * Builds the campaign's large models out of boxes, beams, cylinders and lathed profiles, with all
 * dimensions written in place. A builder starts from one part and appends the others in the
 * piece's own frame; a part that repeats or needs turning is built once along +z and added through
 * a matrix. Builders share no state beyond constants and return a new mesh. The order of the
 * appends fixes where a part's vertices lie, and the tests find parts by those offsets, so
 * reordering them changes more than the look of the code.
 */
#include "scene/models/set_pieces.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace scene::models {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;

namespace {

// Pi / 2, used to lay shapes that are built along z onto the x or y axis.
constexpr float kQuarterTurn = 1.5707964f;

// Plain surfaces (material 0) and self-lit ones (material 1).
constexpr Rgba plain(float r, float g, float b) { return {r, g, b, 0.0f}; }
// The fourth component of a colour holds the material rather than an opacity.
constexpr Rgba self_lit(float r, float g, float b) { return {r, g, b, 1.0f}; }

// These colours are shared between pieces: changing kSteel, for instance, also alters the bridge
// rails, the lens post and the tanker's bumper. Colours that belong to one piece are written
// inside its builder.
constexpr Rgba kSoot = plain(0.10f, 0.09f, 0.09f);
constexpr Rgba kSteel = plain(0.40f, 0.42f, 0.45f);
constexpr Rgba kOxide = plain(0.46f, 0.27f, 0.17f);
constexpr Rgba kBone = plain(0.90f, 0.86f, 0.76f);
constexpr Rgba kHullBrown = plain(0.32f, 0.27f, 0.24f);
constexpr Rgba kTimber = plain(0.40f, 0.27f, 0.17f);

// Translation to t after the rotation r.
matrix::Matrix4 placed(const Vec3& t, const matrix::Matrix4& r) {
  // The rotation has to act first, while the part still sits at its own origin. In the other order
  // the offset would turn too: a wheel meant for y = -1.5, z = 0.6 would land at y = 0.6, z = 1.5.
  return matrix::mul(mesh::translation(t), r);
}

// Takes the centre and the half extents: centre z 6 with half height 6 spans 0 to 12.
MeshData box(const Vec3& c, const Vec3& h, const Rgba& color) {
  return MeshData::cuboid(c, h, color);
}

// Stands on z = 0 and rises to height, with radius r0 at the foot and r1 at the top. Only the top
// is capped, so the foot has to be hidden or turned away. Ten segments give 40 side and 30 cap
// vertices.
MeshData cylinder(uint32_t segments, float r0, float r1, float height, const Rgba& color) {
  return MeshData::cylinder(segments, {r0, r1}, height, color);
}

// Piers of a bridge: length / 30 truncated to an unsigned count; negative or NaN gives 0.
uint32_t pier_gaps(float length) {
  const float q = length / 30.0f;
  // Written as a negated comparison because NaN fails every comparison and so leaves here as well.
  // Converting a negative or NaN float to unsigned would be undefined.
  if (!(q > 0.0f)) return 0;
  // The limit is 2 to the power 32, the first value that does not fit; converting it would be
  // undefined too.
  if (q >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(q);
}

}  // namespace

MeshData crawler_deck() {
  // The slab's top is at 0.05, slightly above the floor plane, and its underside at -0.95.
  MeshData m = MeshData::cuboid({0, 0, -0.45f}, {34, 30, 0.5f}, plain(0.40f, 0.36f, 0.32f));
  m.append(box({0, -30, 1.2f}, {34, 0.4f, 1.2f}, kHullBrown));
  m.append(box({-34, 0, 1.2f}, {0.4f, 30, 1.2f}, kHullBrown));
  m.append(box({0, 30, 1.2f}, {34, 0.4f, 1.2f}, kHullBrown));
  m.append(box({34, 0, 1.2f}, {0.4f, 30, 1.2f}, kHullBrown));
  const MeshData stack = cylinder(10, 1.6f, 1.3f, 14, kSoot);
  for (const Vec3& at : {Vec3{-20, 8, 0}, Vec3{-22, -10, 0}, Vec3{24, -6, 0}}) {
    m.add(stack, mesh::translation(at));
  }
  const MeshData drum = cylinder(12, 3.0f, 3.0f, 3.5f, kOxide);
  for (const Vec3& at : {Vec3{-4, 2, 0}, Vec3{10, -4, 0}, Vec3{-10, -6, 0}}) {
    m.add(drum, mesh::translation(at));
  }
  // Bone ribs along the -y edge, leaning inward by 4 and back by 2.
  for (const float x : {-24.0f, -12.0f, 0.0f, 12.0f, 24.0f}) {
    m.append(MeshData::beam({x, -28, 1}, {x - 2, -24, 10}, 0.8f, kBone));
  }
  return m;
}

// The three body boxes stack without gaps: 5 to 13, 13 to 18 and 18 to 23. The chimneys start at
// 13 and the mast at 23, so moving one box in height means moving what stands on it.
MeshData crawler_hull() {
  MeshData m = MeshData::tapered_box({0, 0, 9}, {24, 11, 4}, {0.92f, 0.9f}, kHullBrown);
  m.append(MeshData::tapered_box({-2, 0, 15.5f}, {14, 8, 2.5f}, {0.85f, 0.8f}, kOxide));
  m.append(MeshData::tapered_box({-6, 0, 20.5f}, {6, 5, 2.5f}, {0.8f, 0.8f}, kHullBrown));
  // The top box ends at x = 0, so a slit from 0.1 to 0.3 stands clear in front of it.
  m.append(box({0.2f, 0, 20.8f}, {0.1f, 4, 0.5f}, self_lit(1.0f, 0.45f, 0.12f)));
  const MeshData stack = cylinder(10, 1.4f, 1.1f, 12, kSoot);
  for (const Vec3& at : {Vec3{-14, 6, 13}, Vec3{-14, -6, 13}, Vec3{-10, 0, 13}}) {
    m.add(stack, mesh::translation(at));
  }
  m.append(MeshData::tapered_box({25.5f, 0, 6.5f}, {2, 11.5f, 4}, {0.6f, 1.0f}, kSteel));
  // Nine teeth at y = -10 to 10, single triangles that start inside the ram (its front is at 27.5)
  // and reach x = 30, the foremost point of the hull.
  for (int k = 0; k <= 8; ++k) {
    const float y = -10.0f + 2.5f * static_cast<float>(k);
    m.triangle({27, y - 0.8f, 3}, {27, y + 0.8f, 3}, {30, y, 2.5f}, kBone);
  }
  for (int k = 0; k <= 5; ++k) {
    const float x = -18.0f + 7.0f * static_cast<float>(k);
    m.append(MeshData::beam({x, -9, 18}, {x - 2, -5, 28}, 0.9f, kBone));
    m.append(MeshData::beam({x, 9, 18}, {x - 2, 5, 28}, 0.9f, kBone));
  }
  m.append(MeshData::beam({-6, 0, 23}, {-6, 0, 36}, 0.4f, kSteel));
  m.quad({-6, 0, 35.5f}, {-13, 0, 35}, {-13, 0, 31}, {-6, 0, 31.5f}, plain(0.6f, 0.1f, 0.07f));
  return m;
}

MeshData crawler_tread() {
  MeshData m = box({0, 0, 3}, {7, 3.5f, 3}, plain(0.24f, 0.22f, 0.21f));
  const Rgba cleat = plain(0.36f, 0.33f, 0.30f);
  // Ten cleats from x = -6.3 to 6.3, each 0.6 wide with gaps of 0.8. They sink slightly into the
  // block, whose top is at 6 while the cleats span 5.93 to 6.17, so no faces coincide.
  for (int k = 0; k <= 9; ++k) {
    const float x = -6.3f + 1.4f * static_cast<float>(k);
    m.append(box({x, 0, 6.05f}, {0.3f, 3.6f, 0.12f}, cleat));
    m.append(box({x, 3.55f, 3}, {0.3f, 0.1f, 2.9f}, cleat));
    m.append(box({x, -3.55f, 3}, {0.3f, 0.1f, 2.9f}, cleat));
  }
  return m;
}

MeshData mine() {
  MeshData m = cylinder(10, 0.9f, 0.7f, 0.35f, plain(0.30f, 0.30f, 0.26f));
  // The lamp also starts at z = 0, inside the body, and shows only above 0.35.
  m.append(cylinder(8, 0.18f, 0.18f, 0.5f, self_lit(1.0f, 0.15f, 0.05f)));
  return m;
}

MeshData valve() {
  const Rgba bright = plain(0.8f, 0.8f, 0.8f);
  MeshData m = cylinder(10, 0.5f, 0.5f, 1.2f, kSteel);
  m.append(MeshData::beam({-1.2f, 0, 0.6f}, {1.2f, 0, 0.6f}, 0.6f, kSteel));
  // A flat ring of rectangular section: outer and inner walls, top and bottom.
  const MeshData wheel = MeshData::lathe(
      14, {{0.75f, 0}, {0.75f, 0.1f}, {0.6f, 0.1f}, {0.6f, 0}, {0.75f, 0}}, bright, false);
  m.add(wheel, mesh::translation({0, 0, 1.3f}));
  // The spoke ends at 0.7, between the ring's inner radius 0.6 and outer radius 0.75, so its ends
  // are buried in the ring.
  m.append(MeshData::beam({-0.7f, 0, 1.35f}, {0.7f, 0, 1.35f}, 0.1f, bright));
  return m;
}

MeshData tanker() {
  MeshData m;
  // Each wheel's cap faces the chassis; its outer rim is flush with |y| = 1.5.
  const MeshData wheel = cylinder(10, 0.6f, 0.6f, 0.5f, kSoot);
  const matrix::Matrix4 axis_to_plus_y = mesh::rotation_about_x(-kQuarterTurn);
  const matrix::Matrix4 axis_to_minus_y = mesh::rotation_about_x(kQuarterTurn);
  // Wheels come first and alternate between -y and +y. Their centre height equals their radius,
  // but a ten-sided wheel reaches down only 0.6 * cos(18 degrees) = 0.571, which leaves it 0.029
  // above the ground.
  for (const float x : {4.6f, -1.8f, -3.4f, -6.0f, -7.4f}) {
    m.add(wheel, placed({x, -1.5f, 0.6f}, axis_to_plus_y));
    m.add(wheel, placed({x, 1.5f, 0.6f}, axis_to_minus_y));
  }
  m.append(box({0, 0, 0.9f}, {7.2f, 1.0f, 0.25f}, plain(0.20f, 0.18f, 0.17f)));
  m.append(MeshData::tapered_box({4.8f, 0, 2.0f}, {1.4f, 1.25f, 1.2f}, {0.85f, 0.95f},
                                 plain(0.62f, 0.20f, 0.12f)));
  // The front of the glass is at 6.23, just ahead of the cab's 6.2, so the two surfaces do not
  // fight for the same depth.
  m.append(box({6.21f, 0, 2.5f}, {0.02f, 1.0f, 0.45f}, plain(0.15f, 0.22f, 0.28f)));
  m.append(box({6.3f, 0, 1.3f}, {0.12f, 1.3f, 0.25f}, kSteel));
  // The tank and its bands lie along -x from the cab.
  const matrix::Matrix4 axis_to_minus_x = mesh::pitch_up(kQuarterTurn);
  // The profile begins and ends at radius 0, which closes both ends without a cap. At radius 1.45
  // around z = 2.6 the tank's underside is 1.15, exactly the chassis top.
  const MeshData tank = MeshData::lathe(
      16, {{0, 0}, {1.3f, 0.15f}, {1.45f, 0.6f}, {1.45f, 9.4f}, {1.3f, 9.85f}, {0, 10}},
      plain(0.78f, 0.76f, 0.70f), false);
  m.add(tank, placed({3.2f, 0, 2.6f}, axis_to_minus_x));
  // Slightly wider than the tank, so that a rim of 0.05 shows.
  const MeshData band = cylinder(16, 1.5f, 1.5f, 0.3f, plain(0.70f, 0.18f, 0.10f));
  m.add(band, placed({-1.0f, 0, 2.6f}, axis_to_minus_x));
  m.add(band, placed({-4.0f, 0, 2.6f}, axis_to_minus_x));
  m.append(MeshData::beam({4.0f, -1.1f, 3.0f}, {4.0f, -1.1f, 4.6f}, 0.15f, kSteel));
  m.append(MeshData::beam({4.0f, 1.1f, 3.0f}, {4.0f, 1.1f, 4.6f}, 0.15f, kSteel));
  return m;
}

MeshData pyre() {
  MeshData m = cylinder(9, 2.6f, 2.4f, 0.6f, plain(0.50f, 0.45f, 0.40f));
  // Logs leaning inward as a cone around the pole.
  for (int k = 0; k <= 7; ++k) {
    // Steps of pi / 4 spread eight logs over the full circle. Their feet start at z = 0.5, inside
    // the base, which is 0.6 high.
    const float a = static_cast<float>(k) * 0.7853982f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    m.append(MeshData::beam({2.0f * c, 2.0f * s, 0.5f}, {0.2f * c, 0.2f * s, 4.4f}, 0.35f,
                            kTimber));
  }
  m.append(MeshData::beam({0, 0, 0.5f}, {0, 0, 6.0f}, 0.3f, kTimber));
  m.append(box({0, 0, 6.2f}, {0.6f, 0.6f, 0.3f}, kSteel));
  return m;
}

MeshData searchlight_head() {
  MeshData m = box({0, 0, 0}, {0.7f, 0.55f, 0.55f}, kSoot);
  // A thin lamp disc whose cap faces +x.
  m.add(cylinder(12, 0.5f, 0.5f, 0.05f, self_lit(1.0f, 0.95f, 0.8f)),
        placed({0.72f, 0, 0}, mesh::rotation_about_y(kQuarterTurn)));
  return m;
}

MeshData race_gate() {
  const Rgba pillar = plain(0.25f, 0.22f, 0.20f);
  MeshData m = box({0, -15, 6}, {0.8f, 0.8f, 6}, pillar);
  m.append(box({0, -15, 12.6f}, {1.2f, 1.2f, 0.6f}, kSteel));
  m.append(box({0, 15, 6}, {0.8f, 0.8f, 6}, pillar));
  m.append(box({0, 15, 12.6f}, {1.2f, 1.2f, 0.6f}, kSteel));
  // The banner ends at the pillars' centre lines, which hides its end faces inside them. The dark
  // strip below touches its underside at 11.5.
  m.append(box({0, 0, 12.4f}, {0.6f, 15, 0.9f}, self_lit(0.95f, 0.55f, 0.12f)));
  m.append(box({0, 0, 11.3f}, {0.4f, 14.5f, 0.2f}, kSoot));
  return m;
}

MeshData mirror() {
  MeshData m = cylinder(8, 0.8f, 0.6f, 0.4f, kSteel);
  m.append(MeshData::beam({0, 0, 0.4f}, {0, 0, 1.6f}, 0.2f, kSteel));
  m.append(box({0, 0, 2.3f}, {0.08f, 1.2f, 0.9f}, plain(0.75f, 0.80f, 0.85f)));
  // The glass spans x = 0.08 to 0.10, so its back lies flush on the frame's front.
  m.append(box({0.09f, 0, 2.3f}, {0.01f, 1.1f, 0.8f}, self_lit(0.85f, 0.92f, 1.0f)));
  return m;
}

MeshData lens() {
  MeshData m = MeshData::beam({0, 0, 0}, {0, 0, 2.5f}, 0.3f, kSteel);
  // The disc stands in the y-z plane, its glass cap facing +x.
  const matrix::Matrix4 at = placed({0, 0, 3.6f}, mesh::rotation_about_y(kQuarterTurn));
  const MeshData ring = MeshData::lathe(
      16, {{1.6f, -0.15f}, {1.6f, 0.15f}, {1.3f, 0.15f}, {1.3f, -0.15f}, {1.6f, -0.15f}},
      plain(0.65f, 0.55f, 0.30f), false);
  m.add(ring, at);
  // Uses the ring's matrix, so both stay concentric. The glass reaches x = 0.08 and the ring 0.15,
  // which leaves the glass recessed.
  m.add(cylinder(16, 1.3f, 1.3f, 0.08f, self_lit(0.7f, 0.85f, 1.0f)), at);
  return m;
}

MeshData telescope() {
  MeshData m = MeshData::beam({0.9f, 0, 0}, {0, 0, 2.2f}, 0.12f, kTimber);
  m.append(MeshData::beam({-0.6f, 0.8f, 0}, {0, 0, 2.2f}, 0.12f, kTimber));
  m.append(MeshData::beam({-0.6f, -0.8f, 0}, {0, 0, 2.2f}, 0.12f, kTimber));
  // Raised 0.7 rad from the vertical toward +x; the wide end is capped.
  const MeshData tube = MeshData::lathe(12, {{0.35f, -2.2f}, {0.4f, 1.4f}, {0.5f, 2.2f}},
                                        plain(0.70f, 0.55f, 0.28f), true);
  m.add(tube, placed({0, 0, 2.4f}, mesh::rotation_about_y(0.7f)));
  return m;
}

MeshData bridge(float length, float half_width) {
  const float half = length / 2.0f;
  MeshData m = box({0, 0, -0.6f}, {half, half_width, 0.6f}, plain(0.64f, 0.60f, 0.54f));
  m.append(box({0, -half_width, 0.6f}, {half, 0.3f, 0.6f}, kSteel));
  m.append(box({0, half_width, 0.6f}, {half, 0.3f, 0.6f}, kSteel));
  // Piers at both ends and evenly between, leaning toward the middle as they descend.
  const uint32_t n = pier_gaps(length);
  // Without the lower bound of 1, a bridge shorter than 30 would divide zero by zero.
  const float d = static_cast<float>(n > 1 ? n : 1);
  // Runs for k = 0 to n inclusive, so n gaps give n + 1 piers; length 90 gives tops at -45, -15,
  // 15 and 45. A length below 30 gives one pier at -half. Leaving through the break keeps the loop
  // finite at the largest n, where a test of k <= n would always hold.
  for (uint32_t k = 0;; ++k) {
    const float x = static_cast<float>(k) * length / d - half;
    // Starts at the deck's underside. The foot's x is 0.8 of the top's, so a pier at -45 ends at
    // -36 and a pier at the middle stands upright.
    m.append(MeshData::beam({x, 0, -1.2f}, {0.8f * x, 0, -40.0f}, 2.0f, kOxide));
    if (k == n) break;
  }
  return m;
}

}  // namespace scene::models
