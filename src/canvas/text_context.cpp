/*
 * Registers fonts under slot keys and builds the keys by which shaped lines and words are cached.
 * ShapingId::make reduces the text and its settings to a key and ShapingIdHash folds that key into
 * a table hash, so a new setting that affects shaping has to reach both. Adding a font changes the
 * tables under the borrow flag, while the queries look a font up by id and answer a dead id with
 * an error or an empty result.
 */
#include "canvas/text_context.h"

#include <hb.h>
#include <unicode/ubrk.h>

#include <bit>
#include <cstring>

#include "common/hash.h"
#include "common/numeric.h"

namespace canvas {

namespace {

void write_bytes(common::Fnv1a64& h, std::string_view text) {
  h.write(std::as_bytes(std::span(text.data(), text.size())));
}

}  // namespace

ShapingId ShapingId::make(const TextSettings& settings, std::string_view text,
                          std::optional<float> max_width) {
  ShapingId id;
  // Tenths of a unit are kept: 16.01 and 16.09 both become 160 and share a key.
  id.size = common::saturating_cast<uint32_t>(settings.font_size * 10.0f);
  common::Fnv1a64 h;
  write_bytes(h, text);
  // 0xFF cannot occur in UTF-8, so the width bytes that may follow cannot be mistaken for more
  // text.
  const std::byte end[1] = {std::byte{0xFF}};
  h.write(end);
  if (max_width)
    h.write_u32(static_cast<uint32_t>(common::saturating_cast<int32_t>(*max_width)));
  id.text_hash = h.finish();
  id.font_ids = settings.font_ids;
  id.variations_hash = settings.font_variations.hash();
  id.letter_spacing = std::bit_cast<uint32_t>(settings.letter_spacing);
  return id;
}

size_t ShapingIdHash::operator()(const ShapingId& id) const {
  common::Fnv1a64 h;
  h.write_u32(id.size);
  h.write_u64(id.text_hash);
  for (const std::optional<FontId>& f : id.font_ids) {
    // The presence flag keeps slot positions apart: without it {A, none} and {none, A} would feed
    // the same bytes.
    h.write_u32(f ? 1 : 0);
    if (f) {
      h.write_u32(f->key.index);
      h.write_u32(f->key.version);
    }
  }
  h.write_u64(id.variations_hash);
  h.write_u32(id.letter_spacing);
  return h.finish();
}

TextContext::TextContext() = default;

TextContext::~TextContext() {
  if (buffer_) hb_buffer_destroy(buffer_);
  if (line_breaks_) ubrk_close(line_breaks_);
  if (graphemes_) ubrk_close(graphemes_);
}

Result<FontId> TextContext::add_font_mem(std::span<const uint8_t> bytes) {
  return add_font_mem_with_index(bytes, 0);
}

Result<FontId> TextContext::add_font_mem_with_index(std::span<const uint8_t> bytes,
                                                    uint32_t face_index) {
  auto guard = borrow_.borrow_mut();
  words_.clear();
  // The font gets its own copy of the bytes, so the caller's span need not outlive the call.
  Result<Font> font = Font::make(std::vector<uint8_t>(bytes.begin(), bytes.end()), face_index);
  if (!font) return font.error();
  const std::optional<common::SlotKey> key = fonts_.insert(std::move(font).value());
  if (!key) return ErrorKind(ErrorKind::GeneralError, "the font table is full");
  order_.push_back(FontId{*key});
  return FontId{*key};
}

Result<FontMetrics> TextContext::measure_font(FontId id, float font_size,
                                              const FontVariations& variations) const {
  const Font* f = font(id);
  if (!f) return ErrorKind::NoFontAvailable;
  return f->metrics_with_variations(font_size, variations);
}

Result<std::vector<VariationAxis>> TextContext::font_variation_axes(FontId id) const {
  const Font* f = font(id);
  if (!f) return ErrorKind::NoFontAvailable;
  return f->variation_axes();
}

namespace text {

std::vector<int16_t> normalize_variations(const TextContext& context, const TextSettings& settings) {
  if (settings.font_variations.empty() || !settings.font_ids[0]) return {};
  const Font* f = context.font(*settings.font_ids[0]);
  if (!f) return {};
  return f->normalize_variations(settings.font_variations);
}

}  // namespace text

}  // namespace canvas
