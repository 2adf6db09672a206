// Pixel tests on the headless GL device (llvmpipe here), with GL debug output on: any error
// a device reports fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/testing.h"

namespace gpu_test {

namespace {

using namespace gpu;
using Rgba = std::array<int, 4>;

// Colour and position shader: location 0 a vec2 clip position, location 1 a vec4 colour.
constexpr const char* kFlat = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = color;
  gl_Position = vec4(position, 0.25, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color; }
#endif
)";

// Six packed floats, 24 bytes: the position starts at byte 0 and the colour at byte 8.
// flat_layout() states the same offsets by hand, so a change to the field order or types here has
// to be made there as well.
struct Vertex {
  float x, y;
  float r, g, b, a;
};

// Expected pixels as red, green, blue, alpha in 0..255, the order in which pixels() returns the
// bytes of an Rgba8 target.
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};

// Decodes a 16-bit half float: 1 sign bit, 5 exponent bits with bias 15, 10 mantissa bits. For
// example 0x3800 has exponent 14 and mantissa 0, giving 1024 * 2^-11 = 0.5. Exponent 31 has no
// branch of its own, so the input must be finite.
float half_to_float(uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  // With exponent 0 there is no implicit leading bit and the mantissa counts units of 2^-24.
  // Otherwise 0x400 restores the leading bit, and the 25 subtracted is the bias of 15 plus the 10
  // mantissa bits now standing left of the binary point.
  float v = exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                          : std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
  // A set sign bit on zero gives -0.0f, which still compares equal to 0.0f in the tests.
  return (h & 0x8000) ? -v : v;
}

// Fixture for the pixel tests. SetUp() obtains the headless device, the test body draws and reads
// back through the helpers, and TearDown() fails the test if an error is still in the list. A test
// that provokes an error on purpose must therefore collect it with take_errors() before it ends.
class GpuPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so gpu_ may
    // be left as it was constructed.
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    device = gpu_.device;
    queue = gpu_.queue;
  }

  void TearDown() override {
    // The error list is missing when SetUp stopped early. The streamed message is evaluated only
    // if the expectation fails, so front() is not called on an empty list.
    if (gpu_.errors) {
      EXPECT_TRUE(gpu_.errors->empty()) << "first error: " << gpu_.errors->front();
    }
  }

  // The errors reported so far, which the test then expects; the list is emptied.
  std::vector<std::string> take_errors() {
    std::vector<std::string> out;
    // Swapping with a fresh vector empties the list in place, so later errors go on collecting in
    // the same object and can be counted from zero again.
    out.swap(*gpu_.errors);
    return out;
  }

  // A module whose stages glslangValidator accepts.
  ShaderModule module(const std::string& label, const char* source,
                      std::vector<std::pair<ShaderStage, std::string>> entries) {
    for (const auto& [stage, entry] : entries) {
      // An empty string from check_glsl means that the stage was accepted. The expectation is not
      // fatal: after a rejection the module is still created, and the test goes on to show what
      // the device makes of the source.
      EXPECT_EQ(gpu::testing::check_glsl(source, stage, entry), "") << label << " " << entry;
    }
    return device.create_shader_module({.label = label, .source = source});
  }

  ShaderModule flat_module() {
    // Both stages live in one source and share the entry point name; the DOVR_VERTEX and
    // DOVR_FRAGMENT blocks separate them.
    return module("flat", kFlat, {{ShaderStage::Vertex, "main"}, {ShaderStage::Fragment, "main"}});
  }

  // A colour target that can be drawn to, read back and sampled. CopySrc is there for the
  // read-back: without it the texture could not be copied out.
  Texture target(uint32_t w, uint32_t h, TextureFormat format = TextureFormat::Rgba8Unorm) {
    return device.create_texture({.label = "target",
                                  .size = {w, h, 1},
                                  .format = format,
                                  .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                           TextureUsage::TextureBinding});
  }

  Buffer vertex_buffer(const std::vector<Vertex>& vertices) {
    return device.create_buffer_init(
        {.label = "vertices", .contents = bytes_of(vertices), .usage = BufferUsage::Vertex});
  }

  static VertexBufferLayout flat_layout() {
    // Attributes are listed as format, byte offset and shader location: the position at offset 0
    // feeds location 0, the colour at offset 8 feeds location 1.
    return {.array_stride = sizeof(Vertex),
            .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x4, 8, 1}}};
  }

  // Builds a pipeline around the flat shader. The format does double duty: Stencil8 means that
  // there is no colour target, and any other value is the format of the single colour target,
  // which has to match the texture that the pass draws into.
  RenderPipeline flat_pipeline(TextureFormat format, PrimitiveState primitive = {},
                               std::optional<DepthStencilState> depth_stencil = {},
                               std::optional<BlendState> blend = {}) {
    ShaderModule m = flat_module();
    std::optional<FragmentState> fragment;
    // Without a fragment state the pipeline has no colour targets, which suits a pass that has
    // only a stencil attachment. The optional stays empty in that case, and `blend` is then not
    // used.
    if (format != TextureFormat::Stencil8) {
      fragment = FragmentState{.module = m, .targets = {{.format = format, .blend = blend}}};
    }
    return device.create_render_pipeline({.label = "flat pipeline",
                                           .vertex = {.module = m, .buffers = {flat_layout()}},
                                           .primitive = primitive,
                                           .depth_stencil = depth_stencil,
                                           .fragment = fragment});
  }

  // One pass on `texture` cleared to `clear`, with `record` drawing into it.
  void pass(const Texture& texture, Color clear, const std::function<void(RenderPassEncoder&)>& record) {
    CommandEncoder encoder = device.create_command_encoder({.label = "test"});
    {
      // The inner block destroys the pass encoder before finish() runs on the command encoder. The
      // other passes here are recorded in the same way; moving finish() inside the block would
      // close the commands while the pass is still open.
      RenderPassEncoder p = encoder.begin_render_pass(
          {.label = "test pass",
           .color_attachments = {{.view = texture.create_view(), .clear_value = clear}}});
      record(p);
    }
    queue.submit(encoder.finish());
  }

  // Splits the read-back into groups of four bytes, so it suits formats of four bytes per texel.
  // Rows are tight: texel (x, y) is at index y * width + x. Bytes are kept in stored order, so a
  // Bgra8 texture would come out blue first.
  std::vector<Rgba> pixels(const Texture& texture) {
    const auto bytes = gpu::testing::read_texture(device, texture);
    std::vector<Rgba> out;
    // The i + 3 bound drops an incomplete group at the end instead of reading past it, and an
    // empty read-back gives an empty vector.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
      out.push_back({int(bytes[i]), int(bytes[i + 1]), int(bytes[i + 2]), int(bytes[i + 3])});
    }
    return out;
  }

  // Holds the error list that take_errors() and TearDown() use, so it has to live as long as the
  // test does.
  gpu::testing::Headless gpu_;
  Device device;
  Queue queue;
};

// Two triangles that share the diagonal from (x0, y0) to (x1, y1), six vertices to draw without an
// index buffer. The winding holds for x0 < x1 and y0 < y1; swapping one pair of limits reverses it
// and matters to pipelines that cull.
std::vector<Vertex> quad(float x0, float y0, float x1, float y1, Rgba c) {
  // The inverse of what an 8-bit normalised target stores: 255 becomes 1.0 and 0 becomes 0.0, so a
  // colour given here reads back as the same bytes.
  const auto f = [](int v) { return static_cast<float>(v) / 255.0f; };
  const Vertex a{x0, y0, f(c[0]), f(c[1]), f(c[2]), f(c[3])};
  const Vertex b{x1, y0, f(c[0]), f(c[1]), f(c[2]), f(c[3])};
  const Vertex d{x1, y1, f(c[0]), f(c[1]), f(c[2]), f(c[3])};
  const Vertex e{x0, y1, f(c[0]), f(c[1]), f(c[2]), f(c[3])};
  return {a, b, d, a, d, e};  // counter-clockwise with y up
}

