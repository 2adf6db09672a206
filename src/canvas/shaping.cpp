// Shaping a string into positioned glyphs: bidirectional runs, words between line-break
// opportunities (none inside a number and its unit), font fallback per word, the
// line-width rule and the final layout.

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>

#include "canvas/no_break.h"
#include "canvas/text_context.h"
#include "common/utf8.h"

namespace canvas {

namespace {

// The Unicode White_Space characters.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// An empty list counts as white space too, since all_of holds for no elements.
bool all_white_space(const std::vector<ShapedGlyph>& glyphs) {
  return std::all_of(glyphs.begin(), glyphs.end(),
                     [](const ShapedGlyph& g) { return is_white_space(g.character); });
}

// Byte offsets where characters start in `text`, and the text's end.
std::vector<bool> char_starts(std::string_view text) {
  // One entry more than there are bytes, so the end offset can be looked up like the others. For
  // "é" followed by "a" the entries are true, false, true, true.
  std::vector<bool> starts(text.size() + 1, false);
  for (size_t i = 0; i < text.size();) {
    starts[i] = true;
    i += common::utf8::decode_at(text, i).length;
  }
  starts[text.size()] = true;
  return starts;
}

// Every boundary the break iterator reports over `text`, as byte offsets (the end too).
void breaks(UBreakIterator* it, std::string_view text, std::vector<size_t>& out) {
  UErrorCode err = U_ZERO_ERROR;
  // A UText over UTF-8 reports positions in bytes, so the boundaries need no mapping back from
  // UTF-16.
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  ubrk_setUText(it, ut, &err);
  if (U_SUCCESS(err)) {
    for (int32_t p = ubrk_first(it); p != UBRK_DONE; p = ubrk_next(it))
      if (p > 0) out.push_back(static_cast<size_t>(p));
  }
  utext_close(ut);
  // After an ICU error this leaves the whole text as one piece. Callers pass an empty `out`,
  // because a last entry left over from another text could be taken for this text's end.
  if (out.empty() || out.back() != text.size()) out.push_back(text.size());
}

// `slot` is the context's own pointer: the iterator is opened on first use and then reused, with
// breaks() giving it new text each time.
UBreakIterator* open_breaks(UBreakIterator*& slot, UBreakIteratorType type) {
  if (!slot) {
    UErrorCode err = U_ZERO_ERROR;
    slot = ubrk_open(type, "", nullptr, 0, &err);
  }
  return slot;
}

}  // namespace

// Shapes one text under one settings record with the context's fonts and caches.
class Shaper {
 public:
  Shaper(TextContext& ctx, const TextSettings& settings, std::optional<float> max_width)
      : ctx_(ctx), settings_(settings), max_width_(max_width) {
    if (!ctx_.buffer_) ctx_.buffer_ = hb_buffer_create();
  }

  // The line from the run cache, built on a miss, laid out at (x, y).
  Result<TextMetrics> shape(float x, float y, std::string_view text);

 private:
  // Chooses the glyphs of one line and its width, without positions, so that the result can be
  // cached apart from x and y.
  TextMetrics run(std::string_view text);
  Result<TextMetrics> layout(float x, float y, const TextMetrics& run);

  using WordResult = TextContext::WordResult;

  // The word from the cache, shaped with font fallback on a miss.
  WordResult word(std::string_view word, bool rtl);
  WordResult shape_with_fallback(std::string_view word, bool rtl);
  // Shapes with one font; `missing` tells whether a glyph was not covered.
  ShapedWord shape_word(FontId id, Font& font, std::string_view word, bool rtl, bool& missing);
  Result<FontMetrics> fallback_metrics() const;

