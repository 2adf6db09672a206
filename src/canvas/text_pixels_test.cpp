// Text through the GPU renderer on the headless GL device (llvmpipe here), GL debug output
// on: glyphs from the atlas ink only their quads, outlines, large text as paths, and a
// sample line kept as a PNG for review where $DOVR_TEST_PICTURES names a folder.

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/glyph_atlas.h"
#include "canvas/gpu_renderer.h"
#include "canvas/text_context.h"
#include "canvas/text_test_util.h"
#include "common/test_dir.h"
#include "gpu/testing.h"

namespace text_pixels_test {

namespace {

using namespace canvas;

constexpr uint32_t kWidth = 256;
constexpr uint32_t kHeight = 144;

struct Box {
  // The empty box is inverted, so the first grow() sets all four edges. It also counts as
  // contained in any box of ordinary size, so a containment check alone passes when nothing was
  // inked.
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -(1 << 20), y1 = -(1 << 20);  // [x0, x1) x [y0, y1)
  void grow(int x, int y) {
    // The far edges are exclusive: growing an empty box by pixel (5, 7) gives [5, 6) x [7, 8).
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x + 1), y1 = std::max(y1, y + 1);
  }
  bool contains(const Box& b) const { return b.x0 >= x0 && b.y0 >= y0 && b.x1 <= x1 && b.y1 <= y1; }
};

class TextPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    canvas_ = std::make_unique<Canvas>(
        Canvas::make(std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue)).value());
    regular_ = canvas_->add_font_mem(canvas::testing::variable_face()).value();
    bold_ = canvas_->add_font_mem(canvas::testing::bold_face()).value();
    target_ = gpu_.device.create_texture({.label = "screen",
                                          .size = {kWidth, kHeight, 1},
                                          .format = gpu::TextureFormat::Rgba8Unorm,
                                          .usage = gpu::TextureUsage::RenderAttachment |
                                                   gpu::TextureUsage::CopySrc});
    // A scale of 1 makes canvas units equal target pixels, which lets quads() be compared directly
    // with ink().
    canvas_->set_size(kWidth, kHeight, 1.0f);
    // Opaque black underneath means a red value above 0 can only come from the text drawn later.
    canvas_->clear_rect(0, 0, kWidth, kHeight, {0, 0, 0, 1});
  }
  void TearDown() override {
    // The canvas goes first, so that GL errors raised while its resources are released are in the
    // list before it is checked.
    canvas_.reset();
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }

  TextSettings bold(float size) const {
    const FontId fonts[] = {bold_};
    return TextSettings::make(fonts, size);
  }
  // Flushes, submits and reads the screen back.
  void frame() {
    RenderResult result = canvas_->flush_to_output({&target_});
    ASSERT_TRUE(result.command_buffer);
    gpu_.queue.submit(std::move(*result.command_buffer));
    texels_ = gpu::testing::read_texture(gpu_.device, target_);
  }
  // Texels are four bytes each in tightly packed rows: pixel (3, 2) starts at byte (2 * 256 + 3) *
  // 4 = 2060. It reads what the last frame() stored, so frame() has to come first.
  int red(int x, int y) const { return int(texels_[(size_t(y) * kWidth + size_t(x)) * 4]); }
  Box ink() const {
    Box b;
    for (int y = 0; y < int(kHeight); ++y)
      for (int x = 0; x < int(kWidth); ++x)
        if (red(x, y) > 0) b.grow(x, y);
    return b;
  }
  // The screen box of the glyph quads recorded so far (target pixels, identity transform).
  Box quads() const {
    // This reads the commands and vertices still pending in the canvas, so the tests call it
    // before frame() flushes them.
    Box b;
    for (const Command& c : canvas_->commands()) {
      // Commands without a glyph texture, or without triangles, are not atlas text and would widen
      // the box.
      if (c.glyph_texture.kind == GlyphTexture::None || !c.triangles_verts) continue;
      for (uint32_t i = 0; i < c.triangles_verts->count; ++i) {
        const Vertex& v = canvas_->verts()[c.triangles_verts->offset + i];
        b.grow(int(std::floor(v.x)), int(std::floor(v.y)));
      }
    }
    // For corners at 10 and 20, grow() leaves x1 at 21; taking one off gives [10, 20), the pixels
    // the quad covers.
    b.x1 -= 1, b.y1 -= 1;  // the far corners are edges, not pixels
    return b;
  }
  // The longest run of fully covered pixels in row y between x0 and x1.
  int full_run(int y, int x0, int x1) const {
    int best = 0, run = 0;
    for (int x = x0; x < x1; ++x) {
      // A partly covered pixel restarts the count: 255, 255, 90, 255 gives a best run of 2.
      run = red(x, y) == 255 ? run + 1 : 0;
      best = std::max(best, run);
    }
    return best;
  }

  // Declared first and so destroyed last, after the canvas and the texture made from its device.
  gpu::testing::Headless gpu_;
  std::unique_ptr<Canvas> canvas_;
  FontId regular_{}, bold_{};
  gpu::Texture target_;
  std::vector<std::byte> texels_;
};

