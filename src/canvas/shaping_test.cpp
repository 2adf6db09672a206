// Shaping and line layout: words and runs, the line-width rule, bidi order, font
// fallback, both caches and their keys, alignment and baselines, and canvas measuring.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "canvas/text_context.h"
#include "canvas/text_test_util.h"

namespace shaping_test {

namespace {

using namespace canvas;
using canvas::testing::TextCanvas;

// GoogleTest builds a new fixture for each test, so the cache counts below include just what that
// test has shaped.
class Shaping : public ::testing::Test {
 protected:
  Result<TextMetrics> shape(std::string_view text, std::optional<float> max_width = std::nullopt,
                            float x = 0, float y = 0) {
    return textlayout::shape(x, y, t.context(), settings, text, max_width);
  }
  // Measures without a limit. The call goes through both caches, so it can add entries that a
  // later count sees.
  float width(std::string_view text) { return shape(text).value().width; }

  TextCanvas t;
  // Declared after `t`, whose settings() supplies the initial value; members are initialised in
  // this order.
  TextSettings settings = t.settings(20.0f);
};

TEST_F(Shaping, EmptyTextAndAnEmptyFontTable) {
  const TextMetrics m = shape("", std::nullopt, 5, 30).value();
  EXPECT_TRUE(m.glyphs.empty());
  EXPECT_EQ(m.end_index, 0u);
  EXPECT_EQ(m.width, 0.0f);
  EXPECT_EQ(m.y, 30.0f);
  EXPECT_EQ(m.height, 0.0f);

  TextContext empty;
  // Even empty text fails here, because layout asks for fallback metrics before it places
  // anything.
  for (const std::string_view text : {"", "abc"}) {
    const Result<TextMetrics> r = textlayout::shape(0, 0, empty, TextSettings{}, text, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), ErrorKind::NoFontAvailable);
  }
}

TEST_F(Shaping, TwoWordsAndASpaceAreThreeWordsInOneRun) {
  const TextMetrics m = shape("abc def").value();
  EXPECT_EQ(m.glyphs.size(), 7u);
  EXPECT_EQ(m.end_index, 7u);
  EXPECT_FLOAT_EQ(m.width, width("abc") + width(" ") + width("def"));
  // The width() calls above add nothing to this count: they shape the same three words under the
  // same settings and limit.
  EXPECT_EQ(t.context().cached_words(), 3u);
  // Clusters count bytes from the start of the text; pens advance left to right.
  EXPECT_EQ(m.glyphs[4].cluster, 4u);
  for (size_t i = 1; i < m.glyphs.size(); ++i) EXPECT_GT(m.glyphs[i].x, m.glyphs[i - 1].x);
}

TEST_F(Shaping, TheLineWidthRule) {
  // Measured without a limit, so the limits below follow from the font's real advances and not
  // from fixed numbers.
  const float abc = width("abc"), space = width(" ");
  const struct {
    const char* name;
    float max_width;
    size_t end_index;
    float line_width;
  } cases[] = {
      // The first word alone overflows: split at grapheme clusters, one letter at least.
      {"first word exactly as wide", abc, 2, width("ab")},
      {"first word much wider", 1.0f, 1, width("a")},
      // The space overflows: appended without its width, the line ends after it.
      {"space overflows", abc + 0.5f * space, 4, abc},
      // The space fits, the second word does not.
      {"second word overflows", abc + space + 1.0f, 4, abc + space},
  };
  for (const auto& c : cases) {
    // Each limit is part of the cache key, so no case sees the line of another.
    const TextMetrics m = shape("abc def", c.max_width).value();
    EXPECT_EQ(m.end_index, c.end_index) << c.name;
    EXPECT_FLOAT_EQ(m.width, c.line_width) << c.name;
  }
  // The rest of the wrapped text shapes from the end index.
  const TextMetrics rest = shape(std::string_view("abc def").substr(4), abc + space + 1.0f).value();
  // At the start of its own line "def" fits the limit that it overflowed after "abc ".
  EXPECT_EQ(rest.end_index, 3u);
  EXPECT_FLOAT_EQ(rest.width, width("def"));
}

TEST_F(Shaping, OnlyTheFirstParagraphIsShaped) {
  const TextMetrics m = shape("hello\nworld").value();
  // Five letters and the newline: a paragraph includes its separator, so the next line would start
  // at "world".
  EXPECT_EQ(m.end_index, 6u);
  EXPECT_EQ(m.glyphs.size(), 6u);
  EXPECT_EQ(m.glyphs.back().character, U'\n');
}

TEST_F(Shaping, RightToLeftWordsComeInReverseOrderFromTheFallbackFace) {
  const std::string text = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";  // two words
  const TextMetrics m = shape(text).value();
  // Four letters, a space and four letters. Each Hebrew letter takes two bytes in UTF-8, so the
  // text has 17 bytes and the second word starts at byte 9.
  ASSERT_EQ(m.glyphs.size(), 9u);
  for (const ShapedGlyph& g : m.glyphs) {
    if (g.character == U' ') continue;  // the first face has a space
    EXPECT_EQ(g.font_id, t.bold);       // but no Hebrew
    EXPECT_NE(g.glyph_id, 0);
  }
  EXPECT_GE(m.glyphs.front().cluster, 9u);  // the second word is drawn first
  EXPECT_EQ(m.glyphs.back().cluster, 0u);   // the first word's first letter, rightmost
  EXPECT_EQ(m.end_index, text.size());
}

TEST_F(Shaping, AnUncoveredCharacterTakesTheFirstFontsGlyphZero) {
  const std::string text = "\u4E00";
  const TextMetrics m = shape(text).value();
  ASSERT_EQ(m.glyphs.size(), 1u);
  EXPECT_EQ(m.glyphs[0].glyph_id, 0);
  // With no font covering the character, the last resort is the first font in the context's order.
  EXPECT_EQ(m.glyphs[0].font_id, t.regular);
  // The same word again, in a new run: one more cache entry, the space.
  const size_t words = t.context().cached_words();
  // Glyph 2 is the second copy of the character, after the first copy and the space.
  EXPECT_EQ(shape(text + " " + text).value().glyphs[2].glyph_id, 0);
  EXPECT_EQ(t.context().cached_words(), words + 1);
}

TEST_F(Shaping, CacheKeysShareSizesWithinATenthButNotLetterSpacings) {
  const struct {
    float size;
    // Expected number of cached runs after this size, counted over the sizes so far.
    size_t runs;
  } sizes[] = {{16.04f, 1}, {16.09f, 1}, {16.1f, 2}};
  // The sizes tell cutting to tenths from rounding: 16.09 must share the entry of 16.04, whereas
  // rounding would put it with 16.1.
  for (const auto& c : sizes) {
    settings.font_size = c.size;
    (void)shape("Dovr").value();
    EXPECT_EQ(t.context().cached_runs(), c.runs) << c.size;
  }
  settings.font_size = 20.0f;
  const float plain = width("Dovr");
  settings.letter_spacing = 2.0f;
  const float spaced = width("Dovr");
  // Spacing follows every letter, the last one included, so four letters add 8.
  EXPECT_FLOAT_EQ(spaced, plain + 4 * 2.0f);
  // Two runs from the sizes around 16, one at size 20 and one at size 20 with letter spacing.
  EXPECT_EQ(t.context().cached_runs(), 4u);
}

TEST_F(Shaping, ANewFontEmptiesOnlyTheWordsCache) {
  (void)shape("abc def").value();
  EXPECT_GT(t.context().cached_words(), 0u);
  const size_t runs = t.context().cached_runs();
  ASSERT_TRUE(t.context().add_font_mem(canvas::testing::color_face()).ok());
  // A word's font depends on which fonts exist, so cached words could be out of date once a font
  // is added.
  EXPECT_EQ(t.context().cached_words(), 0u);
  EXPECT_EQ(t.context().cached_runs(), runs);
  EXPECT_FALSE(t.context().add_font_mem({}).ok());
  t.context().resize_shaped_words_cache(1);
  (void)shape("one two").value();
  // The text has three words, counting the space, but the resized cache keeps one.
  EXPECT_EQ(t.context().cached_words(), 1u);
}

TEST_F(Shaping, AlignmentAndBaselines) {
  const float w = width("Dovr");
  // Metrics at size 20, the size of the settings, so they can be added to y directly in the table.
  const FontMetrics m = t.context().measure_font(t.regular, 20.0f, {}).value();
  const struct {
    Align align;
    Baseline baseline;
    float x;
    float baseline_y;
  } cases[] = {
      {Align::Left, Baseline::Alphabetic, 100.0f, 50.0f},
      {Align::Center, Baseline::Alphabetic, 100.0f - 0.5f * w, 50.0f},
      {Align::Right, Baseline::Alphabetic, 100.0f - w, 50.0f},
      {Align::Left, Baseline::Top, 100.0f, std::round(50.0f + m.ascender)},
      {Align::Left, Baseline::Middle, 100.0f, std::round(50.0f + 0.5f * (m.ascender + m.descender))},
      {Align::Left, Baseline::Bottom, 100.0f, std::round(50.0f + m.descender)},
  };
  // The width must stay the same in each case: alignment and baseline move the line without
  // changing its shaping.
  for (const auto& c : cases) {
    settings.align = c.align;
    settings.baseline = c.baseline;
    const TextMetrics r = shape("Dovr", std::nullopt, 100, 50).value();
    EXPECT_FLOAT_EQ(r.x, c.x);
    // The expected values are rounded because layout snaps the baseline to a whole unit.
    EXPECT_FLOAT_EQ(r.glyphs[0].y, c.baseline_y);
    EXPECT_FLOAT_EQ(r.width, w);
  }
  const FontId unknown{{7, 1}};
  // An unknown id is an error here; measuring does not fall back to another font.
  EXPECT_EQ(t.context().measure_font(unknown, 20.0f, {}).error(), ErrorKind::NoFontAvailable);
}

TEST_F(Shaping, CanvasMeasuresInUserUnitsUnderItsScale) {
  // Taken before measuring, so the last check can show that neither call added a command.
  const size_t commands = t.canvas.commands().size();
  const TextMetrics plain = t.canvas.measure_text(10, 40, "Dovr Dirova", settings).value();
  t.canvas.scale(2, 2);
  const TextMetrics scaled = t.canvas.measure_text(10, 40, "Dovr Dirova", settings).value();
  EXPECT_NEAR(scaled.width, plain.width, 0.5f);
  // The position must come back in the caller's units and not doubled by the scale.
  EXPECT_NEAR(scaled.x, plain.x, 0.01f);
  EXPECT_NEAR(scaled.glyphs.back().x, plain.glyphs.back().x, 0.5f);
  EXPECT_EQ(t.canvas.commands().size(), commands);  // measuring draws nothing
}

}  // namespace

}  // namespace shaping_test
