#pragma once
// One font face the canvas shapes and draws: the font file's bytes, the face's metrics and
// style, and a cache of glyph outlines filled on demand. Operations that need the font's
// tables work on a `FontFace`: a parsed face with variation coordinates applied.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "canvas/error.h"
#include "canvas/image.h"
#include "canvas/path.h"
#include "canvas/sfnt.h"
#include "canvas/text_settings.h"

struct hb_face_t;
struct hb_font_t;

namespace canvas {

// Style bits of a face, set once at creation.
namespace FontFlags {
constexpr uint8_t REGULAR = 1;
constexpr uint8_t ITALIC = 2;
constexpr uint8_t BOLD = 4;
constexpr uint8_t OBLIQUE = 8;
constexpr uint8_t VARIABLE = 16;
}  // namespace FontFlags

struct FontMetrics {
  float ascender = 0.0f;   // above the baseline, positive
  float descender = 0.0f;  // below the baseline, negative
  float height = 0.0f;     // ascender - descender
  uint8_t flags = 0;
  uint16_t weight = 400;
  uint16_t width = 5;
};

struct GlyphMetrics {
  float width = 0.0f, height = 0.0f;
  float bearing_x = 0.0f;  // left of the box
  float bearing_y = 0.0f;  // top of the box
};

// One cache entry: the outline in font units (y up), absent for a glyph the face stores
// as a PNG image. The path is shared and never changed, so copies are cheap and safe.
struct Glyph {
  std::shared_ptr<const Path> path;
  GlyphMetrics metrics;
};

// How to draw a glyph at one size: its outline, or a decoded colour image.
struct GlyphRepresentation {
  std::shared_ptr<const Path> outline;  // set for an outline
  std::optional<DecodedImage> image;    // set for an image
};

struct VariationAxis {
  uint32_t tag = 0;
  float min = 0.0f, def = 0.0f, max = 0.0f;
  uint16_t name_id = 0;
  bool hidden = false;
};

// A parsed face over a font's bytes. Owns its HarfBuzz font; lives no longer than the
// `Font` it came from.
class FontFace {
 public:
  explicit FontFace(hb_font_t* font) : font_(font) {}
  ~FontFace();
  FontFace(FontFace&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
  FontFace& operator=(FontFace&& other) noexcept;
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  hb_font_t* hb() const { return font_; }
  // The normalized coordinates in force, one per axis (2.14 fixed point), at most 64.
  std::vector<int16_t> normalized_coords() const;
  // The axis values in force, in the axes' own units (empty when none was set).
  std::vector<float> design_coords() const;

 private:
  hb_font_t* font_;
};

// 64-bit FNV-1a of the coordinate count (8 bytes) and the coordinates (2 bytes each),
// little-endian.
uint64_t variation_hash(std::span<const int16_t> coords);

class Font {
 public:
  // InvalidFontData when the bytes hold no usable face at that index.
  static Result<Font> make(std::vector<uint8_t> data, uint32_t face_index);
  ~Font();
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  std::span<const uint8_t> data() const { return data_; }
  uint32_t face_index() const { return face_index_; }
  uint16_t units_per_em() const { return units_per_em_; }
  const FontMetrics& metrics() const { return metrics_; }

  // A face with each (tag, value) setting applied.
  FontFace face_with_variations(const FontVariations& variations) const;
  // A face with the i-th axis set from coords[i] (normalized); axes beyond the list keep
  // their defaults, coordinates beyond the axes are ignored.
  FontFace face_with_normalized_coords(std::span<const int16_t> coords) const;
  std::vector<int16_t> normalize_variations(const FontVariations& variations) const;

  // The glyph's outline and metrics under `coords` (the face's own coordinates), outlined
  // on first use; none for a glyph without outline or image (not cached: tried again).
  std::optional<Glyph> glyph(const FontFace& face, uint16_t glyph_id, std::span<const int16_t> coords);
  // The image of the glyph's best strike for `pixels_per_em` when it decodes, else its
  // outline; none when it has neither.
  std::optional<GlyphRepresentation> glyph_rendering_representation(
      const FontFace& face, uint16_t glyph_id, uint16_t pixels_per_em, std::span<const int16_t> coords);

  // Ascender, descender and height at `font_size`; with variations, as the varied face
  // reports them.
  FontMetrics metrics_with_variations(float font_size, const FontVariations& variations) const;
  std::vector<VariationAxis> variation_axes() const;
  size_t cached_glyphs() const { return glyphs_.size(); }

 private:
  Font() = default;
  FontFace new_face() const;
  // The glyph's PNG image in the strike for `ppem` (sbix or CBDT), when the face has one
  // whose header declares no more than a glyph page; with `bytes`, the PNG data is copied
  // into it.
  std::optional<sfnt::StrikeImage> png_strike(const FontFace& face, uint16_t glyph_id,
                                              uint16_t ppem, std::vector<uint8_t>* bytes) const;

  struct Key {
    uint16_t glyph_id;
    uint64_t variations;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };

  std::vector<uint8_t> data_;
  hb_face_t* face_ = nullptr;  // over data_; immutable
  std::optional<sfnt::Directory> dir_;  // over data_
  uint32_t face_index_ = 0;
  uint16_t units_per_em_ = 0;
  FontMetrics metrics_{};
  std::unordered_map<Key, Glyph, KeyHash> glyphs_;
};

}  // namespace canvas
