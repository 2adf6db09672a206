// Work bounds of loading and evaluation, incomplete skin weights, and scenes written as
// PLY files that an outside reader opens.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_dir.h"
#include "common/test_guard.h"
#include "meshscene/test_util.h"

namespace mesh {
namespace scene_budgets_test {
namespace {

using testing::load_error;
using testing::loaded;
using testing::scenes;

// Forty scenes, each placing the one before it twice.
std::string doubling_scenes(int count, const std::string& leaf) {
  std::string text = "## s0\n@object leaf\n" + leaf;
  for (int k = 1; k < count; ++k) {
    const std::string inner = "s" + std::to_string(k - 1);
    text += "## s" + std::to_string(k) + "\n@object a\n@instance " + inner + "\n@object b\n@instance " + inner + "\n";
  }
  return scenes(text);
}

TEST(SceneBudgets, InstancingIsCountedBeforeAnyCopy) {
  // 3 * 2^k - 2 objects: scene s19 is the first past 2^20.
  EXPECT_EQ(load_error(doubling_scenes(40, "")),
            "`@instance` expansion of scene `s19` exceeds 1048576 objects or 16777216 vertices and face corners");
  // A leaf of 1000 vertices passes the vertex budget first, at s15.
  std::string leaf;
  for (int i = 0; i < 1000; ++i) leaf += "v 0 0 " + std::to_string(i) + "\n";
  EXPECT_EQ(load_error(doubling_scenes(40, leaf)),
            "`@instance` expansion of scene `s15` exceeds 1048576 objects or 16777216 vertices and face corners");
  // Under the limits the expansion goes ahead.
  const LoadedScene small = loaded(doubling_scenes(4, "v 0 0 0\n"));
  EXPECT_EQ(small.objects.size(), 1u);  // the first scene is s0
}

// Scene s0 places s1, which places s2, ..., down to s{depth} holding one leaf.
std::string instance_chain(int depth) {
  std::string text;
  for (int k = 0; k < depth; ++k) {
    text += "## s" + std::to_string(k) + "\n@object a\n@instance s" + std::to_string(k + 1) + "\n";
  }
  return scenes(text + "## s" + std::to_string(depth) + "\n@object leaf\nv 0 0 0\n");
}

std::string names_past(const std::string& scene) {
  return "`@instance` expansion of scene `" + scene + "` exceeds 16777216 bytes of object names";
}

TEST(SceneBudgets, ComposedNamesOfADeepChainAreCountedOverEveryScene) {
  // Every scene of the chain is expanded, each name holding the whole path below it: 246
  // levels make 16706711 bytes of names in all; one more passes the budget at s198, and the
  // names of s0 alone pass it from about 2200 levels on.
  const struct {
    int depth;
    std::string message;
  } cases[] = {
      {246, "ok"},
      {247, names_past("s198")},
      {1000, names_past("s4")},
      {20000, names_past("s0")},
  };
  for (const auto& c : cases) {
    const Document doc = testing::document_of(instance_chain(c.depth));
    const double start = common::testing::cpu_seconds();
    auto r = evaluate_in_memory(doc, EvaluationStage::Build);
    const double took = common::testing::cpu_seconds() - start;
    EXPECT_EQ(r ? "ok" : r.error().message(), c.message) << c.depth;
    if (c.depth == 20000) {
      EXPECT_LT(took, 2.0);
    }
    if (!r) continue;
    // Under the budget the chain expands in full.
    ASSERT_EQ(r->objects.size(), 247u);
    std::string path;
    for (int k = 1; k <= c.depth; ++k) path += "a/s" + std::to_string(k) + "/";
    EXPECT_EQ(r->objects[0].name, path + "leaf");
    EXPECT_EQ(r->objects[246].name, "a");
  }
}

TEST(SceneBudgets, TheLimitsBoundTheSumOverEveryScene) {
  std::string leaf;
  for (int i = 0; i < 1000; ++i) leaf += "v 0 0 " + std::to_string(i) + "\n";
  std::string wide = "## big\n";
  for (int i = 0; i < 512; ++i) wide += "@object o" + std::to_string(i) + "\n";
  wide += "## mid\n";
  for (int i = 0; i < 512; ++i) wide += "@object m" + std::to_string(i) + "\n@instance big\n";
  for (int i = 0; i < 3; ++i) wide += "## t" + std::to_string(i) + "\n@object x\n@instance mid\n";
  const std::string refused = " exceeds 1048576 objects or 16777216 vertices and face corners";
  // Each scene alone is under the limits; the scene named is where their sum passes one.
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      // s0 to s13 hold 16383000 vertices, and t places s13's 8192000 again.
      {doubling_scenes(14, leaf) + "## t\n@object x\n@instance s13\n",
       "`@instance` expansion of scene `t`" + refused},
      // 525825, 788482, then 1051139 objects.
      {scenes(wide), "`@instance` expansion of scene `t2`" + refused},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.text), c.message);
}

TEST(SceneBudgets, SubdivisionAndHairPastTheBudget) {
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\n";
  const LoadedScene s = loaded(scenes("## s\n@object q\n" + quad + "subdivide 1\n"));
  EXPECT_TRUE((*s.operators)[0].has_value());
  // No operator is built; the evaluator refuses the step itself.
  const std::string huge = load_error(scenes("## s\n@object q\n" + quad + "subdivide 13\n"));
  EXPECT_EQ(huge.rfind("modifier evaluation failed: ", 0), 0u) << huge;
  EXPECT_NE(huge.find("16777216"), std::string::npos) << huge;
  EXPECT_EQ(load_error(scenes("## s\n@object h\n@hair\n@children 16777216\n@strand\np 0 0 0\np 0 0 1\n")),
            "hair object `h` would grow more than 16777216 strand points");
}

TEST(SceneBudgets, LeadingSubdivisionsAreCountedTogether) {
  const auto repeated = [](const std::string& line, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += line;
    return out;
  };
  const auto cube = [](const std::string& modifiers) { return scenes("## s\n@object c\n@mesh Cube\n" + modifiers); };
  const std::string refused =
      "modifier evaluation failed: modifier output would exceed 16777216 vertices or face corners: ";
  // Each run is refused before its first step is built, named by its total levels.
  const struct {
    std::string modifiers;
    std::string message;
  } cases[] = {
      {repeated("subdivide 1\n", 10), refused + "Subdivision { levels: 10, limit_surface: Project }"},
      {"subdivide 5\nsubdivide 0\nsubdivide 3\nsubdivide 2\n", refused + "Subdivision { levels: 10, limit_surface: Project }"},
      {"subdivide 10\n", refused + "Subdivision { levels: 10, limit_surface: Project }"},
      {repeated("subdivide 1\n", 2) + "mirror x\n", "ok"},
      {repeated("subdivide 1 @stage runtime\n", 10), "ok"},  // not applied at build
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(cube(c.modifiers)), c.message) << c.modifiers;
}

TEST(SceneBudgets, SkinWithFewerWeightLinesKeepsEveryVertex) {
  const LoadedScene s = loaded(scenes("## s\n@object bone\n@at 0 0 1\n@object skin\n@at 5 0 0\n@joints bone\n"
                                      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 0 1 2 3\nw 0 1\nw 0 1\n"));
  const LoadedObject& skin = s.objects[1];
  ASSERT_EQ(skin.positions.size(), 4u);
  EXPECT_EQ(skin.positions[3], (Vec3{5, 1, 0}));
  Transform lift;
  lift.translation = {0, 0, 3};
  auto posed = s.pose_joints({{"bone", lift}});
  ASSERT_TRUE(posed);
  EXPECT_EQ(posed->objects[1].positions[0], (Vec3{5, 0, 2}));  // follows the joint
  EXPECT_EQ(posed->objects[1].positions[2], (Vec3{6, 1, 0}));  // no weights: stays in the bind pose
}

struct AssimpCounts {
  long vertices = -1;
  long faces = -1;
};

// `assimp info -r` of a file, or nothing when the tool is missing.
std::optional<AssimpCounts> assimp_counts(const std::filesystem::path& file) {
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "assimp info '" + file.string() + "' -r 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << out;
  AssimpCounts counts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Vertices:", 0) == 0) counts.vertices = std::stol(line.substr(9));
    if (line.rfind("Faces:", 0) == 0) counts.faces = std::stol(line.substr(6));
  }
  return counts;
}

std::filesystem::path save(const common::testing::TestDir& dir, const std::string& name,
                           const std::vector<uint8_t>& bytes) {
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

TEST(SceneBudgets, WideCylinderPlyOpensWithNoFaceOverTheListLimit) {
  const LoadedScene s = loaded(scenes("## s\n@object pipe\n@shape cylinder 100 1\n"));
  ASSERT_EQ(s.objects.size(), 1u);
  std::size_t widest = 0;
  for (const auto& f : s.objects[0].faces) widest = std::max(widest, f.size());
  EXPECT_GT(widest, 255u);  // the caps are wider than one PLY list holds
  const std::vector<uint8_t> bytes = s.to_ply().value();
  auto cage = CageMesh::from_ply(bytes);
  ASSERT_TRUE(cage);
  for (const auto& f : cage->faces) EXPECT_LE(f.size(), 255u);
  EXPECT_EQ(cage->positions.size(), s.objects[0].positions.size());
  const common::testing::TestDir dir("dovr-scene-ply");
  const auto path = save(dir, "cylinder.ply", bytes);
  const auto counts = assimp_counts(path);
  if (!counts) GTEST_SKIP() << "assimp is not installed";
  EXPECT_EQ(counts->vertices > 0, true);
  EXPECT_EQ(counts->faces, static_cast<long>(cage->faces.size()));
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SceneEndToEnd, FixtureLoadsPosesAndWritesAPlyThatOpens) {
  const std::string text = slurp(DOVR_TEST_SOURCE_DIR "/testdata/rider_scene.mesh");
  ASSERT_FALSE(text.empty());
  const LoadedScene scene = loaded(text);
  ASSERT_EQ(scene.animations.size(), 1u);
  std::vector<std::string> names;
  for (const auto& o : scene.objects) names.push_back(o.name);
  EXPECT_EQ(names, (std::vector<std::string>{"stand_a/stand/base", "stand_a/stand/pole", "stand_a", "stand_b/stand/base",
                                             "stand_b/stand/pole", "stand_b", "hips", "chest", "body", "mane", "ball"}));
  ASSERT_EQ(scene.slot_mismatches.size(), 0u);
  EXPECT_EQ(scene.objects[0].slots, (std::vector<std::string>{"paint", "chrome"}));
  EXPECT_EQ(scene.objects[3].slots, (std::vector<std::string>{"paint", "trim"}));
  EXPECT_EQ(scene.objects[0].positions.size(), 45u);  // two quads, subdivided twice
  EXPECT_EQ(scene.objects[9].hair->size(), 6u);

  auto posed = scene.pose("walk", 0.5f);
  ASSERT_TRUE(posed);
  EXPECT_NE(posed->objects[6].matrix, scene.objects[6].matrix);   // the hips moved
  EXPECT_NE(posed->objects[8].positions, scene.objects[8].positions);  // the skin followed
  EXPECT_EQ(posed->objects[10].positions, scene.objects[10].positions);

  std::size_t vertices = 0, faces = 0;
  for (const auto& o : posed->objects) {
    vertices += o.positions.size();
    faces += o.faces.size();
  }
  const std::vector<uint8_t> bytes = posed->to_ply().value();
  auto cage = CageMesh::from_ply(bytes);
  ASSERT_TRUE(cage);
  EXPECT_EQ(cage->positions.size(), vertices);
  EXPECT_EQ(cage->faces.size(), faces);
  const common::testing::TestDir dir("dovr-scene-ply");
  const auto path = save(dir, "rider_scene.ply", bytes);
  const auto counts = assimp_counts(path);
  if (!counts) GTEST_SKIP() << "assimp is not installed";
  EXPECT_EQ(counts->faces, static_cast<long>(faces));
  EXPECT_EQ(counts->vertices, static_cast<long>(vertices));
}

TEST(SceneEndToEnd, TheKitchenSinkNamesItsFirstOutsideReference) {
  // Its imports are recorded, not loaded, so the instanced scene from one is unknown.
  const std::string text = slurp(DOVR_SOURCE_DIR "/src/meshdoc/testdata/kitchen_sink.mesh");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(load_error(text), "`@instance lib::people` references an unknown scene");
}

}  // namespace
}  // namespace scene_budgets_test
}  // namespace mesh
