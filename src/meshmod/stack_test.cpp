/*
 * Checks the evaluation of modifier stacks and the mesh modifiers behind it on small hand-built
 * meshes. The evaluation tests cover where a run stops, which steps are handed back, and which
 * errors are returned instead of a partial result. The modifier tests compare exact vertex, face
 * and provenance lists, so the order of the output is part of what they pin down. Several
 * expectations are built by calling the modifiers directly, which ties evaluate to the same
 * functions.
 */
#include "meshmod/stack.h"

#include <gtest/gtest.h>

#include <cmath>

namespace evaluator {
namespace stack_test {
namespace {

using Faces = std::vector<std::vector<uint32_t>>;
using Indices = std::vector<uint32_t>;
constexpr auto Import = EvaluationStage::Import;
constexpr auto Build = EvaluationStage::Build;
constexpr auto Runtime = EvaluationStage::Runtime;

// Wound so that its normal is +z. With a single face, its four edges are open.
Mesh quad() { return Mesh{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}}; }

// A closed mesh: each of its 12 edges is used once in each direction, so it has no open edge. Its
// 8 vertices and 24 corners are the base of the budget figures below.
Mesh cube() {
  return Mesh{{{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
               {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
              {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// A 2x2 grid of quads whose centre vertex 4 ends a ridge along 4-5: the ridge is sharp,
// the other edges at the centre are not, which the bevel refuses.
Mesh ridge_end() {
  return Mesh{{{-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {-1, 0, 0}, {0, 0, 0.5f}, {1, 0, 0.5f},
               {-1, 1, 0}, {0, 1, 0}, {1, 1, 0}},
              {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}}};
}

// Reports an unexpected error without ending the test and returns an empty result, so the
// comparisons that follow still run.
EvaluatedMesh evaluated(const Result<EvaluatedMesh>& r) {
  if (const auto* e = std::get_if<Error>(&r)) {
    ADD_FAILURE() << e->message();
    return {};
  }
  return std::get<EvaluatedMesh>(r);
}

// The counterpart for expected errors: a success is reported as a failure and a default error is
// returned.
Error failed(const Result<EvaluatedMesh>& r) {
  if (const auto* e = std::get_if<Error>(&r)) return *e;
  ADD_FAILURE() << "expected an error";
  return {};
}

TEST(StackEvaluate, NothingApplicableReturnsTheMeshAndTheWholeStack) {
  const Mesh m = quad();
  // The first step is at the later stage, so it also holds back the second, whose own stage is
  // reached when evaluating up to Build.
  const ModifierStack later{{modifier::Mirror{Axis::X}, Runtime}, {modifier::FillHoles{}, Build}};
  const struct {
    ModifierStack stack;
    EvaluationStage upto;
  } cases[] = {{{}, Runtime}, {later, Build}, {later, Import}};
  for (const auto& c : cases) {
    const EvaluatedMesh out = evaluated(evaluate(m, c.stack, c.upto));
    EXPECT_EQ(out.mesh, m);
    EXPECT_EQ(out.remaining, c.stack);
  }
}

TEST(StackEvaluate, StopsAtTheFirstLaterStage) {
  const Mesh m = quad();
  const ModifierStack stack{{modifier::Mirror{Axis::X}, Build},
                            {modifier::Solidify{0.1f}, Runtime},
                            {modifier::FillHoles{}, Build}};
  const EvaluatedMesh out = evaluated(evaluate(m, stack, Build));
  EXPECT_EQ(out.mesh, mirror(m, Axis::X).first);
  // The hole filling stays behind the solidify step although it is at stage Build.
  EXPECT_EQ(out.remaining, ModifierStack(stack.begin() + 1, stack.end()));

  const EvaluatedMesh all = evaluated(evaluate(m, stack, Runtime));
  // Nesting the direct calls spells out the order: mirror, then solidify, then fill the holes.
  EXPECT_EQ(all.mesh, fill_holes(solidify(mirror(m, Axis::X).first, 0.1f).first));
  EXPECT_TRUE(all.remaining.empty());
}

TEST(StackEvaluate, SubdivisionLevelZeroCopiesEvenBadFaces) {
  // Vertex 7 does not exist. With zero levels the face passes through unchanged, and the step
  // still counts as applied.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 7}}};
  const ModifierStack stack{{modifier::Subdivision{0, LimitSurface::Project}, Build}};
  const EvaluatedMesh out = evaluated(evaluate(m, stack, Build));
  EXPECT_EQ(out.mesh, m);
  EXPECT_TRUE(out.remaining.empty());
}

TEST(StackEvaluate, BevelRefusalStopsSoftly) {
  // The offset of 10 keeps the two copies of the 2-wide grid apart, so each still has its ridge
  // end. The array's result must survive the refusal that follows it.
  const ModifierStack stack{{modifier::Array{2, {10, 0, 0}}, Build},
                            {modifier::Bevel{0.1f, 3}, Build},
                            {modifier::FillHoles{}, Build}};
  const EvaluatedMesh out = evaluated(evaluate(ridge_end(), stack, Runtime));
  EXPECT_EQ(out.mesh, array(ridge_end(), 2, {10, 0, 0}).first);
  EXPECT_EQ(out.remaining, ModifierStack(stack.begin() + 1, stack.end()));
}

// Unlike a bevel refused for its geometry, these errors discard the mirrored mesh and return no
// remaining steps.
TEST(StackEvaluate, HardErrorsAreReturned) {
  const Mesh repeated{{{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1}}};
  const Mesh outside{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 9}}};
  const struct {
    Mesh mesh;
    Modifier modifier;
    Error error;
    const char* text;
  } cases[] = {
      {repeated, modifier::Subdivision{1, LimitSurface::Keep}, {error::NonManifold{0}},
       "face 0 makes the mesh non-manifold"},
      {outside, modifier::Bevel{0.1f, 2}, {error::FaceIndexOutOfRange{1, 9}},
       "face 1 references vertex 9 outside the mesh"},
  };
  for (const auto& c : cases) {
    // The vertices lie at z = 0, so the mirror adds none and vertex 9 is still out of range when
    // the bevel runs.
    const ModifierStack stack{{modifier::Mirror{Axis::Z}, Build}, {c.modifier, Build}};
    // The mirror keeps faces 0 and 1 ahead of their copies.
    const Error e = failed(evaluate(c.mesh, stack, Build));
    EXPECT_EQ(e, c.error);
    EXPECT_EQ(e.message(), c.text);
  }
}

TEST(StackEvaluate, ThirtyDegreeEdgeIsNotBevelled) {
  // A square and a face hinged on its edge 0-1; at this rise their normals are exactly
  // 30 degrees apart in f32.
  const auto hinge = [](float rise) {
    return Mesh{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, -1.5f, rise}, {1, -1.5f, rise}},
                {{0, 1, 2, 3}, {1, 0, 4, 5}}};
  };
  const ModifierStack stack{{modifier::Bevel{0.1f, 3}, Build}};
  // The slope is 0.866 over 1.5, which is 30 degrees. The mesh must come back unchanged, so an
  // edge at exactly the threshold is not bevelled.
  const Mesh exact = hinge(0.866025627f);
  EXPECT_EQ(evaluated(evaluate(exact, stack, Build)).mesh, exact);
  // A rise of 0.9 over 1.5 is about 31 degrees, just past the threshold.
  const Mesh steeper = hinge(0.9f);
  const EvaluatedMesh bevelled = evaluated(evaluate(steeper, stack, Build));
  EXPECT_GT(bevelled.mesh.faces.size(), steeper.faces.size());
}

TEST(StackEvaluate, FileValuesPastTheBudgetFail) {
  const Mesh m = cube();
  // The bounds on the cube run from 100663304 for 11 levels to full saturation for the largest
  // segment count. The error must carry the modifier exactly as given, not a clamped copy.
  const Modifier cases[] = {
      modifier::Array{4294967295u, {1, 0, 0}},
      modifier::Subdivision{4294967295u, LimitSurface::Project},
      modifier::Subdivision{11, LimitSurface::Keep},
      modifier::Bevel{0.1f, 4294967295u},
      modifier::Bevel{0.1f, 1000},
  };
  for (const auto& modifier : cases) {
    const Error e = failed(evaluate(m, ModifierStack{{modifier, Build}}, Build));
    EXPECT_EQ(e, (Error{error::OutputBudget{output_budget, modifier}}));
  }
  const Error e = failed(evaluate(m, ModifierStack{{cases[0], Build}}, Build));
  EXPECT_EQ(e.message(),
            "modifier output would exceed 16777216 vertices or face corners: Array { count: "
            "4294967295, offset: [1.0, 0.0, 0.0] }");
  EXPECT_EQ(debug(Error{error::OutputBudget{7, modifier::FillHoles{}}}),
            "OutputBudget { budget: 7, modifier: FillHoles }");

  // Repeated doubling is caught at the step that passes the budget.
  const Mesh wide{{{0, 0, 0}}, {std::vector<uint32_t>(output_budget / 4 + 1, 0)}};
  const ModifierStack doubling{{modifier::Array{2, {0, 0, 1}}, Build},
                               {modifier::Mirror{Axis::X}, Build}};
  EXPECT_EQ(failed(evaluate(wide, doubling, Build)),
            (Error{error::OutputBudget{output_budget, modifier::Mirror{Axis::X}}}));

  // Within the budget the same kinds run.
  const ModifierStack small{{modifier::Array{3, {3, 0, 0}}, Build},
                            {modifier::Subdivision{1, LimitSurface::Keep}, Build}};
  // Three cubes have 72 corners, and one level turns each corner into a quad.
  EXPECT_EQ(evaluated(evaluate(m, small, Build)).mesh.faces.size(), 72u);
}

TEST(StackEvaluate, LeadingSubdivisionsAreCountedBeforeAnyIsBuilt) {
  using modifier::Subdivision;
  // The parameter type lets different kinds of modifier stand in one list.
  const auto steps = [](std::initializer_list<Modifier> list) {
    // Every step at stage build.
    ModifierStack out;
    for (const Modifier& m : list) out.push_back({m, Build});
    return out;
  };
  const Subdivision one{1, LimitSurface::Keep};
  const ModifierStack ten(10, ModifierStep{one, Build});
  // On the cube, nine levels fit and the tenth does not: the run of ten fails whole, with
  // the first building step's limit setting.
  const struct {
    const char* what;
    Mesh mesh;
    ModifierStack stack;
    Modifier named;
  } refused[] = {
      {"ten single levels", cube(), ten, Subdivision{10, LimitSurface::Keep}},
      {"levels 0 pass over", cube(),
       steps({Subdivision{0, LimitSurface::Project}, Subdivision{6, LimitSurface::Project}, one,
              Subdivision{3, LimitSurface::Keep}}),
       Subdivision{10, LimitSurface::Project}},
      // After another step the subdivisions are no longer leading: the step itself is named.
      {"a run after a mirror", quad(),
       steps({modifier::Mirror{Axis::X}, Subdivision{5, LimitSurface::Keep}, Subdivision{9, LimitSurface::Keep}}),
       Subdivision{9, LimitSurface::Keep}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failed(evaluate(c.mesh, c.stack, Build)), (Error{error::OutputBudget{output_budget, c.named}}));
  }
  // A run within the budget builds every step; steps past the stage are not counted.
  EXPECT_EQ(evaluated(evaluate(cube(), steps({one, one, modifier::Mirror{Axis::X}}), Build)).mesh.faces.size(), 192u);
  // The same ten steps that are refused above, now with the last eight held for a later stage. Two
  // levels turn 24 corners into 96 faces, and no error may arise from the eight left over.
  ModifierStack later = ten;
  for (std::size_t i = 2; i < later.size(); ++i) later[i].stage = EvaluationStage::Runtime;
  const EvaluatedMesh two = evaluated(evaluate(cube(), later, Build));
  EXPECT_EQ(two.mesh.faces.size(), 96u);
  EXPECT_EQ(two.remaining.size(), 8u);
}

TEST(StackMirror, PlaneThresholdAndReversedCopies) {
  // Vertex 0 is just inside the plane's threshold and vertex 1 exactly on it. The second face
  // names a vertex that does not exist.
  const Mesh m{{{0.0004f, 0, 0}, {0.0005f, 1, 0}, {1, 0, 1}}, {{0, 1, 2}, {0, 9, 1}}};
  const auto [out, maps] = mirror(m, Axis::X);
  const std::vector<Position> positions{
      {0, 0, 0}, {0.0005f, 1, 0}, {1, 0, 1}, {-0.0005f, 1, 0}, {-1, 0, 1}};
  EXPECT_EQ(out.positions, positions);
  // Vertex 0 is its own partner, and vertices 1 and 2 have the images 3 and 4. The copy of 0, 9, 1
  // loses the 9 and reverses to 3, 0.
  EXPECT_EQ(out.faces, (Faces{{0, 1, 2}, {0, 9, 1}, {4, 3, 0}, {3, 0}}));
  EXPECT_EQ(maps.vertices, (Indices{0, 1, 2, 1, 2}));
  // The second face owns corners 3 to 5; its copy lists 5 and 3, as corner 4 was left out.
  EXPECT_EQ(maps.corners, (Indices{0, 1, 2, 3, 4, 5, 2, 1, 0, 5, 3}));
  EXPECT_EQ(maps.faces, (Indices{0, 1, 0, 1}));
}

// With the whole face on the plane no vertex is added, and the copy is the same face seen from the
// other side.
TEST(StackMirror, FaceOnThePlaneIsDuplicatedReversed) {
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}}};
  const auto [out, maps] = mirror(m, Axis::Z);
  EXPECT_EQ(out.positions, m.positions);
  EXPECT_EQ(out.faces, (Faces{{0, 1, 2, 3}, {3, 2, 1, 0}}));
  EXPECT_EQ(maps.vertices, (Indices{0, 1, 2, 3}));
  // Vertices 0 and 1 lie on y = 0 and are shared; 2 and 3 get images, so 4 + 2 = 6.
  EXPECT_EQ(mirror(m, Axis::Y).first.positions.size(), 6u);
}

TEST(StackSolidify, QuadBecomesAClosedShell) {
  const auto [out, maps] = solidify(quad(), 0.25f);
  // The outer face, the reversed inner one, and one rim for each of the four open edges, in the
  // order of the face's corners.
  EXPECT_EQ(out.faces, (Faces{{0, 1, 2, 3}, {7, 6, 5, 4}, {1, 0, 4, 5}, {2, 1, 5, 6},
                              {3, 2, 6, 7}, {0, 3, 7, 4}}));
  ASSERT_EQ(out.positions.size(), 8u);
  // Vertex 6 is the inner copy of vertex 2, moved 0.25 against the +z normal.
  EXPECT_EQ(out.positions[6], (Position{1, 1, -0.25f}));
  EXPECT_EQ(maps.vertices, (Indices{0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(maps.corners, (Indices{0, 1, 2, 3, 3, 2, 1, 0, 1, 0, 0, 1, 2, 1, 1, 2, 3, 2, 2, 3,
                                   0, 3, 3, 0}));
  EXPECT_EQ(maps.faces, (Indices{0, 0, 0, 0, 0, 0}));
  // Every directed edge of the shell is used once, and its reverse once.
  EXPECT_EQ(fill_holes(out).faces, out.faces);
}

TEST(StackSolidify, ClosedMeshGetsNoRim) {
  const auto [out, maps] = solidify(cube(), 0.1f);
  // Six outer and six inner faces; with no open edge there is nothing to join by a rim.
  EXPECT_EQ(out.faces.size(), 12u);
  EXPECT_EQ(out.positions.size(), 16u);
  const float k = 0.1f / std::sqrt(3.0f);
  // Vertex 14 is the inner copy of corner (1, 1, 1). Its normal has three equal parts, so each
  // coordinate moves by 0.1 divided by the root of 3.
  EXPECT_NEAR(out.positions[14][0], 1 - k, 1e-6f);
}

TEST(StackArray, CountsBelowTwoAreTheIdentity) {
  const Mesh m = cube();
  // A count of zero is raised to one, and the first copy is moved by zero times the offset.
  for (const uint32_t count : {0u, 1u}) {
    const auto [out, maps] = array(m, count, {5, 5, 5});
    EXPECT_EQ(out, m);
    EXPECT_EQ(maps.vertices, (Indices{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(maps.corners.size(), 24u);
    EXPECT_EQ(maps.corners[23], 23u);
    EXPECT_EQ(maps.faces, (Indices{0, 1, 2, 3, 4, 5}));
  }
}

TEST(StackArray, CopiesAreOffsetAndRenumbered) {
  const auto [out, maps] = array(quad(), 3, {2, 0, 0});
  ASSERT_EQ(out.positions.size(), 12u);
  // Copy 2 starts at vertex 8 and is moved by 2 * 2 = 4 along x.
  EXPECT_EQ(out.positions[8], (Position{4, 0, 0}));
  EXPECT_EQ(out.positions[10], (Position{5, 1, 0}));
  EXPECT_EQ(out.faces, (Faces{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}));
  EXPECT_EQ(maps.vertices, (Indices{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(maps.corners, (Indices{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
  EXPECT_EQ(maps.faces, (Indices{0, 0, 0}));
}

TEST(StackMask, KeepsFacesByWeight) {
  // Triangles on vertices 0-1-2, 1-2-3 and 2-3-4.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
               {{0, 1, 2}, {1, 2, 3}, {2, 3, 4}}};
  // In the third case only vertex 0 is in the mask, so inverting drops the first triangle and the
  // rest are renumbered from vertex 1. The last case has no weights, which puts each vertex
  // outside and leaves an empty mesh.
  const struct {
    std::vector<float> weights;
    bool invert;
    Mesh out;
  } cases[] = {
      // Vertex 4 lies beyond the weights: outside the mask.
      {{1, 1, 1, 1}, false, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1, 2}, {1, 2, 3}}}},
      // Exactly 0.5 is outside.
      {{1, 1, 1, 0.5f}, false, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1, 2}}}},
      {{1}, true, {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, {{0, 1, 2}, {1, 2, 3}}}},
      {{0, 0, 0, 0.5f}, true, m},
      {{}, false, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(apply_mask(m, c.weights, c.invert), c.out) << "case " << i;
  }
}

TEST(StackMask, DroppedFaceLeaksNoVertices) {
  // Face 0 passes the inverted mask but names vertex 9.
  const Mesh m{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1, 9}, {2, 3, 1}, {}}};
  const Mesh out = apply_mask(m, std::vector<float>{0, 0, 0, 0}, true);
  // Vertices appear in the order the second face uses them, and vertex 0, named just by the
  // dropped face, is absent. The empty face is kept.
  EXPECT_EQ(out, (Mesh{{{2, 0, 0}, {3, 0, 0}, {1, 0, 0}}, {{0, 1, 2}, {}}}));
}

TEST(StackFillHoles, ClosesLoops) {
  // The single face's outline is one loop, closed by the same vertices in reverse.
  EXPECT_EQ(fill_holes(quad()).faces, (Faces{{0, 1, 2, 3}, {3, 2, 1, 0}}));
  EXPECT_EQ(fill_holes(cube()), cube());

  Mesh open = cube();
  open.faces.erase(open.faces.begin() + 1);  // the top (4, 5, 6, 7)
  const Mesh filled = fill_holes(open);
  ASSERT_EQ(filled.faces.size(), 6u);
  // The first open edge found is 5 to 4, so the walk is 5, 4, 7, 6 and the new face its reverse.
  EXPECT_EQ(filled.faces.back(), (Indices{6, 7, 4, 5}));

  // Two-edge walks make no face.
  const Mesh sliver{{{0, 0, 0}, {1, 0, 0}}, {{0, 1}}};
  // The face runs both 0 to 1 and 1 to 0, so each edge has its reverse and neither counts as open.
  EXPECT_EQ(fill_holes(sliver), sliver);
}

}  // namespace
}  // namespace stack_test
}  // namespace evaluator
