// Pixels of the GPU renderer on the headless GL device (llvmpipe here), GL debug output on:
// any error the device reports fails the test.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/gpu_filter.h"
#include "canvas/gpu_renderer.h"
#include "canvas/gpu_test_frames.h"
#include "gpu/testing.h"

namespace gpu_pixels_test {

namespace {

using namespace canvas;
using canvas::testing::fan;
using canvas::testing::FrameRecording;
using canvas::testing::params_command;
using canvas::testing::quad;
using canvas::testing::quad_strip;
using canvas::testing::solid;
using canvas::testing::star;
using Rgba = std::array<int, 4>;

constexpr uint32_t kSize = 64;

// Gives each test a headless device, a renderer and a 64 by 64 target. A test records commands and
// vertices into a FrameRecording, render() submits them and empties the recording, and screen() or
// image_pixel() reads the result back. Image ids belong to images_, so tests that build their own
// Canvas use that canvas's store instead.
class GpuRendererPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    // A fatal failure here keeps gtest from running the test body, which would otherwise work on a
    // device that does not exist.
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    renderer_ = std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue);
    target_ = texture(kSize, kSize);
  }
  void TearDown() override {
    // The images are released before the error list is read, so an error raised while deleting
    // them still fails the test.
    images_.clear(*renderer_);
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }

  // CopySrc is what allows the texels to be read back; the textures the renderer allocates for
  // images lack it, which is why image_texels() draws into one of these first.
  gpu::Texture texture(uint32_t w, uint32_t h) const {
    return gpu_.device.create_texture(
        {.label = "target",
         .size = {w, h, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc |
                  gpu::TextureUsage::TextureBinding});
  }

  void render(FrameRecording& frame) {
    RenderResult result =
        renderer_->render({&target_}, images_, frame.verts, std::move(frame.commands));
    // Fatal only for this helper: the test goes on after it returns and its pixel checks then run
    // against the old content of the target.
    ASSERT_TRUE(result.command_buffer);
    gpu_.queue.submit(std::move(*result.command_buffer));
    // The commands were moved out and their vertex ranges point into this frame's vertices, so
    // both start afresh together and the same recording can be filled again.
    frame = {};
  }

  // Rows are tightly packed at four bytes per texel. In a texture 64 wide, pixel (3, 2) starts at
  // byte (2 * 64 + 3) * 4 = 524.
  static Rgba pixel(const std::vector<std::byte>& texels, uint32_t width, uint32_t x, uint32_t y) {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return {int(texels[i]), int(texels[i + 1]), int(texels[i + 2]), int(texels[i + 3])};
  }
  // Reads the whole target back on each call, so tests that scan many pixels fetch the texels once
  // and use pixel() on them.
  Rgba screen(uint32_t x, uint32_t y) const {
    return pixel(gpu::testing::read_texture(gpu_.device, target_), kSize, x, y);
  }
  // An image's texels as stored (row 0 first), copied by a draw, since image textures
  // cannot be read back directly.
  std::vector<std::byte> image_texels(GpuRenderer& renderer, const ImageStore& images,
                                      ImageId id) const {
    const ImageInfo* info = images.info(id);
    // The copy has the image's own size, so each texel lands on exactly one pixel and no filtering
    // mixes neighbours.
    const gpu::Texture copy = texture(info->width, info->height);
    const float w = static_cast<float>(info->width), h = static_cast<float>(info->height);
    Params p = solid(images, {1, 1, 1, 1});
    p.shader_type = ShaderType::TextureCopyUnclipped;
    FrameRecording frame;
    Command& c = frame.push(params_command(CommandType::Triangles, p));
    c.image = id;
    c.composite_operation = {BlendFactor::One, BlendFactor::One, BlendFactor::Zero,
                             BlendFactor::Zero};
    // The last two numbers of each vertex are the texture coordinates. Position (0, 0) takes (0,
    // 0) and (w, h) takes (1, 1), so the copy is not flipped and its row 0 is the image's row 0.
    c.triangles_verts = frame.add({{0, 0, 0, 0, 0}, {w, h, 0, 1, 1}, {w, 0, 0, 1, 0},
                                   {0, 0, 0, 0, 0}, {0, h, 0, 0, 1}, {w, h, 0, 1, 1}});
    RenderResult result = renderer.render({&copy}, const_cast<ImageStore&>(images), frame.verts,
                                          std::move(frame.commands));
    gpu_.queue.submit(std::move(*result.command_buffer));
    return gpu::testing::read_texture(gpu_.device, copy);
  }
  Rgba image_pixel(ImageId id, uint32_t x, uint32_t y) {
    return pixel(image_texels(*renderer_, images_, id), images_.info(id)->width, x, y);
  }

  ImageId image(uint32_t w, uint32_t h, ImageFlags flags = ImageFlags::None) {
    auto id = images_.alloc(*renderer_, {w, h, flags, PixelFormat::Rgba8});
    EXPECT_TRUE(id.ok());
    return id.value();
  }

  // A concave fill of the points in one colour with its cover over the bounding square.
  void concave(FrameRecording& frame, const std::vector<Position>& points, Color color,
               FillRule rule, float x, float y, float size) {
    // Two sets of parameters are needed because the fill draws twice: first the fan, which only
    // counts windings into the stencil, then the cover, which colours the pixels whose count
    // passes the fill rule.
    Command& c = frame.push(
        Command::make(CommandType::concave_fill(Params::stencil(), solid(images_, color))));
    c.fill_rule = rule;
    c.drawables.push_back({frame.add(fan(points)), std::nullopt});
    // The cover has to enclose the whole fan. It also zeroes the counts, and only where it draws,
    // so a count outside it would survive and disturb the next fill.
    c.triangles_verts = frame.add(quad_strip(x, y, size, size));
  }

  void convex(FrameRecording& frame, const std::vector<Vertex>& vertices, Color color) {
    Command& c = frame.push(params_command(CommandType::ConvexFill, solid(images_, color)));
    c.drawables.push_back({frame.add(vertices), std::nullopt});
  }

  // Members are destroyed in reverse order, so the device declared first outlives the renderer,
  // the images and the target made from it.
  gpu::testing::Headless gpu_;
  std::unique_ptr<GpuRenderer> renderer_;
  ImageStore images_;
  gpu::Texture target_;
};

