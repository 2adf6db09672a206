// The OpenGL renderer: the canvas's commands as OpenGL state changes and draws.
#include "canvas/gl/opengl.h"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "canvas/gpu_routines.h"
#include "common/hash.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// Shader types with a program in each table; the rest use the table's type 0.
constexpr uint8_t kGlyphTypes[] = {0, 1, 3, 5, 8, 9};
// Types 2, 4 and 6 stand only in this list and 7 in neither. Type 0 must stay in both, because
// program() falls back to entry 0 of a table without checking that it is there.
constexpr uint8_t kPlainTypes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9};

// Every enumerator returns from the switch; GL_ONE after it is reached only by a value outside the
// enum.
GLenum gl_blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::SrcColor:
      return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrcColor:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::DstColor:
      return GL_DST_COLOR;
    case BlendFactor::OneMinusDstColor:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::DstAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturate:
      return GL_SRC_ALPHA_SATURATE;
  }
  return GL_ONE;
}

// Anti-aliased edges test where the command tests and never write depth.
DepthMode edge_depth_mode(DepthMode mode) {
  return mode == DepthMode::TestLessEqual || mode == DepthMode::TestLessEqualWrite
             ? DepthMode::TestLessEqual
             : DepthMode::Off;
}

// Offset and count are in vertices, not bytes, and index the one buffer that render_surfaceless
// uploads for the whole frame.
void draw_range(GLenum mode, const VertexRange& range) {
  glDrawArrays(mode, static_cast<GLint>(range.offset), static_cast<GLsizei>(range.count));
}

void draw_fills(const Command& command) {
  for (const Drawable& d : command.drawables) {
    if (d.fill_verts) draw_range(GL_TRIANGLES, *d.fill_verts);
  }
}

void draw_strokes(const Command& command) {
  for (const Drawable& d : command.drawables) {
    if (d.stroke_verts) draw_range(GL_TRIANGLE_STRIP, *d.stroke_verts);
  }
}

// Null when the id has no entry or when its image is not a GlTexture, so callers need only one
// check for both cases.
const GlTexture* gl_texture(const ImageStore& images, ImageId id) {
  const ImageStore::Entry* entry = images.get(id);
  return entry ? dynamic_cast<const GlTexture*>(entry->image.get()) : nullptr;
}

// Name 0 stands for no texture: binding it unbinds the unit, which is how set_uniforms handles a
// command without an image.
GLuint texture_id(const ImageStore& images, std::optional<ImageId> id) {
  const GlTexture* texture = id ? gl_texture(images, *id) : nullptr;
  return texture ? texture->id() : 0;
}

}  // namespace

// Starts from the shared layout and overwrites three floats. A row is four floats, so row 11
// begins at 11 * 4 = 44; index 44 keeps what UniformArray::from wrote, and 45 to 47 take the blur
// values.
GlUniformArray gl_uniform_array(const Params& params) {
  GlUniformArray out = UniformArray::from(params).values;
  // Row 11: glyph texture type, blur direction, blur sigma.
  out[45] = params.image_blur_filter_direction[0];
  out[46] = params.image_blur_filter_direction[1];
  out[47] = params.image_blur_filter_sigma;
  return out;
}

// Both halves of the key go into the hash, so ids that share an index but differ in version
// normally get different hashes in framebuffers_.
std::size_t OpenGl::ImageIdHash::operator()(const ImageId& id) const {
  common::Fnv1a64 hash;
  hash.write_u32(id.key.index);
  hash.write_u32(id.key.version);
  return static_cast<std::size_t>(hash.finish());
}

