// The glyph atlas and text drawing on the void renderer: the skyline packer, the atlas
// and path branches, cache keys, cells and pages, stroke padding and colour glyphs.

#include "canvas/glyph_atlas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/text_test_util.h"

namespace glyph_atlas_test {

namespace {

using namespace canvas;
using canvas::testing::TextCanvas;
using Node = Atlas::Node;

const Paint white = Paint::color({1, 1, 1, 1});

size_t count_glyph_commands(const Canvas& canvas, GlyphTexture::Kind kind) {
  return std::count_if(canvas.commands().begin(), canvas.commands().end(),
                       [&](const Command& c) { return c.glyph_texture.kind == kind; });
}

TEST(Atlas, SkylineNodesAfterTwoRectangles) {
  Atlas atlas(512, 512);
  EXPECT_EQ(atlas.add_rect(10, 20), (std::pair<size_t, size_t>{0, 0}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 20, 10}, {10, 0, 502}}));
  EXPECT_EQ(atlas.add_rect(10, 20), (std::pair<size_t, size_t>{10, 0}));
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 20, 20}, {20, 0, 492}}));
  // Lowest first: a taller rectangle beside, then one that fits only above.
  EXPECT_EQ(atlas.add_rect(492, 30), (std::pair<size_t, size_t>{20, 0}));
  // Both spots reach 40: the narrower node wins.
  EXPECT_EQ(atlas.add_rect(30, 10), (std::pair<size_t, size_t>{0, 30}));
  EXPECT_FALSE(atlas.add_rect(513, 1));
  EXPECT_FALSE(atlas.add_rect(1, 513));
  atlas.expand(600, 512);
  EXPECT_EQ(atlas.nodes().back(), (Node{512, 0, 88}));
  atlas.reset(512, 512);
  EXPECT_EQ(atlas.nodes(), (std::vector<Node>{{0, 0, 512}}));
}

TEST(Atlas, SubpixelLocations) {
  const struct {
    float x;
    uint8_t location;
  } cases[] = {{10.0f, 0}, {10.04f, 0}, {10.06f, 1}, {10.5f, 5}, {10.97f, 10}, {-3.5f, 0}};
  for (const auto& c : cases) EXPECT_EQ(subpixel_location(c.x), c.location) << c.x;
}

class TextDrawing : public ::testing::Test {
 protected:
  // Glyph 3 of the colour test face: a 500-unit outline square, 'C'.
  void SetUp() override { color = t.canvas.add_font_mem(canvas::testing::color_face()).value(); }

  Result<GlyphDrawCommands> render(float size, float x, RenderMode mode = RenderMode::Fill,
                                   float line_width = 0.0f, uint16_t glyph_id = 3) {
    Font& font = *t.context().font_mut(color);
    const FontFace face = font.face_with_normalized_coords({});
    const PositionedGlyph glyph{x, 100.0f, glyph_id};
    return t.canvas.glyph_atlas()->render_atlas(t.canvas, color, font, face, {&glyph, 1}, size,
                                                line_width, mode, {});
  }
  const GlyphAtlas& atlas() { return *t.canvas.glyph_atlas(); }

  TextCanvas t;
  FontId color{};
};

TEST_F(TextDrawing, SixtyUnitsDrawFromTheAtlasAndAHundredAndTwentyAsPaths) {
  const Result<TextMetrics> m = t.canvas.fill_text(10, 80, "Dovr", white, t.settings(60));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(atlas().pages().size(), 1u);
  EXPECT_EQ(atlas().rendered_count(), 4u);
  EXPECT_EQ(count_glyph_commands(t.canvas, GlyphTexture::AlphaMask), 1u);  // one page, one run
  EXPECT_EQ(t.canvas.current_render_target(), RenderTarget::screen());
  EXPECT_EQ(t.canvas.states().size(), 1u);

  // Whatever the transform's scale, 120 units are paths.
  t.canvas.scale(0.25f, 0.25f);
  const size_t before = t.canvas.commands().size();
  ASSERT_TRUE(t.canvas.fill_text(10, 200, "Dovr", white, t.settings(120)).ok());
  EXPECT_EQ(atlas().rendered_count(), 4u);
  EXPECT_EQ(count_glyph_commands(t.canvas, GlyphTexture::AlphaMask), 1u);
  EXPECT_EQ(t.canvas.commands().size(), before + 4);  // one fill a glyph
}