const Rgba kClear{0, 0, 0, 0};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Color kGreenColor{0, 1, 0, 1};

TEST_F(GpuRendererPixels, EvenOddLeavesTheStarsCentreOpenAndNonZeroFillsIt) {
  const auto points = star(32, 32, 28);
  for (const FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    FrameRecording frame;
    convex(frame, quad(0, 0, kSize, kSize), {0, 0, 0, 0});  // nothing: premultiplied zero
    concave(frame, points, {1, 0, 0, 1}, rule, 2, 2, 60);
    render(frame);
    EXPECT_EQ(screen(32, 12), kRed) << int(rule);  // an arm: winding 1
    // The star's lines wind twice around its centre. Non-zero tests 2 & 0xFF = 2 and paints it;
    // even-odd tests 2 & 0x01 = 0 and leaves it open.
    EXPECT_EQ(screen(32, 32), rule == FillRule::NonZero ? kRed : kClear) << int(rule);
    EXPECT_EQ(screen(3, 3), kClear);  // under the cover, outside the star
    // Start the next rule on a clean target.
    FrameRecording wipe;
    Command& c = wipe.push(Command::make(CommandType::clear_rect({0, 0, 0, 0})));
    c.triangles_verts = wipe.add(quad(0, 0, kSize, kSize));
    render(wipe);
  }
}