  TextContext& ctx_;
  // Held by reference, so the settings must outlive the Shaper.
  const TextSettings& settings_;
  // No value means no limit on the line width.
  std::optional<float> max_width_;
};

// Shapes into the context's one buffer, which is cleared first. Clusters come out as byte offsets
// inside `word`; run() shifts them to offsets in the text.
ShapedWord Shaper::shape_word(FontId id, Font& font, std::string_view word, bool rtl, bool& missing) {
  const FontFace face = font.face_with_variations(settings_.font_variations);
  const std::vector<int16_t> coords = face.normalized_coords();
  hb_buffer_t* buf = ctx_.buffer_;
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, word.data(), static_cast<int>(word.size()), 0, static_cast<int>(word.size()));
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(face.hb(), buf, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buf, &count);

  // Turns font units into text units: at size 20 with 1000 units per em, an advance of 500 becomes
  // 10.
  const float scale = settings_.font_size / static_cast<float>(font.units_per_em());
  ShapedWord out;
  missing = false;
  size_t at = 0;
  for (unsigned int i = 0; i < count && at < word.size(); ++i) {
    const common::utf8::Decoded ch = common::utf8::decode_at(word, at);
    at += ch.length;
    ShapedGlyph g;
    // An id that does not fit 16 bits becomes glyph 0, which counts as missing below and sends the
    // word on to the next font.
    g.glyph_id = infos[i].codepoint > 65535 ? 0 : static_cast<uint16_t>(infos[i].codepoint);
    g.cluster = infos[i].cluster;
    g.font_id = id;
    g.character = ch.c;
    if (const std::optional<Glyph> glyph = font.glyph(face, g.glyph_id, coords)) {
      g.width = glyph->metrics.width * scale;
      g.height = glyph->metrics.height * scale;
    }
    g.advance_x = static_cast<float>(positions[i].x_advance) * scale;
    g.advance_y = static_cast<float>(positions[i].y_advance) * scale;
    g.offset_x = static_cast<float>(positions[i].x_offset) * scale;
    g.offset_y = static_cast<float>(positions[i].y_offset) * scale;
    // Letter spacing goes into the width but not into advance_x, so code that walks the glyphs, as
    // layout() does, has to add it again.
    out.width += g.advance_x + settings_.letter_spacing;
    missing = missing || g.glyph_id == 0;
    out.glyphs.push_back(g);
  }
  return out;
}

// Takes the first font that covers the whole word, so one uncovered character moves the entire
// word to another font. The settings' fonts are tried first, then the context's fonts in order.
TextContext::WordResult Shaper::shape_with_fallback(std::string_view word, bool rtl) {
  bool missing = false;
  for (const std::optional<FontId>& id : settings_.font_ids) {
    // The first empty slot ends the list, while an id without a font behind it is only skipped.
    if (!id) break;
    Font* font = ctx_.fonts_.get(id->key);
    if (!font) continue;
    ShapedWord w = shape_word(*id, *font, word, rtl, missing);
    if (!missing) return w;
  }
  for (const FontId id : ctx_.order_) {
    ShapedWord w = shape_word(id, *ctx_.fonts_.get(id.key), word, rtl, missing);
    if (!missing) return w;
  }
  if (ctx_.order_.empty()) return ErrorKind(ErrorKind::NoFontAvailable);
  // No font covers the word, so it is shaped with the first font anyway and the uncovered
  // characters show as glyph 0.
  return shape_word(ctx_.order_[0], *ctx_.fonts_.get(ctx_.order_[0].key), word, rtl, missing);
}

TextContext::WordResult Shaper::word(std::string_view text, bool rtl) {
  const ShapingId key = ShapingId::make(settings_, text, max_width_);
  if (WordResult* cached = ctx_.words_.get(key)) return *cached;
  WordResult shaped = shape_with_fallback(text, rtl);
  // A failure is stored like a success, so a repeated word does not search the fonts again.
  ctx_.words_.put(key, shaped);
  return shaped;
}

