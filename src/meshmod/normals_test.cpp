#include "meshmod/normals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace evaluator::normals {
namespace normals_test {
namespace {

Mesh cube() {
  return Mesh{{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
               {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
              {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// A square in z = 0 and a second face hinged on its edge 0-1, tilted down by exactly
// the f32 threshold of 30 degrees (the dot of the two normals equals cos(30°) in f32).
Mesh hinge(float rise) {
  return Mesh{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1.5f, rise}, {1, -1.5f, rise}},
              {{0, 1, 2, 3}, {1, 0, 4, 5}}};
}
constexpr float kThirtyDegreeRise = 0.866025627f;

float dot(const Normal& a, const Normal& b) {
  return std::fma(a[0], b[0], std::fma(a[1], b[1], a[2] * b[2]));
}

void expect_near(const Normal& a, const Normal& b) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-6f) << "component " << i;
}

TEST(NormalsFace, WindingAndDegenerateFaces) {
  const std::vector<Position> p{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  const struct {
    std::vector<uint32_t> face;
    Normal normal;
  } cases[] = {
      {{0, 1, 2, 3}, {0, 0, 1}},
      {{3, 2, 1, 0}, {0, 0, -1}},
      {{0, 1, 4}, {0, 0, 0}},        // collinear
      {{}, {0, 0, 0}},               // empty
      {{0, 1, 0, 1}, {0, 0, 0}},     // two distinct points
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(face_normal(p, cases[i].face), cases[i].normal) << "case " << i;
  }
}

TEST(NormalsFace, SkipsPairsOutsideThePositions) {
  const std::vector<Position> p{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  // The pairs 1-9 and 9-2 drop out; 0-1 and 2-0 still give +z.
  const Normal n = face_normal(p, std::vector<uint32_t>{0, 1, 9, 2});
  EXPECT_EQ(n, (Normal{0, 0, 1}));
  for (float c : n) EXPECT_FALSE(std::isnan(c));
}

TEST(NormalsAll, EmptyMesh) {
  const Mesh empty;
  EXPECT_TRUE(face_normals(empty).empty());
  EXPECT_TRUE(vertex_normals(empty).empty());
  EXPECT_TRUE(corner_normals(empty, 40).empty());
  EXPECT_EQ(split_corners(empty, Shading::Flat{}, 1), SplitMesh{});
  EXPECT_EQ(split_corners(empty, Shading::SmoothAngle{40}, 1), SplitMesh{});
}

TEST(NormalsVertex, WeightedByCornerAngleAndZeroWhenUnused) {
  // Vertex 0: a right angle in a +z triangle, 45 degrees in a +x triangle.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}, {5, 5, 5}},
               {{0, 1, 2}, {0, 4, 3}}};
  const auto n = vertex_normals(m);
  ASSERT_EQ(n.size(), 6u);
  const float len = std::hypot(0.25f, 0.5f);
  expect_near(n[0], {0.25f / len, 0, 0.5f / len});
  EXPECT_EQ(n[5], (Normal{0, 0, 0}));
}

TEST(NormalsCorner, CubeKeepsFlatFacesAt40Degrees) {
  const Mesh m = cube();
  const auto faces = face_normals(m);
  const SplitMesh s = split_corners(m, Shading::SmoothAngle{40}, 1);
  ASSERT_EQ(s.normals.size(), 24u);
  for (std::size_t c = 0; c < 24; ++c) EXPECT_EQ(s.normals[c], faces[c / 4]) << "corner " << c;
}

TEST(NormalsCorner, CubeSmoothSharesOneNormalPerPosition) {
  const Mesh m = cube();
  const SplitMesh s = split_corners(m, Shading::Smooth{}, 1);
  ASSERT_EQ(s.normals.size(), 24u);
  const float k = 1 / std::sqrt(3.0f);
  for (std::size_t c = 0; c < 24; ++c) {
    const Position& p = s.positions[c];
    expect_near(s.normals[c], {p[0] * k, p[1] * k, p[2] * k});
  }
}

TEST(NormalsCorner, EdgeAtExactlyTheAngleIsSmooth) {
  const Mesh m = hinge(kThirtyDegreeRise);
  const auto faces = face_normals(m);
  ASSERT_EQ(dot(faces[0], faces[1]), std::cos(30.0f * 0.017453292f));

  // Corner 0 (vertex 0 of the square) and corner 5 (vertex 0 of the hinged face).
  const auto at = corner_normals(m, 30.0f);
  EXPECT_EQ(at[0], at[5]);
  EXPECT_NE(at[0], faces[0]);
  const auto below = corner_normals(m, 29.99f);
  expect_near(below[0], faces[0]);
  expect_near(below[5], faces[1]);
}

TEST(NormalsCorner, EdgeOfThreeFacesIsNeverSmooth) {
  // Three faces on the edge 0-1, fanned at small angles to each other.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0.1f}, {0.5f, 1, 0.1f}},
               {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}};
  const auto faces = face_normals(m);
  const auto corners = corner_normals(m, 179.0f);
  for (std::size_t c = 0; c < corners.size(); ++c) expect_near(corners[c], faces[c / 3]);

  // Without the third face the same edge smooths.
  const Mesh two{m.positions, {m.faces[0], m.faces[1]}};
  const auto smoothed = corner_normals(two, 179.0f);
  EXPECT_EQ(smoothed[0], smoothed[4]);
}

TEST(NormalsCorner, TwoSharpEdgesSplitAClosedFanOneDoesNot) {
  // A roof ridge along x through vertex 4, the centre of a 3x3 grid: the ridge's two
  // edges at the centre are sharp at 10 degrees, the cross edges are flat.
  const float h = 0.5f;
  const Mesh roof{{{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, h}, {0, 0, h}, {1, 0, h},
                   {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}},
                  {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}}};
  const auto faces = face_normals(roof);
  const auto split = corner_normals(roof, 10.0f);
  // Centre corners: face 0 corner 2, face 1 corner 3, face 2 corner 1, face 3 corner 0.
  EXPECT_EQ(split[2], split[7]);
  EXPECT_EQ(split[9], split[12]);
  EXPECT_NE(split[2], split[9]);
  expect_near(split[2], faces[0]);

  // A ridge that stops at the centre: at 45 degrees only the edge 4-5 is sharp, and the
  // fan stays whole the other way round.
  Mesh half = roof;
  half.positions[3] = {-1, 0, 0};
  const auto whole = corner_normals(half, 45.0f);
  const auto hf = face_normals(half);
  const float c = std::cos(45.0f * 0.017453292f);
  ASSERT_LT(dot(hf[1], hf[3]), c);
  ASSERT_GE(dot(hf[0], hf[2]), c);
  ASSERT_GE(dot(hf[0], hf[1]), c);
  ASSERT_GE(dot(hf[2], hf[3]), c);
  // One group, gathered in a different order from each corner.
  expect_near(whole[2], whole[7]);
  expect_near(whole[2], whole[9]);
  expect_near(whole[2], whole[12]);
}

TEST(NormalsSplit, FansAndShortFaces) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}},
               {{0, 1, 2}, {0, 1}, {0, 1, 2, 3, 4}}};
  const SplitMesh s = split_corners(m, Shading::Flat{}, 1);
  EXPECT_EQ(s.positions.size(), 10u);
  EXPECT_EQ(s.normals.size(), 10u);
  EXPECT_EQ(s.uvs.size(), 10u);
  const std::vector<std::array<uint32_t, 3>> expected{{0, 1, 2}, {5, 6, 7}, {5, 7, 8}, {5, 8, 9}};
  EXPECT_EQ(s.triangles, expected);
  EXPECT_EQ(s.positions[9], m.positions[4]);
}