// Builds every program up front, so a shader that fails to compile or link is reported here and
// not in the middle of a frame. On an early return the half-built object is destroyed, and the
// destructor skips names that are still 0. The context must be current.
Result<std::unique_ptr<OpenGl>> OpenGl::new_from_context(GlContextRef context, bool is_opengles) {
  std::unique_ptr<OpenGl> gl(new OpenGl(context, is_opengles));
  auto build = [&](ProgramTable& table, std::span<const uint8_t> types, bool glyph) -> Status {
    for (uint8_t type : types) {
      Result<MainProgram> program = MainProgram::make(context, type, glyph);
      if (!program) return program.error();
      const MainProgram& p = table[type].emplace(std::move(program).value());
      glUseProgram(p.program.id());
      // Sampler uniforms belong to the program and keep their values, with unit 0 for the image
      // and unit 1 for the glyph texture. In a program without glyph support the glyphtex location
      // is -1, and GL silently ignores a write to it.
      glUniform1i(p.tex, 0);
      glUniform1i(p.glyphtex, 1);
    }
    glUseProgram(0);
    return ok_status();
  };
  if (Status s = build(gl->glyph_programs_, kGlyphTypes, true); !s) return s.error();
  if (Status s = build(gl->programs_, kPlainTypes, false); !s) return s.error();
  glGenVertexArrays(1, &gl->vertex_array_);
  if (gl->vertex_array_ == 0) {
    return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glGenVertexArrays"));
  }
  glGenBuffers(1, &gl->vertex_buffer_);
  if (gl->vertex_buffer_ == 0) {
    return ErrorKind(ErrorKind::GeneralError, gl_creation_error("glGenBuffers"));
  }
  return gl;
}

// The buffer and vertex array are plain names, so they are deleted by hand; programs and
// framebuffers go afterwards through their own handles. All of it needs the context to be current.
OpenGl::~OpenGl() {
  if (vertex_buffer_) glDeleteBuffers(1, &vertex_buffer_);
  if (vertex_array_) glDeleteVertexArrays(1, &vertex_array_);
}

// Cached framebuffers got their renderbuffer under the earlier setting. Dropping them makes
// set_target build new ones with depth when an image is next drawn into.
void OpenGl::with_depth_buffer() {
  depth_ = true;
  framebuffers_.clear();
}

// Takes ownership, and the framebuffer held before is released. Nothing is bound here: the new one
// takes effect when set_target next switches to the screen.
void OpenGl::set_screen_target(std::optional<Framebuffer> framebuffer) {
  screen_framebuffer_ = std::move(framebuffer);
}

// A type without a program of its own gets entry 0 of the same table. For example, type 4 with
// glyph support uses glyph_programs_[0], while type 4 without it has its own program.
const MainProgram& OpenGl::program(uint8_t shader_type, bool glyph) const {
  const ProgramTable& table = glyph ? glyph_programs_ : programs_;
  if (shader_type < table.size() && table[shader_type]) return *table[shader_type];
  return *table[0];
}

uint32_t OpenGl::program_for(uint8_t shader_type, bool glyph) const {
  return program(shader_type, glyph).program.id();
}

// Null both when the image has not been drawn into yet and when its framebuffer could not be made;
// image_framebuffer_error tells the two apart.
const Framebuffer* OpenGl::image_framebuffer(ImageId id) const {
  const auto it = framebuffers_.find(id);
  return it != framebuffers_.end() && it->second.ok() ? &it->second.value() : nullptr;
}

const ErrorKind* OpenGl::image_framebuffer_error(ImageId id) const {
  const auto it = framebuffers_.find(id);
  return it != framebuffers_.end() && !it->second.ok() ? &it->second.error() : nullptr;
}

