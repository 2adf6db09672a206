// Text on the canvas: measuring, drawing glyphs from the atlases or as paths, and the
// glyph quads' triangle commands.

#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "canvas/glyph_atlas.h"
#include "canvas/text_context.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// Glyphs above this size are drawn as paths, not from the atlas.
constexpr float max_atlas_font_size = 92.0f;

// True for the C0 controls, DEL and the C1 controls, U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

TextSettings scaled(const TextSettings& settings, float scale) {
  TextSettings s = settings;
  s.font_size *= scale;
  s.letter_spacing *= scale;
  return s;
}

// Brings a layout made with scaled() settings and a scaled origin back to the caller's units.
void unscale(TextMetrics& m, float scale) {
  const float inv = 1.0f / scale;
  m.x *= inv;
  m.y *= inv;
  m.width *= inv;
  m.height *= inv;
  for (ShapedGlyph& g : m.glyphs) {
    g.x *= inv;
    g.y *= inv;
    g.width *= inv;
    g.height *= inv;
  }
}

}  // namespace

// Rounds the transform's average scale to the nearest tenth, so small zoom changes keep the same
// shaping size and cache keys. A scale of 1.23 gives trunc(12.8) = 12, hence 1.2, and a pixel
// ratio of 2 makes it 2.4. The cap of 7 applies before the pixel ratio.
float Canvas::font_scale() const {
  const float s = state().transform.average_scale();
  const float rounded = std::trunc(s / 0.1f + 0.5f) * 0.1f;
  return std::min(rounded, 7.0f) * device_px_ratio_;
}

Result<FontId> Canvas::add_font_mem(std::span<const uint8_t> bytes) {
  return text_context_->add_font_mem(bytes);
}

Result<TextMetrics> Canvas::measure_text(float x, float y, std::string_view text,
                                         const TextSettings& settings) {
  const float scale = font_scale();
  // The origin is scaled along with the settings, so that one division in unscale restores both
  // positions and sizes.
  Result<TextMetrics> m = textlayout::shape(x * scale, y * scale, *text_context_,
                                            scaled(settings, scale), text, std::nullopt);
  if (m) unscale(m.value(), scale);
  return m;
}

Result<TextMetrics> Canvas::fill_text(float x, float y, std::string_view text, const Paint& paint,
                                      const TextSettings& settings) {
  return draw_text(x, y, text, paint, settings, StrokeSettings{}, RenderMode::Fill);
}

