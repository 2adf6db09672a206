#pragma once
// The immediate-mode 2D drawing context. Drawing calls record vertices and one command
// each; nothing reaches the renderer before `flush_to_output`, which hands it the frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "canvas/command.h"
#include "canvas/error.h"
#include "canvas/geometry.h"
#include "canvas/gradient.h"
#include "canvas/image.h"
#include "canvas/paint.h"
#include "canvas/renderer.h"
#include "canvas/state.h"
#include "canvas/stroke_settings.h"
#include "canvas/text_settings.h"
#include "common/function_ref.h"

namespace canvas {

class PathSource;
class TextContext;
class GlyphAtlas;
struct GlyphDrawCommands;
struct TextMetrics;
enum class RenderMode : uint8_t;

// A glyph's screen rectangle (x0, y0)-(x1, y1) and its atlas coordinates.
struct Quad {
  float x0 = 0.0f, y0 = 0.0f, s0 = 0.0f, t0 = 0.0f;
  float x1 = 0.0f, y1 = 0.0f, s1 = 0.0f, t1 = 0.0f;
};

// Appends the six vertices of a quad, positions mapped through `transform`, z = 0.
void append_quad_vertices(std::vector<Vertex>& out, const Quad& quad, const Transform2D& transform);

// Depth of a vertex from its position.
using DepthFn = common::FunctionRef<float(float x, float y)>;

class Canvas {
 public:
  // The renderer is owned; the text context is shared with its other users (an empty one
  // is made when none is given).
  static Result<Canvas> make(std::unique_ptr<Renderer> renderer,
                             std::shared_ptr<TextContext> text_context = {});
  ~Canvas();  // deletes every image from the renderer
  Canvas(Canvas&&) noexcept;
  Canvas& operator=(Canvas&&) noexcept;
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Target size and device pixel ratio; records SetRenderTarget(Screen).
  void set_size(uint32_t width, uint32_t height, float device_px_ratio);

  // State stack.
  void save();
  void restore();  // with one state left, resets it
  void reset();    // the current state := default
  void reset_transform();
  void translate(float tx, float ty);
  void scale(float sx, float sy);
  void set_global_alpha(float alpha);
  void set_composite_operation(const CompositeOperationState& op);
  void set_depth(float depth);
  void set_depth_mode(DepthMode mode);
  void scissor(float x, float y, float w, float h);
  void intersect_scissor(float x, float y, float w, float h);

  void set_render_target(RenderTarget target);
  // Records a ClearRect over (x, y, width, height) in target pixels, untransformed.
  void clear_rect(float x, float y, float width, float height, Color color);

  // Drawing.
  void fill_path(const PathSource& path, const Paint& paint);
  void stroke_path(const PathSource& path, const Paint& paint, const StrokeSettings& settings);
  void fill_path_internal(const PathSource& path, const PaintFlavor& flavor, bool anti_alias,
                          FillRule fill_rule, std::optional<DepthFn> depth_fn = std::nullopt);
  void stroke_path_internal(const PathSource& path, const PaintFlavor& flavor, bool anti_alias,
                            const StrokeSettings& settings);
  // True when device-space bounds cannot touch the render target.
  bool outside_canvas(const Bounds& bounds) const;
  // Six vertices covering `rect` (device space) with an unrotated image pattern.
  void render_unclipped_image_blit(const Rect& rect, const Transform2D& transform,
                                   const PaintFlavor& flavor);
  // One Triangles command over the given vertices (a triangle list), unchanged.
  void render_triangles(std::span<const Vertex> vertices, const Transform2D& transform,
                        const PaintFlavor& flavor, GlyphTexture glyph_texture);

  // Appends a command built elsewhere (a renderer's own kinds, such as the image filter)
  // with its triangle vertices; `triangles_verts` is set to them when there are any.
  void record(Command command, std::span<const Vertex> triangles);

