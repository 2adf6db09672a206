// Pictures of recorded canvas frames drawn by the GPU renderer on the headless GL device.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/gpu_renderer.h"
#include "canvas/path.h"
#include "gpu/testing.h"

namespace canvas {
namespace canvas_pixels_test {
namespace {

using Rgba = std::array<int, 4>;
constexpr uint32_t kSize = 64;

// An unrotated image rectangle without anti-aliasing takes the fill's fast path: the
// picture must cover exactly the clipped rectangle, every texel at full strength.
TEST(CanvasPixels, FastPathImageBlitCopiesThePictureIntoTheClippedRectangle) {
  auto h = gpu::testing::headless();
  ASSERT_TRUE(h.ok()) << h.error();
  gpu::testing::Headless gpu = *h;
  const gpu::Texture target = gpu.device.create_texture(
      {.label = "target",
       .size = {kSize, kSize, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  {
    Canvas canvas = Canvas::make(std::make_unique<GpuRenderer>(gpu.device, gpu.queue)).value();
    // Four texels: red, green / blue, white.
    const std::vector<uint8_t> px = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const ImageId image =
        canvas.create_image(ImageSource::packed(PixelFormat::Rgba8, px, 2, 2).value(), ImageFlags::NEAREST).value();
    canvas.set_size(kSize, kSize, 1.0f);
    Path rect;
    rect.rect({16, 16}, {32, 32});
    Paint paint = Paint::image_tint(image, {16, 16}, {32, 32}, 0.0f, Color{1, 1, 1, 1});
    paint.anti_alias = false;
    canvas.scissor(0, 0, 40, 64);  // cuts the rectangle at x = 40
    canvas.fill_path(rect, paint);
    ASSERT_EQ(canvas.commands().back().cmd_type.kind, CommandType::Triangles);
    RenderResult result = canvas.flush_to_output({&target});
    ASSERT_TRUE(result.command_buffer);
    gpu.queue.submit(std::move(*result.command_buffer));
  }
  const std::vector<std::byte> texels = gpu::testing::read_texture(gpu.device, target);
  const auto at = [&](uint32_t x, uint32_t y) {
    const size_t i = (size_t{y} * kSize + x) * 4;
    return Rgba{int(texels[i]), int(texels[i + 1]), int(texels[i + 2]), int(texels[i + 3])};
  };
  const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, clear{0, 0, 0, 0};
  EXPECT_EQ(at(16, 16), red);
  EXPECT_EQ(at(31, 31), red);
  EXPECT_EQ(at(32, 16), green);
  EXPECT_EQ(at(39, 16), green);
  EXPECT_EQ(at(16, 47), blue);
  EXPECT_EQ(at(20, 32), blue);
  EXPECT_EQ(at(40, 20), clear);  // clipped away
  EXPECT_EQ(at(15, 20), clear);
  EXPECT_EQ(at(20, 48), clear);
  if (gpu.errors) {
    EXPECT_TRUE(gpu.errors->empty()) << gpu.errors->front();
  }
}

}  // namespace
}  // namespace canvas_pixels_test
}  // namespace canvas