// ---- Orientation: row 0 is the top ----

TEST_F(GpuPixels, ClearedTargetReadsBackWithRowZeroOnTop) {
  // Every way of marking the top half must land on rows 0 and 1 of the read-back.
  struct Case {
    const char* name;
    // One signature serves the three cases: each is handed both quads and uses the one it needs.
    std::function<void(RenderPassEncoder&, const RenderPipeline&, const Buffer& full, const Buffer& top)> draw;
  };
  const std::vector<Case> cases = {
      {"clip y above 0",
       [](RenderPassEncoder& p, const RenderPipeline& pipe, const Buffer&, const Buffer& top) {
         p.set_pipeline(pipe);
         p.set_vertex_buffer(0, top);
         // The `top` quad spans clip y from 0 to 1, which is half of the four rows. If y ran
         // downwards, it would land on rows 2 and 3.
         p.draw(6);
       }},
      {"scissor from the top",
       [](RenderPassEncoder& p, const RenderPipeline& pipe, const Buffer& full, const Buffer&) {
         p.set_pipeline(pipe);
         p.set_vertex_buffer(0, full);
         // The quad covers the whole target, so the scissor alone decides what turns green: four
         // columns by two rows from the origin, which must be the top left corner.
         p.set_scissor_rect(0, 0, 4, 2);
         p.draw(6);
       }},
      {"viewport from the top",
       [](RenderPassEncoder& p, const RenderPipeline& pipe, const Buffer& full, const Buffer&) {
         p.set_pipeline(pipe);
         p.set_vertex_buffer(0, full);
         // The full quad is squeezed into a viewport two rows high at y = 0. An origin at the
         // bottom would put the green on rows 2 and 3.
         p.set_viewport(0, 0, 4, 2, 0, 1);
         p.draw(6);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Texture t = target(4, 4);
    RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba8Unorm);
    Buffer full = vertex_buffer(quad(-1, -1, 1, 1, kGreen));
    Buffer top = vertex_buffer(quad(-1, 0, 1, 1, kGreen));
    pass(t, {1, 0, 0, 1}, [&](RenderPassEncoder& p) { c.draw(p, pipe, full, top); });
    const auto px = pixels(t);
    // Fatal, because the loops below index 16 elements without checking.
    ASSERT_EQ(px.size(), 16u);
    for (int y = 0; y < 4; ++y) {
      // The red rows matter as much as the green ones: they show that the clear reached the whole
      // target and that the draw stopped after row 1.
      for (int x = 0; x < 4; ++x) EXPECT_EQ(px[y * 4 + x], y < 2 ? kGreen : kRed) << x << "," << y;
    }
  }
}

TEST_F(GpuPixels, PipelinesOfOneModuleShareTheirProgramUntilTheLastGoes) {
  // Two pipelines from the same module and entry points differ only in fixed-function
  // state; either may go first while the other keeps drawing.
  ShaderModule m = flat_module();
  // Module and entry points stay the same between calls and only the cull mode varies.
  const auto make = [&](CullMode cull) {
    return device.create_render_pipeline(
        {.label = "shared",
         .vertex = {.module = m, .buffers = {flat_layout()}},
         .primitive = {.cull_mode = cull},
         .fragment = FragmentState{.module = m, .targets = {{.format = TextureFormat::Rgba8Unorm}}}});
  };
  Buffer full = vertex_buffer(quad(-1, -1, 1, 1, kGreen));
  // Draws into a target of its own each time, so green from an earlier call cannot be mistaken for
  // a successful draw by this one. The size check comes first because all_of is true for an empty
  // range.
  const auto draws_green = [&](const RenderPipeline& pipe) {
    Texture t = target(2, 2);
    pass(t, {1, 0, 0, 1}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipe);
      p.set_vertex_buffer(0, full);
      p.draw(6);
    });
    const auto px = pixels(t);
    return px.size() == 4 && std::all_of(px.begin(), px.end(), [](auto c) { return c == kGreen; });
  };
  // Held in an optional so that it can be destroyed in the middle of the test, while `second` is
  // still in use.
  std::optional<RenderPipeline> first = make(CullMode::None);
  // Culling back faces must not lose the quad: it is counter-clockwise, which the default
  // primitive state has to treat as the front.
  RenderPipeline second = make(CullMode::Back);
  EXPECT_TRUE(draws_green(*first));
  first.reset();
  EXPECT_TRUE(draws_green(second));
  // One made after the first went shares the second's program.
  RenderPipeline third = make(CullMode::None);
  // Assigning an empty pipeline drops the old one. `third` was made before this point, so what it
  // shares with `second` has to survive the release.
  second = RenderPipeline{};
  EXPECT_TRUE(draws_green(third));
}

// The vertex shader needs no buffer: vertex IDs 0, 1 and 2 give corners (0, 0), (2, 0) and (0, 2),
// hence clip positions (-1, -1), (3, -1) and (-1, 3). That one triangle covers the whole target.
// At the top edge corner.y is 1, so v is 0.
TEST_F(GpuPixels, FragmentCoordinatesAndSamplingStartAtTheTop) {
  // gl_FragCoord.y < 2 marks rows 0..1; a texture whose row 0 is green, sampled with v = 0
  // at the top, shows green on rows 0..1 as well.
  constexpr const char* kSource = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) out vec2 uv;
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  uv = vec2(corner.x, 1.0 - corner.y);  // v = 0 at the top
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) in vec2 uv;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 out_color;
void fragcoord() { out_color = gl_FragCoord.y < 2.0 ? vec4(0, 1, 0, 1) : vec4(1, 0, 0, 1); }
void sampled() { out_color = texture(image, uv); }
#endif
)";
  // The two fragment entry points sit in the same source, and each is checked separately along
  // with the vertex stage.
  ShaderModule m = module("orientation", kSource,
                          {{ShaderStage::Vertex, "main"},
                           {ShaderStage::Fragment, "fragcoord"},
                           {ShaderStage::Fragment, "sampled"}});
  Texture image = device.create_texture({.label = "image",
                                         .size = {1, 2, 1},
                                         .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
  const uint8_t texels[] = {0, 255, 0, 255, 255, 0, 0, 255};  // row 0 green, row 1 red
  // The layout reads as offset 0, 4 bytes per row and 2 rows, for an image one texel wide and two
  // high.
  queue.write_texture({.texture = image}, std::as_bytes(std::span(texels)), {0, 4, 2}, {1, 2, 1});
  // Texture and sampler are separate entries here, while the shader declares one combined
  // sampler2D at binding 0. The texture's entry number is the one that matches the shader's
  // binding.
  BindGroupLayout layout = device.create_bind_group_layout(
      {.label = "image layout",
       .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{}},
                   {1, ShaderStage::Fragment, SamplerBindingLayout{}}}});
  // The default sampler has to pick the nearest texel. Row 1 of the target samples at v = 0.375,
  // between the texel centres 0.25 and 0.75; linear filtering would mix some red into a pixel that
  // is expected to be pure green.
  BindGroup group = device.create_bind_group(
      {.label = "image group",
       .layout = layout,
       .entries = {{0, image.create_view()}, {1, device.create_sampler()}}});
  PipelineLayout pl = device.create_pipeline_layout({.label = "pl", .bind_group_layouts = {layout}});
  // Both entry points run with the same layout and bind group, although "fragcoord" does not read
  // the image.
  for (const char* entry : {"fragcoord", "sampled"}) {
    SCOPED_TRACE(entry);
    // The braces in `targets` give one colour target with default fields, whose format has to
    // agree with the one target() uses by default.
    RenderPipeline pipe = device.create_render_pipeline(
        {.label = entry,
         .layout = pl,
         .vertex = {.module = m},
         .fragment = FragmentState{.module = m, .entry_point = entry, .targets = {{}}}});
    Texture t = target(4, 4);
    // Blue is neither of the expected colours, so a pixel that was not drawn fails in the upper
    // half and in the lower half.
    pass(t, {0, 0, 1, 1}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipe);
      p.set_bind_group(0, group);
      p.draw(3);
    });
    const auto px = pixels(t);
    // One column is enough, since both shaders vary only from row to row.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(px[y * 4 + 1], y < 2 ? kGreen : kRed) << y;
  }
}

