/*
 * Times subdivide on a small closed mesh. The cube and the step are built once before the loop, so
 * the timing covers the subdivision, the error check and the release of each result.
 */
#include <benchmark/benchmark.h>

#include <variant>

#include "meshmod/mesh.h"
#include "meshmod/subdivision.h"

namespace meshmod_bench {

namespace {

// Each face is wound so that the right-hand rule points its normal out of the cube.
evaluator::Mesh cube() {
  return evaluator::Mesh{
      {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
       {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
      {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}};
}

// A 3-level subdivision of a cube onto the limit surface (386 vertices, 384 quads).
void BM_SubdivisionCube3Levels(benchmark::State& state) {
  const evaluator::Mesh mesh = cube();
  const evaluator::modifier::Subdivision step{3, evaluator::LimitSurface::Project};
  for (auto _ : state) {
    auto out = evaluator::subdivide(mesh, step);
    if (std::holds_alternative<evaluator::Error>(out)) state.SkipWithError("subdivision failed");
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SubdivisionCube3Levels);

}  // namespace

}  // namespace meshmod_bench
