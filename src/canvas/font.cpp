/*
 * Reads a font's bytes into an sfnt directory and a HarfBuzz face over the same buffer, and
 * answers metrics, variation and glyph queries from the two. A caller makes a Font, takes a
 * FontFace from it with variations or normalized coordinates applied, and hands that face back
 * together with the matching coordinates. Glyph lookups go through a cache keyed by glyph id and
 * coordinate hash. On a miss a PNG strike is tried first; failing that, HarfBuzz draws the outline
 * through callbacks that fill a Path and track its box.
 */
#include "canvas/font.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "common/hash.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// The largest side of a strike image that is decoded: one glyph page.
constexpr uint32_t max_strike_side = 512;

// Builds the path and keeps the box of every point, control points too (as a glyph's
// header box is made).
struct OutlineSink {
  OutlineBuilder* builder;
  // Set by move_to alone, so a glyph without contours leaves it false and glyph() returns none.
  bool drew = false;
  // Starts inside out, so the first point sets both corners. With nothing drawn it stays infinite,
  // hence glyph() tests drew before reading it.
  float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  void add(float x, float y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
};

void move_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  sink->drew = true;
  sink->add(x, y);
  sink->builder->move_to(x, y);
}
void line_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  sink->add(x, y);
  sink->builder->line_to(x, y);
}
void quad_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float cx, float cy, float x, float y,
             void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  // The control point can push the box past the curve: from (0, 0) by (50, 100) to (100, 0) the
  // curve peaks at y 50, but y1 becomes 100.
  sink->add(cx, cy), sink->add(x, y);
  sink->builder->quad_to(cx, cy, x, y);
}
void cubic_to(hb_draw_funcs_t*, void* data, hb_draw_state_t*, float c1x, float c1y, float c2x,
              float c2y, float x, float y, void*) {
  auto* sink = static_cast<OutlineSink*>(data);
  sink->add(c1x, c1y), sink->add(c2x, c2y), sink->add(x, y);
  sink->builder->curve_to(c1x, c1y, c2x, c2y, x, y);
}
// Adds nothing to the box: the closing line returns to the contour's start, which move_to has
// already counted.
void close_path(hb_draw_funcs_t*, void* data, hb_draw_state_t*, void*) {
  static_cast<OutlineSink*>(data)->builder->close();
}

hb_draw_funcs_t* outline_funcs() {
  // Built on the first call, shared by all fonts and kept until the process ends; initialization
  // of a local static is thread-safe.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(f, move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f, line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f, quad_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f, cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f, close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to -25536.
int16_t to_i16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX)); }

}  // namespace

FontFace::~FontFace() {
  if (font_) hb_font_destroy(font_);
}

FontFace& FontFace::operator=(FontFace&& other) noexcept {
  // Without this test a self-move would destroy the font and leave the pointer null.
  if (this != &other) {
    if (font_) hb_font_destroy(font_);
    font_ = other.font_;
    other.font_ = nullptr;
  }
  return *this;
}

std::vector<int16_t> FontFace::normalized_coords() const {
  unsigned int length = 0;
  const int* coords = hb_font_get_var_coords_normalized(font_, &length);
  std::vector<int16_t> out;
  // 16384 is 1.0 in 2.14 fixed point, so the clamp holds values to -1 to 1 and the cast loses
  // nothing.
  for (unsigned int i = 0; i < length && i < 64; ++i)
    out.push_back(static_cast<int16_t>(std::clamp(coords[i], -16384, 16384)));
  return out;
}

std::vector<float> FontFace::design_coords() const {
  unsigned int length = 0;
  const float* coords = hb_font_get_var_coords_design(font_, &length);
  return std::vector<float>(coords, coords + length);
}

uint64_t variation_hash(std::span<const int16_t> coords) {
  common::Fnv1a64 h;
  // The count goes in first, so an empty list and {0} hash differently and get separate cache
  // entries.
  h.write_u64(coords.size());
  for (int16_t c : coords) {
    const uint16_t bits = static_cast<uint16_t>(c);
    // Low byte first whatever the machine's byte order: 16384 (0x4000) is written as 00 40.
    const std::byte two[2] = {std::byte(bits & 0xff), std::byte(bits >> 8)};
    h.write(two);
  }
  return h.finish();
}

