// The GPU renderer on the recording fake backend: buffers, uniform blocks, bind groups,
// pipelines and passes as the device sees them, and the image operations.

#include "canvas/gpu_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/gpu_routines.h"
#include "canvas/gpu_test_frames.h"
#include "gpu/testing.h"

namespace gpu_renderer_test {

namespace {

using namespace canvas;
using canvas::testing::FrameRecording;
using canvas::testing::params_command;
using canvas::testing::quad;
using canvas::testing::solid;
using gpu::CallKind;

// Drives a GpuRenderer on a headless fake device and checks the calls that device recorded. Tests
// fill a FrameRecording, pass it to render() and count trace entries by kind and label. The trace
// also holds the constructor's calls, so a test that counts one frame clears it just before
// rendering.
class GpuRendererFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless(gpu::Backend::Fake);
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    renderer_ = std::make_unique<GpuRenderer>(gpu_.device, gpu_.queue);
    target_ = gpu_.device.create_texture({.label = "screen",
                                          .size = {64, 32, 1},
                                          .format = gpu::TextureFormat::Rgba8Unorm,
                                          .usage = gpu::TextureUsage::RenderAttachment});
  }
  // The images are released while the renderer still exists, so the release calls fall under the
  // error check as well. That check makes an empty error list a condition of each test; front() is
  // evaluated only on failure, when the list has an entry.
  void TearDown() override {
    images_.clear(*renderer_);
    EXPECT_TRUE(gpu_.errors->empty()) << gpu_.errors->front();
  }

  gpu::Trace& trace() { return gpu_.device.trace(); }

  // Draws to target_ unless another texture is given. Moving the command buffer out leaves its
  // holder set, so callers can still test for its presence. The recording is emptied at the end:
  // it can be filled again, and a further call without recording renders an empty frame.
  RenderResult render(FrameRecording& frame, const gpu::Texture* target = nullptr) {
    RenderResult result = renderer_->render({target ? target : &target_}, images_, frame.verts,
                                            std::move(frame.commands));
    if (result.command_buffer) gpu_.queue.submit(std::move(*result.command_buffer));
    frame = {};
    return result;
  }

  // One Triangles command of the colour over n vertices (n a multiple of 3).
  void triangles(FrameRecording& frame, Color color, uint32_t n = 6) {
    // Whole quads are appended until there are at least n vertices, then the surplus is cut off.
    std::vector<Vertex> v;
    while (v.size() < n) {
      for (const Vertex& q : quad(0, 0, 8, 8)) v.push_back(q);
    }
    v.resize(n);
    Command& c = frame.push(params_command(CommandType::Triangles, solid(images_, color)));
    c.triangles_verts = frame.add(v);
  }

  ImageId image(uint32_t w, uint32_t h, PixelFormat format = PixelFormat::Rgba8) {
    auto id = images_.alloc(*renderer_, {w, h, ImageFlags::None, format});
    EXPECT_TRUE(id.ok());
    return id.value();
  }

  // Members are destroyed in reverse order, so the target, the image store and the renderer are
  // gone before gpu_. Keep gpu_ first for that reason.
  gpu::testing::Headless gpu_;
  std::unique_ptr<GpuRenderer> renderer_;
  ImageStore images_;
  gpu::Texture target_;
};

// Apart from the screen target, the trace holds only the constructor's work. SetUp creates that
// target after the renderer, which is why textures[0] is the renderer's own.
TEST_F(GpuRendererFake, NewRendererMakesItsLabelledObjects) {
  EXPECT_EQ(trace().count(CallKind::CreateBuffer, "Vertex Buffer"), 1u);
  const auto textures = trace().of(CallKind::CreateTexture);
  ASSERT_GE(textures.size(), 1u);
  EXPECT_EQ(textures[0].label, "empty");
  EXPECT_EQ(trace().count(CallKind::WriteTexture, "empty"), 1u);
  EXPECT_EQ(trace().count(CallKind::CreateShaderModule, "assets/shaders/canvas.glsl"), 1u);
  EXPECT_EQ(trace().count(CallKind::CreateBindGroupLayout, "Bind Group Layout for Viewport uniform"), 1u);
  EXPECT_EQ(renderer_->vertex_capacity(), 1024u);
  EXPECT_EQ(GpuRenderOutput::of(target_).debug(),
            "GpuRenderOutput { width: 64, height: 32, format: Rgba8Unorm }");
  EXPECT_FALSE(renderer_->screenshot().ok());
  EXPECT_EQ(renderer_->screenshot().error().kind(), ErrorKind::GeneralError);
}