TEST(NormalsSplit, CollinearFaceGetsZeroNormals) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}};
  for (const Shading shading : {Shading{Shading::Flat{}}, Shading{Shading::Smooth{}},
                                Shading{Shading::SmoothAngle{40}}}) {
    const SplitMesh s = split_corners(m, shading, 1);
    ASSERT_EQ(s.normals.size(), 3u);
    for (const auto& n : s.normals) EXPECT_EQ(n, (Normal{0, 0, 0}));
  }
}

TEST(NormalsSplit, BoxProjectionAxisAndTies) {
  // Each face starts at (2, 3, 4); normals |x| = |y| > |z|, |y| = |z| > |x|, and z.
  const Mesh m{{{2, 3, 4}, {3, 2, 4}, {3, 2, 5}, {2, 3, 5}, {2, 4, 3}, {3, 4, 3}, {3, 3, 4},
                {3, 4, 4}},
               {{0, 1, 2, 3}, {0, 6, 5, 4}, {0, 6, 7}}};
  const auto faces = face_normals(m);
  ASSERT_EQ(std::fabs(faces[0][0]), std::fabs(faces[0][1]));
  ASSERT_EQ(faces[0][2], 0.0f);
  ASSERT_EQ(std::fabs(faces[1][1]), std::fabs(faces[1][2]));
  ASSERT_EQ(faces[1][0], 0.0f);
  const SplitMesh s = split_corners(m, Shading::Flat{}, 1);
  ASSERT_EQ(s.uvs.size(), 11u);
  EXPECT_EQ(s.uvs[0], (Uv{3, 4}));
  EXPECT_EQ(s.uvs[4], (Uv{2, 4}));
  EXPECT_EQ(s.uvs[8], (Uv{2, 3}));
  const SplitMesh scaled = split_corners(m, Shading::Flat{}, 0.5f);
  EXPECT_EQ(scaled.uvs[8], (Uv{1, 1.5f}));
}

