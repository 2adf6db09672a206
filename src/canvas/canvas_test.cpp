/*
 * Checks what canvas calls record rather than what they look like: tests drive a Canvas over the
 * Void renderer and read back its commands, vertices and state. Draw commands hold offset ranges
 * into one shared vertex list, which the fixture turns into spans. Creating the canvas records one
 * command and set_size another, so the first draw after a single set_size is the third; the
 * expected counts rest on this. Commands and spans point into lists that grow, so they are read
 * before the next recording call. A flush hands both lists to the renderer and leaves them empty.
 */
#include "canvas/canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "canvas/path.h"
#include "canvas/void_renderer.h"

namespace canvas {
namespace canvas_test {
namespace {

constexpr Color red{1, 0, 0, 1};

struct CanvasTest : ::testing::Test {
  CanvasTest() : canvas(Canvas::make(std::make_unique<Void>()).value()) {}
  // The unchecked cast holds because the constructor gives the canvas a Void; a fixture built on
  // another renderer would have to change both.
  Void& renderer() { return static_cast<Void&>(canvas.renderer()); }
  // Needs at least one recorded command, so it cannot be used straight after a flush. Take it
  // again after each recording call, since the list may have moved.
  const Command& last() { return canvas.commands().back(); }
  // An absent range gives an empty span, so a missing part shows up as a failed size check instead
  // of a read through an empty optional.
  std::span<const Vertex> range(const std::optional<VertexRange>& r) {
    if (!r) return {};
    return std::span(canvas.verts()).subspan(r->offset, r->count);
  }
  static Path segment(Position a, Position b) {
    Path p;
    p.move_to({a.x, a.y});
    p.line_to({b.x, b.y});
    return p;
  }
  // Looks at x and y alone; depth and texture coordinates do not count. With no vertices the
  // result is a default Bounds.
  static Bounds box(std::span<const Vertex> vs) {
    Bounds b;
    for (const Vertex& v : vs) b.grow(v.x, v.y);
    return b;
  }
  Canvas canvas;
};

TEST_F(CanvasTest, NewCanvasHoldsOneStateAndOneScreenTarget) {
  EXPECT_EQ(canvas.states().size(), 1u);
  EXPECT_EQ(canvas.state(), State{});
  ASSERT_EQ(canvas.commands().size(), 1u);
  EXPECT_EQ(canvas.commands()[0].cmd_type.kind, CommandType::SetRenderTarget);
  EXPECT_EQ(canvas.commands()[0].cmd_type.target, RenderTarget::screen());
  // No size has been set yet, but the fringe and the tolerances already have their values for a
  // pixel ratio of 1.
  EXPECT_EQ(canvas.width(), 0u);
  EXPECT_EQ(canvas.fringe_width(), 1.0f);
  EXPECT_EQ(canvas.tess_tol(), 0.25f);
  EXPECT_EQ(canvas.dist_tol(), 0.01f);
  EXPECT_FALSE(Canvas::make(nullptr));
}

TEST_F(CanvasTest, StateStack) {
  canvas.translate(5, 7);
  canvas.save();
  canvas.scale(2, 2);
  // The scale applies inside the earlier translation, so the offset stays at (5, 7) instead of
  // doubling.
  EXPECT_EQ(canvas.state().transform, (Transform2D{2, 0, 0, 2, 5, 7}));
  canvas.translate(1, 1);  // in user space: moves by 2 device pixels
  // The step of 1 passes through the scale of 2: 5 + 2 = 7 and 7 + 2 = 9.
  EXPECT_EQ(canvas.state().transform, (Transform2D{2, 0, 0, 2, 7, 9}));
  canvas.restore();
  EXPECT_EQ(canvas.state().transform, (Transform2D{1, 0, 0, 1, 5, 7}));
  canvas.set_global_alpha(3.0f);  // not clamped
  canvas.scissor(0, 0, 10, 10);
  canvas.restore();  // the last state: reset, never popped
  EXPECT_EQ(canvas.states().size(), 1u);
  EXPECT_EQ(canvas.state(), State{});
  canvas.translate(1, 2);
  canvas.reset();
  EXPECT_EQ(canvas.state(), State{});
}

TEST_F(CanvasTest, SetSizeRecordsAScreenTargetEveryTime) {
  canvas.set_size(640, 480, 2.0f);
  canvas.set_size(640, 480, 2.0f);
  // All three lengths are divided by the pixel ratio of 2: 1 / 2, 0.25 / 2 and 0.01 / 2.
  EXPECT_EQ(canvas.fringe_width(), 0.5f);
  EXPECT_EQ(canvas.tess_tol(), 0.125f);
  EXPECT_EQ(canvas.dist_tol(), 0.005f);
  // One command from creation and two from set_size: repeating the same size is not skipped,
  // unlike repeating a render target.
  EXPECT_EQ(canvas.commands().size(), 3u);
  EXPECT_EQ(canvas.width(), 640u);
}

TEST_F(CanvasTest, RenderTargetSwitchesOnlyOnChange) {
  const ImageId image = canvas.alloc_image(ImageInfo{8, 8, ImageFlags::None, PixelFormat::Rgba8}).value();
  canvas.set_render_target(RenderTarget::screen());
  // Creation already selected the screen and allocating an image records nothing, so there is
  // still one command.
  EXPECT_EQ(canvas.commands().size(), 1u);
  canvas.set_render_target(RenderTarget::image_target(image));
  canvas.set_render_target(RenderTarget::image_target(image));
  canvas.set_render_target(RenderTarget::screen());
  // Creation, the switch to the image and the switch back; the repeated image target adds nothing.
  ASSERT_EQ(canvas.commands().size(), 3u);
  EXPECT_EQ(canvas.commands()[1].cmd_type.target, RenderTarget::image_target(image));
}

TEST_F(CanvasTest, Scissors) {
  canvas.scissor(10, 20, -4, 6);
  ASSERT_TRUE(canvas.state().scissor.extent);
  // The extent holds half sizes: the negative width becomes 0 and the height of 6 becomes 3.
  EXPECT_EQ(*canvas.state().scissor.extent, (std::array<float, 2>{0, 3}));

  canvas.reset();
  canvas.intersect_scissor(10, 20, 30, 40);  // no scissor yet: the same as scissor
  const Scissor first = canvas.state().scissor;
  canvas.reset();
  canvas.scissor(10, 20, 30, 40);
  EXPECT_EQ(canvas.state().scissor, first);
  // The translation is the rectangle's centre: 10 + 30 / 2 = 25 and 20 + 40 / 2 = 40.
  EXPECT_EQ(first.transform, (Transform2D{1, 0, 0, 1, 25, 40}));
  EXPECT_EQ(first.as_rect(100, 100), (Rect{10, 20, 30, 40}));

  canvas.intersect_scissor(20, 30, 100, 100);
  // The old clip spans x 10 to 40 and y 20 to 60, the new one x 20 to 120 and y 30 to 130. They
  // share x 20 to 40 and y 30 to 60, a rectangle of 20 x 30.
  EXPECT_EQ(canvas.state().scissor.as_rect(100, 100), (Rect{20, 30, 20, 30}));
  canvas.intersect_scissor(200, 200, 5, 5);  // disjoint: clips everything
  // The extent must be present and zero here. An absent extent means no scissor, which would let
  // everything through.
  EXPECT_EQ(*canvas.state().scissor.extent, (std::array<float, 2>{0, 0}));

  // Under a scale the scissor keeps the scale; as_rect then has no answer.
  canvas.reset();
  canvas.scale(2, 2);
  canvas.scissor(0, 0, 10, 10);
  EXPECT_FALSE(canvas.state().scissor.as_rect(100, 100));
  // Without a scissor the answer is the whole area whose size was passed in.
  EXPECT_EQ(Scissor{}.as_rect(100, 50), (Rect{0, 0, 100, 50}));
}

TEST_F(CanvasTest, RectangleFillRecordsTrianglesAndFringe) {
  canvas.set_size(200, 100, 1.0f);
  Path path;
  path.rect({10, 10}, {100, 50});
  canvas.fill_path(path, Paint::color(red));
  ASSERT_EQ(canvas.commands().size(), 3u);
  const Command& c = last();
  EXPECT_EQ(c.cmd_type.kind, CommandType::ConvexFill);
  EXPECT_EQ(c.cmd_type.params.shader_type, ShaderType::FillColor);
  ASSERT_EQ(c.drawables.size(), 1u);
  const std::span<const Vertex> fill = range(c.drawables[0].fill_verts);
  const std::span<const Vertex> fringe = range(c.drawables[0].stroke_verts);
  // Four corners make two triangles of a list, three vertices each.
  ASSERT_EQ(fill.size(), 6u);
  // Two strip vertices for each of the four corners, and a last pair that closes the ring: 2 * (4
  // + 1) = 10.
  EXPECT_EQ(fringe.size(), 10u);
  // The solid part is pulled in by half the fringe width of 1: 10 + 0.5 on the near sides, 110 -
  // 0.5 and 60 - 0.5 on the far ones.
  EXPECT_EQ(box(fill), (Bounds{10.5f, 10.5f, 109.5f, 59.5f}));
  for (const Vertex& v : fill) EXPECT_EQ((std::pair{v.u, v.v}), (std::pair{0.5f, 1.0f}));
  // The fringe reaches half a pixel outside the path, so it runs from 10.5 to 9.5 at the left edge
  // and is one pixel wide across the true edge.
  EXPECT_EQ(box(fringe), (Bounds{9.5f, 9.5f, 110.5f, 60.5f}));
  EXPECT_FALSE(c.triangles_verts);

  // Asks for the cache with the identity transform and the tolerances the canvas has at ratio 1.
  // The contour points keep the path's own area, 100 * 50 = 5000, while the fill rectangle is the
  // inset one: 100 - 1 = 99 by 50 - 1 = 49.
  PathCache& cache = path.cache(Transform2D{}, 0.25f, 0.01f, 200.0f);
  ASSERT_EQ(cache.contours.size(), 1u);
  EXPECT_EQ(Contour::polygon_area(cache.contour_points(cache.contours[0])), 5000.0f);
  EXPECT_EQ(cache.path_fill_is_rect(), (Rect{10.5f, 10.5f, 99, 49}));

  Paint plain = Paint::color(red);
  plain.anti_alias = false;
  canvas.fill_path(path, plain);
  EXPECT_EQ(range(last().drawables[0].fill_verts).size(), 6u);
  // Without anti-aliasing the range is absent, not a range of count 0.
  EXPECT_FALSE(last().drawables[0].stroke_verts);
}

TEST_F(CanvasTest, ConcaveFillsCarryAStencilPassAndACover) {
  canvas.set_size(200, 100, 1.0f);
  Path two;
  two.rect({10, 10}, {20, 20});
  two.rect({50, 40}, {10, 10});
  canvas.fill_path(two, Paint::color(red));
  const Command& c = last();
  // Each rectangle is convex by itself; two contours in one path are enough to need the stencil.
  EXPECT_EQ(c.cmd_type.kind, CommandType::ConcaveFill);
  EXPECT_EQ(c.cmd_type.stencil_params, Params::stencil());
  EXPECT_EQ(c.cmd_type.stencil_params.stroke_thr, -1.0f);
  EXPECT_EQ(c.fill_rule, FillRule::NonZero);
  const std::span<const Vertex> cover = range(c.triangles_verts);
  // The cover is a strip, so four vertices suffice where a triangle list needs six. It starts at
  // the largest x and y and ends on the left side.
  ASSERT_EQ(cover.size(), 4u);
  EXPECT_EQ(box(cover), (Bounds{9, 9, 61, 51}));  // the bounds widened by the fringe
  EXPECT_EQ(cover[0].x, 61.0f);
  EXPECT_EQ(cover[0].y, 51.0f);
  EXPECT_EQ(cover[3].x, 9.0f);
  // Both fringes in one strip, joined by degenerate triangles.
  EXPECT_EQ(range(c.drawables[0].stroke_verts).size(), 10u + 2u + 10u);
}

TEST_F(CanvasTest, DepthFunctionGivesAGridCover) {
  canvas.set_size(200, 100, 1.0f);
  Path square;
  square.rect({0, 0}, {23, 7});  // widened: 25 x 9 -> 4 columns, 2 rows
  const auto depth = [](float x, float) { return x / 100.0f; };
  canvas.fill_path_internal(square, PaintFlavor::Color{red}, true, FillRule::NonZero, DepthFn(depth));
  const Command& c = last();
  // The same kind of path without a depth function is a ConvexFill; with one, even a single
  // rectangle goes through the stencil and is covered by the grid.
  EXPECT_EQ(c.cmd_type.kind, CommandType::ConcaveFill);
  const std::span<const Vertex> grid = range(c.triangles_verts);
  ASSERT_EQ(grid.size(), 2u * 10u + 2u);  // two rows of five columns, joined
  EXPECT_EQ(grid[0].x, 24.0f);
  // The widened square spans y -1 to 8, so two rows meet at (-1 + 8) / 2 = 3.5. Each row runs from
  // right to left, with the larger y first in each pair.
  EXPECT_EQ(grid[0].y, 3.5f);
  EXPECT_EQ(grid[1].y, -1.0f);
  EXPECT_EQ(grid[9].x, -1.0f);
  EXPECT_EQ(grid[10], grid[9]);   // the join repeats the last vertex ...
  EXPECT_EQ(grid[11], grid[12]);  // ... and doubles the next row's first
  EXPECT_EQ(grid[12].y, 8.0f);
  // The fringe vertices are in this list too, so the depth function must be applied to them as
  // well as to the grid.
  for (const Vertex& v : canvas.verts()) EXPECT_FLOAT_EQ(v.z, v.x / 100.0f);
}

TEST_F(CanvasTest, CullingUsesTheTargetSize) {
  canvas.set_size(100, 100, 1.0f);
  Path left, edge;
  left.rect({-50, 10}, {40, 10});
  edge.rect({100, 10}, {40, 10});  // touches x = 100: kept
  canvas.fill_path(left, Paint::color(red));
  // The rectangle ends at x = -10, left of the target, so only the commands of creation and
  // set_size remain.
  EXPECT_EQ(canvas.commands().size(), 2u);
  canvas.fill_path(edge, Paint::color(red));
  EXPECT_EQ(canvas.commands().size(), 3u);
  // A render target image that is gone counts as 0 x 0.
  const ImageId image = canvas.alloc_image(ImageInfo{64, 64, ImageFlags::None, PixelFormat::Rgba8}).value();
  canvas.set_render_target(RenderTarget::image_target(image));
  canvas.delete_image(image);
  Path inside;
  inside.rect({10, 10}, {10, 10});
  canvas.fill_path(inside, Paint::color(red));
  // The fourth command is the switch to the image. The fill adds none, because nothing can lie
  // inside a target of 0 x 0.
  EXPECT_EQ(canvas.commands().size(), 4u);
}

TEST_F(CanvasTest, StrokeWidthFollowsTheScaleAndThinStrokesFade) {
  canvas.set_size(200, 200, 1.0f);
  const Path line = segment({10, 10}, {50, 10});
  StrokeSettings thin;
  thin.width = 0.25f;
  canvas.stroke_path(line, Paint::color(Color{1, 1, 1, 0.8f}), thin);
  const Command& c = last();
  EXPECT_EQ(c.cmd_type.kind, CommandType::StencilStroke);
  EXPECT_EQ(c.cmd_type.params.stroke_mult, 1.0f);  // width 1: (1 * 0.5 + 0.5) / 1
  // A stroke thinner than the fringe is drawn at the fringe width and faded by the square of the
  // ratio: 0.25 * 0.25 = 0.0625, times the paint's alpha.
  EXPECT_FLOAT_EQ(c.cmd_type.params.inner_col[3], 0.8f * 0.0625f);
  EXPECT_EQ(c.cmd_type.params.stroke_thr, -1.0f);
  EXPECT_EQ(c.cmd_type.stencil_params.stroke_thr, 0.99803919f);
  ASSERT_EQ(range(c.drawables[0].stroke_verts).size(), 8u);  // two butt caps
  // The drawn width of 1 plus half a pixel of fringe on each side.
  EXPECT_EQ(box(range(c.drawables[0].stroke_verts)).maxy - box(range(c.drawables[0].stroke_verts)).miny, 2.0f);
  EXPECT_FALSE(c.drawables[0].fill_verts);

  canvas.scale(2, 2);
  StrokeSettings wide;
  wide.width = 3;
  // Turns off the two-pass stroke that the default settings gave above, so the command becomes a
  // plain Stroke.
  wide.stencil_strokes = false;
  canvas.stroke_path(line, Paint::color(red), wide);
  EXPECT_EQ(last().cmd_type.kind, CommandType::Stroke);
  EXPECT_EQ(last().cmd_type.params.stroke_mult, 3.5f);  // width 6: (6 * 0.5 + 0.5) / 1
}

TEST_F(CanvasTest, DashedStrokesRecordOneStripPerDash) {
  canvas.set_size(200, 200, 1.0f);
  const Path line = segment({0, 10}, {12, 10});
  StrokeSettings dashed;
  const float pattern[] = {5, 5};
  dashed.with_dash(pattern);
  Paint plain = Paint::color(red);
  plain.anti_alias = false;
  canvas.stroke_path(line, plain, dashed);
  const std::span<const Vertex> strip = range(last().drawables[0].stroke_verts);
  // The line is 12 long: a dash from 0 to 5, a gap to 10, then a dash cut short at the line's end.
  // The two vertices between them are the join and belong to neither box.
  ASSERT_EQ(strip.size(), 8u + 2u + 8u);  // two dashes of two caps each, joined
  EXPECT_EQ(box(strip.first(8)), (Bounds{0, 9.5f, 5, 10.5f}));
  EXPECT_EQ(box(strip.last(8)), (Bounds{10, 9.5f, 12, 10.5f}));
  // An empty pattern switches dashing off again, which leaves one unbroken strip.
  dashed.with_dash({});
  canvas.stroke_path(line, plain, dashed);
  EXPECT_EQ(range(last().drawables[0].stroke_verts).size(), 8u);
}

TEST_F(CanvasTest, GlobalAlphaMultipliesIntoThePaint) {
  canvas.set_size(100, 100, 1.0f);
  Path square;
  square.rect({10, 10}, {10, 10});
  canvas.set_global_alpha(0.5f);
  const Paint gradient = Paint::linear_gradient({0, 0}, {10, 0}, Color{1, 0, 0, 1}, Color{0, 0, 1, 0.5f});
  canvas.fill_path(square, gradient);
  // Colours are recorded premultiplied, after the global alpha: the start has alpha 1 * 0.5 = 0.5,
  // and the end 0.5 * 0.5 = 0.25, which also scales its blue.
  EXPECT_EQ(last().cmd_type.params.inner_col, (std::array<float, 4>{0.5f, 0, 0, 0.5f}));
  EXPECT_EQ(last().cmd_type.params.outer_col, (std::array<float, 4>{0, 0, 0.25f, 0.25f}));
  const auto* colors = std::get_if<TwoStop>(gradient.flavor.gradient_colors());
  EXPECT_EQ(colors->start_color.a, 1.0f);  // the caller's paint is unchanged
}

TEST_F(CanvasTest, ImageRectanglesTakeTheFastPathClippedToTheScissor) {
  canvas.set_size(100, 100, 1.0f);
  const std::vector<uint8_t> px(16 * 16 * 4, 255);
  const ImageId image =
      canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, px, 16, 16).value(), ImageFlags::None).value();
  Path rect;
  rect.rect({20, 20}, {40, 40});
  Paint paint = Paint::image_tint(image, {20, 20}, {40, 40}, 0.0f, Color{1, 1, 1, 1});
  paint.anti_alias = false;
  canvas.scissor(0, 0, 40, 100);  // cuts the right half off
  canvas.fill_path(rect, paint);
  const Command& c = last();
  EXPECT_EQ(c.cmd_type.kind, CommandType::Triangles);
  EXPECT_EQ(c.cmd_type.params.shader_type, ShaderType::TextureCopyUnclipped);
  EXPECT_EQ(c.image, image);
  EXPECT_EQ(c.depth_mode, DepthMode::Off);
  const std::span<const Vertex> quad = range(c.triangles_verts);
  ASSERT_EQ(quad.size(), 6u);
  // The quad itself is cut at x = 40, so the draw does not rely on the shader to clip.
  EXPECT_EQ(box(quad), (Bounds{20, 20, 40, 60}));
  EXPECT_EQ((std::array{quad[0].u, quad[0].v}), (std::array{0.0f, 0.0f}));
  // Texture coordinates are cut along with the corners: at x = 40 the image is (40 - 20) / 40 =
  // 0.5 of the way across, while the full height keeps v at 1.
  EXPECT_EQ((std::array{quad[1].u, quad[1].v}), (std::array{0.5f, 1.0f}));
  EXPECT_EQ((std::array{quad[2].u, quad[2].v}), (std::array{0.5f, 0.0f}));
  EXPECT_EQ((std::array{quad[4].u, quad[4].v}), (std::array{0.0f, 1.0f}));