// The 300 frames exceed the 256 idle frames that remove a pipeline, so the count would fall to 0
// if a frame without commands aged the cache. render() has emptied the recording, so these frames
// have no vertices either.
TEST_F(GpuRendererFake, AFrameWithoutCommandsDoesNoWorkAndAgesNothing) {
  FrameRecording frame;
  triangles(frame, {1, 0, 0, 1});
  render(frame);
  ASSERT_EQ(renderer_->pipelines().size(), 1u);
  trace().clear();
  frame.verts = quad(0, 0, 4, 4);  // vertices alone are not uploaded
  EXPECT_FALSE(render(frame).command_buffer);
  EXPECT_TRUE(trace().calls().empty());
  // Selected last frame, aged once: still 1 after a frame with no commands.
  for (int i = 0; i < 300; ++i) render(frame);
  EXPECT_EQ(renderer_->pipelines().size(), 1u);
}

// A vertex takes 20 bytes: 51 make 1020 and fit the first 1024, while 52 make 1040 and double the
// capacity to 2048. The replacement has its own label, which tells growth from the constructor's
// buffer. The last frame needs only 60 bytes and must keep the larger one.
TEST_F(GpuRendererFake, VertexBufferGrowsByPowersOfTwoAndNeverShrinks) {
  FrameRecording frame;
  triangles(frame, {1, 0, 0, 1}, 51);
  render(frame);
  EXPECT_EQ(renderer_->vertex_capacity(), 1024u);
  EXPECT_EQ(trace().count(CallKind::CreateBuffer, "Main Vertex Buffer"), 0u);
  const auto writes = trace().of(CallKind::WriteBuffer);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].label, "Vertex Buffer");
  EXPECT_EQ(writes[0].size, 1020u);

  triangles(frame, {1, 0, 0, 1}, 52);
  render(frame);
  EXPECT_EQ(renderer_->vertex_capacity(), 2048u);
  const auto made = trace().of(CallKind::CreateBuffer);
  EXPECT_EQ(trace().count(CallKind::CreateBuffer, "Main Vertex Buffer"), 1u);
  for (const auto& call : made) {
    if (call.label == "Main Vertex Buffer") {
      EXPECT_EQ(call.size, 2048u);
    }
  }
  triangles(frame, {1, 0, 0, 1}, 3);
  render(frame);
  EXPECT_EQ(renderer_->vertex_capacity(), 2048u);
  EXPECT_EQ(trace().count(CallKind::CreateBuffer, "Main Vertex Buffer"), 1u);
}

// 0.0f and -0.0f compare equal as floats but differ in the sign bit, so b tells a comparison of
// bits from one of values. The draws a, a, b use the blocks at 0, 0 and 256.
TEST_F(GpuRendererFake, BitIdenticalParamsShareABlockAndSignedZerosTakeTwo) {
  FrameRecording frame;
  Params a = solid(images_, {1, 0, 0, 1});
  a.radius = 0.0f;
  Params b = a;
  b.radius = -0.0f;
  for (const Params& p : {a, a, b}) {
    Command& c = frame.push(params_command(CommandType::Triangles, p));
    c.triangles_verts = frame.add(quad(0, 0, 4, 4));
  }
  trace().clear();
  render(frame);
  std::vector<uint32_t> offsets;
  for (const auto& call : trace().of(CallKind::SetBindGroup)) {
    if (call.slot == 1) offsets.push_back(call.dynamic_offsets.at(0));
  }
  // The second draw keeps the bound group and offset; the third moves to the next block.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 256}));
  EXPECT_EQ(trace().count(CallKind::CreateBindGroup), 2u);  // viewport and one draw group
  EXPECT_EQ(trace().count(CallKind::SetPipeline), 1u);
  EXPECT_EQ(trace().count(CallKind::SetStencilReference), 1u);
  EXPECT_EQ(trace().count(CallKind::Draw), 3u);
  EXPECT_EQ(trace().count(CallKind::WriteBuffer, "Fragment Uniform Buffer"), 1u);
}

