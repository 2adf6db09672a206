/*
 * Checks conversion, refinement, limit projection and the connectivity view on small meshes whose
 * results can be worked out by hand. Most cases go through subdivide or to_poly and compare exact
 * numbering, with positions compared within a tolerance where fractions arise. The helpers ok and
 * poly_of unwrap a result and record a test failure if it holds an error, so the tests can read as
 * straight sequences.
 */
#include "meshmod/subdivision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace evaluator {
namespace subdivision_test {
namespace {

Mesh unit_quad() { return Mesh{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}}; }

// The faces wind so that each edge is run once in each direction, which to_poly requires. Their
// order, -z, +z, -y, +x, +y, -x, is what the face point checks rely on.
Mesh cube() {
  return Mesh{{{-1, -1, -1},
               {1, -1, -1},
               {1, 1, -1},
               {-1, 1, -1},
               {-1, -1, 1},
               {1, -1, 1},
               {1, 1, 1},
               {-1, 1, 1}},
              {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// (n+1) x (n+1) vertices on the unit grid, row by row; z from the callback.
template <typename Z>
Mesh grid(uint32_t n, Z z) {
  Mesh m;
  for (uint32_t y = 0; y <= n; ++y) {
    for (uint32_t x = 0; x <= n; ++x) {
      m.positions.push_back({float(x), float(y), z(x, y)});
    }
  }
  for (uint32_t y = 0; y < n; ++y) {
    for (uint32_t x = 0; x < n; ++x) {
      // The lowest-numbered corner of the cell. With n = 2, the cell at x = 1, y = 1 has a = 4 and
      // the face {4, 5, 8, 7}.
      const uint32_t a = y * (n + 1) + x;
      m.faces.push_back({a, a + 1, a + n + 2, a + n + 1});
    }
  }
  return m;
}

// Records a failure and returns an empty mesh on error, so the calling test carries on to its own
// checks instead of throwing on a wrong variant.
Mesh ok(const Result<Mesh>& r) {
  if (const Error* e = std::get_if<Error>(&r)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<Mesh>(r);
}

PolyMesh poly_of(const Mesh& m) {
  auto r = to_poly(m);
  if (const Error* e = std::get_if<Error>(&r)) {
    ADD_FAILURE() << e->message();
    return PolyMesh();
  }
  // PolyMesh is move-only, so it has to be moved out of the variant.
  return std::move(std::get<PolyMesh>(r));
}

void expect_near(const Position& got, const Position& want, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << what << " component " << i;
}

// The quads share edge 1-2, hence 4 + 4 - 1 = 7 edges, and vertex 6 belongs to no face yet must
// survive. The first face starts at corner 2 to show that loops are not rotated on the way
// through.
TEST(SubdivisionConvert, RoundTripKeepsPositionsFacesAndStartingCorners) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {5, 5, 5}},
               {{2, 3, 0, 1}, {1, 4, 5, 2}}};
  const PolyMesh p = poly_of(m);
  EXPECT_EQ(p.vertex_count(), 7u);
  EXPECT_EQ(p.edge_count(), 7u);
  EXPECT_EQ(p.face_count(), 2u);
  EXPECT_EQ(ok(from_poly(p)), m);
}

struct BadFaces {
  const char* name;
  Mesh mesh;
  Error want;
};

TEST(SubdivisionConvert, RejectsBadFacesNamingTheFirst) {
  const std::vector<Position> three = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::vector<Position> four = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  // Each case expects the first problem met when faces and corners are walked in order, so some
  // inputs hold two faults and pin down which one wins.
  const std::vector<BadFaces> cases = {
      {"repeated corner", {three, {{0, 0, 1}}}, Error{error::NonManifold{0}}},
      {"index out of range", {three, {{0, 1, 7}}}, Error{error::FaceIndexOutOfRange{0, 7}}},
      {"two corners", {three, {{0, 1}}}, Error{error::NonManifold{0}}},
      {"empty face", {three, {{}}}, Error{error::NonManifold{0}}},
      {"directed edge twice", {four, {{0, 1, 2}, {0, 1, 3}}}, Error{error::NonManifold{1}}},
      {"edge twice in one face", {four, {{0, 1, 2, 0, 1, 3}}}, Error{error::NonManifold{0}}},
      {"repeat found before the bad index", {three, {{1, 1, 9}}}, Error{error::NonManifold{0}}},
      {"bad index found before the repeat", {three, {{0, 9, 9}}},
       Error{error::FaceIndexOutOfRange{0, 9}}},
      {"later face", {four, {{0, 1, 2}, {2, 3, 0}, {3, 2, 8}}},
       Error{error::FaceIndexOutOfRange{2, 8}}},
  };
  for (const auto& c : cases) {
    auto r = to_poly(c.mesh);
    ASSERT_TRUE(std::holds_alternative<Error>(r)) << c.name;
    EXPECT_EQ(std::get<Error>(r), c.want) << c.name << ": " << std::get<Error>(r).message();
  }
}

TEST(SubdivisionConvert, LibraryRefusalBecomesTopologyWithItsComplaint) {
  // Vertex 0 sits inside a closed fan; one more face at it cannot be linked.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
               {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}, {0, 4, 5}}};
  // No directed edge repeats here, so the input passes to_poly's own checks and only the library
  // can turn it down.
  auto r = to_poly(m);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  const Error& e = std::get<Error>(r);
  ASSERT_TRUE(std::holds_alternative<error::Topology>(e.value)) << e.message();
  EXPECT_NE(e.message().find("topology error: "), std::string::npos) << e.message();
  EXPECT_NE(e.message().find("face: 4"), std::string::npos) << e.message();
  // These words come from the library's error stream, so finding them shows that the complaint was
  // captured and not replaced by the fallback text.
  EXPECT_NE(e.message().find("complex vertex"), std::string::npos) << e.message();
}

