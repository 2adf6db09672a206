/*
 * Tests the mesh code by building small shapes whose geometry can be worked out by hand, then
 * comparing vertex counts, positions, normals and indices with those numbers. Most tests go from a
 * builder call straight to a loop over the vertices; the closure tests instead run tables of whole
 * and damaged meshes through the edge check. Exact comparison is used where results must repeat
 * bit for bit or need no rounding, and a small tolerance where trigonometry or normalising comes
 * in. The upload tests take a headless device, on the fake backend where the recorded calls or
 * buffers matter and on the default one to look for errors.
 */
#include "scene/mesh.h"

#include "scene/lit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "gpu/testing.h"

namespace scene::mesh {
namespace mesh_test {
namespace {

// The fourth value is a surface code, not an opacity: 0 falls under surface::kPlain in the
// surfaces test below.
constexpr Rgba kWhite{1, 1, 1, 0};

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// Comparing the sizes first keeps memcmp from reading past the shorter vertex array. The
// comparison is on bytes, so 0.0f and -0.0f count as different; it suits checks that two calls did
// the same arithmetic, not that two shapes are close.
bool same_bits(const MeshData& a, const MeshData& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)) ==
             0;
}

void expect_vec(const Vec3& got, const Vec3& want, float tol = 1e-6f) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k;
}

// Starts inside out, so the first vertex replaces both corners. Bounds of a mesh without vertices
// stay inverted, with min above max.
struct Box {
  Vec3 min{1e30f, 1e30f, 1e30f};
  Vec3 max{-1e30f, -1e30f, -1e30f};
};
Box bounds(const MeshData& m) {
  Box b;
  for (const Vertex& v : m.vertices) {
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], v.position[k]);
      b.max[k] = std::max(b.max[k], v.position[k]);
    }
  }
  return b;
}

// A 24-bit integer fits a float's significand and scaling by a power of two only changes the
// exponent, so the expected value is exact and can be compared with EXPECT_EQ. For h = 0 it is
// 3327831 / 16777216, about 0.198.
TEST(MeshHash, MatchesReferenceValues) {
  const struct {
    uint32_t h;
    uint32_t bits;  // the 24-bit integer before scaling
  } cases[] = {{0, 3327831}, {1, 391381}, {0x9e3779b9u, 6164198}, {0xffffffffu, 8180182},
               {12345, 7651828}};
  for (const auto& c : cases) {
    EXPECT_EQ(unit_hash(c.h), static_cast<float>(c.bits) * 0x1p-24f) << c.h;
  }
}

TEST(MeshHash, JitterStaysWithinAmountAndIsOneWithoutRoughness) {
  EXPECT_EQ(jitter(std::nullopt, 7), 1.0f);
  // An amount of 0.3 gives factors from 0.7 up to but not including 1.3. Because seed and index
  // are only added, seed 42 at index 5 equals seed 47 at index 0, so neighbouring seeds yield the
  // same sequence shifted by one.
  const Roughness r{42, 0.3f};
  for (uint32_t k = 0; k < 200; ++k) {
    const float f = jitter(r, k);
    EXPECT_GE(f, 0.7f);
    EXPECT_LT(f, 1.3f);
    // The seed and the index only enter as their sum.
    EXPECT_EQ(f, jitter(Roughness{42 + k, 0.3f}, 0));
  }
}

TEST(MeshAppenders, QuadOfUnitSquare) {
  MeshData m;
  m.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, kWhite);
  ASSERT_EQ(m.vertices.size(), 4u);
  // The quad is split along the diagonal from its first to its third corner, and both triangles
  // start at the first corner. The flat-shading check further down relies on that.
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  for (const Vertex& v : m.vertices) {
    // The corners run counter-clockwise seen from +z, and (1,0,0) x (1,1,0) = (0,0,1), so winding
    // order decides which way a face looks.
    EXPECT_EQ(v.normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(v.color, kWhite);
  }
}

TEST(MeshAppenders, TriangleIndicesFollowVertexCountAndDegenerateFacesGetZeroNormal) {
  MeshData m;
  // vertex() returns the new vertex's index and adds nothing to the index list, which is why the
  // triangle after it starts at 1 and the list holds just its three entries.
  EXPECT_EQ(m.vertex({5, 5, 5}, {0, 0, 1}, kWhite), 0u);
  m.triangle({0, 0, 0}, {1, 1, 1}, {2, 2, 2}, kWhite);  // collinear
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{1, 2, 3}));
  // Collinear corners have a zero cross product; the normal must come out as zero and not as the
  // NaN that dividing by its length would give.
  for (size_t i = 1; i < 4; ++i) EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, 0}));
  // A quad's normal comes from its first three corners only.
  m.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 5}, kWhite);
  EXPECT_EQ(m.vertices.back().normal, (Vec3{0, 0, 1}));
}

