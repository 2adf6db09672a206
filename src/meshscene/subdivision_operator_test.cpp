/*
 * These tests pin down the stencils that SubdivisionOperator builds, using small meshes whose
 * weights can be worked out by hand. Most cases build an operator through one helper, then check
 * its stencil rows, its faces and parents, or the mesh it gives when applied to positions.
 * Expected rows are compared index by index within a tolerance, because composed weights carry
 * rounding. The last case expects errors, so it calls build directly instead of the helper, which
 * would record a failure.
 */
#include "meshscene/subdivision_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "meshmod/stack.h"

namespace evaluator {
namespace subdivision_operator_test {
namespace {

Mesh unit_quad() { return Mesh{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}}; }

// Each edge is shared by two faces that run along it in opposite directions, so the surface is
// closed and no boundary weights enter the cube cases.
Mesh cube() {
  return Mesh{{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
              {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// A failed build is recorded but the test keeps running with a default operator that has no rows.
// Cases that index rows directly therefore assert the row count first where a wrong one would read
// out of range.
SubdivisionOperator built(const Mesh& mesh, std::vector<SubdivisionStep> steps) {
  auto r = SubdivisionOperator::build(mesh, steps, steps.size());
  if (auto* e = std::get_if<Error>(&r)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<SubdivisionOperator>(std::move(r));
}

// The stencil as index -> weight, for comparison without caring about rounding order.
float weight_of(std::span<const StencilPair> s, uint32_t index) {
  for (const auto& p : s) {
    if (p.index == index) return p.weight;
  }
  // An absent index reads as weight 0, the same as a stored zero.
  return 0;
}

void expect_stencil(std::span<const StencilPair> s, const std::vector<std::pair<uint32_t, float>>& want, const std::string& what) {
  // The count catches extra pairs, which the loop over the wanted indices would never look up.
  EXPECT_EQ(s.size(), want.size()) << what;
  for (const auto& [i, w] : want) EXPECT_NEAR(weight_of(s, i), w, 1e-6) << what << " index " << i;
}

TEST(SubdivisionOperator, NoLevelsIsTheIdentity) {
  // An empty list and a list of zero-level steps must both give the identity, yet covered still
  // reports 0 and 2, the lengths passed in.
  for (const std::vector<SubdivisionStep>& steps :
       {std::vector<SubdivisionStep>{}, std::vector<SubdivisionStep>{{0, LimitSurface::Project}, {0, LimitSurface::Keep}}}) {
    const SubdivisionOperator op = built(unit_quad(), steps);
    const Mesh out = op.apply(unit_quad().positions);
    EXPECT_EQ(out, unit_quad());
    EXPECT_EQ(op.face_parents(), std::vector<uint32_t>{0});
    EXPECT_EQ(op.input_vertex_count(), 4u);
    EXPECT_EQ(op.covered(), steps.size());
  }
}

TEST(SubdivisionOperator, OneLevelOnAQuad) {
  const SubdivisionOperator keep = built(unit_quad(), {{1, LimitSurface::Keep}});
  // Rows run 4 corners, 4 edge points, then 1 face point, so edge points are rows 4 to 7 and the
  // face point is row 8.
  ASSERT_EQ(keep.stencils().size(), 9u);
  EXPECT_EQ(keep.faces().size(), 4u);
  EXPECT_EQ(keep.face_parents(), (std::vector<uint32_t>{0, 0, 0, 0}));
  // Corners: 2/3 itself, 1/6 each boundary neighbour.
  expect_stencil(keep.stencils()[0], {{0, 2.0f / 3}, {1, 1.0f / 6}, {3, 1.0f / 6}}, "corner 0");
  expect_stencil(keep.stencils()[2], {{2, 2.0f / 3}, {1, 1.0f / 6}, {3, 1.0f / 6}}, "corner 2");
  // Edge points are midpoints, the face point the centroid.
  for (uint32_t e = 4; e < 8; ++e) {
    EXPECT_EQ(keep.stencils()[e].size(), 2u);
    for (const auto& p : keep.stencils()[e]) EXPECT_FLOAT_EQ(p.weight, 0.5f);
  }
  expect_stencil(keep.stencils()[8], {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}, "face point");

  // Projection moves only the one interior vertex: 4/9 itself, 1/9 each edge point,
  // 1/36 each corner, composed through the level.
  const SubdivisionOperator project = built(unit_quad(), {{1, LimitSurface::Project}});
  // Rows 0 to 7 lie on the boundary, so they must match exactly, not just within a tolerance.
  for (uint32_t v = 0; v < 8; ++v) {
    EXPECT_TRUE(std::ranges::equal(project.stencils()[v], keep.stencils()[v])) << v;
  }
  const Mesh a = project.apply(unit_quad().positions);
  Position want{0, 0, 0};
  const Mesh k = keep.apply(unit_quad().positions);
  for (int i = 0; i < 3; ++i) {
    // The weights act on the unprojected points of the level: 4/9 + 4 * 1/9 + 4 * 1/36 = 1. For x
    // the terms are 0.5 * 4/9 = 2/9, edge points 2/9 and corners 2/36, which add up to 0.5.
    want[i] = k.positions[8][i] * 4.0f / 9;
    for (uint32_t e = 4; e < 8; ++e) want[i] += k.positions[e][i] / 9;
    for (uint32_t c = 0; c < 4; ++c) want[i] += k.positions[c][i] / 36;
    EXPECT_NEAR(a.positions[8][i], want[i], 1e-6);
  }
  // The linear stencils ignore the limit.
  EXPECT_EQ(project.linear_stencils(), keep.linear_stencils());
  expect_stencil(keep.linear_stencils()[0], {{0, 1.0f}}, "linear corner");
  expect_stencil(keep.linear_stencils()[8], {{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}, "linear face");
}

TEST(SubdivisionOperator, OneLevelOnACube) {
  const SubdivisionOperator op = built(cube(), {{1, LimitSurface::Keep}});
  ASSERT_EQ(op.stencils().size(), 8u + 12u + 6u);
  // Corner 0 neighbours 1, 3, 4 along edges; its diagonals are 2, 5, 7.
  const float mine = 1.0f / 3 + 3.0f / 36, edge = 1.0f / 9 + 2.0f / 36, diagonal = 1.0f / 36;
  expect_stencil(op.stencils()[0], {{0, mine}, {1, edge}, {3, edge}, {4, edge}, {2, diagonal}, {5, diagonal}, {7, diagonal}},
                 "corner 0");
  // Every edge point: its ends 3/8, the other four corners of its faces 1/16.
  for (uint32_t e = 8; e < 20; ++e) {
    const auto s = op.stencils()[e];
    ASSERT_EQ(s.size(), 6u) << e;
    int ends = 0, others = 0;
    for (const auto& p : s) {
      if (std::fabs(p.weight - 0.375f) < 1e-6) ++ends;
      if (std::fabs(p.weight - 0.0625f) < 1e-6) ++others;
    }
    EXPECT_EQ(ends, 2) << e;
    EXPECT_EQ(others, 4) << e;
  }
}

TEST(SubdivisionOperator, TwoLevelStencilsAreSortedInputOnlyAndSumToOne) {
  const SubdivisionOperator op = built(cube(), {{2, LimitSurface::Project}});
  // Level one has 26 vertices, 48 edges and 24 faces, and level two has one vertex for each of
  // them: 26 + 48 + 24 = 98.
  EXPECT_EQ(op.stencils().size(), 98u);
  EXPECT_EQ(op.faces().size(), 96u);
  for (const auto* rows : {&op.stencils(), &op.linear_stencils()}) {
    for (std::size_t r = 0; r < rows->size(); ++r) {
      const auto s = (*rows)[r];
      float sum = 0;
      for (std::size_t k = 0; k < s.size(); ++k) {
        // Level one has 26 vertices, so an index of 8 or more would mean a row was not composed
        // back to the input.
        EXPECT_LT(s[k].index, 8u);
        if (k > 0) {
          // Strictly rising indices also rule out the same index appearing twice in a row.
          EXPECT_LT(s[k - 1].index, s[k].index);
        }
        sum += s[k].weight;
      }
      EXPECT_NEAR(sum, 1.0f, 1e-5);
    }
  }
}

TEST(SubdivisionOperator, ApplyMatchesTheEvaluatorOnACube) {
  Mesh moved = cube();
  moved.positions[6] = {1.5f, 1.25f, 2.0f};
  // The operator is built from the unmoved cube and applied to the moved one, since the weights
  // depend on how the faces connect and not on where the vertices are.
  const SubdivisionOperator op = built(cube(), {{2, LimitSurface::Project}});
  const Mesh a = op.apply(moved.positions);
  auto b = subdivide(moved, modifier::Subdivision{2, LimitSurface::Project});
  ASSERT_TRUE(std::holds_alternative<Mesh>(b));
  const Mesh& want = std::get<Mesh>(b);
  ASSERT_EQ(a.positions.size(), want.positions.size());
  EXPECT_EQ(a.faces, want.faces);
  for (std::size_t v = 0; v < a.positions.size(); ++v) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a.positions[v][i], want.positions[v][i], 1e-5) << v;
  }
}

TEST(SubdivisionOperator, StepsAndFacesOfOtherSizes) {
  // A triangle and a pentagon side by side: 3 + 5 child quads, each holding its face point.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {2.5f, 1, 0}, {1.5f, 2, 0}, {0.5f, 1.5f, 0}},
               {{0, 1, 2}, {1, 3, 4, 5, 2}}};
  const SubdivisionOperator op = built(m, {{0, LimitSurface::Project}, {1, LimitSurface::Keep}});
  ASSERT_EQ(op.faces().size(), 8u);
  EXPECT_EQ(op.face_parents(), (std::vector<uint32_t>{0, 0, 0, 1, 1, 1, 1, 1}));
  // There are 7 vertices and 3 + 5 - 1 = 7 edges, as the two faces share edge 1-2. The triangle's
  // face point is therefore 14 and the pentagon's 15.
  const uint32_t first_face_point = 7 + 7;
  for (std::size_t f = 0; f < 8; ++f) {
    const uint32_t centre = first_face_point + op.face_parents()[f];
    EXPECT_NE(std::find(op.faces()[f].begin(), op.faces()[f].end(), centre), op.faces()[f].end()) << f;
  }
}

TEST(SubdivisionOperator, ShortInputsAndAnIsolatedVertex) {
  Mesh m = unit_quad();
  m.positions.push_back({5, 6, 7});  // used by no face
  const SubdivisionOperator op = built(m, {{2, LimitSurface::Project}});
  const Mesh out = op.apply(m.positions);
  // With no faces around it, the vertex keeps its index and its place through both levels and the
  // projection.
  EXPECT_EQ(out.positions[4], (Position{5, 6, 7}));
  expect_stencil(op.stencils()[4], {{4, 1.0f}}, "isolated");
  // Missing positions are skipped and missing values read as nothing.
  const Mesh short_out = op.apply(std::span(m.positions).first(1));
  // Only position 0 is supplied and row 4 refers to index 4 alone, so nothing is added and the
  // point stays at the origin.
  EXPECT_EQ(short_out.positions[4], (Position{0, 0, 0}));
  const std::vector<float> w = op.interpolate_weights(std::vector<float>{1.0f});
  EXPECT_FLOAT_EQ(w[0], 1.0f);
  EXPECT_FLOAT_EQ(w[4], 0.0f);
}

TEST(SubdivisionOperator, BadMeshesAndHugeStepsAreNotBuilt) {
  const Mesh bad{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 9}}};
  auto r = SubdivisionOperator::build(bad, std::vector<SubdivisionStep>{{1, LimitSurface::Keep}}, 1);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  // The error names face 0 and its index 9, which lies past the three positions.
  EXPECT_EQ(std::get<Error>(r), (Error{error::FaceIndexOutOfRange{0, 9}}));
  // Thirteen levels of a quad pass the output budget; the build stops before doing them.
  auto huge = SubdivisionOperator::build(unit_quad(), std::vector<SubdivisionStep>{{13, LimitSurface::Keep}}, 1);
  ASSERT_TRUE(std::holds_alternative<Error>(huge));
  EXPECT_TRUE(std::holds_alternative<error::OutputBudget>(std::get<Error>(huge).value));
  // Thirteen steps of one level are counted together and named by their total.
  auto many = SubdivisionOperator::build(unit_quad(), std::vector<SubdivisionStep>(13, {1, LimitSurface::Keep}), 13);
  ASSERT_TRUE(std::holds_alternative<Error>(many));
  // The expected error carries Project although the steps ask for Keep, so only its level count
  // reflects them.
  EXPECT_EQ(std::get<Error>(many),
            (Error{error::OutputBudget{output_budget, modifier::Subdivision{13, LimitSurface::Project}}}));
}

}  // namespace
}  // namespace subdivision_operator_test
}  // namespace evaluator
