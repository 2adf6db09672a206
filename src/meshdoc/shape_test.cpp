/*
 * Checks tessellated shapes for vertex and face counts, winding, vertex order and the row shared
 * by neighbouring strip spans, then compares the analytic derivatives with numeric ones. Small
 * builders wrap a kind into a Shape without a stored tolerance, because the tests hand the
 * tolerance to tessellate directly. Many expected numbers follow from the segment count of a
 * circle, so a change to that formula shows up in several tests at once.
 */
#include "meshdoc/shape.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mesh {
namespace shape_test {
namespace {

Shape sphere(float r) { return Shape{ShapeKind{ShapeKind::Sphere{r}}, std::nullopt}; }
Shape cylinder(float r, float h) { return Shape{ShapeKind{ShapeKind::Cylinder{r, h}}, std::nullopt}; }
Shape strip(std::vector<ShapeEdge> edges) { return Shape{ShapeKind{ShapeKind::Strip{std::move(edges)}}, std::nullopt}; }

// With n segments and m = n - n / 2 stacks a sphere has 2 + n(m - 1) vertices and n * m faces.
// Radius 1 and tolerance 0.1 give n = 10 and m = 5, hence 42 and 50. Zero, negative, infinite and
// NaN tolerances must match the row for 0.01, and unusable radii must give the minimum of 3
// segments.
TEST(Shapes, SphereCounts) {
  const struct {
    float radius, tolerance;
    std::size_t vertices, faces;
  } cases[] = {
      {1, 0.01f, 482, 512},
      {1, 0.1f, 42, 50},
      {0.001f, 0.01f, 5, 6},
      {1, 0, 482, 512},
      {1, -1, 482, 512},
      {1, std::numeric_limits<float>::infinity(), 482, 512},
      {1, std::numeric_limits<float>::quiet_NaN(), 482, 512},
      {1, 1e-9f, 2 + 256 * 127, 256 * 128},
      {0, 0.01f, 5, 6},
      {-1, 0.01f, 5, 6},
  };
  for (const auto& c : cases) {
    const CageMesh m = sphere(c.radius).tessellate(c.tolerance);
    EXPECT_EQ(m.positions.size(), c.vertices) << c.radius << " " << c.tolerance;
    EXPECT_EQ(m.faces.size(), c.faces) << c.radius << " " << c.tolerance;
  }
  const CageMesh tiny = sphere(0.001f).tessellate(0.01f);
  // With 3 segments there is one ring, so the mesh is two fans of triangles and no quads.
  for (const auto& f : tiny.faces) EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(circle_segments(1, 0.005f), 32u);
  EXPECT_EQ(circle_segments(1, 0.05f), 10u);
}

TEST(Shapes, SphereFacesPointOutward) {
  const CageMesh m = sphere(2).tessellate(0.05f);
  for (const auto& f : m.faces) {
    const auto& a = m.positions[f[0]];
    const auto& b = m.positions[f[1]];
    const auto& c = m.positions[f[2]];
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // Cross product of two edges from the first corner. The sphere is centred on the origin, so
    // the corner's own position serves as the outward direction.
    const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    EXPECT_GT(n[0] * a[0] + n[1] * a[1] + n[2] * a[2], 0.0f);
  }
  // Exact comparison works because the poles are stored directly rather than computed through sine
  // and cosine.
  EXPECT_EQ(m.positions.front(), (Vec3{0, 0, 2}));
  EXPECT_EQ(m.positions.back(), (Vec3{0, 0, -2}));
}

TEST(Shapes, CylinderPlaneAndTheCap) {
  const CageMesh c = cylinder(1, 2).tessellate(0.01f);
  // Radius 1 with tolerance 0.01, that is a limit of 0.005, gives 32 segments.
  const uint32_t n = 32;
  ASSERT_EQ(c.positions.size(), 2 * n);
  ASSERT_EQ(c.faces.size(), n + 2);
  EXPECT_EQ(c.faces.nested().front(), (std::vector<uint32_t>{0, 1, n + 1, n}));
  // Side faces come first, then the top cap at index n in ascending order and the bottom cap at n
  // + 1 in descending order.
  EXPECT_EQ(c.faces[n].front(), n);
  EXPECT_EQ(c.faces[n].back(), 2 * n - 1);
  EXPECT_EQ(c.faces[n + 1].front(), n - 1);
  EXPECT_EQ(c.faces[n + 1].back(), 0u);
  // The last face is the bottom cap, whose corner count equals the segment count, here held at the
  // cap of 256.
  EXPECT_EQ(cylinder(100, 1).tessellate(1e-9f).faces.back().size(), 256u);
  const Shape plane{ShapeKind{ShapeKind::Plane{2, 3}}, std::nullopt};
  // A flat quad needs no subdivision, so the tolerance must have no effect.
  for (float tol : {0.0f, 1e-9f, 5.0f}) {
    const CageMesh p = plane.tessellate(tol);
    EXPECT_EQ(p.positions, (std::vector<Vec3>{{-2, -3, 0}, {2, -3, 0}, {2, 3, 0}, {-2, 3, 0}}));
    EXPECT_EQ(p.faces.nested(), (std::vector<std::vector<uint32_t>>{{0, 1, 2, 3}}));
  }
}

TEST(Shapes, StripRowsAndSpans) {
  const ShapeEdge flat{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}};
  // Two identical edges still make a span: two coinciding rows of two vertices and one quad, not
  // an empty mesh.
  const CageMesh one = strip({flat, flat}).tessellate(0.01f);
  EXPECT_EQ(one.positions.size(), 4u);
  EXPECT_EQ(one.faces.nested(), (std::vector<std::vector<uint32_t>>{{0, 1, 3, 2}}));
  EXPECT_TRUE(strip({flat}).tessellate(0.01f).positions.empty());
  EXPECT_TRUE(strip({}).tessellate(0.01f).faces.empty());

