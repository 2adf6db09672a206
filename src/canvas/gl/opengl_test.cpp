// The OpenGL renderer's state and errors on contexts made here: program selection,
// framebuffers of image targets, image updates and the logged error lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/gl/gl_test_context.h"
#include "canvas/gpu_test_frames.h"

namespace canvas {
namespace opengl_test {
namespace {

using testing::Api;
using testing::FrameRecording;

// Unlike a fixture that fails on any log line, this one leaves the log to the tests, since some of
// them provoke errors and read the lines.
class OpenGlTest : public ::testing::TestWithParam<Api> {
 protected:
  void SetUp() override {
    std::string error;
    auto rig = testing::GlRig::make(GetParam(), 64, 32, &error);
    ASSERT_TRUE(rig) << error;
    rig_ = std::move(rig);
    gl().set_log([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    // The images are deleted through the renderer, so they go first, while the renderer and its
    // context still exist.
    images_.clear(gl());
    rig_.reset();
  }
  OpenGl& gl() { return *rig_->renderer; }
  ImageId image(uint32_t w, uint32_t h, PixelFormat format = PixelFormat::Rgba8) {
    Result<ImageId> id = images_.alloc(gl(), {w, h, ImageFlags::None, format});
    EXPECT_TRUE(id);
    return id.value();
  }
  // Consumes the recording and empties it, so the same variable can record the next frame;
  // references into the old commands must not be used after this.
  void render(FrameRecording& frame) {
    gl().render({}, images_, frame.verts, std::move(frame.commands));
    frame = {};
  }

  std::optional<testing::GlRig> rig_;  // destroyed in member order, context last
  ImageStore images_;
  std::vector<std::string> log_;
};

// Checks the fallback of the program lookup, then draws with it. Type 7 is inside the ten-entry
// tables but has no program, while type 10 is one past the end, so the lookup has to handle an
// empty entry as well as an index out of range.
TEST_P(OpenGlTest, TypesWithoutAProgramUseTheirTablesTypeZero) {
  for (bool glyph : {false, true}) {
    EXPECT_EQ(gl().program_for(7, glyph), gl().program_for(0, glyph));
    EXPECT_EQ(gl().program_for(10, glyph), gl().program_for(0, glyph));
  }
  // These types have programs only in the table without glyph support, so with a glyph texture
  // they fall back to type 0 of the glyph table.
  for (uint8_t type : {2, 4, 6}) {
    EXPECT_EQ(gl().program_for(type, true), gl().program_for(0, true)) << int(type);
    EXPECT_NE(gl().program_for(type, false), gl().program_for(0, false)) << int(type);
  }
  EXPECT_NE(gl().program_for(5, true), gl().program_for(0, true));
  // The two tables never share their type 0, so falling back in the wrong table would show.
  EXPECT_NE(gl().program_for(0, true), gl().program_for(0, false));

  // A type-7 draw runs on the type-0 program: the box gradient of its two colours.
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  Params p = testing::solid(images_, {0, 1, 0, 1});
  p.shader_type = ShaderType::FillColorUnclipped;
  p.feather = 1.0f;
  Command& c = frame.push(testing::params_command(CommandType::Triangles, p));
  c.triangles_verts = frame.add(testing::quad(0, 0, 64, 32));
  render(frame);
  Result<RgbaImage> shot = gl().screenshot();
  ASSERT_TRUE(shot);
  // Byte 1 of the centre pixel (32, 16) is its green channel.
  EXPECT_EQ(shot.value().pixels[(16 * 64 + 32) * 4 + 1], 255);
  EXPECT_TRUE(log_.empty()) << log_.front();
}

TEST_P(OpenGlTest, GlyphDrawsSampleTheMaskOnUnitOne) {
  const ImageId mask = image(8, 8, PixelFormat::Gray8);
  // One byte for each of the 8 by 8 mask texels. The value 128 is about 0.502 of full coverage, so
  // opaque red comes out near 128 in both red and alpha.
  const std::vector<uint8_t> half(64, 128);
  ASSERT_TRUE(images_.update(gl(), mask, ImageSource::packed(PixelFormat::Gray8, half, 8, 8).value(), 0, 0));
  // A colour fill through the mask, and a stencil-type draw, which falls back to the glyph
  // table's type 0 (the box gradient of the same colours).
  for (ShaderType type : {ShaderType::FillColor, ShaderType::Stencil}) {
    FrameRecording frame;
    frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
    // Wipes the screen for each type, so the second pass cannot succeed on pixels left by the
    // first.
    Command& wipe = frame.push(Command::make(CommandType::clear_rect({0, 0, 0, 0})));
    wipe.triangles_verts = frame.add(testing::quad(0, 0, 64, 32));
    Params p = Params::make(images_, Transform2D{}, PaintFlavor::Color{{1, 0, 0, 1}}, 1, Scissor{},
                            1.0f, 1.0f, -1.0f);
    p.shader_type = type;
    p.feather = 1.0f;
    Command& c = frame.push(testing::params_command(CommandType::Triangles, p));
    c.glyph_texture = {GlyphTexture::AlphaMask, mask};
    // Source factors one and destination factors zero: the shader's output replaces what was
    // there, and the pixel read back is that output itself.
    c.composite_operation = {BlendFactor::One, BlendFactor::One, BlendFactor::Zero, BlendFactor::Zero};
    c.triangles_verts = frame.add(testing::quad(0, 0, 64, 32));
    render(frame);
    const std::vector<uint8_t> shot = gl().screenshot().value().pixels;
    const std::size_t i = (16 * 64 + 32) * 4;
    EXPECT_NEAR(shot[i], 128, 1) << int(type);
    EXPECT_EQ(shot[i + 1], 0) << int(type);
    EXPECT_NEAR(shot[i + 3], 128, 1) << int(type);
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
}

// The depth setting is only ever turned on here, so the case without depth has to run first.
TEST_P(OpenGlTest, ImageFramebuffersCarryDepthOnlyWithTheDepthFlag) {
  for (bool depth : {false, true}) {
    if (depth) gl().with_depth_buffer();
    const ImageId id = image(16, 8);
    FrameRecording frame;
    // An image gets its framebuffer when it is first made the target, so this command alone is
    // enough to create it; the next one returns to the screen.
    frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(id))));
    frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
    render(frame);
    const Framebuffer* fb = gl().image_framebuffer(id);
    ASSERT_NE(fb, nullptr) << depth;
    // Starting at -1 keeps a query that wrote nothing from passing for a real answer of 0.
    GLint depth_bits = -1, stencil_bits = -1, depth_type = -1;
    glBindRenderbuffer(GL_RENDERBUFFER, fb->renderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_DEPTH_SIZE, &depth_bits);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_STENCIL_SIZE, &stencil_bits);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Attachments can be queried only on the bound framebuffer, hence the bind and the return to 0
    // afterwards.
    glBindFramebuffer(GL_FRAMEBUFFER, fb->fbo());
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depth_type);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(depth_bits, depth ? 24 : 0);
    EXPECT_EQ(stencil_bits, 8);
    // GL_NONE means that nothing is attached at the depth point, which is more than a renderbuffer
    // reporting zero depth bits.
    EXPECT_EQ(depth_type, depth ? GL_RENDERBUFFER : GL_NONE);
    // Deleting the image drops its framebuffer.
    images_.remove(gl(), id);
    EXPECT_EQ(gl().image_framebuffer(id), nullptr);
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
}

// Tries updates that just fit, then ones that miss by a little, on an 8 by 4 RGBA image.
TEST_P(OpenGlTest, BadUpdatesAreRefused) {
  const ImageId rgba = image(8, 4);
  // Holds 144 bytes. The largest source below needs 8 * 4 * 4 = 128, so each refusal comes from
  // the update and not from a short buffer.
  const std::vector<uint8_t> pixels(9 * 4 * 4, 200);
  const auto source = [&](PixelFormat format, uint32_t w, uint32_t h) {
    return ImageSource::packed(format, pixels, w, h).value();
  };
  EXPECT_TRUE(images_.update(gl(), rgba, source(PixelFormat::Rgba8, 8, 4), 0, 0));
  // Ends exactly at the image's corner: 6 + 2 = 8 and 2 + 2 = 4.
  EXPECT_TRUE(images_.update(gl(), rgba, source(PixelFormat::Rgba8, 2, 2), 6, 2));
  // The second case ends at column 9 of 8, and the third starts one row below the last. In the
  // fourth, x + width wraps to 0 in 32 bits, so a bounds check adding in that width would let it
  // through. The last two fit but have another pixel format than the image.
  struct Case {
    ImageSource source;
    uint32_t x, y;
    ErrorKind::Kind kind;
  } cases[] = {
      {source(PixelFormat::Rgba8, 9, 1), 0, 0, ErrorKind::UpdateOutOfBounds},
      {source(PixelFormat::Rgba8, 2, 2), 7, 0, ErrorKind::UpdateOutOfBounds},
      {source(PixelFormat::Rgba8, 1, 1), 0, 4, ErrorKind::UpdateOutOfBounds},
      {source(PixelFormat::Rgba8, 1, 1), 0xFFFFFFFFu, 0, ErrorKind::UpdateOutOfBounds},
      {source(PixelFormat::Rgb8, 2, 2), 0, 0, ErrorKind::UpdateFormatMismatch},
      {source(PixelFormat::Gray8, 2, 2), 0, 0, ErrorKind::UpdateFormatMismatch},
  };
  for (const Case& k : cases) {
    Status s = images_.update(gl(), rgba, k.source, k.x, k.y);
    ASSERT_FALSE(s) << k.x;
    EXPECT_EQ(s.error(), k.kind) << k.x << " " << k.y;
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
}

// A texture made elsewhere and wrapped must survive the wrapper, while one made by the renderer
// must go with its image.
TEST_P(OpenGlTest, AWrappedTextureOutlivesItsImage) {
  GLuint id = 0;
  glGenTextures(1, &id);
  // glGenTextures only reserves a name; the first bind makes it a texture, and until then
  // glIsTexture would answer false.
  glBindTexture(GL_TEXTURE_2D, id);
  glBindTexture(GL_TEXTURE_2D, 0);
  {
    GlTexture wrapped(rig_->context, id, {4, 4, ImageFlags::None, PixelFormat::Rgba8});
    EXPECT_FALSE(wrapped.owned());
  }
  EXPECT_TRUE(glIsTexture(id));
  // The wrapper left the texture alone, so the test deletes it.
  glDeleteTextures(1, &id);

  // An owned one goes with its image.
  const ImageId owned = image(4, 4);
  // The id is read before the removal, which destroys the GlTexture that holds it.
  const GLuint owned_id = dynamic_cast<const GlTexture*>(images_.get(owned)->image.get())->id();
  EXPECT_TRUE(glIsTexture(owned_id));
  images_.remove(gl(), owned);
  EXPECT_FALSE(glIsTexture(owned_id));
}

// Needs no context, since the texts depend on the codes alone. A status or an error without a text
// of its own, such as 0 or 0x503, gets the general one.
TEST(GlTexts, FramebufferStatusAndErrorNames) {
  EXPECT_EQ(framebuffer_status_text(GL_FRAMEBUFFER_UNSUPPORTED), "(36061) Framebuffer unsupported");
  EXPECT_EQ(framebuffer_status_text(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT),
            "(36054) Framebuffer incomplete attachment");
  EXPECT_EQ(framebuffer_status_text(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT),
            "(36055) Framebuffer incomplete missing attachment");
  EXPECT_EQ(framebuffer_status_text(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE),
            "(36182) Framebuffer incomplete multisample");
  EXPECT_EQ(framebuffer_status_text(0), "(0) Framebuffer not complete!");
  const std::pair<uint32_t, const char*> names[] = {
      {0x500, "Invalid enum"},  {0x501, "Invalid value"},
      {0x502, "Invalid operation"}, {0x505, "Out of memory"},
      {0x506, "Invalid framebuffer operation"}, {0x503, "Unknown error"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(gl_error_name(code), name) << code;
}

// GL keeps an error until someone asks for it, so the one raised before the frame turns up at the
// renderer's first check. The rig's renderer must already be in debug mode, as the first half does
// not switch it on.
TEST_P(OpenGlTest, AnErrorIsLoggedWithItsStepOnlyInDebugMode) {
  FrameRecording frame;
  glEnable(0x1234);  // invalid enum, recorded before the frame
  render(frame);
  // Reading an error clears it, so the later checks of the same frame add no lines. 0x500 is
  // logged in decimal, as 1280.
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "(1280) Error on render prepare - Invalid enum");

  log_.clear();
  gl().set_debug(false);
  glEnable(0x1234);
  render(frame);
  EXPECT_TRUE(log_.empty());
  // With checks off the renderer leaves the error pending, so it is drained here.
  while (glGetError() != GL_NO_ERROR) {
  }
}

// On OpenGL ES the target change fails and the clear that follows must land on the screen; on
// desktop GL it succeeds and the clear goes into the image.
TEST_P(OpenGlTest, AnIncompleteImageFramebufferIsRememberedAndDrawingStaysPut) {
  // A gray texture cannot be drawn into on OpenGL ES (luminance); desktop GL draws into R8.
  const ImageId gray = image(8, 8, PixelFormat::Gray8);
  FrameRecording frame;
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::screen())));
  frame.push(Command::make(CommandType::set_render_target(RenderTarget::image_target(gray))));
  Command& clear = frame.push(Command::make(CommandType::clear_rect({0, 0, 1, 1})));
  // The quad has the size of the screen, so on OpenGL ES the clear reaches pixel 0, which is read
  // below.
  clear.triangles_verts = frame.add(testing::quad(0, 0, 64, 32));
  render(frame);
  if (gl().is_opengles()) {
    const ErrorKind* error = gl().image_framebuffer_error(gray);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, ErrorKind::FramebufferIncomplete);
    EXPECT_EQ(error->message(), "(36054) Framebuffer incomplete attachment");
    // The clear went to the screen, which stayed bound.
    Result<RgbaImage> shot = gl().screenshot();
    ASSERT_TRUE(shot);
    // Bytes 2 and 3 are the blue and alpha of the top left pixel.
    EXPECT_EQ(shot.value().pixels[2], 255);
    EXPECT_EQ(shot.value().pixels[3], 255);
  } else {
    EXPECT_NE(gl().image_framebuffer(gray), nullptr);
  }
  EXPECT_TRUE(log_.empty()) << log_.front();
}

