/*
 * Runs short object and mesh bodies through the parser with the helpers `object_error`,
 * `object_of`, `mesh_error` and `mesh_of`, then checks the exact error text or the parsed fields.
 * Error cases sit in tables of `Case` rows, each parsed on its own, and the line numbers they
 * expect count from 1 at the start of the row's body. The value tests pack many directives into
 * one long body, so adding a line there can shift the indices that later checks use.
 */
#include "meshdoc/grammar.h"

#include <cmath>

#include <gtest/gtest.h>

#include "meshdoc/test_util.h"

namespace mesh {
namespace grammar_test {
namespace {

using testing::mesh_error;
using testing::mesh_of;
using testing::object_error;
using testing::object_of;

// One row: a body and its outcome. Messages are compared whole, so rewording one in the parser
// breaks its rows here.
struct Case {
  const char* body;
  const char* expected;  // "ok" or the full error text
};

TEST(ObjectGrammar, ErrorTexts) {
  // Some rows fix the order of checks within a line. `w a b c d e f g h i j` has ten words, so
  // five pairs, and hits the limit of 4 influences before `a` is tried as a joint index. `g x`
  // fails on its index although no `@group` is open, while `g 3` gets as far as the group check.
  const Case cases[] = {
      {"\n   \nv 1 2 3", "ok"},
      {"v 1 2", "line 1: vertex `v` expects 3 numbers"},
      {"v 1,5 0 0", "line 1: expected a number, found `1,5`"},
      {"f 0 1", "line 1: face `f` expects at least 3 indices"},
      {"f 0 1 -2", "line 1: expected an integer, found `-2`"},
      {"w 0 0.5 1", "line 1: `w` expects joint-index/weight pairs"},
      {"w a b c d e f g h i j", "line 1: `w` allows at most 4 influences"},
      {"w x 1", "line 1: expected a joint index, found `x`"},
      {"w 1 y", "line 1: expected a weight, found `y`"},
      {"@group g\ng 3 0.5 x", "line 2: `g` expects `<vertex-index> [weight]`"},
      {"g 3", "line 1: `g` weight before any `@group`"},
      {"g x", "line 1: expected a vertex index, found `x`"},
      {"g", "line 1: `g` expects a vertex index"},
      {"@group g\ng 1 w", "line 2: expected a weight, found `w`"},
      {"t 0.5", "line 1: `t` expects `<u> <v>`"},
      {"t 0.5 0.5", "line 1: `t` texcoord before any `@uv`"},
      {"@group left arm", "line 1: @group expects a single name"},
      {"@group", "line 1: @group expects a name"},
      {"d 0 1 2 3", "line 1: delta `d` before any `@target`"},
      {"@target t\nd 0 1 2", "line 2: `d` expects `<index> <dx> <dy> <dz>`"},
      {"@target t\nd x 1 2 3", "line 2: expected a vertex index, found `x`"},
      {"@target t\nd 0 1 q 3", "line 2: expected a number, found `q`"},
      {"s", "line 1: expected `s` face index"},
      {"s 0 x", "line 1: expected `s` slot index, found `x`"},
      {"s 0 0 0", "line 1: s has unexpected extra arguments"},
      {"@shade", "line 1: `@shade` expects `smooth` or `flat`"},
      {"@shade flat 30", "line 1: `@shade flat` takes no angle"},
      {"@shade smooth x", "line 1: expected a smoothing angle in degrees, found `x`"},
      {"@shade smooth 30 40", "line 1: `@shade` expects a single mode"},
      {"@shade round", "line 1: expected a shading mode (smooth/flat), found `round`"},
      {"@at 1 2", "line 1: expected 3 numbers"},
      {"@rotate 1 2 3 4", "line 1: expected 3 numbers"},
      {"@pose x 0 0", "line 1: expected a number, found `x`"},
      {"@scale 1 2", "line 1: `@scale` expects 1 or 3 numbers"},
      {"@tag", "line 1: `@tag` expects a key"},
      {"@tag Color red\n@tag color blue",
       "line 2: tag key `color` collides with `Color`: keys that differ only in case are the same tag"},
      {"@parent a b", "line 1: @parent expects a single name"},
      {"@material", "line 1: @material expects a name"},
      {"@joint x", "line 1: @joint has unexpected extra arguments"},
      {"@override 1", "line 1: @override has unexpected extra arguments"},
      {"@uv", "line 1: `@uv` expects `box <scale>` or a layer name"},
      {"@uv a b", "line 1: `@uv` expects a single layer name"},
      {"@uv box", "line 1: expected `@uv box` scale"},
      {"@uv box q", "line 1: expected `@uv box` scale, found `q`"},
      {"@uv box 2 3", "line 1: @uv box has unexpected extra arguments"},
      {"@slot", "line 1: `@slot` expects `<name>` or `<object> <index> <material> was <name>`"},
      {"@slot a 1 b is c", "line 1: `@slot` expects `<name>` or `<object> <index> <material> was <name>`"},
      {"@slot a x b was c", "line 1: expected a slot index, found `x`"},
      {"@slot a 1 b was c",
       "line 1: a `@slot <object> <index> <material> was <name>` override needs this object to `@instance` a scene"},
      {"@slot a 1 b was c\n@instance s", "ok"},
      {"@override\n@slot a 1 b was c", "ok"},
      {"@weight", "line 1: `@weight` expects `<target> <value>`"},
      {"@weight smile", "line 1: expected `@weight` value"},
      {"@weight smile x", "line 1: expected `@weight` value, found `x`"},
      {"@weight smile 0.5 @stage", "line 1: `@stage` expects a stage (import/build/runtime)"},
      {"@weight smile 0.5 @stage soon", "line 1: expected a stage (import/build/runtime), found `soon`"},
      {"@weight smile 0.5 later", "line 1: `@weight` expects `<target> <value> [@stage <import|build|runtime>]`"},
      {"@import x", "line 1: `@import` is reserved and has no resolver yet"},
      {"@object inner", "line 1: unknown directive `@object`"},
      {"@Tag x", "line 1: unknown directive `@Tag`"},
      {"@rotation 0 0 0", "line 1: unknown directive `@rotation`"},
      {"foo 1", "line 1: unknown modifier `foo`"},
      {"x", "line 1: unknown modifier `x`"},
      {"object", "line 1: unknown modifier `object`"},
      // End-of-object checks, in their order.
      {"@slot m\ns 0 0", "line 2: `s` face index 0 is past the 0 faces"},
      {"s 0 0", "line 1: `s` face assignment without any `@slot`"},
      {"@override\nv 0 0 0\n@override", "line 3: an `@override` object cannot carry geometry-defining fields"},
      {"@override\nw 0 1\n@shape sphere 1\n@tag a", "ok"},
      {"@geometry a.ply\nv 0 0 0", "line 1: an object with `@geometry` cannot also have inline `v`/`f` lines"},
      {"@mesh Cube\nw 0 1", "line 1: an object with `@mesh` cannot also carry inline geometry"},
      {"@mesh Cube\n@geometry a.ply", "line 1: an object with `@mesh` cannot also carry inline geometry"},
      {"@shape sphere 1\n@shape sphere 2\n@mesh Cube",
       "line 1: an object with `@shape` cannot also carry `v`/`f`, `@mesh` or `@geometry` geometry"},
      {"v 0 0\n@slot a 1 b was c", "line 1: vertex `v` expects 3 numbers"},
  };
  // EXPECT keeps the loop going after a mismatch, so one run shows each failing row with its body.
  for (const Case& c : cases) EXPECT_EQ(object_error(c.body), c.expected) << c.body;
}

// Same scheme for modifiers, hair and shapes. The stage suffix is handled before the rest of a
// modifier line: `subdivide @stage build` has no level left, and `blur 1 @stage soon` fails on the
// stage, not on the unknown `blur`.
TEST(ObjectGrammar, HairModifierAndShapeErrorTexts) {
  // Values are read before state is checked, so `@seed x` reports the bad value although there is
  // no `@hair`. After a sphere, `@edge` with eight numbers fails on the count, and with nine on
  // the missing strip. Sizes must be finite and not negative; `-0` passes because it compares
  // equal to zero. The message prints the parsed number, so `nan` comes back as `NaN`.
  const Case cases[] = {
      {"subdivide @stage build", "line 1: expected subdivide level"},
      {"subdivide 2 @stage", "line 1: `@stage` expects a stage (import/build/runtime)"},
      {"subdivide 2 3", "line 1: subdivide has unexpected extra arguments"},
      {"blur 1 @stage soon", "line 1: expected a stage (import/build/runtime), found `soon`"},
      {"blur 1", "line 1: unknown modifier `blur`"},
      {"mirror", "line 1: mirror expects an axis"},
      {"mirror X", "line 1: expected an axis (x/y/z), found `X`"},
      {"mirror x y", "line 1: mirror has unexpected extra arguments"},
      {"bevel", "line 1: expected bevel width"},
      {"bevel w", "line 1: expected bevel width, found `w`"},
      {"bevel 0.02 segments", "line 1: bevel expects `<width> [segments <n>]`"},
      {"bevel 0.02 3", "line 1: bevel expects `<width> [segments <n>]`"},
      {"bevel 0.02 segments x", "line 1: expected a segment count, found `x`"},
      {"solidify", "line 1: expected solidify thickness"},
      {"solidify 1 2", "line 1: solidify has unexpected extra arguments"},
      {"array", "line 1: expected array count"},
      {"array -1", "line 1: expected array count, found `-1`"},
      {"array 4 offset 1 0", "line 1: array expects `<count> [offset <x> <y> <z>]`"},
      {"array 4 offset 1 0 z", "line 1: expected a number, found `z`"},
      {"mask", "line 1: mask expects a group name"},
      {"mask head inverted", "line 1: mask expects `<group> [invert]`"},
      {"fill_holes now", "line 1: fill_holes has unexpected extra arguments"},
      {"@hair x", "line 1: @hair has unexpected extra arguments"},
      {"@seed 7", "line 1: hair directive before `@hair`"},
      {"@seed x", "line 1: expected @seed, found `x`"},
      {"@scalp", "line 1: @scalp expects a name"},
      {"@scalp head", "line 1: hair directive before `@hair`"},
      {"@hair\n@children", "line 2: expected @children"},
      {"@hair\n@clump 1 2", "line 2: @clump has unexpected extra arguments"},
      {"@hair\n@length-var q", "line 2: expected @length-var, found `q`"},
      {"@strand", "line 1: hair directive before `@hair`"},
      {"@hair\n@strand x", "line 2: expected a scalp vertex index, found `x`"},
      {"@hair\n@strand 1 2", "line 2: `@strand` expects an optional anchor vertex index"},
      {"@hair\np 0 0 1", "line 2: `p` point before any `@strand`"},
      {"p 0 0 1", "line 1: `p` point before any `@strand`"},
      {"@hair\n@strand\np 0 0", "line 3: `p` expects `<x> <y> <z>`"},
      {"@hair\n@strand\np 0 q 0", "line 3: expected a number, found `q`"},
      {"@shape", "line 1: `@shape` expects `sphere`, `plane`, `cylinder` or `strip`"},
      {"@shape Sphere 1", "line 1: unknown shape `Sphere`, expected sphere/plane/cylinder/strip"},
      {"@shape plane 1", "line 1: `@shape plane` expects 2 number(s), found 1"},
      {"@shape strip 3", "line 1: `@shape strip` expects 0 number(s), found 1"},
      {"@shape sphere x", "line 1: expected a number, found `x`"},
      {"@shape sphere -1", "line 1: `@shape sphere` expects finite, non-negative sizes, found `-1`"},
      {"@shape cylinder 1 inf", "line 1: `@shape cylinder` expects finite, non-negative sizes, found `inf`"},
      {"@shape plane 0.5 nan", "line 1: `@shape plane` expects finite, non-negative sizes, found `NaN`"},
      {"@shape sphere 0", "ok"},
      {"@shape sphere -0", "ok"},
      {"@shape sphere 1\n@tolerance 0", "line 2: `@tolerance` expects a positive sagitta in world units, found `0`"},
      {"@tolerance 0.01", "line 1: shape directive before `@shape`"},
      {"@tolerance -1", "line 1: `@tolerance` expects a positive sagitta in world units, found `-1`"},
      {"@tolerance", "line 1: expected @tolerance"},
      {"@shape sphere 1\n@edge 0 0 0 1 0 0 0 1 0", "line 2: `@edge` needs `@shape strip`"},
      {"@shape sphere 1\n@edge 0 0 0 1 0 0 0 1", "line 2: `@edge` expects `<center x y z> <extent x y z> <tangent x y z>`"},
      {"@edge 0 0 0 1 0 0 0 1 0", "line 1: shape directive before `@shape`"},
      {"@edge 0 0 0 1 0 0 0 1 x", "line 1: expected a number, found `x`"},
  };
  for (const Case& c : cases) EXPECT_EQ(object_error(c.body), c.expected) << c.body;
}

// Order matters in this body: a `g` line goes to the group opened last above it, so both land in
// `left arm`, and `t` and `d` need an open layer and target.
TEST(ObjectGrammar, ValuesRead) {
  auto o = object_of(
      "v 1e3 .5 -inf\nf +1 2 3\nf 0 1 2 3 4\nw\nw 1 0.25 2 0\n@group *g*\n@group \"left arm\"\ng 3\ng 4 0.5\n"
      "@group \"\"\n@uv box 2\n@uv main\nt 0.5 1\n@target smile\nd 2 0 1 0\n@tag lod\n@tag lod\n@tag a  b   c\n"
      "@tag \"x\" \"y z\" w\n@scale 2\n@joints a \"b c\"\n@joints x y\n@slot red\n@slot blue\ns 1 1\n"
      "@weight smile 0.5 @stage build\n@weight frown 1\n@shade smooth 30\n");
  ASSERT_TRUE(o) << o.error().message();
  // Exponents and a missing leading zero are accepted, and so is infinity for a vertex, unlike for
  // a shape size.
  EXPECT_EQ(o->vertices[0][0], 1000.0f);
  EXPECT_EQ(o->vertices[0][1], 0.5f);
  EXPECT_EQ(o->vertices[0][2], -INFINITY);
  EXPECT_EQ(o->faces[0], (std::vector<uint32_t>{1, 2, 3}));
  // A bare `w` still adds a record with no influences, so the weights of the second line are at
  // index 1.
  ASSERT_EQ(o->skin_weights.size(), 2u);
  EXPECT_FALSE(o->skin_weights[0].influences[0]);
  // A zero weight is kept as a filled influence, which is not the same as the empty slot after it.
  EXPECT_EQ(o->skin_weights[1].influences[1], (JointWeight{2, 0.0f}));
  EXPECT_FALSE(o->skin_weights[1].influences[2]);
  ASSERT_EQ(o->groups.size(), 3u);
  // Asterisks stay part of the name, quotes are stripped, and a quoted empty name is valid
  // although a bare `@group` is an error.
  EXPECT_EQ(o->groups[0].name, "*g*");
  EXPECT_EQ(o->groups[1].name, "left arm");
  // Vertex 3 gives no weight on its line and gets 1.
  EXPECT_EQ(o->groups[1].weights, (std::vector<GroupWeight>{{3, 1.0f}, {4, 0.5f}}));
  EXPECT_EQ(o->groups[2].name, "");
  // `@uv box 2` fills `uv_box` and opens no layer, so `main` is layer 0 and takes the `t` line.
  EXPECT_EQ(o->uv_box, 2.0f);
  EXPECT_EQ(o->uv_layers[0].coords.size(), 1u);
  EXPECT_EQ(o->morph_targets[0].deltas[0], (MorphDelta{2, {0, 1, 0}}));
  // A key repeated with the same spelling is kept twice; only spellings that differ in case clash.
  ASSERT_EQ(o->tags.size(), 4u);
  EXPECT_EQ(o->tags[0], (Tag{"lod", std::nullopt}));
  EXPECT_EQ(o->tags[1], (Tag{"lod", std::nullopt}));
  // Runs of blanks inside a value shrink to one space.
  EXPECT_EQ(o->tags[2], (Tag{"a", "b c"}));
  EXPECT_EQ(o->tags[3], (Tag{"x", "y z w"}));
  EXPECT_EQ(o->transform.scale, (Vec3{2, 2, 2}));
  // The second `@joints` replaces the first list instead of adding to it.
  EXPECT_EQ(o->joints, (std::vector<std::string>{"x", "y"}));
  // Only face 1 has an `s` line, so face 0 falls back to slot 0.
  EXPECT_EQ(o->face_slots, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(o->morph_weights[0], (MorphWeight{"smile", 0.5f, EvaluationStage::Build}));
  // A morph weight without `@stage` gets Runtime, whereas a modifier without it gets Build.
  EXPECT_EQ(o->morph_weights[1].stage, EvaluationStage::Runtime);
  EXPECT_EQ(o->shade, (Shade{Shade::Kind::SmoothAngle, 30.0f}));
  EXPECT_EQ(object_of("@joints")->joints.size(), 0u);
}

TEST(ObjectGrammar, ModifiersHairAndShapes) {
  auto o = object_of(
      "subdivide 2 @stage runtime\nsubdivide 2\nbevel 0.02\nbevel 0.02 segments 3\narray 4\narray 4 offset 1 0 0\n"
      "mask head invert\nmask head\nmirror z\nsolidify -1\nfill_holes @stage import\n"
      "@hair\n@seed 3\n@hair\n@clump -2\n@strand 12\np 0 0 1\n@strand\n"
      "@shape strip\n@edge 0 0 0 1 0 0 0 1 0\n@edge 0 1 0 1 0 0 0 1 0\n@tolerance 0.5\n@shape strip\n");
  ASSERT_TRUE(o) << o.error().message();
  using namespace modifier;
  // One entry per modifier line in source order; repeated kinds are not merged. A bevel without
  // `segments` gets 1, an array without `offset` gets a zero offset, and a negative solidify
  // thickness is accepted.
  const std::vector<StagedModifier> expected{
      {Subdivide{2}, EvaluationStage::Runtime}, {Subdivide{2}, EvaluationStage::Build},
      {Bevel{0.02f, 1}, EvaluationStage::Build}, {Bevel{0.02f, 3}, EvaluationStage::Build},
      {modifier::Array{4, {0, 0, 0}}, EvaluationStage::Build}, {modifier::Array{4, {1, 0, 0}}, EvaluationStage::Build},
      {Mask{"head", true}, EvaluationStage::Build}, {Mask{"head", false}, EvaluationStage::Build},
      {Mirror{Axis::Z}, EvaluationStage::Build}, {Solidify{-1}, EvaluationStage::Build},
      {FillHoles{}, EvaluationStage::Import},
  };
  EXPECT_EQ(o->modifiers, expected);
  ASSERT_TRUE(o->hair);
  EXPECT_EQ(o->hair->seed, 0u);  // the second @hair dropped it
  // `@clump` follows the second `@hair`, so it survives the reset.
  EXPECT_EQ(o->hair->clump, -2.0f);
  // The `p` line belongs to the strand opened last above it, the one anchored at 12; the bare
  // `@strand` after it has no anchor.
  ASSERT_EQ(o->hair->strands.size(), 2u);
  EXPECT_EQ(o->hair->strands[0].anchor, 12u);
  EXPECT_EQ(o->hair->strands[0].points.size(), 1u);
  EXPECT_FALSE(o->hair->strands[1].anchor);
  ASSERT_TRUE(o->shape);
  // The last `@shape strip` starts a new shape, so both edges and the 0.5 tolerance set earlier
  // are gone.
  EXPECT_EQ(*o->shape, (Shape{ShapeKind{ShapeKind::Strip{}}, std::nullopt}));
}

// Mesh blocks accept less than objects: `@at` is refused, and `box` has no special meaning after
// `@uv`, so `@uv box 2` is one word too many.
TEST(MeshGrammar, BlockLinesAndSlotTable) {
  const Case cases[] = {
      {"@at 0 0 0", "line 1: unexpected `@at` in a `# Meshes` block"},
      {"@uv box 2", "line 1: @uv expects a single name"},
      {"@slot", "line 1: @slot expects a name"},
      {"v 0 0 0\n@geometry a.ply\n@geometry b.ply",
       "line 3: a mesh with `@geometry` cannot also have inline `v`/`f` lines"},
      {"@slot a\n@slot b\nf 0 1 2\nf 0 1 2\nf 0 1 2\nf 0 1 2\ns 4 1", "line 7: `s` face index 4 is past the 4 faces"},
      {"@slot a\n@slot b\nf 0 1 2\ns 0 2", "line 4: `s` slot index 2 is past the 2 `@slot` entries"},
      {"s 0 0\nv 1", "line 2: vertex `v` expects 3 numbers"},
      {"@geometry a.ply\n@slot a\ns 4294967295 0",
       "line 3: `s` face index 4294967295 is past the 16777216 faces a geometry file may have"},
  };
  for (const Case& c : cases) EXPECT_EQ(mesh_error(c.body), c.expected) << c.body;
  // The first `s` may come before the slots and faces it refers to, since assignments are queued.
  // Face 4 is given 1, then 0, then 1, and the last one wins; faces 0 to 3 get slot 0.
  auto five = mesh_of("s 4 1\n@slot a\n@slot b\nf 0 1 2\nf 0 1 2\nf 0 1 2\nf 0 1 2\nf 0 1 2\ns 4 0\ns 4 1");
  ASSERT_TRUE(five);
  EXPECT_EQ(five->face_slots, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
  // The face count is unknown here, so the list reaches only to the highest assigned face: index 4
  // gives five entries.
  auto external = mesh_of("@geometry a.ply\n@slot a\n@slot b\ns 4 1");
  ASSERT_TRUE(external);
  EXPECT_EQ(external->face_slots, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(*external->geometry, "a.ply");
  EXPECT_TRUE(mesh_of("@geometry a.ply\n@slot a")->face_slots.empty());
  EXPECT_TRUE(mesh_of("@slot a")->face_slots.empty());
  const std::vector<parser::SlotAssignment> none;
  // With no assignments, no slots give an empty list, while one slot gives each of the 3 faces
  // slot 0.
  EXPECT_TRUE(parser::finalize_material_slots(none, 3, 0, false)->empty());
  EXPECT_EQ(*parser::finalize_material_slots(none, 3, 1, false), (std::vector<uint32_t>{0, 0, 0}));
}

}  // namespace
}  // namespace grammar_test
}  // namespace mesh