// Goes through the first paragraph's bidi runs in visual order, cuts each into words and adds
// words until the width limit is hit. Clusters and end_index are byte offsets in `text`.
TextMetrics Shaper::run(std::string_view text) {
  TextMetrics out;
  out.glyphs.reserve(text.size());
  if (text.empty()) return out;

  // UTF-16 for the bidi analysis, each unit mapped back to its character's first byte.
  std::vector<UChar> u16;
  // One entry for each UTF-16 unit plus one for the end, so a run's limit can be looked up too.
  // For "a" followed by U+1F600 the entries are 0, 1, 1, 5.
  std::vector<size_t> byte_of;
  u16.reserve(text.size());
  byte_of.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size();) {
    const common::utf8::Decoded d = common::utf8::decode_at(text, i);
    if (d.c >= 0x10000) {
      // Characters from U+10000 up take a surrogate pair: U+1F600 gives 0xF600 after the
      // subtraction, hence 0xD83D and 0xDE00. Both units map to the same byte.
      u16.push_back(static_cast<UChar>(0xD800 + ((d.c - 0x10000) >> 10)));
      u16.push_back(static_cast<UChar>(0xDC00 + ((d.c - 0x10000) & 0x3FF)));
      byte_of.push_back(i);
    } else {
      u16.push_back(static_cast<UChar>(d.c));
    }
    byte_of.push_back(i);
    i += d.length;
  }
  byte_of.push_back(text.size());
  const std::vector<bool> starts = char_starts(text);

  UErrorCode err = U_ZERO_ERROR;
  const int32_t len16 = static_cast<int32_t>(u16.size());
  UBiDi* para = ubidi_openSized(len16, 0, &err);
  UBiDi* line = ubidi_openSized(len16, 0, &err);
  // The base direction is fixed to left to right and not taken from the first strong character.
  ubidi_setPara(para, u16.data(), len16, UBIDI_LTR, nullptr, &err);
  int32_t p_start = 0, p_limit = 0;
  if (U_SUCCESS(err) && ubidi_countParagraphs(para) > 0)
    ubidi_getParagraphByIndex(para, 0, &p_start, &p_limit, nullptr, &err);
  ubidi_setLine(para, p_start, p_limit, line, &err);
  // After an ICU error there are no runs, and the result is an empty line of width 0.
  const int32_t runs = U_SUCCESS(err) ? ubidi_countRuns(line, &err) : 0;

  float line_width = 0.0f;
  size_t pos = 0;
  bool first_word = true;
  bool line_break = false;
  std::vector<size_t> cuts;
  std::vector<std::vector<ShapedGlyph>> words;
  const float spacing = settings_.letter_spacing;

  for (int32_t r = 0; r < runs && !line_break; ++r) {
    int32_t l_start = 0, l_length = 0;
    ubidi_getVisualRun(line, r, &l_start, &l_length);
    const int32_t u_start = p_start + l_start, u_end = u_start + l_length;
    if (l_length <= 0 || u_start < 0 || u_end > len16) continue;
    const size_t start = byte_of[u_start], end = byte_of[u_end];
    // Offsets that would split a character are refused before substr uses them.
    if (end <= start || end > text.size() || !starts[start] || !starts[end]) continue;
    const bool rtl = (ubidi_getLevelAt(line, l_start) & 1) != 0;
    pos = start;
    const std::string_view run_text = text.substr(start, end - start);

    cuts.clear();
    breaks(open_breaks(ctx_.line_breaks_, UBRK_LINE), run_text, cuts);
    bool prev_ws = false;
    for (size_t i = 0; i < run_text.size();) {
      const common::utf8::Decoded d = common::utf8::decode_at(run_text, i);
      const bool ws = is_white_space(d.c);
      // Cutting where white space begins or ends makes a space a word of its own. "abc def" has
      // line breaks at 4 and 7 and changes at 3 and 4, so after sorting and removing duplicates
      // the cuts are 3, 4 and 7.
      if (i > 0 && ws != prev_ws) cuts.push_back(i);
      prev_ws = ws;
      i += d.length;
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // A number keeps its unit: no word ends inside "150 m/s".
    for (const NoBreakSpan& span : no_break_spans(run_text)) {
      // Cuts exactly on a span's begin or end stay, so a span from 3 to 10 loses 6 and 7 but is
      // still parted from its neighbours.
      cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
                                [&](size_t c) { return c > span.begin && c < span.end; }),
                 cuts.end());
    }

    words.clear();
    const auto append = [&](std::vector<ShapedGlyph> glyphs, size_t length) {
      // The word's clusters start at 0 and `pos` is still the word's first byte here, so it may
      // advance only after this shift.
      for (ShapedGlyph& g : glyphs) g.cluster += pos;
      words.push_back(std::move(glyphs));
      pos += length;
      first_word = false;
    };
    size_t piece_start = 0;
    for (const size_t cut : cuts) {
      if (line_break) break;
      if (cut <= piece_start || !starts[start + cut]) continue;
      const std::string_view piece = run_text.substr(piece_start, cut - piece_start);
      piece_start = cut;
      const WordResult result = word(piece, rtl);
      const ShapedWord* w = std::get_if<ShapedWord>(&result);
      if (!w) {
        // A word that could not be shaped adds no glyphs, but its bytes still count, which keeps
        // the clusters of later words right.
        pos += piece.size();
        continue;
      }
      // The comparison is strict: a word that would fill the line exactly already overflows.
      if (!max_width_ || line_width + w->width < *max_width_) {
        line_width += w->width;
        append(w->glyphs, piece.size());
        continue;
      }
      line_break = true;
      if (!first_word) {
        // White space that overflows is kept without its width, so end_index passes it and the
        // next line does not begin with a space.
        if (all_white_space(w->glyphs)) append(w->glyphs, piece.size());
        continue;
      }
      // The first word overflows on its own: place as many grapheme clusters as fit, at
      // least one.
      size_t cluster = w->glyphs.empty() ? 0 : w->glyphs.back().cluster;
      float sum = 0.0f;
      for (const ShapedGlyph& g : w->glyphs) {
        sum += g.advance_x + spacing;
        // Finds the first glyph that reaches the limit; cluster 0 is passed over so that something
        // remains before the split. For "abc" in exactly its own width the sum gets there at "c",
        // so the cluster is 2 and "ab" stays.
        if (sum >= *max_width_ - line_width && g.cluster != 0) {
          cluster = g.cluster;
          break;
        }
      }
      std::vector<size_t> graphemes;
      breaks(open_breaks(ctx_.graphemes_, UBRK_CHARACTER), piece, graphemes);
      size_t split = 0;
      for (size_t b : graphemes)
        if (b <= cluster && b < piece.size()) split = b;
      // No boundary lies at or before the cluster, so the first grapheme is placed even if it is
      // too wide. Without this a caller continuing from end_index would make no progress.
      if (split == 0) split = graphemes.front();
      if (split == 0) continue;
      // The prefix is shaped anew instead of cutting the glyph list, since ligatures and kerning
      // may differ once the following letters are gone.
      const WordResult prefix = word(piece.substr(0, split), rtl);
      const ShapedWord* p = std::get_if<ShapedWord>(&prefix);
      if (!p) continue;
      if (!all_white_space(p->glyphs)) line_width += p->width;
      append(p->glyphs, split);
    }
    // The words were collected in reading order, which the width rule needs, while HarfBuzz
    // already returns the glyphs inside a right-to-left word in visual order. Reversing the list
    // of words completes the visual order.
    if (rtl) std::reverse(words.begin(), words.end());
    for (const std::vector<ShapedGlyph>& w : words) out.glyphs.insert(out.glyphs.end(), w.begin(), w.end());
    out.end_index = pos;
  }
  // The line object refers to the paragraph object's data, so it is closed first.
  ubidi_close(line);
  ubidi_close(para);
  out.width = line_width;
  return out;
}