TEST_F(TextDrawing, TwoSubpixelLocationsAreTwoCellsDrawnAtTheSameX) {
  const Result<GlyphDrawCommands> a = render(20, 10.04f);
  const Result<GlyphDrawCommands> b = render(20, 10.06f);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(atlas().rendered_count(), 2u);
  const Quad& qa = a.value().alpha_glyphs.at(0).quads.at(0);
  const Quad& qb = b.value().alpha_glyphs.at(0).quads.at(0);
  EXPECT_EQ(qa.x0, qb.x0);
  EXPECT_NE(qa.s0, qb.s0);  // another cell
  // The cell of a 10-pixel square at 20 units: 10 + 4 wide, the bitmap 12 at (1, 1).
  EXPECT_EQ(qa.x1 - qa.x0, 12.0f);
  EXPECT_EQ(qa.s0, 1.0f / 512.0f);
  EXPECT_EQ(qa.x0, 10.0f + 2.0f - 1.0f);  // truncated x + bearing - 1
  EXPECT_EQ(qa.y0, 100.0f - 12.0f - 1.0f);
}

TEST_F(TextDrawing, TheWidestGlyphFillsAFreshPage) {
  // Bars 500 and 501 pixels wide at 1000 units, 4 pixels of stroke padding a side: 508
  // (a cell of 512) fits, 509 does not.
  const uint16_t bar500 = 5, bar501 = 6;
  EXPECT_TRUE(render(1000.0f, 0, RenderMode::Stroke, 8.0f, bar500).ok());
  EXPECT_EQ(atlas().pages().size(), 1u);
  const Result<GlyphDrawCommands> big = render(1000.0f, 0, RenderMode::Stroke, 8.0f, bar501);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), ErrorKind::GlyphTooLargeForAtlas);
  EXPECT_EQ(t.canvas.current_render_target(), RenderTarget::screen());
  EXPECT_EQ(t.canvas.states().size(), 1u);
  // Filled, the wider bar has no padding and fits below the first one.
  EXPECT_TRUE(render(1000.0f, 0, RenderMode::Fill, 8.0f, bar501).ok());
  EXPECT_EQ(atlas().pages().size(), 1u);
}

TEST_F(TextDrawing, AFullPageOpensTheNextAndLaterGlyphsGoBack) {
  ASSERT_TRUE(render(592.0f, 0).ok());  // a 300-pixel cell on page 0
  ASSERT_TRUE(render(600.0f, 0).ok());  // does not fit beside or below: page 1
  ASSERT_EQ(atlas().pages().size(), 2u);
  const Result<GlyphDrawCommands> small = render(20.0f, 0);
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(small.value().alpha_glyphs.at(0).image_id, atlas().pages()[0].image_id);
  EXPECT_EQ(atlas().pages().size(), 2u);
}

TEST_F(TextDrawing, AStrokeOfThreeAddsTwoPixelsASide) {
  const Quad fill = render(20, 10).value().alpha_glyphs.at(0).quads.at(0);
  const Quad stroke = render(20, 10, RenderMode::Stroke, 3.0f).value().alpha_glyphs.at(0).quads.at(0);
  EXPECT_EQ(stroke.x1 - stroke.x0, fill.x1 - fill.x0 + 4.0f);
  EXPECT_EQ(stroke.y1 - stroke.y0, fill.y1 - fill.y0 + 4.0f);
  EXPECT_EQ(stroke.x0, fill.x0 - 2.0f);
  EXPECT_EQ(stroke.y0, fill.y0 - 2.0f);
}

