/*
 * Pins the bike meshes to worked numbers: vertex counts, positions in the bike frame, and colours
 * from the livery. The wheel tests find parts by offset, so the tyre must be appended first, the
 * tread second and the spokes last, with the sizes given by the constants below. The matrix tests
 * cover the turns and the axle placement, which the ground contact check then reuses. Bitwise
 * comparison serves both for repeat builds and for kinds past 2, which must equal kind 2. The
 * bevel test calls the cage builder directly, because a failed bevel falls back to a sharp box
 * without any signal in the finished mesh.
 */
#include "scene/bikes/bikes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <variant>

#include "meshmod/stack.h"
#include "scene/bikes/cage.h"

namespace scene::bikes {
namespace bikes_test {
namespace {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;

// Stricter than comparing floats: 0 and -0 count as different, and equal NaN bits as the same. The
// size test comes before memcmp so that it cannot read past the shorter array.
bool same_bits(const MeshData& a, const MeshData& b) {
  return a.indices == b.indices && a.vertices.size() == b.vertices.size() &&
         std::memcmp(a.vertices.data(), b.vertices.data(),
                     a.vertices.size() * sizeof(mesh::Vertex)) == 0;
}

Vec3 apply(const matrix::Matrix4& m, const Vec3& p) {
  const auto c = matrix::project(m, vector::Vector{p[0], p[1], p[2]});
  return {c[0], c[1], c[2]};
}

void expect_columns(const matrix::Matrix4& m, const matrix::Columns& want, float tol) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(m.cols[c][r], want[c][r], tol) << "column " << c << " row " << r;
    }
  }
}

// Vertex counts of the parts.
constexpr size_t kRod = 10 * 4 + 2 * 21;
constexpr size_t kDisc = 24 * 4 + 24 * 3;  // a one-ring rough lathe of 24 with its top cap
// Four vertices per quad and 28 steps round, so seven profile segments give 784 vertices. The rim
// follows the same pattern with three segments.
constexpr size_t kTyre = 7 * 28 * 4;
constexpr size_t kTread = 20 * 24;
constexpr size_t kRim = 3 * 28 * 4;
// A cap has one centre and two vertices per step, so 12 steps give 1 + 2 * 12 = 25.
constexpr size_t kHub = 12 * 4 + 2 * 25;
constexpr size_t kSpokes = 12 * kRod;

TEST(BikeMatrices, TurnZToYHasTheFixedColumns) {
  const matrix::Matrix4 m = turn_z_to_y();
  const float c = -4.371139e-8f;
  // Compared exactly, so the tiny cosine has to be there; a plain 0 in its place would fail.
  EXPECT_EQ(m.cols, (matrix::Columns{matrix::Column{1, 0, 0, 0}, {0, c, -1, 0}, {0, 1, c, 0},
                                     {0, 0, 0, 1}}));
}

// The first angle is the tilt of the rocket: its z column is the unit axis (-2.1, 0, 0.25) /
// 2.1148286 used by the glow test.
TEST(BikeMatrices, RotationsMatchTheirColumnLists) {
  struct Case {
    float angle;
    matrix::Column x;
    matrix::Column z;
  };
  // About y: columns (c, 0, -s), (0, 1, 0), (s, 0, c).
  for (const Case& c : {Case{-1.452306f, {0.118213f, 0, 0.992988f, 0}, {-0.992988f, 0, 0.118213f, 0}},
                        Case{0.18f, {0.983844f, 0, -0.17903f, 0}, {0.17903f, 0, 0.983844f, 0}},
                        Case{0.9f, {0.62161f, 0, -0.783327f, 0}, {0.783327f, 0, 0.62161f, 0}},
                        Case{-1.5707964f, {-4.371139e-8f, 0, 1, 0}, {-1, 0, -4.371139e-8f, 0}}}) {
    SCOPED_TRACE(c.angle);
    expect_columns(mesh::rotation_about_y(c.angle),
                   {c.x, matrix::Column{0, 1, 0, 0}, c.z, matrix::Column{0, 0, 0, 1}}, 1e-6f);
  }
}