TEST_F(GpuRendererPixels, TwoOverlappingConcaveFillsDoNotInterfere) {
  FrameRecording frame;
  concave(frame, star(32, 32, 28), {1, 0, 0, 1}, FillRule::NonZero, 2, 2, 60);
  // Even-odd: any count the star left behind would open holes in it.
  concave(frame, {{8, 8}, {56, 8}, {56, 56}, {8, 56}}, {0, 1, 0, 1}, FillRule::EvenOdd, 8, 8, 48);
  render(frame);
  // All four points lie inside the square. At (32, 12) the star counted 1, so if its cover had not
  // zeroed that, the square would raise it to 2 and even-odd would leave the pixel red.
  for (const auto& [x, y] : {std::pair{32u, 12u}, {32u, 32u}, {10u, 10u}, {50u, 40u}}) {
    EXPECT_EQ(screen(x, y), kGreen) << x << "," << y;
  }
  EXPECT_EQ(screen(31, 7), kRed);  // the star's tip above the square
}

TEST_F(GpuRendererPixels, AnEvenOddFillLeavesNoStencilInItsHoles) {
  // The star's centre counts 2: outside the even-odd fill, and zeroed by the cover, so a
  // stencilled stroke after it draws there too.
  using canvas::testing::inner;
  FrameRecording frame;
  concave(frame, star(32, 32, 28), {1, 0, 0, 1}, FillRule::EvenOdd, 2, 2, 60);
  Command& c = frame.push(Command::make(
      CommandType::stencil_stroke(solid(images_, kGreenColor), solid(images_, kGreenColor))));
  // A strip from (8, 30) to (56, 34) that runs through the star's centre. The stencilled stroke
  // draws only where the stencil equals its reference, so a 2 left behind would keep (32, 32) from
  // turning green.
  c.drawables.push_back(
      {std::nullopt, frame.add({inner(8, 30), inner(8, 34), inner(56, 30), inner(56, 34)})});
  render(frame);
  EXPECT_EQ(screen(32, 32), kGreen);
  EXPECT_EQ(screen(10, 32), kGreen);
}

TEST_F(GpuRendererPixels, ATranslucentSelfCrossingStrokeBlendsOnce) {
  const Color half_red{1, 0, 0, 0.5f};
  using canvas::testing::inner;
  const std::vector<Vertex> across{inner(8, 28), inner(8, 36), inner(56, 28), inner(56, 36)};
  // The right edge comes first so that these triangles wind the same way as those of the other
  // strip; starting with the left edge would turn them round. The strips overlap only in the
  // square from (28, 28) to (36, 36), so (12, 32) and (32, 12) are each covered once.
  const std::vector<Vertex> down{inner(36, 8), inner(28, 8), inner(36, 56), inner(28, 56)};
  for (const bool stencilled : {true, false}) {
    FrameRecording frame;
    Command& c = frame.push(stencilled ? Command::make(CommandType::stencil_stroke(
                                             solid(images_, half_red), solid(images_, half_red)))
                                       : params_command(CommandType::Stroke, solid(images_, half_red)));
    c.drawables.push_back({std::nullopt, frame.add(across)});
    c.drawables.push_back({std::nullopt, frame.add(down)});
    render(frame);
    const Rgba single = screen(12, 32);
    EXPECT_NEAR(single[0], 128, 1);
    EXPECT_NEAR(single[3], 128, 1);
    if (stencilled) {
      EXPECT_EQ(screen(32, 32), single);
      EXPECT_EQ(screen(32, 12), single);
    } else {
      // Half-transparent red over itself gives 0.5 + 0.5 * 0.5 = 0.75, and 0.75 * 255 is about
      // 191, against 128 for one layer.
      EXPECT_NEAR(screen(32, 32)[0], 191, 1);  // the plain stroke blends twice
    }
    FrameRecording wipe;
    Command& w = wipe.push(Command::make(CommandType::clear_rect({0, 0, 0, 0})));
    w.triangles_verts = wipe.add(quad(0, 0, kSize, kSize));
    render(wipe);
  }
}

