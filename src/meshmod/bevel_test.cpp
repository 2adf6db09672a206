#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "meshmod/bevel.h"
#include "meshmod/bevel_patch.h"
#include "meshmod/normals.h"

namespace evaluator::bevel {
namespace bevel_test {
namespace {

float dist(const Position& a, const Position& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

void expect_near(const Position& got, const Position& want, float tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

// The box cage of the rounded parts: corner i takes its signs from bits 0, 1, 2.
Mesh box(Position half, float taper = 1) {
  Mesh m;
  for (int i = 0; i < 8; ++i) {
    const float sx = (i & 1) ? 1.f : -1.f;
    const float sy = (i & 2) ? 1.f : -1.f;
    const float sz = (i & 4) ? 1.f : -1.f;
    const float t = sz > 0 ? taper : 1.f;
    m.positions.push_back({sx * half[0] * t, sy * half[1] * t, sz * half[2]});
  }
  m.faces = {{4, 5, 7, 6}, {2, 3, 1, 0}, {1, 3, 7, 5}, {2, 0, 4, 6}, {0, 1, 5, 4}, {3, 2, 6, 7}};
  return m;
}

Mesh bevelled(const Mesh& m, float width, uint32_t segments) {
  Result<Mesh> r = bevel(m, width, segments);
  if (const Error* e = std::get_if<Error>(&r)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<Mesh>(std::move(r));
}

// Every directed edge has its reverse exactly once, and no face indexes past the positions.
bool closed(const Mesh& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (const auto& f : m.faces) {
    for (size_t j = 0; j < f.size(); ++j) {
      if (f[j] >= m.positions.size()) return false;
      ++uses[{f[j], f[(j + 1) % f.size()]}];
    }
  }
  for (const auto& [edge, count] : uses) {
    const auto reverse = uses.find({edge.second, edge.first});
    if (count != 1 || reverse == uses.end() || reverse->second != 1) return false;
  }
  return true;
}

// ---- corner patch geometry ----

TEST(BevelPatch, ProfileCentreOfRightAngleIgnoresWidth) {
  const Position a{0.9f, 0, 1}, b{1, 0, 0.9f};
  for (float w : {0.0f, 0.1f, 5.0f}) {
    expect_near(patch::profile_center(a, b, {0, 0, 1}, {1, 0, 0}, w), {0.9f, 0, 0.9f}, 1e-6f);
  }
  const auto points = patch::arc(a, b, {0.9f, 0, 0.9f}, 3);
  ASSERT_EQ(points.size(), 2u);
  expect_near(points[0], {0.95f, 0, 0.9866f}, 1e-4f);
  expect_near(points[1], {0.9866f, 0, 0.95f}, 1e-4f);
}

TEST(BevelPatch, ProfileCentreOfParallelNormalsMovesEachPointByWidth) {
  // Equal normals: both points sink by w; opposite normals: each moves against its own.
  expect_near(patch::profile_center({0, 0, 1}, {1, 0, 1}, {0, 0, 1}, {0, 0, 1}, 0.25f),
              {0.5f, 0, 0.75f}, 1e-6f);
  expect_near(patch::profile_center({0, 0, 1}, {2, 0, -1}, {0, 0, 1}, {0, 0, -1}, 0.25f),
              {1, 0, 0}, 1e-6f);
}

TEST(BevelPatch, ArcCountsAndGrowingRadius) {
  EXPECT_TRUE(patch::arc({1, 0, 0}, {0, 1, 0}, {}, 0).empty());
  EXPECT_TRUE(patch::arc({1, 0, 0}, {0, 1, 0}, {}, 1).empty());
  const Position centre{1, 1, 1};
  const auto points = patch::arc({2, 1, 1}, {1, 3, 1}, centre, 4);
  ASSERT_EQ(points.size(), 3u);
  float last_angle = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(dist(points[i], centre), 1 + (i + 1) / 4.0f, 1e-5f);
    EXPECT_EQ(points[i][2], 1);
    const float angle = std::atan2(points[i][1] - 1, points[i][0] - 1);
    EXPECT_GT(angle, last_angle);
    last_angle = angle;
  }
  EXPECT_LT(last_angle, std::numbers::pi_v<float> / 2);
}

TEST(BevelPatch, ArcOfCoincidentEndsStaysFinite) {
  for (const auto& p : patch::arc({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 3)) {
    for (float x : p) EXPECT_TRUE(std::isfinite(x));
  }
}

TEST(BevelPatch, MeanOfNoPointsIsOrigin) {
  expect_near(patch::mean({}), {0, 0, 0}, 0);
  const Position pts[] = {{1, 2, 3}, {3, 2, 1}};
  expect_near(patch::mean(pts), {2, 2, 2}, 0);
}

TEST(BevelPatch, SphereAtCubeCorner) {
  const Position normals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const Position refs[] = {{0.9f, 0.9f, 1}, {1, 0.9f, 0.9f}, {0.9f, 1, 0.9f}};
  const auto s = patch::Sphere::around(normals, {1, 1, 1}, 0.1f, refs);
  expect_near(s.center, {0.9f, 0.9f, 0.9f}, 1e-6f);
  EXPECT_NEAR(s.radius, 0.1f, 1e-6f);
}

TEST(BevelPatch, SingularSphereFallsBackToReferences) {
  const Position normals[] = {{1, 0, 0}, {0, 1, 0}};
  const Position refs[] = {{0, 0, 0}, {2, 0, 0}};
  const auto s = patch::Sphere::around(normals, {1, 1, 1}, 0.1f, refs);
  expect_near(s.center, {1, 0, 0}, 0);
  EXPECT_FLOAT_EQ(s.radius, 1);
  const auto bare = patch::Sphere::around(normals, {1, 1, 1}, 0.1f, {});
  expect_near(bare.center, {0, 0, 0}, 0);
  EXPECT_FLOAT_EQ(bare.radius, 0.1f);
}

// A ring of 3 * segments points around the corner of the unit octant sphere.
std::vector<Position> octant_ring(uint32_t segments) {
  const Position corners[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<Position> ring;
  for (int i = 0; i < 3; ++i) {
    ring.push_back(corners[i]);
    for (const auto& p : patch::arc(corners[i], corners[(i + 1) % 3], {}, segments)) {
      ring.push_back(p);
    }
  }
  return ring;
}

TEST(BevelPatch, TriangularPatchShapes) {
  const struct {
    uint32_t segments;
    size_t new_points;
    size_t quads;
    size_t middle;  // corners of the last-ring polygon, 0 for none
  } cases[] = {{1, 0, 0, 3}, {2, 1, 3, 0}, {3, 3, 6, 3}, {4, 7, 12, 0}, {5, 12, 18, 3}};
  const patch::Sphere unit{{0, 0, 0}, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segments);
    const auto ring = octant_ring(c.segments);
    const auto p = patch::Patch::build(ring, 3, c.segments, unit);
    ASSERT_EQ(p.points.size(), ring.size() + c.new_points);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), p.points.begin()));
    size_t quads = 0, middle = 0;
    for (const auto& f : p.faces) {
      for (uint64_t i : f) EXPECT_LT(i, p.points.size());
      if (f.size() == 4) ++quads; else middle = f.size();
    }
    EXPECT_EQ(quads, c.quads);
    EXPECT_EQ(middle, c.middle);
    EXPECT_EQ(p.faces.size(), c.quads + (c.middle ? 1 : 0));
    // Inner points stay on the sphere, and the patch winds like its ring (outwards here).
    for (size_t i = ring.size(); i < p.points.size(); ++i) {
      EXPECT_NEAR(dist(p.points[i], {}), 1, 1e-5f);
    }
    Mesh m{p.points, {}};
    for (const auto& f : p.faces) {
      std::vector<uint32_t> face(f.begin(), f.end());
      const Position n = normals::face_normal(m.positions, face);
      Position sum{};
      for (uint32_t i : face) for (int k = 0; k < 3; ++k) sum[k] += m.positions[i][k];
      EXPECT_GT(n[0] * sum[0] + n[1] * sum[1] + n[2] * sum[2], 0);
    }
  }
}

TEST(BevelPatch, EvenSegmentsEndInOneCentrePoint) {
  const auto p = patch::Patch::build(octant_ring(2), 3, 2, {{0, 0, 0}, 1});
  ASSERT_EQ(p.points.size(), 7u);
  const std::vector<std::vector<uint64_t>> want = {{0, 1, 6, 5}, {2, 3, 6, 1}, {4, 5, 6, 3}};
  EXPECT_EQ(p.faces, want);
  const float c = 1 / std::sqrt(3.0f);
  expect_near(p.points[6], {c, c, c}, 1e-5f);
}

TEST(BevelPatch, RelaxKeepsBoundaryAndSettlesOnNeighbourSphere) {
  patch::Patch p;
  p.points = {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, {0, -2, 0}, {0, 0, 2}, {0.3f, 0.1f, 0.5f}};
  const std::vector<std::vector<uint64_t>> neighbours = {
      {5}, {5}, {5}, {5}, {}, {0, 1, 4}};
  const auto before = p.points;
  p.relax(4, neighbours, {0, 0, 0});
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 4, p.points.begin()));
  EXPECT_EQ(p.points[4], before[4]);  // no neighbours: never moved
  const float k = 2 / std::sqrt(3.0f);
  expect_near(p.points[5], {k, k, k}, 1e-5f);
}

// ---- bevel modifier ----

TEST(BevelModifier, BoxCageCountsAndClosure) {
  // Per segment count: positions 24 + 24 (S - 1) + 8 cap points, faces 6 + 12 S + 8 cap faces.
  const struct {
    uint32_t segments;
    size_t positions;
    size_t faces;
  } cases[] = {{0, 24, 26}, {1, 24, 26}, {2, 56, 54}, {3, 96, 98}, {4, 152, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segments);
    const Mesh m = bevelled(box({0.5f, 0.5f, 0.5f}), 0.12f, c.segments);
    EXPECT_EQ(m.positions.size(), c.positions);
    EXPECT_EQ(m.faces.size(), c.faces);
    EXPECT_TRUE(closed(m));
  }
  for (uint32_t segments : {5u, 8u, 33u}) EXPECT_TRUE(closed(bevelled(box({1, 1, 1}), 0.12f, segments)));
  EXPECT_EQ(bevelled(box({1, 2, 3}), 0.2f, 0), bevelled(box({1, 2, 3}), 0.2f, 1));
}

TEST(BevelModifier, BoxIsRoundedAtWidthAndFacesOutwards) {
  // Every output point lies `width` from the shrunken box, and every face points away from it.
  const Position half{0.5f, 0.7f, 0.9f};
  const float w = 0.12f;
  const Mesh m = bevelled(box(half), w, 3);
  const auto gap = [&](const Position& p) {
    Position d{};
    for (int k = 0; k < 3; ++k) d[k] = std::max(std::fabs(p[k]) - (half[k] - w), 0.0f);
    return std::hypot(d[0], d[1], d[2]);
  };
  for (const auto& p : m.positions) EXPECT_NEAR(gap(p), w, 1e-5f);
  for (const auto& f : m.faces) {
    const Position n = normals::face_normal(m.positions, f);
    Position c{};
    for (uint32_t i : f) for (int k = 0; k < 3; ++k) c[k] += m.positions[i][k] / f.size();
    EXPECT_GT(n[0] * c[0] + n[1] * c[1] + n[2] * c[2], 0);
  }
}

TEST(BevelModifier, BoxOutputOrder) {
  const Mesh m = bevelled(box({0.5f, 0.5f, 0.5f}), 0.1f, 3);
  // The top face (4, 5, 7, 6) comes first; its inset corners are the first four vertices.
  ASSERT_GE(m.faces.size(), 6u);
  EXPECT_EQ(m.faces[0], (std::vector<uint32_t>{0, 1, 2, 3}));
  expect_near(m.positions[0], {-0.4f, -0.4f, 0.5f}, 1e-6f);
  expect_near(m.positions[2], {0.4f, 0.4f, 0.5f}, 1e-6f);
  for (size_t f = 0; f < 6; ++f) EXPECT_EQ(m.faces[f].size(), 4u);
  // First sharp edge in sorted order is (0, 1): bottom (2, 3, 1, 0) against -y (0, 1, 5, 4).
  // Its strip quads follow the inset faces, running from the end at 1 to the end at 0.
  EXPECT_EQ(m.faces[6][0], m.faces[4][1]);  // Bf: the -y face's corner at 1
  EXPECT_EQ(m.faces[6][1], m.faces[4][0]);  // Af: the -y face's corner at 0
  EXPECT_EQ(m.faces[6][2], 24u);            // first arc point at 0
  EXPECT_EQ(m.faces[6][3], 26u);            // first arc point at 1
}

TEST(BevelModifier, TaperedBoxAndPyramidAreClosed) {
  Mesh pyramid;
  pyramid.positions = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1}};
  pyramid.faces = {{3, 2, 1, 0}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}};
  // The apex cap: ring of 12, corner count 4: 4 new points, 8 quads and a middle quad.
  // Each base corner cap: 3 new points, 7 faces.
  const Mesh p = bevelled(pyramid, 0.1f, 3);
  EXPECT_EQ(p.positions.size(), 16u + 8 * 2 * 2 + 4 + 4 * 3);
  EXPECT_EQ(p.faces.size(), 5u + 8 * 3 + 9 + 4 * 7);
  EXPECT_TRUE(closed(p));

  const Mesh t = bevelled(box({0.6f, 0.3f, 0.2f}, 0.5f), 0.09f, 3);
  EXPECT_EQ(t.positions.size(), 96u);
  EXPECT_EQ(t.faces.size(), 98u);
  EXPECT_TRUE(closed(t));
}

