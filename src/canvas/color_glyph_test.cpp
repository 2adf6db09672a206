// Colour glyphs of CBDT/CBLC strikes beside sbix ones in one face: images or outlines per
// glyph, the strike chosen for a size, a face of bitmaps alone, damaged strike tables, and
// the glyphs drawn through the GPU renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/font.h"
#include "canvas/gpu_renderer.h"
#include "canvas/sfnt.h"
#include "canvas/text_context.h"
#include "canvas/text_test_util.h"
#include "gpu/testing.h"

namespace color_glyph_test {

namespace {

using namespace canvas;
using canvas::testing::cbdt_face;

// Glyph ids of the CBDT test face.
constexpr uint16_t kA = 1, kG = 2, kH = 3, kI = 4, kJ = 5, kK = 6, kL = 7, kM = 8, kC = 9;

// Takes the bytes by value, so a test can load a font and go on using its own vector.
Font make_font(std::vector<uint8_t> bytes) {
  Result<Font> f = Font::make(std::move(bytes), 0);
  EXPECT_TRUE(f.ok());
  return std::move(f).value();
}

// The directory record of a table in a single-face file: its tag's offset in the file.
size_t record_of(const std::vector<uint8_t>& d, std::string_view name) {
  // The table count is a big-endian 16-bit number at byte 4 of the 12-byte header. A file too
  // short for the header counts as having no tables.
  const size_t tables = d.size() < 12 ? 0 : size_t(d[4]) << 8 | d[5];
  // Records are 16 bytes each and follow the header. The second condition stops at a record cut
  // off by the end of the file, even if the count promises more.
  for (size_t i = 0; i < tables && 12 + i * 16 + 16 <= d.size(); ++i) {
    const size_t at = 12 + i * 16;
    if (d[at] == name[0] && d[at + 1] == name[1] && d[at + 2] == name[2] && d[at + 3] == name[3])
      return at;
  }
  ADD_FAILURE() << "no table " << name;
  // Zero can stand for a missing table because the first record starts at byte 12.
  return 0;
}
uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
  // A read past the end gives 0 instead of leaving the vector.
  if (at + 4 > d.size()) return 0;
  return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}
// Renames a table in place; the new tag keeps the directory sorted.
void rename(std::vector<uint8_t>& d, std::string_view from, char last) {
  // Changes only the fourth letter of the tag, so a lookup by the old name no longer finds the
  // table while its data stays in place.
  if (const size_t at = record_of(d, from); at != 0) d[at + 3] = last;
}

TEST(ColorGlyphs, EachGlyphHasItsImageOrItsOutline) {
  Font font = make_font(cbdt_face());
  const FontFace face = font.face_with_variations({});
  // Image metrics from the largest strike: sbix 40 ppem for A, CBDT 48 ppem for the others,
  // with bearings of 2 pixels right and 4 below the baseline.
  const float px40 = 1000.0f / 40.0f, px48 = 1000.0f / 48.0f;
  // Image sizes are pixels of the largest strike turned into units. For I, 24 rows at 48 ppem are
  // 24 * 1000 / 48 = 500 units high, and the top lies at 24 - 4 = 20 pixels because the image
  // starts 4 below the baseline. The outline glyphs share one square of 500 units.
  const struct {
    uint16_t glyph;
    const char* what;
    bool image;
    float width, height, bearing_x, bearing_y;  // units
    uint8_t rgb[3];                             // of the image drawn at 24 ppem
  } cases[] = {
      {kA, "sbix", true, 1000, 1000, 2 * px40, 36 * px40, {255, 0, 0}},
      {kG, "index 1, image 17", true, 1000, 1000, 2 * px48, 44 * px48, {0, 0, 255}},
      {kI, "index 3, image 18", true, 1000, 500, 2 * px48, 20 * px48, {0, 255, 0}},
      {kH, "a PNG header past a glyph page", false, 500, 500, 100, 600, {}},
      {kJ, "index 2", false, 500, 500, 100, 600, {}},
      {kK, "index 2, second glyph", false, 500, 500, 100, 600, {}},
      {kL, "index 4", false, 500, 500, 100, 600, {}},
      {kM, "index 5", false, 500, 500, 100, 600, {}},
      {kC, "outline only", false, 500, 500, 100, 600, {}},
  };
  for (const auto& c : cases) {
    const std::optional<Glyph> g = font.glyph(face, c.glyph, {});
    ASSERT_TRUE(g) << c.what;
    // A glyph without a path is one that is drawn from an image.
    EXPECT_EQ(!g->path, c.image) << c.what;
    EXPECT_NEAR(g->metrics.width, c.width, 1e-3f) << c.what;
    EXPECT_NEAR(g->metrics.height, c.height, 1e-3f) << c.what;
    EXPECT_NEAR(g->metrics.bearing_x, c.bearing_x, 1e-3f) << c.what;
    EXPECT_NEAR(g->metrics.bearing_y, c.bearing_y, 1e-3f) << c.what;
    const std::optional<GlyphRepresentation> rep = font.glyph_rendering_representation(face, c.glyph, 24, {});
    // An image and an outline exclude each other: exactly one of them must be present.
    ASSERT_TRUE(rep) << c.what;
    ASSERT_EQ(rep->image.has_value(), c.image) << c.what;
    EXPECT_EQ(rep->outline != nullptr, !c.image) << c.what;
    if (!c.image) continue;
    // The first pixel's red, green and blue tell which table the image came from, since each image
    // glyph here has its own colour.
    const auto pixels = rep->image->pixels();
    ASSERT_GE(pixels.size(), 4u);
    EXPECT_EQ(pixels[0], c.rgb[0]) << c.what;
    EXPECT_EQ(pixels[1], c.rgb[1]) << c.what;
    EXPECT_EQ(pixels[2], c.rgb[2]) << c.what;
  }
}

TEST(ColorGlyphs, TheStrikeIsTheSmallestAtLeastTheSizeElseTheLargest) {
  const std::vector<uint8_t> bytes = cbdt_face();
  // The font gets a copy; the directory below reads the same bytes, so both views of the strikes
  // describe one file.
  Font font = make_font(bytes);
  const FontFace face = font.face_with_variations({});
  const std::optional<sfnt::Directory> dir = sfnt::Directory::read(bytes, 0);
  ASSERT_TRUE(dir);
  // CBDT strikes 24 and 48 (G's images fill them, I's are half as high), sbix 20 and 40.
  const struct {
    uint16_t glyph;
    uint16_t ppem;
    uint32_t strike;
    uint32_t width, height;
  } cases[] = {
      {kG, 1, 24, 24, 24},     {kG, 24, 24, 24, 24},  {kG, 25, 48, 48, 48},
      {kG, 48, 48, 48, 48},    {kG, 200, 48, 48, 48}, {kG, 65535, 48, 48, 48},
      {kI, 12, 24, 24, 12},    {kI, 30, 48, 48, 24},  {kA, 20, 20, 20, 20},
      {kA, 21, 40, 40, 40},    {kA, 100, 40, 40, 40},
  };
  // G at 24 takes the strike of 24, which is large enough, but at 25 it must go up to 48. At 200
  // no strike is large enough and the largest serves. A has the sbix strikes instead, so 21 leads
  // to 40.
  for (const auto& c : cases) {
    const std::optional<GlyphRepresentation> rep = font.glyph_rendering_representation(face, c.glyph, c.ppem, {});
    ASSERT_TRUE(rep && rep->image) << c.glyph << " at " << c.ppem;
    // The image keeps the size of its strike and is not scaled to the size asked for: G at 1 ppem
    // is still 24 x 24.
    EXPECT_EQ(rep->image->width(), c.width) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(rep->image->height(), c.height) << c.glyph << " at " << c.ppem;
    // The face's own reading of the strike agrees with the image it is drawn from.
    const std::optional<sfnt::StrikeImage> strike = sfnt::strike_image(*dir, c.glyph, c.ppem);
    ASSERT_TRUE(strike) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(strike->pixels_per_em, c.strike) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(strike->width, c.width) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(strike->height, c.height) << c.glyph << " at " << c.ppem;
    // The offsets are in the strike's own pixels and are the same in both strikes, so they are not
    // scaled with the strike.
    EXPECT_EQ(strike->x, 2) << c.glyph << " at " << c.ppem;
    EXPECT_EQ(strike->y, -4) << c.glyph << " at " << c.ppem;
  }
}

TEST(ColorGlyphs, AFaceOfBitmapsAloneRegistersAndDrawsItsImages) {
  std::vector<uint8_t> bitmaps = cbdt_face();
  // With both outline tables out of reach, glyphs can come from bitmaps alone.
  rename(bitmaps, "glyf", 'X');
  rename(bitmaps, "loca", 'X');
  // Copied after the outlines were hidden, so this face also lacks them. Hiding CBLC as well makes
  // registration fail, although the sbix table was left as it was.
  std::vector<uint8_t> nothing = bitmaps;
  rename(nothing, "CBLC", 'X');

  TextContext context;
  EXPECT_EQ(context.add_font_mem(nothing).error(), ErrorKind::InvalidFontData);
  Font font = make_font(bitmaps);
  const FontFace face = font.face_with_variations({});
  const std::optional<Glyph> g = font.glyph(face, kG, {});
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->path);
  EXPECT_FALSE(font.glyph(face, kC, {})) << "no outline to fall back on";

