// A song's layers rendered on a bounded set of worker threads: no more threads than asked,
// the same buffers whatever their number, and the first failure in layer order.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <thread>

#include "audio/track/player/render.h"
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

}  // namespace
}  // namespace render_test