// Reads one recorded error per call, and only in debug mode. GL keeps an error until it is read,
// so the label names the checkpoint that found it; the faulty call lies somewhere between the
// previous check and this one.
void OpenGl::check_error(const char* label) {
  if (!debug_) return;
  const GLenum error = glGetError();
  if (error == GL_NO_ERROR) return;
  const std::string line = fmt::format("({}) Error on {} - {}", error, label, gl_error_name(error));
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

RenderResult OpenGl::render(const RenderOutput&, ImageStore& images, std::span<const Vertex> vertices,
                            std::vector<Command> commands) {
  render_surfaceless(images, vertices, std::move(commands));
  return {};
}

// Puts the GL state the draws rely on in place, uploads all vertices once, then runs the commands
// in order. Blend and depth modes are set anew for each command, while target, program and
// uniforms carry over from one command to the next.
void OpenGl::render_surfaceless(ImageStore& images, std::span<const Vertex> vertices,
                                std::vector<Command> commands) {
  // These two fields must describe the program bound just below. set_uniforms compares against
  // them and skips glUseProgram when they match, so a stale pair would send uniforms to the wrong
  // program.
  current_type_ = 0;
  current_glyph_ = false;
  glUseProgram(program(0, false).program.id());
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glEnable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xffffffff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilFunc(GL_ALWAYS, 0, 0xffffffff);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Bound before the attribute calls because the vertex array records them; a core profile context
  // cannot draw without one.
  glBindVertexArray(vertex_array_);
  glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size_bytes()), vertices.data(),
               GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
  // Texture coordinates follow the three position floats, so they start at 3 * 4 = 12 bytes.
  // Locations 0 and 1 are the ones Program fixes for "vertex" and "tcoord".
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<const void*>(std::size_t{12}));
  check_error("render prepare");

  for (Command& command : commands) {
    set_blend(command.composite_operation);
    set_depth_mode(command.depth_mode);
    switch (command.cmd_type.kind) {
      case CommandType::SetRenderTarget:
        set_target(images, command.cmd_type.target);
        // The size changes with the target, but the uniform lives in the program. This updates the
        // program in use; set_uniforms sends the size again whenever it switches to another.
        set_view_size_uniform();
        break;
      case CommandType::ClearRect:
        clear_rect(vertices, command);
        break;
      case CommandType::ConvexFill:
        convex_fill(images, command);
        break;
      case CommandType::ConcaveFill:
        concave_fill(images, command);
        break;
      case CommandType::Stroke:
        stroke(images, command);
        break;
      case CommandType::StencilStroke:
        stencil_stroke(images, command);
        break;
      case CommandType::Triangles:
        triangles(images, command);
        break;
      case CommandType::RenderFilteredImage:
        filtered_image(images, command);
        break;
    }
    // The commands are owned by this call, so each one's drawables can be released as soon as it
    // has been drawn.
    command.drawables = {};
  }

  glDisableVertexAttribArray(0);
  glDisableVertexAttribArray(1);
  glBindVertexArray(0);
  glDisable(GL_CULL_FACE);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  check_error("render done");
}

void OpenGl::set_blend(const CompositeOperationState& op) {
  glBlendFuncSeparate(gl_blend_factor(op.src_rgb), gl_blend_factor(op.dst_rgb),
                      gl_blend_factor(op.src_alpha), gl_blend_factor(op.dst_alpha));
}

// Without a depth buffer every mode acts as Off. Otherwise AlwaysWrite passes everything and
// writes, TestLessEqualWrite tests and writes, and TestLessEqual tests with writing masked off.
void OpenGl::set_depth_mode(DepthMode mode) {
  if (!depth_ || mode == DepthMode::Off) {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    return;
  }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(mode == DepthMode::AlwaysWrite ? GL_ALWAYS : GL_LEQUAL);
  glDepthMask(mode == DepthMode::TestLessEqual ? GL_FALSE : GL_TRUE);
}

void OpenGl::set_target(const ImageStore& images, const RenderTarget& target) {
  current_target_ = target;
  if (target.kind == RenderTarget::Screen) {
    // Framebuffer 0 is the context's default one, used when no screen target has been set.
    glBindFramebuffer(GL_FRAMEBUFFER, screen_framebuffer_ ? screen_framebuffer_->fbo() : 0);
    view_size_ = screen_size_;
  } else {
    const GlTexture* texture = gl_texture(images, target.image);
    if (!texture) return;
    auto it = framebuffers_.find(target.image);
    if (it == framebuffers_.end()) {
      // The result is cached even when it is an error. A failed framebuffer is therefore not
      // retried for each command, and image_framebuffer_error can report it until the entry is
      // removed.
      it = framebuffers_.emplace(target.image, Framebuffer::make(context_, *texture, depth_)).first;
    }
    if (!it->second.ok()) return;
    it->second.value().bind();
    view_size_ = {static_cast<float>(texture->info().width), static_cast<float>(texture->info().height)};
  }
  glViewport(0, 0, common::saturating_cast<GLsizei>(view_size_[0]),
             common::saturating_cast<GLsizei>(view_size_[1]));
}

void OpenGl::set_view_size_uniform() {
  glUniform2fv(program(current_type_, current_glyph_).view_size, 1, view_size_.data());
}