TEST(MeshAppenders, AppendOffsetsIndicesByVertexCount) {
  MeshData m;
  // Ten vertices without indices tell the two possible offsets apart: the quad's 0 must become 10,
  // the vertex count, while the index count is still 0.
  for (int i = 0; i < 10; ++i) m.vertex({float(i), 0, 0}, {0, 0, 1}, kWhite);
  MeshData q;
  q.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, kWhite);
  m.append(q);
  ASSERT_EQ(m.vertices.size(), 14u);
  EXPECT_EQ(m.indices, (std::vector<uint32_t>{10, 11, 12, 10, 12, 13}));
  EXPECT_EQ(m.vertices[10].position, q.vertices[0].position);

  MeshData t = m;
  const auto moved = translation({1, 2, 3});
  // add() does what append() does but passes the mesh through a transform: the quad's corner
  // (0,0,0) lands on (1,2,3), and its indices start at 14, the vertex count before the call.
  t.add(q, moved);
  ASSERT_EQ(t.vertices.size(), 18u);
  EXPECT_EQ(t.vertices[14].position, (Vec3{1, 2, 3}));
  EXPECT_EQ(std::vector<uint32_t>(t.indices.end() - 6, t.indices.end()),
            (std::vector<uint32_t>{14, 15, 16, 14, 16, 17}));
}

TEST(MeshBoxes, CuboidFacesPointOutward) {
  const MeshData m = MeshData::cuboid({0, 0, 0}, {1, 1, 1}, kWhite);
  // Corners are not shared between faces, since each face needs its own normal: 6 faces of 4
  // vertices, and 6 faces of 2 triangles with 3 indices. The second argument holds half extents,
  // so this box reaches from -1 to 1.
  ASSERT_EQ(m.vertices.size(), 24u);
  ASSERT_EQ(m.indices.size(), 36u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m.vertices[i].normal, (Vec3{0, 0, 1}));
    EXPECT_EQ(m.vertices[i].position[2], 1.0f);
  }
  // The face order is fixed: top, floor, +x, -x, -y, +y, with face f starting at vertex 4f and
  // triangle 2f. The closure tests pick faces by these numbers, such as triangle 3 for the floor.
  const Vec3 order[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      const Vertex& v = m.vertices[4 * f + c];
      expect_vec(v.normal, order[f]);
      EXPECT_GT(dot(v.position, order[f]), 0.99f);  // the corner lies on that face
    }
  }
}

TEST(MeshBoxes, TaperShrinksTopAndTiltsSides) {
  // Centre z = 1 and half height 1 put the floor at z = 0 and the top at z = 2. The taper scales
  // only the top, so x = 2 shrinks to 1 and y = 4 to 2 there.
  const MeshData m = MeshData::tapered_box({0, 0, 1}, {2, 4, 1}, {0.5f, 0.5f}, kWhite);
  for (const Vertex& v : m.vertices) {
    if (v.position[2] > 1.5f) {
      EXPECT_EQ(std::abs(v.position[0]), 1.0f);
      EXPECT_EQ(std::abs(v.position[1]), 2.0f);
    } else {
      EXPECT_EQ(v.position[2], 0.0f);
      EXPECT_EQ(std::abs(v.position[0]), 2.0f);
      EXPECT_EQ(std::abs(v.position[1]), 4.0f);
    }
  }
  // Faces 0 and 1 are the top and floor, so the sides start at 2. The +x side moves in by 1 over a
  // height of 2, which gives the normal (2,0,1) / sqrt(5) with z about 0.447; the y sides lean
  // further, to about 0.707.
  for (int f = 2; f < 6; ++f) {
    const Vec3& n = m.vertices[4 * f].normal;
    EXPECT_GT(n[2], 0.1f) << "side " << f;
    EXPECT_NEAR(norm(n), 1.0f, 1e-6f);
  }
}