const Paint white = Paint::color({1, 1, 1, 1});

TEST_F(TextPixels, AnAtlasGlyphInksOnlyInsideItsQuadWithItsStemsFullyCovered) {
  ASSERT_TRUE(canvas_->fill_text(40, 100, "H", white, bold(32)).ok());
  const Box quad = quads();
  frame();
  const Box inked = ink();
  // An empty ink box would pass the containment check below, so ink is required first.
  ASSERT_GT(inked.x1, inked.x0);
  EXPECT_TRUE(quad.contains(inked)) << "ink " << inked.x0 << "," << inked.y0 << " " << inked.x1
                                    << "," << inked.y1 << " quad " << quad.x0 << "," << quad.y0
                                    << " " << quad.x1 << "," << quad.y1;
  // Below the crossbar both stems hold fully covered pixels.
  const int mid = (inked.x0 + inked.x1) / 2;
  // Text sits on the alphabetic baseline by default, here y = 100, so row 96 crosses the letter
  // just above its feet. Each half of the ink box then holds one stem.
  EXPECT_GE(full_run(96, inked.x0, mid), 2);
  EXPECT_GE(full_run(96, mid, inked.x1), 2);
  EXPECT_EQ(red(mid, 96), 0);  // between the stems
}

TEST_F(TextPixels, OutlinedTextInksItsRingAndLeavesItsInsideClear) {
  StrokeSettings stroke;
  stroke.width = 3.0f;
  stroke.line_join = LineJoin::Round;
  ASSERT_TRUE(canvas_->draw_text(60, 110, "O", white, bold(72), stroke, RenderMode::Stroke).ok());
  const Box quad = quads();
  frame();
  const Box inked = ink();
  // Empty ink would pass here, but the runs below would then be 0 and fail.
  EXPECT_TRUE(quad.contains(inked));
  const int cx = (inked.x0 + inked.x1) / 2, cy = (inked.y0 + inked.y1) / 2;
  EXPECT_EQ(red(cx, cy), 0);
  // The middle row crosses the ring where it stands nearly upright. A band 3 pixels wide covers at
  // least 2 whole pixels wherever its edges fall.
  EXPECT_GE(full_run(cy, inked.x0, cx), 2);  // the left side of the ring
  EXPECT_GE(full_run(cy, cx, inked.x1), 2);
}

