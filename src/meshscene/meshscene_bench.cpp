#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "common/numeric.h"
#include "meshmod/subdivision.h"
#include "meshscene/loaded_scene.h"
#include "meshscene/subdivision_operator.h"

namespace {

constexpr uint32_t kColumns = 40, kRows = 25, kJoints = 20;  // 1,000 quads

// A 40 x 25 quad grid along x.
evaluator::Mesh cage() {
  evaluator::Mesh m;
  for (uint32_t y = 0; y <= kRows; ++y) {
    for (uint32_t x = 0; x <= kColumns; ++x) m.positions.push_back({0.25f * x, 0.25f * y, 0.0f});
  }
  for (uint32_t y = 0; y < kRows; ++y) {
    for (uint32_t x = 0; x < kColumns; ++x) {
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
    joint.transform.translation = {j == 0 ? 0.0f : span, 0, 0};
    if (j > 0) joint.parent = "j" + std::to_string(j - 1);
    scene.objects.push_back(std::move(joint));
  }
  const evaluator::Mesh m = cage();
  mesh::Object skin;
  skin.name = "skin";
  skin.vertices = m.positions;
  skin.faces = m.faces;
  for (uint32_t j = 0; j < kJoints; ++j) skin.joints.push_back("j" + std::to_string(j));
  for (const auto& p : m.positions) {
    const float at = p[0] / span;
    const uint32_t first = std::min<uint32_t>(common::saturating_cast<uint32_t>(at), kJoints - 1);
    const uint32_t second = std::min<uint32_t>(first + 1, kJoints - 1);
    const float t = at - static_cast<float>(first);
    mesh::VertexWeights w;
    w.influences[0] = mesh::JointWeight{first, 1.0f - t};
    w.influences[1] = mesh::JointWeight{second, t};
    skin.skin_weights.push_back(w);
  }
  skin.modifiers.push_back({mesh::modifier::Subdivide{2}, evaluator::EvaluationStage::Build});
  scene.objects.push_back(std::move(skin));
  doc.scenes.push_back(std::move(scene));
  return doc;
}

void BM_LoadScene(benchmark::State& state) {
  const mesh::Document doc = skinned_document();
  for (auto _ : state) {
    auto scene = mesh::evaluate_in_memory(doc, evaluator::EvaluationStage::Build);
    if (!scene) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

// One pose of the loaded scene: every joint bent a little, the skin deformed and subdivided.
void BM_PoseSkinnedSubdivided(benchmark::State& state) {
  auto loaded = mesh::evaluate_in_memory(skinned_document(), evaluator::EvaluationStage::Build);
  if (!loaded) {
    state.SkipWithError("load failed");
    return;
  }
  mesh::LoadedScene scene = std::move(*loaded);
  mesh::JointOverrides bends;
  const float span = 0.25f * kColumns / kJoints;
  for (uint32_t j = 1; j < kJoints; ++j) {
    mesh::Transform t;
    t.translation = {span, 0, 0};
    t.rotation = mesh::Rotor{0.9998477f, 0.0f, 0.0174524f, 0.0f};
    bends.emplace_back("j" + std::to_string(j), t);
  }
  for (auto _ : state) {
    auto r = scene.pose_joints_into(bends);
    if (!r) state.SkipWithError("pose failed");
    benchmark::DoNotOptimize(scene.objects);
  }
}
BENCHMARK(BM_PoseSkinnedSubdivided)->Unit(benchmark::kMillisecond);

void BM_OperatorApply(benchmark::State& state) {
  const evaluator::Mesh m = cage();
  const evaluator::SubdivisionStep step{2, evaluator::LimitSurface::Project};
  auto built = evaluator::SubdivisionOperator::build(m, std::span(&step, 1), 1);
  if (!std::holds_alternative<evaluator::SubdivisionOperator>(built)) {
    state.SkipWithError("build failed");
    return;
  }
  const auto& op = std::get<evaluator::SubdivisionOperator>(built);
  for (auto _ : state) {
    auto out = op.apply(m.positions);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OperatorApply)->Unit(benchmark::kMicrosecond);

void BM_EvaluatorSubdivide(benchmark::State& state) {
  const evaluator::Mesh m = cage();
  for (auto _ : state) {
    auto out = evaluator::subdivide(m, {2, evaluator::LimitSurface::Project});
    if (std::holds_alternative<evaluator::Error>(out)) state.SkipWithError("subdivide failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EvaluatorSubdivide)->Unit(benchmark::kMicrosecond);

}  // namespace