TEST_F(TextDrawing, RenderingAGlyphRecordsItsCellAndEightPassesIntoThePage) {
  const size_t base = t.canvas.commands().size();
  ASSERT_TRUE(render(20, 10).ok());
  const ImageId page = atlas().pages().at(0).image_id;
  const std::vector<Command>& c = t.canvas.commands();
  ASSERT_EQ(c.size(), base + 1 + 1 + 8 + 1);  // target, clear, passes, back
  EXPECT_EQ(c[base].cmd_type.target, RenderTarget::image_target(page));
  EXPECT_EQ(c[base + 1].cmd_type.kind, CommandType::ClearRect);
  EXPECT_EQ(c[base + 1].cmd_type.color, (Color{0, 0, 0, 1}));
  const CompositeOperationState additive{BlendFactor::SrcAlpha, BlendFactor::SrcAlpha,
                                         BlendFactor::One, BlendFactor::One};
  for (size_t i = base + 2; i < base + 10; ++i) {
    EXPECT_EQ(c[i].composite_operation, additive);
    EXPECT_EQ(c[i].cmd_type.params.inner_col[0], 0.125f);
  }
  EXPECT_EQ(c[base + 10].cmd_type.target, RenderTarget::screen());
  // The cell's clear in the page's bottom-up coordinates: (0, 512 - 14) to (14, 512).
  const Vertex& first = t.canvas.verts()[c[base + 1].triangles_verts->offset];
  EXPECT_EQ(first.x, 0.0f);
  EXPECT_EQ(first.y, 512.0f - 14.0f);
}

TEST_F(TextDrawing, ColourGlyphsLiveInTheFramesOwnAtlas) {
  const FontId fonts[] = {color};
  const TextSettings settings = TextSettings::make(fonts, 20);
  ASSERT_TRUE(t.canvas.fill_text(10, 40, "A", white, settings).ok());
  ASSERT_TRUE(t.canvas.ephemeral_glyph_atlas());
  EXPECT_EQ(t.canvas.ephemeral_glyph_atlas()->pages().size(), 1u);
  EXPECT_TRUE(atlas().pages().empty());
  EXPECT_EQ(count_glyph_commands(t.canvas, GlyphTexture::ColorTexture), 1u);
  const uint64_t updates = t.renderer().counts().updates;
  const uint32_t images = t.canvas.images().size();

  t.canvas.flush_to_output({});
  EXPECT_FALSE(t.canvas.ephemeral_glyph_atlas());
  EXPECT_EQ(t.canvas.images().size(), images - 1);
  ASSERT_TRUE(t.canvas.fill_text(10, 40, "A", white, settings).ok());
  EXPECT_EQ(t.renderer().counts().updates, updates + 1);  // rendered again
  EXPECT_EQ(t.canvas.images().size(), images);
}

TEST_F(TextDrawing, ControlCharactersAreMeasuredButNotDrawn) {
  const size_t before = t.canvas.commands().size();
  const Result<TextMetrics> m = t.canvas.fill_text(10, 40, "\t\x01", white, t.settings(20));
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value().glyphs.size(), 2u);
  EXPECT_EQ(t.canvas.commands().size(), before);
  EXPECT_EQ(atlas().rendered_count(), 0u);
}

TEST_F(TextDrawing, ADeadFontIdIsNoFontAvailable) {
  TextSettings settings = t.settings(20);
  // Shaping falls back to live fonts, so an unknown id alone still draws.
  settings.font_ids = {FontId{{9, 1}}};
  EXPECT_TRUE(t.canvas.fill_text(10, 40, "abc", white, settings).ok());
  Canvas empty = Canvas::make(std::make_unique<Void>()).value();
  EXPECT_EQ(empty.fill_text(10, 40, "abc", white, settings).error(), ErrorKind::NoFontAvailable);
}

// Commands by letter: S the screen, P and Q two glyph pages, X another image as targets;
// a lower-case letter a draw (a clear with the letter as its red).
std::vector<Command> frame_of(const std::string& text, ImageId p, ImageId q, ImageId x) {
  std::vector<Command> out;
  for (char ch : text) {
    switch (ch) {
      case 'S': out.push_back(Command::make(CommandType::set_render_target(RenderTarget::screen()))); break;
      case 'P': out.push_back(Command::make(CommandType::set_render_target(RenderTarget::image_target(p)))); break;
      case 'Q': out.push_back(Command::make(CommandType::set_render_target(RenderTarget::image_target(q)))); break;
      case 'X': out.push_back(Command::make(CommandType::set_render_target(RenderTarget::image_target(x)))); break;
      default: out.push_back(Command::make(CommandType::clear_rect(Color{float(ch), 0, 0, 1}))); break;
    }
  }
  return out;
}

