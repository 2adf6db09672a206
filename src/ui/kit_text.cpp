// The kit's text: device-resolution drawing, the loud outline, measuring and wrapping.
#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "canvas/glyph_atlas.h"
#include "canvas/text_context.h"
#include "common/utf8.h"
#include "ui/kit.h"
#include "ui/theme.h"

namespace ui::kit {

namespace {

// Draws, measures and wraps the kit's text. The fill and stroke helpers both pass through draw,
// which moves the canvas scale into the font size so that glyphs are laid out at the size they
// have on screen. The Frame methods turn a TextStyle into canvas settings first, and the loud form
// stacks several of these draws. Wrapping shapes at a scale of its own, rounded to tenths, and
// counting steps through UTF-8 characters rather than bytes.
bool starts_character(std::string_view text, std::size_t i) {
  return (static_cast<unsigned char>(text[i]) & 0xc0u) != 0x80u;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The scale text is shaped at for measuring and wrapping.
float font_scale(const canvas::Canvas& canvas) {
  const float a = canvas.state().transform.average_scale();
  // Rounds to the nearest tenth and caps at 7 before the pixel ratio is applied: 1.26 gives 1.3,
  // so small changes of scale keep the same shaping size.
  return std::min(std::trunc(a / 0.1f + 0.5f) * 0.1f, 7.0f) * canvas.device_px_ratio();
}

// Position, font size and letter spacing are multiplied by the scale s and the canvas is scaled by
// 1 / s, so the text keeps its place and size. With s = 2, size 20 at (10, 5) is drawn as size 40
// at (20, 10) under a scale of one half. The stroke width is not converted here, so a caller must
// pass it already multiplied by s.
void draw(canvas::Canvas& canvas, Point p, std::string_view text, const canvas::Paint& paint,
          canvas::TextSettings settings, const canvas::StrokeSettings& stroke,
          canvas::RenderMode mode) {
  canvas.save();
  // The floor keeps 1 / s finite when the transform has shrunk to nothing.
  const float s = std::max(canvas.state().transform.average_scale(), 0x1p-23f);
  settings.font_size *= s;
  settings.letter_spacing *= s;
  canvas.scale(1.0f / s, 1.0f / s);
  (void)canvas.draw_text(p.x * s, p.y * s, text, paint, settings, stroke, mode);
  canvas.restore();
}

}  // namespace

std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); n++) i += common::utf8::decode_at(text, i).length;
  return n;
}

std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) i += common::utf8::decode_at(text, i).length;
  return text.substr(0, i);
}

void fill_text(canvas::Canvas& canvas, Point p, std::string_view text, const canvas::Paint& paint,
               const canvas::TextSettings& settings) {
  draw(canvas, p, text, paint, settings, canvas::StrokeSettings{}, canvas::RenderMode::Fill);
}

void stroke_text(canvas::Canvas& canvas, Point p, std::string_view text,
                 const canvas::Paint& paint, const canvas::TextSettings& settings, float width) {
  // Must be the same s that draw computes, or the outline would thicken or thin against its
  // glyphs.
  const float s = std::max(canvas.state().transform.average_scale(), 0x1p-23f);
  canvas::StrokeSettings stroke;
  stroke.width = width * s;
  stroke.line_join = canvas::LineJoin::Round;
  draw(canvas, p, text, paint, settings, stroke, canvas::RenderMode::Stroke);
}

canvas::TextSettings Frame::settings(const TextStyle& style) const {
  const canvas::FontId font[] = {fonts[style.font == Loud ? 1 : 0]};
  canvas::TextSettings s = canvas::TextSettings::make(font, style.size);
  // With the middle baseline, the y passed to the drawing methods is the vertical centre of the
  // line.
  s.baseline = canvas::Baseline::Middle;
  s.align = style.align == Centre  ? canvas::Align::Center
            : style.align == Right ? canvas::Align::Right
                                   : canvas::Align::Left;
  return s;
}

void Frame::text(canvas::Canvas& canvas, Point p, std::string_view text,
                 const TextStyle& style) const {
  fill_text(canvas, p, text, canvas::Paint::color(theme::color(style.color)), settings(style));
}

void Frame::faded(canvas::Canvas& canvas, Point p, std::string_view text, const TextStyle& style,
                  float alpha) const {
  fill_text(canvas, p, text, canvas::Paint::color(theme::with_alpha(style.color, alpha)),
            settings(style));
}

void Frame::loud(canvas::Canvas& canvas, Point p, std::string_view text, const TextStyle& style,
                 uint32_t shadow) const {
  // Both sizes follow the text but never drop below 2: size 64 gives a 4.48 offset and a 6.4
  // outline, size 20 gives 2 and 2.
  const float d = std::max(0.07f * style.size, 2.0f);
  const float w = std::max(0.1f * style.size, 2.0f);
  const canvas::TextSettings s = settings(style);
  const canvas::Paint ink = canvas::Paint::color(theme::color(theme::INK));
  const Point off{p.x + d, p.y + d};
  // Order matters: the shadow with its outline goes down first, then the face's outline over it,
  // and the face last, covering the inner half of its own stroke.
  stroke_text(canvas, off, text, ink, s, w);
  fill_text(canvas, off, text, canvas::Paint::color(theme::color(shadow)), s);
  stroke_text(canvas, p, text, ink, s, w);
  this->text(canvas, p, text, style);
}

float Frame::measure(canvas::Canvas& canvas, std::string_view text, const TextStyle& style) const {
  auto m = canvas.measure_text(0, 0, text, settings(style));
  // If measuring fails, the width is estimated at 0.6 of the font size per character, so layout
  // still gets a usable number.
  if (!m) return style.size * 0.6f * static_cast<float>(characters(text));
  return m.value().width;
}

std::vector<std::string> Frame::wrap(canvas::Canvas& canvas, std::string_view text, float limit,
                                     const TextStyle& style) const {
  const float f = font_scale(canvas);
  canvas::TextSettings s = settings(style);
  s.font_size *= f;
  s.letter_spacing *= f;
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Each pass shapes the rest of the text and takes one line from it. A position inside a
  // multi-byte character ends the loop, as does a shaping failure, and the lines gathered so far
  // are returned.
  while (pos < text.size() && starts_character(text, pos)) {
    // The limit is scaled by the same f as the font, so the line breaks match the unscaled width.
    auto m = canvas::textlayout::shape(0, 0, *canvas.text_context(), s, text.substr(pos), limit * f);
    if (!m) break;
    const std::size_t length = std::min(m.value().end_index, text.size() - pos);
    // A line that takes no bytes would leave pos unchanged and loop forever.
    if (length == 0) break;
    const std::string_view line = trim(text.substr(pos, length));
    if (!line.empty()) lines.emplace_back(line);
    pos += length;
  }
  return lines;
}

float Frame::snap() const {
  const float a = cursor_time;
  // The negated comparison also catches NaN, which then gives the resting scale of 1.
  if (!(a >= 0.0f) || a >= 0.28f) return 1.0f;
  const float u = a / 0.28f;
  // A damped wobble that starts and ends at 1: about 1.031 at a sixth of the 0.28 s, then about
  // 0.992 at half.
  return 1.0f + 0.06f * std::exp(-4.0f * u) * std::sin(3.0f * static_cast<float>(M_PI) * u);
}

}  // namespace ui::kit