// The flat shader writes z = 0.25 with w = 1. Under OpenGL's default clip range of -1 to 1 the
// stored depth would be 0.25 * 0.5 + 0.5 = 0.625, so the exact value read back tells the two
// conventions apart.
TEST_F(GpuPixels, ClipDepthRunsFromZeroToOne) {
  Texture depth = device.create_texture({.label = "depth",
                                         .size = {4, 4, 1},
                                         .format = TextureFormat::Depth32Float,
                                         .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  Texture color = target(4, 4);
  RenderPipeline pipe =
      flat_pipeline(TextureFormat::Rgba8Unorm, {},
                    DepthStencilState{.format = TextureFormat::Depth32Float,
                                      .depth_write_enabled = true,
                                      .depth_compare = CompareFunction::Less});
  Buffer full = vertex_buffer(quad(-1, -1, 1, 1, kGreen));
  CommandEncoder encoder = device.create_command_encoder();
  {
    RenderPassEncoder p = encoder.begin_render_pass(
        {.color_attachments = {{.view = color.create_view()}},
         .depth_stencil_attachment = RenderPassDepthStencilAttachment{
             .view = depth.create_view(), .depth_ops = DepthOperations{.clear_value = 1.0f}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, full);
    p.draw(6);
  }
  queue.submit(encoder.finish());
  const auto bytes = gpu::testing::read_texture(device, depth);
  // 16 texels of one 4-byte float each.
  ASSERT_EQ(bytes.size(), 64u);
  for (int i = 0; i < 16; ++i) {
    float d = 0;
    // Copied out, since a byte array may not be read directly through a float pointer.
    std::memcpy(&d, bytes.data() + 4 * i, 4);
    // Exact comparison is fair because 0.25 is a power of two and has an exact float
    // representation.
    EXPECT_EQ(d, 0.25f) << i;  // clip z 0.25 is stored as it is
  }
}

TEST_F(GpuPixels, ClearValuesAreLinearAndSrgbTargetsStoreEncodedBytes) {
  struct Case {
    TextureFormat format;
    int expected;
  };
  // A linear 0.5 is 127.5 of 255, stored as about 128. The sRGB curve maps 0.5 to about 0.735, and
  // 0.735 * 255 is about 188. The tolerance of 1 leaves room for rounding.
  for (const Case c : {Case{TextureFormat::Rgba8Unorm, 128}, Case{TextureFormat::Rgba8UnormSrgb, 188}}) {
    SCOPED_TRACE(std::string(format_name(c.format)));
    Texture t = target(2, 2, c.format);
    // Nothing is recorded in the pass, so the stored bytes come from the clear alone.
    pass(t, {0.5, 0.5, 0.5, 0.5}, [](RenderPassEncoder&) {});
    for (const Rgba& p : pixels(t)) {
      EXPECT_NEAR(p[0], c.expected, 1);
      EXPECT_NEAR(p[3], 128, 1);  // alpha is never encoded
    }
  }
}

TEST_F(GpuPixels, Bgra8TexelsAreStoredBlueFirstAndSampledAsRgba) {
  Texture bgra = device.create_texture(
      {.label = "bgra",
       .size = {2, 2, 1},
       .format = TextureFormat::Bgra8Unorm,
       .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst | TextureUsage::CopySrc});
  // Four equal texels in memory order: blue 10, green 20, red 30, alpha 40. Four different values
  // make any swap of two channels visible.
  const std::vector<uint8_t> texels{10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40};
  // Rows of two texels are 8 bytes apart, without padding.
  queue.write_texture({.texture = bgra}, std::as_bytes(std::span(texels)), {0, 8, 2}, {2, 2, 1});
  const auto stored = gpu::testing::read_texture(device, bgra);
  ASSERT_EQ(stored.size(), 16u);
  // The read-back must return the stored order untouched; conversion to red first belongs to
  // sampling, which the second half of the test covers.
  EXPECT_EQ(std::memcmp(stored.data(), texels.data(), 16), 0);

  // texelFetch takes integer texel coordinates, so each target pixel reads the texel at its own
  // position without filtering, and the bytes can be compared exactly.
  constexpr const char* kCopy = R"(#version 450 core
#ifdef DOVR_VERTEX
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(binding = 8) uniform sampler2D image;
layout(location = 0) out vec4 out_color;
void main() { out_color = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }
#endif
)";
  ShaderModule m = module("copy", kCopy, {{ShaderStage::Vertex, "main"}, {ShaderStage::Fragment, "main"}});
  // Group 1, binding 0: binding point 8. No sampler: texelFetch only.
  BindGroupLayout empty = device.create_bind_group_layout({.label = "empty"});
  BindGroupLayout layout = device.create_bind_group_layout(
      {.label = "image",
       .entries = {{0, ShaderStage::Fragment,
                    TextureBindingLayout{.sample_type = TextureSampleType::UnfilterableFloat}}}});
  // The position in this list is the group number. The empty layout takes group 0 so that the
  // image becomes group 1 and its binding lands where the shader expects it.
  PipelineLayout pl = device.create_pipeline_layout({.bind_group_layouts = {empty, layout}});
  RenderPipeline pipe = device.create_render_pipeline(
      {.layout = pl, .vertex = {.module = m}, .fragment = FragmentState{.module = m, .targets = {{}}}});
  Texture t = target(2, 2);
  pass(t, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    // Both bind groups are temporaries, gone long before pass() submits. The encoder has to hold
    // on to what they refer to.
    p.set_bind_group(0, device.create_bind_group({.layout = empty}));
    p.set_bind_group(1, device.create_bind_group({.layout = layout, .entries = {{0, bgra.create_view()}}}));
    p.draw(3);
  });
  for (const Rgba& p : pixels(t)) EXPECT_EQ(p, (Rgba{30, 20, 10, 40}));
}

// ---- Culling ----

TEST_F(GpuPixels, CullingFollowsTheDeclaredFrontFaceOnATexture) {
  struct Case {
    FrontFace front;
    CullMode cull;
    bool ccw_triangle;
    bool drawn;
  };
  // The last case has culling off and must draw a triangle that would otherwise count as a back
  // face. The others pair Back and Front with both windings, and switch the front face to Cw for
  // Back.
  const Case cases[] = {
      {FrontFace::Ccw, CullMode::Back, true, true},  {FrontFace::Ccw, CullMode::Back, false, false},
      {FrontFace::Ccw, CullMode::Front, true, false}, {FrontFace::Ccw, CullMode::Front, false, true},
      {FrontFace::Cw, CullMode::Back, true, false},   {FrontFace::Cw, CullMode::Back, false, true},
      {FrontFace::Ccw, CullMode::None, false, true},
  };
  for (const Case& c : cases) {
    // Scoped enums do not convert to int by themselves, hence the casts to print them.
    SCOPED_TRACE(::testing::Message() << "front " << int(c.front) << " cull " << int(c.cull)
                                      << " ccw " << c.ccw_triangle);
    // Counter-clockwise with y up and large enough to cover the whole target.
    std::vector<Vertex> tri = {{-1, -1, 0, 1, 0, 1}, {3, -1, 0, 1, 0, 1}, {-1, 3, 0, 1, 0, 1}};
    // Exchanging two vertices reverses the winding and keeps the same area, so culling alone
    // decides whether pixels change.
    if (!c.ccw_triangle) std::swap(tri[1], tri[2]);
    Texture t = target(4, 4);
    RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba8Unorm, {.front_face = c.front, .cull_mode = c.cull});
    Buffer vb = vertex_buffer(tri);
    pass(t, {1, 0, 0, 1}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipe);
      p.set_vertex_buffer(0, vb);
      p.draw(3);
    });
    // Index 5 is column 1 of row 1 in a target four wide, an inner pixel. A culled triangle leaves
    // the red clear.
    EXPECT_EQ(pixels(t)[5], c.drawn ? kGreen : kRed);
  }
}