TEST(MeshBoxes, BeamSpansItsEnds) {
  // Thickness is the full width: 0.2 around y = 2 spans 1.9 to 2.1. With equal ends there is no
  // direction to follow, and the beam becomes a sliver about 1e-5 long along +x that still has
  // unit normals.
  const struct {
    Vec3 from, to;
    float thickness;
    Vec3 min, max;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 5}, 1, {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 5}},
      {{1, 2, 3}, {4, 2, 3}, 0.2f, {1, 1.9f, 2.9f}, {4, 2.1f, 3.1f}},
      {{0, 0, 0}, {0, -2, 0}, 0.5f, {-0.25f, -2, -0.25f}, {0.25f, 0, 0.25f}},
      {{3, 3, 3}, {3, 3, 3}, 1, {3, 2.5f, 2.5f}, {3.00001f, 3.5f, 3.5f}},  // zero length
  };
  for (const auto& c : cases) {
    const MeshData m = MeshData::beam(c.from, c.to, c.thickness, kWhite);
    ASSERT_EQ(m.vertices.size(), 24u);
    const Box b = bounds(m);
    // The tolerance is smaller than the 1e-5 length expected of the zero-length beam, so a beam
    // collapsed to a plane would fail.
    expect_vec(b.min, c.min, 2e-6f);
    expect_vec(b.max, c.max, 2e-6f);
    for (const Vertex& v : m.vertices) EXPECT_NEAR(norm(v.normal), 1.0f, 1e-5f);
  }
}

TEST(MeshBoxes, TriangularBeamSpansItsEndsClosedWithTheSquaresPerimeter) {
  const struct {
    Vec3 from, to;
    float thickness;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 5}, 1},
      {{1, 2, 3}, {4, 2, 3}, 0.2f},
      {{0, 0, 0}, {0, -2, 0}, 0.5f},
      {{1, -1, 0}, {-2, 3, 7}, 0.35f},
  };
  for (const auto& c : cases) {
    const MeshData m = MeshData::triangular_beam(c.from, c.to, c.thickness, kWhite);
    // Three sides of two triangles and two end triangles make 8 triangles, or 24 indices; the
    // vertices are 3 x 4 for the sides plus 2 x 3 for the ends.
    ASSERT_EQ(m.indices.size(), 24u);
    ASSERT_EQ(m.vertices.size(), 18u);
    // A base of -FLT_MAX excuses no edge of these beams, so both end caps have to be present and
    // wound outward.
    EXPECT_TRUE(scene::mesh::closed_above(m, -FLT_MAX));
    const Vec3 d = sub(c.to, c.from);
    const float len = norm(d);
    const Vec3 axis{d[0] / len, d[1] / len, d[2] / len};
    float lo = FLT_MAX, hi = -FLT_MAX;
    for (const Vertex& v : m.vertices) {
      const Vec3 p = sub(v.position, c.from);
      // The distance along the beam's axis, measured from its start. Taking the extent this way
      // works for the slanted beam too, where a box along x, y and z would not.
      const float along = dot(p, axis);
      lo = std::min(lo, along);
      hi = std::max(hi, along);
      EXPECT_NEAR(norm(v.normal), 1.0f, 1e-5f);
    }
    EXPECT_NEAR(lo, 0, 1e-5f);
    EXPECT_NEAR(hi, len, 1e-5f);
    // The sides face away from the axis; the three side edges across one end add up to
    // the square section's perimeter.
    float perimeter = 0;
    // The sides come first in the vertex list, four vertices each, and the first two of each side
    // form its edge across one end. For thickness 0.35 the three edges add up to 1.4, so each is
    // about 0.467 long.
    for (std::size_t q = 0; q < 3; ++q) {
      const Vertex& a = m.vertices[4 * q];
      const Vertex& b = m.vertices[4 * q + 1];
      const Vec3 p = sub(a.position, c.from);
      const float along = dot(p, axis);
      // Removing the part along the axis leaves the perpendicular from the axis to the corner,
      // which is the outward direction for the side's normal.
      const Vec3 out{p[0] - along * axis[0], p[1] - along * axis[1], p[2] - along * axis[2]};
      EXPECT_GT(dot(a.normal, out), 0) << q;
      perimeter += norm(sub(b.position, a.position));
    }
    EXPECT_NEAR(perimeter, 4 * c.thickness, 1e-4f * c.thickness);
  }
}

TEST(MeshLathe, CylinderSidesAndTopCapOnly) {
  const MeshData m = MeshData::lathe(4, {{1, 0}, {1, 1}}, kWhite, true);
  // Four segments give 4 x 4 side vertices and, for the cap, 4 x 3 fan vertices. Nothing is added
  // at the foot, so a lathe is open below; the closure table counts on this.
  ASSERT_EQ(m.vertices.size(), 16u + 12u);
  ASSERT_EQ(m.indices.size(), 24u + 12u);
  for (int i = 0; i < 16; ++i) {
    const Vertex& v = m.vertices[i];
    EXPECT_NEAR(v.normal[2], 0.0f, 1e-6f);
    EXPECT_GT(dot(v.normal, {v.position[0], v.position[1], 0}), 0.5f);  // outward
  }
  for (int i = 16; i < 28; ++i) {
    expect_vec(m.vertices[i].normal, {0, 0, 1});
    EXPECT_EQ(m.vertices[i].position[2], 1.0f);
  }
  // The last segment ends at the angle of i = segments, not at 0.
  EXPECT_EQ(m.vertices[12 + 1].position[0], std::cos(6.2831855f));
  // cylinder() takes the foot radius, the top radius and the height, and must do the same
  // arithmetic as a two-point lathe with a cap, down to the bits.
  EXPECT_TRUE(same_bits(MeshData::cylinder(4, {1, 1}, 1, kWhite), m));
}

