// Posing a loaded scene: matrices, the world pass with anchors and blends, skinning and
// palettes, morph weights, modifiers with their attributes, hair and PLY export.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "meshscene/evaluate.h"
#include "meshscene/hair.h"
#include "meshscene/test_util.h"
#include "meshscene/transforms.h"
#include "meshscene/world_pass.h"

namespace mesh {
namespace scene_posing_test {
namespace {

using evaluator::Point3;
using testing::load_error;
using testing::loaded;
using testing::scenes;

// Compares component by component within a tolerance, so a rounded matrix product or sum still
// passes, and a failure names the component that is off.
void expect_point(const Point3& got, const Point3& want, float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// Reads cols[c][r], column first. The margin is needed because a matrix times its inverse, or a
// rest palette, is the identity only up to float rounding.
void expect_identity(const Matrix4& m) {
  const Matrix4 id = Matrix4::identity();
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.cols[c][r], id.cols[c][r], 1e-5) << c << "," << r;
  }
}

// Takes the fourth column, where the object's origin lands in world space; rotation and scale in
// the other columns play no part.
Point3 translation(const Matrix4& m) { return {m.cols[3][0], m.cols[3][1], m.cols[3][2]}; }

// Face lines count vertices from 0, so `f 0 1 2` names the three `v` lines above it. It has to
// stay above kAnimatedScene, which is built from it while the globals are initialised in order.
const std::string kTri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n";

// Pins the layout every other matrix check here leans on: the columns hold the scaled, rotated
// axes and then the translation.
TEST(ScenePosing, LocalMatrixUsesThePrintedColumns) {
  // A quarter turn with a positive xy part takes x to +y.
  const float h = std::sqrt(0.5f);
  Transform t;
  t.rotation = Rotor{h, h, 0, 0};
  t.translation = {1, 2, 3};
  t.scale = {2, 3, 4};
  const Matrix4 m = evaluator::local_matrix(t);
  // Each inner brace is one column, not a row. Scale acts before rotation: x is stretched to 2 and
  // turned onto +y, y is stretched to 3 and turned onto -x, z is only stretched to 4.
  const float want[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.cols[c][r], want[c][r], 1e-6) << c << "," << r;
  }
  // xz and yz: x toward z, y toward z.
  t = Transform{};
  t.rotation = Rotor{h, 0, h, 0};
  expect_point(evaluator::transform_point(evaluator::local_matrix(t), {1, 0, 0}), {0, 0, 1});
  t.rotation = Rotor{h, 0, 0, h};
  expect_point(evaluator::transform_point(evaluator::local_matrix(t), {0, 1, 0}), {0, 0, 1});
  // The rotor is not normalised: twice the rotor scales by four.
  t.rotation = Rotor{2, 0, 0, 0};
  // The matrix entries are quadratic in the rotor, so a first component of 2 gives 2 * 2 = 4 on
  // the diagonal. Callers that want a pure rotation have to pass a unit rotor.
  EXPECT_FLOAT_EQ(evaluator::local_matrix(t).cols[0][0], 4.0f);
}

// Covers the two building blocks of skinning, the inverse of a matrix and the weighted sum over a
// palette, without loading a scene.
TEST(ScenePosing, InverseAndDeform) {
  Matrix4 flat = Matrix4::identity();
  flat.cols[1][1] = 0;
  flat.cols[3] = {5, 6, 7, 1};
  // A zero y scale has no inverse. The answer is then the whole identity, so the translation 5 6 7
  // is dropped as well and not negated.
  expect_identity(evaluator::invert_affine(flat));
  Transform t;
  // 0.8 and 0.6 make a unit rotor, since 0.64 + 0.36 = 1, and the turn is not a right angle, so
  // all the xy entries of the matrix take part in the inverse.
  t.rotation = Rotor{0.8f, 0.6f, 0, 0};
  t.translation = {1, -2, 3};
  t.scale = {2, 2, 2};
  const Matrix4 m = evaluator::local_matrix(t);
  expect_identity(matrix::mul(m, evaluator::invert_affine(m)));

  const auto moved = [](float x) {
    Matrix4 m = Matrix4::identity();
    m.cols[3][0] = x;
    return m;
  };
  // Two pure shifts along x, by 1 and by 3, so the x of a deformed vertex at the origin shows
  // directly how the joints were weighted.
  const std::vector<Matrix4> palette{moved(1), moved(3)};
  const auto weights = [](std::vector<JointWeight> list) {
    VertexWeights w;
    // Fills the influences from the front; the slots after the list keep the defaults of
    // VertexWeights.
    for (std::size_t i = 0; i < list.size(); ++i) w.influences[i] = list[i];
    return w;
  };
  const std::vector<Point3> positions{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  // The weights of a vertex are divided by their sum. 0.5 and 0.5 give 0.5 * 1 + 0.5 * 3 = 2, and
  // 1 and 1 give (1 + 3) / 2 = 2 as well.
  const std::vector<VertexWeights> w{weights({{0, 0.5f}, {1, 0.5f}}), weights({{0, 1}, {1, 1}}),
                                     weights({{0, 1}, {9, 1}})};
  const auto out = evaluator::deform(positions, w, palette);
  ASSERT_EQ(out.size(), 3u);
  expect_point(out[0], {2, 0, 0});
  expect_point(out[1], {2, 0, 0});
  // Joint 9 is left out of the divisor too: the result is 1 / 1 = 1, where counting its weight
  // would give 1 / 2.
  expect_point(out[2], {1, 0, 0});  // the joint past the palette is not counted
  // With weights for only two of the three positions the output has two entries, so a caller can't
  // take its length from the positions alone.
  EXPECT_EQ(evaluator::deform(positions, std::span(w).first(2), palette).size(), 2u);
}

TEST(ScenePosing, WorldMatricesFollowParents) {
  // The child's offset goes through the parent's scale before the parent's translation is added: 1
  // + 2 * 1 = 3 in x, while y and z are just the root's 2 and 3.
  const LoadedScene s = loaded(scenes("## s\n@object root\n@at 1 2 3\n@scale 2\n@object child\n@parent root\n@at 1 0 0\n"));
  const Matrix4& root = s.objects[0].matrix;
  EXPECT_EQ(root.cols[0][0], 2.0f);
  EXPECT_EQ(root.cols[1][1], 2.0f);
  EXPECT_EQ(root.cols[2][2], 2.0f);
  expect_point(translation(root), {1, 2, 3});
  expect_point(translation(s.objects[1].matrix), {3, 2, 3});

  // A @pose moves the posed matrix of the object and its children; the bind stays.
  const Document doc = testing::document_of(
      scenes("## s\n@object root\n@pose 0.25 0 0\n@object child\n@parent root\n@at 1 0 0\n@object other\n@at 0 1 0\n"));
  const auto& objects = doc.scenes[0].objects;
  // The parents are indexed like the objects. They are reused below for the copy without poses,
  // which is valid because only the poses differ there.
  const auto [names, parents] = scene::object_hierarchy(objects);
  auto world = scene::scene_world_matrices(objects, parents, PoseBase::rest(), {}, MorphOverrides::none());
  ASSERT_TRUE(world);
  EXPECT_NE(world->posed[0], world->bind[0]);
  // The child has no pose of its own; it moves because its offset of 1 along x is turned with the
  // root. The third object has no parent and no pose, so its two matrices match exactly.
  EXPECT_NE(world->posed[1], world->bind[1]);
  EXPECT_EQ(world->posed[2], world->bind[2]);
  Document still = doc;
  for (auto& o : still.scenes[0].objects) o.pose = Rotor::identity();
  auto rest = scene::scene_world_matrices(still.scenes[0].objects, parents, PoseBase::rest(), {}, MorphOverrides::none());
  ASSERT_TRUE(rest);
  // Compared exactly, without a tolerance: with identity poses and no animation the posed pass has
  // to give bit for bit the values of the bind pass.
  EXPECT_EQ(rest->posed, rest->bind);
}

// An override is a full local transform and not a change on top of the authored one, so whatever
// it leaves at the default is lost from the object.
TEST(ScenePosing, JointOverridesReplaceTheWholeLocal) {
  const LoadedScene s = loaded(scenes("## s\n@object root\n@at 0 0 5\n@object arm\n@parent root\n@at 2 0 0\n" + kTri));
  Transform turn;
  turn.rotation = Rotor{std::sqrt(0.5f), std::sqrt(0.5f), 0, 0};
  auto posed = s.pose_joints({{"arm", turn}});
  ASSERT_TRUE(posed);
  // The override has no translation, so the authored `@at 2 0 0` is gone and only the root's 0 0 5
  // remains.
  expect_point(translation(posed->objects[1].matrix), {0, 0, 5});  // at its parent's origin
  // The quarter turn takes x to y first, and the parent's shift of 5 along z comes after it.
  expect_point(evaluator::transform_point(posed->objects[1].matrix, {1, 0, 0}), {0, 1, 5});
  // A name that matches no object is an error, not a silent no-op, so a misspelt joint can't pass
  // unnoticed.
  auto bad = s.pose_joints({{"leg", turn}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "skin references unknown joint `leg`");
}

// The group lists vertex 9 with weight 5, but the body has three vertices, so that entry must not
// count. The `@at 7 7 7` on the hand is there to show that the anchor overrides it.
const std::string kAnchored =
    "## s\n@object body\n@joints hand\n@group palm\ng 0 1\ng 1 1\ng 9 5\nv 0 0 0\nv 2 0 0\nv 0 3 0\nf 0 1 2\n"
    "@object hand\n@joint\n@anchor palm\n@at 7 7 7\n";

TEST(ScenePosing, AnchorsPlaceJointsAtTheirGroupsCentroid) {
  const LoadedScene s = loaded(scenes(kAnchored));
  // Weighted mean of vertices 0 and 1: (0 * 1 + 2 * 1) / (1 + 1) = 1 in x. Had the weight of
  // vertex 9 been in the divisor, x would be 2 / 7.
  expect_point(translation(s.objects[1].matrix), {1, 0, 0});
  const auto& objects = s.document.scenes[0].objects;
  const auto [names, parents] = scene::object_hierarchy(objects);
  auto world = scene::scene_world_matrices(objects, parents, PoseBase::rest(), {}, MorphOverrides::none());
  ASSERT_TRUE(world);
  // The anchor already acts in the bind matrices, so a skin bound to the hand sees it at the
  // centroid and not at its authored place.
  expect_point(translation(world->bind[1]), {1, 0, 0});

  // The only weight is 0, so the mean would divide by zero; loading refuses it instead.
  const std::string weightless =
      "## s\n@object body\n@joints hand\n@group palm\ng 0 0\nv 0 0 0\n@object hand\n@anchor palm\n";
  EXPECT_EQ(load_error(scenes(weightless)), "joint `hand` anchor group `palm` has zero total weight");
  // The group has to belong to an object that lists the joint in `@joints`. With no such object
  // there is nothing to take a centroid from.
  EXPECT_EQ(load_error(scenes("## s\n@object hand\n@anchor palm\n")),
            "joint `hand` anchors to vertex group `palm`, carried by no skinned object bound to it");
  // Two bound objects carry the same group name, and nothing says which centroid is meant, so
  // neither is picked.
  EXPECT_EQ(load_error(scenes("## s\n@object a\n@joints hand\n@group palm\ng 0\nv 0 0 0\n@object b\n@joints hand\n@group palm\n"
                              "@object hand\n@anchor palm\n")),
            "joint `hand` anchor group `palm` is carried by more than one bound skinned object");
  // The mesh that carries `palm` sits under `top`, which is itself placed by an anchor. Being
  // under an anchored joint is enough for the load to be refused.
  EXPECT_EQ(load_error(scenes("## s\n@object top\n@anchor x\n@object body\n@parent top\n@joints hand\n@group palm\ng 0\nv 0 0 0\n"
                              "@object hand\n@anchor palm\n@object m\n@joints top\n@group x\ng 0\nv 0 0 0\n")),
            "joint `hand` anchor mesh is parented onto anchored joint `top`, forming an anchor cycle");
}

// At 1 frame per second the key numbers are also seconds. At time 1 `lift` has raised a by 2 in z
// with its morph fully on, while `slide` holds a at x = 4 and is the only one to touch b.
const std::string kAnimated =
    "# Animations\n\n## lift\nfps 1\nchannel a.translation linear\nk 0 0 0 0\nk 1 0 0 2\n"
    "channel a.morph up linear\nk 0 0\nk 1 1\n"
    "\n## slide\nfps 1\nchannel a.translation linear\nk 0 4 0 0\nk 1 4 0 0\nchannel b.morph up linear\nk 0 1\nk 1 1\n\n";
// Both objects have a target called `up` that moves one vertex by 1 in z, vertex 2 in a and vertex
// 0 in b, so the weight of each can be read straight from that vertex.
const std::string kAnimatedScene = scenes(
    "## s\n@object a\n" + kTri + "@target up\nd 2 0 0 1\n@object b\n" + kTri + "@target up\nd 0 0 0 1\n");

TEST(ScenePosing, AnimationsAndBlends) {
  const LoadedScene s = loaded(kAnimated + kAnimatedScene);
  auto half = s.pose("lift", 0.5f);
  ASSERT_TRUE(half);
  // Halfway between the keys 0 and 2 is 1. The translation goes into the matrix, and the morph, at
  // weight 0.5, goes into the positions; neither shows up in the other.
  expect_point(translation(half->objects[0].matrix), {0, 0, 1});
  expect_point(half->objects[0].positions[2], {0, 1, 0.5f});

  auto missing = s.pose("jump", 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "scene has no animation named `jump`");
  // Without an animation name the time of 3 has no effect: the result equals the authored scene
  // with no morph overrides.
  auto rest = s.pose(std::nullopt, 3);
  auto morphless = s.morph({});
  ASSERT_TRUE(rest && morphless);
  EXPECT_EQ(rest->objects, morphless->objects);

  // Blends: a factor past 1 is 1; a target only the second animation moves is not blended.
  const auto* lift = &s.animations[0];
  // These pointers go into s.animations, so s has to outlive the blends and its animation list
  // must not change.
  const auto* slide = &s.animations[1];
  const auto& objects = s.document.scenes[0].objects;
  const auto [names, parents] = scene::object_hierarchy(objects);
  auto over = scene::scene_world_matrices(objects, parents, PoseBase::blend(lift, 1, slide, 1, 1.5f), {}, MorphOverrides::none());
  auto full = scene::scene_world_matrices(objects, parents, PoseBase::single(slide, 1), {}, MorphOverrides::none());
  ASSERT_TRUE(over && full);
  // Equal without a tolerance, so a factor held at 1 has to give exactly the second animation and
  // not a value that is merely close.
  EXPECT_EQ(over->posed[0], full->posed[0]);
  auto mid = scene::scene_world_matrices(objects, parents, PoseBase::blend(lift, 1, slide, 1, 0.25f), {}, MorphOverrides::none());
  ASSERT_TRUE(mid);
  // At time 1 `lift` gives 0 0 2 and `slide` gives 4 0 0. A quarter of the way between them is
  // 0.25 * 4 = 1 in x and 0.75 * 2 = 1.5 in z.
  expect_point(translation(mid->posed[0]), {1, 0, 1.5f});
  // A blend from zero would put this vertex at 0.25; it is at 1 because `lift` has no channel for
  // b and the weight of `slide` is taken whole.
  expect_point(mid->morphed[1][0], {0, 0, 1});  // b's weight from the second animation alone
  // A null second animation stands for the authored pose, so the factor fades `lift` out: half of
  // 2 is 1.
  auto toward_rest = scene::scene_world_matrices(objects, parents, PoseBase::blend(lift, 1, nullptr, 0, 0.5f), {},
                                                 MorphOverrides::none());
  ASSERT_TRUE(toward_rest);
  expect_point(translation(toward_rest->posed[0]), {0, 0, 1});
}

// Both objects have a target of the same name, which separates overrides by target name from
// overrides by object and target.
TEST(ScenePosing, MorphWeightsAndOverrides) {
  const std::string text = scenes(
      "## s\n@object a\nv 0 0 0\nv 0 0 0\nv 0 0 0\n@target grow\nd 2 2 0 0\n@weight grow 0.5\n@weight grow 1\n"
      "@object b\nv 0 0 0\n@target grow\nd 0 0 4 0\n");
  const LoadedScene s = loaded(text);
  // 0.5 * 2 = 1. Adding up the weight lines would give 3, and taking the last one would give 2.
  expect_point(s.objects[0].positions[2], {1, 0, 0});  // the first weight line counts
  // The target has no weight line in b, so it is not applied at all.
  expect_point(s.objects[1].positions[0], {0, 0, 0});
  // An override replaces the authored weight, and 0 counts as a value: it switches the target off
  // and does not fall back to 0.5.
  auto off = s.morph({{"grow", 0.0f}});
  ASSERT_TRUE(off);
  expect_point(off->objects[0].positions[2], {0, 0, 0});
  auto any = s.morph({{"grow", 1.0f}});
  ASSERT_TRUE(any);
  expect_point(any->objects[0].positions[2], {2, 0, 0});
  // The name alone selects the target in every object that has it, so b moves by its full 4
  // although it has no authored weight.
  expect_point(any->objects[1].positions[0], {0, 4, 0});
  auto one = s.morph_objects({{"b", "grow", 0.5f}});
  ASSERT_TRUE(one);
  // Only b is named, so a keeps its authored weight of 0.5 and stays at 1, while b gets 0.5 * 4 =
  // 2.
  expect_point(one->objects[0].positions[2], {1, 0, 0});
  expect_point(one->objects[1].positions[0], {0, 2, 0});
  // resolve bakes import-stage weights into a copy with its own operators.
  const LoadedScene staged = loaded(scenes("## s\n@object a\nv 0 0 0\n@target t\nd 0 1 0 0\n@weight t 1 @stage import\n"));
  auto baked = staged.resolve({{"t", 3.0f}});
  ASSERT_TRUE(baked);
  EXPECT_TRUE(baked->document.scenes[0].objects[0].morph_weights.empty());
  // The override of 3 takes the place of the authored 1 and is not held to the range 0 to 1.
  expect_point(baked->objects[0].positions[0], {3, 0, 0});
  EXPECT_NE(baked->operators, staged.operators);

  EXPECT_EQ(load_error(scenes("## s\n@object a\nv 0 0 0\n@target t\nd 1 1 0 0\n@weight t 1\n")),
            "morph target `t` delta references vertex index 1 out of range");
  // The deltas before a bad one have been applied.
  std::vector<Vec3> v{{0, 0, 0}};
  // Index 0 is inside the one-vertex list and index 4 is not. The call works in place, so a caller
  // that needs its vertices unchanged after a failure has to keep a copy.
  auto r = morph::apply_target(v, MorphTarget{"t", {{0, {1, 0, 0}}, {4, {1, 0, 0}}}}, 1);
  EXPECT_FALSE(r);
  EXPECT_EQ(v[0], (Vec3{1, 0, 0}));
}

// `w` lines name a position in the `@joints` list, not an object: 0 is the bone and 1 is the root.
// The third vertex has no `w` line on purpose.
const std::string kSkinned =
    "## s\n@object root\n@object bone\n@parent root\n@joint\n@at 1 0 0\n"
    "@object skin\n@at 0 0 2\n@joints bone root\nv 1 0 0\nv 0 0 0\nv 5 5 5\nf 0 1 2\nw 0 1\nw 1 1\n";

TEST(ScenePosing, SkinningAndPalettes) {
  const LoadedScene s = loaded(scenes(kSkinned));
  const LoadedObject& skin = s.objects[2];
  // The vertices of a skinned object are already in world space, its own `@at 0 0 2` included. Any
  // other matrix here would place them twice.
  EXPECT_EQ(skin.matrix, Matrix4::identity());
  ASSERT_EQ(skin.positions.size(), 3u);
  expect_point(skin.positions[0], {1, 0, 2});  // bind-pose world position
  expect_point(skin.positions[2], {5, 5, 7});  // no `w` line: keeps its bind-pose place

  auto rest = s.joint_palettes({});
  ASSERT_TRUE(rest);
  // There is one palette per object, in object order, and it is empty for an object without
  // joints. The skin's has one matrix per entry of `@joints`.
  EXPECT_TRUE((*rest)[0].empty());
  ASSERT_EQ((*rest)[2].size(), 2u);
  // A palette entry takes a bind-pose world point to its posed place, so in the rest pose it has
  // to be the identity.
  for (const Matrix4& m : (*rest)[2]) expect_identity(m);

  Transform lift;
  // x repeats the bone's authored 1 because the override replaces the whole local transform;
  // leaving it at 0 would also pull the skin sideways.
  lift.translation = {1, 0, 3};
  auto posed = s.pose_joints({{"bone", lift}});
  ASSERT_TRUE(posed);
  // The first vertex hangs on the bone alone, so its bind place 1 0 2 goes up by the same 3 as the
  // bone.
  expect_point(posed->objects[2].positions[0], {1, 0, 5});
  auto palette = s.joint_palette_with("skin", {}, {{"bone", lift}});
  ASSERT_TRUE(palette);
  // The entry holds only the change from the bind pose, 0 0 3, and not the bone's world position 1
  // 0 3.
  expect_point(translation((*palette)[0]), {0, 0, 3});

  EXPECT_EQ(s.joint_palette("nobody", {}).error().message(), "scene has no object named `nobody`");
  // Neither animation exists; the first one is looked up first and is the one reported.
  EXPECT_EQ(s.joint_palette_blended("skin", {"first", 0}, {"second", 0}, 0.5f).error().message(),
            "scene has no animation named `first`");
  // The three loads below each break one link from vertex to joint: a name without an object,
  // weights without a list, and an index past the end of the list.
  EXPECT_EQ(load_error(scenes("## s\n@object skin\n@joints ghost\nv 0 0 0\nw 0 1\n")),
            "skin references unknown joint `ghost`");
  EXPECT_EQ(load_error(scenes("## s\n@object skin\nv 0 0 0\nw 0 1\n")),
            "object `skin` has skin weights but no `@joints` list");
  EXPECT_EQ(load_error(scenes("## s\n@object skin\n@joints skin\nv 0 0 0\nw 3 1\n")),
            "skin weight references joint index 3 out of range");
}

// Every in-place variant has to finish its work, or fail, before it touches the objects, so a
// caller can go on showing the old pose after an error.
TEST(ScenePosing, AFailingIntoChangesNothing) {
  LoadedScene s = loaded(kAnimated + kAnimatedScene);
  const std::vector<LoadedObject> before = s.objects;
  EXPECT_FALSE(s.pose_into("jump", 1));
  EXPECT_FALSE(s.pose_joints_into({{"ghost", Transform{}}}));
  EXPECT_FALSE(s.pose_with_into({"jump", 0}, {}, {}));
  EXPECT_FALSE(s.pose_with_object_morphs_into({}, {{"ghost", Transform{}}}, {}));
  EXPECT_FALSE(s.pose_and_morph_into("jump", 0, {}));
  EXPECT_EQ(s.objects, before);
  // Comes last because it really changes s. It also shows that the comparison above can tell a
  // posed scene from the loaded one.
  EXPECT_TRUE(s.pose_into("lift", 1));
  EXPECT_NE(s.objects, before);
}

TEST(ScenePosing, ModifiersAndTheirAttributes) {
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n";
  // Mirror after `subdivide 0`: attributes follow their sources.
  const LoadedScene m = loaded(scenes("## s\n@object a\nv 1 0 0\nv 2 0 0\nv 2 1 0\nf 0 1 2\n@slot x\n@slot y\ns 0 1\n"
                                      "@group g\ng 1 0.5\n@uv u\nt 0 0\nt 1 0\nt 1 1\nsubdivide 0\nmirror x\n"));
  const LoadedObject& a = m.objects[0];
  // All three vertices lie at x = 1 or more, away from the mirror plane, so each gets its own
  // copy: 3 + 3 = 6.
  EXPECT_EQ(a.positions.size(), 6u);
  EXPECT_EQ(a.face_slots, (std::vector<uint32_t>{1, 1}));
  // The copy of vertex i is i + 3, so the weight of vertex 1 appears again, with the same value,
  // on vertex 4.
  EXPECT_EQ(a.groups[0].weights, (std::vector<GroupWeight>{{1, 0.5f}, {4, 0.5f}}));
  EXPECT_EQ(a.uv_layers[0].coords.size(), 6u);

  // Through the operator: groups interpolate, face slots follow their parents, the rest as authored.
  const LoadedScene sub = loaded(scenes("## s\n@object q\n" + quad + "@slot x\n@slot y\ns 0 1\n@group g\ng 0 1\ng 2 -1\n"
                                        "@uv u\nt 0 0\nt 1 0\nt 1 1\nt 0 1\nsubdivide 2\n"));
  const LoadedObject& q = sub.objects[0];
  // A quad has 4 vertices, then 4 + 4 edges + 1 face = 9, then 9 + 12 + 4 = 25. The faces go from
  // 1 to 4 to 16, all in the slot of the one authored face.
  EXPECT_EQ(q.positions.size(), 25u);
  EXPECT_EQ(q.face_slots, std::vector<uint32_t>(16, 1));
  // The UV list keeps its four authored entries and so does not match the 25 vertices.
  EXPECT_EQ(q.uv_layers[0].coords.size(), 4u);
  // An empty weight list would leave the first flag true; the second needs at least one entry to
  // become true, so together they rule that case out.
  bool dropped_zero = true, kept_negative = false;
  for (const auto& w : q.groups[0].weights) {
    dropped_zero = dropped_zero && w.weight != 0.0f;
    kept_negative = kept_negative || w.weight < 0.0f;
  }
  EXPECT_TRUE(dropped_zero);
  EXPECT_TRUE(kept_negative);
  // The centre averages the corner weights 1, 0, -1 and 0, which is 0, and zero results are not
  // stored.
  EXPECT_LT(q.groups[0].weights.size(), 25u);  // the centre sums to exactly 0

  // A runtime modifier at build is left, and so is a build one after it.
  const LoadedScene later = loaded(scenes("## s\n@object q\n" + quad + "mirror x @stage runtime\nsolidify 0.1\n"));
  // The solidify stays unapplied because it works on the output of the mirror before it. Both
  // remain in the modifier list, in order, for a later pass.
  EXPECT_EQ(later.objects[0].positions.size(), 4u);
  EXPECT_EQ(later.objects[0].modifiers.size(), 2u);
  // The group name is checked at load even though the modifier would not run until later.
  EXPECT_EQ(load_error(scenes("## s\n@object q\n" + quad + "mask nowhere @stage runtime\n")),
            "object `q` has a mask modifier for unknown vertex group `nowhere`");
}

TEST(ScenePosing, HairGrowsFromItsGuides) {
  using namespace evaluator::hair;
  // Each hash_mix(hash_combine(previous, n)) folds one more number into the chain. The expected
  // values are fixed, so a change to the mixing, or to the order of the numbers, shows up here
  // before it shows up as different hair.
  const uint32_t h1 = hash_mix(hash_combine(0x9e3779b9u, 0));
  const uint32_t h3 = hash_mix(hash_combine(hash_mix(hash_combine(h1, 0)), 0));
  EXPECT_NEAR(unit_float(hash_mix(hash_combine(h3, 0))), 0.67062998f, 1e-7);
  EXPECT_NEAR(unit_float(hash_mix(hash_combine(h3, 1))), 0.19375920f, 1e-7);
  // Shares its chain with h3 up to the last number, 1 instead of 0, and already gives unrelated
  // values.
  const uint32_t c1 = hash_mix(hash_combine(hash_mix(hash_combine(h1, 0)), 1));
  EXPECT_NEAR(unit_float(hash_mix(hash_combine(c1, 0))), 0.22511578f, 1e-7);
  EXPECT_NEAR(unit_float(hash_mix(hash_combine(c1, 1))), 0.70198667f, 1e-7);

  const std::vector<std::vector<Point>> guides{{{0, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 0, 2}}};
  // With no children asked for, the two guides themselves come back.
  EXPECT_EQ(expand_hair(guides, {0, 0, 0, 0}).size(), 2u);
  const auto children = expand_hair(guides, {3, 1, 0, 0});
  ASSERT_EQ(children.size(), 6u);
  // The first guide has only two points, yet its children have three, the count of the longer
  // guide.
  for (const Strand& c : children) EXPECT_EQ(c.points.size(), 3u);
  expect_point(children[0].points.back(), {0, 0, 1});  // clump 1 ends on its own guide
  // Three children per guide, grouped by guide: entries 0 to 2 belong to the first and 3 to 5 to
  // the second.
  expect_point(children[3].points.back(), {1, 0, 2});
  // Equal settings give equal strands, so hair does not flicker between evaluations; changing just
  // the last setting gives different ones.
  EXPECT_EQ(expand_hair(guides, {3, 1, 0, 0}), children);
  EXPECT_NE(expand_hair(guides, {3, 1, 0, 1}), children);
  expect_point(sample_polyline(guides[1], 0.5f), {1, 0, 1});
  // A parameter past 1 stops at the last point and does not extend the line.
  expect_point(sample_polyline(guides[1], 7), {1, 0, 2});
  // A vector this short has no usable direction; it becomes zero instead of being divided by a
  // tiny length.
  EXPECT_EQ(normalize({0, 1e-8f, 0}), (Point{0, 0, 0}));

  // In a scene: a scalp that is not there leaves the guides as authored.
  const LoadedScene s = loaded(scenes("## s\n@object h\n@hair\n@scalp head\n@children 0\n@strand 3\np 0 0 1\np 0 0 2\n"));
  ASSERT_TRUE(s.objects[0].hair.has_value());
  // `@strand 3` would be out of range on a real scalp, but there is no object called `head`, so
  // the anchor is not checked.
  EXPECT_EQ((*s.objects[0].hair)[0].points, (std::vector<Point>{{0, 0, 1}, {0, 0, 2}}));
  EXPECT_EQ(load_error(scenes("## s\n@object head\n" + kTri + "@object h\n@hair\n@scalp head\n@strand 3\np 0 0 1\n")),
            "hair object `h` has a strand anchored to scalp vertex 3, past the 3 vertices of `head`");
  // An anchored strand follows its scalp vertex into the pose.
  const LoadedScene follow = loaded(scenes("## s\n@object head\n" + kTri + "@object h\n@hair\n@scalp head\n@strand 1\np 1 0 0\np 1 0 1\n"));
  Transform up;
  up.translation = {0, 0, 5};
  auto posed = follow.pose_joints({{"head", up}});
  ASSERT_TRUE(posed);
  // The root starts on scalp vertex 1, at 1 0 0, and the head's override lifts it by 5 in z.
  expect_point((*posed->objects[1].hair)[0].points[0], {1, 0, 5});
}

TEST(ScenePosing, PlyOfTheSceneAndTags) {
  const LoadedScene s = loaded(scenes("## s\n@object a\n@at 10 0 0\n" + kTri + "@tag lod 2\n@object b\n@at 0 5 0\n"
                                      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n"));
  const std::vector<uint8_t> bytes = s.to_ply().value();
  auto cage = CageMesh::from_ply(bytes);
  ASSERT_TRUE(cage);
  ASSERT_EQ(cage->positions.size(), 7u);
  // The scene export applies each object's matrix: 1 + 10 = 11. Exported on its own, further down,
  // the same vertex keeps its local x of 1.
  EXPECT_EQ(cage->positions[1], (std::array<float, 3>{11, 0, 0}));
  EXPECT_EQ(cage->positions[4], (std::array<float, 3>{1, 5, 0}));
  // The quad was written as 0 1 2 3. Its corners are moved up by the three vertices of the object
  // before it, as the file has a single vertex list.
  EXPECT_EQ(cage->faces.nested()[1], (std::vector<uint32_t>{3, 4, 5, 6}));
  auto own = CageMesh::from_ply(s.objects[0].to_ply().value());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->positions[1], (std::array<float, 3>{1, 0, 0}));
  // Tags match without regard to case, and only on the object that carries them.
  EXPECT_TRUE(s.objects[0].has_tag("LOD"));
  EXPECT_FALSE(s.objects[1].has_tag("lod"));
  EXPECT_EQ(s.hierarchy()[0].name, "a");
}

TEST(ScenePosing, PlyRefusesAFaceCornerPastTheVertices) {
  // Loading checks face corners only for modifiers that use them; the PLY writer checks all.
  const LoadedScene s = loaded(scenes("## s\n@object a\n" + kTri + "@object bad\nv 0 0 0\nf 0 1 4294967295\n"));
  const auto own = s.objects[1].to_ply();
  ASSERT_FALSE(own);
  // The corners are checked in order. Corner 0 fits the single vertex, corner 1 does not, so index
  // 1 is reported and the last corner is not reached.
  EXPECT_EQ(own.error().message(), "PLY face 0 references vertex index 1, but the mesh has 1 vertices");
  const auto all = s.to_ply();  // the bad face follows the triangle's three vertices
  ASSERT_FALSE(all);
  // The same corner after the shift by three vertices: 1 + 3 = 4, in a list that ends at 3. The
  // face number counts the triangle too.
  EXPECT_EQ(all.error().message(), "PLY face 1 references vertex index 4, but the mesh has 4 vertices");
  // The failure belongs to the bad mesh alone; the triangle can still be exported by itself.
  EXPECT_TRUE(s.objects[0].to_ply());
}

}  // namespace
}  // namespace scene_posing_test
}  // namespace mesh