  canvas.scissor(80, 80, 10, 10);  // no overlap: nothing recorded
  const size_t n = canvas.commands().size();
  canvas.fill_path(rect, paint);
  EXPECT_EQ(canvas.commands().size(), n);

  // Anti-aliased, or rotated, it is an ordinary fill.
  canvas.reset();
  canvas.fill_path(rect, Paint::image_tint(image, {20, 20}, {40, 40}, 0.0f, Color{1, 1, 1, 1}));
  EXPECT_EQ(last().cmd_type.kind, CommandType::ConvexFill);
  EXPECT_EQ(last().image, image);
  paint = Paint::image_tint(image, {20, 20}, {40, 40}, 0.5f, Color{1, 1, 1, 1});
  paint.anti_alias = false;
  canvas.fill_path(rect, paint);
  EXPECT_EQ(last().cmd_type.kind, CommandType::ConvexFill);
}

TEST_F(CanvasTest, StateDepthIsWrittenIntoEveryVertex) {
  canvas.set_size(100, 100, 1.0f);
  Path square;
  square.rect({10, 10}, {10, 10});
  canvas.fill_path(square, Paint::color(red));
  for (const Vertex& v : canvas.verts()) EXPECT_EQ(v.z, 0.0f);
  canvas.set_depth(0.5f);
  canvas.set_depth_mode(DepthMode::TestLessEqual);
  // Vertices recorded before set_depth keep their depth of 0, so the check starts at the first one
  // added after it.
  const size_t start = canvas.verts().size();
  canvas.fill_path(square, Paint::color(red));
  canvas.stroke_path(square, Paint::color(red), StrokeSettings{});
  EXPECT_EQ(last().depth_mode, DepthMode::TestLessEqual);
  for (size_t i = start; i < canvas.verts().size(); ++i) EXPECT_EQ(canvas.verts()[i].z, 0.5f);
}

TEST_F(CanvasTest, ClearRectsAndTriangles) {
  canvas.set_size(100, 100, 1.0f);
  canvas.translate(50, 50);  // clears are not transformed
  canvas.clear_rect(1, 2, 3, 4, red);
  const Command& c = last();
  EXPECT_EQ(c.cmd_type.kind, CommandType::ClearRect);
  EXPECT_EQ(c.cmd_type.color, red);
  // The clear writes depth whatever it finds there, though the state's depth mode was not changed.
  EXPECT_EQ(c.depth_mode, DepthMode::AlwaysWrite);
  const std::span<const Vertex> rect = range(c.triangles_verts);
  ASSERT_EQ(rect.size(), 6u);
  // The corner opposite (1, 2) for a size of 3 x 4: (1 + 3, 2 + 4), at depth 1 and untouched by
  // the translation.
  EXPECT_EQ(rect[1], (Vertex{4, 6, 1, 0, 0}));
  EXPECT_EQ(rect[4], (Vertex{1, 6, 1, 0, 0}));

  std::vector<Vertex> quad;
  append_quad_vertices(quad, Quad{0, 0, 0, 0, 10, 5, 1, 1}, canvas.state().transform);
  ASSERT_EQ(quad.size(), 6u);
  // Corner (10, 0) moved by the translation of 50, with its texture coordinates (1, 0) last.
  EXPECT_EQ(quad[2], (Vertex{60, 50, 0, 1, 0}));
  EXPECT_EQ(quad[4], (Vertex{50, 55, 0, 0, 1}));
  const ImageId atlas = canvas.alloc_image(ImageInfo{8, 8, ImageFlags::None, PixelFormat::Gray8}).value();
  // The quad is already in device space. The transform passed here must not move it a second time,
  // as the comparison with the recorded vertices shows.
  canvas.render_triangles(quad, canvas.state().transform, PaintFlavor::Color{red},
                          GlyphTexture{GlyphTexture::AlphaMask, atlas});
  EXPECT_EQ(last().cmd_type.kind, CommandType::Triangles);
  EXPECT_EQ(last().cmd_type.params.glyph_texture_type, 1);
  EXPECT_EQ(last().glyph_texture.image, atlas);
  EXPECT_EQ(last().cmd_type.params.stroke_mult, 1.0f);
  EXPECT_TRUE(std::equal(quad.begin(), quad.end(), range(last().triangles_verts).begin()));
}

TEST_F(CanvasTest, FlushHandsOverTheFrameAndKeepsTheState) {
  canvas.set_size(100, 100, 1.0f);
  canvas.translate(3, 4);
  Path square;
  square.rect({10, 10}, {10, 10});
  canvas.fill_path(square, Paint::color(red));
  const RenderResult result = canvas.flush_to_output({});
  EXPECT_FALSE(result.command_buffer);
  EXPECT_EQ(renderer().counts().frames, 1u);
  EXPECT_EQ(renderer().counts().commands, 3u);
  // Six vertices of the fill and ten of its fringe.
  EXPECT_EQ(renderer().counts().vertices, 16u);
  EXPECT_TRUE(canvas.commands().empty());
  EXPECT_TRUE(canvas.verts().empty());
  // Only the recorded frame goes; the state stack carries over to the next one.
  EXPECT_EQ(canvas.state().transform.e, 3.0f);
  canvas.flush_to_output({});  // an empty frame still reaches the renderer
  EXPECT_EQ(renderer().counts().frames, 2u);
  EXPECT_TRUE(renderer().last_commands().empty());
  EXPECT_FALSE(renderer().screenshot());
}

}  // namespace
}  // namespace canvas_test
}  // namespace canvas