TEST(MeshLathe, ProfileEndsOnTheAxisGiveFans) {
  // A profile point is a radius and a height. Each of the 6 segments gives 4 vertices between two
  // radii above zero, 3 where one end lies on the axis, and 3 for the cap. The first case is
  // therefore 18 + 18 = 36, and the cone that ends on the axis stays at 18 although a cap is asked
  // for.
  const struct {
    std::vector<ProfilePoint> profile;
    bool cap;
    size_t vertices;
  } cases[] = {
      {{{0, 0}, {1, 1}}, true, 6 * 3 + 6 * 3},  // fan from the axis, then the cap
      {{{1, 0}, {0, 1}}, true, 6 * 3},          // a cone: no cap
      {{{1, 0}, {1, 1}}, false, 6 * 4},
      {{{2, 0}}, true, 6 * 3},                  // a lone point gives only the cap
      {{{2, 0}}, false, 0},
      {{}, true, 0},
  };
  for (const auto& c : cases) {
    const MeshData m = MeshData::lathe(6, c.profile, kWhite, c.cap);
    EXPECT_EQ(m.vertices.size(), c.vertices) << c.profile.size() << " points, cap " << c.cap;
    for (const Vertex& v : m.vertices) {
      // The cap faces up, the sides away from the axis.
      if (v.normal == Vec3{0, 0, 1}) {
        EXPECT_EQ(v.position[2], c.profile.back()[1]);
      } else {
        // Vertices on the axis have no outward direction and give a product of 0, hence the
        // slightly negative limit. The next check keeps a side normal from being nearly vertical.
        EXPECT_GT(dot(v.normal, {v.position[0], v.position[1], 0}), -1e-6f);
        EXPECT_GT(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1], 0.1f);
      }
    }
  }
  EXPECT_TRUE(MeshData::lathe(0, {{1, 0}, {1, 1}}, kWhite, true).vertices.empty());
  EXPECT_TRUE(same_bits(MeshData::cylinder(6, {1, 0}, 1, kWhite),
                        MeshData::lathe(6, {{1, 0}, {0, 1}}, kWhite, false)));
}

TEST(MeshLathe, RoughnessMakesRidgesSharedByEveryRing) {
  const std::vector<ProfilePoint> profile{{1, 0}, {2, 1}, {1.5f, 2}};
  const Roughness r{7, 0.2f};
  const MeshData a = MeshData::rough_lathe(8, profile, kWhite, true, r);
  EXPECT_TRUE(same_bits(a, MeshData::rough_lathe(8, profile, kWhite, true, r)));
  // Seed 8 draws the same sequence as seed 7 moved on by one column, which still has to change the
  // mesh.
  EXPECT_FALSE(same_bits(a, MeshData::rough_lathe(8, profile, kWhite, true, Roughness{8, 0.2f})));
  const float step = 6.2831855f / 8;
  for (const Vertex& v : a.vertices) {
    const float radius = std::hypot(v.position[0], v.position[1]);
    if (radius < 1e-4f) continue;  // cap centre
    // Recovers the smooth radius from the height, since the profile has a single radius at each of
    // z = 0, 1 and 2. Dividing by it leaves the jitter factor, which must depend on the column
    // alone.
    const float base = v.position[2] == 0 ? 1.0f : v.position[2] == 1 ? 2.0f : 1.5f;
    float angle = std::atan2(v.position[1], v.position[0]);
    if (angle < 0) angle += 6.2831855f;
    // The column comes back from the angle. The seam can read as just under a full turn and round
    // to 8, so the remainder folds it onto column 0.
    const auto k = static_cast<uint32_t>(std::lround(angle / step)) % 8;
    EXPECT_NEAR(radius / base, jitter(r, k), 1e-5f) << "z " << v.position[2] << " k " << k;
  }
}

