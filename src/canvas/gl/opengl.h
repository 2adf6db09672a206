#pragma once
// A canvas backend that draws at once through OpenGL (4.5 core or OpenGL ES 3.0 and
// later) on a context the caller owns and keeps current, into the framebuffer the caller
// has bound as the screen. It returns no GPU work. The game does not use it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/command.h"
#include "canvas/gl/gl_objects.h"
#include "canvas/ids.h"
#include "canvas/params.h"
#include "canvas/renderer.h"

namespace canvas {

// The GL parameter block: fourteen rows of four floats ("frag"), the GPU block with row
// 11 reordered to (glyph texture type, blur direction x, y, blur sigma).
using GlUniformArray = std::array<float, 56>;
GlUniformArray gl_uniform_array(const Params& params);

class OpenGl final : public Renderer {
 public:
  // Builds both program tables (with and without glyph-texture support), the vertex array
  // and the vertex buffer on the current context; the first shader, link or creation
  // error otherwise.
  static Result<std::unique_ptr<OpenGl>> new_from_context(GlContextRef context, bool is_opengles);
  ~OpenGl() override;
  OpenGl(const OpenGl&) = delete;
  OpenGl& operator=(const OpenGl&) = delete;

  // Image targets get 24-bit depth with their 8-bit stencil from now on; every cached
  // framebuffer is made again.
  void with_depth_buffer();
  // Draws the screen into the caller's framebuffer; none goes back to framebuffer 0.
  void set_screen_target(std::optional<Framebuffer> framebuffer);

  // Error checks after each step, logged as "(<error>) Error on <step> - <name>".
  void set_debug(bool debug) { debug_ = debug; }
  // Where error lines go; standard error when none is set.
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }

  // The output is ignored: drawing goes into the bound framebuffer and nothing is returned.
  RenderResult render(const RenderOutput& output, ImageStore& images,
                      std::span<const Vertex> vertices, std::vector<Command> commands) override;
  void render_surfaceless(ImageStore& images, std::span<const Vertex> vertices,
                          std::vector<Command> commands);
  // A GlTexture; a GeneralError with GL's text when no texture can be made.
  Result<std::unique_ptr<RendererImage>> alloc_image(const ImageInfo& info) override;
  // UpdateOutOfBounds or UpdateFormatMismatch for a bad update.
  Status update_image(RendererImage& image, const ImageSource& source, uint32_t x,
                      uint32_t y) override;
  // Drops the image's framebuffer (or its stored error) and its texture if owned.
  void delete_image(std::unique_ptr<RendererImage> image, ImageId id) override;
  uint32_t max_image_size() const override;
  // Stores the view and screen size and sets the viewport.
  void set_size(uint32_t width, uint32_t height, float dpr) override;
  // The view of the current framebuffer as RGBA8, top row first; a GeneralError for an
  // empty view.
  Result<RgbaImage> screenshot() override;

  // For tests: the program a draw of the type and glyph flag uses (0 for none), and the
  // framebuffer made for an image target (null before its first use or after an error).
  uint32_t program_for(uint8_t shader_type, bool glyph) const;
  const Framebuffer* image_framebuffer(ImageId id) const;
  const ErrorKind* image_framebuffer_error(ImageId id) const;
  bool is_opengles() const { return is_opengles_; }

 private:
  struct ImageIdHash {
    std::size_t operator()(const ImageId& id) const;
  };
  using ProgramTable = std::array<std::optional<MainProgram>, 10>;

  OpenGl(GlContextRef context, bool is_opengles) : context_(std::move(context)), is_opengles_(is_opengles) {}

  const MainProgram& program(uint8_t shader_type, bool glyph) const;
  void check_error(const char* label);
  void set_target(const ImageStore& images, const RenderTarget& target);
  void set_view_size_uniform();
  void set_uniforms(const ImageStore& images, const Params& params, std::optional<ImageId> image,
                    const GlyphTexture& glyph);
  void set_depth_mode(DepthMode mode);
  void set_blend(const CompositeOperationState& op);
  void clear_rect(std::span<const Vertex> vertices, const Command& command);
  void scissored_clear(uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                       const std::array<float, 4>& color);
  void convex_fill(const ImageStore& images, const Command& command);
  void concave_fill(const ImageStore& images, const Command& command);
  void stroke(const ImageStore& images, const Command& command);
  void stencil_stroke(const ImageStore& images, const Command& command);
  void triangles(const ImageStore& images, const Command& command);
  void filtered_image(ImageStore& images, const Command& command);

  GlContextRef context_;
  bool is_opengles_ = false;
  ProgramTable glyph_programs_{};
  ProgramTable programs_{};
  uint8_t current_type_ = 0;
  bool current_glyph_ = false;
  uint32_t vertex_array_ = 0;
  uint32_t vertex_buffer_ = 0;
  std::array<float, 2> view_size_{0.0f, 0.0f};
  std::array<float, 2> screen_size_{0.0f, 0.0f};
  std::optional<Framebuffer> screen_framebuffer_;
  RenderTarget current_target_{};
  std::unordered_map<ImageId, Result<Framebuffer>, ImageIdHash> framebuffers_;
  bool debug_ = false;
  bool anti_alias_ = true;
  bool depth_ = false;
  std::function<void(std::string_view)> log_;
};

}  // namespace canvas
