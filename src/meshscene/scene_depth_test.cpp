// Deep hierarchies: world matrices built from the parent's product, 20,000-deep chains
// that load and pose, and the cycle check over long chains.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/test_guard.h"
#include "meshscene/test_util.h"
#include "meshscene/transforms.h"
#include "meshscene/unity_import.h"

namespace mesh {
namespace scene_depth_test {
namespace {

using evaluator::Point3;
using testing::load_error;
using testing::scenes;
using Links = std::vector<std::optional<std::size_t>>;

// Each object's chain multiplied out from its top, one object at a time.
std::vector<Matrix4> walked(const std::vector<Transform>& locals, const Links& parents,
                            const std::vector<std::optional<Point3>>& anchors) {
  const std::size_t n = locals.size();
  std::vector<Matrix4> out;
  for (std::size_t i = 0; i < n; ++i) {
    // Runs from the object itself upwards, so the topmost ancestor ends up last.
    std::vector<std::size_t> chain{i};
    // The step limit is what ends a chain that loops. With six objects and the loop 0, 1, 2,
    // object 0 gives 0 1 2 0 1 2 0: seven entries, and the tested code has to match that same
    // repeated product.
    for (std::size_t step = 0; step < n; ++step) {
      const std::size_t at = chain.back();
      // An index past the link list counts as having no parent, which covers both a short list and
      // a parent that does not exist.
      if (at >= parents.size() || !parents[at]) break;
      chain.push_back(*parents[at]);
    }
    Matrix4 m = Matrix4::identity();
    // Goes from the top down and multiplies strictly left to right. Float products depend on
    // grouping, so another order could differ in the last bits.
    for (std::size_t k = chain.size(); k-- > 0;) {
      const std::size_t g = chain[k];
      if (g < n) m = matrix::mul(m, evaluator::local_matrix(locals[g]));
      // The anchor overrides the translation after the object's own matrix is applied, so
      // everything further down the chain inherits the anchored position.
      if (g < anchors.size() && anchors[g]) m = evaluator::with_translation(m, *anchors[g]);
    }
    out.push_back(m);
  }
  return out;
}

// Rotations, scales and translations whose products round differently when regrouped.
std::vector<Transform> uneven_locals(std::size_t n) {
  std::vector<Transform> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Starts at 1 because it is used as a divisor below. For the second object k is 2, giving the
    // translation (0.2, -0.5, 3.3).
    const float k = static_cast<float>(i + 1);
    out[i].translation = {0.1f * k, -1.0f / k, 3.3f};
    out[i].rotation = Rotor{0.9f, 0.1f * k, -0.3f, 0.7f / k};  // not normalised
    out[i].scale = {1.1f, 0.7f + 0.01f * k, -1.3f};
  }
  return out;
}

TEST(SceneDepth, WorldMatricesAreBitForBitTheChainProducts) {
  struct Case {
    const char* what;
    Links parents;
    std::vector<std::optional<Point3>> anchors;
  };
  // In the first case object 5 hangs on 4, 0, 1 and 3 in turn. Since 0 is listed before 1 and 1
  // before 3, a single pass in list order would need parents not computed yet.
  const std::vector<Case> cases = {
      {"children listed before their parents", {1, 3, std::nullopt, std::nullopt, 0, 4, 2}, {}},
      {"anchors in the middle of a chain", {1, 3, 1, std::nullopt, 0, 4, 2},
       {std::nullopt, Point3{5, -2, 0.25f}, std::nullopt, std::nullopt, Point3{1, 1, 1}}},
      {"a loop, and a chain that runs into it", {1, 2, 0, 2, std::nullopt, 4}, {}},
      {"a parent index past the list", {7, 0, std::nullopt, 1}, {}},
      {"fewer parent links than objects", {std::nullopt, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // At least six objects, so that the case with two links really has objects beyond its list,
    // while parent index 7 still lies outside.
    const std::size_t n = std::max<std::size_t>(c.parents.size(), 6);
    const std::vector<Transform> locals = uneven_locals(n);
    const std::vector<Matrix4> got = evaluator::world_matrices_anchored(locals, c.parents, c.anchors);
    const std::vector<Matrix4> want = walked(locals, c.parents, c.anchors);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Compares bytes, because float equality would accept 0 and -0 as the same.
      EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(Matrix4)), 0) << "object " << i;
    }
  }
}

// Walking every chain from its top would take 20000 * 20001 / 2, about 200 million products,
// against one per object when the parent's result is reused.
constexpr int kDepth = 20000;

// o0 at the top, each next object one step along x below the one before.
std::string chain_document(int depth) {
  std::string text = "## s\n";
  for (int i = 0; i < depth; ++i) {
    text += "@object o" + std::to_string(i) + "\n@at 1 0 0\n";
    if (i > 0) text += "@parent o" + std::to_string(i - 1) + "\n";
  }
  return scenes(text);
}

// The same chain as a Unity scene, written deepest first.
std::string unity_chain(int depth) {
  std::string text = "%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n";
  // Counts down, so a transform's father appears later in the text than the transform itself.
  for (int i = depth; i-- > 0;) {
    // Objects take even ids and transforms odd ones, so they never collide. For i = 3 they are
    // 1006 and 1007, and the father is transform 1005.
    const std::string go = std::to_string(1000 + 2 * i), tr = std::to_string(1001 + 2 * i);
    const std::string father = i == 0 ? "0" : std::to_string(1001 + 2 * (i - 1));
    text += "--- !u!1 &" + go + "\nGameObject:\n  m_Name: o" + std::to_string(i) + "\n  m_TagString: Untagged\n";
    text += "--- !u!4 &" + tr + "\nTransform:\n  m_GameObject: {fileID: " + go +
            "}\n  m_LocalRotation: {x: 0, y: 0, z: 0, w: 1}\n  m_LocalPosition: {x: 1, y: 0, z: 0}\n"
            "  m_LocalScale: {x: 1, y: 1, z: 1}\n  m_Father: {fileID: " + father + "}\n";
  }
  return text;
}

// The pointer goes into `s.objects` and is good only until that list is replaced.
const LoadedObject* named(const LoadedScene& s, const std::string& name) {
  for (const LoadedObject& o : s.objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

TEST(SceneDepth, TwentyThousandDeepChainsLoadAndPose) {
  auto unity = from_unity(unity_chain(kDepth));
  ASSERT_TRUE(unity) << unity.error().message();
  struct Case {
    const char* what;
    Document document;
  };
  Case cases[] = {
      {"@parent chain", testing::document_of(chain_document(kDepth))},
      {"Unity hierarchy", std::move(*unity)},
  };
  Transform lifted;
  // The override replaces o0's transform as a whole, so its step of 1 along x is lost as well.
  lifted.translation = {0, 5, 0};
  const std::string deepest = "o" + std::to_string(kDepth - 1);
  const auto seconds_since = [](double start) { return common::testing::cpu_seconds() - start; };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    double start = common::testing::cpu_seconds();
    auto scene = evaluate_in_memory(std::move(c.document), EvaluationStage::Build);
    EXPECT_LT(seconds_since(start), 3.0) << "loading";
    ASSERT_TRUE(scene) << scene.error().message();
    const LoadedObject* at_rest = named(*scene, deepest);
    ASSERT_TRUE(at_rest);
    // Copied out, because posing in place replaces the objects and leaves `at_rest` dangling.
    const Matrix4 rest = at_rest->matrix;

    start = common::testing::cpu_seconds();
    auto posed = scene->pose_joints_into({{"o0", lifted}});
    EXPECT_LT(seconds_since(start), 3.0) << "posing";
    ASSERT_TRUE(posed) << posed.error().message();

    ASSERT_EQ(scene->objects.size(), static_cast<std::size_t>(kDepth));
    const LoadedObject* moved = named(*scene, deepest);
    ASSERT_TRUE(moved);
    // Exact comparison holds, as whole numbers this small are represented exactly in a float.
    EXPECT_EQ(rest.cols[3][0], static_cast<float>(kDepth));
    EXPECT_EQ(moved->matrix.cols[3][0], static_cast<float>(kDepth - 1));  // o0 now sits at (0, 5, 0)
    EXPECT_EQ(moved->matrix.cols[3][1], 5.0f);
  }
}

TEST(SceneDepth, CyclesNameTheFirstObjectWhoseChainDoesNotEnd) {
  // A long chain whose top parents onto its bottom, and one that runs into a loop below it.
  std::string closed = chain_document(kDepth);
  // Puts the parent line inside o0's block, before its `@at`, which closes the chain into one loop
  // of 20,000 objects.
  closed.insert(closed.find("@at", closed.find("@object o0\n")), "@parent o" + std::to_string(kDepth - 1) + "\n");
  // In the second case `in` is not on the loop of x and y, but its chain runs into it and it is
  // listed first. The last case only lists a child before its parent, which is no cycle.
  const struct {
    std::string document;
    std::string message;
  } cases[] = {
      {closed, "object `o0` is part of a `@parent` cycle"},
      {scenes("## s\n@object ok\n@object top\n@parent ok\n@object in\n@parent x\n@object x\n@parent y\n"
              "@object y\n@parent x\n"),
       "object `in` is part of a `@parent` cycle"},
      {scenes("## s\n@object b\n@parent a\n@object a\n"), "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.document), c.message);
}

}  // namespace
}  // namespace scene_depth_test
}  // namespace mesh