Result<TextMetrics> Shaper::shape(float x, float y, std::string_view text) {
  const ShapingId key = ShapingId::make(settings_, text, max_width_);
  // The key holds no position, so the same text drawn elsewhere reuses the run and repeats just
  // the layout.
  if (!ctx_.runs_.contains(key)) ctx_.runs_.put(key, run(text));
  const TextMetrics* cached = ctx_.runs_.get(key);
  if (!cached) return ErrorKind::ShapingCacheMiss;
  return layout(x, y, *cached);
}

// Metrics of the first font that resolves, in the same order as shape_with_fallback() but without
// asking whether it covers the text.
Result<FontMetrics> Shaper::fallback_metrics() const {
  const Font* font = nullptr;
  for (const std::optional<FontId>& id : settings_.font_ids) {
    if (!id) break;
    if ((font = ctx_.font(*id))) break;
  }
  if (!font && !ctx_.order_.empty()) font = ctx_.font(ctx_.order_[0]);
  if (!font) return ErrorKind::NoFontAvailable;
  FontMetrics m = font->metrics();
  const float scale = settings_.font_size / static_cast<float>(font->units_per_em());
  m.ascender *= scale;
  m.descender *= scale;
  m.height *= scale;
  return m;
}

// Works on a copy of the run, so the cached entry stays free of positions.
Result<TextMetrics> Shaper::layout(float x, float y, const TextMetrics& run) {
  TextMetrics out;
  out.glyphs = run.glyphs;
  out.end_index = run.end_index;
  out.width = run.width;
  if (settings_.align == Align::Center) x -= 0.5f * run.width;
  if (settings_.align == Align::Right) x -= run.width;

  float ascender = 0.0f, descender = 0.0f;
  for (const ShapedGlyph& g : out.glyphs) {
    const Font* font = ctx_.font(g.font_id);
    if (!font) return ErrorKind::NoFontAvailable;
    const float scale = settings_.font_size / static_cast<float>(font->units_per_em());
    // A line that mixes fonts takes the highest ascender and the lowest descender among them.
    ascender = std::max(ascender, font->metrics().ascender * scale);
    descender = std::min(descender, font->metrics().descender * scale);
  }
  // Fetched even if the glyphs supplied metrics, so empty text also fails when there is no font.
  const Result<FontMetrics> fallback = fallback_metrics();
  if (!fallback) return fallback.error();
  constexpr float tiny = 1.0f / 8388608.0f;  // 2^-23
  if (std::abs(ascender) <= tiny) ascender = fallback.value().ascender;
  if (std::abs(descender) <= tiny) descender = fallback.value().descender;

  float baseline = 0.0f;
  switch (settings_.baseline) {
    case Baseline::Top: baseline = ascender; break;
    case Baseline::Middle:
      // With ascender 15 and descender -5 the baseline lies 5 below y, which centres that span on
      // y.
      baseline = static_cast<float>((double(ascender) + double(descender)) * 0.5);
      break;
    case Baseline::Alphabetic: baseline = 0.0f; break;
    case Baseline::Bottom: baseline = descender; break;
  }

  // top and bottom start at y, so an empty run gets height 0 at y.
  float pen_x = x, pen_y = y, top = y, bottom = y;
  for (ShapedGlyph& g : out.glyphs) {
    g.x = pen_x + g.offset_x;
    // The baseline is rounded to a whole unit before the glyph's own offset is added, so glyphs on
    // one line share the same rounding.
    g.y = std::round(pen_y + baseline) + g.offset_y;
    top = std::min(top, g.y);
    bottom = std::max(bottom, g.y + g.height);
    pen_x += g.advance_x + settings_.letter_spacing;
    pen_y += g.advance_y;
  }
  out.x = x;
  out.y = top;
  out.height = bottom - top;
  return out;
}

namespace textlayout {

Result<TextMetrics> shape(float x, float y, TextContext& context, const TextSettings& settings,
                          std::string_view text, std::optional<float> max_width) {
  // The guard lives until the call returns, as the Shaper changes the context's buffer, break
  // iterators and caches throughout.
  auto guard = context.borrow().borrow_mut();
  return Shaper(context, settings, max_width).shape(x, y, text);
}

}  // namespace textlayout

}  // namespace canvas
