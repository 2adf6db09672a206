// A song's layers rendered on a bounded set of worker threads: no more threads than asked,
// the same buffers whatever their number, and the first failure in layer order.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <thread>

#include "audio/track/player/render.h"
#include "common/test_afresh.h"
#include "common/test_child.h"
#include "songs/track/graph/program.h"

namespace render_test {
namespace {

using namespace audio;

// The layers and the sound of `text` under a song of no layers.
std::shared_ptr<const track::SongDocument> document_of(const std::string& text) {
  std::pair<std::string, std::string> src{"t.track", "# Songs\n\n## s\n@tempo 120\n\n" + text};
  auto p = track::SongProgram::from_sources("t.track", std::span(&src, 1));
  if (!p.ok()) throw std::runtime_error(p.error().message());
  return std::make_shared<const track::SongDocument>(std::move(p->document));
}

constexpr std::string_view kSound = "\n# Sounds\n\n## tone\nsine 1\n@attack 0.001\n@decay 0.2\n@volume 0.5\n";

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers' own memory: a shorter song there, and only its samples checked.
constexpr bool kMeasured = false;
#else
constexpr bool kMeasured = true;
#endif

std::vector<const song::Layer*> layers_of(const track::SongDocument& doc, std::span<const std::string> names) {
  std::vector<const song::Layer*> out;
  for (const std::string& n : names) {
    out.push_back(track::resolve_layer(doc.sections, n));
    EXPECT_TRUE(out.back()) << n;
  }
  return out;
}

TEST(SongRender, LayersRenderOnAtMostTheWorkersAskedAlike) {
  std::string text = "# Layers\n";
  std::vector<std::string> names;
  for (int k = 0; k < 24; ++k) {
    names.push_back("l" + std::to_string(k));
    text += "\n## " + names.back() + "\n@pan " + std::to_string((k % 5 - 2) * 0.5) + "\ntone " +
            std::to_string(k % 7 * 0.25) + " " + std::to_string(k) + " 0.5\n";
  }
  const auto doc = document_of(text + std::string(kSound));
  const DocumentBank bank(doc);
  const effects::Params params;
  const std::optional<std::string> base;
  const render::RenderArgs args{bank, base, song::Tempo{120, 1, 4}, params, false};
  const std::vector<const song::Layer*> layers = layers_of(*doc, names);
  std::vector<std::optional<LayerBuffer>> reference;
  for (const unsigned workers : {1u, 3u, 0u}) {
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<std::optional<LayerBuffer>> got(layers.size());
    auto r = render::render_layers_each(layers, args, true, workers, [&](std::size_t i, LayerBuffer&& b) {
      const std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
      got[i] = std::move(b);
    });
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_LE(threads.size(), workers == 0 ? render::default_render_workers() : workers) << workers;
    if (workers == 1) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
      reference = std::move(got);
      for (const auto& b : reference) ASSERT_TRUE(b && !b->empty());
      continue;
    }
    for (std::size_t i = 0; i < layers.size(); ++i) EXPECT_EQ(*got[i], *reference[i]) << workers << " " << i;
  }
}

TEST(SongRender, FirstFailureInLayerOrderEndsTheRender) {
  const auto doc = document_of(std::string("# Layers\n\n## good\ntone 0 0 1\n\n## muted\n@mute yes\ngone 0 0 1\n") +
                               "\n## unknown\nnosuch 0 0 1\n\n## tuned\n@tuning nope\ntone 0 0 1\n" + std::string(kSound));
  const DocumentBank bank(doc);
  const effects::Params params;
  const std::optional<std::string> base;
  const render::RenderArgs args{bank, base, song::Tempo{120, 1, 1}, params, true};
  struct Case {
    std::vector<std::string> layers;
    bool honour;
    const char* error;
  };
  const Case cases[] = {
      {{"good", "muted", "unknown", "tuned"}, false, "unknown sound 'gone'"},
      {{"good", "muted", "unknown", "tuned"}, true, "unknown sound 'nosuch'"},
      {{"tuned", "good", "unknown"}, true, "unknown tuning 'nope'"},
  };
  for (const Case& c : cases) {
    const std::vector<const song::Layer*> layers = layers_of(*doc, c.layers);
    for (const unsigned workers : {1u, 2u, 8u}) {
      auto r = render::render_layers_threaded(layers, args, c.honour, workers);
      ASSERT_FALSE(r.ok()) << c.error;
      EXPECT_EQ(r.error().message(), c.error) << workers;
    }
  }
  const std::string muted[] = {"good", "muted"};
  auto r = render::render_layers_threaded(layers_of(*doc, muted), args, true, 2);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE((*r)[0] && !(*r)[0]->empty());
  EXPECT_FALSE((*r)[1]);
}

std::uint64_t fnv1a64(std::span<const float> samples) {
  std::uint64_t h = 0xCBF29CE484222325u;
  const auto* bytes = reinterpret_cast<const unsigned char*>(samples.data());
  for (std::size_t i = 0; i < samples.size_bytes(); ++i) {
    h ^= bytes[i];
    h *= 0x100000001B3u;
  }
  return h;
}

// Six two-minute layers, each with three echoes of 100 s: a layer's delay buffers with
// its own are more than half the bytes in flight, so more workers render the layers one
// after another and hold no more at once than one.
TEST(SongRender, EchoBuffersCountInTheBytesInFlight) {
  // The allocator's limits that earlier cases moved (its mmap threshold rises as blocks are
  // freed) would keep freed buffers resident in each worker's arena and hide the budget.
  if (kMeasured && common::testing::rerun_afresh()) return;
  const int beats = kMeasured ? 240 : 8;
  std::string text = "# Layers\n";
  std::vector<std::string> names;
  for (int k = 0; k < 6; ++k) {
    names.push_back("l" + std::to_string(k));
    text += "\n## " + names.back() + "\n";
    for (int e = 0; e < 3; ++e) text += kMeasured ? "@effect echo 100 0.9 0.5\n" : "@effect echo 1 0.9 0.5\n";
    text += "tone 0 " + std::to_string(k) + " 0.25\ntone " + std::to_string(beats - 1) + ".75 " +
            std::to_string(k) + " 0.25\n";
  }
  const auto doc = document_of(text + std::string(kSound));
  const DocumentBank bank(doc);
  const effects::Params params;
  const std::optional<std::string> base;
  const render::RenderArgs args{bank, base, song::Tempo{120, 1, static_cast<float>(beats)}, params, false};
  const std::vector<const song::Layer*> layers = layers_of(*doc, names);
  std::uint64_t peak[2] = {};
  std::string hashes[2];
  const unsigned workers[2] = {1, 6};
  for (int w = 0; w < 2; ++w) {
    const common::testing::ChildRun run = common::testing::run_in_child([&](std::string& out) {
      std::vector<std::uint64_t> got(layers.size());
      std::atomic<std::size_t> frames{0};
      auto r = render::render_layers_each(layers, args, true, workers[w], [&](std::size_t i, LayerBuffer&& b) {
        got[i] = fnv1a64(b);
        frames += b.size() / 2;
      });
      if (!r.ok()) {
        out = r.error().message();
        return 1;
      }
      for (const std::uint64_t h : got) out += std::to_string(h) + " ";
      out += std::to_string(frames.load());
      return 0;
    });
    ASSERT_TRUE(run.exited) << workers[w];
    ASSERT_EQ(run.status, 0) << workers[w] << ": " << run.text;
    peak[w] = run.peak_bytes;
    hashes[w] = run.text;
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  // Every layer runs to its last note.
  EXPECT_GE(std::stoull(hashes[0].substr(hashes[0].rfind(' ') + 1)), 6u * (beats - 1) * 22050u);
  if (kMeasured) {
    // One layer with its echoes: its buffer and three delays of 100 s beside it.
    EXPECT_GT(peak[0], (beats - 1) * 22050u * 8u + 3u * 4410000u * 8u) << peak[0] / (1 << 20) << " MiB";
    EXPECT_LT(peak[1], peak[0] + peak[0] / 5) << peak[1] / (1 << 20) << " MiB on six, " << peak[0] / (1 << 20)
                                              << " MiB on one";
  }
}

}  // namespace
}  // namespace render_test
