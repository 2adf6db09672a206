#pragma once
// The canvas's font table and shaping memory: fonts registered from bytes under
// generational ids, and two least-recently-used caches of shaped lines and words.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "canvas/error.h"
#include "canvas/font.h"
#include "canvas/ids.h"
#include "canvas/lru_cache.h"
#include "canvas/text_settings.h"
#include "common/borrow_flag.h"
#include "common/slot_map.h"

struct hb_buffer_t;
struct UBreakIterator;

namespace canvas {

// Cache key of a shaped line or word: every field compared, FNV-1a over them in order.
struct ShapingId {
  uint32_t size = 0;        // font size x 10, truncated and saturated
  uint64_t text_hash = 0;   // the text's bytes, 0xFF, and the maximum width when given
  std::array<std::optional<FontId>, TextSettings::max_fonts> font_ids{};
  uint64_t variations_hash = 0;
  uint32_t letter_spacing = 0;  // bits of the f32: spacings shape and measure apart

  // The key of `text` under the settings, with the maximum width when one is given.
  static ShapingId make(const TextSettings& settings, std::string_view text,
                        std::optional<float> max_width);
  friend bool operator==(const ShapingId&, const ShapingId&) = default;
};
struct ShapingIdHash {
  size_t operator()(const ShapingId& id) const;
};

struct ShapedGlyph {
  size_t cluster = 0;  // byte index of the cluster's start in the text
  FontId font_id{};
  float x = 0.0f, y = 0.0f;  // origin after layout
  float width = 0.0f, height = 0.0f;  // outline box at the font size
  float advance_x = 0.0f, advance_y = 0.0f;
  float offset_x = 0.0f, offset_y = 0.0f;
  char32_t character = 0;
  uint16_t glyph_id = 0;
};

struct ShapedWord {
  std::vector<ShapedGlyph> glyphs;
  float width = 0.0f;  // advances plus letter spacing
};

struct TextMetrics {
  std::vector<ShapedGlyph> glyphs;  // visual order
  size_t end_index = 0;             // where shaping stopped; a wrap's next line starts here
  float x = 0.0f, y = 0.0f;         // left edge after alignment, top of the glyph boxes
  float width = 0.0f, height = 0.0f;
};

class TextContext {
 public:
  static constexpr size_t default_cache_capacity = 1000;

  TextContext();
  ~TextContext();
  TextContext(const TextContext&) = delete;
  TextContext& operator=(const TextContext&) = delete;

  // Registers a copy of the bytes (face 0); InvalidFontData for bytes that hold no font.
  // Empties the shaped-words cache either way.
  Result<FontId> add_font_mem(std::span<const uint8_t> bytes);
  Result<FontId> add_font_mem_with_index(std::span<const uint8_t> bytes, uint32_t face_index);

  const Font* font(FontId id) const { return fonts_.get(id.key); }
  Font* font_mut(FontId id) { return fonts_.get(id.key); }
  // The font's metrics at the size with the variations; NoFontAvailable for a dead id.
  Result<FontMetrics> measure_font(FontId id, float font_size, const FontVariations& variations) const;
  Result<std::vector<VariationAxis>> font_variation_axes(FontId id) const;

  void resize_shaping_run_cache(size_t capacity) { runs_.resize(capacity); }
  void resize_shaped_words_cache(size_t capacity) { words_.resize(capacity); }
  // Empties the shaped-words cache.
  void clear_caches() { words_.clear(); }

  size_t font_count() const { return fonts_.size(); }
  // Registered fonts in registration order.
  const std::vector<FontId>& font_ids() const { return order_; }
  size_t cached_runs() const { return runs_.size(); }
  size_t cached_words() const { return words_.size(); }

  // Held by every operation that changes the context.
  common::BorrowFlag& borrow() { return borrow_; }

 private:
  friend class Shaper;
  using WordResult = std::variant<ShapedWord, ErrorKind>;

  common::SlotMap<Font> fonts_;
  std::vector<FontId> order_;
  LruCache<ShapingId, TextMetrics, ShapingIdHash> runs_{default_cache_capacity};
  LruCache<ShapingId, WordResult, ShapingIdHash> words_{default_cache_capacity};
  common::BorrowFlag borrow_;
  // Reused by shaping: a HarfBuzz buffer and ICU line and character break iterators.
  hb_buffer_t* buffer_ = nullptr;
  UBreakIterator* line_breaks_ = nullptr;
  UBreakIterator* graphemes_ = nullptr;
};

namespace text {
// The settings' variations normalized by their first font when it is live and they set
// any axis; otherwise empty. Text drawing applies them to every font of the text.
std::vector<int16_t> normalize_variations(const TextContext& context, const TextSettings& settings);
}  // namespace text

namespace textlayout {
// Shapes `text` into positioned glyphs at (x, y) under the settings: bidirectional runs
// in visual order, words between line-break opportunities, stopping before the first word
// that overflows `max_width` when one is given.
Result<TextMetrics> shape(float x, float y, TextContext& context, const TextSettings& settings,
                          std::string_view text, std::optional<float> max_width);
}  // namespace textlayout

}  // namespace canvas