// Prepares one draw: selects the program, writes the parameter block and binds both textures. It
// draws nothing itself, and leaves unit 0 active, which later bind calls such as the one in
// filtered_image count on.
void OpenGl::set_uniforms(const ImageStore& images, const Params& params,
                          std::optional<ImageId> image, const GlyphTexture& glyph) {
  const auto type = static_cast<uint8_t>(params.shader_type);
  const bool with_glyph = params.glyph_texture_type != 0;
  const MainProgram& p = program(type, with_glyph);
  // Compares the requested type, not the program found for it. Types 2 and 4 with glyph support
  // share the fallback program, yet going from one to the other still runs this block; that costs
  // a few calls and changes no result.
  if (type != current_type_ || with_glyph != current_glyph_) {
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(p.program.id());
    glUniform1i(p.tex, 0);
    glUniform1i(p.glyphtex, 1);
    // A program keeps the view size it was last given, which may belong to an earlier target, so
    // the current size is sent on every switch.
    glUniform2fv(p.view_size, 1, view_size_.data());
    current_type_ = type;
    current_glyph_ = with_glyph;
  }
  const GlUniformArray block = gl_uniform_array(params);
  // Sends 14 vec4 rows, so the block must hold at least 14 * 4 = 56 floats.
  glUniform4fv(p.frag, 14, block.data());
  check_error("set_uniforms uniforms");
  const std::optional<ImageId> glyph_image =
      glyph.kind == GlyphTexture::None ? std::nullopt : std::optional<ImageId>(glyph.image);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, texture_id(images, glyph_image));
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, texture_id(images, image));
  check_error("set_uniforms texture");
}

// Coordinates are GL's own, with the origin at the bottom left. The scissor limits the clear to
// the rectangle, and depth is cleared only while depth writes are on. The depth mask stays on
// afterwards, so a draw that follows must call set_depth_mode first, as filtered_image does.
void OpenGl::scissored_clear(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const std::array<float, 4>& color) {
  glEnable(GL_SCISSOR_TEST);
  glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
            static_cast<GLsizei>(height));
  glClearColor(color[0], color[1], color[2], color[3]);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

void OpenGl::clear_rect(std::span<const Vertex> vertices, const Command& command) {
  const std::optional<VertexRange>& range = command.triangles_verts;
  // The rectangle comes as two vertices, its top-left and bottom-right corners. The offset is
  // widened to 64 bits before adding 1, so the largest 32-bit offset cannot wrap to 0 and pass the
  // check.
  if (!range || uint64_t{range->offset} + 1 >= vertices.size()) return;
  const Vertex& top_left = vertices[range->offset];
  const Vertex& bottom_right = vertices[range->offset + 1];
  const auto to_u32 = [](float v) { return common::saturating_cast<uint32_t>(v); };
  // The colour premultiplied, as every other draw writes it.
  const Color c = command.cmd_type.color;
  // Canvas y runs down and GL's scissor y runs up, so the lower edge is measured from the bottom.
  // In a view 100 high, a rectangle from y = 10 to y = 30 gives a scissor y of 70 and a height of
  // 20.
  scissored_clear(to_u32(top_left.x), to_u32(view_size_[1] - bottom_right.y),
                  to_u32(bottom_right.x - top_left.x), to_u32(bottom_right.y - top_left.y),
                  {c.r * c.a, c.g * c.a, c.b * c.a, c.a});
}

void OpenGl::convex_fill(const ImageStore& images, const Command& command) {
  set_uniforms(images, command.cmd_type.params, command.image, command.glyph_texture);
  for (const Drawable& d : command.drawables) {
    if (d.fill_verts) {
      // Set again for each drawable, because the edge strip of the one before may have changed the
      // depth mode.
      set_depth_mode(command.depth_mode);
      draw_range(GL_TRIANGLES, *d.fill_verts);
    }
    if (d.stroke_verts) {
      set_depth_mode(edge_depth_mode(command.depth_mode));
      draw_range(GL_TRIANGLE_STRIP, *d.stroke_verts);
    }
  }
  check_error("convex_fill");
}

