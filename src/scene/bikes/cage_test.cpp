/*
 * Checks the box, lathe and rod builders against counts and positions worked out by hand. The box
 * tests go from the raw cage through the bevel width to the finished rounded mesh, including the
 * sharp result when evaluation fails. The lathe tests rely on the vertex order of sides, then
 * first cap, then last cap, and the rod tests reuse it, since a rod is a ten-step lathe put in
 * place. Bit comparisons at the end require equal input to give equal bytes.
 */
#include "scene/bikes/cage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <span>
#include <variant>

#include "meshmod/stack.h"

namespace scene::bikes::cage {
namespace cage_test {
namespace {

using mesh::MeshData;
using mesh::Rgba;
using mesh::Vec3;

// Three different channel values, so a swapped channel would show up in the colour checks.
constexpr Rgba kColor{0.3f, 0.6f, 0.9f, 0.0f};

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The bevel of the cage at stage Build evaluated up to Runtime.
evaluator::EvaluatedMesh evaluate_bevel(const evaluator::Mesh& cage, float width) {
  const evaluator::ModifierStep step{evaluator::modifier::Bevel{width, 3},
                                     evaluator::EvaluationStage::Build};
  auto result = evaluator::evaluate(cage, std::span(&step, 1), evaluator::EvaluationStage::Runtime);
  // A failed evaluation is recorded here, and std::get below then throws, which ends the calling
  // test instead of handing on an empty mesh.
  EXPECT_TRUE(std::holds_alternative<evaluator::EvaluatedMesh>(result));
  return std::get<evaluator::EvaluatedMesh>(std::move(result));
}

TEST(CageBox, CornersFollowBitsAndFacesMatchTheBoxOrder) {
  // Corner 0 has no bit set: (1 - 0.5, 2 - 0.25, 3 - 2) = (0.5, 1.75, 1). Corner 7 has all three
  // and the taper: (1 + 0.5 * 0.5, 2 + 0.25 * 0.8, 3 + 2) = (1.25, 2.2, 5).
  const evaluator::Mesh cage = box_cage({1, 2, 3}, {0.5f, 0.25f, 2}, {0.5f, 0.8f});
  ASSERT_EQ(cage.positions.size(), 8u);
  EXPECT_EQ(cage.positions[0], (evaluator::Position{0.5f, 1.75f, 1}));
  EXPECT_EQ(cage.positions[3], (evaluator::Position{1.5f, 2.25f, 1}));
  EXPECT_EQ(cage.positions[4], (evaluator::Position{0.75f, 1.8f, 5}));
  EXPECT_EQ(cage.positions[7], (evaluator::Position{1.25f, 2.2f, 5}));
  const std::vector<std::vector<uint32_t>> faces{{4, 5, 7, 6}, {2, 3, 1, 0}, {1, 3, 7, 5},
                                                 {2, 0, 4, 6}, {0, 1, 5, 4}, {3, 2, 6, 7}};
  EXPECT_EQ(cage.faces, faces);

  // The same corners, face by face, as the flat tapered box.
  const MeshData flat =
      MeshData::tapered_box({1, 2, 3}, {0.5f, 0.25f, 2}, {0.5f, 0.8f}, kColor);
  for (size_t f = 0; f < 6; ++f) {
    for (size_t c = 0; c < 4; ++c) {
      // The flat box stores four vertices per face in face order, so face f starts at 4 * f.
      // Changing the face table of the cage alone breaks this match.
      EXPECT_EQ(flat.vertices[4 * f + c].position, cage.positions[cage.faces[f][c]])
          << "face " << f << " corner " << c;
    }
  }
}

TEST(CageBox, BevelWidthFollowsTheSmallestHalfExtent) {
  struct Case {
    Vec3 half;
    float width;
  };
  const float nan = std::nanf("");
  // The cases cover both sides of the limit: 0.04 * 0.45 = 0.018 stays below it, while 0.2667 *
  // 0.45 is just over 0.12 and gets cut. A NaN is tried as the first and as the last extent,
  // because the nested minimum meets them in different calls; both leave 0.1 * 0.45 = 0.045.
  for (const Case& c : {Case{{1, 1, 1}, 0.12f}, Case{{0.04f, 0.08f, 0.04f}, 0.018f},
                        Case{{0.62f, 0.27f, 0.15f}, 0.0675f}, Case{{0.3f, 0.2667f, 5}, 0.12f},
                        Case{{nan, 0.1f, 0.2f}, 0.045f}, Case{{0.2f, 0.1f, nan}, 0.045f}}) {
    EXPECT_FLOAT_EQ(bevel_width(c.half), c.width)
        << c.half[0] << " " << c.half[1] << " " << c.half[2];
  }
}

TEST(CageBox, RoundsAllEdgesAndCornersInOneColour) {
  struct Case {
    Vec3 half;
    std::array<float, 2> taper;
  };
  for (const Case& c : {Case{{1, 1, 1}, {1, 1}}, Case{{1, 1, 1}, {0.5f, 0.5f}},
                        Case{{0.04f, 0.08f, 0.04f}, {1, 1}},
                        Case{{0.62f, 0.27f, 0.15f}, {1.1f, 1.0f}}}) {
    SCOPED_TRACE(testing::Message() << "half " << c.half[0] << " taper " << c.taper[0]);
    const evaluator::Mesh cage = box_cage({0, 0, 0}, c.half, c.taper);
    EXPECT_TRUE(evaluate_bevel(cage, bevel_width(c.half)).remaining.empty());

    const MeshData box = rounded_box({0, 0, 0}, c.half, c.taper, kColor);
    // A sharp box has 6 * 4 = 24 split corners, so more than that shows that the bevel added
    // geometry.
    ASSERT_GT(box.vertices.size(), 24u);
    ASSERT_EQ(box.indices.size() % 3, 0u);
    for (const uint32_t i : box.indices) ASSERT_LT(i, box.vertices.size());
    for (const auto& v : box.vertices) {
      ASSERT_EQ(v.color, kColor);
      // No vertex is left on a sharp cage corner.
      for (const auto& p : cage.positions) ASSERT_NE(v.position, p);
    }
    // Every edge and corner rounds: no two faces of the cage shade into a crease, so normals
    // that are not along the axes appear in every octant.
    std::set<int> octants;
    for (const auto& v : box.vertices) {
      const Vec3& n = v.normal;
      // On an untapered box a flat face has a normal with one component and an edge rounding one
      // with two, so three clear components point to a rounded corner.
      if (std::fabs(n[0]) > 0.05f && std::fabs(n[1]) > 0.05f && std::fabs(n[2]) > 0.05f) {
        // Packs the signs into three bits, laid out like the corner numbers of the cage: a normal
        // with signs (+, -, +) gives 1 + 4 = 5. Eight different values mean that each corner was
        // found.
        octants.insert((n[0] > 0 ? 1 : 0) | (n[1] > 0 ? 2 : 0) | (n[2] > 0 ? 4 : 0));
      }
    }
    EXPECT_EQ(octants.size(), 8u);
  }
}

TEST(CageBox, UnitBoxBevelsWithWidthPointOneTwo) {
  const MeshData box = rounded_box({0, 0, 0}, {1, 1, 1}, {1, 1}, kColor);
  // Passes the width by hand, so the test fails if rounded_box picks anything but the limit of
  // 0.12 for a box of this size.
  const MeshData direct = bevelled(box_cage({0, 0, 0}, {1, 1, 1}, {1, 1}), 0.12f, kColor);
  ASSERT_EQ(box.vertices.size(), direct.vertices.size());
  EXPECT_EQ(std::memcmp(box.vertices.data(), direct.vertices.data(),
                        box.vertices.size() * sizeof(mesh::Vertex)),
            0);
  EXPECT_EQ(box.indices, direct.indices);
  // The flat middle of each face stays on the cage; the rounding starts 0.12 inside it.
  float inner = 0;
  for (const auto& v : box.vertices) {
    // Keeps only vertices on the top plane z = 1; the largest x among them marks where the flat
    // part ends, 1 - 0.12 = 0.88.
    if (v.position[2] > 1 - 1e-6f) inner = std::max(inner, std::fabs(v.position[0]));
  }
  EXPECT_NEAR(inner, 0.88f, 1e-5f);
}

TEST(CageBox, FailedEvaluationLeavesTheCageSharp) {
  // A face indexing past the positions makes the evaluation fail.
  evaluator::Mesh cage = box_cage({0, 0, 0}, {1, 1, 1}, {1, 1});
  // Valid positions are 0 to 7.
  cage.faces[0][0] = 99;
  const MeshData box = bevelled(cage, 0.12f, kColor);
  for (const auto& v : box.vertices) ASSERT_EQ(v.color, kColor);
  // Four corners for each of six quads is the most an unbevelled cage can give. The bound leaves
  // open how many the damaged face contributes.
  EXPECT_LE(box.vertices.size(), 24u);
}

TEST(CageLathe, FourSidedCylinderCounts) {
  const MeshData m = smooth_lathe(4, {{1, 0}, {1, 1}}, kColor, true);
  // Four sides of 4 vertices make 16, and each cap adds 1 + 2 * 4 = 9, so 34. For the indices, 4 *
  // 6 for the sides and 2 * 4 * 3 for the caps make 48.
  ASSERT_EQ(m.vertices.size(), 34u);
  ASSERT_EQ(m.indices.size(), 48u);
  for (size_t v = 0; v < 16; ++v) EXPECT_EQ(m.vertices[v].normal[2], 0.0f) << v;
  // Vertices 16 to 24 are the cap at the first profile point, 25 to 33 the one at the last.
  for (size_t v = 16; v < 25; ++v) {
    EXPECT_EQ(m.vertices[v].normal, (Vec3{0, 0, -1}));
    EXPECT_EQ(m.vertices[v].position[2], 0.0f);
  }
  for (size_t v = 25; v < 34; ++v) {
    EXPECT_EQ(m.vertices[v].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(m.vertices[v].position[2], 1.0f);
  }
  for (const auto& v : m.vertices) EXPECT_EQ(v.color, kColor);
  // Cap triangles wind to face their normals.
  for (size_t t = 24; t < 48; t += 3) {
    // The normal is recomputed from the corner order, so a cap with the right stored normal but
    // reversed winding still fails.
    const Vec3 n = mesh::face_normal(m.vertices[m.indices[t]].position,
                                     m.vertices[m.indices[t + 1]].position,
                                     m.vertices[m.indices[t + 2]].position);
    EXPECT_GT(dot(n, m.vertices[m.indices[t]].normal), 0.99f) << t;
  }
}

TEST(CageLathe, SideCountsAndCaps) {
  struct Case {
    uint32_t segments;
    std::vector<mesh::ProfilePoint> profile;
    bool caps;
    size_t vertices;
    size_t indices;
  };
  // Sides take 4 vertices and 6 indices per step and segment; a cap takes 1 + 2 * segments and 3 *
  // segments. The single point with caps therefore gives 2 * 13 = 26 and 2 * 18 = 36, and without
  // caps nothing.
  const std::vector<Case> cases{
      {4, {{1, 0}, {1, 1}}, false, 16, 24},
      {10, {{0.1f, 0}, {0.1f, 2}}, true, 40 + 2 * 21, 60 + 2 * 30},
      // A point on the axis still gets quads, but no cap.
      {6, {{0, 0}, {1, 0.5f}, {0, 1}}, true, 2 * 24, 2 * 36},
      {6, {{1, 0}}, true, 26, 36},
      {6, {{1, 0}}, false, 0, 0},
      {6, {}, true, 0, 0},
  };
  for (const Case& c : cases) {
    const MeshData m = smooth_lathe(c.segments, c.profile, kColor, c.caps);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.segments << " " << c.profile.size();
    EXPECT_EQ(m.indices.size(), c.indices) << c.segments << " " << c.profile.size();
  }
}

TEST(CageLathe, ShallowJointsShareNormalsSharpOnesKeepACrease) {
  // A 45 degree turn, then a 90 degree turn.
  const MeshData m = smooth_lathe(8, {{1, 0}, {1, 1}, {0.5f, 1.5f}, {0, 1}}, kColor, false);
  ASSERT_EQ(m.vertices.size(), 3u * 8 * 4);
  // Segment k, step 0: vertex 32k is its start ring, 32k + 3 its end ring, at angle 0.
  const auto at = [&](size_t k, size_t corner) { return m.vertices[32 * k + corner]; };
  // The segment normals are (1, 0) and (0.7071, 0.7071); their mean direction is 22.5 degrees, or
  // 0.3926991 radians.
  const Vec3 shared{std::cos(0.3926991f), 0, std::sin(0.3926991f)};
  // Only x and z are compared: at angle 0 the radial part of the normal lies along x, and y is 0.
  for (int i = 0; i < 3; i += 2) {
    EXPECT_NEAR(at(0, 3).normal[i], shared[i], 1e-6f);
    EXPECT_NEAR(at(1, 0).normal[i], shared[i], 1e-6f);
  }
  EXPECT_EQ(at(0, 3).position, at(1, 0).position);
  EXPECT_EQ(at(0, 3).normal, at(1, 0).normal);
  // At the 90 degree corner the two segments keep their own normals.
  EXPECT_EQ(at(1, 3).position, at(2, 0).position);
  // The dot product of (0.7071, 0.7071) and (-0.7071, 0.7071) is 0, below the smoothing limit, so
  // the two normals at this shared position stay apart.
  EXPECT_NEAR(at(1, 3).normal[0], 0.70710677f, 1e-6f);
  EXPECT_NEAR(at(1, 3).normal[2], 0.70710677f, 1e-6f);
  EXPECT_NEAR(at(2, 0).normal[0], -0.70710677f, 1e-6f);
  EXPECT_NEAR(at(2, 0).normal[2], 0.70710677f, 1e-6f);
  // The start of the first segment and the end of the last are their own.
  EXPECT_EQ(at(0, 0).normal, (Vec3{1, 0, 0}));
}

TEST(CageRod, AlongTheAxesClosedAtBothEnds) {
  struct Case {
    Vec3 to;
    int axis;
  };
  // Straight up exercises the pitch alone, +y and -y the yaw in both directions, and +x neither.
  for (const Case& c : {Case{{0, 0, 2}, 2}, Case{{2, 0, 0}, 0}, Case{{0, 2, 0}, 1},
                        Case{{0, -2, 0}, 1}}) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis);
    const MeshData m = rod({0, 0, 0}, c.to, 0.1f, kColor);
    ASSERT_EQ(m.vertices.size(), 40u + 2 * 21);
    ASSERT_EQ(m.indices.size(), 60u + 2 * 30);
    // Folds the -y case onto the others, so `along` runs from 0 to 2 whichever way the rod points.
    const float sign = c.to[c.axis] > 0 ? 1.0f : -1.0f;
    for (size_t v = 0; v < m.vertices.size(); ++v) {
      const Vec3& p = m.vertices[v].position;
      float radial = 0;
      for (int k = 0; k < 3; ++k) {
        if (k != c.axis) radial += p[k] * p[k];
      }
      const float along = p[c.axis] * sign;
      ASSERT_GE(along, -1e-6f);
      ASSERT_LE(along, 2 + 1e-6f);
      // The first 40 vertices are the sides; after them come two caps of 21, each led by its
      // centre. Vertices 40 and 61 therefore sit on the axis and the rest at the radius.
      if (v < 40 || (v - 40) % 21 != 0) {
        EXPECT_NEAR(std::sqrt(radial), 0.1f, 1e-6f) << v;
      } else {
        EXPECT_NEAR(std::sqrt(radial), 0.0f, 1e-6f) << v;
      }
    }
    // The first cap closes `from`, facing away from the rod; the second closes `to`.
    EXPECT_NEAR(m.vertices[40].position[c.axis] * sign, 0.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[40].normal[c.axis] * sign, -1.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[61].position[c.axis] * sign, 2.0f, 1e-6f);
    EXPECT_NEAR(m.vertices[61].normal[c.axis] * sign, 1.0f, 1e-6f);
  }
}

TEST(CageRod, ZeroLengthIsATinyRodAtTheStart) {
  const MeshData m = rod({1, 2, 3}, {1, 2, 3}, 0.05f, kColor);
  ASSERT_EQ(m.vertices.size(), 82u);
  for (const auto& v : m.vertices) {
    // The rod runs along +x from x = 1 to 1 + 1e-5, and the expected value is its middle. In y and
    // z it still has the full radius, hence the wider tolerances below.
    EXPECT_NEAR(v.position[0], 1.0f + 0.5e-5f, 1e-5f);
    EXPECT_NEAR(v.position[1], 2.0f, 0.05f + 1e-6f);
    EXPECT_NEAR(v.position[2], 3.0f, 0.05f + 1e-6f);
    // A zero direction that was divided by its own length would show up here as NaN.
    EXPECT_FALSE(std::isnan(v.normal[0]));
  }
}

TEST(CageRebuild, BitIdentical) {
  // Compares bytes and not float values, so even a change of sign on a zero is noticed.
  const auto same = [](const MeshData& a, const MeshData& b) {
    return a.indices == b.indices && a.vertices.size() == b.vertices.size() &&
           std::memcmp(a.vertices.data(), b.vertices.data(),
                       a.vertices.size() * sizeof(mesh::Vertex)) == 0;
  };
  EXPECT_TRUE(same(rounded_box({0.8f, 0, 0.37f}, {0.62f, 0.27f, 0.15f}, {1.1f, 1}, kColor),
                   rounded_box({0.8f, 0, 0.37f}, {0.62f, 0.27f, 0.15f}, {1.1f, 1}, kColor)));
  // A slanted rod, so yaw and pitch are both nonzero and all the turns take part.
  EXPECT_TRUE(same(rod({0.3f, 0.2f, 0.42f}, {-0.7f, 0.38f, 0.55f}, 0.04f, kColor),
                   rod({0.3f, 0.2f, 0.42f}, {-0.7f, 0.38f, 0.55f}, 0.04f, kColor)));
}

}  // namespace
}  // namespace cage_test
}  // namespace scene::bikes::cage