size_t Font::KeyHash::operator()(const Key& k) const {
  common::Fnv1a64 h;
  h.write_u32(k.glyph_id);
  h.write_u64(k.variations);
  return h.finish();
}

Result<Font> Font::make(std::vector<uint8_t> data, uint32_t face_index) {
  Font font;
  // The bytes must be in their final owner before the directory and the blob take pointers to
  // them; returning the Font moves the vector, and its heap buffer stays put.
  font.data_ = std::move(data);
  font.dir_ = sfnt::Directory::read(font.data_, face_index);
  if (!font.dir_) return ErrorKind::InvalidFontData;
  // Read-only mode without a destroy callback: HarfBuzz neither copies nor frees the bytes, so
  // data_ must outlive the face.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(font.data_.data()),
                                   static_cast<unsigned int>(font.data_.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font.face_ = hb_face_create(blob, face_index);
  // The face holds its own reference to the blob, so only the local one is dropped here.
  hb_blob_destroy(blob);
  hb_face_make_immutable(font.face_);
  // HarfBuzz answers unusable bytes with an empty face, not null, and that face has 0 glyphs. The
  // destructor releases the face on this return.
  if (hb_face_get_glyph_count(font.face_) == 0) return ErrorKind::InvalidFontData;

  const sfnt::Style style = sfnt::read_style(*font.dir_);
  font.face_index_ = face_index;
  font.units_per_em_ = font.dir_->units_per_em();
  FontMetrics& m = font.metrics_;
  m.ascender = style.ascender;
  m.descender = style.descender;
  // 16-bit modular subtraction: for 900 and -300 it is 900 - 65236 = -64336, which the cast brings
  // back to 1200.
  m.height = static_cast<int16_t>(static_cast<uint16_t>(style.ascender) -
                                  static_cast<uint16_t>(style.descender));
  m.weight = style.weight;
  m.width = style.width;
  // A slant angle alone sets ITALIC but does not clear REGULAR, so such a face carries both flags.
  const bool italic = style.italic || style.italic_angle != 0.0f;
  m.flags = (!style.italic && !style.oblique ? FontFlags::REGULAR : 0) |
            (italic ? FontFlags::ITALIC : 0) | (style.bold ? FontFlags::BOLD : 0) |
            (style.oblique ? FontFlags::OBLIQUE : 0) | (style.variable ? FontFlags::VARIABLE : 0);
  return font;
}

Font::~Font() {
  // Runs before data_ is freed. An hb_font_t keeps the face alive by reference but not these
  // bytes, which is why a FontFace must not outlive its Font.
  if (face_) hb_face_destroy(face_);
}

// The member initializers have already set face_ to null, so the assignment finds no old face to
// destroy.
Font::Font(Font&& other) noexcept { *this = std::move(other); }

Font& Font::operator=(Font&& other) noexcept {
  if (this == &other) return *this;
  // The old face goes while its buffer still exists; moving into data_ may free that buffer.
  if (face_) hb_face_destroy(face_);
  // The face and directory point into the buffer, which a move keeps in place.
  data_ = std::move(other.data_);
  face_ = std::exchange(other.face_, nullptr);
  // Moving from an optional leaves it engaged, so the exchange is what empties the other font's
  // directory.
  dir_ = std::exchange(other.dir_, std::nullopt);
  face_index_ = other.face_index_;
  units_per_em_ = other.units_per_em_;
  metrics_ = other.metrics_;
  glyphs_ = std::move(other.glyphs_);
  return *this;
}

// No scale is set, so HarfBuzz's default applies, the face's units per em, and outlines and
// positions come out in font units.
FontFace Font::new_face() const { return FontFace(hb_font_create(face_)); }

FontFace Font::face_with_variations(const FontVariations& variations) const {
  FontFace face = new_face();
  std::vector<hb_variation_t> settings;
  for (const FontVariations::Axis& a : variations.axes()) settings.push_back({a.tag, a.value});
  // With no settings the font stays as created and reports no coordinates, not a list of defaults.
  if (!settings.empty())
    hb_font_set_variations(face.hb(), settings.data(), static_cast<unsigned int>(settings.size()));
  return face;
}

FontFace Font::face_with_normalized_coords(std::span<const int16_t> coords) const {
  FontFace face = new_face();
  if (coords.empty()) return face;
  unsigned int count = hb_ot_var_get_axis_count(face_);
  if (count == 0) return face;
  std::vector<hb_ot_var_axis_info_t> axes(count);
  hb_ot_var_get_axis_infos(face_, 0, &count, axes.data());
  std::vector<float> design(count);
  for (unsigned int i = 0; i < count; ++i) {
    const hb_ot_var_axis_info_t& a = axes[i];
    design[i] = a.default_value;
    if (i >= coords.size()) continue;
    const float c = static_cast<float>(coords[i]) * (1.0f / 16384.0f);
    // Each side of the default has its own slope. On an axis of 100 to 900 with default 400, -8192
    // is -0.5 and gives 400 - 0.5 * 300 = 250, while 8192 gives 400 + 0.5 * 500 = 650.
    design[i] = c < 0.0f ? a.default_value + c * (a.default_value - a.min_value)
                         : a.default_value + c * (a.max_value - a.default_value);
  }
  hb_font_set_var_coords_design(face.hb(), design.data(), count);
  return face;
}

std::vector<int16_t> Font::normalize_variations(const FontVariations& variations) const {
  return face_with_variations(variations).normalized_coords();
}

std::optional<sfnt::StrikeImage> Font::png_strike(const FontFace& face, uint16_t glyph_id,
                                                  uint16_t ppem, std::vector<uint8_t>* bytes) const {
  std::optional<sfnt::StrikeImage> image = sfnt::strike_image(*dir_, glyph_id, ppem);
  // Judged by the declared size, before any pixels are decoded.
  if (!image || image->format != sfnt::tag("png ") || image->width == 0 || image->height == 0 ||
      image->width > max_strike_side || image->height > max_strike_side)
    return std::nullopt;
  // The image counts only when the shaper's colour lookup serves it too (it reads fewer
  // CBLC index formats than exist), so metrics and drawing agree.
  hb_font_set_ppem(face.hb(), ppem, ppem);
  hb_blob_t* blob = hb_ot_color_glyph_reference_png(face.hb(), glyph_id);
  // The font belongs to the caller, so its ppem goes back to 0, the value a new font has; left
  // set, it could change later strike choices.
  hb_font_set_ppem(face.hb(), 0, 0);
  unsigned int length = 0;
  // A glyph without an image yields an empty blob, so length tells the two cases apart. The bytes
  // are copied before the blob is released.
  const char* data = hb_blob_get_data(blob, &length);
  if (bytes && data)
    bytes->assign(reinterpret_cast<const uint8_t*>(data),
                  reinterpret_cast<const uint8_t*>(data) + length);
  hb_blob_destroy(blob);
  if (length == 0) return std::nullopt;
  return image;
}

std::optional<Glyph> Font::glyph(const FontFace& face, uint16_t glyph_id,
                                 std::span<const int16_t> coords) {
  // The key comes from coords, not from the face, so the two must agree or the outline is stored
  // under the wrong variation.
  const Key key{glyph_id, variation_hash(coords)};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

  // 65535 ppem selects the largest strike, so the cached metrics do not depend on the size being
  // drawn.
  if (const auto image = png_strike(face, glyph_id, 65535, nullptr)) {
    const float s = image->pixels_per_em == 0
                        ? 1.0f
                        : static_cast<float>(units_per_em_) / static_cast<float>(image->pixels_per_em);
    const float w = static_cast<float>(image->width), h = static_cast<float>(image->height);
    // Scales pixels to font units; y is the image's bottom edge, so adding the height gives the
    // top. At 40 ppem and 1000 units per em s is 25: a 40 x 40 image at (2, -4) gets width 1000,
    // left 50 and top (-4 + 40) * 25 = 900.
    Glyph g{nullptr, {w * s, h * s, static_cast<float>(image->x) * s,
                      (static_cast<float>(image->y) + h) * s}};
    return glyphs_.emplace(key, g).first->second;
  }

  auto path = std::make_shared<Path>();
  OutlineSink sink{path.get()};
  hb_font_get_glyph_shape(face.hb(), glyph_id, outline_funcs(), &sink);
  hb_glyph_extents_t ext{};
  if (!sink.drew || !hb_font_get_glyph_extents(face.hb(), glyph_id, &ext)) return std::nullopt;
  if (sfnt::strike_image(*dir_, glyph_id, 65535)) {
    // The shaper's extents are the strike image's, which this glyph is not drawn from.
    ext.x_bearing = static_cast<hb_position_t>(std::floor(sink.x0));
    // Edges round outward so the box still holds every point. HarfBuzz's height runs down from the
    // top and is negative: y from 100 to 600 gives bearing 600 and height -500.
    ext.y_bearing = static_cast<hb_position_t>(std::ceil(sink.y1));
    ext.width = static_cast<hb_position_t>(std::ceil(sink.x1)) - ext.x_bearing;
    ext.height = static_cast<hb_position_t>(std::floor(sink.y0)) - ext.y_bearing;
  }
  const int16_t x_min = to_i16(ext.x_bearing), y_max = to_i16(ext.y_bearing);
  const int16_t x_max = to_i16(ext.x_bearing + ext.width);
  const int16_t y_min = to_i16(ext.y_bearing + ext.height);
  Glyph g{std::move(path),
          {static_cast<float>(x_max - x_min), static_cast<float>(y_max - y_min),
           static_cast<float>(x_min), static_cast<float>(y_max)}};
  return glyphs_.emplace(key, std::move(g)).first->second;
}

std::optional<GlyphRepresentation> Font::glyph_rendering_representation(
    const FontFace& face, uint16_t glyph_id, uint16_t pixels_per_em, std::span<const int16_t> coords) {
  std::vector<uint8_t> png;
  // Uses the strike for the requested size, not the largest one, and decodes it anew on each call.
  // Data that fails to decode falls through to glyph().
  if (png_strike(face, glyph_id, pixels_per_em, &png)) {
    Result<DecodedImage> decoded = DecodedImage::decode(png);
    if (decoded) return GlyphRepresentation{nullptr, std::move(decoded).value()};
  }
  std::optional<Glyph> g = glyph(face, glyph_id, coords);
  if (!g || !g->path) return std::nullopt;
  return GlyphRepresentation{std::move(g->path), std::nullopt};
}

FontMetrics Font::metrics_with_variations(float font_size, const FontVariations& variations) const {
  const float scale = font_size / static_cast<float>(units_per_em_);
  FontMetrics m = metrics_;
  if (variations.empty()) {
    m.ascender *= scale;
    m.descender *= scale;
    m.height *= scale;
    return m;
  }
  const FontFace face = face_with_variations(variations);
  hb_position_t asc = 0, desc = 0;
  // Asks the varied face, in font units; a metric it lacks falls back to the default instance's
  // value.
  if (!hb_ot_metrics_get_position(face.hb(), HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &asc))
    asc = static_cast<hb_position_t>(metrics_.ascender);
  if (!hb_ot_metrics_get_position(face.hb(), HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &desc))
    desc = static_cast<hb_position_t>(metrics_.descender);
  const int16_t a = to_i16(asc), d = to_i16(desc);
  m.ascender = static_cast<float>(a) * scale;
  m.descender = static_cast<float>(d) * scale;
  m.height = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(a) -
                                                     static_cast<uint16_t>(d))) * scale;
  return m;
}

std::vector<VariationAxis> Font::variation_axes() const {
  unsigned int count = hb_ot_var_get_axis_count(face_);
  std::vector<hb_ot_var_axis_info_t> infos(count);
  // HarfBuzz writes the number of axes it filled back into count, which then bounds the loop.
  if (count) hb_ot_var_get_axis_infos(face_, 0, &count, infos.data());
  std::vector<VariationAxis> out;
  for (unsigned int i = 0; i < count; ++i) {
    const hb_ot_var_axis_info_t& a = infos[i];
    out.push_back({a.tag, a.min_value, a.default_value, a.max_value,
                   static_cast<uint16_t>(a.name_id), (a.flags & HB_OT_VAR_AXIS_FLAG_HIDDEN) != 0});
  }
  return out;
}

}  // namespace canvas
