// Turning fills, strokes, image blits and triangle lists into vertices and commands.

#include <algorithm>
#include <cmath>

#include "canvas/canvas.h"
#include "canvas/path.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// The f32 nearest to 1 - 0.5 / 255: the stencil stroke's base-pass threshold.
constexpr float stencil_stroke_threshold = 0.99803919f;

uint32_t u32(size_t n) { return static_cast<uint32_t>(n); }

// An empty run becomes no range at all, so a drawable can lack its fill or its stroke part.
std::optional<VertexRange> range_of(size_t offset, size_t count) {
  if (count == 0) return std::nullopt;
  return VertexRange{u32(offset), u32(count)};
}

}  // namespace

// All four corners are transformed, so the quad stays correct under rotation and skew. The six
// vertices form two triangles, p0-p1-p10 and p0-p01-p1, which share the p0-p1 diagonal and wind
// the same way.
void append_quad_vertices(std::vector<Vertex>& out, const Quad& q, const Transform2D& t) {
  const Position p0 = t.transform_point({q.x0, q.y0});
  const Position p1 = t.transform_point({q.x1, q.y1});
  const Position p10 = t.transform_point({q.x1, q.y0});
  const Position p01 = t.transform_point({q.x0, q.y1});
  out.push_back(Vertex::make(p0, q.s0, q.t0));
  out.push_back(Vertex::make(p1, q.s1, q.t1));
  out.push_back(Vertex::make(p10, q.s1, q.t0));
  out.push_back(Vertex::make(p0, q.s0, q.t0));
  out.push_back(Vertex::make(p01, q.s0, q.t1));
  out.push_back(Vertex::make(p1, q.s1, q.t1));
}

std::pair<float, float> Canvas::target_size() const {
  if (current_render_target_.kind == RenderTarget::Screen)
    return {static_cast<float>(width_), static_cast<float>(height_)};
  const ImageInfo* info = images_.info(current_render_target_.image);
  if (!info) return {0.0f, 0.0f};
  return {static_cast<float>(info->width), static_cast<float>(info->height)};
}

bool Canvas::outside_canvas(const Bounds& b) const {
  const auto [w, h] = target_size();
  // The comparisons are strict, so bounds that just touch an edge are kept: on a target 1920 wide,
  // a minx of 1920 still passes.
  return b.maxx < 0.0f || b.minx > w || b.maxy < 0.0f || b.miny > h;
}

std::optional<ImageId> Canvas::prepare_paint(PaintFlavor& flavor) {
  // Alpha must be applied before the texture is looked up, as the lookup works on the changed
  // paint. Callers have to build their shader parameters from the same changed flavor.
  flavor.multiply_alpha(state().alpha);
  return paint_texture(flavor);
}

std::optional<ImageId> Canvas::paint_texture(const PaintFlavor& flavor) {
  if (const auto* image = flavor.get_if<PaintFlavor::Image>()) return image->id;
  if (const MultiStopGradient* gradient = flavor.multi_stop()) {
    Result<ImageId> id = gradients_.lookup_or_add(*gradient, images_, *renderer_);
    if (id) return id.value();  // a failed texture is drawn without one
  }
  return std::nullopt;
}

// Works on the vertices from start to the end of the list, so it must run once a command's
// vertices are complete and before others are added. A state depth of 0 writes nothing and leaves
// the z the vertices came with.
void Canvas::apply_depth(size_t start, std::optional<DepthFn> depth_fn) {
  if (depth_fn) {
    for (size_t i = start; i < verts_.size(); ++i) verts_[i].z = (*depth_fn)(verts_[i].x, verts_[i].y);
  } else if (const float depth = state().depth; depth != 0.0f) {
    for (size_t i = start; i < verts_.size(); ++i) verts_[i].z = depth;
  }
}

void Canvas::fill_path(const PathSource& path, const Paint& paint) {
  fill_path_internal(path, paint.flavor, paint.anti_alias, FillRule::NonZero);
}

void Canvas::stroke_path(const PathSource& path, const Paint& paint, const StrokeSettings& settings) {
  stroke_path_internal(path, paint.flavor, paint.anti_alias, settings);
}

