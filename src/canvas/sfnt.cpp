/*
 * Finds the tables of a font, or of one face in a collection, and reads style values and embedded
 * glyph images from them. Directory::read comes first: it hands out a Directory only if each
 * table's range lies inside the data and the required tables are present, and the later lookups
 * build on that. Style and image readers fetch their tables by tag and read big-endian fields at
 * fixed offsets. Nothing is copied: a Directory and the image data refer to the caller's bytes,
 * which must outlive them.
 */
#include "canvas/sfnt.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace canvas::sfnt {

namespace {

// A read past the end gives 0 instead of failing, so a caller that must tell a missing field from
// a zero one has to check the size itself.
uint16_t u16(std::span<const uint8_t> d, size_t at) {
  return at + 2 <= d.size() ? uint16_t(d[at] << 8 | d[at + 1]) : 0;
}
int16_t i16(std::span<const uint8_t> d, size_t at) { return static_cast<int16_t>(u16(d, at)); }
uint32_t u32(std::span<const uint8_t> d, size_t at) {
  return at + 4 <= d.size() ? uint32_t(u16(d, at)) << 16 | u16(d, at + 2) : 0;
}

bool known_version(uint32_t v) {
  return v == 0x00010000u || v == tag("OTTO") || v == tag("true");
}

}  // namespace

std::optional<Directory> Directory::read(std::span<const uint8_t> data, uint32_t face_index) {
  if (data.size() < 12) return std::nullopt;
  size_t start = 0;
  if (u32(data, 0) == tag("ttcf")) {
    const uint32_t count = u32(data, 8);
    if (face_index >= count || 12 + size_t{count} * 4 > data.size()) return std::nullopt;
    // One 32-bit offset per face follows the 12-byte collection header, so the offset of face 2 is
    // at byte 20.
    start = u32(data, 12 + size_t{face_index} * 4);
  } else if (face_index != 0) {
    return std::nullopt;
  }
  // start is compared with the size first, because the unsigned subtraction would otherwise wrap.
  if (start > data.size() || data.size() - start < 12 || !known_version(u32(data, start)))
    return std::nullopt;
  const size_t tables = u16(data, start + 4);
  const size_t records = start + 12;
  if (records + tables * 16 > data.size()) return std::nullopt;

  Directory dir;
  dir.data_ = data;
  dir.records_ = data.subspan(records, tables * 16);
  for (size_t i = 0; i < tables; ++i) {
    // Offsets count from the start of the data even for a face in a collection. The sum is taken
    // in 64 bits so that two 32-bit values cannot wrap, and table() cuts its spans relying on this
    // check.
    const uint64_t offset = u32(dir.records_, i * 16 + 8);
    const uint64_t length = u32(dir.records_, i * 16 + 12);
    if (offset + length > data.size()) return std::nullopt;
  }
  const auto head = dir.table(tag("head"));
  const auto maxp = dir.table(tag("maxp"));
  if (head.size() < 54 || u32(head, 12) != 0x5F0F3CF5u || maxp.size() < 6) return std::nullopt;
  // read_style reads hhea without a size check of its own and depends on this one.
  if (dir.table(tag("hhea")).size() < 36 || dir.table(tag("hmtx")).empty() ||
      dir.table(tag("cmap")).empty())
    return std::nullopt;
  // sbix is not counted: a font with neither outlines nor the CBDT and CBLC pair is refused.
  const bool outlines = (!dir.table(tag("glyf")).empty() && !dir.table(tag("loca")).empty()) ||
                        !dir.table(tag("CFF ")).empty() || !dir.table(tag("CFF2")).empty();
  const bool bitmaps = !dir.table(tag("CBDT")).empty() && !dir.table(tag("CBLC")).empty();
  if (!outlines && !bitmaps) return std::nullopt;
  dir.units_per_em_ = u16(head, 18);
  dir.glyph_count_ = u16(maxp, 4);
  if (dir.units_per_em_ < 16 || dir.units_per_em_ > 16384 || dir.glyph_count_ == 0)
    return std::nullopt;
  return dir;
}

std::span<const uint8_t> Directory::table(uint32_t t) const {
  // The first record with the tag wins. A missing table and a zero-length one both come back as an
  // empty span.
  for (size_t i = 0; i + 16 <= records_.size(); i += 16) {
    if (u32(records_, i) != t) continue;
    return data_.subspan(u32(records_, i + 8), u32(records_, i + 12));
  }
  return {};
}

