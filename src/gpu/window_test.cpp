// A window surface: culling as declared, and the presented picture upright. Needs a display
// (DISPLAY set, e.g. under xvfb-run); skipped without one.

#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/testing.h"

// Last: X11 defines macros such as None and Bool.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace window_test {

namespace {

using namespace gpu;

// Both stages call their entry point main; the stage macro leaves just one of them in the text
// that is compiled.
constexpr const char* kFlat = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) out vec4 out_color;
void main() { out_color = vec4(0.0, 1.0, 0.0, 1.0); }
#endif
)";

class GpuWindow : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, but TearDown still runs and
  // must cope with a null window_.
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    // The test reads the window through Xlib, so SDL has to use its X11 driver. The final 0 keeps
    // a driver that the environment already names.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("gpu test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 36,
                               SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (window_) SDL_DestroyWindow(window_);
    if (std::getenv("DISPLAY")) SDL_Quit();
  }
  SDL_Window* window_ = nullptr;
};

// Draws a green upper half and a culled lower half over a red clear, then checks the result twice:
// in the texture's bytes, and in the window as the X server holds it. A flipped picture or a
// reversed winding rule would swap or lose the colours.
TEST_F(GpuWindow, CullsAsDeclaredAndPresentsUpright) {
  Instance instance = Instance::create({.debug = true});
  Surface surface;
  Device device;
  {
    auto s = instance.create_surface(window_);
    ASSERT_TRUE(s.ok()) << s.error();
    surface = *s;
    auto adapter = instance.adapter_from_env(&surface);
    ASSERT_TRUE(adapter.ok()) << adapter.error();
    EXPECT_TRUE(adapter->is_surface_supported(surface));
    // Headless adapters cannot present here: only the window's own one can.
    int presenting = 0;
    for (const Adapter& a : instance.enumerate_adapters()) presenting += a.is_surface_supported(surface);
    EXPECT_EQ(presenting, 1);
    auto d = adapter->request_device();
    ASSERT_TRUE(d.ok()) << d.error();
    device = *d;
    auto config = surface.default_configuration(*adapter, 64, 36);
    ASSERT_TRUE(config.has_value());
    const auto formats = surface.capabilities(*adapter).formats;
    // Takes the first format without sRGB encoding, because the pipeline below is built for
    // Rgba8Unorm and its target must match the surface. If there is none, the default stays and
    // the check after the loop reports it.
    for (TextureFormat f : formats) {
      if (!is_srgb(f)) {
        config->format = f;
        break;
      }
    }
    EXPECT_EQ(config->format, TextureFormat::Rgba8Unorm);
    // CopySrc lets read_texture copy out of the surface texture; rendering alone would not need
    // it.
    config->usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc;
    surface.configure(device, *config);
  }
  std::vector<std::string> errors;
  device.set_error_handler([&](ErrorKind, const std::string& m) { errors.push_back(m); });

  ShaderModule m = device.create_shader_module({.label = "flat", .source = kFlat});
  ASSERT_EQ(gpu::testing::check_glsl(kFlat, ShaderStage::Vertex), "");
  ASSERT_EQ(gpu::testing::check_glsl(kFlat, ShaderStage::Fragment), "");
  // One vertex is two 4-byte floats, hence the stride of 8.
  RenderPipeline pipe = device.create_render_pipeline(
      {.label = "culled",
       .vertex = {.module = m, .buffers = {{.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}}}},
       .primitive = {.front_face = FrontFace::Ccw, .cull_mode = CullMode::Back},
       .fragment = FragmentState{.module = m, .targets = {{.format = TextureFormat::Rgba8Unorm}}}});
  // The top half as a counter-clockwise pair (kept), the bottom half clockwise (culled).
  const std::vector<float> vertices = {-1, 0, 1, 0, 1, 1, -1, 0, 1, 1, -1, 1,
                                       -1, -1, 1, 0, 1, -1, -1, -1, -1, 0, 1, 0};
  // 24 floats make 12 vertices. With y up, (-1,0), (1,0), (1,1) turns left and is kept, while
  // (-1,-1), (1,0), (1,-1) turns right and is culled.
  Buffer vb = device.create_buffer_init({.label = "v", .contents = bytes_of(vertices), .usage = BufferUsage::Vertex});
  auto frame = surface.current_texture();
  ASSERT_TRUE(frame.ok()) << frame.error();
  CommandEncoder encoder = device.create_command_encoder();
  {
    // The clear is red, so the culled half shows as red and not as leftover memory. The enclosing
    // block ends the pass object's life before finish().
    RenderPassEncoder p = encoder.begin_render_pass(
        {.color_attachments = {{.view = frame->texture.create_view(), .clear_value = {1, 0, 0, 1}}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.draw(12);
  }
  device.queue().submit(encoder.finish());
  const auto bytes = gpu::testing::read_texture(device, frame->texture);
  // 9216 bytes. It also guards the indexing below, as a failed read-back returns an empty vector.
  ASSERT_EQ(bytes.size(), 64u * 36 * 4);
  // The outer rows and the two that meet at the middle. Row 18, column 10 starts at byte (18 * 64
  // + 10) * 4 = 4648, with red there and green one byte on.
  for (int y : {0, 17, 18, 35}) {
    const int g = int(bytes[(y * 64 + 10) * 4 + 1]);
    const int r = int(bytes[(y * 64 + 10) * 4 + 0]);
    EXPECT_EQ(g, y < 18 ? 255 : 0) << "row " << y;
    EXPECT_EQ(r, y < 18 ? 0 : 255) << "row " << y;
  }
  frame->present();
  // What the window shows, as X has it: the texture's top row at the window's top.
  SDL_SysWMinfo wm;
  // SDL_GetWindowWMInfo needs the caller's SDL version filled in first, or it fails.
  SDL_VERSION(&wm.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window_, &wm)) << SDL_GetError();
  // The x11 member used below is part of a union, valid for this subsystem alone.
  ASSERT_EQ(wm.subsystem, SDL_SYSWM_X11);
  // Waits until the X server has handled the requests sent on this connection; False keeps the
  // queued events.
  XSync(wm.info.x11.display, False);
  XImage* shown = XGetImage(wm.info.x11.display, wm.info.x11.window, 0, 0, 64, 36, AllPlanes, ZPixmap);
  ASSERT_NE(shown, nullptr);
  // The mask drops bits above the 24 colour bits, which may hold anything. The values are read as
  // 0xRRGGBB.
  EXPECT_EQ(XGetPixel(shown, 10, 0) & 0xFFFFFF, 0x00FF00u) << "top row of the window";
  EXPECT_EQ(XGetPixel(shown, 10, 35) & 0xFFFFFF, 0xFF0000u) << "bottom row of the window";
  XDestroyImage(shown);
  // The message is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

}  // namespace window_test