// Expands the path into fill and fringe vertices and records at most one command: an image blit, a
// convex fill, or a concave fill with its stencil parameters and cover vertices.
void Canvas::fill_path_internal(const PathSource& path, const PaintFlavor& paint_flavor,
                                bool anti_alias, FillRule fill_rule, std::optional<DepthFn> depth_fn) {
  const State& st = state();
  const auto [tw, th] = target_size();
  PathCache& cache = path.cache(st.transform, tess_tol_, dist_tol_, std::max(tw, th));
  if (outside_canvas(cache.bounds)) return;
  const float fringe = anti_alias ? fringe_width_ : 0.0f;
  cache.expand_fill(fringe, JOIN_MITER, 2.4f);

  PaintFlavor flavor = paint_flavor;
  const std::optional<ImageId> texture = prepare_paint(flavor);

  // Unrotated image rectangles without anti-aliasing become a plain textured quad.
  if (const auto* image = flavor.get_if<PaintFlavor::Image>();
      image && !depth_fn && st.depth_mode == DepthMode::Off && image->x_axis.y == 0.0f &&
      image->y_axis.x == 0.0f && !anti_alias) {
    const std::optional<Rect> r = cache.path_fill_is_rect();
    // The blit's shader does not apply the scissor, so this shortcut needs the scissor as a plain
    // rectangle to cut against; without one, the general fill below takes over.
    const std::optional<Rect> s = r ? st.scissor.as_rect(tw, th) : std::nullopt;
    if (r && s) {
      const bool inside = r->x >= s->x && r->y >= s->y && r->x + r->w <= s->x + s->w &&
                          r->y + r->h <= s->y + s->h;
      if (r->w <= 0.0f || r->h <= 0.0f || inside) {
        render_unclipped_image_blit(*r, st.transform, flavor);
        return;
      }
      // Texture coordinates are worked out from positions, so cutting the rectangle crops the
      // image and does not squeeze it: a rectangle from x = 10 to 110 under a scissor ending at 60
      // becomes 50 wide.
      const float left = std::fmax(r->x, s->x), top = std::fmax(r->y, s->y);
      const float right = std::fmin(r->x + r->w, s->x + s->w);
      const float bottom = std::fmin(r->y + r->h, s->y + s->h);
      if (bottom - top <= 0.0f || right - left <= 0.0f) return;
      render_unclipped_image_blit(Rect{left, top, right - left, bottom - top}, st.transform, flavor);
      return;
    }
  }

  // A depth function rules out the convex form, because only the other branch builds the grid of
  // cover vertices on which the function is sampled.
  const bool convex = cache.contours.size() == 1 && !depth_fn &&
                      cache.contours[0].convexity == Convexity::Convex;
  const Params fill = Params::make(images_, st.transform, flavor, 0, st.scissor, fringe_width_,
                                   fringe_width_, -1.0f);
  Command cmd = Command::make(convex ? CommandType::with_params(CommandType::ConvexFill, fill)
                                     : CommandType::concave_fill(Params::stencil(), fill));
  cmd.depth_mode = st.depth_mode;
  cmd.composite_operation = st.composite_operation;
  cmd.fill_rule = fill_rule;
  cmd.image = texture;

  const size_t start = verts_.size();
  // The fills of all contours come first and the fringe strips after them, so one drawable with
  // two ranges covers the whole path. fill_end marks where the joined strip begins.
  for (const Contour& c : cache.contours) verts_.insert(verts_.end(), c.fill.begin(), c.fill.end());
  const size_t fill_end = verts_.size();
  for (const Contour& c : cache.contours) extend_strip(verts_, fill_end, c.stroke);
  cmd.drawables.push_back(Drawable{range_of(start, fill_end - start),
                                   range_of(fill_end, verts_.size() - fill_end)});

  if (!convex) {
    const Bounds& b = cache.bounds;
    const float f = fringe;
    if (st.depth_mode == DepthMode::Off && !depth_fn) {
      // Four vertices in strip order cover the bounds, widened by the fringe so that the
      // anti-aliased edge is covered too.
      cmd.triangles_verts = VertexRange{u32(verts_.size()), 4};
      verts_.push_back(Vertex{b.maxx + f, b.maxy + f, 0.0f, 0.5f, 1.0f});
      verts_.push_back(Vertex{b.maxx + f, b.miny - f, 0.0f, 0.5f, 1.0f});
      verts_.push_back(Vertex{b.minx - f, b.maxy + f, 0.0f, 0.5f, 1.0f});
      verts_.push_back(Vertex{b.minx - f, b.miny - f, 0.0f, 0.5f, 1.0f});
    } else if (depth_fn) {
      // A grid of cells about 8 units wide, so that the depth can vary across the cover.
      const float x0 = b.minx - f, y0 = b.miny - f;
      const float w = (b.maxx + f) - x0, h = (b.maxy + f) - y0;
      const auto cells = [](float extent) {
        // An extent of 100 gives ceil(12.5) = 13 cells. The lower bound of 1 keeps the divisions
        // below valid; beyond 512 units the count stays at 64, so the cells grow wider than 8.
        return std::clamp(common::saturating_cast<uint32_t>(std::ceil(0.125f * extent)), 1u, 64u);
      };
      const uint32_t rows = cells(h), cols = cells(w);
      const size_t grid_start = verts_.size();
      for (uint32_t r = 0; r < rows; ++r) {
        // Neighbouring rows compute their common edge with the same expression, so its y values
        // are identical and no crack opens between them.
        const float ya = y0 + static_cast<float>(r) * h / static_cast<float>(rows);
        const float yb = y0 + static_cast<float>(r + 1) * h / static_cast<float>(rows);
        const size_t row_start = verts_.size();
        for (uint32_t c = 0; c <= cols; ++c) {
          const float x = (b.maxx + f) - static_cast<float>(c) * w / static_cast<float>(cols);
          verts_.push_back(Vertex{x, yb, 0.0f, 0.5f, 1.0f});
          verts_.push_back(Vertex{x, ya, 0.0f, 0.5f, 1.0f});
        }
        if (r > 0) {
          // Join to the previous row: repeat its last vertex, double this row's first.
          const Vertex last = verts_[row_start - 1];
          const Vertex first = verts_[row_start];
          // The two extra vertices make triangles of no area that link the rows into one strip,
          // and being an even number they keep the winding. With 2 columns and 2 rows the grid
          // takes 6 + 2 + 6 = 14 vertices.
          verts_.insert(verts_.begin() + static_cast<std::ptrdiff_t>(row_start), {last, first});
        }
      }
      cmd.triangles_verts = VertexRange{u32(grid_start), u32(verts_.size() - grid_start)};
    }
  }
  apply_depth(start, depth_fn);
  commands_.push_back(std::move(cmd));
}

