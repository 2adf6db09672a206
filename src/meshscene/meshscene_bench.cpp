/*
 * Benchmarks for loading a scene, posing it, subdividing a mesh and parsing Unity YAML, all on
 * input generated in code. The small builder functions produce a grid, a skinned document, a deep
 * parent chain and a large text, and the benchmarks prepare these before their timed loops. One
 * grid serves the skinned scene and both direct subdivision runs, which keeps their sizes
 * comparable. A load, pose, build, subdivision or parse that fails is reported through
 * SkipWithError.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "common/numeric.h"
#include "meshmod/subdivision.h"
#include "meshscene/loaded_scene.h"
#include "meshscene/subdivision_operator.h"
#include "meshscene/unity_yaml.h"

namespace meshscene_bench {

namespace {

// The grid is 10 units long at 0.25 per column, so 20 joints sit 0.5 apart, one for every two
// columns. The joint spacing and the skin weights are derived from these values.
constexpr uint32_t kColumns = 40, kRows = 25, kJoints = 20;  // 1,000 quads

// A 40 x 25 quad grid along x.
evaluator::Mesh cage() {
  // Vertices are stored row by row, 41 to a row and 26 rows, 1,066 in all.
  evaluator::Mesh m;
  for (uint32_t y = 0; y <= kRows; ++y) {
    for (uint32_t x = 0; x <= kColumns; ++x) m.positions.push_back({0.25f * x, 0.25f * y, 0.0f});
  }
  for (uint32_t y = 0; y < kRows; ++y) {
    for (uint32_t x = 0; x < kColumns; ++x) {
      // `a` is the corner with the lowest x and y. The row stride is kColumns + 1, so the first
      // quad is {0, 1, 42, 41}, counter-clockwise when seen from positive z.
      const uint32_t a = y * (kColumns + 1) + x;
      m.faces.push_back({a, a + 1, a + kColumns + 2, a + kColumns + 1});
    }
  }
  return m;
}

// The cage skinned to a chain of 20 joints along x, subdivided twice.
mesh::Document skinned_document() {
  mesh::Document doc;
  mesh::Scene scene{"main", {}};
  const float span = 0.25f * kColumns / kJoints;
  for (uint32_t j = 0; j < kJoints; ++j) {
    mesh::Object joint;
    joint.name = "j" + std::to_string(j);
    joint.is_joint = true;
    // Translations are relative to the parent, so one constant step places joint j at x = 0.5 * j,
    // and the last joint at 9.5.
    joint.transform.translation = {j == 0 ? 0.0f : span, 0, 0};
    if (j > 0) joint.parent = "j" + std::to_string(j - 1);
    scene.objects.push_back(std::move(joint));
  }
  const evaluator::Mesh m = cage();
  mesh::Object skin;
  skin.name = "skin";
  skin.vertices = m.positions;
  skin.faces = m.faces;
  // Joint j has position j in this list and also among the scene's objects, matching the indices
  // written into the influences below.
  for (uint32_t j = 0; j < kJoints; ++j) skin.joints.push_back("j" + std::to_string(j));
  for (const auto& p : m.positions) {
    const float at = p[0] / span;
    // The clamp matters at the far edge: x = 10 gives at = 20, but the last joint is 19. Both
    // influences then name joint 19 with weights 0 and 1, which still add up to 1. At x = 2.5,
    // joint 5 gets weight 1 and joint 6 gets 0.
    const uint32_t first = std::min<uint32_t>(common::saturating_cast<uint32_t>(at), kJoints - 1);
    const uint32_t second = std::min<uint32_t>(first + 1, kJoints - 1);
    const float t = at - static_cast<float>(first);
    mesh::VertexWeights w;
    w.influences[0] = mesh::JointWeight{first, 1.0f - t};
    w.influences[1] = mesh::JointWeight{second, t};
    // One entry per vertex, pushed in the order of the positions.
    skin.skin_weights.push_back(w);
  }
  // As the only modifier, and at the Build stage, this subdivision is what build_operators picks
  // up when the scene is loaded at Build.
  skin.modifiers.push_back({mesh::modifier::Subdivide{2}, evaluator::EvaluationStage::Build});
  scene.objects.push_back(std::move(skin));
  doc.scenes.push_back(std::move(scene));
  return doc;
}

// The document is built once, but evaluate_in_memory takes it by value, so each iteration also
// pays for a copy.
void BM_LoadScene(benchmark::State& state) {
  const mesh::Document doc = skinned_document();
  for (auto _ : state) {
    auto scene = mesh::evaluate_in_memory(doc, evaluator::EvaluationStage::Build);
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

// A chain of objects, each one step along x below the one before.
mesh::Document deep_chain(int64_t depth) {
  mesh::Document doc;
  mesh::Scene scene{"main", {}};
  for (int64_t i = 0; i < depth; ++i) {
    mesh::Object o;
    o.name = "o" + std::to_string(i);
    o.transform.translation = {1, 0, 0};
    if (i > 0) o.parent = "o" + std::to_string(i - 1);
    scene.objects.push_back(std::move(o));
  }
  doc.scenes.push_back(std::move(scene));
  return doc;
}

void BM_LoadDeepChain(benchmark::State& state) {
  const mesh::Document doc = deep_chain(state.range(0));
  for (auto _ : state) {
    auto scene = mesh::evaluate_in_memory(doc, evaluator::EvaluationStage::Build);
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene);
  }
}
// At this depth, work that climbs from every object to the root shows clearly: it would visit
// 200,010,000 nodes, against 20,000 when each object builds on its parent's result.
BENCHMARK(BM_LoadDeepChain)->Arg(20000)->Unit(benchmark::kMillisecond);

// One pose of the loaded scene: every joint bent a little, the skin deformed and subdivided.
void BM_PoseSkinnedSubdivided(benchmark::State& state) {
  // Loading happens once, outside the timed loop, so only posing is measured.
  auto loaded = mesh::evaluate_in_memory(skinned_document(), evaluator::EvaluationStage::Build);
  if (!loaded) {
    state.SkipWithError("load failed");
    return;
  }
  mesh::LoadedScene scene = std::move(*loaded);
  mesh::JointOverrides bends;
  const float span = 0.25f * kColumns / kJoints;
  // Joint 0 gets no override. The others carry their 0.5 offset along with the bend, and the
  // rotor's squared components add up to about 1, which makes it a unit rotor.
  for (uint32_t j = 1; j < kJoints; ++j) {
    mesh::Transform t;
    t.translation = {span, 0, 0};
    t.rotation = mesh::Rotor{0.9998477f, 0.0f, 0.0174524f, 0.0f};
    bends.emplace_back("j" + std::to_string(j), t);
  }
  for (auto _ : state) {
    // The same scene is posed again in each iteration, with the same bends.
    auto r = scene.pose_joints_into(bends);
    if (!r) state.SkipWithError("pose failed");
    benchmark::DoNotOptimize(scene.objects);
  }
}
BENCHMARK(BM_PoseSkinnedSubdivided)->Unit(benchmark::kMillisecond);

// Times only the application of a ready operator to the grid's positions. BM_EvaluatorSubdivide
// runs the same two levels with the same limit setting from the mesh, so the gap between the two
// shows what preparing the operator in advance saves.
void BM_OperatorApply(benchmark::State& state) {
  const evaluator::Mesh m = cage();
  const evaluator::SubdivisionStep step{2, evaluator::LimitSurface::Project};
  auto built = evaluator::SubdivisionOperator::build(m, std::span(&step, 1), 1);
  if (!std::holds_alternative<evaluator::SubdivisionOperator>(built)) {
    state.SkipWithError("build failed");
    return;
  }
  // Refers into `built`, which therefore has to outlive the loop.
  const auto& op = std::get<evaluator::SubdivisionOperator>(built);
  for (auto _ : state) {
    auto out = op.apply(m.positions);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OperatorApply)->Unit(benchmark::kMicrosecond);

// Counterpart of BM_OperatorApply: the whole subdivision is repeated in each iteration, with
// nothing prepared beforehand.
void BM_EvaluatorSubdivide(benchmark::State& state) {
  const evaluator::Mesh m = cage();
  for (auto _ : state) {
    auto out = evaluator::subdivide(m, {2, evaluator::LimitSurface::Project});
    if (std::holds_alternative<evaluator::Error>(out)) state.SkipWithError("subdivide failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EvaluatorSubdivide)->Unit(benchmark::kMicrosecond);

// A Unity scene of about 10 MB: GameObjects with Transform, MeshFilter and MeshRenderer,
// every tenth a prefab instance with its modification list.
std::string unity_scene() {
  // The %TAG line declares the !u! handle that the object headers below rely on.
  std::string out = "%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n";
  // The size is checked before each object is added, so the text ends slightly past 10,485,760
  // bytes, with its last object complete.
  for (int64_t i = 0; out.size() < (10u << 20); ++i) {
    // Object ids are multiples of 10, and the parts append a digit from 1 to 4 as text: for i = 3
    // the object is 1030 and its Transform 10301. Since no object id ends in those digits, ids do
    // not collide.
    const std::string id = std::to_string(1000 + i * 10), n = std::to_string(i);
    const std::string go = "  m_GameObject: {fileID: " + id + "}\n";
    out += "--- !u!1 &" + id + "\nGameObject:\n  m_ObjectHideFlags: 0\n  serializedVersion: 6\n  m_Component:\n"
           "  - component: {fileID: " + id + "1}\n  m_Layer: 0\n  m_Name: Barrel " + n +
           "\n  m_TagString: Untagged\n  m_IsActive: 1\n";
    out += "--- !u!4 &" + id + "1\nTransform:\n  m_ObjectHideFlags: 0\n" + go +
           "  m_LocalRotation: {x: 0, y: 0.38268343, z: 0, w: 0.9238795}\n  m_LocalPosition: {x: " + n +
           ".5, y: 0, z: -2.25}\n  m_LocalScale: {x: 1, y: 1, z: 1}\n  m_Children: []\n  m_Father: {fileID: 0}\n";
    out += "--- !u!33 &" + id + "2\nMeshFilter:\n  m_ObjectHideFlags: 0\n" + go +
           "  m_Mesh: {fileID: -5495902117074765545, guid: 1e2d3c4b5a6978870f1e2d3c4b5a6978, type: 3}\n";
    out += "--- !u!23 &" + id + "3\nMeshRenderer:\n  m_ObjectHideFlags: 0\n" + go +
           "  m_Enabled: 1\n  m_Materials:\n  - {fileID: 2100000, guid: 8a7b6c5d4e3f20119a8b7c6d5e4f3a2b, type: 2}\n"
           "  m_StaticBatchInfo:\n    firstSubMesh: 0\n    subMeshCount: 0\n";
    // Starts with object 0, so even the beginning of the text holds a prefab instance.
    if (i % 10 == 0) {
      out += "--- !u!1001 &" + id + "4\nPrefabInstance:\n  m_Modification:\n    m_TransformParent: {fileID: 0}\n"
             "    m_Modifications:\n";
      for (std::string_view path : {"m_RootOrder", "m_LocalPosition.x", "m_LocalPosition.y", "m_LocalPosition.z",
                                    "m_LocalRotation.w", "m_LocalRotation.x", "m_Name"}) {
        out += "    - target: {fileID: 5500000000000000004, guid: 4f1c2a9b7d3e4a5b8c6d7e8f9a0b1c2d, type: 3}\n"
               "      propertyPath: " + std::string(path) + "\n      value: 1\n      objectReference: {fileID: 0}\n";
      }
      out += "  m_SourcePrefab: {fileID: 100100000, guid: 4f1c2a9b7d3e4a5b8c6d7e8f9a0b1c2d, type: 3}\n";
    }
  }
  return out;
}

void BM_UnityParse(benchmark::State& state) {
  const std::string text = unity_scene();
  for (auto _ : state) {
    auto parsed = mesh::unity::parse(text);
    if (!parsed) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(parsed);
  }
  // Total bytes over all iterations, from which the library reports throughput next to the time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_UnityParse)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace meshscene_bench
