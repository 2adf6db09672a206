// Loading a document's first scene: instances, mesh references, slot overrides, the
// hierarchy checks, shapes, baked morphs and operators; and every load error's text.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshscene/instances.h"
#include "meshscene/loading.h"
#include "meshscene/test_util.h"

namespace mesh {
namespace scene_loading_test {
namespace {

using testing::load_error;
using testing::loaded;
using testing::scenes;

std::vector<std::string> names_of(const LoadedScene& s) {
  std::vector<std::string> out;
  for (const auto& o : s.objects) out.push_back(o.name);
  return out;
}

// Searches the document's objects and not the evaluated ones, so tests can see what loading left
// in the source.
const Object& object_named(const LoadedScene& s, const std::string& name) {
  for (const Object& o : s.document.scenes[0].objects) {
    if (o.name == name) return o;
  }
  // `ADD_FAILURE` does not stop the test, so a reference that stays valid must still be returned.
  static const Object none;
  ADD_FAILURE() << "no object " << name;
  return none;
}

// The first scene is the one loaded even if it is empty and a later one has objects. A document
// holding only meshes is an error instead.
TEST(SceneLoading, EmptyFirstSceneAndMissingScenes) {
  const LoadedScene s = loaded(scenes("## first\n\n## second\n@object a\n@mesh Cube\n"));
  EXPECT_TRUE(s.objects.empty());
  EXPECT_EQ(s.scene_index, 0u);
  EXPECT_EQ(load_error("# Meshes\n\n## m\nv 0 0 0\n"), "document contains no scenes");
}

TEST(SceneLoading, MeshReferences) {
  // The two meshes named `tri` have 3 and 4 vertices, so the vertex count tells which one was
  // used.
  const std::string meshes =
      "# Meshes\n\n## tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n\n## tri\nv 0 0 0\nv 2 0 0\nv 0 2 0\nv 2 2 0\nf 0 1 3 2\n\n";
  const LoadedScene s = loaded(meshes + scenes("## s\n@object a\n@mesh tri\n@object b\n@mesh Cube\n"));
  ASSERT_EQ(s.objects.size(), 2u);
  EXPECT_EQ(s.objects[0].positions.size(), 4u);  // the later mesh of the name
  EXPECT_EQ(s.objects[1].positions.size(), 8u);  // the built-in cube
  EXPECT_EQ(s.objects[1].faces.size(), 6u);
  // Loading removes the reference from the document's object, so a later pose, which starts from
  // that document, has no mesh name left to resolve.
  EXPECT_FALSE(object_named(s, "a").mesh.has_value());
  // `Sphere` is not available as a mesh name the way `Cube` is, although a sphere exists as a
  // `@shape`.
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@mesh Sphere\n")), "object references unknown mesh `Sphere`");
}

TEST(SceneLoading, SlotOverridesThroughInstances) {
  // Appended after `car`, so that `car` stays the first scene and is the one loaded.
  const std::string parts = "## wheel\n@object rim\n@slot rubber\n@slot steel\n@slot chrome\n@object bolt\n@parent rim\n";
  const LoadedScene s = loaded(scenes(
      "## car\n@object fl\n@instance wheel\n@slot rim 0 black was rubber\n@slot rim 1 gold was iron\n" + parts));
  ASSERT_EQ(s.slot_mismatches.size(), 1u);
  // The override of slot 1 expected `iron` but found `steel`. The mismatch is recorded with the
  // names and the slot number, and loading goes on.
  EXPECT_EQ(s.slot_mismatches[0], (SlotOverrideMismatch{"fl/wheel/rim", "iron", "steel", 1}));
  // Both overrides are applied, including the mismatched one; slot 2 had none and keeps its name.
  EXPECT_EQ(s.objects[0].slots, (std::vector<std::string>{"black", "gold", "chrome"}));
  EXPECT_TRUE(s.objects[1].slots.empty());
  // The rim has slots 0 to 2, so 3 is the first index out of range. Unlike a wrong expected name,
  // this stops loading.
  EXPECT_EQ(load_error(scenes("## car\n@object fl\n@instance wheel\n@slot rim 3 black was rubber\n" + parts)),
            "object `fl/wheel/rim` overrides slot 3, past its 3 material slots");
}

TEST(SceneLoading, HierarchyChecks) {
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@parent a\n")), "object `a` is part of a `@parent` cycle");
  // A is not on the loop between B and C, but it is listed first and its chain never ends, so it
  // is the one named.
  EXPECT_EQ(load_error(scenes("## s\n@object A\n@parent B\n@object B\n@parent C\n@object C\n@parent B\n")),
            "object `A` is part of a `@parent` cycle");
  // A missing parent is found before any cycle, whatever the order.
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@parent a\n@object z\n@parent nowhere\n")),
            "object `z` parents onto unknown object `nowhere`");
}

// In the first document `b` also has a missing parent. Getting the file error shows that geometry
// files are read before the parent check.
TEST(SceneLoading, GeometryFilesFailAfterMeshesAndSlots) {
  // Steps before it have run: the mesh reference resolved; later checks are never reached.
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@mesh Cube\n@object b\n@parent missing\n@object c\n@geometry \"rock one.ply\"\n")),
            "object geometry file `rock one.ply` could not be loaded");
  // The file belongs to the mesh here, and the failure reaches the object through its `@mesh`
  // reference with the same message.
  EXPECT_EQ(load_error("# Meshes\n\n## scan\n@geometry scan.ply\n\n" + scenes("## s\n@object a\n@mesh scan\n")),
            "object geometry file `scan.ply` could not be loaded");
}