TEST(SubdivisionStep, SingleQuadNumbersOldThenEdgeThenFacePoints) {
  // The braces give the level count, then the limit surface choice.
  const Mesh out = ok(subdivide(unit_quad(), {1, LimitSurface::Keep}));
  ASSERT_EQ(out.positions.size(), 9u);
  const std::vector<Position> want = {
      // corners: 2/3 of themselves, 1/6 of each neighbour
      {1.f / 6, 1.f / 6, 0}, {5.f / 6, 1.f / 6, 0}, {5.f / 6, 5.f / 6, 0}, {1.f / 6, 5.f / 6, 0},
      // edge midpoints, in edge order
      {0.5f, 0, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}, {0, 0.5f, 0},
      // centroid
      {0.5f, 0.5f, 0}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    expect_near(out.positions[i], want[i], "vertex " + std::to_string(i));
  }
  // The edges are created in the order 0-1, 1-2, 2-3, 3-0 and become vertices 4 to 7, with the
  // centre at 8. Each child starts at its old corner and goes on to the edge point ahead of it.
  const std::vector<std::vector<uint32_t>> faces = {
      {0, 4, 8, 7}, {1, 5, 8, 4}, {2, 6, 8, 5}, {3, 7, 8, 6}};
  EXPECT_EQ(out.faces, faces);
}