TEST(BikeAxle, SpunPlacesTheWheelOnItsAxle) {
  const matrix::Matrix4 rear = spun(Axle::Rear, 0.0f);
  EXPECT_EQ(rear, mesh::translation({-1.45f, 0.0f, 0.47f}));

  // A positive quarter turn about y takes +x to -z and +z to +x. The marker point therefore lands
  // one unit below the axle, at 0.5 - 1 = -0.5, and the side point one unit ahead, at 1.93 + 1 =
  // 2.93.
  const matrix::Matrix4 front = spun(Axle::Front, 1.5707964f);
  const Vec3 marker = apply(front, {1, 0, 0});
  const Vec3 side = apply(front, {0, 0, 1});
  const Vec3 want_marker{1.93f, 0.0f, -0.5f};
  const Vec3 want_side{2.93f, 0.0f, 0.5f};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(marker[k], want_marker[k], 1e-6f);
    EXPECT_NEAR(side[k], want_side[k], 1e-6f);
  }
  // The top of a wheel spun forward moves toward +x.
  EXPECT_GT(apply(spun(Axle::Front, 0.1f), {0, 0, 0.5f})[0], 1.93f);
}

TEST(BikeWheel, CountsTreadAndSpokes) {
  for (const uint8_t kind : {0, 1, 2}) {
    for (const bool rear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " rear " << rear);
      const MeshData w = wheel(kind, rear);
      ASSERT_EQ(w.vertices.size(), kTyre + kTread + kRim + kDisc + kHub + kSpokes);
      const Livery& l = livery(kind);
      const Rgba stripe{l.stripe[0], l.stripe[1], l.stripe[2], 0};
      const Rgba metal{l.metal[0], l.metal[1], l.metal[2], 0};
      // The spokes are the last 12 * 82 = 984 vertices of 2850, so the first starts at 1866. A
      // part appended after them would shift this offset.
      const size_t spokes = w.vertices.size() - kSpokes;
      size_t markers = 0;
      for (size_t s = 0; s < 12; ++s) {
        // One vertex stands for the whole spoke, since a rod has a single colour.
        const Rgba& color = w.vertices[spokes + s * kRod].color;
        // Spokes 0 and 6 are the markers, the first of each group of six.
        if (s % 6 == 0) {
          EXPECT_EQ(color, stripe);
          ++markers;
          // The marker spoke runs along +x, on each side of the wheel.
          float reach = 0;
          for (size_t v = 0; v < kRod; ++v) {
            reach = std::max(reach, w.vertices[spokes + s * kRod + v].position[0]);
          }
          // 0.25 for the front wheel and 0.232 for the rear one.
          EXPECT_NEAR(reach, 0.6f * (rear ? 0.47f : 0.5f) - 0.05f, 1e-5f);
        } else {
          EXPECT_EQ(color, metal);
        }
      }
      EXPECT_EQ(markers, 2u);
    }
  }
}

TEST(BikeWheel, TreadReachesTheAxleHeight) {
  for (const bool rear : {false, true}) {
    const float r = rear ? 0.47f : 0.5f;
    const MeshData w = wheel(0, rear);
    float reach = 0;
    float tyre = 0;
    for (size_t v = 0; v < w.vertices.size(); ++v) {
      const Vec3& p = w.vertices[v].position;
      const float d = std::hypot(p[0], p[2]);
      // Tread vertices directly follow the tyre's, so the index alone tells the two apart.
      if (v >= kTyre && v < kTyre + kTread) reach = std::max(reach, d);
      if (v < kTyre) tyre = std::max(tyre, d);
      // The axle lies along y.
      ASSERT_LE(std::fabs(p[1]), 0.22f + 1e-6f);
    }
    // The outer face lies at distance r and is 0.07 wide to either side, so a front corner reaches
    // hypot(0.5, 0.07), about 0.5049.
    EXPECT_NEAR(reach, std::hypot(r, 0.07f), 1e-5f);  // outer corners of the blocks
    EXPECT_NEAR(tyre, r - 0.04f, 1e-5f);
    // A block turned straight down rests its outer face on the ground.
    const matrix::Matrix4 axle = spun(rear ? Axle::Rear : Axle::Front, 0.0f);
    float lowest = 1;
    for (const auto& v : w.vertices) lowest = std::min(lowest, apply(axle, v.position)[2]);
    // The tolerance is smaller than the 0.0049 by which a corner exceeds the radius, so a wheel
    // resting on a block's corner instead of its face would fail.
    EXPECT_NEAR(lowest, 0.0f, 2e-3f);
  }
}

