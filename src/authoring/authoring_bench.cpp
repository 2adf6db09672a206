/*
 * Times the authoring operations on fixed inputs: composing a rider with a part, generating and
 * parsing chains, dabbing and picking on a document, and building splats from images. Inputs are
 * made before the timed loop and results pass through DoNotOptimize, so the loop measures the
 * operation itself. Most benchmarks also report splat counts, which show whether a change in time
 * comes from a change in the amount of work.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "authoring/edit.h"
#include "authoring/paint.h"
#include "authoring/part.h"
#include "authoring/part_file.h"
#include "authoring/part_shape.h"
#include "authoring/wing.h"
#include "rider/builtin.h"
#include "vsplat/decode.h"

namespace authoring_bench {

namespace {

// A one-unit tail of the default tube shape: 671 splats.
const char* const tail_text =
    "# Part\n## tail\n\n# Chains\n## tail\nparent pelvis\npoints -0.15 0.9 0 -1.15 0.9 0\nradius 0.03\n";

// Strands sit 0.02 apart in z, from -0.19 to 0.19, with three points each. The text is the same on
// every call, so parse times can be compared between runs.
std::string twenty_chains() {
  std::string text = "# Part\n## fringe\nroot-blend 0.4\n\n# Chains\n";
  for (int i = 0; i < 20; ++i) {
    const float z = -0.19f + 0.02f * static_cast<float>(i);
    text += fmt::format("## strand_{}\nparent spine_05\npoints -0.1 1.45 {} -0.3 1.2 {} -0.35 0.9 {}\n"
                        "stiffness 60\ndamping 4\nradius 0.02 0.005\ncolor 0.6 0.2 0.1 0.3 0.1 0.05\ndensity 50\n",
                        i, z, z, z);
  }
  return text;
}

void BM_ComposeRider(benchmark::State& state) {
  // The setup relies on a built-in rider called reda that decodes; the result is dereferenced
  // directly.
  const splats::Character rider = std::move(*vsplat::decode::decode(rider::builtin::find("reda")->bytes));
  const std::vector<dabframe::Part> parts{std::move(*dabframe::Part::from_text(tail_text, {}, {}))};
  for (auto _ : state) {
    auto composed = dabframe::compose(rider, parts);
    benchmark::DoNotOptimize(composed);
  }
  // Counts the inputs, rider plus tail, and not the composed result.
  state.counters["splats"] = static_cast<double>(rider.splats.size() + parts[0].splats.size());
}
BENCHMARK(BM_ComposeRider)->Unit(benchmark::kMicrosecond);

// The default shape over one unit: 61 rings of 11, or 671 splats per call.
void BM_ChainShapeTube(benchmark::State& state) {
  const dabframe::ChainShape tube;
  const std::vector<splats::Vector> points{{0, 0, 0}, {1, 0, 0}};
  for (auto _ : state) {
    auto splats = tube.generate(points);
    benchmark::DoNotOptimize(splats);
  }
}
BENCHMARK(BM_ChainShapeTube)->Unit(benchmark::kMicrosecond);

void BM_PartFromText(benchmark::State& state) {
  const std::string text = twenty_chains();
  for (auto _ : state) {
    auto part = dabframe::Part::from_text(text, {}, {});
    benchmark::DoNotOptimize(part);
  }
  // Reports throughput in bytes of part text, so the figure stays comparable if the number of
  // strands changes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PartFromText)->Unit(benchmark::kMicrosecond);

splats::Character rider_reda() { return std::move(*vsplat::decode::decode(rider::builtin::find("reda")->bytes)); }

// Uses the bind pose, and needs a skeleton with a joint called head.
splats::Vector head_joint(const splats::Character& c) {
  return c.skeleton.bind_poses()[*c.skeleton.index_of("head")].translation;
}

// A paint dab on the head inside an open stroke, as a tool makes them while dragging.
void BM_BrushDab(benchmark::State& state) {
  dabframe::SplatDocument doc(rider_reda());
  const splats::Vector at = head_joint(doc.character());
  const dabframe::edit::brush::Brush brush{dabframe::edit::brush::BrushKind::paint({0.8f, 0.2f, 0.1f}), 0.08f, 0.5f,
                                           false};
  // Opened once and left open, so all dabs fall into the same stroke. They also pile up on one
  // document: later iterations paint splats that earlier ones have already coloured.
  doc.begin_stroke();
  // Holds the count of the last dab, not a sum over the iterations.
  std::size_t touched = 0;
  for (auto _ : state) {
    touched = doc.dab(brush, at, {});
    benchmark::DoNotOptimize(touched);
  }
  state.counters["splats"] = static_cast<double>(doc.character().splats.size());
  state.counters["touched"] = static_cast<double>(touched);
}
BENCHMARK(BM_BrushDab)->Unit(benchmark::kMicrosecond);

void BM_Pick(benchmark::State& state) {
  const dabframe::SplatDocument doc(rider_reda());
  const splats::Vector head = head_joint(doc.character());
  // The camera stands 2.5 units from the head along +x. The aspect ratio has to match the 1600 by
  // 900 size given below.
  const dabframe::edit::screen::ScreenProjection view{
      matrix::Matrix4::perspective(0.8f, 1600.0f / 900.0f, 0.05f, 50.0f) *
          matrix::Matrix4::look_at(head + splats::Vector{2.5f, 0, 0}, head, {0, 1, 0}),
      1600, 900};
  // The head is the point looked at, so it lands in the middle of the view and the pick is aimed
  // at splats around it.
  const auto centre = view.project(head);
  for (auto _ : state) {
    auto hit = doc.pick(view, {centre->x, centre->y}, 6);
    benchmark::DoNotOptimize(hit);
  }
  state.counters["splats"] = static_cast<double>(doc.character().splats.size());
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);

// A round face of strokes on the head: 256 x 256 pixels over a 30 cm box in front of it.
void BM_PaintFromImage(benchmark::State& state) {
  const splats::Character rider = rider_reda();
  const splats::Vector head = head_joint(rider);
  const std::size_t n = 256;
  std::vector<uint8_t> rgba(n * n * 4, 0);
  for (std::size_t y = 0; y < n; ++y) {
    for (std::size_t x = 0; x < n; ++x) {
      const float dx = static_cast<float>(x) - 128, dy = static_cast<float>(y) - 128;
      uint8_t* p = rgba.data() + (y * n + x) * 4;
      p[0] = 200;
      // Green and blue follow x and y, so neighbouring pixels differ in colour. Both fit a byte
      // because the image is 256 pixels on a side.
      p[1] = static_cast<uint8_t>(x);
      p[2] = static_cast<uint8_t>(y);
      // Opaque inside a circle of radius 110 around (128, 128) and clear outside. The edge itself
      // is clear: at (128, 18) the sum is 12100, which is not below 110 * 110.
      p[3] = dx * dx + dy * dy < 110 * 110 ? 255 : 0;
    }
  }
  const splats::Bounds box{head + splats::Vector{-0.3f, -0.15f, -0.15f}, head + splats::Vector{0.3f, 0.15f, 0.15f}};
  const dabframe::PaintSettings settings;
  // Keeps the count of the last successful call; it stays 0 if none succeeds.
  std::size_t painted = 0;
  for (auto _ : state) {
    auto result = dabframe::paint_from_image(rider, {rgba, n, n}, box, settings);
    if (result.ok()) painted = result->painted;
    benchmark::DoNotOptimize(result);
  }
  state.counters["painted"] = static_cast<double>(painted);
}
BENCHMARK(BM_PaintFromImage)->Unit(benchmark::kMicrosecond);

// Twelve red feathers fanning down and out from the top-left corner of white paper.
void BM_WingFromImage(benchmark::State& state) {
  const std::size_t n = 512;
  // Fills alpha with 255 as well. The feathers write just the three colour bytes, so the whole
  // image stays opaque.
  std::vector<uint8_t> rgba(n * n * 4, 255);
  for (int f = 0; f < 12; ++f) {
    // Angles run from 0.1 to 1.31 radians, short of a quarter turn, so the feathers all point
    // right and down.
    const float angle = 0.1f + 0.11f * static_cast<float>(f);
    // Half-pixel steps along the feather and nine offsets across it leave no gaps along a slanted
    // stroke.
    for (float t = 0; t < 480; t += 0.5f) {
      for (float w = -4; w <= 4; w += 1) {
        const float x = 16 + std::cos(angle) * t - std::sin(angle) * w;
        const float y = 16 + std::sin(angle) * t + std::cos(angle) * w;
        // Has to come before the casts, since converting a negative float to an unsigned index is
        // undefined. The present angles and length stay inside the image.
        if (x < 0 || y < 0 || x >= static_cast<float>(n) || y >= static_cast<float>(n)) continue;
        uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * n + static_cast<std::size_t>(x)) * 4;
        p[0] = 180;
        p[1] = 40;
        p[2] = 60;
      }
    }
  }
  // The pixel (16, 16) is the one the feathers spread from; change it together with the drawing
  // loop.
  const dabframe::WingPlacement placement({0, 0, n, n}, {16, 16}, {-0.1f, 1.45f, 0.12f}, 1.2f);
  std::size_t splat_count = 0;
  for (auto _ : state) {
    auto part = dabframe::wing_from_image(rgba, n, n, placement);
    if (part.ok()) splat_count = part->splats.size();
    benchmark::DoNotOptimize(part);
  }
  state.counters["splats"] = static_cast<double>(splat_count);
}
BENCHMARK(BM_WingFromImage)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace authoring_bench