TEST(SubdivisionStep, CubeOneLevel) {
  const Mesh in = cube();
  const Mesh out = ok(subdivide(in, {1, LimitSurface::Keep}));
  // 8 corners, 12 edges and 6 faces make 26 vertices; 6 faces of 4 corners make 24 quads.
  ASSERT_EQ(out.positions.size(), 26u);
  ASSERT_EQ(out.faces.size(), 24u);
  // Old corners: 5/12 itself, 1/6 each edge neighbour, 1/36 each face diagonal.
  for (uint32_t v = 0; v < 8; ++v) {
    // For corner (1,1,1) the three neighbours sum to 1 in each coordinate and the three face
    // diagonals to -1, so 15/36 + 6/36 - 1/36 = 5/9.
    const Position& c = in.positions[v];
    expect_near(out.positions[v], {c[0] * 5 / 9, c[1] * 5 / 9, c[2] * 5 / 9},
                "corner " + std::to_string(v));
  }
  // Edge points: 3/8 each end, 1/16 each other corner of the two faces, so two
  // coordinates are +-0.75 and the one along the edge is 0.
  for (uint32_t v = 8; v < 20; ++v) {
    const Position& p = out.positions[v];
    int zeros = 0;
    for (float x : p) {
      // Comparing with exact zero works because the terms along the edge are equal and opposite
      // and cancel without rounding.
      if (x == 0) {
        ++zeros;
      } else {
        EXPECT_NEAR(std::abs(x), 0.75f, 1e-6) << "edge point " << v;
      }
    }
    EXPECT_EQ(zeros, 1) << "edge point " << v;
  }
  // Face points in face order: the face centres.
  const std::vector<Position> centres = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0},
                                         {1, 0, 0},  {0, 1, 0}, {-1, 0, 0}};
  for (uint32_t f = 0; f < 6; ++f) {
    expect_near(out.positions[20 + f], centres[f], "face point " + std::to_string(f));
  }
  // Each face's children come together, corner by corner, each holding its face point.
  for (uint32_t f = 0; f < 6; ++f) {
    for (uint32_t j = 0; j < 4; ++j) {
      const auto& child = out.faces[f * 4 + j];
      ASSERT_EQ(child.size(), 4u);
      EXPECT_EQ(child[0], in.faces[f][j]);
      EXPECT_EQ(child[2], 20 + f);
      EXPECT_GE(child[1], 8u);
      EXPECT_LT(child[1], 20u);
      EXPECT_GE(child[3], 8u);
      EXPECT_LT(child[3], 20u);
    }
  }
  // Closed result: every directed edge has its reverse.
  auto again = to_poly(out);
  ASSERT_TRUE(std::holds_alternative<PolyMesh>(again));
  // 24 quads have 96 sides, and on a closed surface two sides share each edge. Any unmatched side
  // would raise the count above 48.
  EXPECT_EQ(std::get<PolyMesh>(again).edge_count(), 48u);
}