TEST_F(GpuRendererPixels, AClearIgnoresScissorAndBlendAndDrawsNoEdge) {
  auto made = Canvas::make(std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue));
  ASSERT_TRUE(made.ok());
  Canvas canvas = std::move(made).value();
  canvas.set_size(kSize, kSize, 1.0f);
  // White underneath tells replacing from blending: with the additive factors set below, a blended
  // clear would leave red and green at 255, not 0.
  canvas.clear_rect(0, 0, kSize, kSize, {1, 1, 1, 1});
  canvas.scissor(0, 0, 8, 8);
  canvas.set_composite_operation({BlendFactor::One, BlendFactor::One, BlendFactor::One,
                                  BlendFactor::One});
  // The rectangle lies wholly outside the 8 by 8 scissor, so it shows up only if the scissor is
  // ignored. Its half alpha also scales the colour, which is why blue is expected at 128.
  canvas.clear_rect(16, 16, 16, 16, {0, 0, 1, 0.5f});
  RenderResult result = canvas.flush_to_output({&target_});
  ASSERT_TRUE(result.command_buffer);
  gpu_.queue.submit(std::move(*result.command_buffer));
  const Rgba inside = screen(20, 20);
  EXPECT_EQ(inside[0], 0);
  EXPECT_EQ(inside[1], 0);
  EXPECT_NEAR(inside[2], 128, 1);
  EXPECT_NEAR(inside[3], 128, 1);
  // The first and last pixels of the rectangle must match its inside, and the neighbours at x = 15
  // and x = 32 must stay white. An antialiased edge would show as an intermediate value in one of
  // these.
  EXPECT_EQ(screen(16, 16), inside);
  EXPECT_EQ(screen(31, 31), inside);
  EXPECT_EQ(screen(15, 16), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(screen(32, 20), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(screen(4, 4), (Rgba{255, 255, 255, 255}));
}

TEST_F(GpuRendererPixels, AnImageTargetCullsTheSameTrianglesAsTheScreen) {
  auto reversed = [](std::vector<Vertex> v) {
    // Swapping the second and third vertex of each triangle turns its winding round without moving
    // it.
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) std::swap(v[i + 1], v[i + 2]);
    return v;
  };
  std::vector<Vertex> both = quad(4, 4, 24, 56);  // front-facing
  for (const Vertex& v : reversed(quad(36, 4, 24, 56))) both.push_back(v);

  FrameRecording frame;
  convex(frame, both, {0, 1, 0, 1});
  render(frame);
  // The left quad spans x 4 to 28 and faces front; the right one spans 36 to 60 and faces back, so
  // a convex fill culls it.
  EXPECT_EQ(screen(16, 32), kGreen);
  EXPECT_EQ(screen(48, 32), kClear);

  const ImageId id = image(kSize, kSize);
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
  // The vertices are added again because render() emptied the recording. If drawing into an image
  // reversed the facing, the two results would swap: clear at x = 16 and green at x = 48.
  convex(frame, both, {0, 1, 0, 1});
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  render(frame);
  EXPECT_EQ(image_pixel(id, 16, 32), kGreen);
  EXPECT_EQ(image_pixel(id, 48, 32), kClear);
}

