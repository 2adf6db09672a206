#pragma once
// Small readers of sfnt font files: the check that bytes hold a usable face, the style
// and vertical metrics of OS/2, hhea and post, and the PNG strikes of sbix and CBDT/CBLC.

#include <cstdint>
#include <optional>
#include <span>

namespace canvas::sfnt {

constexpr uint32_t tag(const char (&four)[5]) {
  return uint32_t(uint8_t(four[0])) << 24 | uint32_t(uint8_t(four[1])) << 16 |
         uint32_t(uint8_t(four[2])) << 8 | uint32_t(uint8_t(four[3]));
}

// The tables of one face, each a slice of the file checked to lie inside it.
class Directory {
 public:
  // The face at `face_index` (of a collection, or 0 for a single face) when the bytes
  // hold a known sfnt version, a table directory inside the file, the tables head, hhea,
  // maxp, hmtx and cmap with a glyph source (glyf and loca, CFF, CFF2, or CBDT and CBLC),
  // a sane units-per-em and at least one glyph.
  static std::optional<Directory> read(std::span<const uint8_t> data, uint32_t face_index);

  // The table's bytes; empty when the face has no such table.
  std::span<const uint8_t> table(uint32_t tag) const;
  uint16_t glyph_count() const { return glyph_count_; }
  uint16_t units_per_em() const { return units_per_em_; }

 private:
  std::span<const uint8_t> data_;
  std::span<const uint8_t> records_;  // 16 bytes a table
  uint16_t glyph_count_ = 0;
  uint16_t units_per_em_ = 0;
};

// What the face says of its style and vertical metrics, in font units.
struct Style {
  int16_t ascender = 0;   // OS/2 typo ascender under USE_TYPO_METRICS, else hhea's
  int16_t descender = 0;  // likewise, negative below the baseline
  uint16_t weight = 400;  // OS/2 weight class; 400 without OS/2
  uint16_t width = 5;     // OS/2 width class 1 to 9; 5 when absent or out of range
  bool italic = false;    // fsSelection ITALIC
  bool bold = false;      // fsSelection BOLD
  bool oblique = false;   // fsSelection OBLIQUE
  float italic_angle = 0.0f;  // post, degrees
  bool variable = false;      // the face has an fvar table
};
Style read_style(const Directory& dir);

// One glyph's image in a bitmap strike.
struct StrikeImage {
  int16_t x = 0;  // left of the image from the glyph origin, pixels
  int16_t y = 0;  // bottom of the image from the baseline, pixels
  uint32_t width = 0, height = 0;  // from the PNG header; 0 for other formats
  uint16_t pixels_per_em = 0;      // of the strike
  uint32_t format = 0;             // graphic type tag, 'png ' for PNG
  std::span<const uint8_t> data;   // the encoded image
};
// The glyph's image in the strike chosen for `pixels_per_em`: the smallest strike at
// least that large, else the largest; from sbix, else from CBDT/CBLC (index formats 1 and
// 3, image formats 17 and 18). None without such a table or image.
std::optional<StrikeImage> strike_image(const Directory& dir, uint16_t glyph_id,
                                        uint16_t pixels_per_em);

// Width and height from a PNG's IHDR chunk; none when the bytes do not start as a PNG.
std::optional<std::pair<uint32_t, uint32_t>> png_size(std::span<const uint8_t> png);

}  // namespace canvas::sfnt