TEST(SceneLoading, ShapesTessellateInSceneUnits) {
  const LoadedScene s = loaded(scenes("## s\n@object root\n@scale 2\n@object ball\n@parent root\n@shape sphere 1\n"));
  // The root doubles the ball's size, so the shape is tessellated with 0.01 / 2 = 0.005 and its
  // error after scaling is that of an unscaled shape at 0.01.
  const CageMesh want = Shape{ShapeKind{ShapeKind::Sphere{1}}, std::nullopt}.tessellate(0.005f);
  EXPECT_EQ(s.objects[1].positions.size(), want.positions.size());
  EXPECT_EQ(s.objects[1].faces, want.faces.nested());
  const Shape unit{ShapeKind{ShapeKind::Sphere{1}}, std::nullopt};
  // Guards the comparison above: if both values gave the same vertex count, it could not show that
  // the scale was taken into account.
  EXPECT_NE(want.positions.size(), unit.tessellate(0.01f).positions.size());

  // The offending scale sits on the parent, so the whole chain is checked and the message names
  // the ancestor. A difference of 0.1 percent is already refused.
  EXPECT_EQ(load_error(scenes("## s\n@object root\n@scale 1 1 1.001\n@object ball\n@parent root\n@shape sphere 1\n")),
            "shape object `ball` is scaled non-uniformly by `root` (@scale 1 1 1.001); a shape needs a uniform scale");
  // The difference here is 0.000005 on 0.5, or 0.001 percent, which passes as uniform.
  EXPECT_EQ(load_error(scenes("## s\n@object ball\n@scale 0.5 0.500005 0.5\n@shape sphere 1\n")), "ok");
  // A strip needs two edges to span anything; one edge and none are told apart in the message.
  EXPECT_EQ(load_error(scenes("## s\n@object ribbon\n@shape strip\n@edge 0 0 0 1 0 0 0 1 0\n")),
            "shape object `ribbon` derives no geometry: `@shape strip` spans a surface between consecutive `@edge` "
            "lines and this one has only one");
  EXPECT_EQ(load_error(scenes("## s\n@object ribbon\n@shape strip\n")),
            "shape object `ribbon` derives no geometry: `@shape strip` spans a surface between consecutive `@edge` "
            "lines and this one has none");
}

TEST(SceneLoading, StagesChooseBakedMorphsAndOperators) {
  const std::string text = scenes(
      "## s\n@object q\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n@target up\nd 0 0 0 1\n@weight up 1 @stage build\n"
      "subdivide 1 @stage import\nsubdivide 1 @stage runtime\n");
  const LoadedScene import = loaded(text, EvaluationStage::Import);
  // An assertion and not an expectation, since the next line dereferences the operator.
  ASSERT_TRUE((*import.operators)[0].has_value());
  EXPECT_EQ((*import.operators)[0]->covered(), 1u);
  // One subdivision of the quad gives 4 corners, 4 edge points and 1 face point, 9 in all.
  EXPECT_EQ(import.objects[0].positions.size(), 9u);
  EXPECT_EQ(object_named(import, "q").morph_weights.size(), 1u);  // not baked at import
  EXPECT_EQ(import.objects[0].modifiers.size(), 1u);               // the runtime one is left

  const LoadedScene runtime = loaded(text, EvaluationStage::Runtime);
  // At runtime both subdivisions apply, and one operator covers the two steps.
  EXPECT_EQ((*runtime.operators)[0]->covered(), 2u);
  // The second level starts from 9 vertices, 12 edges and 4 faces, which add up to 25.
  EXPECT_EQ(runtime.objects[0].positions.size(), 25u);
  EXPECT_TRUE(object_named(runtime, "q").morph_weights.empty());
  // The target moves vertex 0 by (0, 0, 1) at weight 1, so the stored vertex itself has changed
  // and the weight is gone from the object.
  EXPECT_EQ(object_named(runtime, "q").vertices[0], (Vec3{0, 0, 1}));  // baked
  EXPECT_TRUE(runtime.objects[0].modifiers.empty());
  // A cube without any targets is enough to trigger this, as the weight's name is checked against
  // the object's own targets.
  EXPECT_EQ(load_error(scenes("## s\n@object q\n@mesh Cube\n@weight frown 1\n")),
            "object `q` weights unknown morph target `frown`");
}