TEST(MeshEllipsoid, SmoothNormalsFollowTheGradient) {
  const Vec3 radii{2, 1, 0.5f};
  const MeshData m = MeshData::ellipsoid(8, 4, radii, kWhite, std::nullopt);
  // The two rows at the poles are triangles and the two between them quads, giving 8 x 14 = 112
  // vertices.
  ASSERT_EQ(m.vertices.size(), 8u * (3 + 4 + 4 + 3));
  for (const Vertex& v : m.vertices) {
    const Vec3& p = v.position;
    EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1] + p[2] * p[2] / 0.25f, 1.0f, 1e-5f);
    // The gradient of x²/4 + y² + z²/0.25 without its common factor of 2: each coordinate over its
    // squared radius. Normalised positions would be wrong here, since the radii differ.
    Vec3 g{p[0] / 4, p[1], p[2] / 0.25f};
    const float l = norm(g);
    expect_vec(v.normal, {g[0] / l, g[1] / l, g[2] / l}, 1e-6f);
  }
  // The first triangle runs from the top pole down.
  EXPECT_EQ(m.vertices[0].position, (Vec3{0, 0, 0.5f}));
}

TEST(MeshEllipsoid, RoughRowsOffsetTheHashBy977AndKeepFlatNormals) {
  const Roughness r{3, 0.25f};
  const uint32_t rings = 5;
  const MeshData m = MeshData::ellipsoid(6, rings, {1, 1, 1}, kWhite, r);
  EXPECT_TRUE(same_bits(m, MeshData::ellipsoid(6, rings, {1, 1, 1}, kWhite, r)));
  const float step = 6.2831855f / 6;
  for (const Vertex& v : m.vertices) {
    const float len = norm(v.position);
    const float xy = std::hypot(v.position[0], v.position[1]);
    // Poles have no angle around the axis, so they are checked on their own before a column is
    // worked out.
    if (xy < 1e-6f) {
      EXPECT_NEAR(len, 1.0f, 1e-6f);  // poles are never jittered
      continue;
    }
    // Jitter scales a point along its direction from the centre, which leaves both angles as they
    // were; row and column can thus be read back from the displaced position. This needs equal
    // radii.
    const float theta = std::atan2(xy, v.position[2]);
    const auto row = static_cast<uint32_t>(std::lround(theta / 3.1415927f * rings));
    float phi = std::atan2(v.position[1], v.position[0]);
    if (phi < 0) phi += 6.2831855f;
    const auto k = static_cast<uint32_t>(std::lround(phi / step)) % 6;
    // Row 2, column 4 hashes 3 + 2 x 977 + 4 = 1961. As seed and index only add up, rows without
    // such an offset would share one pattern, and a step as small as the column count would make
    // rows overlap.
    EXPECT_NEAR(len, jitter(Roughness{r.seed + row * 977, r.amount}, k), 2e-6f);
  }
  // Flat shading: a face's vertices share the normal of its first three corners (every
  // triangle starts at its face's first vertex).
  for (size_t i = 0; i < m.indices.size(); i += 3) {
    const uint32_t f = m.indices[i];
    const Vec3 n = face_normal(m.vertices[f].position, m.vertices[f + 1].position,
                               m.vertices[f + 2].position);
    // Compared exactly, so the stored normal has to come from the displaced corners, not from the
    // smooth ellipsoid.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.vertices[m.indices[i + k]].normal, n);
  }
}

TEST(MeshEllipsoid, DegenerateCounts) {
  EXPECT_TRUE(MeshData::ellipsoid(0, 4, {1, 1, 1}, kWhite, std::nullopt).vertices.empty());
  EXPECT_TRUE(MeshData::ellipsoid(4, 0, {1, 1, 1}, kWhite, std::nullopt).vertices.empty());
  // One ring: pole-to-pole triangles without area.
  const MeshData m = MeshData::ellipsoid(5, 1, {1, 2, 3}, kWhite, Roughness{1, 0.5f});
  // A single ring leaves one row of 5 triangles, each with its own 3 vertices.
  ASSERT_EQ(m.vertices.size(), 15u);
  for (const Vertex& v : m.vertices) {
    EXPECT_NEAR(std::hypot(v.position[0], v.position[1]), 0.0f, 1e-6f);
  }
}