// The first frame needs a triangle list pipeline and the stroke frames a triangle strip one, so
// the first sits idle from then on. Two creations in total show that the stroke pipeline, used in
// each later frame, was not dropped and rebuilt.
TEST_F(GpuRendererFake, APipelineIdleFor255FramesStaysAnd256RemovesIt) {
  FrameRecording frame;
  triangles(frame, {1, 0, 0, 1});
  render(frame);
  ASSERT_EQ(renderer_->pipelines().size(), 1u);
  auto stroke_frame = [&] {
    Command& c = frame.push(params_command(CommandType::Stroke, solid(images_, {0, 1, 0, 1})));
    c.drawables.push_back({std::nullopt, frame.add(canvas::testing::quad_strip(0, 0, 4, 4))});
    render(frame);
  };
  for (int i = 0; i < 255; ++i) stroke_frame();
  EXPECT_EQ(renderer_->pipelines().size(), 2u);
  stroke_frame();
  EXPECT_EQ(renderer_->pipelines().size(), 1u);
  EXPECT_EQ(trace().count(CallKind::CreateRenderPipeline), 2u);
}

// Setting a target begins a pass even when it is already the current one. The screen pass, 64
// wide, opens the frame and two passes on the 16 wide image follow; the second reuses the image's
// stencil texture.
TEST_F(GpuRendererFake, TargetingOneImageTwiceRestartsThePassTwice) {
  const ImageId id = image(16, 16);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
  trace().clear();
  render(frame);
  const auto passes = trace().of(CallKind::BeginRenderPass);
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[0].size, 64u);
  EXPECT_EQ(passes[1].size, 16u);
  EXPECT_EQ(passes[2].size, 16u);
  EXPECT_EQ(trace().count(CallKind::CreateTexture, "Stencil buffer"), 2u);  // screen, image
  EXPECT_EQ(renderer_->image_stencil_count(), 1u);
}

// The recorded command keeps an id with no image behind it. It must neither begin a pass nor make
// a stencil texture, and the triangles land in the screen pass already open.
TEST_F(GpuRendererFake, AStaleTargetIsSkippedAndDrawingStaysOnTheCurrentTarget) {
  const ImageId id = image(16, 16);
  images_.remove(*renderer_, id);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
  triangles(frame, {1, 0, 0, 1});
  trace().clear();
  render(frame);
  EXPECT_EQ(trace().count(CallKind::BeginRenderPass), 1u);
  EXPECT_EQ(trace().count(CallKind::Draw), 1u);
  EXPECT_EQ(renderer_->image_stencil_count(), 0u);
}

// The first round removes the source, which travels in c.image, and the second the target, which
// is part of the command type. gaussian_blur_filter() returns before it creates a texture, so the
// one draw counted belongs to the triangles after it.
TEST_F(GpuRendererFake, ABlurOfAStaleImageIsSkipped) {
  const ImageId live = image(16, 16);
  for (const bool stale_source : {true, false}) {
    const ImageId gone = image(16, 16);
    images_.remove(*renderer_, gone);
    FrameRecording frame;
    Command& c = frame.push(Command::make(
        CommandType::render_filtered_image(stale_source ? live : gone, 4.0f)));
    c.image = stale_source ? gone : live;
    c.triangles_verts = frame.add(quad(0, 0, 16, 16));
    triangles(frame, {1, 0, 0, 1});
    trace().clear();
    render(frame);
    EXPECT_EQ(trace().count(CallKind::BeginRenderPass), 1u) << stale_source;
    EXPECT_EQ(trace().count(CallKind::CreateTexture, "blur horizontal"), 0u);
    EXPECT_EQ(trace().count(CallKind::Draw), 1u);
  }
}