TEST(SceneLoading, InstancesRenameAndHangBelowTheirObject) {
  const LoadedScene s = loaded(scenes(
      "## car\n@object body\n@object wheel_fl\n@instance wheel\n@tag Side left\n@material rubber\n"
      "## wheel\n@object rim\n@tag side right\n@tag spoke 5\n@material steel\n@object bolt\n@parent rim\n"));
  // The instanced objects are inserted before the object that places them, so `wheel_fl` moves
  // from index 1 to 3.
  EXPECT_EQ(names_of(s), (std::vector<std::string>{"body", "wheel_fl/wheel/rim", "wheel_fl/wheel/bolt", "wheel_fl"}));
  const auto nodes = s.hierarchy();
  // The rim had no parent in its own scene, so it now hangs on `wheel_fl` at index 3. The bolt
  // keeps the rim as parent, at its new index 1.
  EXPECT_EQ(nodes[1].parent, std::optional<std::size_t>(3));
  EXPECT_EQ(nodes[2].parent, std::optional<std::size_t>(1));
  EXPECT_FALSE(nodes[3].parent.has_value());
  // The placing object's material replaces the rim's `steel`, but it is not handed down to the
  // bolt, which has none.
  EXPECT_EQ(s.objects[1].material, std::optional<std::string>("rubber"));
  EXPECT_EQ(s.objects[2].material, std::nullopt);
  // Tag names match regardless of case: `Side left` from the placing object replaces the rim's
  // `side right`, while `spoke` is kept.
  ASSERT_NE(s.objects[1].tag("SIDE"), nullptr);
  EXPECT_EQ(s.objects[1].tag("side")->value, std::optional<std::string>("left"));
  EXPECT_TRUE(s.objects[1].has_tag("spoke"));
  EXPECT_FALSE(s.objects[0].has_tag("side"));

  // Nested instances compose their names; the same scene twice gets two prefixes.
  auto nested = instances::resolve_instances(testing::document_of(scenes(
      "## top\n@object a\n@instance s\n@object a2\n@instance s\n## s\n@object b\n@instance t\n## t\n@object c\n")));
  ASSERT_TRUE(nested);
  std::vector<std::string> top;
  for (const Object& o : nested->scenes[0].objects) top.push_back(o.name);
  // A name alternates object and scene on the way down: `a/s/b/t/c` is c in scene t, placed by b
  // in scene s, placed by a.
  EXPECT_EQ(top, (std::vector<std::string>{"a/s/b/t/c", "a/s/b", "a", "a2/s/b/t/c", "a2/s/b", "a2"}));
  // Scene t is copied into the others and is itself left with its single object.
  EXPECT_EQ(nested->scenes[2].objects.size(), 1u);
}

TEST(SceneLoading, InstanceErrors) {
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@instance nowhere\n")), "`@instance nowhere` references an unknown scene");
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@instance s\n")), "instance cycle detected through `s`");
  // The loop is x, y, x; the name reported is that of the scene reached a second time.
  EXPECT_EQ(load_error(scenes("## x\n@object a\n@instance y\n## y\n@object b\n@instance x\n")),
            "instance cycle detected through `x`");
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@instance t\n@slot hub 0 m was n\n## t\n@object rim\n@slot n\n")),
            "`@instance a` overrides a slot on unknown object `hub`");
  // Even an empty scene has its overrides checked, so a slot line that finds no object is not
  // dropped silently.
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@instance t\n@slot hub 0 m was n\n## t\n")),
            "`@instance a` overrides a slot on unknown object `hub`");
  // A document without instances comes back as it was.
  const Document plain = testing::document_of(scenes("## s\n@object a\n@mesh Cube\n## t\n@object b\n"));
  auto same = instances::resolve_instances(plain);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, plain);
  // Two scenes of one name both come back as the later one's expansion.
  auto twice = instances::resolve_instances(testing::document_of(scenes("## s\n@object a\n## s\n@object b\n")));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->scenes[0].objects[0].name, "b");
  EXPECT_EQ(twice->scenes[1].objects[0].name, "b");
}