TEST(BikeWheel, OutOfRangeKindIsTheRaidersWheel) {
  for (const uint8_t kind : {3, 7, 255}) {
    EXPECT_TRUE(same_bits(wheel(kind, false), wheel(2, false))) << int(kind);
    EXPECT_TRUE(same_bits(wheel(kind, true), wheel(2, true))) << int(kind);
  }
  // Guards the comparisons above: the helper must be able to tell two wheels apart.
  EXPECT_FALSE(same_bits(wheel(0, true), wheel(0, false)));
}

TEST(BikeBody, KindsShareAShapeAndDifferInColour) {
  const MeshData b0 = body(0);
  const MeshData b1 = body(1);
  ASSERT_EQ(b0.vertices.size(), b1.vertices.size());
  EXPECT_EQ(b0.indices, b1.indices);
  size_t recoloured = 0;
  for (size_t v = 0; v < b0.vertices.size(); ++v) {
    ASSERT_EQ(b0.vertices[v].position, b1.vertices[v].position);
    ASSERT_EQ(b0.vertices[v].normal, b1.vertices[v].normal);
    if (b0.vertices[v].color != b1.vertices[v].color) ++recoloured;
  }
  EXPECT_GT(recoloured, 0u);

  // Kind 2: three triangles per side instead of two discs and two bars, plus six fin
  // triangles, the mast and the pennant.
  const MeshData b2 = body(2);
  // Two discs of 168 vertices and two bars of 24 make 384 per side; the three triangles replacing
  // them take 9.
  const size_t badge = 2 * kDisc + 2 * 24;
  // The removed vertices are added on the left, which avoids a size_t subtraction between the
  // meshes. Kind 2 loses 2 * 375 = 750 and gains 18 + 24 + 4 = 46, so it ends up 704 smaller.
  EXPECT_EQ(b2.vertices.size() + 2 * (badge - 9), b0.vertices.size() + 6 * 3 + 24 + 4);
  EXPECT_TRUE(same_bits(body(7), b2));
  EXPECT_TRUE(same_bits(body(255), b2));
}

TEST(BikeBody, OnlyTheThroatAndHotDiscGlow) {
  for (const uint8_t kind : {0, 1, 2}) {
    const MeshData b = body(kind);
    size_t glowing = 0;
    for (const auto& v : b.vertices) {
      // The fourth colour component marks glow and may only be 0 or 1 here.
      if (v.color[3] == 0.0f) continue;
      ASSERT_EQ(v.color[3], 1.0f);
      ++glowing;
      // Near the rocket's axis, from (-0.3, 0, 0.85) backwards and up.
      const float h = 2.1148286f;
      const Vec3 axis{-2.1f / h, 0.0f, 0.25f / h};
      const Vec3 d{v.position[0] + 0.3f, v.position[1], v.position[2] - 0.85f};
      const float along = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2];
      // The glow lies between about 1.365 and 1.565 along that axis.
      EXPECT_GT(along, h - 0.75f - 1e-4f);
      EXPECT_LT(along, h - 0.55f + 1e-4f);
    }
    EXPECT_EQ(glowing, 32u * 4 + kDisc) << int(kind);
  }
}

TEST(BikeBody, RocketLipIsTheRearmostPart) {
  const MeshData b = body(0);
  float rearmost = 0;
  for (const auto& v : b.vertices) rearmost = std::min(rearmost, v.position[0]);
  // The lip ring (radius 0.67) at (-2.4, 0, 1.1), tilted with the rocket's axis.
  EXPECT_NEAR(rearmost, -2.4f - 0.67f * 0.118213f, 2e-3f);
}