Mesh grid(int n, float (*height)(float, float)) {
  Mesh m;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) m.positions.push_back({float(x), float(y), height(x, y)});
  }
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const uint32_t a = y * (n + 1) + x;
      m.faces.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  }
  return m;
}

Mesh tube(int sides) {
  Mesh m;
  for (int i = 0; i < sides; ++i) {
    const float a = 2 * std::numbers::pi_v<float> * i / sides;
    m.positions.push_back({std::cos(a), std::sin(a), 0});
    m.positions.push_back({std::cos(a), std::sin(a), 1});
  }
  for (uint32_t i = 0; i < uint32_t(sides); ++i) {
    const uint32_t j = (i + 1) % sides;
    m.faces.push_back({2 * i, 2 * j, 2 * j + 1, 2 * i + 1});
  }
  return m;
}

// Two unit quads sharing the edge 0-1 on the x axis, the second folded up by `angle`.
Mesh hinge(float angle) {
  Mesh m;
  m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                 {1, -std::cos(angle), std::sin(angle)}, {0, -std::cos(angle), std::sin(angle)}};
  m.faces = {{0, 1, 2, 3}, {1, 0, 5, 4}};
  return m;
}

TEST(BevelModifier, MeshesWithoutSharpEdgesComeBackUnchanged) {
  Mesh quad;
  quad.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  quad.faces = {{0, 1, 2, 3}};
  const Mesh cases[] = {quad, grid(3, [](float, float) { return 0.0f; }),
                        grid(3, [](float x, float y) { return 0.2f * x * x + 0.1f * y; }),
                        tube(24)};
  for (const Mesh& m : cases) {
    for (uint32_t segments : {1u, 3u}) EXPECT_EQ(bevelled(m, 0.1f, segments), m);
  }
}