// ---- Stencil ----

class GpuStencil : public GpuPixels {
 protected:
  // The usage is a parameter so that a test can leave out CopySrc and examine a texture that
  // serves as an attachment only.
  Texture stencil_target(TextureUsage usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc) {
    return device.create_texture({.label = "stencil",
                                  .size = {4, 4, 1},
                                  .format = TextureFormat::Stencil8,
                                  .usage = usage});
  }
};

TEST_F(GpuStencil, FreshStencilReadsZero) {
  for (TextureFormat f : {TextureFormat::Stencil8, TextureFormat::Depth24PlusStencil8}) {
    SCOPED_TRACE(std::string(format_name(f)));
    Texture s = device.create_texture({.label = "stencil",
                                       .size = {8, 4, 1},
                                       .format = f,
                                       .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    // No pass or upload comes before this read, so the zeros have to come from creating the
    // texture. The aspect selects the stencil part of the combined format, one byte per texel: 8 *
    // 4 = 32.
    const auto bytes = gpu::testing::read_texture(device, s, TextureAspect::StencilOnly);
    ASSERT_EQ(bytes.size(), 32u);
    for (std::byte b : bytes) EXPECT_EQ(int(b), 0);
  }
}

TEST_F(GpuStencil, LoadedStencilOfAFreshAttachmentPassesEqualZero) {
  // A render-attachment-only texture cannot be copied; drawing with "equal 0" over its
  // loaded contents shows that it starts at zero.
  Texture s = stencil_target(TextureUsage::RenderAttachment);
  Texture color = target(4, 4);
  // The comparison passes where the reference equals the stored value, which with reference 0
  // means only where the stencil holds 0.
  const StencilFaceState equal{.compare = CompareFunction::Equal};
  // Both faces get the same state, so the winding of the quad does not affect the outcome.
  RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba8Unorm, {},
                                      DepthStencilState{.format = TextureFormat::Stencil8,
                                                        .stencil_front = equal,
                                                        .stencil_back = equal});
  Buffer full = vertex_buffer(quad(-1, -1, 1, 1, kGreen));
  CommandEncoder encoder = device.create_command_encoder();
  {
    // Load is the point of this pass: it keeps what the attachment held, where clearing would put
    // a known value there and prove nothing. The colour is cleared to red, so a failed stencil
    // test stays visible.
    RenderPassEncoder p = encoder.begin_render_pass(
        {.color_attachments = {{.view = color.create_view(), .clear_value = {1, 0, 0, 1}}},
         .depth_stencil_attachment = RenderPassDepthStencilAttachment{
             .view = s.create_view(), .stencil_ops = StencilOperations{.load_op = LoadOp::Load}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, full);
    p.set_stencil_reference(0);
    p.draw(6);
  }
  queue.submit(encoder.finish());
  // Garbage in a single stencil texel would leave its pixel red.
  for (const Rgba& p : pixels(color)) EXPECT_EQ(p, kGreen);
}

TEST_F(GpuStencil, OperationsWrapClampAndFollowTheFace) {
  struct Case {
    const char* name;
    // The stencil value that the pass starts from; `expected` is what one drawn triangle must
    // leave of it.
    uint32_t clear;
    StencilOperation front;
    StencilOperation back;
    bool ccw_triangle;
    int expected;
  };
  using S = StencilOperation;
  // The stencil has 8 bits, so 255 + 1 wraps to 0 or stays at 255 when clamped, 0 - 1 wraps to 255
  // or stays at 0, and inverting 0x0F gives 0xF0. The cases on faces give the two sides different
  // operations, so picking the wrong side changes the result.
  const Case cases[] = {
      {"increment-wrap at 255", 255, S::IncrementWrap, S::Keep, true, 0},
      {"increment-wrap below 255", 254, S::IncrementWrap, S::Keep, true, 255},
      {"increment-clamp at 255", 255, S::IncrementClamp, S::Keep, true, 255},
      {"decrement-clamp at 0", 0, S::DecrementClamp, S::Keep, true, 0},
      {"decrement-clamp above 0", 2, S::DecrementClamp, S::Keep, true, 1},
      {"decrement-wrap at 0", 0, S::DecrementWrap, S::Keep, true, 255},
      {"back face takes the back operation", 255, S::Keep, S::IncrementWrap, false, 0},
      {"front face ignores the back operation", 7, S::Keep, S::DecrementClamp, true, 7},
      {"back face ignores the front operation", 7, S::Invert, S::Keep, false, 7},
      {"invert", 0x0F, S::Invert, S::Keep, true, 0xF0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture s = stencil_target();
    // The vertex colours are irrelevant, because a Stencil8 pipeline has no fragment state. One
    // triangle covers each texel once, so the operation is applied exactly once.
    std::vector<Vertex> tri = {{-1, -1, 0, 0, 0, 1}, {3, -1, 0, 0, 0, 1}, {-1, 3, 0, 0, 0, 1}};
    if (!c.ccw_triangle) std::swap(tri[1], tri[2]);
    // Only the pass operations are set. The default comparison has to let the fragments through,
    // or the stored values would stay at the clear value.
    RenderPipeline pipe = flat_pipeline(
        TextureFormat::Stencil8, {},
        DepthStencilState{.format = TextureFormat::Stencil8,
                          .stencil_front = {.pass_op = c.front},
                          .stencil_back = {.pass_op = c.back}});
    Buffer vb = vertex_buffer(tri);
    CommandEncoder encoder = device.create_command_encoder();
    {
      // The pass has no colour attachment at all, matching the pipeline without colour targets.
      RenderPassEncoder p = encoder.begin_render_pass(
          {.depth_stencil_attachment = RenderPassDepthStencilAttachment{
               .view = s.create_view(), .stencil_ops = StencilOperations{.clear_value = c.clear}}});
      p.set_pipeline(pipe);
      p.set_vertex_buffer(0, vb);
      p.draw(3);
    }
    queue.submit(encoder.finish());
    const auto bytes = gpu::testing::read_texture(device, s, TextureAspect::StencilOnly);
    ASSERT_EQ(bytes.size(), 16u);
    for (std::byte b : bytes) EXPECT_EQ(int(b), c.expected);
  }
}

// ---- Instancing, uniforms, blending ----

TEST_F(GpuPixels, IndexedDrawWithBaseVertexAndFirstInstance) {
  constexpr const char* kInstanced = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 offset;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = color;
  gl_Position = vec4(position + offset, 0.0, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color; }
#endif
)";
  ShaderModule m = module("instanced", kInstanced, {{ShaderStage::Vertex, "main"}, {ShaderStage::Fragment, "main"}});
  // Slot 0 advances per vertex with a vec2 of 8 bytes. Slot 1 advances per instance with 24 bytes:
  // the offset at byte 0 and the colour at byte 8.
  RenderPipeline pipe = device.create_render_pipeline(
      {.label = "instanced",
       .vertex = {.module = m,
                  .buffers = {{.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}},
                              {.array_stride = 24,
                               .step_mode = VertexStepMode::Instance,
                               .attributes = {{VertexFormat::Float32x2, 0, 1},
                                              {VertexFormat::Float32x4, 8, 2}}}}},
       .fragment = FragmentState{.module = m, .targets = {{}}}});
  // A quad over the left half, four vertices of padding first for the base vertex.
  const std::vector<float> corners = {9, 9, 9, 9, 9, 9, 9, 9, -1, -1, 0, -1, 0, 1, -1, 1};
  // The indices name vertices 0 to 3. With a base vertex of 4 they reach vertices 4 to 7, the real
  // corners; without it all of them would fetch the padding at (9, 9), and nothing would be
  // visible.
  const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
  // Only instances 1 and 2 are to be drawn. Starting at instance 0 would leave the right half
  // without blue, and the colours of 0 and 3 appear nowhere in the expected picture.
  const std::vector<float> instances = {
      0, 0, 1, 1, 1, 1,  // 0: white on the left
      0, 0, 0, 1, 0, 1,  // 1: green on the left
      1, 0, 0, 0, 1, 1,  // 2: blue on the right
      1, 0, 1, 0, 0, 1,  // 3: red on the right
  };
  Buffer vb = device.create_buffer_init({.label = "corners", .contents = bytes_of(corners), .usage = BufferUsage::Vertex});
  Buffer ib = device.create_buffer_init({.label = "indices", .contents = bytes_of(indices), .usage = BufferUsage::Index});
  Buffer inst = device.create_buffer_init({.label = "instances", .contents = bytes_of(instances), .usage = BufferUsage::Vertex});
  Texture t = target(4, 2);
  pass(t, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.set_vertex_buffer(1, inst);
    p.set_index_buffer(ib, IndexFormat::Uint16);
    // Six indices, two instances, first index 0, base vertex 4, first instance 1.
    p.draw_indexed(6, 2, 0, 4, 1);
  });
  const auto px = pixels(t);
  // The quad spans clip x from -1 to 0, which is columns 0 and 1 of four. Instance 2 shifts it by
  // 1 to columns 2 and 3.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(px[row * 4 + 0], kGreen);
    EXPECT_EQ(px[row * 4 + 1], kGreen);
    EXPECT_EQ(px[row * 4 + 2], kBlue);
    EXPECT_EQ(px[row * 4 + 3], kBlue);
  }
}