void Canvas::stroke_path_internal(const PathSource& path, const PaintFlavor& paint_flavor,
                                  bool anti_alias, const StrokeSettings& settings) {
  const State& st = state();
  const auto [tw, th] = target_size();
  PathCache& cache = path.cache(st.transform, tess_tol_, dist_tol_, std::max(tw, th));
  if (outside_canvas(cache.bounds)) return;

  const float scale = st.transform.average_scale();
  float w = std::fmax(settings.width * scale, 0.0f);
  PaintFlavor flavor = paint_flavor;
  if (fringe_width_ > w) {
    // Thinner than the fringe: drawn that wide and fainter.
    const float a = std::clamp(w / fringe_width_, 0.0f, 1.0f);
    // A width of 0.5 with a fringe of 1 gives a = 0.5 and so a quarter of the alpha; a width of 0
    // gives none. This must come before prepare_paint, which looks up the texture for the final
    // paint.
    flavor.multiply_alpha(a * a);
    w = fringe_width_;
  }
  const std::optional<ImageId> texture = prepare_paint(flavor);

  std::optional<PathCache> dashed = cache.dashed(settings.dash, settings.dash_offset, scale);
  // The stroke is expanded in the dashed cache when there is one; that local must stay alive as
  // long as target refers to it.
  PathCache& target = dashed ? *dashed : cache;
  target.expand_stroke(w * 0.5f, anti_alias ? fringe_width_ : 0.0f,
                       static_cast<uint8_t>(settings.line_cap_start),
                       static_cast<uint8_t>(settings.line_cap_end),
                       static_cast<uint8_t>(settings.line_join), settings.miter_limit, tess_tol_);

  const Params first = Params::make(images_, st.transform, flavor, 0, st.scissor, w, fringe_width_, -1.0f);
  CommandType type = CommandType::with_params(CommandType::Stroke, first);
  if (settings.stencil_strokes) {
    Params second = first;  // the same parameters but for the threshold
    second.stroke_thr = stencil_stroke_threshold;
    type = CommandType::stencil_stroke(first, second);
  }
  Command cmd = Command::make(type);
  cmd.depth_mode = st.depth_mode;
  cmd.composite_operation = st.composite_operation;
  cmd.image = texture;

  const size_t start = verts_.size();
  // The contours are joined into a single strip from start on, so the stroke needs just one
  // drawable, without a fill range.
  for (const Contour& c : target.contours) extend_strip(verts_, start, c.stroke);
  cmd.drawables.push_back(Drawable{std::nullopt, range_of(start, verts_.size() - start)});
  apply_depth(start, std::nullopt);
  commands_.push_back(std::move(cmd));
}