  Canvas canvas = Canvas::make(std::make_unique<Void>()).value();
  canvas.set_size(200, 100, 1.0f);
  const FontId id = canvas.add_font_mem(bitmaps).value();
  const FontId fonts[] = {id};
  // C has neither image nor outline in this face, and the text call must still succeed.
  ASSERT_TRUE(canvas.fill_text(10, 60, "GC", Paint::color({1, 1, 1, 1}), TextSettings::make(fonts, 24)).ok());
  size_t colour = 0;
  // Adds 1 for each command that draws from a colour texture; G accounts for the single one
  // expected.
  for (const Command& c : canvas.commands()) colour += c.glyph_texture.kind == GlyphTexture::ColorTexture;
  EXPECT_EQ(colour, 1u);
}

// Fixed-seed xorshift for the mutants.
uint32_t next(uint32_t& s) {
  // A state of zero would stay zero, so the seed must be nonzero. The state is also the result,
  // which makes each run produce the same mutants.
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

TEST(ColorGlyphs, DamagedStrikeTablesGiveOutlinesOrImagesAndNeverReadOutside) {
  const std::vector<uint8_t> original = cbdt_face();
  std::vector<std::pair<size_t, size_t>> tables;  // offset, length
  for (const char* name : {"CBLC", "CBDT"}) {
    // In a directory record the table's offset is at byte 8 and its length at byte 12.
    const size_t at = record_of(original, name);
    tables.push_back({be32(original, at + 8), be32(original, at + 12)});
  }
  ASSERT_EQ(tables.size(), 2u);
  // The next lines overwrite bytes 4 to 7 of the first table, CBLC, so these must lie inside the
  // file.
  ASSERT_LE(tables[0].first + 8, original.size()) << "the test face's strike table";
  std::vector<uint8_t> no_strikes = original;
  for (size_t i = 0; i < 4; ++i) no_strikes[tables[0].first + 4 + i] = 0xFF;  // 2^32 - 1 strikes
  // The face with the impossible strike count comes first; 120 random mutants follow it.
  std::vector<std::vector<uint8_t>> mutants = {no_strikes};
  uint32_t seed = 0x9E3779B9u;
  for (int m = 0; m < 120; ++m) {
    std::vector<uint8_t> bytes = original;
    // Even mutants damage CBLC and odd ones CBDT. The directory and the outlines stay whole, so
    // each mutant still loads and has something to fall back on.
    const auto [offset, length] = tables[m % 2];
    // One to six single-bit flips, kept inside the chosen table by the remainder.
    for (uint32_t flips = 1 + next(seed) % 6; flips > 0; --flips)
      bytes[offset + next(seed) % length] ^= static_cast<uint8_t>(1u << (next(seed) % 8));
    mutants.push_back(std::move(bytes));
  }
  for (size_t m = 0; m < mutants.size(); ++m) {
    Font font = make_font(mutants[m]);
    const FontFace face = font.face_with_variations({});
    for (uint16_t glyph = kA; glyph <= kC; ++glyph) {
      // Every glyph has an outline, so each one is drawn one way or the other.
      const std::optional<Glyph> g = font.glyph(face, glyph, {});
      ASSERT_TRUE(g) << "mutant " << m << " glyph " << glyph;
      EXPECT_TRUE(std::isfinite(g->metrics.width) && std::isfinite(g->metrics.bearing_y));
      // These are the sizes of the two CBDT strikes, so damage to either one can be reached.
      for (const uint16_t ppem : {uint16_t{24}, uint16_t{48}}) {
        const auto rep = font.glyph_rendering_representation(face, glyph, ppem, {});
        // An outline or no representation at all is accepted here; a damaged size field must just
        // not lead to an image wider than 512.
        if (rep && rep->image) {
          EXPECT_LE(rep->image->width(), 512u);
        }
      }
    }
  }
  // The loop accepts an image or an outline; for this face the answer is fixed, so it is checked
  // again by itself.
  Font damaged = make_font(no_strikes);
  const auto g = damaged.glyph(damaged.face_with_variations({}), kG, {});
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->path) << "a strike count past the table reads no strike";
}