// The blur is recorded while an image is the target, so drawing has to resume there and not on the
// screen. The pass widths tell them apart: 32 for that image, 64 for the screen.
TEST_F(GpuRendererFake, ABlurDrawsTwoPassesAndReturnsToTheImageItLeft) {
  const ImageId source = image(16, 8);
  const ImageId target = image(16, 8);
  const ImageId canvas_image = image(32, 32);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(canvas_image))));
  Command& c = frame.push(Command::make(CommandType::render_filtered_image(target, 20.0f)));
  c.image = source;
  c.triangles_verts = frame.add(quad(0, 0, 16, 8));
  trace().clear();
  render(frame);
  const auto passes = trace().of(CallKind::BeginRenderPass);
  ASSERT_EQ(passes.size(), 5u);  // screen, image, horizontal, target, image again
  EXPECT_EQ(passes[2].size, 16u);
  EXPECT_EQ(passes[3].size, 16u);
  EXPECT_EQ(passes[4].size, 32u);
  EXPECT_EQ(trace().count(CallKind::CreateTexture, "blur horizontal"), 1u);
  EXPECT_EQ(trace().count(CallKind::Draw), 2u);
  // The sigma field stops at 8 while the coefficients still come from the full 20: the first is
  // about 0.01995, the second about 0.99875.
  const Params p = blur_params(images_, source, 16, 8, 20.0f);
  EXPECT_EQ(p.image_blur_filter_sigma, 8.0f);
  EXPECT_FLOAT_EQ(p.image_blur_filter_coeff[0], 1.0f / (std::sqrt(2.0f * 3.14159265f) * 20.0f));
  EXPECT_FLOAT_EQ(p.image_blur_filter_coeff[1], std::exp(-0.5f / 400.0f));
  EXPECT_EQ(p.shader_type, ShaderType::FilterImage);
  EXPECT_EQ(p.extent, (std::array<float, 2>{16, 8}));
}

// Only the image that was drawn to has a stencil texture. Removing plain drops one texture and
// removing target drops two, its own and its stencil, which makes 3.
TEST_F(GpuRendererFake, DeletingATargetImageDropsItsStencil) {
  const ImageId target = image(16, 8);
  const ImageId plain = image(4, 4);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(target))));
  render(frame);
  ASSERT_EQ(renderer_->image_stencil_count(), 1u);
  trace().clear();
  images_.remove(*renderer_, plain);
  EXPECT_EQ(renderer_->image_stencil_count(), 1u);
  EXPECT_EQ(trace().count(CallKind::DropTexture, "Stencil buffer"), 0u);
  images_.remove(*renderer_, target);
  EXPECT_EQ(renderer_->image_stencil_count(), 0u);
  EXPECT_EQ(trace().count(CallKind::DropTexture, "Stencil buffer"), 1u);
  EXPECT_EQ(trace().count(CallKind::DropTexture), 3u);
}

// A new size calls for a new screen stencil: the first frame makes one for 64 by 32, the second
// keeps it, and the 32 by 32 target needs another.
TEST_F(GpuRendererFake, ScreenStencilFollowsTheTargetSize) {
  const gpu::Texture other = gpu_.device.create_texture(
      {.label = "other", .size = {32, 32, 1}, .usage = gpu::TextureUsage::RenderAttachment});
  FrameRecording frame;
  for (const gpu::Texture* t : std::vector<const gpu::Texture*>{&target_, &target_, &other}) {
    triangles(frame, {1, 0, 0, 1});
    render(frame, t);
  }
  EXPECT_EQ(trace().count(CallKind::CreateTexture, "Stencil buffer"), 2u);
  EXPECT_EQ(renderer_->screen_stencil().width(), 32u);
  EXPECT_EQ(renderer_->view_size()[0], 32.0f);

  // The call consumes *renderer_, which must be assigned again before it is used, by the next
  // frame and by TearDown. The screen stencil stays empty until that frame makes it in the
  // combined format.
  GpuRenderer deep = std::move(*renderer_).with_depth_buffer();
  EXPECT_TRUE(deep.depth());
  EXPECT_FALSE(deep.screen_stencil());
  *renderer_ = std::move(deep);
  triangles(frame, {1, 0, 0, 1});
  render(frame);
  EXPECT_EQ(renderer_->screen_stencil().format(), gpu::TextureFormat::Depth24PlusStencil8);
}

