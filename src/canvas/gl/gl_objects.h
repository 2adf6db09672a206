#pragma once
// The OpenGL objects of the OpenGL renderer: shaders and programs, image textures and the
// framebuffers made to draw into them. Each owns its GL object and deletes it when
// released; all of them need the caller's context to be current.

#include <cstdint>
#include <memory>
#include <string>

#include "canvas/error.h"
#include "canvas/image.h"
#include "canvas/renderer.h"

namespace canvas {

// The caller's OpenGL context, shared by every object made from it. The renderer never
// makes a context current: the caller keeps it current on this thread while it draws.
struct GlContext {
  bool is_opengles = false;  // OpenGL ES 3.0 or later; desktop OpenGL otherwise

  static std::shared_ptr<GlContext> make(bool is_opengles) {
    return std::make_shared<GlContext>(GlContext{is_opengles});
  }
};
using GlContextRef = std::shared_ptr<GlContext>;

// One GL object name, deleted through its deleter when released (no deleter: kept).
class GlHandle {
 public:
  using Deleter = void (*)(uint32_t id);
  GlHandle() = default;
  GlHandle(GlContextRef context, uint32_t id, Deleter deleter)
      : context_(std::move(context)), id_(id), deleter_(deleter) {}
  GlHandle(GlHandle&& other) noexcept;
  GlHandle& operator=(GlHandle&& other) noexcept;
  ~GlHandle() { reset(); }
  void reset();
  uint32_t id() const { return id_; }

 private:
  GlContextRef context_;
  uint32_t id_ = 0;
  Deleter deleter_ = nullptr;
};

// One compiled shader stage.
class Shader {
 public:
  enum class Stage : uint8_t { Vertex, Fragment };
  // ShaderCompileFailed with "Vertex stage: <log>" or "Fragment stage: <log>"; a
  // GeneralError with GL's text when no shader object can be made.
  static Result<Shader> compile(GlContextRef context, Stage stage, const std::string& source);
  uint32_t id() const { return handle_.id(); }

 private:
  explicit Shader(GlHandle handle) : handle_(std::move(handle)) {}
  GlHandle handle_;
};

// A linked program with the attributes "vertex" at 0 and "tcoord" at 1.
class Program {
 public:
  // ProgramLinkFailed with the info log; a GeneralError with GL's text when no program
  // object can be made.
  static Result<Program> link(GlContextRef context, const Shader& vertex, const Shader& fragment);
  uint32_t id() const { return handle_.id(); }

 private:
  explicit Program(GlHandle handle) : handle_(std::move(handle)) {}
  GlHandle handle_;
};

// A program of the canvas shader with the locations of its uniforms.
struct MainProgram {
  Program program;
  int32_t tex = -1;
  int32_t glyphtex = -1;
  int32_t frag = -1;
  int32_t view_size = -1;

  // The program of one shader type, with or without glyph-texture support. Its sources
  // are "#version 100", "#define EDGE_AA 1", for the fragment stage "#define SELECT_SHADER
  // <type>" and "#define ENABLE_GLYPH_TEXTURE", then the shader text.
  static Result<MainProgram> make(GlContextRef context, uint8_t shader_type, bool glyph);
  static std::string vertex_source();
  static std::string fragment_source(uint8_t shader_type, bool glyph);
};

// An image's texture; one handed in from outside (not owned) is never deleted.
class GlTexture final : public RendererImage {
 public:
  // Level 0 allocated without data, filters and wrapping from the image's flags. A
  // GeneralError with GL's text when no texture can be made.
  static Result<std::unique_ptr<GlTexture>> make(GlContextRef context, const ImageInfo& info,
                                                 bool is_opengles);
  // Wraps a texture the caller keeps.
  GlTexture(GlContextRef context, uint32_t id, ImageInfo info)
      : texture_(std::move(context), id, nullptr), info_(info), owned_(false) {}

  // Writes the source with its top-left corner at (x, y). UpdateOutOfBounds when the
  // rectangle leaves the texture, UpdateFormatMismatch when the formats differ.
  Status update(const ImageSource& source, uint32_t x, uint32_t y, bool is_opengles);

  uint32_t id() const { return texture_.id(); }
  const ImageInfo& info() const { return info_; }
  bool owned() const { return owned_; }

 private:
  GlTexture(GlHandle texture, ImageInfo info) : texture_(std::move(texture)), info_(info) {}
  GlHandle texture_;
  ImageInfo info_;
  bool owned_ = true;
};

// A framebuffer drawing into a texture, with a renderbuffer for stencil (and depth).
class Framebuffer {
 public:
  // The texture as colour attachment 0 and a renderbuffer of its size: 24-bit depth with
  // 8-bit stencil with `depth`, else 8-bit stencil. FramebufferIncomplete with the status
  // text when it cannot be completed; a GeneralError with GL's text when an object cannot
  // be made.
  static Result<Framebuffer> make(GlContextRef context, const GlTexture& texture, bool depth);

  uint32_t fbo() const { return fbo_.id(); }
  uint32_t renderbuffer() const { return renderbuffer_.id(); }
  void bind() const;

 private:
  Framebuffer(GlHandle fbo, GlHandle renderbuffer)
      : fbo_(std::move(fbo)), renderbuffer_(std::move(renderbuffer)) {}
  GlHandle fbo_;
  GlHandle renderbuffer_;
};

// "(<status>) Framebuffer unsupported" and the other status texts.
std::string framebuffer_status_text(uint32_t status);
// "Invalid enum", "Invalid value", ..., "Unknown error".
const char* gl_error_name(uint32_t error);
// GL's error after a failed object creation, as text ("Invalid operation", or "no GL error"
// when none was recorded).
std::string gl_creation_error(const char* what);

}  // namespace canvas
