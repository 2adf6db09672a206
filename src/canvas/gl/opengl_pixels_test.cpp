// Pixels of the OpenGL renderer on contexts made here (llvmpipe): screenshot order, the
// blur's cleared images, and the same frames drawn by the GPU renderer within 1/255.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/gl/gl_test_context.h"
#include "canvas/gpu_renderer.h"
#include "canvas/gpu_test_frames.h"
#include "canvas/hud_fixture.h"
#include "canvas/path.h"
#include "gpu/testing.h"

namespace canvas {
namespace opengl_pixels_test {
namespace {

using testing::Api;
using testing::FrameRecording;
using Rgba = std::array<int, 4>;

// Reads one pixel of a tightly packed RGBA8 buffer, row by row from index 0. Nothing checks the
// range, so callers make sure of the buffer's size first. With width 64, pixel (10, 3) starts at
// byte (3 * 64 + 10) * 4 = 808.
Rgba pixel_of(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y) {
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// Runs each test once per API on a 64 by 32 screen. A GL error anywhere in a test fails it in
// TearDown, so the tests here need no log checks of their own.
class OpenGlPixels : public ::testing::TestWithParam<Api> {
 protected:
  static constexpr uint32_t kW = 64, kH = 32;
  void SetUp() override {
    std::string error;
    rig_ = testing::GlRig::make(GetParam(), kW, kH, &error);
    ASSERT_TRUE(rig_) << error;
    // The callback holds this fixture's address, so the renderer must not log after the fixture is
    // gone; TearDown resets the rig while log_ still exists.
    gl().set_log([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    // Images are deleted through the renderer, so this has to come before the rig goes. It also
    // comes before the log check, which therefore covers errors raised by the deletions. The
    // streamed log_.front() is evaluated only when the check fails, when there is a line to read.
    images_.clear(gl());
    EXPECT_TRUE(log_.empty()) << log_.front();
    rig_.reset();
  }
  OpenGl& gl() { return *rig_->renderer; }
  // Hands the commands over and starts the recording afresh. References returned by push() are
  // dead afterwards, and the vertex ranges of the next frame count from zero again.
  void render(FrameRecording& frame) {
    gl().render({}, images_, frame.verts, std::move(frame.commands));
    frame = {};
  }
  std::vector<uint8_t> screen() {
    Result<RgbaImage> shot = gl().screenshot();
    EXPECT_TRUE(shot);
    return shot ? shot.value().pixels : std::vector<uint8_t>{};
  }
  // The rectangle of a clear comes from its vertices, not from the command type, so the quad must
  // be in the same recording as the command.
  void clear(FrameRecording& frame, float w, float h, Color color) {
    Command& c = frame.push(Command::make(CommandType::clear_rect(color)));
    c.triangles_verts = frame.add(testing::quad(0, 0, w, h));
  }

  std::optional<testing::GlRig> rig_;
  ImageStore images_;
  std::vector<std::string> log_;
};

// A red band covers rows 0 to 3 of a transparent screen. Row 3 is its last row and row 4 the first
// clear one, so an image returned bottom row first, with the band in rows 28 to 31, fails at once.
TEST_P(OpenGlPixels, ScreenshotGivesTheTopRowFirst) {
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  clear(frame, kW, kH, {0, 0, 0, 0});
  Command& c = frame.push(testing::params_command(CommandType::ConvexFill,
                                                  testing::solid(images_, {1, 0, 0, 1})));
  c.drawables.push_back({frame.add(testing::quad(0, 0, kW, 4)), std::nullopt});
  render(frame);
  const std::vector<uint8_t> shot = screen();
  // The size is asserted, not just expected, because pixel_of would read outside a short buffer.
  ASSERT_EQ(shot.size(), std::size_t{kW} * kH * 4);
  EXPECT_EQ(pixel_of(shot, kW, 10, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(shot, kW, 10, 3), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel_of(shot, kW, 10, 4), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(pixel_of(shot, kW, 10, kH - 1), (Rgba{0, 0, 0, 0}));
}

// Follows one filter command from end to end: the destination starts red, the source is solid
// green, and a blue square is drawn after the blur. Red left over shows a destination that was not
// cleared, and a missing blue square shows a render target that was not put back.
TEST_P(OpenGlPixels, ABlurClearsBothImagesAndReturnsToTheTargetBefore) {
  constexpr uint32_t w = 32, h = 16;
  const ImageId source = images_.alloc(gl(), {w, h, ImageFlags::None, PixelFormat::Rgba8}).value();
  const ImageId target = images_.alloc(gl(), {w, h, ImageFlags::None, PixelFormat::Rgba8}).value();
  const std::vector<uint8_t> green = [] {
    std::vector<uint8_t> p(std::size_t{w} * h * 4, 0);
    // Sets bytes 1 and 3 of each pixel, giving opaque green; red and blue stay 0, so any red found
    // later can only come from the destination's first clear.
    for (std::size_t i = 0; i < p.size(); i += 4) p[i + 1] = p[i + 3] = 255;
    return p;
  }();
  ASSERT_TRUE(images_.update(gl(), source, ImageSource::packed(PixelFormat::Rgba8, green, w, h).value(), 0, 0));

  FrameRecording frame;
  // The destination holds red before the filter.
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(target))));
  clear(frame, w, h, {1, 0, 0, 1});
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  clear(frame, kW, kH, {0, 0, 0, 0});
  // A blur of rows 4 to 12 only: the rest of the destination stays cleared.
  Command& blur = frame.push(Command::make(CommandType::render_filtered_image(target, 2.0f)));
  // The command type names the destination and the sigma, while the source travels in the
  // command's image field.
  blur.image = source;
  blur.triangles_verts = frame.add(testing::quad(0, 4, w, 8));
  // Drawing goes on on the screen.
  Command& after = frame.push(testing::params_command(CommandType::ConvexFill,
                                                      testing::solid(images_, {0, 0, 1, 1})));
  after.drawables.push_back({frame.add(testing::quad(0, 0, 8, 8)), std::nullopt});
  render(frame);
  EXPECT_EQ(images_.size(), 2u);  // the temporary image is gone

  const std::vector<uint8_t> shot = screen();
  // Pixel (2, 2) lies inside the 8 by 8 square drawn after the blur, and (20, 20) outside it. Had
  // the blur's own target stayed bound, the square would be missing here.
  EXPECT_EQ(pixel_of(shot, kW, 2, 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel_of(shot, kW, 20, 20), (Rgba{0, 0, 0, 0}));

  const Framebuffer* fb = gl().image_framebuffer(target);
  ASSERT_NE(fb, nullptr);
  // This read goes straight to GL, so row 0 is the framebuffer's bottom row, unlike in a
  // screenshot. The blurred band is 4 rows from either edge of a 16-row image, which makes the
  // same row numbers hold both ways.
  std::vector<uint8_t> texels(std::size_t{w} * h * 4);
  fb->bind();
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // The bind above replaced the screen's framebuffer; binding 0 puts the default one back.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Framebuffer rows 4 to 11 hold the blur (the range is symmetric under the flip).
  for (uint32_t y = 0; y < h; ++y) {
    // Column 16 is the middle of the 32 columns, away from the left and right edges.
    const Rgba p = pixel_of(texels, w, 16, y);
    EXPECT_EQ(p[0], 0) << y;  // no red left anywhere
    if (y < 4 || y >= 12) {
      EXPECT_EQ(p, (Rgba{0, 0, 0, 0})) << y;
    }
  }
  // Inside, the vertical pass read cleared rows of the horizontal image near the edges.
  EXPECT_NEAR(pixel_of(texels, w, 16, 7)[1], 255, 1);
  // Row 4 is the first row of the band, so its vertical average mixes green with transparent rows
  // outside. The limits are wide because they only tell a mixed value from a full or an empty one.
  EXPECT_LT(pixel_of(texels, w, 16, 4)[1], 250);
  EXPECT_GT(pixel_of(texels, w, 16, 4)[1], 100);
  // At column 0 the horizontal pass reaches past the left edge. Equal values show that it repeats
  // the edge texel there; transparent samples would have made column 0 darker.
  EXPECT_EQ(pixel_of(texels, w, 0, 7)[1], pixel_of(texels, w, 16, 7)[1]);  // edge clamped
}

// The source id is valid when allocated and stale when the frame runs. The filter then has to end
// before it makes its temporary image or binds the destination, and without logging an error.
TEST_P(OpenGlPixels, AFilterWhoseSourceIsGoneIsSkipped) {
  const ImageId source = images_.alloc(gl(), {8, 8, ImageFlags::None, PixelFormat::Rgba8}).value();
  const ImageId target = images_.alloc(gl(), {8, 8, ImageFlags::None, PixelFormat::Rgba8}).value();
  images_.remove(gl(), source);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  clear(frame, kW, kH, {0, 0, 0, 0});
  Command& blur = frame.push(Command::make(CommandType::render_filtered_image(target, 2.0f)));
  blur.image = source;
  blur.triangles_verts = frame.add(testing::quad(0, 0, 8, 8));
  render(frame);
  // Only the destination is left; a count of 2 would mean a temporary image stayed behind.
  EXPECT_EQ(images_.size(), 1u);
  EXPECT_EQ(gl().image_framebuffer(target), nullptr);  // never targeted
}

INSTANTIATE_TEST_SUITE_P(Apis, OpenGlPixels, ::testing::Values(Api::Gl45, Api::Gles3),
                         [](const auto& info) { return testing::api_name(info.param); });

// The same frame through the canvas: stars filled under both rules and a translucent
// self-crossing stroke.
constexpr uint32_t kSceneW = 160, kSceneH = 96;

// Records a fixed scene of 160 by 96, whose positions the probes in the test below rely on. Moving
// a shape here means moving those probes too.
void draw_scene(Canvas& canvas) {
  canvas.set_size(kSceneW, kSceneH, 1.0f);
  canvas.clear_rect(0, 0, kSceneW, kSceneH, {0, 0, 0, 0});
  // Half alpha gives 0.5 * 255 = 127.5, stored as 128, and premultiplied blue is the same, hence
  // the (0, 0, 128, 128) expected at pixel (140, 80).
  canvas.clear_rect(130, 70, 24, 20, {0, 0, 1, 0.5f});  // written premultiplied
  const FillRule rules[] = {FillRule::NonZero, FillRule::EvenOdd};
  for (int i = 0; i < 2; ++i) {
    Path star;
    // The centres are at x = 40 and x = 120, both at y = 40.
    const auto points = testing::star(40.0f + 80.0f * static_cast<float>(i), 40.0f, 34.0f);
    star.move_to({points[0].x, points[0].y});
    for (std::size_t k = 1; k < points.size(); ++k) star.line_to({points[k].x, points[k].y});
    star.close();
    canvas.fill_path_internal(star, PaintFlavor::Color{{0.9f, 0.2f * static_cast<float>(i), 0.1f, 1.0f}},
                              true, rules[i]);
  }
  Path line;
  line.move_to({10, 80});
  line.line_to({150, 60});
  line.line_to({60, 10});
  // This last segment crosses the first one near x = 75, so a translucent stroke blended twice
  // there would differ from one blended once.
  line.line_to({80, 90});
  StrokeSettings settings;
  settings.width = 7.0f;
  settings.line_join = LineJoin::Round;
  canvas.stroke_path(line, Paint::color({0.1f, 0.4f, 1.0f, 0.5f}), settings);
}

using Scene = void (*)(Canvas&, uint32_t, uint32_t);

// Fits the fixed scene to the Scene signature; the size is ignored because draw_scene sets its
// own.
void scene_shapes(Canvas& canvas, uint32_t, uint32_t) { draw_scene(canvas); }

void scene_hud(Canvas& canvas, uint32_t width, uint32_t height) {
  // The assets are made on the canvas passed in, so each renderer draws from images of its own.
  const HudAssets assets = make_hud_assets(canvas);
  record_hud_frame(canvas, assets, width, height, 3);
}

// The OpenGL renderer's frame of a scene against the GPU renderer's: the largest
// difference of any channel, and the OpenGL frame.
struct Comparison {
  // A comparison that stops early leaves this at 0, which would pass the limit of 1. The tests
  // therefore also demand a minimum of covered pixels, which an early stop leaves at 0.
  int worst = 0;
  int covered = 0;  // pixels the GPU renderer drew
  std::vector<uint8_t> actual;
};

// The scene drawn by the GPU renderer on its own device and context.
std::vector<uint8_t> gpu_frame(Scene scene, uint32_t w, uint32_t h) {
  std::vector<uint8_t> expected;
  auto gpu = gpu::testing::headless();
  EXPECT_TRUE(gpu.ok()) << gpu.error();
  if (!gpu.ok()) return expected;
  // RenderAttachment lets the canvas draw into the texture and CopySrc lets read_texture copy it
  // out afterwards.
  const gpu::Texture target = gpu->device.create_texture(
      {.label = "target",
       .size = {w, h, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  {
    Canvas canvas = Canvas::make(std::make_unique<GpuRenderer>(gpu->device, gpu->queue)).value();
    scene(canvas, w, h);
    RenderResult result = canvas.flush_to_output({&target});
    EXPECT_TRUE(result.command_buffer);
    // This renderer only records; nothing reaches the target until the buffer is submitted, which
    // must happen before the texture is read.
    if (result.command_buffer) gpu->queue.submit(std::move(*result.command_buffer));
  }
  for (std::byte b : gpu::testing::read_texture(gpu->device, target)) {
    expected.push_back(static_cast<uint8_t>(b));
  }
  EXPECT_TRUE(gpu->errors->empty()) << gpu->errors->front();
  return expected;
}

// Draws the scene through OpenGL and measures it against the expected bytes. The rig is made anew
// for each call, so no state passes from one API to the next.
Comparison compare(Api api, Scene scene, uint32_t w, uint32_t h, const std::vector<uint8_t>& expected) {
  Comparison out;
  std::string error;
  std::optional<testing::GlRig> rig = testing::GlRig::make(api, w, h, &error);
  EXPECT_TRUE(rig) << error;
  if (!rig) return out;
  // Taken before the owner moves into the canvas. Moving the owning pointer leaves the renderer
  // where it is, so the reference holds for as long as the canvas lives, and the screenshot has to
  // be taken inside that scope.
  OpenGl& gl = *rig->renderer;
  std::vector<std::string> log;
  gl.set_log([&log](std::string_view line) { log.emplace_back(line); });
  {
    Canvas canvas = Canvas::make(std::move(rig->owner)).value();
    gl.set_size(w, h, 1.0f);
    scene(canvas, w, h);
    // An empty output is enough, as this renderer draws into the bound framebuffer and returns
    // nothing to submit.
    canvas.flush_to_output({});
    Result<RgbaImage> shot = gl.screenshot();
    EXPECT_TRUE(shot);
    if (shot) out.actual = shot.value().pixels;
  }
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(out.actual.size(), expected.size());
  if (out.actual.size() != expected.size()) return out;
  for (std::size_t i = 0; i < out.actual.size(); ++i) {
    out.worst = std::max(out.worst, std::abs(int(out.actual[i]) - int(expected[i])));
    // Every fourth byte is alpha, so this counts pixels with any coverage in the expected frame,
    // not in the OpenGL one.
    if (i % 4 == 3 && expected[i] != 0) ++out.covered;
  }
  return out;
}

// The GPU frame is drawn once and serves both APIs. More than 5000 of the 36864 pixels must be
// covered, so two blank frames do not count as a match.
TEST(OpenGlMatchesGpuRenderer, HudFrame) {
  const std::vector<uint8_t> expected = gpu_frame(scene_hud, 256, 144);
  for (Api api : {Api::Gl45, Api::Gles3}) {
    const Comparison c = compare(api, scene_hud, 256, 144, expected);
    EXPECT_LE(c.worst, 1) << testing::api_name(api);
    EXPECT_GT(c.covered, 5000) << testing::api_name(api);
  }
}

TEST(OpenGlMatchesGpuRenderer, StarsAndATranslucentStroke) {
  const std::vector<uint8_t> expected = gpu_frame(scene_shapes, kSceneW, kSceneH);
  for (Api api : {Api::Gl45, Api::Gles3}) {
    const Comparison c = compare(api, scene_shapes, kSceneW, kSceneH, expected);
    EXPECT_LE(c.worst, 1) << testing::api_name(api);
    EXPECT_GT(c.covered, 2000) << testing::api_name(api);
    // Without pixels the probes below would read outside the buffer; the coverage check has
    // already failed by then.
    if (c.actual.empty()) continue;
    // The non-zero star's centre is filled, the even-odd one's open.
    EXPECT_EQ(pixel_of(c.actual, kSceneW, 40, 42)[3], 255);
    EXPECT_EQ(pixel_of(c.actual, kSceneW, 123, 38)[3], 0);
    EXPECT_EQ(pixel_of(c.actual, kSceneW, 140, 80), (Rgba{0, 0, 128, 128}));
  }
}

}  // namespace
}  // namespace opengl_pixels_test
}  // namespace canvas
