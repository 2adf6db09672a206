/*
 * Checks the axis set and the text settings as plain values, with no canvas, font file or GPU. The
 * cases cover what other code can observe: the order of pairs after updates and removals, the
 * refusal of a fifth axis, the hash, and the defaults. Several compare positions in axes(), so
 * they depend on insertion order and on how clear() fills the gap.
 */
#include "canvas/text_settings.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/hash.h"

namespace canvas {
namespace text_settings_test {
namespace {

TEST(FontVariations, ItalicSetsTwoAxesAndClearRemovesBoth) {
  TextSettings s;
  EXPECT_FALSE(s.font_italic().has_value());
  ASSERT_TRUE(s.set_font_italic(true));
  ASSERT_EQ(s.font_variations.size(), 2u);
  EXPECT_EQ(s.font_variations.axes()[0], (FontVariations::Axis{axis_tag("ital"), 1.0f}));
  EXPECT_EQ(s.font_variations.axes()[1], (FontVariations::Axis{axis_tag("slnt"), -12.0f}));
  EXPECT_EQ(s.font_italic(), true);
  EXPECT_EQ(s.font_slant(), -12.0f);
  // Turning italic off stores 0 in both axes instead of removing them, so font_italic() gives
  // false and not an empty value.
  s.set_font_italic(false);
  EXPECT_EQ(s.font_italic(), false);
  EXPECT_EQ(s.font_variations.size(), 2u);  // updated in place
  s.clear_font_italic();
  EXPECT_TRUE(s.font_variations.empty());
  EXPECT_EQ(axis_tag("wght"), 0x77676874u);
}

TEST(FontVariations, RemovalMovesTheLastPairIntoItsPlace) {
  FontVariations v;
  for (const char* tag : {"wght", "wdth", "slnt", "opsz"}) v.set(axis_tag(tag), 1.0f);
  // Removing index 1 of wght, wdth, slnt, opsz leaves wght, opsz, slnt.
  v.clear(axis_tag("wdth"));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v.axes()[1].tag, axis_tag("opsz"));
  // Clearing a tag that is not in the set changes nothing.
  v.clear(axis_tag("none"));
  EXPECT_EQ(v.size(), 3u);
}

TEST(FontVariations, FifthAxisIsRefusedAndTheSetKept) {
  TextSettings s;
  for (const char* tag : {"wght", "wdth", "slnt", "opsz"}) ASSERT_TRUE(s.set_font_variation(axis_tag(tag), 2.0f));
  const FontVariations before = s.font_variations;
  const Status fifth = s.set_font_variation(axis_tag("GRAD"), 1.0f);
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message(), "FontVariations: too many axes (max 4)");
  // Equality compares the pairs in stored order, so this also shows that none of them moved.
  EXPECT_TRUE(s.font_variations == before);
  EXPECT_TRUE(s.set_font_weight(700.0f));  // updating a present axis still works
  EXPECT_EQ(s.font_weight(), 700.0f);
  // Italic needs a second new axis: all or nothing.
  TextSettings three;
  // Three axes leave one free slot, enough for 'ital' but not for 'slnt' as well.
  for (const char* tag : {"wght", "wdth", "opsz"}) three.set_font_variation(axis_tag(tag), 1.0f);
  EXPECT_FALSE(three.set_font_italic(true));
  EXPECT_EQ(three.font_variations.size(), 3u);
  // GRAD takes the fourth slot and XTRA is refused without notice, so the size stays at 4.
  EXPECT_EQ(three.with_font_variation(axis_tag("GRAD"), 1.0f).with_font_variation(axis_tag("XTRA"), 1.0f)
                .font_variations.size(),
            4u);
}

TEST(FontVariations, HashIgnoresInsertionOrder) {
  FontVariations a, b, c;
  a.set(axis_tag("wght"), 700.0f);
  a.set(axis_tag("slnt"), -5.0f);
  b.set(axis_tag("slnt"), -5.0f);
  b.set(axis_tag("wght"), 700.0f);
  c.set(axis_tag("wght"), 700.0f);
  // Differs from the first set only in the sign of the slant, which must reach the hash.
  c.set(axis_tag("slnt"), 5.0f);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a.hash(), c.hash());
  // An empty set writes nothing, so its hash is that of an untouched hasher.
  EXPECT_EQ(FontVariations().hash(), common::sip13().finish());
}

TEST(TextSettings, MakeKeepsTheFirstEightFonts) {
  std::vector<FontId> fonts;
  // Ten distinct ids, so index 7 holds the last one kept and the final two are dropped.
  for (uint32_t i = 0; i < 10; ++i) fonts.push_back(FontId{{i, 1}});
  const TextSettings s = TextSettings::make(fonts, 24.0f);
  EXPECT_EQ(s.font_size, 24.0f);
  EXPECT_EQ(s.font_ids[7], fonts[7]);
  EXPECT_EQ(s.font_ids.size(), 8u);
  const TextSettings d;
  EXPECT_EQ(d.font_size, 16.0f);
  EXPECT_EQ(d.baseline, Baseline::Alphabetic);
  EXPECT_EQ(d.align, Align::Left);
  EXPECT_FALSE(d.font_ids[0].has_value());
}

}  // namespace
}  // namespace text_settings_test
}  // namespace canvas