TEST(SubdivisionStep, CubeOneLevelOnTheLimit) {
  const Mesh keep = ok(subdivide(cube(), {1, LimitSurface::Keep}));
  const Mesh out = ok(subdivide(cube(), {1, LimitSurface::Project}));
  ASSERT_EQ(out.positions.size(), 26u);
  EXPECT_EQ(out.faces, keep.faces);
  for (uint32_t v = 0; v < 26; ++v) {
    EXPECT_NE(out.positions[v], keep.positions[v]) << "vertex " << v << " did not move";
  }
  // The corner sits at 5/9 with n = 3. Its edge points sum to 1.5 and its diagonals, the face
  // centres, to 1, so (9 * 5/9 + 4 * 1.5 + 1) / 24 = 0.5.
  expect_near(out.positions[6], {0.5f, 0.5f, 0.5f}, "corner");
  // Height 1 with n = 4; the four edge points sum to 3 and the four corners to 20/9, giving (16 +
  // 12 + 20/9) / 36 = 68/81.
  expect_near(out.positions[21], {0, 0, 68.f / 81}, "top face point");
  // The edge point between corners 6 (1,1,1) and 7 (-1,1,1).
  bool found = false;
  // Looks the point up by position, so the test does not depend on the number this edge received.
  // In y, the neighbours sum to 19/9 and the diagonals to 1.5, so (12 + 76/9 + 1.5) / 36 =
  // 395/648.
  for (uint32_t v = 8; v < 20; ++v) {
    const Position& k = keep.positions[v];
    if (k[0] == 0 && k[1] > 0 && k[2] > 0) {
      expect_near(out.positions[v], {0, 395.f / 648, 395.f / 648}, "edge point");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST(SubdivisionStep, ThreeLevelCubeCounts) {
  // A level turns V, E, F into V + E + F vertices, 4E edges and 4F faces on quads: from 26, 48, 24
  // to 98, 192, 96 and then to 386 vertices and 384 faces.
  const Mesh out = ok(subdivide(cube(), {3, LimitSurface::Project}));
  EXPECT_EQ(out.positions.size(), 386u);
  EXPECT_EQ(out.faces.size(), 384u);
  for (const auto& f : out.faces) EXPECT_EQ(f.size(), 4u);
}

TEST(SubdivisionStep, OpenGridProjectsOnlyInteriorVertices) {
  // Uneven heights keep the surface from being flat, so projection has something to move.
  const Mesh m = grid(3, [](uint32_t x, uint32_t y) { return float((x * 7 + y * 3) % 5); });
  const Mesh keep = ok(subdivide(m, {1, LimitSurface::Keep}));
  const Mesh proj = ok(subdivide(m, {1, LimitSurface::Project}));
  ASSERT_EQ(keep.positions.size(), proj.positions.size());
  // Boundary vertices of the split grid: ends of directed edges without a reverse.
  std::set<std::pair<uint32_t, uint32_t>> directed;
  for (const auto& f : keep.faces) {
    for (std::size_t j = 0; j < f.size(); ++j) directed.insert({f[j], f[(j + 1) % f.size()]});
  }
  std::set<uint32_t> boundary;
  for (const auto& [a, b] : directed) {
    if (!directed.count({b, a})) {
      boundary.insert(a);
      boundary.insert(b);
    }
  }
  // The 3 x 3 grid splits into 6 x 6 cells, whose outline has 4 * 6 = 24 vertices.
  EXPECT_EQ(boundary.size(), 24u);
  std::size_t moved = 0;
  for (uint32_t v = 0; v < keep.positions.size(); ++v) {
    if (boundary.count(v)) {
      // Compared exactly, since boundary vertices must be left alone rather than recomputed to
      // nearly the same value.
      EXPECT_EQ(proj.positions[v], keep.positions[v]) << "boundary vertex " << v;
    } else if (proj.positions[v] != keep.positions[v]) {
      ++moved;
    }
  }
  EXPECT_GT(moved, 0u);
}

TEST(SubdivisionStep, TriangleAndPentagonBecomeCornerQuads) {
  // The triangle shares edges 0-4 and 4-3 with the pentagon and adds only 3-0, hence 6 edges. That
  // makes vertex 4 an interior vertex of valence 2, where the vertex's own weight (n - 2) / n is
  // zero.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1.5f, 1, 0}, {0.5f, 1.8f, 0}, {-0.5f, 1, 0}},
               {{0, 1, 2, 3, 4}, {0, 4, 3}}};
  const Mesh out = ok(subdivide(m, {1, LimitSurface::Keep}));
  // 5 old, 6 edges, 2 faces.
  ASSERT_EQ(out.positions.size(), 13u);
  ASSERT_EQ(out.faces.size(), 8u);
  for (std::size_t c = 0; c < 8; ++c) {
    // The pentagon's five children come first and meet at face point 5 + 6 = 11; the triangle's
    // three follow at 12.
    const uint32_t face_point = c < 5 ? 11u : 12u;
    EXPECT_EQ(out.faces[c][2], face_point) << "child " << c;
  }
}

TEST(SubdivisionStep, IsolatedVertexStaysPut) {
  Mesh m = unit_quad();
  m.positions.push_back({3, 4, 5});
  for (LimitSurface l : {LimitSurface::Keep, LimitSurface::Project}) {
    const Mesh out = ok(subdivide(m, {2, l}));
    // Old vertices keep their numbers at each level, so the loose one is still 4 after two.
    EXPECT_EQ(out.positions[4], (Position{3, 4, 5}));
    for (const auto& f : out.faces) {
      for (uint32_t i : f) EXPECT_NE(i, 4u);
    }
  }
}

TEST(SubdivisionStep, ZeroLevelsCopiesEvenBadFaces) {
  // The faces hold out-of-range indices and a single corner, which to_poly would reject, so
  // equality shows that level 0 never reaches it.
  const Mesh m{{{0, 0, 0}}, {{0, 5, 9}, {1}}};
  EXPECT_EQ(ok(subdivide(m, {0, LimitSurface::Project})), m);
}

TEST(SubdivisionStep, ValidationErrorsEndTheStep) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}}};
  auto r = subdivide(m, {1, LimitSurface::Keep});
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  EXPECT_EQ(std::get<Error>(r), Error{error::NonManifold{0}});
}

TEST(SubdivisionStep, FacelessMeshWithHugeLevelsIsUnchanged) {
  const Mesh m{{{1, 2, 3}, {4, 5, 6}}, {}};
  // Finishes only because refinement stops as soon as it sees no faces, rather than counting
  // through the levels.
  EXPECT_EQ(ok(subdivide(m, {UINT32_MAX, LimitSurface::Project})), m);
  EXPECT_EQ(ok(subdivide(Mesh{}, {UINT32_MAX, LimitSurface::Keep})), Mesh{});
}

