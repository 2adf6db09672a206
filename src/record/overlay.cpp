/*
 * Turns a badge's kind and elapsed seconds into a label, a blink state and a box, and draws them
 * over a finished texture. Overlay::create registers the font once and keeps its id; draw then
 * measures the label, passes that width to box and paints plate, dot and text in that order before
 * submitting. The label, blink and box functions touch no GPU state, so they can be checked on
 * their own.
 */
#include "record/overlay.h"

#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "canvas/glyph_atlas.h"
#include "canvas/paint.h"
#include "canvas/path.h"
#include "canvas/stroke_settings.h"
#include "canvas/text_context.h"
#include "canvas/text_settings.h"
#include "common/numeric.h"
#include "shell/canvas_layer.h"
#include "ui/hud_layout.h"
#include "ui/ui.h"

namespace record::overlay {

namespace {

// Null when the layer is not the game's own adapter; create then yields none and draw does
// nothing.
canvas::Canvas* canvas_of(layers::Canvas& layer) {
  auto* adapter = dynamic_cast<game::CanvasLayer*>(&layer);
  return adapter ? &adapter->canvas() : nullptr;
}

canvas::Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

}  // namespace

std::string text(const Badge& badge) {
  if (badge.kind == Badge::Kind::Finishing) return "Rendering video\u2026";
  // The cast drops the fraction and saturates, so 75.6 gives 75 and "1:15", and a negative time
  // gives "0:00". Minutes run on past 59, as in "125:05".
  const uint32_t s = common::saturating_cast<uint32_t>(badge.seconds);
  const uint32_t rest = s % 60;
  return "REC " + std::to_string(s / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

bool dot_shown(const Badge& badge) {
  if (badge.kind == Badge::Kind::Finishing) return true;
  float fraction = std::fmod(badge.seconds, 1.0f);
  // fmod keeps the sign of its dividend: -3.7 leaves -0.7, which becomes 0.3. An infinite time
  // leaves NaN, which fails the comparison below and hides the dot.
  if (fraction < 0) fraction += 1.0f;
  return fraction < 0.5f;
}

float scale(uint32_t height) { return std::max(static_cast<float>(height) / 1080.0f, 0.5f); }

Box box(uint32_t width, uint32_t height, float text_width) {
  const float k = scale(height);
  const float m = 28 * k, r = 11 * k, p = 14 * k;
  // Three paddings: before the dot, between dot and text, and after the text.
  const float w = 3 * p + 2 * r + text_width;
  // 18 virtual units right of the corner panel's reach, on the HUD's scale.
  const float beside =
      ui::virtual_scale(static_cast<float>(width), static_cast<float>(height)) * (ui::hud::kCornerReach + 18);
  // The right-edge limit applies first and the left margin last, so a box too wide for the window
  // starts at m - p and runs over on the right.
  const float x = std::fmax(std::fmin(beside, static_cast<float>(width) - w - (m - p)), m - p);
  return {x, m - 0.6f * p, w, 1.2f * p + 2 * r};
}

std::optional<Overlay> Overlay::create(layers::Canvas& layer) {
  canvas::Canvas* canvas = canvas_of(layer);
  if (!canvas) return std::nullopt;
  auto font = canvas->add_font_mem(ui::loud_face());
  if (!font) return std::nullopt;
  return Overlay{font.value()};
}

void Overlay::draw(layers::Canvas& layer, const gpu::Queue& queue, const gpu::Texture& texture,
                   const Badge& badge) const {
  canvas::Canvas* canvas = canvas_of(layer);
  if (!canvas || texture.width() == 0 || texture.height() == 0) return;
  // At pixel ratio 1 with no transform, canvas units are texture pixels, which is what box
  // returns.
  layer.set_size(texture.width(), texture.height(), 1.0f);
  layer.reset_transform();

  const std::string label = text(badge);
  const float k = scale(texture.height());
  const float r = 11 * k, p = 14 * k;

  const canvas::FontId fonts[] = {font};
  canvas::TextSettings settings = canvas::TextSettings::make(fonts, 30 * k);
  settings.baseline = canvas::Baseline::Middle;
  settings.align = canvas::Align::Left;
  auto measured = canvas->measure_text(0, 0, label, settings);
  // The fallback width keeps a plate on screen when measuring fails.
  const float w = measured ? measured.value().width : 160 * k;

  const Box b = box(texture.width(), texture.height(), w);
  const float cx = b.x + p + r, cy = b.y + b.h / 2;  // the dot's centre
  canvas::Path plate;
  // The corner radius is half the box's height, so the ends are semicircles.
  plate.rounded_rect({b.x, b.y}, {b.w, b.h}, 0.6f * p + r);
  canvas->fill_path(plate, canvas::Paint::color(rgba(0, 0, 0, 150)));
  if (dot_shown(badge)) {
    canvas::Path dot;
    dot.ellipse({cx, cy}, {r, r});
    canvas->fill_path(dot, canvas::Paint::color(rgba(235, 40, 40, 255)));
  }
  (void)canvas->draw_text(cx + r + p, cy, label, canvas::Paint::color(rgba(255, 255, 255, 255)),
                          settings, canvas::StrokeSettings{}, canvas::RenderMode::Fill);
  if (auto commands = layer.flush_to_output(texture)) queue.submit(std::move(*commands));
}

}  // namespace record::overlay