// The same picture as in the indexed test, reached by a plain draw: here the first vertex skips
// the padding, and the first instance picks the attribute rows.
TEST_F(GpuPixels, FirstInstanceSelectsTheInstanceAttributes) {
  constexpr const char* kInstanced = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 offset;
layout(location = 2) in vec4 color;
layout(location = 0) out vec4 v_color;
void main() {
  v_color = color;
  gl_Position = vec4(position + offset, 0.0, 1.0);
}
#endif
#ifdef DOVR_FRAGMENT
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 out_color;
void main() { out_color = v_color; }
#endif
)";
  ShaderModule m = module("instanced", kInstanced, {{ShaderStage::Vertex, "main"}, {ShaderStage::Fragment, "main"}});
  RenderPipeline pipe = device.create_render_pipeline(
      {.label = "instanced",
       .vertex = {.module = m,
                  .buffers = {{.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}},
                              {.array_stride = 24,
                               .step_mode = VertexStepMode::Instance,
                               .attributes = {{VertexFormat::Float32x2, 0, 1},
                                              {VertexFormat::Float32x4, 8, 2}}}}},
       .fragment = FragmentState{.module = m, .targets = {{}}}});
  // Two padding vertices, then the left-half quad as two triangles.
  const std::vector<float> corners = {9, 9, 9, 9, -1, -1, 0, -1, 0, 1, -1, -1, 0, 1, -1, 1};
  const std::vector<float> instances = {0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1,
                                        1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 1};
  Buffer vb = device.create_buffer_init({.label = "corners", .contents = bytes_of(corners), .usage = BufferUsage::Vertex});
  Buffer inst = device.create_buffer_init({.label = "instances", .contents = bytes_of(instances), .usage = BufferUsage::Vertex});
  Texture t = target(4, 2);
  pass(t, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.set_vertex_buffer(1, inst);
    // Six vertices, two instances, first vertex 2, first instance 1.
    p.draw(6, 2, 2, 1);
  });
  const auto px = pixels(t);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(px[row * 4 + 0], kGreen);
    EXPECT_EQ(px[row * 4 + 1], kGreen);
    EXPECT_EQ(px[row * 4 + 2], kBlue);
    EXPECT_EQ(px[row * 4 + 3], kBlue);
  }
}

TEST_F(GpuPixels, UniformBufferAtDynamicOffsets) {
  constexpr const char* kUniform = R"(#version 450 core
#ifdef DOVR_VERTEX
layout(location = 0) in vec2 position;
void main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef DOVR_FRAGMENT
layout(std140, binding = 0) uniform Params { vec4 color; } params;
layout(location = 0) out vec4 out_color;
void main() { out_color = params.color; }
#endif
)";
  ShaderModule m = module("uniform", kUniform, {{ShaderStage::Vertex, "main"}, {ShaderStage::Fragment, "main"}});
  // The test writes out 256 as its block stride and uses 128 as an offset that must be refused, so
  // both depend on this limit. A device with another alignment stops here instead of failing
  // obscurely later.
  ASSERT_EQ(device.limits().min_uniform_buffer_offset_alignment, 256u);
  BindGroupLayout layout = device.create_bind_group_layout(
      {.label = "params",
       .entries = {{0, ShaderStage::Fragment,
                    BufferBindingLayout{.has_dynamic_offset = true, .min_binding_size = 16}}}});
  RenderPipeline pipe = device.create_render_pipeline(
      {.layout = device.create_pipeline_layout({.bind_group_layouts = {layout}}),
       .vertex = {.module = m, .buffers = {{.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}}}},
       .fragment = FragmentState{.module = m, .targets = {{}}}});
  // 64 floats make 256 bytes. The filler of 7 would saturate to 255 in each channel, so reading at
  // a wrong offset shows white instead of one of the expected colours.
  std::vector<float> blocks(3 * 64, 7.0f);  // three 256-byte blocks, colour first
  const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  // The index counts floats: block 1 starts at float 64, which is byte 256.
  for (int i = 0; i < 3; ++i) std::memcpy(&blocks[i * 64], colors[i], 16);
  Buffer ub = device.create_buffer_init(
      {.label = "params", .contents = bytes_of(blocks), .usage = BufferUsage::Uniform});
  // The binding covers just the 16 bytes of one colour. The dynamic offset given at draw time
  // moves that window from block to block.
  BindGroup group = device.create_bind_group(
      {.layout = layout, .entries = {{0, BufferBinding{.buffer = ub, .size = 16}}}});
  // Three vertical strips, each with its own block.
  std::vector<float> strips;
  for (int i = 0; i < 3; ++i) {
    // Clip x from -1 to 1 is cut into thirds; for i = 1 the strip runs from -1/3 to 1/3. On a
    // target six pixels wide each strip is two pixels.
    const float x0 = -1.0f + 2.0f * i / 3.0f, x1 = -1.0f + 2.0f * (i + 1) / 3.0f;
    strips.insert(strips.end(), {x0, -1, x1, -1, x1, 1, x0, -1, x1, 1, x0, 1});
  }
  Buffer vb = device.create_buffer_init({.contents = bytes_of(strips), .usage = BufferUsage::Vertex});
  Texture t = target(6, 1);
  pass(t, {}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t offset = 256 * i;
      // The span refers to a loop variable, so the offset has to be taken over during the call.
      // Three draws share one bind group and differ in this offset and in their first vertex.
      p.set_bind_group(0, group, std::span(&offset, 1));
      p.draw(6, 1, 6 * i);
    }
  });
  const auto px = pixels(t);
  const Rgba expected[] = {kRed, kRed, kGreen, kGreen, kBlue, kBlue};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(px[x], expected[x]) << x;

  // An offset off the alignment, or one that runs past the buffer, is refused.
  for (uint32_t bad : {128u, 768u}) {
    CommandEncoder encoder = device.create_command_encoder();
    {
      RenderPassEncoder p = encoder.begin_render_pass({.color_attachments = {{.view = t.create_view()}}});
      p.set_bind_group(0, group, std::span(&bad, 1));
    }
    // The encoder is not submitted, so the refusal has to be reported while recording. Taking the
    // errors in each round keeps the counts apart and leaves the list empty for TearDown().
    EXPECT_EQ(take_errors().size(), 1u) << bad;
  }
}