  // Images.
  // A new RGBA8 image holding the view's pixels.
  Result<ImageId> create_image(const ImageSource& rgba, ImageFlags flags);
  Result<ImageId> alloc_image(const ImageInfo& info);
  Status update_image(ImageId id, const ImageSource& source, uint32_t x, uint32_t y);
  void delete_image(ImageId id);
  const ImageInfo* image_info(ImageId id) const { return images_.info(id); }

  // Text (text_draw.cpp). Registers a font in the text context (face 0).
  Result<FontId> add_font_mem(std::span<const uint8_t> bytes);
  // The metrics draw_text would return, in user units, drawing nothing.
  Result<TextMetrics> measure_text(float x, float y, std::string_view text,
                                   const TextSettings& settings);
  Result<TextMetrics> fill_text(float x, float y, std::string_view text, const Paint& paint,
                                const TextSettings& settings);
  // Shapes and draws the text: glyphs of 92 units or less from the glyph atlas, larger ones
  // as paths; `stroke` shapes the outline in Stroke mode.
  Result<TextMetrics> draw_text(float x, float y, std::string_view text, const Paint& paint,
                                const TextSettings& settings, const StrokeSettings& stroke,
                                RenderMode mode);
  // Records the quads as triangle commands with the glyph pages bound.
  void draw_glyph_commands(const GlyphDrawCommands& commands, const Paint& paint);
  const std::shared_ptr<GlyphAtlas>& glyph_atlas() const { return glyph_atlas_; }
  // The atlas of colour glyphs of this frame; none before the first one and after a flush.
  const std::shared_ptr<GlyphAtlas>& ephemeral_glyph_atlas() const { return ephemeral_glyph_atlas_; }

  // Hands the frame to the renderer, empties the lists and ages the gradient textures.
  RenderResult flush_to_output(const RenderOutput& output);

  // Inspection.
  const State& state() const { return states_.back(); }
  const std::vector<State>& states() const { return states_; }
  const std::vector<Command>& commands() const { return commands_; }
  const std::vector<Vertex>& verts() const { return verts_; }
  const ImageStore& images() const { return images_; }
  const GradientStore& gradients() const { return gradients_; }
  Renderer& renderer() { return *renderer_; }
  const std::shared_ptr<TextContext>& text_context() const { return text_context_; }
  RenderTarget current_render_target() const { return current_render_target_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  float fringe_width() const { return fringe_width_; }
  float device_px_ratio() const { return device_px_ratio_; }
  float tess_tol() const { return tess_tol_; }
  float dist_tol() const { return dist_tol_; }

 private:
  Canvas() = default;
  State& current() { return states_.back(); }
  // Size of the current render target; 0 x 0 for an image that no longer exists.
  std::pair<float, float> target_size() const;
  // Applies the global alpha; returns the paint's texture (pattern or gradient row).
  std::optional<ImageId> prepare_paint(PaintFlavor& flavor);
  // The image pattern's id or the multi-stop gradient's texture (none when it fails).
  std::optional<ImageId> paint_texture(const PaintFlavor& flavor);
  void apply_depth(size_t start, std::optional<DepthFn> depth_fn);
  // The transform's average scale rounded to a tenth, at most 7, times the pixel ratio.
  float font_scale() const;

  std::vector<State> states_;
  std::vector<Command> commands_;
  std::vector<Vertex> verts_;
  ImageStore images_;
  std::unique_ptr<Renderer> renderer_;
  std::shared_ptr<TextContext> text_context_;
  std::shared_ptr<GlyphAtlas> glyph_atlas_;
  std::shared_ptr<GlyphAtlas> ephemeral_glyph_atlas_;
  RenderTarget current_render_target_{};
  GradientStore gradients_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  float fringe_width_ = 1.0f;
  float device_px_ratio_ = 1.0f;
  float tess_tol_ = 0.25f;
  float dist_tol_ = 0.01f;
  size_t last_command_count_ = 64;
};

}  // namespace canvas
