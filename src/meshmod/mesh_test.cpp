/*
 * Pins the exact error and modifier texts and the order of the evaluation stages. The strings are
 * compared whole, so a change of punctuation or number format fails here.
 */
#include "meshmod/mesh.h"

#include <gtest/gtest.h>

namespace evaluator {
namespace mesh_test {
namespace {

TEST(MeshmodError, DisplayTexts) {
  // The outer braces build the Error and the inner expression picks the variant alternative, so
  // each row checks one overload of the message visitor.
  const struct {
    Error error;
    const char* text;
  } cases[] = {
      {{error::FaceIndexOutOfRange{2, 9}}, "face 2 references vertex 9 outside the mesh"},
      {{error::NonManifold{0}}, "face 0 makes the mesh non-manifold"},
      {{error::BevelVertex{4}}, "bevel: vertex 4 mixes bevelled and unbevelled interior edges"},
      {{error::BevelDegenerateCorner{7}}, "bevel: the face corner at vertex 7 is degenerate"},
      {{error::Unsupported{modifier::FillHoles{}}}, "modifier not implemented yet: FillHoles"},
      {{error::Topology{"OutOfMemory"}}, "topology error: OutOfMemory"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(MeshmodError, DebugForms) {
  EXPECT_EQ(debug(Modifier{modifier::FillHoles{}}), "FillHoles");
  EXPECT_EQ(debug(Modifier{modifier::Mirror{Axis::Z}}), "Mirror { axis: Z }");
  // The float 0.12f must print as 0.12, without the extra digits that widening it to double would
  // show.
  EXPECT_EQ(debug(Modifier{modifier::Bevel{0.12f, 3}}), "Bevel { width: 0.12, segments: 3 }");
  EXPECT_EQ(debug(Modifier{modifier::Subdivision{2, LimitSurface::Project}}),
            "Subdivision { levels: 2, limit_surface: Project }");
  // Whole floats keep a decimal part, so 1 prints as 1.0, while the integer count prints as plain
  // 3.
  EXPECT_EQ(debug(Modifier{modifier::Array{3, {1, 0, 0.5f}}}),
            "Array { count: 3, offset: [1.0, 0.0, 0.5] }");
  EXPECT_EQ(debug(Error{error::NonManifold{1}}), "NonManifold { face: 1 }");
}

TEST(MeshmodStage, Ordered) {
  EXPECT_LT(EvaluationStage::Import, EvaluationStage::Build);
  EXPECT_LT(EvaluationStage::Build, EvaluationStage::Runtime);
}

}  // namespace
}  // namespace mesh_test
}  // namespace evaluator