TEST_F(GpuRendererPixels, BlurWithSigma20SamplesElevenTapsWeightedBy20) {
  auto made = Canvas::make(std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue));
  ASSERT_TRUE(made.ok());
  Canvas canvas = std::move(made).value();
  constexpr uint32_t w = 64, h = 16;
  std::vector<uint8_t> column(w * h * 4, 0);
  for (uint32_t y = 0; y < h; ++y) {
    // One white column at x = 32, the same in all rows. The vertical blur has nothing to mix
    // there, so the expected values below need only the horizontal weights.
    for (int k = 0; k < 4; ++k) column[(y * w + 32) * 4 + k] = 255;
  }
  const ImageId source =
      canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, column, w, h).value(),
                          ImageFlags::PREMULTIPLIED).value();
  // The target starts out filled with 200 so that texels the blur does not reach show whether it
  // was cleared beforehand.
  const std::vector<uint8_t> junk(w * h * 4, 200);
  const ImageId target =
      canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, junk, w, h).value(),
                          ImageFlags::None).value();

  canvas.set_size(kSize, kSize, 1.0f);
  auto solid_quad = [&](float x, Color color) {
    Command c = params_command(CommandType::Triangles, solid(canvas.images(), color));
    canvas.record(std::move(c), quad(x, 0, 16, kSize));
  };
  // One quad is drawn before the filter and one after it. The filter renders into images in
  // between, so the green quad shows that the screen became the target again and the red one that
  // its content was kept.
  solid_quad(0, {1, 0, 0, 1});
  filter_image(canvas, target, source, 20.0f);
  solid_quad(48, {0, 1, 0, 1});
  RenderResult result = canvas.flush_to_output({&target_});
  ASSERT_TRUE(result.command_buffer);
  gpu_.queue.submit(std::move(*result.command_buffer));

  // The previous target goes on, loaded.
  EXPECT_EQ(screen(8, 32), kRed);
  EXPECT_EQ(screen(56, 32), kGreen);

  // The id belongs to the canvas's own store, so the texels are fetched with the canvas's renderer
  // and images, not the fixture's.
  const auto texels = image_texels(static_cast<GpuRenderer&>(canvas.renderer()), canvas.images(),
                                   target);
  // 23 weights, from 11 taps to the left through the centre to 11 on the right, add up to about
  // 21.8. The outermost is about 0.86, which gives 255 * 0.86 / 21.8, or about 10, and the centre
  // gives 255 / 21.8, about 11.7.
  double weight = 0;
  for (int i = -11; i <= 11; ++i) weight += std::exp(-0.5 * i * i / 400.0);
  const double edge = 255.0 * std::exp(-0.5 * 121 / 400.0) / weight;  // about 10; sigma 8 gives 5
  for (const uint32_t y : {0u, 8u, 15u}) {
    // 43 and 21 are exactly 11 texels away from the column, the last ones a tap can reach. 44 and
    // 20 are 12 away and must stay empty; a wider kernel would colour them.
    EXPECT_NEAR(pixel(texels, w, 43, y)[0], edge, 2) << y;
    EXPECT_NEAR(pixel(texels, w, 21, y)[3], edge, 2) << y;
    EXPECT_EQ(pixel(texels, w, 44, y), kClear) << y;
    EXPECT_EQ(pixel(texels, w, 20, y), kClear) << y;
    EXPECT_EQ(pixel(texels, w, 2, y), kClear) << y;  // the junk was cleared first
  }
  EXPECT_NEAR(pixel(texels, w, 32, 8)[0], 255.0 / weight, 2);
}

