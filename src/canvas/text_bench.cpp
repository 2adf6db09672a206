// Text on the canvas: HUD labels over the HUD frame with warm caches and atlas, the first
// frame that renders every glyph into the atlas, and wrapping a paragraph.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/glyph_atlas.h"
#include "canvas/hud_fixture.h"
#include "canvas/text_context.h"
#include "canvas/void_renderer.h"

namespace text_bench {

namespace {

using namespace canvas;

std::vector<uint8_t> font_file(const char* name) {
  std::ifstream in(std::string(DOVR_FONTS_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HudText {
  Canvas canvas = Canvas::make(std::make_unique<Void>()).value();
  FontId regular = canvas.add_font_mem(font_file("Rubik-Variable-latin.ttf")).value();
  FontId bold = canvas.add_font_mem(font_file("Rubik-ExtraBold.ttf")).value();
  std::vector<std::string> labels;

  HudText() {
    for (int i = 0; i < 40; ++i) {
      const int tenths = i * 7;
      labels.push_back("Gate " + std::to_string(10 + i) + ": " + std::to_string(tenths / 10) + "." +
                       std::to_string(tenths % 10) + " km");
    }
  }

  // 40 labels of 15 glyphs, 600 filled: at 20 and 28 units, every fifth also outlined.
  size_t draw_labels() {
    const FontId fonts[] = {regular, bold};
    const FontId loud[] = {bold};
    const Paint paint = Paint::color({1.0f, 0.9f, 0.7f, 1.0f});
    StrokeSettings outline;
    outline.width = 3.0f;
    outline.line_join = LineJoin::Round;
    size_t glyphs = 0;
    canvas.save();
    for (size_t i = 0; i < labels.size(); ++i) {
      const float x = 40.0f + 460.0f * static_cast<float>(i % 4), y = 60.0f + 24.0f * static_cast<float>(i);
      const bool big = i % 5 == 0;
      const TextSettings settings = big ? TextSettings::make(loud, 28) : TextSettings::make(fonts, 20);
      if (big) {
        (void)canvas.draw_text(x, y, labels[i], Paint::color({0, 0, 0, 1}), settings, outline,
                               RenderMode::Stroke);
      }
      const Result<TextMetrics> m = canvas.fill_text(x, y, labels[i], paint, settings);
      if (m) glyphs += m.value().glyphs.size();
    }
    canvas.restore();
    return glyphs;
  }
};

// A steady frame of labels, with the HUD frame under them for arg 1: shaping and the atlas
// are warm.
void hud_labels_warm(benchmark::State& state) {
  const bool with_hud = state.range(0) == 1;
  HudText text;
  const HudAssets assets = make_hud_assets(text.canvas);
  text.draw_labels();
  text.canvas.flush_to_output({});
  size_t glyphs = 0, commands = 0;
  uint32_t frame = 0;
  for (auto _ : state) {
    if (with_hud) {
      record_hud_frame(text.canvas, assets, 1920, 1080, frame++);
    } else {
      text.canvas.set_size(1920, 1080, 1.0f);
    }
    glyphs = text.draw_labels();
    commands = text.canvas.commands().size();
    text.canvas.flush_to_output({});
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["commands"] = static_cast<double>(commands);
  state.counters["pages"] = static_cast<double>(text.canvas.glyph_atlas()->pages().size());
}
BENCHMARK(hud_labels_warm)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first frame of a canvas: every label shaped and every glyph rendered into the atlas.
void hud_labels_cold(benchmark::State& state) {
  size_t glyphs = 0, commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto text = std::make_unique<HudText>();
    state.ResumeTiming();
    glyphs = text->draw_labels();
    commands = text->canvas.commands().size();
    text->canvas.flush_to_output({});
    state.PauseTiming();
    text.reset();
    state.ResumeTiming();
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
  state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(hud_labels_cold)->Unit(benchmark::kMicrosecond);

// Wrapping a paragraph into lines of 600 units as the UI's word wrap does: shape with a
// maximum width, cut at the end index, repeat. Arg 0: warm caches; 1: every line and word
// shaped anew.
void shape_wrap_paragraph(benchmark::State& state) {
  HudText text;
  TextContext& context = *text.canvas.text_context();
  const bool cold = state.range(0) == 1;
  if (cold) context.resize_shaping_run_cache(1);
  std::string paragraph;
  for (int i = 0; i < 12; ++i)
    paragraph += "The wind turns at the ridge, and the road runs on toward the town of Dirova. ";
  const FontId fonts[] = {text.regular, text.bold};
  const TextSettings settings = TextSettings::make(fonts, 24);
  size_t lines = 0;
  for (auto _ : state) {
    if (cold) context.clear_caches();
    lines = 0;
    for (std::string_view rest = paragraph; !rest.empty(); ++lines) {
      const Result<TextMetrics> m = textlayout::shape(0, 0, context, settings, rest, 600.0f);
      if (!m || m.value().end_index == 0) break;
      rest.remove_prefix(m.value().end_index);
    }
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["bytes"] = static_cast<double>(paragraph.size());
}
BENCHMARK(shape_wrap_paragraph)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace text_bench
