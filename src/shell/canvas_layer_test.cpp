// The frame's canvas layer over the GPU renderer: what a frame without UI drawing costs on
// the fake backend, and that it leaves the picture as it was on the headless GL device.

#include "shell/canvas_layer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "canvas/text_context.h"
#include "gpu/testing.h"
#include "shell/frame.h"
#include "shell/world_layer.h"

namespace canvas_layer_test {

namespace {

// CopyDst lets a test fill the target beforehand and CopySrc lets it read the pixels back; the
// frame itself needs only RenderAttachment.
gpu::Texture target_of(const gpu::Device& device, uint32_t w, uint32_t h) {
  return device.create_texture({.label = "target",
                                .size = {w, h, 1},
                                .format = gpu::TextureFormat::Rgba8Unorm,
                                .usage = gpu::TextureUsage::RenderAttachment |
                                         gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
}

TEST(CanvasLayer, TheGameFramesAreBuiltWithTheCanvas) {
  EXPECT_TRUE(static_cast<bool>(game::frame_layers().canvas));
}

// Only the canvas factory is set, so whatever the trace holds comes from the frame's own two
// submissions and not from a world, riders or effects.
TEST(CanvasLayer, AFrameWithoutDrawingIsOneLoadedPassOnTheTarget) {
  auto gpu = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(gpu.ok()) << gpu.error();
  const app::App app;
  frame::Layers layers;
  layers.canvas = game::canvas_layer_factory();
  auto frame = frame::Frame::create(gpu->device, gpu->queue, gpu::TextureFormat::Rgba8Unorm,
                                    {48, 32}, app, layers);
  ASSERT_TRUE(frame.has_value());
  ASSERT_NE(frame->canvas(), nullptr);
  // An empty span holds no font, so registration must report an error.
  EXPECT_FALSE(frame->canvas()->add_font_mem({}).ok());

  const gpu::Texture target = target_of(gpu->device, 48, 32);
  // The trace is cleared before each frame, which leaves out the work of building the layers. The
  // first frame is held to the same counts as the second, so nothing may be put off until first
  // use.
  for (int i = 0; i < 2; ++i) {
    gpu->device.trace().clear();
    frame->render(gpu->device, gpu->queue, target, {48, 32}, app);
    const auto& trace = gpu->device.trace();
    EXPECT_EQ(trace.count(gpu::CallKind::Submit), 2u);  // the 3D part, then the canvas
    const auto passes = trace.of(gpu::CallKind::BeginRenderPass);
    // The canvas is submitted after the 3D part, so its pass is the last one recorded; 48 is the
    // target's width.
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(passes.back().size, 48u);
    EXPECT_EQ(trace.count(gpu::CallKind::Draw), 0u);
    EXPECT_EQ(trace.count(gpu::CallKind::CreateRenderPipeline), 0u);
  }
  EXPECT_TRUE(gpu->errors->empty());
}

TEST(CanvasLayer, FontsRegisterInTheCanvasTextContext) {
  auto gpu = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(gpu.ok()) << gpu.error();
  auto made = game::canvas_layer_factory()(gpu->device, gpu->queue);
  ASSERT_TRUE(made.ok());
  // The downcast holds because this factory makes no other type than `CanvasLayer`; it gives
  // access to the canvas and its text context.
  auto& layer = static_cast<game::CanvasLayer&>(**made);
  const std::string font = DOVR_SOURCE_DIR "/assets/fonts/Rubik-ExtraBold.ttf";
  std::ifstream in(font, std::ios::binary);
  ASSERT_TRUE(in) << "cannot read " << font;
  const std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto bytes = std::as_bytes(std::span(file));
  gpu::Result<layers::FontId> first = layer.add_font_mem(bytes);
  gpu::Result<layers::FontId> second = layer.add_font_mem(bytes);
  ASSERT_TRUE(first.ok() && second.ok());
  // Registering the same bytes twice yields two ids, so a caller cannot rely on duplicates being
  // merged. The second id then goes through unpacking and packing unchanged and still finds its
  // face.
  EXPECT_NE(*first, *second);
  const canvas::FontId id = game::unpack_font_id(*second);
  EXPECT_EQ(game::pack_font_id(id), *second);
  EXPECT_NE(layer.canvas().text_context()->font(id), nullptr);
  // The first 100 bytes cut the font file short, which must fail with the generic error text.
  const gpu::Result<layers::FontId> bad = layer.add_font_mem(bytes.first(100));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), std::string("canvas error"));
}

TEST(CanvasLayer, TheCanvasPassKeepsThePictureAsItWas) {
  auto gpu = gpu::testing::headless();
  ASSERT_TRUE(gpu.ok()) << gpu.error();
  const app::App app;
  frame::Layers layers;
  layers.canvas = game::canvas_layer_factory();
  auto frame = frame::Frame::create(gpu->device, gpu->queue, gpu::TextureFormat::Rgba8Unorm,
                                    {16, 8}, app, layers);
  ASSERT_TRUE(frame.has_value());
  const gpu::Texture target = target_of(gpu->device, 16, 8);
  std::vector<std::byte> picture(16 * 8 * 4);
  // The values repeat every 251 bytes, which does not line up with the 64-byte rows, so a cleared,
  // shifted or swapped picture would not compare equal. Byte 36, for example, is 252 % 251 = 1.
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = std::byte(i * 7 % 251);
  // A row is 16 pixels of 4 bytes, hence 64 bytes.
  gpu->queue.write_texture({.texture = target}, picture, {.offset = 0, .bytes_per_row = 64},
                           {16, 8, 1});
  // With no world layer there is no world pass to clear the target, so the canvas pass alone
  // decides whether the picture survives.
  frame->render(gpu->device, gpu->queue, target, {16, 8}, app);
  EXPECT_EQ(gpu::testing::read_texture(gpu->device, target), picture);
  EXPECT_TRUE(gpu->errors->empty()) << gpu->errors->front();
}

}  // namespace

}  // namespace canvas_layer_test