TEST(NormalsSplit, GivenUvsRunOutToZero) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
  const std::vector<Uv> uvs{{0.5f, 0.25f}, {1, 1}};
  const SplitMesh s = split_corners_with_uvs(m, Shading::Flat{}, uvs);
  const std::vector<Uv> expected{{0.5f, 0.25f}, {1, 1}, {0, 0}, {0, 0}};
  EXPECT_EQ(s.uvs, expected);
}

TEST(NormalsSplit, FaceOutsideThePositionsIsSkippedWhole) {
  // Face 1 names vertex 9; faces 0 and 2 are tilted against each other.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.3f}},
               {{0, 1, 2}, {0, 9, 2, 1}, {1, 3, 2}}};
  const SplitMesh s = split_corners(m, Shading::SmoothAngle{40}, 1);
  ASSERT_EQ(s.positions.size(), 6u);
  ASSERT_EQ(s.normals.size(), 6u);
  const std::vector<std::array<uint32_t, 3>> triangles{{0, 1, 2}, {3, 4, 5}};
  EXPECT_EQ(s.triangles, triangles);
  EXPECT_EQ(s.positions[3], m.positions[1]);

  // Face 2's corners keep their own corner normals (global corners 7 to 9).
  const auto corners = corner_normals(m, 40);
  ASSERT_EQ(corners.size(), 10u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(s.normals[3 + k], corners[7 + k]) << k;
  EXPECT_NE(corners[3], corners[7]);

  const std::vector<Uv> uvs{{1, 0}, {2, 0}, {3, 0}, {4, 0}};
  const SplitMesh given = split_corners_with_uvs(m, Shading::Flat{}, uvs);
  EXPECT_EQ(given.uvs[3], (Uv{4, 0}));
  EXPECT_EQ(given.uvs[4], (Uv{0, 0}));
}

}  // namespace
}  // namespace normals_test
}  // namespace evaluator::normals