void Canvas::render_unclipped_image_blit(const Rect& rect, const Transform2D& transform,
                                         const PaintFlavor& flavor) {
  const State& st = state();
  Params params = Params::make(images_, transform, flavor, 0, st.scissor, 0.0f, 0.0f, -1.0f);
  // The rectangle is already clipped and carries its texture coordinates: a plain copy of
  // the texture, without the stroke coverage (undefined at fringe 0) or the scissor.
  if (params.shader_type == ShaderType::FillImage) params.shader_type = ShaderType::TextureCopyUnclipped;
  Command cmd = Command::make(CommandType::with_params(CommandType::Triangles, params));
  cmd.composite_operation = st.composite_operation;
  if (const auto* image = flavor.get_if<PaintFlavor::Image>()) cmd.image = image->id;
  cmd.triangles_verts = VertexRange{u32(verts_.size()), 6};
  commands_.push_back(std::move(cmd));

  const Mat3Columns& m = params.paint_mat;  // columns (a, b), (c, d), (e, f)
  const float ex = params.extent[0], ey = params.extent[1];
  // The paint matrix is applied to a position and the result divided by the extent: with an
  // identity matrix and an extent of 200, x = 50 gives 0.25. Two opposite corners are evaluated
  // and their values shared with the other two, which needs a mapping without rotation or skew.
  const auto u = [&](float x, float y) { return (m[0] * x + m[4] * y + m[8]) / ex; };
  const auto v = [&](float x, float y) { return (m[1] * x + m[5] * y + m[9]) / ey; };
  const float l = rect.x, t = rect.y, r = rect.x + rect.w, b = rect.y + rect.h;
  const float ul = u(l, t), vt = v(l, t), ur = u(r, b), vb = v(r, b);
  verts_.push_back(Vertex{l, t, 0.0f, ul, vt});
  verts_.push_back(Vertex{r, b, 0.0f, ur, vb});
  verts_.push_back(Vertex{r, t, 0.0f, ur, vt});
  verts_.push_back(Vertex{l, t, 0.0f, ul, vt});
  verts_.push_back(Vertex{l, b, 0.0f, ul, vb});
  verts_.push_back(Vertex{r, b, 0.0f, ur, vb});
}

void Canvas::record(Command command, std::span<const Vertex> triangles) {
  // The range starts at the current end of the list, where the vertices are added below. With no
  // triangles, a range already in the command is kept. The span must not point into verts_, as the
  // insertion can reallocate it.
  if (!triangles.empty()) command.triangles_verts = VertexRange{u32(verts_.size()), u32(triangles.size())};
  commands_.push_back(std::move(command));
  verts_.insert(verts_.end(), triangles.begin(), triangles.end());
}

void Canvas::render_triangles(std::span<const Vertex> vertices, const Transform2D& transform,
                              const PaintFlavor& flavor, GlyphTexture glyph_texture) {
  const State& st = state();
  // This calls paint_texture and not prepare_paint, so the global alpha is not applied here; a
  // caller that wants it has to put it into the flavor first.
  const std::optional<ImageId> texture = paint_texture(flavor);
  const Params params = Params::make(images_, transform, flavor, glyph_texture.type(), st.scissor,
                                     1.0f, 1.0f, -1.0f);
  Command cmd = Command::make(CommandType::with_params(CommandType::Triangles, params));
  cmd.depth_mode = st.depth_mode;
  cmd.composite_operation = st.composite_operation;
  cmd.image = texture;
  cmd.glyph_texture = glyph_texture;
  const size_t start = verts_.size();
  cmd.triangles_verts = VertexRange{u32(start), u32(vertices.size())};
  commands_.push_back(std::move(cmd));
  verts_.insert(verts_.end(), vertices.begin(), vertices.end());
  apply_depth(start, std::nullopt);
}

}  // namespace canvas
