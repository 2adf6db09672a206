/*
 * Checks the meshes of prop kinds 10 to 19 and of the three glows. One table of builders drives
 * the general tests of size, index range and repeatability, and the remaining tests look at single
 * shapes. Those find a part by its vertex offset, which relies on parts being appended in a fixed
 * order with fixed vertex counts: 24 for a box or beam, 3 for a loose triangle. Reordering parts
 * in a builder therefore breaks them even if the shape looks the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scene/mesh.h"
#include "scene/models.h"
#include "scene/models/props.h"

namespace scene::models {
namespace props_more_test {
namespace {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;
using mesh::Vertex;

// The size comparison comes first, so memcmp cannot read past the shorter array. Comparing bytes
// is stricter than comparing floats: 0.0 and -0.0 count as different.
bool same_bits(const MeshData& a, const MeshData& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof(Vertex)) == 0;
}

// The tolerance is absolute and applies to each component, not to the distance between the points.
void expect_vec(const Vec3& got, const Vec3& want, float tol) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

void expect_color(const Rgba& got, const Rgba& want) {
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(got[k], want[k]) << "component " << k;
}

// The mean position of vertices [first, first + n).
Vec3 centroid(const MeshData& m, size_t first, size_t n) {
  // Needs n above 0 and the whole range inside the mesh; neither is checked.
  Vec3 c{0, 0, 0};
  for (size_t i = first; i < first + n; ++i) {
    for (int k = 0; k < 3; ++k) c[k] += m.vertices[i].position[k];
  }
  for (int k = 0; k < 3; ++k) c[k] /= static_cast<float>(n);
  return c;
}

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A beam of 24 vertices starting at `first`: its -x face lies at the start, its +x face at
// the end.
Vec3 beam_start(const MeshData& m, size_t first) { return centroid(m, first + 12, 4); }
// The two end faces sit at offsets 8 to 11 and 12 to 15 of a beam. The mean of a face's four
// corners is the point the beam was built from.
Vec3 beam_end(const MeshData& m, size_t first) { return centroid(m, first + 8, 4); }
float beam_width(const MeshData& m, size_t first) {
  // Vertices 12 and 13 are neighbouring corners of the start face, so their distance is the full
  // side of the square section, not half of it.
  return distance(m.vertices[first + 12].position, m.vertices[first + 13].position);
}

// Holds the builder rather than a mesh, so that a test can build the same row twice.
struct Counts {
  std::string name;
  std::function<MeshData()> build;
  size_t vertices;
  size_t triangles;
};

// Variant 0 is enough, as the first test below confirms that these kinds have just one.
MeshData prop(uint8_t kind) { return prop_model_more(kind, 0); }

// The sizes follow from the parts. The palm has 6 beams and 18 triangles: 144 + 54 = 198 vertices
// and 72 + 18 = 90 triangles. Adding a part or changing a side count needs a new row here and new
// offsets in the tests that index past it.
std::vector<Counts> count_table() {
  return {
      {"palm", [] { return prop(10); }, 198, 90},
      {"well", [] { return prop(11); }, 324, 156},
      {"fuel_pump", [] { return prop(12); }, 232, 108},
      {"tent", [] { return prop(13); }, 39, 17},
      {"palisade", [] { return prop(14); }, 108, 52},
      {"dome", [] { return prop(15); }, 924, 432},
      {"billboard", [] { return prop(16); }, 168, 84},
      {"pier", [] { return prop(17); }, 48, 24},
      {"crash_wreck", [] { return prop(18); }, 896, 412},
      {"rib", [] { return prop(19); }, 192, 96},
      {"flame_glow", flame_glow, 110, 50},
      {"light_cone", light_cone, 48, 16},
      {"marker_beam", marker_beam, 224, 112},
  };
}

TEST(PropMoreModel, KindsTenToNineteenHaveOneVariant) {
  for (uint8_t k = 10; k < 20; ++k) {
    // Kind 10 is the first one past the end of the ten-entry table, so this exercises the fallback
    // value.
    EXPECT_EQ(variant_count(static_cast<world::PropKind>(k)), 1u) << "kind " << int(k);
  }
}

TEST(PropMoreModel, VertexAndTriangleCounts) {
  for (const Counts& row : count_table()) {
    SCOPED_TRACE(row.name);
    const MeshData m = row.build();
    EXPECT_EQ(m.vertices.size(), row.vertices);
    // Checked before the division below, which would otherwise drop a remainder unnoticed. A
    // failed ASSERT ends the whole test, so later rows are not run.
    ASSERT_EQ(m.indices.size() % 3, 0u);
    EXPECT_EQ(m.indices.size() / 3, row.triangles);
    for (const uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
  }
}

TEST(PropMoreModel, BuiltTwiceIsBitIdentical) {
  for (const Counts& row : count_table()) {
    SCOPED_TRACE(row.name);
    // Two separate builds must match, which fails if a builder keeps state between calls or reads
    // uninitialised values.
    EXPECT_TRUE(same_bits(row.build(), row.build()));
  }
}

TEST(PropMoreModel, PalmLeanTrunkAndFirstFrond) {
  const MeshData m = prop(10);
  // The first frond's first triangle starts at the crown (lean, 0, 12).
  const size_t frond = 6 * 24;
  // A lean of 0.8192 means that draw 0 of seed 1310 is about 0.3653, since 0.6 + 0.6 * 0.3653 =
  // 0.8192.
  expect_vec(m.vertices[frond].position, {0.8192f, 0, 12}, 1e-4f);
  expect_vec(beam_start(m, 0), {0, 0, 0}, 1e-5f);
  // The first trunk joint has t = 1/6, so x is 0.8192 / 36 = 0.0228.
  expect_vec(beam_end(m, 0), {0.0228f, 0, 2}, 1e-4f);
  expect_vec(beam_end(m, 5 * 24), {0.8192f, 0, 12}, 1e-4f);
  // Its second triangle (A, T, B) has the tip in the middle.
  expect_vec(m.vertices[frond + 4].position, {5.1155f, 1.6437f, 10.4f}, 1e-3f);
  // The trunk thins from 0.425 at the foot to 0.3 at the crown.
  EXPECT_NEAR(beam_width(m, 0), 0.425f, 1e-5f);
  // The last of the six beams starts at vertex 120.
  EXPECT_NEAR(beam_width(m, 5 * 24), 0.3f, 1e-5f);
  expect_color(m.vertices[0].color, {0.48f, 0.36f, 0.25f, 0});
  expect_color(m.vertices[frond].color, {0.30f, 0.45f, 0.18f, 0});
}

TEST(PropMoreModel, PalisadeStakeHeightsAndShades) {
  struct Stake {
    float x, y, height, shade;
  };
  // Height and shade are fixed results of seed 1834. The first height, 0.9788, is 0.8 + 0.2 *
  // 0.894, so any change to the hash, the seed or the draw numbers shows up here.
  const Stake stakes[] = {{0.0f, -0.8f, 0.9788f, 1.1706f},
                          {0.03f, -0.27f, 0.8701f, 1.0521f},
                          {0.06f, 0.26f, 0.8800f, 0.8873f},
                          {0.09f, 0.79f, 0.9370f, 1.0838f}};
  const MeshData m = prop(14);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Stake& s = stakes[i];
    // A stake takes 27 vertices: 24 for its box, then 3 for its tip.
    const size_t base = i * 27;
    // The box's top face comes first.
    EXPECT_NEAR(m.vertices[base].position[2], s.height, 1e-4f);
    // Offset 4 begins the bottom face, which must rest on the ground.
    EXPECT_NEAR(m.vertices[base + 4].position[2], 0.0f, 1e-6f);
    expect_vec(centroid(m, base, 4), {s.x, s.y, s.height}, 1e-4f);
    const Rgba& c = m.vertices[base].color;
    EXPECT_NEAR(c[0], 0.46f * s.shade, 1e-4f);
    EXPECT_NEAR(c[1], 0.27f * s.shade, 1e-4f);
    EXPECT_NEAR(c[2], 0.17f * s.shade, 1e-4f);
    EXPECT_EQ(c[3], 0.0f);
    // The steel tip stands in the plane x = 0, facing +x.
    const Vertex& apex = m.vertices[base + 26];
    expect_vec(apex.position, {0, s.y, s.height + 0.35f}, 1e-4f);
    // The normal follows from the corner order, so swapping the tip's first two corners would turn
    // it to -x.
    expect_vec(apex.normal, {1, 0, 0}, 1e-6f);
    expect_color(apex.color, {0.40f, 0.42f, 0.45f, 0});
  }
}

TEST(PropMoreModel, FuelPumpDisplayAndSignAreLit) {
  const MeshData m = prop(12);
  // Display: the third box.
  for (size_t i = 48; i < 72; ++i) expect_color(m.vertices[i].color, {1, 0.75f, 0.3f, 1});
  // Sign disc: the last 112 vertices, facing +x and spanning z 5.3 to 7.1.
  float zmin = 1e9f, zmax = -1e9f;
  // Five boxes of 24 vertices come before the disc, so it starts at 120. The turned cylinder is
  // 0.15 high, which becomes its extent in x.
  for (size_t i = 120; i < 232; ++i) {
    const Vertex& v = m.vertices[i];
    expect_color(v.color, {1, 0.55f, 0.15f, 1});
    EXPECT_GE(v.position[0], -1e-5f);
    EXPECT_LE(v.position[0], 0.15f + 1e-5f);
    zmin = std::min(zmin, v.position[2]);
    zmax = std::max(zmax, v.position[2]);
  }
  EXPECT_NEAR(zmin, 5.3f, 1e-4f);
  EXPECT_NEAR(zmax, 7.1f, 1e-4f);
  // The last 48 vertices are the cap's 16 triangles. Their normals show that the turn sends the
  // axis to +x and not to -x.
  for (size_t i = 232 - 48; i < 232; ++i) expect_vec(m.vertices[i].normal, {1, 0, 0}, 1e-5f);
}

TEST(PropMoreModel, WellRoofRidgeRunsAlongY) {
  const MeshData m = prop(11);
  // The roof is the last part, and the first four of its 24 vertices are its top face.
  const size_t roof = 324 - 24;
  for (size_t i = roof; i < roof + 4; ++i) {
    // 0.8 * 0.1 = 0.08 across the ridge and 1.15 * 1 along it. Taking absolute values covers the
    // four corners with one check.
    EXPECT_NEAR(std::abs(m.vertices[i].position[0]), 0.08f, 1e-6f);
    EXPECT_NEAR(std::abs(m.vertices[i].position[1]), 1.15f, 1e-6f);
    EXPECT_NEAR(m.vertices[i].position[2], 2.65f, 1e-6f);
  }
}

TEST(PropMoreModel, DomeSlitLiftsTowardZ) {
  const MeshData m = prop(15);
  const size_t slit = 924 - 24;
  // Top face corners (-1, -1, 1) and (1, -1, 1) span the slit's local x.
  const Vec3& a = m.vertices[slit].position;
  const Vec3& b = m.vertices[slit + 1].position;
  // The slit is 2 * 0.62 = 1.24 long, so dividing by that gives a unit direction, which must be
  // the x axis raised by 0.75 radians.
  expect_vec({(b[0] - a[0]) / 1.24f, (b[1] - a[1]) / 1.24f, (b[2] - a[2]) / 1.24f},
             {std::cos(0.75f), 0, std::sin(0.75f)}, 1e-5f);
  // The mean of the 24 vertices is the box's centre, because each corner occurs equally often.
  expect_vec(centroid(m, slit, 24), {0.42f, 0, 0.88f}, 1e-5f);
  expect_color(m.vertices[slit].color, {0.10f, 0.09f, 0.09f, 0});
}

// The tilt of the wreck, worked out independently: +y toward +z by 0.12, then +x toward -z
// by 0.16, then up by 0.6.
Vec3 tilted(const Vec3& p) {
  // Written out in double precision without the matrix helpers, so a swapped order or a wrong sign
  // in the builder cannot hide in the expected value too.
  const double cx = std::cos(0.12), sx = std::sin(0.12);
  const double cy = std::cos(0.16), sy = std::sin(0.16);
  const double x = p[0];
  const double y = cx * p[1] - sx * p[2];
  const double z = sx * p[1] + cx * p[2];
  return {static_cast<float>(cy * x + sy * z), static_cast<float>(y),
          static_cast<float>(-sy * x + cy * z + 0.6)};
}

TEST(PropMoreModel, CrashWreckIsTiltedBesideItsMound) {
  const MeshData m = prop(18);
  // The fuselage's top pole and the +y wing's tip.
  expect_vec(m.vertices[0].position, tilted({0, 0, 1.1f}), 1e-5f);
  // Skips the hull's 420 and the canopy's 220 vertices. Offsets 0 to 2 are then the whole wing and
  // 3 to 5 the broken one.
  const size_t wing = 420 + 220;
  expect_vec(m.vertices[wing + 1].position, tilted({-4, 7.5f, -0.2f}), 1e-5f);
  expect_vec(m.vertices[wing + 5].position, tilted({-2.5f, -3.6f, -0.4f}), 1e-5f);
  // Both wings face up: the broken one is wound like the whole one.
  EXPECT_GT(m.vertices[wing].normal[2], 0.9f);
  EXPECT_GT(m.vertices[wing + 3].normal[2], 0.9f);
  // The nose dips and the +y wing rises.
  EXPECT_LT(tilted({7, 0, 0})[2], 0.6f);
  EXPECT_GT(m.vertices[wing + 1].position[2], 1.5f);

  // The mound is the last 180 vertices, untilted and centred at (9, 0, 0).
  const size_t mound = 896 - 180;
  MeshData expected;
  expected.add(MeshData::ellipsoid(10, 5, {6, 3, 0.5f}, {0.55f, 0.40f, 0.28f, 0},
                                   mesh::Roughness{5, 0.2f}),
               mesh::translation({9, 0, 0}));
  // Must hold before the memcmp, which reads 180 vertices from both meshes.
  ASSERT_EQ(expected.vertices.size(), 180u);
  // An exact match proves that the tilt did not touch the mound, and that it was added last.
  EXPECT_EQ(std::memcmp(m.vertices.data() + mound, expected.vertices.data(),
                        180 * sizeof(Vertex)),
            0);
  expect_vec(m.vertices[mound].position, {9, 0, 0.5f}, 1e-6f);
  // The last triangle (A, B, D) has the bottom pole in the middle.
  expect_vec(m.vertices[894].position, {9, 0, -0.5f}, 1e-6f);
}

TEST(PropMoreModel, RibEndsAtTwentyFive) {
  const MeshData m = prop(19);
  const float widths[] = {1.4f, 1.3f, 1.2f, 1.1f, 1.0f, 0.9f, 0.8f, 0.7f};
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(beam_width(m, i * 24), widths[i], 1e-5f);
    // Each beam starts where the one before ends, on the arc.
    const Vec3 start = beam_start(m, i * 24);
    // The builder's fixed points lie on an elliptic arc with radii 6 in x and 26.89 in z, in steps
    // of 0.2435 radians. Eight steps reach 1.948, past the top, so the rib comes down again to z
    // 25. The tolerance of 0.01 allows for the rounded radii and step.
    const float theta = 0.2435f * static_cast<float>(i);
    EXPECT_NEAR(start[0], 6 * (1 - std::cos(theta)), 0.01f);
    EXPECT_NEAR(start[1], 0.0f, 1e-6f);
    EXPECT_NEAR(start[2], 26.89f * std::sin(theta), 0.01f);
    // Catches a gap between neighbouring beams, which the looser check against the arc could miss.
    if (i > 0) expect_vec(start, beam_end(m, (i - 1) * 24), 1e-4f);
  }
  expect_vec(beam_end(m, 7 * 24), {8.20875f, 0, 25}, 1e-4f);
  for (const Vertex& v : m.vertices) expect_color(v.color, {0.90f, 0.86f, 0.76f, 0});
}

TEST(GlowMesh, FlameGlowIsANineMetreFlame) {
  const MeshData m = flame_glow();
  // zmax starts far below the mesh so that the first vertex replaces it; rmax can start at 0
  // because a radius is not negative.
  float zmax = -1e9f, rmax = 0;
  for (const Vertex& v : m.vertices) {
    expect_color(v.color, {1, 0.55f, 0.15f, 1});
    zmax = std::max(zmax, v.position[2]);
    rmax = std::max(rmax, std::hypot(v.position[0], v.position[1]));
  }
  EXPECT_FLOAT_EQ(zmax, 9.0f);
  EXPECT_NEAR(rmax, 2.4f, 1e-5f);
}

TEST(GlowMesh, LightConeOpensAlongX) {
  const MeshData m = light_cone();
  float xmax = -1e9f;
  for (const Vertex& v : m.vertices) {
    expect_color(v.color, {1, 0.93f, 0.7f, 1});
    EXPECT_GE(v.position[0], -1e-6f);
    EXPECT_LE(v.position[0], 1.0f + 1e-6f);
    // The radius about the x axis equals the distance along it.
    EXPECT_NEAR(std::hypot(v.position[1], v.position[2]), v.position[0], 1e-5f);
    xmax = std::max(xmax, v.position[0]);
  }
  EXPECT_NEAR(xmax, 1.0f, 1e-6f);
}

TEST(GlowMesh, MarkerBeamThenRing) {
  const MeshData m = marker_beam();
  ASSERT_EQ(m.vertices.size(), 224u);
  // The shaft comes first: 12 sides by 2 spans by 4 vertices make 96. The ring's 16 sides give the
  // other 128.
  for (size_t i = 0; i < 96; ++i) {
    expect_color(m.vertices[i].color, {1, 0.75f, 0.25f, 1});
    EXPECT_GE(m.vertices[i].position[2], 0.0f);
    EXPECT_LE(m.vertices[i].position[2], 400.0f);
  }
  for (size_t i = 96; i < 224; ++i) {
    expect_color(m.vertices[i].color, {1, 0.85f, 0.4f, 1});
    EXPECT_GE(m.vertices[i].position[2], 0.1f - 1e-6f);
    EXPECT_LE(m.vertices[i].position[2], 1.1f + 1e-6f);
    // 3.5 is the radius at the ring's waist, so no vertex may come closer to the axis.
    EXPECT_GE(std::hypot(m.vertices[i].position[0], m.vertices[i].position[1]), 3.5f - 1e-4f);
  }
  // The shaft's last vertex lies on its top edge, which fixes the height that the loop above only
  // bounds.
  EXPECT_FLOAT_EQ(m.vertices[95].position[2], 400.0f);
}

}  // namespace
}  // namespace props_more_test
}  // namespace scene::models