// Works in three passes: count the winding in the stencil, draw the smooth edges outside the
// shape, then paint the inside and reset the stencil. The counting pass needs the stencil to be 0
// at the start, and the last pass puts it back.
void OpenGl::concave_fill(const ImageStore& images, const Command& command) {
  // Non-zero looks at the whole count, even-odd only at its lowest bit. A pixel with winding 2 is
  // inside under 0xff, since 2 is not 0, and outside under 0x01, since 2 & 1 = 0.
  const GLuint mask = command.fill_rule == FillRule::NonZero ? 0xff : 0x01;
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0xff);
  glStencilFunc(GL_ALWAYS, 0, 0xff);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  set_uniforms(images, command.cmd_type.stencil_params, std::nullopt, GlyphTexture{});
  // Depth testing would drop hidden triangles from the count and leave a wrong winding number.
  set_depth_mode(DepthMode::Off);
  // Front faces add one and back faces take one away. Wrapping turns 0 - 1 into 255, which a later
  // front face brings back to 0; clamping would lose the negative count. Culling is off below
  // because both facings must be counted.
  glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
  glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
  glDisable(GL_CULL_FACE);
  draw_fills(command);
  glEnable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

  set_uniforms(images, command.cmd_type.params, command.image, command.glyph_texture);
  if (anti_alias_) {
    set_depth_mode(edge_depth_mode(command.depth_mode));
    // Edges are drawn only where the fill rule says outside. This has to come before the paint
    // pass, which zeroes the stencil: after it, the strips would also blend over the inside.
    glStencilFunc(GL_EQUAL, 0, mask);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_strokes(command);
  }
  set_depth_mode(command.depth_mode);
  glStencilFunc(GL_NOTEQUAL, 0, mask);
  // Zero is written whether the stencil test, the depth test or neither fails, so each pixel this
  // pass touches is ready for the next fill, including those counted but ruled outside.
  glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
  if (command.triangles_verts) {
    draw_range(GL_TRIANGLE_STRIP, *command.triangles_verts);
  } else if (command.depth_mode != DepthMode::Off) {
    // With no covering strip, the fill triangles are drawn again, back faces included. The first
    // one to reach a pixel sets its stencil to 0, so triangles that overlap there fail the test
    // and the pixel is blended once.
    glDisable(GL_CULL_FACE);
    draw_fills(command);
    glEnable(GL_CULL_FACE);
  }
  glDisable(GL_STENCIL_TEST);
  check_error("concave_fill");
}

void OpenGl::stroke(const ImageStore& images, const Command& command) {
  set_uniforms(images, command.cmd_type.params, command.image, command.glyph_texture);
  draw_strokes(command);
  check_error("stroke");
}

// Keeps a stroke that crosses itself from blending twice on the same pixel. The first pass paints
// and marks pixels, the second draws the edges where no mark was left, and the third clears the
// marks. The stencil must be 0 on entry.
void OpenGl::stencil_stroke(const ImageStore& images, const Command& command) {
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0xff);
  glStencilFunc(GL_EQUAL, 0, 0xff);
  // A painted pixel goes from 0 to 1 and then fails the test for 0, so overlapping parts of the
  // strip skip it. One that fails the depth test stays unmarked.
  glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
  set_uniforms(images, command.cmd_type.stencil_params, command.image, command.glyph_texture);
  draw_strokes(command);

  set_uniforms(images, command.cmd_type.params, command.image, command.glyph_texture);
  set_depth_mode(edge_depth_mode(command.depth_mode));
  glStencilFunc(GL_EQUAL, 0, 0xff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  draw_strokes(command);

  // With depth testing and colour writes off, the same strips reach every pixel they could have
  // marked and set it to 0 without changing the picture.
  set_depth_mode(DepthMode::Off);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glStencilFunc(GL_ALWAYS, 0, 0xff);
  glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
  draw_strokes(command);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_STENCIL_TEST);
  check_error("stencil_stroke");
}

void OpenGl::triangles(const ImageStore& images, const Command& command) {
  set_uniforms(images, command.cmd_type.params, command.image, command.glyph_texture);
  if (command.triangles_verts) draw_range(GL_TRIANGLES, *command.triangles_verts);
  check_error("triangles");
}