Style read_style(const Directory& dir) {
  Style s;
  const auto hhea = dir.table(tag("hhea"));
  s.ascender = i16(hhea, 4);
  s.descender = i16(hhea, 6);
  // 78 bytes cover all the fields read below, the last of them at 70. A shorter table leaves the
  // defaults and the hhea metrics in place.
  if (const auto os2 = dir.table(tag("OS/2")); os2.size() >= 78) {
    s.weight = u16(os2, 4);
    const uint16_t width = u16(os2, 6);
    s.width = width >= 1 && width <= 9 ? width : 5;
    const uint16_t selection = u16(os2, 62);
    s.italic = selection & 1u;
    s.bold = selection & (1u << 5);
    s.oblique = selection & (1u << 9);
    if (selection & (1u << 7)) {  // USE_TYPO_METRICS
      s.ascender = i16(os2, 68);
      s.descender = i16(os2, 70);
    }
  }
  // The angle is signed 16.16 fixed point, so the cast must come before the division: 0xFFF40000
  // gives -12, not 65524.
  if (const auto post = dir.table(tag("post")); post.size() >= 8)
    s.italic_angle = static_cast<float>(static_cast<int32_t>(u32(post, 4))) / 65536.0f;
  s.variable = !dir.table(tag("fvar")).empty();
  return s;
}

