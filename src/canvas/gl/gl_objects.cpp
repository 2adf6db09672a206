// OpenGL objects of the OpenGL renderer.
#include "canvas/gl/gl_objects.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <utility>
#include <vector>

#include "common/embedded.h"

DOVR_EMBEDDED(canvas_gl_vertex_shader)
DOVR_EMBEDDED(canvas_gl_fragment_shader)

namespace canvas {

namespace {

// The size is passed explicitly, so the embedded bytes need no terminating zero.
std::string embedded(const unsigned char* bytes, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// Asks for the log's length, fetches it into a buffer of that size and trims the result. Shaders
// and programs have separate query calls, so `program` must match the kind of `object`.
std::string info_log(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  // The reported length includes the terminator and is 0 without a log; the buffer then still
  // holds one byte.
  std::string log(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  GLsizei written = 0;
  if (program) {
    glGetProgramInfoLog(object, static_cast<GLsizei>(log.size()), &written, log.data());
  } else {
    glGetShaderInfoLog(object, static_cast<GLsizei>(log.size()), &written, log.data());
  }
  // `written` leaves out the terminator, so this cuts it off and makes a missing log an empty
  // string.
  log.resize(static_cast<std::size_t>(written > 0 ? written : 0));
  return log;
}

// Uploads use byte alignment and, on desktop OpenGL, rows `row_length` pixels apart;
// set_unpack(0, ...) restores the defaults (alignment 4, row length 0).
void set_unpack(uint32_t row_length, bool is_opengles) {
  // With the default alignment of 4, a 5-pixel Gray8 row would be read as 8 bytes, shifting every
  // following row. This state belongs to the context, so each upload has to restore it afterwards.
  glPixelStorei(GL_UNPACK_ALIGNMENT, row_length ? 1 : 4);
  if (!is_opengles) {
    // Row length counts pixels, not bytes. The skips are zeroed as well, so values left by other
    // code cannot offset the source.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_length));
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
}

// The pixel format of uploads to an image of the format.
GLenum upload_format(PixelFormat format, bool is_opengles) {
  switch (format) {
    case PixelFormat::Rgb8:
      return GL_RGB;
    case PixelFormat::Rgba8:
      return GL_RGBA;
    case PixelFormat::Gray8:
      // Both choices put the grey value in the red channel when sampled: luminance reads as (L, L,
      // L, 1), red as (R, 0, 0, 1).
      return is_opengles ? GL_LUMINANCE : GL_RED;
  }
  return GL_RGBA;
}

// Has to stay paired with upload_format: an upload whose format does not fit the internal format
// is a GL error, and GL_LUMINANCE must be given on both sides.
GLint internal_format(PixelFormat format, bool is_opengles) {
  switch (format) {
    case PixelFormat::Rgb8:
      return GL_RGB8;
    case PixelFormat::Rgba8:
      return GL_RGBA8;
    case PixelFormat::Gray8:
      return is_opengles ? GL_LUMINANCE : GL_R8;
  }
  return GL_RGBA8;
}

// These wrappers give the GL delete calls one signature, void(uint32_t), so that GlHandle can
// store any of them as its deleter; three of the calls want a count and a pointer.
void delete_shader(uint32_t id) { glDeleteShader(id); }
void delete_program(uint32_t id) { glDeleteProgram(id); }
void delete_texture(uint32_t id) { glDeleteTextures(1, &id); }
void delete_framebuffer(uint32_t id) { glDeleteFramebuffers(1, &id); }
void delete_renderbuffer(uint32_t id) { glDeleteRenderbuffers(1, &id); }

}  // namespace

// The source is left with id 0 and no deleter, so a later reset of it deletes nothing and the
// object keeps a single owner.
GlHandle::GlHandle(GlHandle&& other) noexcept
    : context_(std::move(other.context_)),
      id_(std::exchange(other.id_, 0)),
      deleter_(std::exchange(other.deleter_, nullptr)) {}

GlHandle& GlHandle::operator=(GlHandle&& other) noexcept {
  // Without this test, self-assignment would delete the object that is meant to be kept.
  if (this != &other) {
    reset();
    context_ = std::move(other.context_);
    id_ = std::exchange(other.id_, 0);
    deleter_ = std::exchange(other.deleter_, nullptr);
  }
  return *this;
}

// Deletes the object while the context reference is still held, then drops the reference. It does
// not make the context current, so callers must see to that. A second call does nothing because
// id_ is 0.
void GlHandle::reset() {
  if (id_ && deleter_) deleter_(id_);
  id_ = 0;
  context_.reset();
}

// Maps glGetError codes to static strings, which need no freeing. Codes not listed, such as 0x503,
// give "Unknown error".
const char* gl_error_name(uint32_t error) {
  switch (error) {
    case 0x500:
      return "Invalid enum";
    case 0x501:
      return "Invalid value";
    case 0x502:
      return "Invalid operation";
    case 0x505:
      return "Out of memory";
    case 0x506:
      return "Invalid framebuffer operation";
    default:
      return "Unknown error";
  }
}

// Call this straight after the failed call: glGetError reports a recorded error and clears it, so
// an earlier unread error would be reported instead.
std::string gl_creation_error(const char* what) {
  const GLenum error = glGetError();
  return fmt::format("{} failed: {}", what, error == GL_NO_ERROR ? "no GL error" : gl_error_name(error));
}

// Keeps the number in front so that an unlisted status can still be identified;
// GL_FRAMEBUFFER_UNSUPPORTED gives "(36061) Framebuffer unsupported".
std::string framebuffer_status_text(uint32_t status) {
  const char* text = "Framebuffer not complete!";
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      text = "Framebuffer incomplete attachment";
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      text = "Framebuffer incomplete missing attachment";
      break;
    case GL_FRAMEBUFFER_UNSUPPORTED:
      text = "Framebuffer unsupported";
      break;
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE:
      text = "Framebuffer incomplete multisample";
      break;
    default:
      break;
  }
  return fmt::format("({}) {}", status, text);
}

// ---- Shaders and programs -----------------------------------------------------------------

Result<Shader> Shader::compile(GlContextRef context, Stage stage, const std::string& source) {
  const GLuint id = glCreateShader(stage == Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  if (id == 0) return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glCreateShader"));
  // Ownership passes to the handle before compiling, so the error return below also deletes the
  // shader.
  Shader shader(GlHandle(std::move(context), id, delete_shader));
  const char* text = source.c_str();
  const GLint length = static_cast<GLint>(source.size());
  glShaderSource(id, 1, &text, &length);
  glCompileShader(id);
  GLint status = GL_FALSE;
  glGetShaderiv(id, GL_COMPILE_STATUS, &status);
  if (status != GL_TRUE) {
    const char* name = stage == Stage::Vertex ? "Vertex stage" : "Fragment stage";
    // The log is read while `shader` is still alive; its handle deletes the object once this
    // return value is built.
    return ErrorKind(ErrorKind::ShaderCompileFailed, fmt::format("{}: {}", name, info_log(id, false)));
  }
  return shader;
}

Result<Program> Program::link(GlContextRef context, const Shader& vertex, const Shader& fragment) {
  const GLuint id = glCreateProgram();
  if (id == 0) return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glCreateProgram"));
  Program program(GlHandle(std::move(context), id, delete_program));
  glAttachShader(id, vertex.id());
  glAttachShader(id, fragment.id());
  // Attribute locations take effect at link time, so these calls must come before glLinkProgram.
  // Every program linked here gets the same two slots.
  glBindAttribLocation(id, 0, "vertex");
  glBindAttribLocation(id, 1, "tcoord");
  glLinkProgram(id);
  GLint status = GL_FALSE;
  glGetProgramiv(id, GL_LINK_STATUS, &status);
  // Runs on success and failure alike. A shader deleted while attached lives on until it is
  // detached, and the linked program no longer needs it.
  glDetachShader(id, vertex.id());
  glDetachShader(id, fragment.id());
  if (status != GL_TRUE) return ErrorKind(ErrorKind::ProgramLinkFailed, info_log(id, true));
  return program;
}

// The #version line has to come before any other GLSL code, so the embedded source follows the
// prefix.
std::string MainProgram::vertex_source() {
  return "#version 100\n#define EDGE_AA 1\n" +
         embedded(dovr_assets::canvas_gl_vertex_shader, dovr_assets::canvas_gl_vertex_shader_size);
}

std::string MainProgram::fragment_source(uint8_t shader_type, bool glyph) {
  // to_string prints the uint8_t as a number: type 3 gives "#define SELECT_SHADER 3". Each type
  // and glyph setting is thus its own program.
  std::string source = "#version 100\n#define EDGE_AA 1\n#define SELECT_SHADER " +
                       std::to_string(shader_type) + "\n";
  if (glyph) source += "#define ENABLE_GLYPH_TEXTURE\n";
  return source + embedded(dovr_assets::canvas_gl_fragment_shader,
                           dovr_assets::canvas_gl_fragment_shader_size);
}

// Compiles both stages, links them and looks up the uniforms, returning the first error met. The
// shaders are locals and are deleted on return; the program remains.
Result<MainProgram> MainProgram::make(GlContextRef context, uint8_t shader_type, bool glyph) {
  Result<Shader> vertex = Shader::compile(context, Shader::Stage::Vertex, vertex_source());
  if (!vertex) return vertex.error();
  Result<Shader> fragment =
      Shader::compile(context, Shader::Stage::Fragment, fragment_source(shader_type, glyph));
  if (!fragment) return fragment.error();
  Result<Program> program = Program::link(context, vertex.value(), fragment.value());
  if (!program) return program.error();
  // The id is read before the program is moved into `out`.
  const GLuint id = program.value().id();
  MainProgram out{std::move(program).value()};
  out.tex = glGetUniformLocation(id, "tex");
  out.glyphtex = glGetUniformLocation(id, "glyphtex");
  out.frag = glGetUniformLocation(id, "frag");
  out.view_size = glGetUniformLocation(id, "viewSize");
  // A location is -1 when the uniform is not active in this variant. That is accepted for the
  // other three, since setting location -1 is silently ignored, but viewSize is required.
  if (out.view_size < 0) return ErrorKind(ErrorKind::GeneralError, "missing viewSize uniform");
  return out;
}

// ---- Textures ------------------------------------------------------------------------------

Result<std::unique_ptr<GlTexture>> GlTexture::make(GlContextRef context, const ImageInfo& info,
                                                   bool is_opengles) {
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id == 0) return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glGenTextures"));
  // From here the texture object owns the id and deletes it on destruction.
  std::unique_ptr<GlTexture> texture(new GlTexture(GlHandle(std::move(context), id, delete_texture), info));
  glBindTexture(GL_TEXTURE_2D, id);
  set_unpack(info.width, is_opengles);
  // The null pointer reserves storage without filling it; the contents are undefined until
  // update() writes them.
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format(info.format, is_opengles),
               static_cast<GLsizei>(info.width), static_cast<GLsizei>(info.height), 0,
               upload_format(info.format, is_opengles), GL_UNSIGNED_BYTE, nullptr);
  const bool nearest = has(info.flags, ImageFlags::NEAREST);
  const bool mipmaps = has(info.flags, ImageFlags::GENERATE_MIPMAPS);
  // Only minification has mipmap variants, so the magnification filter below depends on NEAREST
  // alone.
  const GLint min_filter = nearest ? (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST)
                                   : (mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S,
                  has(info.flags, ImageFlags::REPEAT_X) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T,
                  has(info.flags, ImageFlags::REPEAT_Y) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
  set_unpack(0, is_opengles);
  // Allocates the smaller levels. With a mipmap filter and levels missing, the texture would be
  // incomplete and could not be sampled properly.
  if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

Status GlTexture::update(const ImageSource& source, uint32_t x, uint32_t y, bool is_opengles) {
  // The sum is 64-bit because x = 4294967295 plus width 2 would wrap to 1 in 32 bits and pass the
  // test.
  if (uint64_t{x} + source.width() > info_.width || uint64_t{y} + source.height() > info_.height) {
    return ErrorKind::UpdateOutOfBounds;
  }
  if (source.format() != info_.format) return ErrorKind::UpdateFormatMismatch;
  // Comes after the checks, so an empty source with a bad position or format is still refused. A
  // width of 0 would also make set_unpack restore the defaults.
  if (source.width() == 0 || source.height() == 0) return ok_status();
  glBindTexture(GL_TEXTURE_2D, id());
  const GLenum format = upload_format(info_.format, is_opengles);
  if (is_opengles && source.stride() != source.width()) {
    // Without a row length on OpenGL ES, a strided source goes up one row at a time.
    set_unpack(source.width(), true);
    for (uint32_t row = 0; row < source.height(); ++row) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y + row),
                      static_cast<GLsizei>(source.width()), 1, format, GL_UNSIGNED_BYTE,
                      source.row(row).data());
    }
  } else {
    // On OpenGL ES this branch is reached only with stride equal to width, so the missing row
    // length does not matter.
    set_unpack(source.stride(), is_opengles);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                    static_cast<GLsizei>(source.width()), static_cast<GLsizei>(source.height()),
                    format, GL_UNSIGNED_BYTE, source.pixels().data());
  }
  // Even a partial write makes the smaller levels stale, so they are all rebuilt from level 0.
  if (has(info_.flags, ImageFlags::GENERATE_MIPMAPS)) glGenerateMipmap(GL_TEXTURE_2D);
  set_unpack(0, is_opengles);
  glBindTexture(GL_TEXTURE_2D, 0);
  return ok_status();
}