TEST_F(GpuPixels, Rgba16FloatBlendsPremultipliedColour) {
  Texture t = target(2, 2, TextureFormat::Rgba16Float);
  // Premultiplied blending adds the source to the destination scaled by 1 - source alpha; the
  // source colour is not multiplied again.
  RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba16Float, {}, {}, BlendState::premultiplied_alpha());
  struct Case {
    std::array<float, 4> source;
    std::array<float, 4> expected;  // over a cleared (0, 0, 1, 1)
  };
  // First case, over (0, 0, 1, 1): blue is 0 + 1 * (1 - 0.5) = 0.5 and alpha is 0.5 + 1 * 0.5 = 1.
  // An alpha of 1 replaces the destination, and an all-zero source leaves it as it was.
  const Case cases[] = {
      {{0.5f, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 1}},
      {{2.0f, 0.25f, 0, 1}, {2.0f, 0.25f, 0, 1}},  // beyond 1: a float target keeps it
      {{0, 0, 0, 0}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const auto& s = c.source;
    std::vector<Vertex> tri = {{-1, -1, s[0], s[1], s[2], s[3]},
                               {3, -1, s[0], s[1], s[2], s[3]},
                               {-1, 3, s[0], s[1], s[2], s[3]}};
    Buffer vb = vertex_buffer(tri);
    pass(t, {0, 0, 1, 1}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipe);
      p.set_vertex_buffer(0, vb);
      p.draw(3);
    });
    const auto bytes = gpu::testing::read_texture(device, t);
    // Four pixels of four half floats, 8 bytes per pixel. The loop below examines the first pixel.
    ASSERT_EQ(bytes.size(), 32u);
    for (int ch = 0; ch < 4; ++ch) {
      uint16_t h = 0;
      std::memcpy(&h, bytes.data() + 2 * ch, 2);
      EXPECT_EQ(half_to_float(h), c.expected[ch]) << ch;
    }
  }
}

TEST_F(GpuPixels, EveryBlendFactorAndOperation) {
  // Source (0.5, 0.25, 0.75, 0.5) over a cleared (0.25, 0.5, 0.5, 0.75), constant 0.5;
  // every value and product is exact in half floats.
  const std::array<float, 4> src{0.5f, 0.25f, 0.75f, 0.5f};
  const std::array<float, 4> dst{0.25f, 0.5f, 0.5f, 0.75f};
  const float k = 0.5f;
  using F = BlendFactor;
  using Op = BlendOperation;
  struct Case {
    const char* name;
    BlendComponent component;
    std::function<float(int channel)> expected;
  };
  // Works out on the CPU what each blend factor should be for a channel. Captures by reference are
  // fine here, because the locals it reads live until the end of the test.
  const auto factor = [&](F f, int c) {
    switch (f) {
      case F::Zero: return 0.0f;
      case F::One: return 1.0f;
      case F::Src: return src[c];
      case F::OneMinusSrc: return 1 - src[c];
      case F::SrcAlpha: return src[3];
      case F::OneMinusSrcAlpha: return 1 - src[3];
      case F::Dst: return dst[c];
      case F::OneMinusDst: return 1 - dst[c];
      case F::DstAlpha: return dst[3];
      case F::OneMinusDstAlpha: return 1 - dst[3];
      // The smaller of source alpha and 1 - destination alpha, here min(0.5, 0.25) = 0.25, for the
      // colour channels; for alpha the factor is 1.
      case F::SrcAlphaSaturated: return c == 3 ? 1.0f : std::min(src[3], 1 - dst[3]);
      case F::Constant: return k;
      case F::OneMinusConstant: return 1 - k;
    }
    // Reached only if a factor lacks a case above. The negative result would then make the
    // comparisons fail instead of passing by chance.
    return -1.0f;
  };
  std::vector<Case> cases;
  for (F f : {F::Zero, F::One, F::Src, F::OneMinusSrc, F::SrcAlpha, F::OneMinusSrcAlpha, F::Dst,
              F::OneMinusDst, F::DstAlpha, F::OneMinusDstAlpha, F::SrcAlphaSaturated, F::Constant,
              F::OneMinusConstant}) {
    // The other factor is Zero, so the result is a single product and shows one factor at a time.
    // The lambda must copy `f`, since it is called after this loop variable is gone.
    cases.push_back({"source factor", {f, F::Zero, Op::Add}, [=](int c) { return src[c] * factor(f, c); }});
    cases.push_back({"destination factor", {F::Zero, f, Op::Add}, [=](int c) { return dst[c] * factor(f, c); }});
  }
  // In green this gives 0.25 - 0.5 = -0.25. The float target stores it as it is, where a
  // normalised target would clamp it to 0.
  cases.push_back({"subtract", {F::One, F::One, Op::Subtract}, [&](int c) { return src[c] - dst[c]; }});
  cases.push_back({"reverse subtract", {F::One, F::One, Op::ReverseSubtract}, [&](int c) { return dst[c] - src[c]; }});
  // Min and max compare the unscaled source and destination, since the blend factors play no part
  // in these two operations.
  cases.push_back({"min", {F::One, F::One, Op::Min}, [&](int c) { return std::min(src[c], dst[c]); }});
  cases.push_back({"max", {F::One, F::One, Op::Max}, [&](int c) { return std::max(src[c], dst[c]); }});
  Texture t = target(1, 1, TextureFormat::Rgba16Float);
  const std::vector<Vertex> tri = {{-1, -1, src[0], src[1], src[2], src[3]},
                                   {3, -1, src[0], src[1], src[2], src[3]},
                                   {-1, 3, src[0], src[1], src[2], src[3]}};
  Buffer vb = vertex_buffer(tri);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(::testing::Message() << c.name << " " << int(c.component.src_factor) << "/"
                                      << int(c.component.dst_factor));
    // The same component is used for colour and alpha, so channel 3 can be checked with the same
    // formula as the others.
    RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba16Float, {}, {}, BlendState{c.component, c.component});
    pass(t, {dst[0], dst[1], dst[2], dst[3]}, [&](RenderPassEncoder& p) {
      p.set_pipeline(pipe);
      p.set_vertex_buffer(0, vb);
      // Set for each pass, because a new pass does not carry over the constant of the one before.
      p.set_blend_constant({k, k, k, k});
      p.draw(3);
    });
    const auto bytes = gpu::testing::read_texture(device, t);
    ASSERT_EQ(bytes.size(), 8u);
    for (int ch = 0; ch < 4; ++ch) {
      uint16_t h = 0;
      std::memcpy(&h, bytes.data() + 2 * ch, 2);
      EXPECT_EQ(half_to_float(h), c.expected(ch)) << "channel " << ch;
    }
  }
}

TEST_F(GpuPixels, WriteMaskKeepsUnwrittenChannels) {
  Texture t = target(1, 1);
  ShaderModule m = flat_module();
  // The mask lets red and alpha through and protects green and blue.
  RenderPipeline pipe = device.create_render_pipeline(
      {.vertex = {.module = m, .buffers = {flat_layout()}},
       .fragment = FragmentState{.module = m, .targets = {{.write_mask = ColorWrite::Red | ColorWrite::Alpha}}}});
  // The source differs from the clear value in each channel, so both a channel wrongly written and
  // one wrongly kept would show: red goes from 0 to 255 and alpha from 255 to 0, while green stays
  // near 128 and blue stays 0.
  Buffer vb = vertex_buffer(quad(-1, -1, 1, 1, {255, 255, 255, 0}));
  pass(t, {0, 0.5, 0, 1}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.draw(6);
  });
  const Rgba px = pixels(t)[0];
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 0);
}

// ---- Compute, read-back and lifetime ----