TEST(LoadErrors, EveryText) {
  // Kept in a variable because it is compared again below with the cause stored in the load error.
  const evaluator::Error budget{evaluator::error::NonManifold{4}};
  // The checks after the loop pick entries 4, 7 and 8 by position, so new cases belong after those
  // or the indices must be adjusted.
  const std::vector<std::pair<LoadError, std::string>> cases = {
      {LoadError::root_unreadable("a.mesh"), "root file `a.mesh` could not be loaded"},
      {LoadError::root_not_utf8("a.mesh"), "root file `a.mesh` is not valid UTF-8 text"},
      {LoadError::geometry_unreadable("g.ply"), "object geometry file `g.ply` could not be loaded"},
      {LoadError::geometry_not_ply("g.glb"),
       "`g.glb` is not a PLY file, so it would be read as a GLB, and no glTF reader is built in"},
      {LoadError::geometry_ply("g.ply", PlyError::not_ply()),
       "object geometry file `g.ply` could not be read: " + PlyError::not_ply().message()},
      {LoadError::parse(parser::ParseError::line(3, "bad")), "line 3: bad"},
      {LoadError::instance(InstanceError::instance_cycle("s")), "instance cycle detected through `s`"},
      {LoadError::modifier(budget), "modifier evaluation failed: " + budget.message()},
      {LoadError::unknown_mesh("m"), "object references unknown mesh `m`"},
      {LoadError::unknown_joint("j"), "skin references unknown joint `j`"},
      {LoadError::weights_without_joints("o"), "object `o` has skin weights but no `@joints` list"},
      {LoadError::joint_index_out_of_range(7), "skin weight references joint index 7 out of range"},
      {LoadError::morph_vertex_out_of_range("t", 8), "morph target `t` delta references vertex index 8 out of range"},
      {LoadError::unknown_parent("o", "p"), "object `o` parents onto unknown object `p`"},
      {LoadError::parent_cycle("o"), "object `o` is part of a `@parent` cycle"},
      {LoadError::unknown_animation("a"), "scene has no animation named `a`"},
      {LoadError::unknown_object("o"), "scene has no object named `o`"},
      {LoadError::unknown_scene("s"), "document has no scene named `s`"},
      {LoadError::no_scenes(), "document contains no scenes"},
      {LoadError::unknown_mask_group("o", "g"), "object `o` has a mask modifier for unknown vertex group `g`"},
      {LoadError::anchor_group_missing("j", "g"),
       "joint `j` anchors to vertex group `g`, carried by no skinned object bound to it"},
      {LoadError::anchor_group_ambiguous("j", "g"),
       "joint `j` anchor group `g` is carried by more than one bound skinned object"},
      {LoadError::anchor_group_weightless("j", "g"), "joint `j` anchor group `g` has zero total weight"},
      {LoadError::hair_scalp_vertex_out_of_range("h", 12, 8, "head"),
       "hair object `h` has a strand anchored to scalp vertex 12, past the 8 vertices of `head`"},
      {LoadError::unknown_morph_target("o", "w"), "object `o` weights unknown morph target `w`"},
      {LoadError::anchor_cycle("j", "a"),
       "joint `j` anchor mesh is parented onto anchored joint `a`, forming an anchor cycle"},
      {LoadError::non_uniform_shape_scale("s", "p", {1, 0.5f, 0.0000001f}),
       "shape object `s` is scaled non-uniformly by `p` (@scale 1 0.5 0.0000001); a shape needs a uniform scale"},
      {LoadError::shape_without_geometry("s", "why"), "shape object `s` derives no geometry: why"},
      {LoadError::slot_out_of_range("o", 3, 3), "object `o` overrides slot 3, past its 3 material slots"},
      {LoadError::hair_too_large("h", 16777216), "hair object `h` would grow more than 16777216 strand points"},
      {LoadError::instance(InstanceError::expansion_too_large("s")),
       "`@instance` expansion of scene `s` exceeds 1048576 objects or 16777216 vertices and face corners"},
  };
  // Texts are compared in full. This also fixes the number format: the scale 0.0000001 is written
  // out in decimals, not with an exponent.
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  // Causes: the PLY error, the evaluator's error, nothing for the plain variants.
  EXPECT_NE(cases[4].first.source(), nullptr);
  // Has to stop the test on null, because the following lines dereference the cause.
  ASSERT_NE(cases[7].first.modifier_error(), nullptr);
  EXPECT_EQ(*cases[7].first.modifier_error(), budget);
  EXPECT_EQ(cases[7].first.source()->message(), budget.message());
  EXPECT_EQ(cases[8].first.source(), nullptr);
  // The cause of an import error is the error inside the imported file. The load error is a
  // temporary, so `source()` must be used within this same expression.
  EXPECT_EQ(LoadError::parse(parser::ParseError::import("x.mesh", parser::ParseError::line(1, "bad"))).source()->message(),
            "line 1: bad");
}

}  // namespace
}  // namespace scene_loading_test
}  // namespace mesh