// The checks have to come before the write, so rejected updates leave no WriteTexture behind. With
// 4 by 4 sources and 8 by 4 images, x may be at most 4 and y must be 0.
TEST_F(GpuRendererFake, BadUpdatesFailWithNoTextureWrite) {
  const ImageId rgba = image(8, 4);
  const ImageId gray = image(8, 4, PixelFormat::Gray8);
  EXPECT_EQ(images_.info(gray)->format, PixelFormat::Gray8);
  std::vector<uint8_t> pixels(8 * 4 * 4, 7);
  const auto rgba_src = ImageSource::packed(PixelFormat::Rgba8, pixels, 4, 4).value();
  const auto rgb_src = ImageSource::packed(PixelFormat::Rgb8, pixels, 4, 4).value();
  const auto gray_src = ImageSource::packed(PixelFormat::Gray8, pixels, 4, 4).value();
  trace().clear();
  struct Case {
    ImageId id;
    const ImageSource* source;
    uint32_t x, y;
    std::optional<ErrorKind::Kind> error;
  };
  // x = 5 would end at column 9 of 8, and y = 1 at row 5 of 4. For x = 0xFFFFFFFF a 32-bit sum x +
  // 4 wraps to 3 and would look in range, so the bounds check must not overflow.
  const Case cases[] = {
      {rgba, &rgba_src, 5, 0, ErrorKind::UpdateOutOfBounds},
      {rgba, &rgba_src, 0, 1, ErrorKind::UpdateOutOfBounds},
      {rgba, &rgba_src, 0xFFFFFFFFu, 0, ErrorKind::UpdateOutOfBounds},
      {rgba, &gray_src, 0, 0, ErrorKind::UpdateFormatMismatch},
      {gray, &rgba_src, 0, 0, ErrorKind::UpdateFormatMismatch},
      {gray, &rgb_src, 0, 0, ErrorKind::UpdateFormatMismatch},
  };
  for (const Case& c : cases) {
    const Status status = images_.update(*renderer_, c.id, *c.source, c.x, c.y);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().kind(), *c.error);
  }
  EXPECT_EQ(trace().count(CallKind::WriteTexture), 0u);
  // These must pass: x = 4 ends exactly on the right edge, and an RGB source fits an RGBA image.
  for (const Case& c : {Case{rgba, &rgba_src, 4, 0, {}}, Case{rgba, &rgb_src, 0, 0, {}},
                        Case{gray, &gray_src, 4, 0, {}}}) {
    EXPECT_TRUE(images_.update(*renderer_, c.id, *c.source, c.x, c.y).ok());
  }
  const auto writes = trace().of(CallKind::WriteTexture);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].size, 4u);
  EXPECT_EQ(writes[0].height, 4u);
}

// The first frame fills the caches and the identical second one is counted. Four equal colour
// draws share one state, the image draw needs another, and the last colour draw has to set the
// first state again.
TEST_F(GpuRendererFake, ASteadyFrameSetsStateOnlyWhereItChanges) {
  const ImageId picture = image(8, 8);
  auto record = [&](FrameRecording& frame) {
    for (int i = 0; i < 4; ++i) triangles(frame, {1, 0, 0, 1});
    Params p = Params::make(images_, Transform2D{},
                            PaintFlavor::Image{picture, {0, 0}, {8, 0}, {0, 8}, {1, 1, 1, 1}}, 0,
                            Scissor{}, 1, 1, -1);
    Command& c = frame.push(params_command(CommandType::Triangles, p));
    c.image = picture;
    c.triangles_verts = frame.add(quad(0, 0, 8, 8));
    triangles(frame, {1, 0, 0, 1});
  };
  FrameRecording frame;
  record(frame);
  render(frame);
  trace().clear();
  record(frame);
  render(frame);
  EXPECT_EQ(trace().count(CallKind::CreateRenderPipeline), 0u);
  EXPECT_EQ(trace().count(CallKind::Draw), 6u);
  // Colour, image, colour: the image draw changes shader type and group.
  EXPECT_EQ(trace().count(CallKind::SetPipeline), 3u);
  EXPECT_EQ(trace().count(CallKind::SetBindGroup), 1u + 3u);
}

}  // namespace

}  // namespace gpu_renderer_test