TEST(MeshTransform, NormalsUseTheInverseTranspose) {
  MeshData m;
  m.vertex({1, 2, 3}, {1, 0, 0}, kWhite);
  m.vertex({0, 0, 0}, {0.6f, 0.8f, 0}, {0.1f, 0.2f, 0.3f, 5});
  m.indices = {0, 1, 1};
  // Normals scale by the inverse, 1/2 in x: (0.6, 0.8, 0) becomes (0.3, 0.8, 0), and dividing by
  // 0.854 gives about (0.351, 0.936, 0). Scaling it like a position would tilt it the wrong way.
  const MeshData t = m.transformed(scaling({2, 1, 1}));
  expect_vec(t.vertices[0].position, {2, 2, 3});
  expect_vec(t.vertices[0].normal, {1, 0, 0});
  const float l = std::hypot(0.3f, 0.8f);
  expect_vec(t.vertices[1].normal, {0.3f / l, 0.8f / l, 0});
  EXPECT_EQ(t.vertices[1].color, m.vertices[1].color);
  EXPECT_EQ(t.indices, m.indices);

  // Translation, then a quarter turn about z.
  const MeshData r = m.transformed(translation({10, 0, 0}) * rotation_z(1.5707964f));
  // The right-hand factor of the product acts first: (1,2,3) turns to (-2,1,3), then moves by 10
  // to (8,1,3). The normal only turns, as a translation must not affect it.
  expect_vec(r.vertices[0].position, {8, 1, 3}, 1e-5f);
  expect_vec(r.vertices[0].normal, {0, 1, 0});
  // pitch_up lifts +x toward +z.
  expect_vec(MeshData(m).transformed(pitch_up(1.5707964f)).vertices[0].normal, {0, 0, 1});
}

TEST(MeshUpload, BuffersCarryLabelsUsagesAndSizes) {
  auto headless = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(headless.ok()) << headless.error();
  const gpu::Device& device = headless.value().device;
  const MeshData data = MeshData::cuboid({0, 0, 0}, {1, 1, 1}, kWhite);
  const Mesh mesh = Mesh::upload(device, data);
  EXPECT_EQ(mesh.index_count, 36u);
  // A vertex takes 40 bytes, ten floats for position, normal and colour, and an index 4. A change
  // to the vertex layout shows up here.
  EXPECT_EQ(mesh.vertex_buffer.size(), 24u * 40u);
  EXPECT_EQ(mesh.index_buffer.size(), 36u * 4u);
  EXPECT_EQ(mesh.vertex_buffer.label(), "mesh vertices");
  EXPECT_EQ(mesh.index_buffer.label(), "mesh indices");
  EXPECT_EQ(mesh.vertex_buffer.usage(), gpu::BufferUsage::Vertex);
  EXPECT_EQ(mesh.index_buffer.usage(), gpu::BufferUsage::Index);
  // The count covers the device's whole trace, so setting up the headless device must not create
  // buffers either.
  EXPECT_EQ(device.trace().count(gpu::CallKind::CreateBuffer), 2u);
}

TEST(MeshSurfaces, CornersAndEverySurfaceTheirBlendPassesThrough) {
  namespace surface = scene::lit::surface;
  struct Case {
    const char* name;
    std::array<float, 3> alphas;
    uint8_t surfaces;
  };
  const float nan = std::nanf("");
  // The alphas are the corners' surface codes, and blending across a triangle passes through the
  // codes in between: from 2 to 4 it also meets 3, so asphalt is included, and 0 to 5 meets them
  // all. Values up to 1.5 still count as plain, and so does NaN.
  const Case cases[] = {
      {"plain with emission", {0, 0.5f, 1.5f}, surface::kPlain},
      {"sand", {2, 2, 2}, surface::kSand},
      {"strata", {5, 5, 5}, surface::kStrata},
      {"sand into dirt", {2, 4, 4}, surface::kSand | surface::kAsphalt | surface::kDirt},
      {"plain into strata", {0, 5, 0}, surface::kAll},
      {"not a number", {nan, 2, 2}, surface::kPlain | surface::kSand},
  };
  for (const Case& c : cases) {
    MeshData m;
    for (const float a : c.alphas) m.vertex({0, 0, 0}, {0, 0, 1}, {1, 1, 1, a});
    m.indices = {0, 1, 2};
    EXPECT_EQ(surfaces(m, 0, 3), c.surfaces) << c.name;
  }
  // Only the triangles asked for; indices past the vertices count for nothing.
  MeshData two;
  two.triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1, 0});
  two.triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1, 3});
  // Arguments are a first index and an index count, so 3, 3 selects the second triangle alone. A
  // count running past the end, as in the next line, stops at the last index.
  EXPECT_EQ(surfaces(two, 3, 3), surface::kAsphalt);
  EXPECT_EQ(surfaces(two, 0, 100), surface::kPlain | surface::kAsphalt);
  two.indices.insert(two.indices.end(), {0, 99, 98});
  // Only vertex 0 of the new triangle exists among the six, and it is plain; 99 and 98 must be
  // skipped, not read.
  EXPECT_EQ(surfaces(two, 6, 3), surface::kPlain);
  EXPECT_EQ(surfaces(MeshData{}, 0, 3), 0);
  // Uploads and culling runs carry theirs.
  const std::vector<IndexRun> runs = index_runs(two, 1);
  // The three triangles come back as three runs, each with the mask of its own triangle, while the
  // upload below carries the mask of the whole mesh.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].surfaces, surface::kPlain);
  EXPECT_EQ(runs[1].surfaces, surface::kAsphalt);
  auto headless = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(headless.ok()) << headless.error();
  EXPECT_EQ(Mesh::upload(headless->device, two).surfaces, surface::kPlain | surface::kAsphalt);
}