namespace {

// Strikes are chosen as the shaper's colour lookup chooses them: the smallest at least as
// large as asked, else the largest.
bool better_strike(uint16_t asked, uint16_t ppem, uint16_t best) {
  // The first half moves down to a smaller strike that still suffices, the second moves up while
  // the best is too small. Asked for 32 with strikes 20, 64 and 40, the choice goes from 20 to 64
  // to 40. Callers take the first strike unconditionally to have a starting value.
  return (asked <= ppem && ppem < best) || (asked > best && ppem > best);
}

std::optional<StrikeImage> sbix_image(const Directory& dir, uint16_t glyph_id,
                                      uint16_t pixels_per_em) {
  const auto sbix = dir.table(tag("sbix"));
  const uint32_t strikes = u32(sbix, 4);
  if (sbix.size() < 8 || glyph_id >= dir.glyph_count() || size_t{strikes} * 4 + 8 > sbix.size())
    return std::nullopt;
  size_t best = 0;
  uint16_t best_ppem = 0;
  for (uint32_t i = 0; i < strikes; ++i) {
    const size_t at = u32(sbix, 8 + size_t{i} * 4);
    const uint16_t ppem = u16(sbix, at);
    if (i == 0 || better_strike(pixels_per_em, ppem, best_ppem)) best = at, best_ppem = ppem;
  }
  if (strikes == 0) return std::nullopt;
  // An offset past the table gives an empty strike, which the size check below rejects.
  const auto strike = best < sbix.size() ? sbix.subspan(best) : std::span<const uint8_t>{};
  // Four bytes of strike header, then one offset more than there are glyphs, because a glyph's
  // data ends where the next one's begins.
  const size_t offsets = 4 + size_t{dir.glyph_count() + 1u} * 4;
  if (strike.size() < offsets) return std::nullopt;
  uint16_t glyph = glyph_id;
  for (int hop = 0; hop < 2; ++hop) {  // one 'dupe' reference is followed
    const uint32_t begin = u32(strike, 4 + size_t{glyph} * 4);
    const uint32_t end = u32(strike, 8 + size_t{glyph} * 4);
    if (end < begin + 8 || end > strike.size()) return std::nullopt;
    StrikeImage image;
    image.x = i16(strike, begin);
    image.y = i16(strike, begin + 2);
    image.format = u32(strike, begin + 4);
    image.pixels_per_em = best_ppem;
    image.data = strike.subspan(begin + 8, end - begin - 8);
    if (image.format == tag("dupe")) {
      // The data of a 'dupe' is the id of the glyph to use instead. If that one is a 'dupe' too,
      // the loop runs out and there is no image.
      glyph = u16(image.data, 0);
      if (glyph >= dir.glyph_count()) return std::nullopt;
      continue;
    }
    if (const auto size = png_size(image.data)) std::tie(image.width, image.height) = *size;
    return image;
  }
  return std::nullopt;
}

// The glyph's image in CBDT through the chosen CBLC strike: index subtable formats 1 and 3
// (the ones the shaper's colour lookup serves), image formats 17 and 18 (PNG with small or
// big metrics). The other formats draw from the outline.
std::optional<StrikeImage> cbdt_image(const Directory& dir, uint16_t glyph_id,
                                      uint16_t pixels_per_em) {
  const auto cblc = dir.table(tag("CBLC"));
  const auto cbdt = dir.table(tag("CBDT"));
  const uint32_t strikes = u32(cblc, 4);
  // Strike records of 48 bytes follow the 8-byte header; this check covers the direct indexing of
  // the ppem bytes below.
  if (cblc.size() < 8 || cbdt.empty() || strikes == 0 || 8 + size_t{strikes} * 48 > cblc.size())
    return std::nullopt;
  size_t strike = 0;
  uint16_t best_ppem = 0;
  for (uint32_t i = 0; i < strikes; ++i) {
    const size_t at = 8 + size_t{i} * 48;
    const uint16_t ppem = std::max(cblc[at + 44], cblc[at + 45]);  // ppem x, ppem y
    if (i == 0 || better_strike(pixels_per_em, ppem, best_ppem)) strike = at, best_ppem = ppem;
  }
  // Only the chosen strike is searched, so a glyph outside its range has no image even if another
  // strike holds it.
  if (glyph_id < u16(cblc, strike + 40) || glyph_id > u16(cblc, strike + 42)) return std::nullopt;

  // The index subtable that holds the glyph, and the glyph's bytes in CBDT.
  const size_t array = u32(cblc, strike);
  const uint32_t subtables = u32(cblc, strike + 8);
  for (uint32_t i = 0; i < subtables; ++i) {
    const size_t entry = array + size_t{i} * 8;
    if (entry + 8 > cblc.size()) return std::nullopt;
    if (glyph_id < u16(cblc, entry) || glyph_id > u16(cblc, entry + 2)) continue;
    // The array offset counts from the start of CBLC, but a subtable's offset counts from the
    // array.
    const size_t header = array + u32(cblc, entry + 4);
    const size_t k = glyph_id - u16(cblc, entry);
    const uint16_t image_format = u16(cblc, header + 2);
    const size_t data = u32(cblc, header + 4);
    size_t begin = 0, end = 0;
    // Format 1 stores 32-bit offsets and format 3 16-bit ones. Glyph k runs from entry k to entry
    // k + 1, so both must be in the table: for k = 2 in format 3 they lie at header + 12 and
    // header + 14, ending at header + 16.
    switch (u16(cblc, header)) {
      case 1:
        if (header + 16 + k * 4 > cblc.size()) return std::nullopt;
        begin = data + u32(cblc, header + 8 + k * 4);
        end = data + u32(cblc, header + 12 + k * 4);
        break;
      case 3:
        if (header + 12 + k * 2 > cblc.size()) return std::nullopt;
        begin = data + u16(cblc, header + 8 + k * 2);
        end = data + u16(cblc, header + 10 + k * 2);
        break;
      default:
        return std::nullopt;
    }
    if (end <= begin || end > cbdt.size()) return std::nullopt;
    const auto glyph = cbdt.subspan(begin, end - begin);
    // Small metrics: height, width, bearing x, bearing y, advance; big metrics add the
    // vertical bearings and advance. The bearing y is the image's top.
    size_t metrics = 0;
    if (image_format == 17) metrics = 5;
    else if (image_format == 18) metrics = 8;
    else return std::nullopt;
    if (glyph.size() < metrics + 4) return std::nullopt;
    const size_t length = u32(glyph, metrics);
    // The size check above keeps this subtraction from wrapping.
    if (length > glyph.size() - metrics - 4) return std::nullopt;
    StrikeImage image;
    image.x = static_cast<int8_t>(glyph[2]);
    image.format = tag("png ");
    image.pixels_per_em = best_ppem;
    image.data = glyph.subspan(metrics + 4, length);
    if (const auto size = png_size(image.data)) std::tie(image.width, image.height) = *size;
    // Subtracting the height turns the top edge into the bottom one: a top of 100 with height 128
    // gives -28. The height comes from the PNG header, so png_size has to run first; it stays at
    // its default if that fails.
    image.y = static_cast<int16_t>(static_cast<int8_t>(glyph[3]) -
                                   static_cast<int32_t>(std::min<uint32_t>(image.height, 0x7FFF)));
    return image;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StrikeImage> strike_image(const Directory& dir, uint16_t glyph_id,
                                        uint16_t pixels_per_em) {
  // An sbix image wins over a CBDT one, and CBDT is tried whenever sbix yields nothing for the
  // glyph.
  if (auto image = sbix_image(dir, glyph_id, pixels_per_em)) return image;
  return cbdt_image(dir, glyph_id, pixels_per_em);
}

std::optional<std::pair<uint32_t, uint32_t>> png_size(std::span<const uint8_t> png) {
  static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The 8-byte signature, the chunk's length and type, then width and height take exactly 24
  // bytes. Nothing after them is looked at, so a result does not mean the image decodes.
  if (png.size() < 24) return std::nullopt;
  for (size_t i = 0; i < 8; ++i)
    if (png[i] != signature[i]) return std::nullopt;
  if (u32(png, 12) != tag("IHDR")) return std::nullopt;
  return std::pair{u32(png, 16), u32(png, 20)};
}

}  // namespace canvas::sfnt