TEST(BikeBody, EveryRoundedBoxBevels) {
  struct Box {
    Vec3 center;
    Vec3 half;
    std::array<float, 2> taper;
  };
  // The sizes are written out here and not read from `body`, so a box changed there is covered
  // only once it is changed here too.
  const Box boxes[] = {
      {{0.8f, 0, 0.37f}, {0.62f, 0.27f, 0.15f}, {1.1f, 1.0f}},
      {{0.9f, 0, 0.79f}, {0.95f, 0.3f, 0.27f}, {0.92f, 0.8f}},
      {{1.42f, 0, 1.14f}, {0.42f, 0.24f, 0.09f}, {0.6f, 0.7f}},
      {{0, 0, 0}, {0.62f, 0.22f, 0.07f}, {0.9f, 0.8f}},
      {{0.15f, 0, 1.18f}, {0.42f, 0.2f, 0.06f}, {0.92f, 0.8f}},
      {{-0.15f, 0, 0.62f}, {0.28f, 0.2f, 0.2f}, {1.0f, 1.0f}},
      {{0.85f, -0.42f, 1.4f}, {0.04f, 0.08f, 0.04f}, {1.0f, 1.0f}},
      {{0.85f, 0.42f, 1.4f}, {0.04f, 0.08f, 0.04f}, {1.0f, 1.0f}},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(testing::Message() << "box at " << box.center[0] << ", " << box.center[1]);
    const evaluator::Mesh cage_mesh = cage::box_cage(box.center, box.half, box.taper);
    // The first box, with a smallest half extent of 0.15, gets the width 0.15 * 0.45 = 0.0675.
    const evaluator::ModifierStep step{
        evaluator::modifier::Bevel{cage::bevel_width(box.half), 3},
        evaluator::EvaluationStage::Build};
    const auto result =
        evaluator::evaluate(cage_mesh, std::span(&step, 1), evaluator::EvaluationStage::Runtime);
    const auto* done = std::get_if<evaluator::EvaluatedMesh>(&result);
    ASSERT_NE(done, nullptr);
    // An empty remainder means that the Build step was applied and not left pending; more than the
    // cage's six faces means that it really added geometry.
    EXPECT_TRUE(done->remaining.empty());
    EXPECT_GT(done->mesh.faces.size(), 6u);
  }
}

// Two separate builds must agree in every byte, so nothing may depend on state kept between calls.
TEST(BikeBody, RebuildsAreBitIdentical) {
  for (const uint8_t kind : {0, 1, 2}) {
    EXPECT_TRUE(same_bits(body(kind), body(kind))) << int(kind);
    EXPECT_TRUE(same_bits(wheel(kind, false), wheel(kind, false))) << int(kind);
    EXPECT_TRUE(same_bits(wheel(kind, true), wheel(kind, true))) << int(kind);
  }
}

TEST(BikeBody, MeshesAreWellFormed) {
  for (const uint8_t kind : {0, 1, 2}) {
    // The braced list holds its own copies of the meshes for the whole loop.
    for (const MeshData& m : {body(kind), wheel(kind, false), wheel(kind, true)}) {
      ASSERT_EQ(m.indices.size() % 3, 0u);
      for (const uint32_t i : m.indices) ASSERT_LT(i, m.vertices.size());
      for (const auto& v : m.vertices) {
        for (int k = 0; k < 3; ++k) {
          ASSERT_TRUE(std::isfinite(v.position[k]));
          ASSERT_TRUE(std::isfinite(v.normal[k]));
        }
      }
    }
  }
}

TEST(BikeNozzle, ElevenPointsFromCollarToLip) {
  const auto n = nozzle();
  ASSERT_EQ(n.size(), 11u);
  EXPECT_EQ(n.front()[0], 0.46f);
  EXPECT_EQ(n.front()[1], 1.32f);
  EXPECT_NEAR(n.back()[0], 0.64f, 1e-6f);
  // The profile stops 0.03 short of the axis length 2.1148286.
  EXPECT_NEAR(n.back()[1], 2.1148286f - 0.03f, 1e-6f);
}

}  // namespace
}  // namespace bikes_test
}  // namespace scene::bikes