TEST(MeshUpload, CreatesBuffersWithoutGlErrors) {
  auto headless = gpu::testing::headless();
  ASSERT_TRUE(headless.ok()) << headless.error();
  const auto& h = headless.value();
  MeshData data = MeshData::ellipsoid(6, 4, {1, 2, 3}, {0.5f, 0.25f, 1, 2}, std::nullopt);
  const Mesh mesh = Mesh::upload(h.device, data);
  EXPECT_EQ(mesh.index_count, data.indices.size());
  // Uploading an empty mesh is allowed and draws nothing.
  EXPECT_EQ(Mesh::upload(h.device, MeshData{}).index_count, 0u);
  // The errors are read after the poll. The message calls front() only when the check fails, which
  // means the list has an entry.
  h.device.poll();
  EXPECT_TRUE(h.errors->empty()) << h.errors->front();
}


// A square pyramid on z = 0 without its floor.
MeshData tent() {
  MeshData m;
  const Vec3 apex{0, 0, 1};
  const Vec3 c[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  // The corners run counter-clockwise from above, so the sides face outward. triangle() gives each
  // side its own three vertices, so neighbours share edges by position and not by index. Only the
  // four edges at z = 0 lack a partner.
  for (int i = 0; i < 4; ++i) m.triangle(c[i], c[(i + 1) % 4], apex, kWhite);
  return m;
}

MeshData flipped_face(MeshData m, std::size_t triangle) {
  // Swapping two indices reverses the winding and leaves the stored normals alone, so a closure
  // result that changes must come from the winding. The mesh is taken by value and the caller's
  // stays whole.
  std::swap(m.indices[triangle * 3 + 1], m.indices[triangle * 3 + 2]);
  return m;
}

TEST(MeshClosed, EveryEdgeMetByOneRunningTheOtherWay) {
  // Centre 2 and half height 3 put the floor at z = -1, below the base of 0. That is why turning a
  // floor triangle breaks closure without a base but not with one.
  const MeshData box = MeshData::cuboid({0, 0, 2}, {1, 2, 3}, kWhite);
  MeshData quad;
  quad.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, kWhite);
  MeshData both_sides = quad;
  both_sides.quad({0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {-0.0f, 0, 0}, kWhite);  // -0 meets +0
  MeshData with_sliver = box;
  with_sliver.triangle({5, 5, 5}, {6, 6, 6}, {7, 7, 7}, kWhite);  // no area: left out
  MeshData twice = tent();
  twice.append(tent());
  MeshData cracked = tent();
  // Moves the first side's own copy of a corner. Its slanted edge no longer meets the neighbour's,
  // and as that edge rises to the apex no base at 0 excuses it.
  cracked.vertices[0].position[0] += 0.01f;
  MeshData stray = box;
  stray.indices.push_back(stray.indices[0]);
  stray.indices.push_back(stray.indices[1]);
  // Index 999 lies past the box's 24 vertices; such a triangle makes the mesh count as open,
  // whatever the base.
  stray.indices.push_back(999);
  const struct {
    const char* name;
    MeshData mesh;
    bool closed;       // base -FLT_MAX
    bool closed_at_0;  // base 0
  } cases[] = {
      {"empty", MeshData{}, true, true},
      {"cuboid", box, true, true},
      {"cuboid with a side turned", flipped_face(box, 4), false, false},
      {"cuboid with its floor turned", flipped_face(box, 3), false, true},
      {"cuboid and a sliver", with_sliver, true, true},
      {"one quad", quad, false, true},
      {"quad and its back", both_sides, true, true},
      {"tent open at its floor", tent(), false, true},
      {"tent lifted", tent().transformed(translation({0, 0, 0.5f})), false, false},
      {"tent sunk", tent().transformed(translation({0, 0, -0.5f})), false, true},
      {"two tents in one place", twice, false, true},
      {"tent with a face turned", flipped_face(tent(), 1), false, false},
      {"tent with a crack", cracked, false, false},
      // The seam at 2 pi meets the one at 0 within rounding.
      {"cylinder open at its foot", MeshData::cylinder(7, {1, 0.5f}, 2, kWhite), false, true},
      {"cylinder lifted", MeshData::cylinder(7, {1, 0.5f}, 2, kWhite).transformed(translation({0, 0, 1})), false, false},
      {"index past the vertices", stray, false, false},
  };
  for (const auto& c : cases) {
    // An edge without an opposite partner is excused only if it lies at or below the base. The
    // lowest float excuses none here; 0 excuses the open foot of a tent standing on or sunk below
    // the ground, but not of a lifted one.
    EXPECT_EQ(closed_above(c.mesh, -FLT_MAX), c.closed) << c.name;
    EXPECT_EQ(closed_above(c.mesh, 0.0f), c.closed_at_0) << c.name;
  }
  for (const auto& c : cases) {
    const Closure got = closure(c.mesh);
    EXPECT_EQ(got.closed, c.closed) << c.name;
    // open_base is set only for meshes that need the base to pass, so it is not set together with
    // closed.
    EXPECT_EQ(got.open_base, !c.closed && c.closed_at_0) << c.name;
  }
}

// Closed parts move ahead of the open ones, each group in its own order; a mesh closed or
// open only at its base keeps its order.
TEST(MeshClosed, ClosedPartsComeFirst) {
  const MeshData box = MeshData::cuboid({0, 0, 2}, {1, 2, 3}, kWhite);
  MeshData quad;
  quad.quad({5, 0, 1}, {6, 0, 1}, {6, 1, 1}, {5, 1, 1}, kWhite);
  MeshData lifted = tent().transformed(translation({0, 0, 0.5f}));
  // An open quad, the box, a lifted tent (open), a sliver of no area.
  MeshData m = quad;
  m.append(box);
  m.append(lifted);
  m.triangle({9, 9, 9}, {9, 9, 9}, {9, 9, 9}, kWhite);
  // Saved because the reordering works on m's own index list.
  const std::vector<uint32_t> before = m.indices;
  const Closure c = closed_parts_first(m);
  EXPECT_FALSE(c.closed);
  EXPECT_FALSE(c.open_base);
  const std::size_t q = quad.indices.size(), b = box.indices.size(), t = lifted.indices.size();
  // The sliver has no edges to leave open, so it goes with the closed parts: 36 + 3 = 39 of the 57
  // indices.
  ASSERT_EQ(c.closed_indices, b + 3);
  ASSERT_EQ(m.indices.size(), before.size());
  // The old order was quad 0 to 5, box 6 to 41, tent 42 to 53, sliver 54 to 56. The new one is
  // box, sliver, quad, tent.
  std::vector<uint32_t> want(before.begin() + q, before.begin() + q + b);
  want.insert(want.end(), before.end() - 3, before.end());
  want.insert(want.end(), before.begin(), before.begin() + q);
  want.insert(want.end(), before.begin() + q + b, before.begin() + q + b + t);
  EXPECT_EQ(m.indices, want);

  for (MeshData whole : {box, tent(), MeshData{}}) {
    const std::vector<uint32_t> kept = whole.indices;
    const Closure w = closed_parts_first(whole);
    EXPECT_TRUE(w.closed || w.open_base);
    // Zero here means that no split was made, not that nothing is closed; closed and open_base
    // have to be looked at first.
    EXPECT_EQ(w.closed_indices, 0u);
    EXPECT_EQ(whole.indices, kept);
  }
}

// The two y rotations differ in sense; each matches its own column list.
TEST(MeshPlacement, RotationColumnsAsListed) {
  const float a = 0.3f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  using Cols = matrix::Columns;
  // Each inner list is a column, the image of one axis. pitch_up sends +x to (c, 0, s), upward,
  // while rotation_about_y sends it to (c, 0, -s), downward, so swapping the two reverses the
  // turn.
  EXPECT_EQ(pitch_up(a).columns(), (Cols{{{c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}}}));
  EXPECT_EQ(rotation_about_y(a).columns(),
            (Cols{{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}}));
  EXPECT_EQ(rotation_z(a).columns(), (Cols{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
  // A wheel spun forward moves its top toward +x.
  const matrix::Column top = matrix::project(rotation_about_y(0.5f), vector::Vector{0, 0, 1});
  // The third column sends +z to (s, 0, c), so x is sin 0.5, about 0.48.
  EXPECT_GT(top[0], 0.0f);
}

}  // namespace
}  // namespace mesh_test
}  // namespace scene::mesh