// Shapes the text at the device scale, then draws it in runs of one font. Each run splits into
// outline glyphs, drawn as paths or from the main atlas depending on size, and image glyphs, which
// go through a second atlas. The returned metrics are in the caller's units.
Result<TextMetrics> Canvas::draw_text(float x, float y, std::string_view text, const Paint& paint,
                                      const TextSettings& settings, const StrokeSettings& stroke,
                                      RenderMode mode) {
  const float scale = font_scale();
  const TextSettings shaped_settings = scaled(settings, scale);
  Result<TextMetrics> shaped = textlayout::shape(x * scale, y * scale, *text_context_,
                                                 shaped_settings, text, std::nullopt);
  if (!shaped) return shaped;
  TextMetrics& metrics = shaped.value();
  TextContext& context = *text_context_;
  const std::vector<int16_t> coords = text::normalize_variations(context, settings);
  auto guard = context.borrow().borrow_mut();

  // Undoes the scaling for drawing, as the canvas transform applies it again: size 20 at scale 2
  // is shaped at 40 and is 20 here.
  const float font_size = shaped_settings.font_size / scale;
  const uint16_t ppem = common::saturating_cast<uint16_t>(std::clamp(font_size, 0.0f, 65535.0f));
  const float stroke_width = stroke.width * scale;

  // Holds pointers into metrics.glyphs, which must not grow or shrink while they are in use.
  // Control characters are left out of the drawing but stay in the returned metrics.
  std::vector<const ShapedGlyph*> kept;
  kept.reserve(metrics.glyphs.size());
  for (const ShapedGlyph& g : metrics.glyphs)
    if (!is_control(g.character)) kept.push_back(&g);

  std::vector<PositionedGlyph> outlines, images;
  for (size_t begin = 0; begin < kept.size();) {
    const FontId font_id = kept[begin]->font_id;
    // A run ends where the font changes, which keeps visual order: fonts A A B A make three runs,
    // not two.
    size_t end = begin;
    while (end < kept.size() && kept[end]->font_id == font_id) ++end;
    Font* font = context.font_mut(font_id);
    // Runs before this one have already been drawn when the error returns.
    if (!font) return ErrorKind::NoFontAvailable;
    const FontFace face = font->face_with_normalized_coords(coords);

    outlines.clear();
    images.clear();
    for (size_t i = begin; i < end; ++i) {
      const ShapedGlyph& g = *kept[i];
      const PositionedGlyph p{g.x / scale, g.y / scale, g.glyph_id};
      // Only a glyph that was found and has no path counts as an image; one that was not found
      // goes with the outlines.
      const std::optional<Glyph> cached = font->glyph(face, g.glyph_id, coords);
      (cached && !cached->path ? images : outlines).push_back(p);
    }
    begin = end;

    GlyphDrawCommands commands;
    if (font_size > max_atlas_font_size) {
      // Font units to user units: size 100 with 1000 units per em gives 0.1. The stroke width is
      // divided by it because the scale call below multiplies it again.
      const float k = font_size / static_cast<float>(font->units_per_em());
      StrokeSettings glyph_stroke = stroke;
      glyph_stroke.width = stroke_width / k;
      for (const PositionedGlyph& p : outlines) {
        const std::optional<GlyphRepresentation> rep =
            font->glyph_rendering_representation(face, p.glyph_id, ppem, coords);
        if (!rep || !rep->outline) continue;
        // Saved and restored for each glyph, or the offsets and scales would accumulate from one
        // glyph to the next.
        save();
        translate(p.x, p.y);
        // Font outlines have y pointing up, so y is flipped. The local scale hides the method of
        // that name, hence this->.
        this->scale(k, -k);
        if (mode == RenderMode::Fill)
          fill_path_internal(*rep->outline, paint.flavor, paint.anti_alias, FillRule::NonZero);
        else
          stroke_path_internal(*rep->outline, paint.flavor, paint.anti_alias, glyph_stroke);
        restore();
      }
    } else {
      Result<GlyphDrawCommands> made = glyph_atlas_->render_atlas(
          *this, font_id, *font, face, outlines, font_size, stroke_width, mode, coords);
      if (!made) return made.error();
      commands = std::move(made).value();
    }
    if (!images.empty()) {
      // Created when the first image glyph turns up and kept for later calls.
      if (!ephemeral_glyph_atlas_) ephemeral_glyph_atlas_ = std::make_shared<GlyphAtlas>();
      Result<GlyphDrawCommands> made = ephemeral_glyph_atlas_->render_atlas(
          *this, font_id, *font, face, images, font_size, stroke_width, mode, coords);
      if (!made) return made.error();
      // Merged by kind, since masks and colour images are drawn with different texture kinds.
      for (DrawCommand& c : made.value().alpha_glyphs) commands.alpha_glyphs.push_back(std::move(c));
      for (DrawCommand& c : made.value().color_glyphs) commands.color_glyphs.push_back(std::move(c));
    }
    draw_glyph_commands(commands, paint);
  }
  // Has to follow the loop, which divides glyph positions by the scale itself; done earlier, they
  // would be divided twice.
  unscale(metrics, scale);
  return shaped;
}

void Canvas::draw_glyph_commands(const GlyphDrawCommands& commands, const Paint& paint) {
  // A copy, so the canvas alpha is applied without changing the caller's paint.
  PaintFlavor flavor = paint.flavor;
  flavor.multiply_alpha(state().alpha);
  const Transform2D transform = state().transform;
  std::vector<Vertex> verts;
  const auto record = [&](const std::vector<DrawCommand>& list, GlyphTexture::Kind kind) {
    for (const DrawCommand& c : list) {
      verts.clear();
      // Two triangles of three vertices for each quad.
      verts.reserve(c.quads.size() * 6);
      for (const Quad& q : c.quads) append_quad_vertices(verts, q, transform);
      render_triangles(verts, transform, flavor, GlyphTexture{kind, c.image_id});
    }
  };
  // Masks are drawn before colour glyphs, so within a run colour glyphs land on top where they
  // overlap.
  record(commands.alpha_glyphs, GlyphTexture::AlphaMask);
  record(commands.color_glyphs, GlyphTexture::ColorTexture);
}

}  // namespace canvas