std::string text_of(const std::vector<Command>& commands, ImageId p, ImageId q, ImageId x) {
  std::string out;
  for (const Command& c : commands) {
    if (c.cmd_type.kind != CommandType::SetRenderTarget) {
      out += char(c.cmd_type.color.r);
    } else {
      const RenderTarget& t = c.cmd_type.target;
      out += t == RenderTarget::screen()               ? 'S'
             : t == RenderTarget::image_target(p) ? 'P'
             : t == RenderTarget::image_target(q) ? 'Q'
             : t == RenderTarget::image_target(x) ? 'X'
                                                      : '?';
    }
  }
  return out;
}

TEST(GlyphPagesFirst, PageDrawsMoveAheadAndEachGroupKeepsItsOrder) {
  const ImageId p{{1, 1}}, q{{2, 1}}, x{{3, 1}};
  const struct {
    const char* frame;
    const char* pages;  // the pages of the atlases: P alone or P and Q
    const char* expected;
  } cases[] = {
      {"SabXcSd", "P", "SabXcSd"},                    // no page: untouched
      {"", "P", ""},
      {"SaPbcSdPeSf", "P", "PbceSadf"},               // two text draws on the screen
      {"PbS", "P", "PbS"},                            // nothing after the pages
      {"aPbSc", "P", "PbSac"},                        // the screen is named after the pages
      {"SaPbQcPdSe", "PQ", "PbQcPdSae"},              // two pages
      {"SaPbQcSd", "P", "PbSaQcSd"},                  // Q is no page here
      {"XaPbXcSdPeSf", "P", "PbeXacSdf"},             // text drawn into another image
      {"SaPbSPcSXdPeXf", "P", "PbceSaXdf"},
  };
  for (const auto& c : cases) {
    std::vector<ImageId> pages{p};
    if (std::string(c.pages) == "PQ") pages.push_back(q);
    EXPECT_EQ(text_of(glyph_pages_first(frame_of(c.frame, p, q, x), pages), p, q, x), c.expected)
        << c.frame;
  }
}

TEST_F(TextDrawing, AFrameReachesTheRendererWithItsGlyphPagesFirst) {
  ASSERT_TRUE(t.canvas.fill_text(10, 40, "ab", white, t.settings(20)).ok());
  ASSERT_TRUE(t.canvas.fill_text(10, 80, "cd", white, t.settings(20)).ok());
  ASSERT_TRUE(t.canvas.fill_text(10, 120, "ab", white, t.settings(20)).ok());  // cached
  const std::vector<Command> recorded = t.canvas.commands();
  t.canvas.flush_to_output({});
  const std::vector<Command>& sent = t.renderer().last_commands();
  const auto is_target = [](const Command& c) { return c.cmd_type.kind == CommandType::SetRenderTarget; };
  const auto draws = [&](const std::vector<Command>& list) {
    return std::count_if(list.begin(), list.end(), [&](const Command& c) { return !is_target(c); });
  };
  EXPECT_EQ(draws(sent), draws(recorded));
  // Two targets are left: the page, then the screen.
  ASSERT_EQ(std::count_if(sent.begin(), sent.end(), is_target), 2);
  const RenderTarget page = RenderTarget::image_target(atlas().pages().at(0).image_id);
  EXPECT_TRUE(is_target(sent.front()) && sent.front().cmd_type.target == page);
  const auto screen = std::find_if(sent.begin() + 1, sent.end(), is_target);
  ASSERT_NE(screen, sent.end());
  EXPECT_EQ(screen->cmd_type.target, RenderTarget::screen());
  // Before the screen: the cells of four glyphs; after it: the three text draws.
  EXPECT_EQ(std::count_if(sent.begin(), screen, [](const Command& c) {
              return c.cmd_type.kind == CommandType::ClearRect;
            }),
            4);
  EXPECT_EQ(std::count_if(screen, sent.end(), [](const Command& c) {
              return c.glyph_texture.kind == GlyphTexture::AlphaMask;
            }),
            3);
}

}  // namespace

}  // namespace glyph_atlas_test