TEST(SubdivisionLimit, RegularInteriorVertex) {
  // Centre of a 2x2 grid: (16 p + 4 E + F) / 36.
  const Mesh m = grid(2, [](uint32_t x, uint32_t y) { return x == 1 && y == 1 ? 9.f : 0.f; });
  const PolyMesh p = poly_of(m);
  // Vertex 4 is the centre of the 3 x 3 points and the only raised one, so its height is 16 * 9 /
  // 36 = 4; x and y stay at 1 by symmetry.
  auto r = limit_position(p, 4);
  ASSERT_TRUE(std::holds_alternative<Position>(r));
  expect_near(std::get<Position>(r), {1, 1, 4}, "centre");
}

TEST(SubdivisionLimit, UnknownVertexIsTopologyError) {
  const PolyMesh p = poly_of(unit_quad());
  // A quad has vertices 0 to 3, so 4 is the first index past the end.
  auto r = limit_position(p, 4);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  EXPECT_TRUE(std::holds_alternative<error::Topology>(std::get<Error>(r).value));
}

TEST(SubdivisionStep, TopologySplitNumbersAsCatmullClarkAndTheViewReadsIt) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {7, 7, 7}},
               {{0, 1, 2, 3}, {1, 4, 5, 2}}};
  // Both copies start from the same mesh, so equal faces show that the two routes number vertices
  // alike even though only one of them moves the old ones.
  PolyMesh split = poly_of(m);
  PolyMesh smooth = poly_of(m);
  ASSERT_FALSE(split_topology(split));
  ASSERT_FALSE(catmull_clark(smooth, 1));
  const Mesh a = ok(from_poly(split));
  const Mesh b = ok(from_poly(smooth));
  EXPECT_EQ(a.faces, b.faces);
  ASSERT_EQ(a.positions.size(), 7u + 7u + 2u);
  for (std::size_t v = 0; v < 7; ++v) EXPECT_EQ(a.positions[v], m.positions[v]) << v;
  // Vertices 7 to 13 are the edge points and 14 and 15 the face points, so this is the second
  // face's, left at the origin.
  EXPECT_EQ(a.positions[15], (Position{0, 0, 0}));

  // The view owns its lists, so it remains usable after the temporary mesh is gone.
  const PolyView w = view(poly_of(m));
  EXPECT_EQ(w.vertex_count(), 7u);
  EXPECT_EQ(w.edge_count(), 7u);
  ASSERT_EQ(w.face_count(), 2u);
  EXPECT_EQ(std::vector<uint32_t>(w.corners_of(1).begin(), w.corners_of(1).end()),
            (std::vector<uint32_t>{1, 4, 5, 2}));
  // The isolated vertex stores no half-edge; a boundary vertex stores a boundary one.
  EXPECT_EQ(w.vertex_halfedge[6], PolyView::none);
  EXPECT_TRUE(w.outgoing_of(6).empty());
  for (uint32_t v = 0; v < 6; ++v) {
    EXPECT_EQ(w.halfedge_faces[w.vertex_halfedge[v]], PolyView::none) << v;
    // The halves of an edge are numbered 2e and 2e + 1, so flipping the lowest bit gives the
    // opposite half, whose head is where h starts.
    for (uint32_t h : w.outgoing_of(v)) EXPECT_EQ(w.halfedge_heads[h ^ 1u], v);
  }
  // Vertex 1 lies on both quads and has edges to 0, 2 and 4; the shared edge counts once.
  EXPECT_EQ(w.outgoing_of(1).size(), 3u);
}

TEST(SubdivisionLimit, DiagonalVertex) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}},
               {{0, 1, 2, 3}, {1, 4, 5, 6, 2}}};
  const PolyMesh p = poly_of(m);
  struct Case {
    uint32_t face, vertex, want;
  };
  // Vertex 6 in face 1 sits at position 3, so two steps wrap round to corner 1. In face 0 it is
  // absent, so counting starts at position 0 and reaches corner 2.
  for (const Case& c : std::vector<Case>{
           {0, 1, 3}, {0, 3, 1}, {0, 0, 2}, {0, 6, 2},  // absent: the third corner
           {1, 1, 5}, {1, 6, 1}, {1, 2, 4},             // five corners: two along
           {9, 4, 4}}) {                                // no such face
    EXPECT_EQ(diagonal_vertex(p, c.face, c.vertex), c.want)
        << "face " << c.face << " vertex " << c.vertex;
  }
}

}  // namespace
}  // namespace subdivision_test
}  // namespace evaluator
