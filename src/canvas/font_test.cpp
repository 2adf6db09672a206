// Fonts: the sfnt check, metrics and style, glyph outlines and their cache, variation
// coordinates, PNG strikes, and mutated font files.

#include "canvas/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/glyph_atlas.h"
#include "canvas/sfnt.h"
#include "canvas/text_context.h"
#include "canvas/text_test_util.h"

namespace font_test {

namespace {

using namespace canvas;
using canvas::testing::bold_face;
using canvas::testing::color_face;
using canvas::testing::variable_face;

constexpr uint32_t wght = axis_tag("wght");

Font make_font(std::vector<uint8_t> bytes) {
  Result<Font> f = Font::make(std::move(bytes), 0);
  EXPECT_TRUE(f.ok());
  return std::move(f).value();
}

// Offset of a table in a single-face file.
size_t table_offset(const std::vector<uint8_t>& d, const char (&name)[5]) {
  const auto be32 = [&](size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
  };
  // The table count is a big-endian 16-bit value at offset 4. The 16-byte records start at 12 and
  // hold tag, checksum, offset and length, so the offset is 8 bytes into a record.
  const size_t tables = size_t(d[4]) << 8 | d[5];
  for (size_t i = 0; i < tables; ++i)
    if (be32(12 + i * 16) == sfnt::tag(name)) return be32(12 + i * 16 + 8);
  // Marks the test as failed but does not stop it; the caller carries on with offset 0.
  ADD_FAILURE() << "no table " << name;
  return 0;
}

// Each case spoils one thing. Registration goes through a TextContext, so the test also shows that
// a refused font leaves no entry behind.
TEST(Font, BytesThatHoldNoUsableFaceAreRefused) {
  const std::vector<uint8_t> rubik = variable_face();
  // Guards the offsets and the 40-byte cut below against a missing or tiny fixture.
  ASSERT_GT(rubik.size(), 1000u);
  std::vector<uint8_t> no_glyphs = rubik;
  const size_t maxp = table_offset(no_glyphs, "maxp");
  // The glyph count is the 16-bit field after maxp's 4-byte version, so both of its bytes are
  // cleared.
  no_glyphs[maxp + 4] = no_glyphs[maxp + 5] = 0;
  std::vector<uint8_t> bad_magic = rubik;
  // The magic number sits 12 bytes into head; flipping all bits of its first byte is sure to
  // change it.
  bad_magic[table_offset(bad_magic, "head") + 12] ^= 0xFF;
  std::vector<uint8_t> table_outside = rubik;
  // The record starts at 12 and its length field 12 bytes further. This is the top byte, so the
  // length becomes at least 0x7F000000, over two billion bytes.
  table_outside[12 + 12] = 0x7F;  // the first table's length
  const std::string text = "this is some text and certainly not a font file";
  // The 40-byte cut leaves the 12-byte header, one whole record and 12 bytes of the second.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t index;
  } cases[] = {
      {"empty", {}, 0},
      {"text", {text.begin(), text.end()}, 0},
      {"truncated directory", {rubik.begin(), rubik.begin() + 40}, 0},
      {"no glyphs", no_glyphs, 0},
      {"head without its magic number", bad_magic, 0},
      {"a table past the end", table_outside, 0},
      {"second face of a single-face file", rubik, 1},
  };
  for (const auto& c : cases) {
    TextContext context;
    Result<FontId> id = context.add_font_mem_with_index(c.bytes, c.index);
    ASSERT_FALSE(id.ok()) << c.name;
    EXPECT_EQ(id.error(), ErrorKind::InvalidFontData) << c.name;
    EXPECT_EQ(context.font_count(), 0u) << c.name;
  }
}

TEST(Font, MetricsComeFromHheaUnlessTheFaceAsksForTypoMetrics) {
  // The test face: hhea 900 / -300, OS/2 typo 800 / -200, 1000 units per em.
  const Font plain = make_font(color_face());
  EXPECT_EQ(plain.units_per_em(), 1000);
  EXPECT_EQ(plain.metrics().ascender, 900.0f);
  EXPECT_EQ(plain.metrics().height, 1200.0f);
  // The scale is 20 / 1000 = 0.02, so 900 gives 18, -300 gives -6 and 1200 gives 24.
  const FontMetrics at20 = plain.metrics_with_variations(20.0f, {});
  EXPECT_FLOAT_EQ(at20.ascender, 18.0f);
  EXPECT_FLOAT_EQ(at20.descender, -6.0f);
  EXPECT_FLOAT_EQ(at20.height, 24.0f);

  std::vector<uint8_t> typo = color_face();
  // The field is a big-endian 16-bit value at offset 62 and the flag is bit 7, so it lies in the
  // second byte, hence the + 1.
  typo[table_offset(typo, "OS/2") + 62 + 1] |= 0x80;  // fsSelection USE_TYPO_METRICS
  const FontMetrics typo20 = make_font(typo).metrics_with_variations(20.0f, {});
  EXPECT_FLOAT_EQ(typo20.ascender, 16.0f);
  EXPECT_FLOAT_EQ(typo20.descender, -4.0f);
  EXPECT_FLOAT_EQ(typo20.height, 20.0f);
}

TEST(Font, StyleOfTheRubikFaces) {
  const Font regular = make_font(variable_face());
  const Font bold = make_font(bold_face());
  EXPECT_EQ(regular.metrics().weight, 300);
  EXPECT_EQ(bold.metrics().weight, 800);
  EXPECT_EQ(regular.metrics().width, 5);
  EXPECT_EQ(regular.metrics().flags, FontFlags::REGULAR | FontFlags::VARIABLE);
  // Weight 800 does not bring the BOLD flag: make() takes that from the style's bold bit, not from
  // the weight.
  EXPECT_EQ(bold.metrics().flags, FontFlags::REGULAR);
  EXPECT_FLOAT_EQ(regular.metrics().ascender, 935.0f);
  EXPECT_FLOAT_EQ(regular.metrics().descender, -250.0f);
  const std::vector<VariationAxis> axes = regular.variation_axes();
  ASSERT_EQ(axes.size(), 1u);
  EXPECT_EQ(axes[0].tag, wght);
  EXPECT_EQ(axes[0].min, 300.0f);
  EXPECT_EQ(axes[0].def, 300.0f);
  EXPECT_EQ(axes[0].max, 900.0f);
  EXPECT_TRUE(bold.variation_axes().empty());
}

TEST(Font, GlyphsAreCachedPerVariationAndEmptyGlyphsNever) {
  Font font = make_font(color_face());
  const FontFace face = font.face_with_variations({});
  // Glyph 3 is a 500-unit square from (100, 100).
  const std::optional<Glyph> c = font.glyph(face, 3, {});
  ASSERT_TRUE(c && c->path);
  EXPECT_EQ(c->metrics.width, 500.0f);
  EXPECT_EQ(c->metrics.height, 500.0f);
  EXPECT_EQ(c->metrics.bearing_x, 100.0f);
  EXPECT_EQ(c->metrics.bearing_y, 600.0f);
  EXPECT_EQ(font.cached_glyphs(), 1u);

  // The same face is passed each time on purpose: only the coordinates enter the key. The last
  // call repeats the empty list and must hit the first entry, so the count ends at 3, not 4.
  const int16_t zero[] = {0};
  const int16_t one[] = {16384};
  ASSERT_TRUE(font.glyph(face, 3, zero));
  ASSERT_TRUE(font.glyph(face, 3, one));
  ASSERT_TRUE(font.glyph(face, 3, {}));
  EXPECT_EQ(font.cached_glyphs(), 3u);  // empty, {0} and {16384}

  Font rubik = make_font(variable_face());
  const FontFace rubik_face = rubik.face_with_variations({});
  const uint16_t space = canvas::testing::glyph_of(variable_face(), " ");
  // Glyph 0 is what a font shows for a missing character, so this makes sure a real space glyph is
  // tested.
  ASSERT_NE(space, 0);
  EXPECT_FALSE(rubik.glyph(rubik_face, space, {}));
  // The second try shows that a failed lookup stores nothing and fails the same way again.
  EXPECT_FALSE(rubik.glyph(rubik_face, space, {}));
  EXPECT_EQ(rubik.cached_glyphs(), 0u);
}

TEST(Font, NormalizedCoordinatesMapBackToTheAxisRange) {
  const Font font = make_font(variable_face());
  FontVariations heavy;
  ASSERT_TRUE(heavy.set(wght, 900.0f).ok());
  // 900 is the top of the axis, so it normalizes to 1.0, which is 16384.
  EXPECT_EQ(font.normalize_variations(heavy), std::vector<int16_t>{16384});
  EXPECT_TRUE(font.normalize_variations({}).empty());

  const struct {
    int16_t coord;
    float design;
  } cases[] = {{-16384, 300.0f}, {0, 300.0f}, {16384, 900.0f}, {8192, 600.0f}};
  // The default equals the minimum, 300, so -16384 has no room below and stays at 300; 8192 is
  // half way up, 300 + 0.5 * 600 = 600.
  for (const auto& c : cases) {
    const int16_t coords[] = {c.coord};
    const FontFace face = font.face_with_normalized_coords(coords);
    EXPECT_EQ(face.design_coords(), std::vector<float>{c.design}) << c.coord;
  }
  // The heavier face has wider glyphs.
  Font rubik = make_font(variable_face());
  const int16_t light[] = {0}, bold[] = {16384};
  const uint16_t h = canvas::testing::glyph_of(variable_face(), "H");
  // Each call passes the coordinates its face was made with, so the two widths land in separate
  // cache entries instead of the second call reading the first.
  const auto w0 = rubik.glyph(rubik.face_with_normalized_coords(light), h, light);
  const auto w1 = rubik.glyph(rubik.face_with_normalized_coords(bold), h, bold);
  ASSERT_TRUE(w0 && w1);
  EXPECT_GT(w1->metrics.width, w0->metrics.width);
}

TEST(Font, PngStrikesGiveImagesAndOtherStrikesTheOutline) {
  Font font = make_font(color_face());
  const FontFace face = font.face_with_variations({});
  // 'A': metrics from the largest strike (40 ppem, 40 x 40 at x 2, y -4): 25 units a pixel.
  const std::optional<Glyph> a = font.glyph(face, 1, {});
  ASSERT_TRUE(a);
  EXPECT_FALSE(a->path);
  EXPECT_FLOAT_EQ(a->metrics.width, 1000.0f);
  EXPECT_FLOAT_EQ(a->metrics.height, 1000.0f);
  EXPECT_FLOAT_EQ(a->metrics.bearing_x, 50.0f);
  EXPECT_FLOAT_EQ(a->metrics.bearing_y, 900.0f);
  // Asking for 20 ppem picks the 20-pixel strike, although the cached metrics above came from the
  // 40-pixel one.
  const auto rep = font.glyph_rendering_representation(face, 1, 20, {});
  ASSERT_TRUE(rep && rep->image);
  EXPECT_EQ(rep->image->width(), 20u);
  EXPECT_EQ(rep->image->pixels()[0], 255);  // red

  // 'B' (a 'jpg ' strike) and 'D' (a PNG header of 600 x 600) draw from their outlines.
  for (const uint16_t g : {uint16_t{2}, uint16_t{4}}) {
    // png_strike turns both down, glyph 2 because its format tag is not 'png ' and glyph 4 because
    // 600 exceeds the limit of 512, so glyph() goes on to draw the path.
    const std::optional<Glyph> glyph = font.glyph(face, g, {});
    ASSERT_TRUE(glyph && glyph->path) << g;
    const auto outline = font.glyph_rendering_representation(face, g, 20, {});
    ASSERT_TRUE(outline && outline->outline && !outline->image) << g;
  }
}

// Fixed-seed xorshift for the mutants.
uint32_t next(uint32_t& s) {
  // The state must not be 0, since these steps would then return 0 for good; the callers' seed is
  // a nonzero constant.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

// Nothing drawn is compared: a mutant passes if it is refused with InvalidFontData or if shaping,
// filling, stroking and flushing all come back. The fixed seed gives the same mutants on every
// run, so a failure can be repeated.
TEST(Font, MutatedFilesRegisterOrAreRefusedAndNeverCrashShapingOrDrawing) {
  uint32_t seed = 0x2545F491u;
  for (const std::vector<uint8_t>& original : {variable_face(), bold_face()}) {
    ASSERT_FALSE(original.empty());
    for (int m = 0; m < 60; ++m) {
      std::vector<uint8_t> bytes = original;
      // Between 1 and 16 flips, each of a single bit.
      const uint32_t flips = 1 + next(seed) % 16;
      for (uint32_t i = 0; i < flips; ++i) {
        // Half the flips land in the first 4 KiB, where the directory and small tables are.
        const size_t span = (next(seed) & 1) ? std::min<size_t>(4096, bytes.size()) : bytes.size();
        bytes[next(seed) % span] ^= static_cast<uint8_t>(1u << (next(seed) % 8));
      }
      // Every tenth mutant, six of the 60 for each font, is also cut to a random length from 0 to
      // one byte short of the whole.
      if (m % 10 == 9) bytes.resize(next(seed) % bytes.size());
      // A new canvas for each mutant, so no glyphs or fonts carry over from the one before.
      Canvas canvas = Canvas::make(std::make_unique<Void>()).value();
      Result<FontId> id = canvas.add_font_mem(bytes);
      if (!id) {
        EXPECT_EQ(id.error(), ErrorKind::InvalidFontData);
        continue;
      }
      const FontId fonts[] = {id.value()};
      for (const float size : {18.0f, 120.0f}) {
        // The results below are discarded because a damaged font may rightly make a call fail;
        // only its coming back matters.
        const TextSettings settings = TextSettings::make(fonts, size);
        (void)canvas.fill_text(10, 40, "Dovr Dirova 12.5 km", Paint::color({1, 1, 1, 1}), settings);
        (void)canvas.draw_text(10, 40, "Wx", Paint::color({1, 1, 1, 1}), settings, StrokeSettings{},
                               RenderMode::Stroke);
        (void)textlayout::shape(0, 0, *canvas.text_context(), settings, "wrap these words", 30.0f);
      }
      // Runs inside the loop so that work put off until the flush is exercised with this mutant's
      // font too.
      canvas.flush_to_output({});
    }
  }
}

}  // namespace

}  // namespace font_test