// ---- Framebuffers --------------------------------------------------------------------------

Result<Framebuffer> Framebuffer::make(GlContextRef context, const GlTexture& texture, bool depth) {
  // The caller's framebuffer binding is saved here and put back before the status is judged, so it
  // survives an incomplete framebuffer too.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  if (fbo == 0) return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glGenFramebuffers"));
  GLuint renderbuffer = 0;
  glGenRenderbuffers(1, &renderbuffer);
  // Both ids get owners before the renderbuffer is tested, so that error path still frees the
  // framebuffer; a handle with id 0 deletes nothing.
  Framebuffer framebuffer(GlHandle(context, fbo, delete_framebuffer),
                          GlHandle(context, renderbuffer, delete_renderbuffer));
  if (renderbuffer == 0) {
    return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glGenRenderbuffers"));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  // Attaches level 0 by id without taking ownership, so the texture has to outlive its use through
  // this framebuffer.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.id(), 0);
  const auto width = static_cast<GLsizei>(texture.info().width);
  const auto height = static_cast<GLsizei>(texture.info().height);
  // A stencil buffer is made in either case; `depth` switches to the packed format, whose
  // attachment point below must change with it. The size follows the texture.
  glRenderbufferStorage(GL_RENDERBUFFER, depth ? GL_DEPTH24_STENCIL8 : GL_STENCIL_INDEX8, width,
                        height);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, depth ? GL_DEPTH_STENCIL_ATTACHMENT : GL_STENCIL_ATTACHMENT,
                            GL_RENDERBUFFER, renderbuffer);
  // The check looks at the bound framebuffer, so it must come before the old binding is restored.
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    return ErrorKind(ErrorKind::FramebufferIncomplete, framebuffer_status_text(status));
  }
  return framebuffer;
}

// Sets both the draw and read targets; the viewport is left as it was.
void Framebuffer::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo_.id()); }

}  // namespace canvas