// Through the GPU renderer on the headless device.
class ColorGlyphPixels : public ::testing::Test {
 protected:
  static constexpr uint32_t kWidth = 160, kHeight = 64;

  // The canvas needs the device and its queue first. The clear is recorded after the size is set
  // and is drawn later, with the text, when frame() flushes; its black is far from the three
  // colours that are counted.
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    canvas_ = std::make_unique<Canvas>(
        Canvas::make(std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue)).value());
    font_ = canvas_->add_font_mem(cbdt_face()).value();
    target_ = gpu_.device.create_texture({.label = "screen",
                                          .size = {kWidth, kHeight, 1},
                                          .format = gpu::TextureFormat::Rgba8Unorm,
                                          .usage = gpu::TextureUsage::RenderAttachment |
                                                   gpu::TextureUsage::CopySrc});
    canvas_->set_size(kWidth, kHeight, 1.0f);
    canvas_->clear_rect(0, 0, kWidth, kHeight, {0, 0, 0, 1});
  }
  void TearDown() override {
    // The canvas goes before the errors are read, so errors raised while it is released are
    // reported too.
    canvas_.reset();
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }
  // Flushing only builds the command buffer. It must be submitted before the target is read back,
  // or the texels would not show this frame.
  void frame() {
    RenderResult result = canvas_->flush_to_output({&target_});
    ASSERT_TRUE(result.command_buffer);
    gpu_.queue.submit(std::move(*result.command_buffer));
    texels_ = gpu::testing::read_texture(gpu_.device, target_);
  }
  // Pixels within 40 levels of the colour, and the range of their x.
  struct Count {
    // Starting values outside the picture: with no match x0 stays above x1, and the first match
    // replaces both.
    int pixels = 0, x0 = 1 << 20, x1 = -1;
  };
  Count count(int r, int g, int b) const {
    Count c;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Rows follow each other without padding, four bytes to a pixel. Alpha, the fourth, is not
        // compared.
        const size_t at = (size_t(y) * kWidth + x) * 4;
        if (std::abs(int(texels_[at]) - r) <= 40 && std::abs(int(texels_[at + 1]) - g) <= 40 &&
            std::abs(int(texels_[at + 2]) - b) <= 40) {
          ++c.pixels;
          c.x0 = std::min(c.x0, int(x));
          c.x1 = std::max(c.x1, int(x));
        }
      }
    }
    return c;
  }

  // Members are destroyed in reverse order, so the device declared first outlives the texture and
  // the canvas.
  gpu::testing::Headless gpu_;
  std::unique_ptr<Canvas> canvas_;
  FontId font_{};
  gpu::Texture target_;
  // Empty until frame() has run, so count() may be called only after it.
  std::vector<std::byte> texels_;
};