TEST_F(TextPixels, LargeTextDrawnAsPathsInksTheBoxTheAtlasWould) {
  // The fractional x brings the truncation in the expected box into play: 30.3 starts from pixel
  // 30.
  const float x = 30.3f, y = 125.0f, size = 120.0f;
  ASSERT_TRUE(canvas_->fill_text(x, y, "H", white, bold(size)).ok());
  // No atlas page exists, which shows that this size took the path route.
  EXPECT_TRUE(canvas_->glyph_atlas()->pages().empty());
  frame();
  // The atlas's quad: the glyph box at the size, rounded, with the one-pixel border.
  Font& font = *canvas_->text_context()->font_mut(bold_);
  const uint16_t h = canvas::testing::glyph_of(canvas::testing::bold_face(), "H");
  const GlyphMetrics m = font.glyph(font.face_with_normalized_coords({}), h, {})->metrics;
  // The metrics are taken as 1000 units to the em, so at size 120 a length of 500 units is 60
  // pixels.
  const float k = size / 1000.0f;
  Box atlas;
  // A bearing of 40 units is 4.8 pixels, rounded to 5, so x0 = 30 + 5 - 1 = 34. The vertical
  // bearing is subtracted because it points up from the baseline while y grows downwards.
  atlas.x0 = int(std::trunc(x)) + int(std::round(m.bearing_x * k)) - 1;
  atlas.y0 = int(std::round(y)) - int(std::round(m.bearing_y * k)) - 1;
  // Two pixels are added for the border on both sides: a width of 605 units is 72.6, rounded up to
  // 73, so the box is 75 wide.
  atlas.x1 = atlas.x0 + int(std::ceil(m.width * k)) + 2;
  atlas.y1 = atlas.y0 + int(std::ceil(m.height * k)) + 2;
  const Box inked = ink();
  EXPECT_TRUE(atlas.contains(inked)) << "ink " << inked.x0 << "," << inked.y0 << " " << inked.x1
                                     << "," << inked.y1 << " atlas " << atlas.x0 << "," << atlas.y0
                                     << " " << atlas.x1 << "," << atlas.y1;
  // Containment alone would accept a glyph drawn too small. The ink may fall short by 4 pixels, 2
  // of which are the border.
  EXPECT_GE(inked.x1 - inked.x0, atlas.x1 - atlas.x0 - 4);
  EXPECT_GE(inked.y1 - inked.y0, atlas.y1 - atlas.y0 - 4);
}

TEST_F(TextPixels, ASampleLineIsKeptForReview) {
  const FontId fonts[] = {regular_, bold_};
  TextSettings settings = TextSettings::make(fonts, 20);
  const std::string line = "Dovr Dirova \u2014 12.5 km \u00D72";
  const Result<TextMetrics> m = canvas_->fill_text(8, 40, line, white, settings);
  ASSERT_TRUE(m.ok());
  // Glyph 0 is .notdef, so a nonzero id shows that one of the two fonts had the character.
  for (const ShapedGlyph& g : m.value().glyphs) EXPECT_NE(g.glyph_id, 0) << g.cluster;
  // Assigning the one-element list also empties the other slots, so the regular face is no longer
  // in the fallback order.
  settings.font_ids = {bold_};
  settings.font_size = 28;
  ASSERT_TRUE(canvas_->fill_text(8, 90, line, Paint::color({1, 0.75f, 0.3f, 1}), settings).ok());
  StrokeSettings stroke;
  stroke.width = 2.0f;
  stroke.line_join = LineJoin::Round;
  ASSERT_TRUE(canvas_->draw_text(8, 130, "Dovr Dirova", white, settings, stroke, RenderMode::Stroke).ok());
  frame();
  // The amber line has full red as well, so ink() sees all three lines.
  EXPECT_GT(ink().x1, 200);
  std::vector<uint8_t> rgba(texels_.size());
  std::transform(texels_.begin(), texels_.end(), rgba.begin(), [](std::byte b) { return uint8_t(b); });
  if (const auto folder = common::testing::picture_folder()) {
    const std::string path = (*folder / "text-sample-line.png").string();
    // The last argument is the row stride in bytes, 256 * 4 = 1024; a return of 0 means the file
    // was not written.
    EXPECT_NE(stbi_write_png(path.c_str(), kWidth, kHeight, 4, rgba.data(), kWidth * 4), 0) << path;
  }
}

}  // namespace

}  // namespace text_pixels_test
