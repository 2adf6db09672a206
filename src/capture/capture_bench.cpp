// One 1920x1080 frame on the headless device: clear, read back, write a PNG.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/stillcap.h"
#include "common/test_dir.h"

namespace capture_bench {

namespace {

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;

// Setup shared by the benchmarks: the device, a target of the frame size, and a PNG path inside
// the test directory. The constructor has no caller to return an error to, so a missing device
// prints its message and ends the process.
struct Frame {
  stillcap::Headless headless;
  stillcap::Target target;
  common::testing::TestDir dir{"dovr-capture-bench"};
  std::filesystem::path png;

  Frame() {
    auto h = stillcap::Headless::blocking();
    if (!h) {
      std::fprintf(stderr, "capture_bench: %s\n", h.error().message().c_str());
      std::exit(1);
    }
    headless = *h;
    target = headless.target(kWidth, kHeight, gpu::TextureFormat::Rgba8UnormSrgb).value();
    png = dir / "frame.png";
  }

  void clear() const {
    const gpu::CommandEncoder encoder = headless.device.create_command_encoder({.label = "clear"});
    encoder.begin_render_pass({.label = "clear",
                               .color_attachments = {{.view = target.view,
                                                      .load_op = gpu::LoadOp::Clear,
                                                      .clear_value = {0.8, 0.5, 0.25, 1.0}}}})
        .end();
    headless.queue.submit(encoder.finish());
  }
};

// Built on the first call and reused after that. The benchmarks call it before their loops, so
// opening the device is not timed.
Frame& frame() {
  static Frame f;
  return f;
}

void report(benchmark::State& state) {
  // One frame is 1920 * 1080 * 4 = 8294400 bytes. The cast comes first so that the product is
  // 64-bit; in 32 bits it would wrap after 517 iterations.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

void BM_ClearReadBack(benchmark::State& state) {
  Frame& f = frame();
  for (auto _ : state) {
    f.clear();
    auto image = f.headless.read_image(f.target);
    if (!image) state.SkipWithError(image.error().message().c_str());
    benchmark::DoNotOptimize(image);
  }
  report(state);
}
BENCHMARK(BM_ClearReadBack)->Unit(benchmark::kMillisecond);

void BM_ClearReadBackPng(benchmark::State& state) {
  Frame& f = frame();
  for (auto _ : state) {
    f.clear();
    // Reading back, encoding and writing are all timed here; the difference from BM_ClearReadBack
    // is the cost of the PNG.
    auto error = stillcap::save_png(f.headless.device, f.headless.queue, f.target.texture,
                                    {kWidth, kHeight}, f.target.format, f.png);
    if (error) state.SkipWithError(error->message().c_str());
  }
  report(state);
}
BENCHMARK(BM_ClearReadBackPng)->Unit(benchmark::kMillisecond);

// The encoder alone on a busy picture (a clear compresses to almost nothing).
void BM_PngBusyPicture(benchmark::State& state) {
  Frame& f = frame();
  stillcap::Image image{kWidth, kHeight, kWidth, std::vector<stillcap::Rgba>(std::size_t{kWidth} * kHeight)};
  uint32_t seed = 12345;
  // Red follows the column, green the row, both modulo 256, and blue is four bits of xorshift
  // noise. Pixel 4140 is column 300 of row 2, giving red 44 and green 2. The picture is filled
  // before the timed loop.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    const auto x = static_cast<uint8_t>(i % kWidth);
    image.pixels[i] = {x, static_cast<uint8_t>(i / kWidth), static_cast<uint8_t>(seed & 15), 255};
  }
  for (auto _ : state) {
    auto error = stillcap::write_png(image, f.png);
    if (error) state.SkipWithError(error->message().c_str());
  }
  report(state);
}
BENCHMARK(BM_PngBusyPicture)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace capture_bench