  const ShapeEdge a{{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}}, b{{0, 1, 0}, {0.5f, 0, 0}, {0, 1, 0}},
      c{{1, 2, 0}, {0, 0, 0.5f}, {1, 0, 0}};
  const Shape three = strip({a, b, c});
  const CageMesh m = three.tessellate(0.01f);
  ASSERT_GE(m.positions.size(), 6u);
  EXPECT_EQ(m.positions.size() % 2, 0u);  // one column: two vertices per row
  const std::size_t rows = m.positions.size() / 2;
  // One quad per pair of consecutive rows across both spans; if the middle row were duplicated,
  // there would be only rows - 2 faces.
  EXPECT_EQ(m.faces.size(), rows - 1);
  EXPECT_TRUE(three.point_at(1, 0.5f, 0.5f));
  EXPECT_FALSE(three.point_at(2, 0.5f, 0.5f));
  EXPECT_FALSE(three.surface_at(2, 0.5f, 0.5f));
  // The shared middle edge: a row of span 0's end equals span 1's start.
  const Vec3 end0 = *three.point_at(0, 0, 1), start1 = *three.point_at(1, 0, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(end0[i], start1[i], 1e-6f);
  // Zero extent at one edge: the far side collapses to the centre.
  const Shape cone = strip({{{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}}});
  const Vec3 tip = *cone.point_at(0, 0, 1);
  EXPECT_EQ(tip, (Vec3{0, 1, 0}));
}

// Derivatives against central differences, in double-checked float tolerance.
TEST(Shapes, SurfaceDerivativesMatchFiniteDifferences) {
  // The three strips go through the three main branches of the extent blend: parallel, turning and
  // zero length.
  const std::vector<Shape> shapes{
      sphere(1.5f),
      cylinder(0.7f, 2.0f),
      Shape{ShapeKind{ShapeKind::Plane{2, 3}}, std::nullopt},
      strip({{{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}}, {{0, 1, 0.2f}, {0.6f, 0, 0}, {0, 1, 0}}}),  // near-parallel
      strip({{{0, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}}, {{1, 2, 0}, {0, 0, 0.8f}, {1, 0, 0}}}),    // turning
      strip({{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}}}),          // zero extent
  };
  // Small enough for the central difference to be accurate, yet large enough that float rounding
  // divided by 2h stays well below the 2e-2 allowed.
  const float h = 1e-3f;
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    for (float u : {0.2f, 0.45f, 0.8f}) {
      for (float v : {0.15f, 0.5f, 0.85f}) {
        const auto p = shapes[s].surface_at(0, u, v);
        ASSERT_TRUE(p);
        const Vec3 up = *shapes[s].point_at(0, u + h, v), um = *shapes[s].point_at(0, u - h, v);
        const Vec3 vp = *shapes[s].point_at(0, u, v + h), vm = *shapes[s].point_at(0, u, v - h);
        for (int i = 0; i < 3; ++i) {
          EXPECT_NEAR(p->du[i], (up[i] - um[i]) / (2 * h), 2e-2f) << "shape " << s << " u " << u << " v " << v;
          EXPECT_NEAR(p->dv[i], (vp[i] - vm[i]) / (2 * h), 2e-2f) << "shape " << s << " u " << u << " v " << v;
          // Equality is exact because point_at returns the position computed by surface_at.
          EXPECT_EQ(p->position[i], (*shapes[s].point_at(0, u, v))[i]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace shape_test
}  // namespace mesh