TEST_F(GpuRendererPixels, WithADepthBufferFillsAndClearsDrawTheSame) {
  // The images go back to the renderer that allocated them before it is moved out and assigned to
  // itself again with the depth setting changed.
  images_.clear(*renderer_);
  *renderer_ = std::move(*renderer_).with_depth_buffer();
  FrameRecording frame;
  Command& clear = frame.push(Command::make(CommandType::clear_rect({0, 0, 1, 1})));
  clear.depth_mode = DepthMode::AlwaysWrite;
  // The clear fills the rows above y = 8 and the star's cover begins at y = 8, so neither touches
  // the other's pixels. The star's tip is at 36 - 26 = 10.
  clear.triangles_verts = frame.add(quad(0, 0, kSize, 8));
  concave(frame, star(32, 36, 26), {1, 0, 0, 1}, FillRule::EvenOdd, 4, 8, 56);
  // A 16 by 16 image cannot share the 64 by 64 screen stencil, so the frame also exercises an
  // image's own stencil with depth and the switch back to the screen.
  const ImageId id = image(16, 16);
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
  convex(frame, quad(0, 0, 16, 16), {0, 1, 0, 1});
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  render(frame);
  EXPECT_EQ(screen(4, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(screen(32, 16), kRed);
  EXPECT_EQ(screen(32, 36), kClear);
  EXPECT_EQ(image_pixel(id, 8, 8), kGreen);
  // Shows that the setting took effect; the pixels alone would look the same without a depth
  // buffer.
  EXPECT_EQ(renderer_->screen_stencil().format(), gpu::TextureFormat::Depth24PlusStencil8);
}

TEST_F(GpuRendererPixels, AnUndefinedShaderTypeDrawsBlue) {
  FrameRecording frame;
  Params p = solid(images_, {1, 0, 0, 1});
  // The paint is red, so a blue result can only come from the shader's branch for types it does
  // not know.
  p.shader_type = static_cast<ShaderType>(10);
  Command& c = frame.push(params_command(CommandType::Triangles, p));
  c.triangles_verts = frame.add(quad(0, 0, kSize, kSize));
  render(frame);
  EXPECT_EQ(screen(32, 32), (Rgba{0, 0, 255, 255}));
}

TEST_F(GpuRendererPixels, AStaleImagePaintDrawsNothingThoughItSamplesThePlaceholder) {
  const ImageId id = image(4, 4);
  const PaintFlavor paint = PaintFlavor::Image{id, {0, 0}, {32, 0}, {0, 32}, {1, 1, 1, 1}};
  // Built while the image still exists, the other one after its removal. Both commands name the
  // removed id and sample the placeholder, so the different results come from the parameters
  // alone: those made without an image draw nothing.
  const Params live = Params::make(images_, Transform2D{}, paint, 0, Scissor{}, 1, 1, -1);
  images_.remove(*renderer_, id);
  const Params stale = Params::make(images_, Transform2D{}, paint, 0, Scissor{}, 1, 1, -1);
  FrameRecording frame;
  Command& a = frame.push(params_command(CommandType::Triangles, stale));
  a.image = id;
  a.triangles_verts = frame.add(quad(0, 0, 32, 32));
  Command& b = frame.push(params_command(CommandType::Triangles, live));
  b.image = id;
  b.triangles_verts = frame.add(quad(32, 32, 32, 32));
  render(frame);
  EXPECT_EQ(screen(16, 16), kClear);
  EXPECT_EQ(screen(48, 48), kRed);  // the red placeholder texel
}

TEST_F(GpuRendererPixels, RectanglesWithEdgesOnPixelCentresTileWithoutGapOrOverlap) {
  // Two translucent rectangles meeting at x = 20.5, edges on pixel centres all round.
  FrameRecording frame;
  // Pixel 20 has its centre at 20.5, exactly on the shared edge. The rasteriser's edge rule has to
  // give it to one rectangle only: with both its alpha would be about 191, with neither it would
  // be clear.
  convex(frame, quad(10.5f, 20.5f, 10, 5), {1, 0, 0, 0.5f});
  convex(frame, quad(20.5f, 20.5f, 10, 5), {1, 0, 0, 0.5f});
  render(frame);
  const auto texels = gpu::testing::read_texture(gpu_.device, target_);
  const Rgba once = pixel(texels, kSize, 20, 22);
  EXPECT_NEAR(once[3], 128, 1);
  int covered_row = 0, covered_column = 0;
  for (uint32_t x = 0; x < kSize; ++x) {
    const Rgba p = pixel(texels, kSize, x, 22);
    if (p == kClear) continue;
    EXPECT_EQ(p, once) << x;
    ++covered_row;
  }
  for (uint32_t y = 0; y < kSize; ++y) {
    if (pixel(texels, kSize, 20, y) != kClear) ++covered_column;
  }
  // Each rectangle is 10 by 5, so the row must show 10 + 10 pixels and the column 5. A different
  // count would mean that an outer edge took pixels on both sides or on neither.
  EXPECT_EQ(covered_row, 20);
  EXPECT_EQ(covered_column, 5);
}

}  // namespace

}  // namespace gpu_pixels_test