TEST(BevelModifier, SharpAngleIsStrictlyAboveThirtyDegrees) {
  // A sharp fold gives one strip of three quads and no cap: the shared edge's vertices lie
  // on the boundary.
  const struct {
    float angle;
    bool sharp;
  } cases[] = {{0.52f, false}, {0.5235988f, false}, {0.5236f, true}, {0.53f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const Mesh in = hinge(c.angle);
    const Mesh m = bevelled(in, 0.1f, 3);
    if (!c.sharp) {
      EXPECT_EQ(m, in);
      continue;
    }
    EXPECT_EQ(m.faces.size(), 2u + 3);
    EXPECT_EQ(m.positions.size(), 8u + 2 * 2);
  }
}

TEST(BevelModifier, BoundaryEdgesAreNeverBevelled) {
  // A box without its top: the four rim edges stay, the rim corners get no cap.
  Mesh open = box({0.5f, 0.5f, 0.5f});
  open.faces.erase(open.faces.begin());
  const Mesh m = bevelled(open, 0.1f, 3);
  EXPECT_EQ(m.positions.size(), 20u + 8 * 2 * 2 + 4 * 3);
  EXPECT_EQ(m.faces.size(), 5u + 8 * 3 + 4 * 7);
  size_t border = 0;
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (const auto& f : m.faces) {
    for (size_t j = 0; j < f.size(); ++j) ++uses[{f[j], f[(j + 1) % f.size()]}];
  }
  for (const auto& [e, n] : uses) {
    EXPECT_EQ(n, 1);
    if (!uses.count({e.second, e.first})) ++border;
  }
  // Each rim side: one inset edge; each rim corner: the three arc sides of its strip.
  EXPECT_EQ(border, 4u + 4 * 3);
}

TEST(BevelModifier, StraightCornerOnASharpEdgeInsetsAcrossTheEdge) {
  // Vertex 8 halves the edge 4-5 between the top and the -y face.
  Mesh m = box({0.5f, 0.5f, 0.5f});
  m.positions.push_back({0, -0.5f, 0.5f});
  m.faces[0] = {4, 8, 5, 7, 6};
  m.faces[4] = {0, 1, 5, 8, 4};
  const Mesh out = bevelled(m, 0.1f, 1);
  const uint32_t on_top = out.faces[0][1];
  const uint32_t on_side = out.faces[4][3];
  expect_near(out.positions[on_top], {0, -0.4f, 0.5f}, 1e-6f);
  expect_near(out.positions[on_side], {0, -0.5f, 0.4f}, 1e-6f);
  // Thirteen strips of one quad, eight caps of one triangle, none at the new vertex.
  EXPECT_EQ(out.faces.size(), 6u + 13 + 8);
  EXPECT_TRUE(closed(out));
}

TEST(BevelModifier, Errors) {
  const Mesh cube = box({1, 1, 1});
  Mesh out_of_range = cube;
  out_of_range.faces[2][1] = 9;
  Mesh same_direction = cube;
  same_direction.faces.push_back({4, 5, 1});  // repeats the top face's 4 -> 5
  Mesh repeated = cube;
  repeated.faces.push_back({0, 0, 1});
  Mesh single = cube;
  single.faces.push_back({3});
  Mesh range_first = same_direction;  // topology errors before the later face's
  range_first.faces[1][0] = 8;

  Mesh degenerate;  // vertex 1 ends a sharp edge and sits between collinear sides
  degenerate.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0},
                          {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
  degenerate.faces = {{0, 1, 2, 3, 4}, {1, 0, 5, 6}};

  // A cone fan around vertex 0 with one sharp edge (0-4) among four soft ones.
  Mesh mixed;
  mixed.positions = {{0, 0, 0},         {1, 0, -0.7f},       {0.309f, 0.951f, -0.9f},
                     {-0.809f, 0.588f, -0.3f}, {-0.809f, -0.588f, 0.8f}, {0.309f, -0.951f, 0}};
  for (uint32_t i = 0; i < 5; ++i) mixed.faces.push_back({0, 1 + i, 1 + (i + 1) % 5});

  const struct {
    const char* name;
    const Mesh* mesh;
    Error error;
    const char* text;
  } cases[] = {
      {"out of range", &out_of_range, {error::FaceIndexOutOfRange{2, 9}},
       "face 2 references vertex 9 outside the mesh"},
      {"same direction", &same_direction, {error::NonManifold{6}},
       "face 6 makes the mesh non-manifold"},
      {"repeated vertex", &repeated, {error::NonManifold{6}}, "face 6 makes the mesh non-manifold"},
      {"one corner", &single, {error::NonManifold{6}}, "face 6 makes the mesh non-manifold"},
      {"earlier face first", &range_first, {error::FaceIndexOutOfRange{1, 8}},
       "face 1 references vertex 8 outside the mesh"},
      {"degenerate", &degenerate, {error::BevelDegenerateCorner{1}},
       "bevel: the face corner at vertex 1 is degenerate"},
      {"mixed", &mixed, {error::BevelVertex{0}},
       "bevel: vertex 0 mixes bevelled and unbevelled interior edges"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<Mesh> r = bevel(*c.mesh, 0.1f, 3);
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r), c.error);
    EXPECT_EQ(std::get<Error>(r).message(), c.text);
  }
}

TEST(BevelModifier, ValidatesEvenWithoutSharpEdges) {
  Mesh flat = grid(2, [](float, float) { return 0.0f; });
  flat.faces.push_back({0, 1, 4, 3});  // the first face again
  const Result<Mesh> r = bevel(flat, 0.1f, 3);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  EXPECT_EQ(std::get<Error>(r), (Error{error::NonManifold{4}}));
}

TEST(BevelModifier, AcceptsTwoCornerAndEmptyFaces) {
  Mesh m = box({1, 1, 1});
  m.faces.push_back({});
  const Mesh out = bevelled(m, 0.1f, 3);
  EXPECT_EQ(out.faces.size(), 99u);
  EXPECT_TRUE(out.faces[6].empty());

  Mesh pair;
  pair.positions = {{0, 0, 0}, {1, 0, 0}};
  pair.faces = {{0, 1}};
  EXPECT_TRUE(std::holds_alternative<Mesh>(bevel(pair, 0.1f, 3)));
}

}  // namespace
}  // namespace bevel_test
}  // namespace evaluator::bevel