// Blurs in two passes: the source into a temporary image of the same size, then the temporary into
// the target along the y direction. The target is cleared first, so without vertices it ends up
// transparent.
void OpenGl::filtered_image(ImageStore& images, const Command& command) {
  // A source or destination that is gone skips the filter.
  const ImageId target_image = command.cmd_type.filter_target;
  if (!command.image || !gl_texture(images, *command.image) || !gl_texture(images, target_image)) {
    return;
  }
  const ImageId source = *command.image;
  // Copied, not held by reference, because the next line adds an image to the same store.
  const ImageInfo info = gl_texture(images, source)->info();
  Result<ImageId> temporary = images.alloc(*this, info);
  if (!temporary) return;
  // Saved before set_target overwrites current_target_, so the commands that follow go on drawing
  // where they did.
  const RenderTarget previous = current_target_;
  const std::array<float, 4> transparent{0.0f, 0.0f, 0.0f, 0.0f};

  Params params = blur_params(images, source, info.width, info.height, command.cmd_type.filter_sigma);
  set_target(images, RenderTarget::image_target(temporary.value()));
  scissored_clear(0, 0, info.width, info.height, transparent);
  // scissored_clear left depth writes on, so the command's mode has to be restored before drawing.
  set_depth_mode(command.depth_mode);
  set_view_size_uniform();
  if (command.triangles_verts) {
    set_uniforms(images, params, source, command.glyph_texture);
    draw_range(GL_TRIANGLES, *command.triangles_verts);
  }

  set_target(images, RenderTarget::image_target(target_image));
  const ImageInfo& target_info = gl_texture(images, target_image)->info();
  scissored_clear(0, 0, target_info.width, target_info.height, transparent);
  set_depth_mode(command.depth_mode);
  set_view_size_uniform();
  params.image_blur_filter_direction = {0.0f, 1.0f};
  params.tex_type = 0.0f;
  if (command.triangles_verts) {
    set_uniforms(images, params, temporary.value(), command.glyph_texture);
    draw_range(GL_TRIANGLES, *command.triangles_verts);
  }
  // The temporary image is still bound as the second pass's input; it is unbound before being
  // removed.
  glBindTexture(GL_TEXTURE_2D, 0);
  images.remove(*this, temporary.value());
  set_target(images, previous);
  set_view_size_uniform();
  check_error("filtered_image");
}

Result<std::unique_ptr<RendererImage>> OpenGl::alloc_image(const ImageInfo& info) {
  Result<std::unique_ptr<GlTexture>> texture = GlTexture::make(context_, info, is_opengles_);
  if (!texture) return texture.error();
  return std::unique_ptr<RendererImage>(std::move(texture).value());
}

Status OpenGl::update_image(RendererImage& image, const ImageSource& source, uint32_t x, uint32_t y) {
  auto* texture = dynamic_cast<GlTexture*>(&image);
  if (!texture) return ErrorKind(ErrorKind::GeneralError, "not an image of the OpenGL renderer");
  return texture->update(source, x, y, is_opengles_);
}

// The framebuffer that draws into the texture goes first, then the texture itself. Erasing the
// entry also drops a cached failure for this id.
void OpenGl::delete_image(std::unique_ptr<RendererImage> image, ImageId id) {
  framebuffers_.erase(id);
  image.reset();
}

uint32_t OpenGl::max_image_size() const {
  // Starts at -1 so that a query that writes nothing can be told apart from a real limit; 8192 is
  // used then.
  GLint size = -1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size < 0 ? 8192u : static_cast<uint32_t>(size);
}

// Records the size for later switches to the screen and also makes it the current view at once,
// whichever framebuffer is bound.
void OpenGl::set_size(uint32_t width, uint32_t height, float) {
  view_size_ = screen_size_ = {static_cast<float>(width), static_cast<float>(height)};
  glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

// Reads the framebuffer bound at the time, at the size of the current view. After a frame that
// ended on an image target, that is the image and not the screen.
Result<RgbaImage> OpenGl::screenshot() {
  const auto width = common::saturating_cast<uint32_t>(view_size_[0]);
  const auto height = common::saturating_cast<uint32_t>(view_size_[1]);
  if (width == 0 || height == 0) {
    return ErrorKind(ErrorKind::GeneralError, "a screenshot of an empty view");
  }
  RgbaImage image{width, height, std::vector<uint8_t>(std::size_t{width} * height * 4)};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
               GL_UNSIGNED_BYTE, image.pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // OpenGL reads bottom up.
  const std::size_t row = std::size_t{width} * 4;
  std::vector<uint8_t> swap(row);
  // Swaps rows from both ends towards the middle. With a height of 5, rows 0 and 4 and rows 1 and
  // 3 change places, and row 2 stays where it is.
  for (uint32_t y = 0; y < height / 2; ++y) {
    uint8_t* top = image.pixels.data() + y * row;
    uint8_t* bottom = image.pixels.data() + (height - 1 - y) * row;
    std::memcpy(swap.data(), top, row);
    std::memcpy(top, bottom, row);
    std::memcpy(bottom, swap.data(), row);
  }
  return image;
}

}  // namespace canvas