TEST_P(OpenGlTest, ScreenshotOfAnEmptyViewIsAnError) {
  // One zero side is enough to make the view empty.
  gl().set_size(0, 32, 1.0f);
  Result<RgbaImage> shot = gl().screenshot();
  ASSERT_FALSE(shot);
  EXPECT_EQ(shot.error(), ErrorKind::GeneralError);
  EXPECT_GE(gl().max_image_size(), 2048u);
}

// Row 11 starts at index 11 * 4 = 44. The parameters get values that differ from one another, so
// two swapped slots cannot cancel out.
TEST(GlUniforms, RowElevenHoldsGlyphTypeDirectionAndSigma) {
  Params p;
  p.stroke_thr = 0.25f;
  p.glyph_texture_type = 2;
  p.image_blur_filter_direction = {3.0f, 4.0f};
  p.image_blur_filter_sigma = 5.0f;
  p.image_blur_filter_coeff = {6.0f, 7.0f, 8.0f};
  const GlUniformArray gl = gl_uniform_array(p);
  const UniformArray gpu = UniformArray::from(p);
  EXPECT_EQ(gl[44], 2.0f);
  EXPECT_EQ(gl[45], 3.0f);
  EXPECT_EQ(gl[46], 4.0f);
  EXPECT_EQ(gl[47], 5.0f);
  for (std::size_t i = 0; i < 56; ++i) {
    // Index 44 is compared too: the glyph type sits in the same slot in both blocks, and only the
    // three after it differ.
    if (i < 45 || i > 47) {
      EXPECT_EQ(gl[i], gpu.values[i]) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Apis, OpenGlTest, ::testing::Values(Api::Gl45, Api::Gles3),
                         [](const auto& info) { return testing::api_name(info.param); });

}  // namespace
}  // namespace opengl_test
}  // namespace canvas