TEST_F(ColorGlyphPixels, SbixCbdtAndOutlineGlyphsOfOneFaceDrawInTheirOwnColours) {
  const FontId fonts[] = {font_};
  // A (sbix, red), G (CBDT, blue), C (outline, in the paint's white): 24-pixel images, a
  // 12-pixel square, each drawn on its own (the images are wider than their advances).
  const TextSettings settings = TextSettings::make(fonts, 24);
  // The starts are 40 pixels apart and the widest image is 24, which leaves a clear gap between
  // neighbours.
  for (const auto& [x, text] : {std::pair{8.0f, "A"}, {48.0f, "G"}, {88.0f, "C"}})
    ASSERT_TRUE(canvas_->fill_text(x, 44, text, Paint::color({1, 1, 1, 1}), settings).ok());
  frame();
  const Count red = count(255, 0, 0), blue = count(0, 0, 255), white = count(255, 255, 255);
  // The bounds leave room for softened edges: of 24 * 24 = 576 pixels at least 460 must match, and
  // at most 26 * 26 = 676, one extra pixel on each side.
  EXPECT_GE(red.pixels, 24 * 24 * 8 / 10);
  EXPECT_LE(red.pixels, 26 * 26);
  EXPECT_GE(blue.pixels, 24 * 24 * 8 / 10);
  EXPECT_LE(blue.pixels, 26 * 26);
  // The outline is 500 of 1000 units, so 12 pixels at size 24. The looser share of 7 in 10 allows
  // for edge pixels, which weigh more in a small square.
  EXPECT_GE(white.pixels, 12 * 12 * 7 / 10);
  EXPECT_LE(white.pixels, 14 * 14);
  EXPECT_LT(red.x1, blue.x0) << "A before G";
  EXPECT_LT(blue.x1, white.x0) << "G before C";
}

}  // namespace

}  // namespace color_glyph_test