TEST_F(GpuPixels, ComputeShaderWritesAStorageBufferThatReadsBack) {
  constexpr const char* kCompute = R"(#version 450 core
layout(local_size_x = 64) in;
layout(std430, binding = 0) buffer Values { uint values[]; };
layout(std430, binding = 1) buffer Counter { uint count; };
layout(std140, binding = 2) uniform Params { uint add; };
void main() {
  uint i = gl_GlobalInvocationID.x;
  values[i] = i * i + add;
  atomicAdd(count, 1u);
}
)";
  ShaderModule m = module("compute", kCompute, {{ShaderStage::Compute, "main"}});
  // Bindings 0 and 1 are storage buffers that the shader writes. Binding 2 takes the default
  // buffer type, which has to be uniform to match the shader's block.
  BindGroupLayout layout = device.create_bind_group_layout(
      {.label = "compute",
       .entries = {{0, ShaderStage::Compute, BufferBindingLayout{.type = BufferBindingType::Storage}},
                   {1, ShaderStage::Compute, BufferBindingLayout{.type = BufferBindingType::Storage}},
                   {2, ShaderStage::Compute, BufferBindingLayout{}}}});
  ComputePipeline pipe = device.create_compute_pipeline(
      {.label = "squares", .layout = device.create_pipeline_layout({.bind_group_layouts = {layout}}), .module = m});
  Buffer values = device.create_buffer(
      {.label = "values", .size = 256 * 4, .usage = BufferUsage::Storage | BufferUsage::CopySrc});
  // Neither storage buffer is filled beforehand. The final count of 256 depends on a new buffer
  // starting at zero.
  Buffer counter = device.create_buffer(
      {.label = "counter", .size = 4, .usage = BufferUsage::Storage | BufferUsage::CopySrc});
  // Padded to 16 bytes, one vec4 slot of a std140 block; the shader reads the first word.
  const uint32_t add[4] = {5, 0, 0, 0};
  Buffer params = device.create_buffer_init(
      {.label = "params", .contents = std::as_bytes(std::span(add)), .usage = BufferUsage::Uniform});
  // One buffer receives both results: 1024 bytes of values, then the 4-byte counter at offset
  // 1024.
  Buffer readback = device.create_buffer(
      {.label = "readback", .size = 256 * 4 + 4, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder({.label = "compute"});
  {
    ComputePassEncoder p = encoder.begin_compute_pass({.label = "squares"});
    p.set_pipeline(pipe);
    p.set_bind_group(0, device.create_bind_group({.layout = layout,
                                                  .entries = {{0, BufferBinding{values}},
                                                              {1, BufferBinding{counter}},
                                                              {2, BufferBinding{params}}}}));
    // 4 groups of 64 invocations make 256, one for each element of `values`.
    p.dispatch_workgroups(4);
  }
  // The copies are recorded after the compute pass has ended, and they must see what the shader
  // wrote.
  encoder.copy_buffer_to_buffer(values, 0, readback, 0, 256 * 4);
  encoder.copy_buffer_to_buffer(counter, 0, readback, 256 * 4, 4);
  queue.submit(encoder.finish());
  bool mapped = false;
  // The callback writes to a local variable, which is sound because the poll that runs it happens
  // in this same scope. It leaves `mapped` false if an error is passed in.
  readback.map_async(MapMode::Read, 0, std::nullopt, [&](std::optional<Error> e) { mapped = !e; });
  EXPECT_FALSE(mapped);  // not before the poll
  device.poll(true);
  // Fatal, because the mapped range may be read only after a successful mapping.
  ASSERT_TRUE(mapped);
  std::vector<uint32_t> out(257);
  std::memcpy(out.data(), readback.mapped_range().data(), out.size() * 4);
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(out[i], i * i + 5) << i;
  // The counter follows the 256 values, so it is element 256. Atomic increments make it equal to
  // the number of invocations.
  EXPECT_EQ(out[256], 256u);
  readback.unmap();
}

TEST_F(GpuPixels, APollThatDoesNotWaitMapsOnceTheCopyIsDoneAndTheBufferMapsAgain) {
  Texture t = target(4, 2, TextureFormat::Bgra8Unorm);
  // Two rows, each starting on a multiple of 256 bytes, although a row of four texels fills just
  // 16 of them.
  Buffer readback = device.create_buffer(
      {.label = "readback", .size = 256 * 2, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  // Twice through one buffer: the second mapping must see the second copy.
  for (const Color clear : {Color{1, 0, 0, 1}, Color{0, 0, 1, 1}}) {
    pass(t, clear, [](RenderPassEncoder&) {});
    CommandEncoder encoder = device.create_command_encoder({.label = "copy"});
    // The buffer layout reads as offset 0, 256 bytes per row and 2 rows; the extent is four by two
    // texels.
    encoder.copy_texture_to_buffer({.texture = t}, {.buffer = readback, .layout = {0, 256, 2}},
                                   {4, 2, 1});
    queue.submit(encoder.finish());
    bool mapped = false;
    readback.map_async(MapMode::Read, 0, std::nullopt, [&](std::optional<Error> e) { mapped = !e; });
    EXPECT_FALSE(mapped);
    // Keeps polling without blocking until the callback has run. The limit turns a mapping that
    // does not arrive into a failure instead of an endless loop.
    for (int i = 0; i < 1'000'000 && !mapped; ++i) device.poll(false);
    ASSERT_TRUE(mapped);
    const std::span<const std::byte> bytes = readback.mapped_range();
    ASSERT_EQ(bytes.size(), 512u);
    const auto byte = [&](std::size_t i) { return static_cast<int>(bytes[i]); };
    // Looks at the last texel of each row, bytes 12 to 15. Cleared to red it must hold 0, 0, 255,
    // 255; cleared to blue 255, 0, 0, 255.
    for (const std::size_t row : {std::size_t{0}, std::size_t{256}}) {
      // Stored as blue, green, red, alpha.
      EXPECT_EQ((Rgba{byte(row + 12), byte(row + 13), byte(row + 14), byte(row + 15)}),
                (Rgba{clear.b > 0 ? 255 : 0, 0, clear.r > 0 ? 255 : 0, 255}));
    }
    // Must come before the next round, which copies into this buffer and maps it again.
    readback.unmap();
    EXPECT_FALSE(readback.is_mapped());
  }
}

TEST_F(GpuPixels, EncoderKeepsADroppedBufferAliveUntilSubmit) {
  Texture t = target(4, 4);
  CommandEncoder encoder = device.create_command_encoder();
  {
    RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba8Unorm);
    Buffer vb = vertex_buffer(quad(-1, -1, 1, 1, kGreen));
    // Declared last in the block and so destroyed first: the pass ends before the buffer and the
    // pipeline are dropped.
    RenderPassEncoder p = encoder.begin_render_pass(
        {.color_attachments = {{.view = t.create_view(), .clear_value = {1, 0, 0, 1}}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.draw(6);
  }  // the pipeline, the buffer and the view are dropped here
  // New buffers of the same size would reuse a freed name's memory.
  for (int i = 0; i < 4; ++i) {
    // Each of these is filled with a blue quad and dropped at once. If the recorded draw fetched
    // from recycled storage, blue would show up in the target.
    Buffer other = vertex_buffer(quad(-1, -1, 1, 1, kBlue));
  }
  queue.submit(encoder.finish());
  // Green proves that the recorded draw still used its own vertices; red would mean that nothing
  // was drawn.
  for (const Rgba& p : pixels(t)) EXPECT_EQ(p, kGreen);
}

TEST_F(GpuPixels, FreshBuffersAndTexturesReadZero) {
  // Dirty some memory first so that reuse would show.
  for (int i = 0; i < 3; ++i) {
    // 0xAB differs from zero in each byte, so recycled memory that was not cleared is recognised
    // wherever it is read.
    std::vector<uint8_t> junk(4096, 0xAB);
    Buffer b = device.create_buffer_init(
        {.label = "junk", .contents = std::as_bytes(std::span(junk)), .usage = BufferUsage::CopySrc});
    Texture t = device.create_texture({.label = "junk",
                                       .size = {16, 16, 1},
                                       .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
    // A texture of 16 by 16 texels at 4 bytes each takes 1024 bytes, so only the first quarter of
    // the junk is passed, in rows of 64 bytes.
    queue.write_texture({.texture = t}, std::as_bytes(std::span(junk)).first(1024), {0, 64, 16}, {16, 16, 1});
  }
  Buffer b = device.create_buffer(
      {.label = "fresh", .size = 4096, .usage = BufferUsage::CopySrc | BufferUsage::Storage});
  // ASSERT stops at the first wrong byte, where EXPECT could report thousands.
  for (std::byte v : gpu::testing::read_buffer(device, b)) ASSERT_EQ(int(v), 0);
  // Contents that stop short of the rounded-up size: the rest reads zero.
  const std::vector<uint8_t> five(5, 0x5A);
  Buffer partly = device.create_buffer_init(
      {.label = "partly", .contents = std::as_bytes(std::span(five)), .usage = BufferUsage::CopySrc});
  const auto partly_bytes = gpu::testing::read_buffer(device, partly);
  // Five bytes are rounded up to a multiple of four, which gives 8.
  ASSERT_EQ(partly_bytes.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(int(partly_bytes[i]), i < 5 ? 0x5A : 0) << i;

  struct Case {
    TextureFormat format;
    TextureDimension dimension;
    uint32_t mip_levels;
    TextureAspect aspect;
  };
  // The formats cover normalised, sRGB, float, volume, depth and stencil storage. The first case
  // also has three mip levels, of 16, 8 and 4 texels a side, and each has to start out zero.
  const Case cases[] = {
      {TextureFormat::Rgba8Unorm, TextureDimension::D2, 3, TextureAspect::All},
      {TextureFormat::Rgba8UnormSrgb, TextureDimension::D2, 1, TextureAspect::All},
      {TextureFormat::Bgra8Unorm, TextureDimension::D2, 1, TextureAspect::All},
      {TextureFormat::R8Unorm, TextureDimension::D3, 1, TextureAspect::All},
      {TextureFormat::Rgba16Float, TextureDimension::D2, 1, TextureAspect::All},
      {TextureFormat::Depth32Float, TextureDimension::D2, 1, TextureAspect::All},
      {TextureFormat::Depth24PlusStencil8, TextureDimension::D2, 1, TextureAspect::StencilOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(format_name(c.format)));
    const bool d3 = c.dimension == TextureDimension::D3;
    // The usage allows neither uploads nor rendering, so whatever the read-back finds was there
    // from creation.
    Texture t = device.create_texture({.label = "fresh",
                                       .size = {16, 16, d3 ? 4u : 1u},
                                       .mip_level_count = c.mip_levels,
                                       .dimension = c.dimension,
                                       .format = c.format,
                                       .usage = TextureUsage::CopySrc | TextureUsage::TextureBinding});
    for (uint32_t level = 0; level < c.mip_levels; ++level) {
      const auto bytes = gpu::testing::read_texture(device, t, c.aspect, level);
      // An empty result would let the loop below pass without checking a thing.
      ASSERT_FALSE(bytes.empty());
      for (std::byte v : bytes) ASSERT_EQ(int(v), 0) << "level " << level;
    }
  }
}

TEST_F(GpuPixels, TextureUploadsAndCopiesKeepTheirLayout) {
  // A 4x4x2 volume written with tight rows, then through a buffer with 256-byte rows.
  Texture volume = device.create_texture({.label = "volume",
                                          .size = {4, 4, 2},
                                          .dimension = TextureDimension::D3,
                                          .format = TextureFormat::R8Unorm,
                                          .usage = TextureUsage::CopyDst | TextureUsage::CopySrc |
                                                   TextureUsage::TextureBinding});
  std::vector<uint8_t> texels(32);
  // The values run from 1 to 31 * 7 + 1 = 218. They fit a byte without wrapping and are all
  // different, so a row or slice in the wrong place is detected.
  for (int i = 0; i < 32; ++i) texels[i] = static_cast<uint8_t>(i * 7 + 1);
  // Offset 0, 4 bytes per row and 4 rows per slice, so the second slice starts at byte 16.
  queue.write_texture({.texture = volume}, std::as_bytes(std::span(texels)), {0, 4, 4}, {4, 4, 2});
  auto back = gpu::testing::read_texture(device, volume);
  ASSERT_EQ(back.size(), 32u);
  EXPECT_EQ(std::memcmp(back.data(), texels.data(), 32), 0);

  // Rows 256 bytes apart in a buffer, copied into a sub-rectangle of a 2D texture.
  Texture flat = device.create_texture({.label = "flat",
                                        .size = {8, 8, 1},
                                        .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
  // The last row need not fill its stride: two steps of 256 bytes and then 8 bytes, the two texels
  // that are copied.
  std::vector<uint8_t> staging(512 + 8, 0);
  // Each of the three rows holds the bytes 200 to 207, so the first texel starts with 200 and the
  // second with 204.
  for (int i = 0; i < 8; ++i) staging[i] = staging[256 + i] = staging[512 + i] = static_cast<uint8_t>(200 + i);
  Buffer src = device.create_buffer_init(
      {.label = "rows", .contents = std::as_bytes(std::span(staging)), .usage = BufferUsage::CopySrc});
  CommandEncoder encoder = device.create_command_encoder();
  // Two texels by three at (6, 5) reach exactly to the right and bottom edges of the 8 by 8
  // texture.
  encoder.copy_buffer_to_texture({.buffer = src, .layout = {0, 256, 3}},
                                 {.texture = flat, .origin = {6, 5, 0}}, {2, 3, 1});
  queue.submit(encoder.finish());
  back = gpu::testing::read_texture(device, flat);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 6 && y >= 5;
      // For x = 7 this is 200 + 4 = 204, the first byte of the second texel. Outside the rectangle
      // the texture must still hold the zeros it was created with.
      const int expected = inside ? 200 + ((x - 6) * 4) % 8 : 0;
      EXPECT_EQ(int(back[(y * 8 + x) * 4]), expected) << x << "," << y;
    }
  }
}

TEST_F(GpuPixels, ShaderErrorsAreReportedWithTheirSourceLine) {
  constexpr const char* kBroken = "#version 450 core\n"
                                  "#ifdef DOVR_VERTEX\n"
                                  "void main() {\n"
                                  "  gl_Position = vec4(0);\n"
                                  "  undefined_name = 1.0;\n"
                                  "}\n"
                                  "#endif\n";
  // Checked directly and not through module(), which would count the rejection as a test failure.
  EXPECT_NE(gpu::testing::check_glsl(kBroken, ShaderStage::Vertex), "");
  ShaderModule m = device.create_shader_module({.label = "broken", .source = kBroken});
  // Module and pipeline together must yield a single error, even though the module is named for
  // both stages.
  RenderPipeline pipe = device.create_render_pipeline(
      {.label = "broken", .vertex = {.module = m}, .fragment = FragmentState{.module = m, .targets = {{}}}});
  const auto errors = take_errors();
  // Fatal, because the checks below read errors[0].
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
  EXPECT_NE(errors[0].find("'broken'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("does not compile"), std::string::npos) << errors[0];
  // The error must count lines as the source does, so whatever is inserted to define DOVR_VERTEX
  // must not shift the numbering.
  EXPECT_NE(errors[0].find(":5("), std::string::npos) << errors[0];  // line 5 of the source
  // Drawing with it does nothing and reports nothing more.
  Texture t = target(2, 2);
  // The pass itself stays valid and its clear still takes effect. The list was emptied above, so
  // an error from this draw would be caught in TearDown().
  pass(t, {1, 0, 0, 1}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.draw(3);
  });
  for (const Rgba& p : pixels(t)) EXPECT_EQ(p, kRed);
}

TEST_F(GpuPixels, PipelineTargetsMustMatchThePass) {
  // The pipeline expects an Rgba16Float target, while the texture below is Rgba8Unorm.
  RenderPipeline pipe = flat_pipeline(TextureFormat::Rgba16Float);
  Texture t = target(2, 2);
  pass(t, {1, 0, 0, 1}, [&](RenderPassEncoder& p) {
    p.set_pipeline(pipe);
    p.draw(3);
  });
  const auto errors = take_errors();
  // The refused pipeline is not set, so the draw that follows finds none and adds an error of its
  // own.
  ASSERT_EQ(errors.size(), 2u);  // the pipeline, then the draw without one
  EXPECT_NE(errors[0].find("target formats"), std::string::npos) << errors[0];
}

}  // namespace

}  // namespace gpu_test
