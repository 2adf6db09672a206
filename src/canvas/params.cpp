/*
 * Works out what the shader needs for one draw and packs it into a block of 56 floats.
 * Params::make fills the scissor and stroke fields first, then takes one branch by kind of paint.
 * Apart from plain colour, which keeps the draw's transform, each branch builds `m`, the map from
 * the paint's own space to target pixels, and sets the shape and shader type. `m` is inverted
 * last, because shading goes from pixel to paint. UniformArray::from then copies the fields to
 * fixed positions, and bits() gives the same words for comparing.
 */
#include "canvas/params.h"

#include <algorithm>
#include <cmath>

#include "canvas/image.h"

namespace canvas {

namespace {

// Alpha itself is kept: (1, 0.5, 0.25, 0.5) becomes (0.5, 0.25, 0.125, 0.5).
std::array<float, 4> premultiplied(const Color& c) { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

Transform2D translation(float x, float y) { return Transform2D{1.0f, 0.0f, 0.0f, 1.0f, x, y}; }

// Only a two-stop gradient carries its colours in the block. For the multi-stop kind both colours
// stay zero and the shader type alone tells the two apart.
void set_colors(Params& p, const GradientColors& colors, ShaderType two_stop, ShaderType multi_stop) {
  if (const TwoStop* two = std::get_if<TwoStop>(&colors)) {
    p.inner_col = premultiplied(two->start_color);
    p.outer_col = premultiplied(two->end_color);
    p.shader_type = two_stop;
  } else {
    p.shader_type = multi_stop;
  }
}

}  // namespace

Mat3Columns to_columns(const Transform2D& t) {
  return {t.a, t.b, 0.0f, 0.0f, t.c, t.d, 0.0f, 0.0f, t.e, t.f, 1.0f, 0.0f};
}

Params Params::make(const ImageStore& images, const Transform2D& transform,
                    const PaintFlavor& paint, uint8_t glyph_texture_type, const Scissor& scissor,
                    float stroke_width, float fringe_width, float stroke_thr) {
  Params p;
  // A missing extent or a side below -0.5 turns scissoring off; sides from -0.5 up to 0 still
  // count as a scissor. A NaN side fails the comparison and also turns it off.
  if (scissor.extent && (*scissor.extent)[0] >= -0.5f && (*scissor.extent)[1] >= -0.5f) {
    const Transform2D& s = scissor.transform;
    p.scissor_mat = to_columns(s.inverse());
    p.scissor_ext = *scissor.extent;
    // a and c act on pixel x, b and d on pixel y, so each hypot is the scale along one pixel axis.
    // The fringe width divides here and below and must not be zero.
    p.scissor_scale = {std::hypot(s.a, s.c) / fringe_width, std::hypot(s.b, s.d) / fringe_width};
  } else {
    // scissor_mat stays all zero, which maps every pixel to the origin, inside an extent of 1.
    p.scissor_ext = {1.0f, 1.0f};
    p.scissor_scale = {1.0f, 1.0f};
  }
  p.stroke_mult = (stroke_width * 0.5f + fringe_width * 0.5f) / fringe_width;
  p.stroke_thr = stroke_thr;
  p.glyph_texture_type = glyph_texture_type;

  // The paint's own space to target pixels; inverted into paint_mat at the end.
  Transform2D m = transform;
  if (const auto* f = paint.get_if<PaintFlavor::Color>()) {
    p.inner_col = p.outer_col = premultiplied(f->color);
    p.shader_type = ShaderType::FillColor;
  } else if (const auto* f = paint.get_if<PaintFlavor::Image>()) {
    const ImageInfo* info = images.info(f->id);
    if (!info) return p;  // draws nothing visible
    const Transform2D& t = transform;
    // Maps the unit square onto the image's parallelogram: (0, 0) goes to origin, (1, 0) to origin
    // + x_axis and (0, 1) to origin + y_axis, each then taken through the transform.
    m = Transform2D{t.a * f->x_axis.x + t.c * f->x_axis.y, t.b * f->x_axis.x + t.d * f->x_axis.y,
                    t.a * f->y_axis.x + t.c * f->y_axis.y, t.b * f->y_axis.x + t.d * f->y_axis.y,
                    t.a * f->origin.x + t.c * f->origin.y + t.e,
                    t.b * f->origin.x + t.d * f->origin.y + t.f};
    if (has(info->flags, ImageFlags::FLIP_Y))
      m = Transform2D{1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f}.then(m);
    p.extent = {1.0f, 1.0f};
    p.inner_col = p.outer_col = premultiplied(f->tint);
    switch (info->format) {
      case PixelFormat::Rgb8: p.tex_type = 0.0f; break;
      case PixelFormat::Gray8: p.tex_type = 2.0f; break;
      case PixelFormat::Rgba8:
        p.tex_type = has(info->flags, ImageFlags::PREMULTIPLIED) ? 0.0f : 1.0f;
        break;
    }
    p.shader_type = ShaderType::FillImage;
  } else if (const auto* f = paint.get_if<PaintFlavor::LinearGradient>()) {
    const float dx = f->end.x - f->start.x, dy = f->end.y - f->start.y;
    const float d = std::hypot(dx, dy);
    float ux = 0.0f, uy = 1.0f;
    // Nearly coincident ends keep the direction (0, 1), which avoids dividing by a zero length.
    if (d > 0.0001f) {
      ux = dx / d;
      uy = dy / d;
    }
    // Local y runs along the gradient and the origin lies 100000 units before the start. The half
    // extent of 100000 + d / 2 puts the box edge midway between the ends, and a feather of d spans
    // the whole way. From (0, 0) to (30, 40), d is 50 and the extent 100025.
    const Transform2D local{uy, -ux, ux, uy, f->start.x - ux * 100000.0f, f->start.y - uy * 100000.0f};
    m = local.then(transform);
    p.extent = {100000.0f, 100000.0f + d * 0.5f};
    p.radius = 0.0f;
    p.feather = std::max(1.0f, d);
    set_colors(p, f->colors, ShaderType::FillGradient, ShaderType::FillImageGradient);
  } else if (const auto* f = paint.get_if<PaintFlavor::BoxGradient>()) {
    m = translation(f->x + f->width / 2.0f, f->y + f->height / 2.0f).then(transform);
    p.extent = {f->width / 2.0f, f->height / 2.0f};
    p.radius = f->radius;
    p.feather = f->feather;
    set_colors(p, f->colors, ShaderType::FillGradient, ShaderType::FillImageGradient);
  } else if (const auto* f = paint.get_if<PaintFlavor::RadialGradient>()) {
    m = translation(f->center.x, f->center.y).then(transform);
    // A box whose corner radius equals its half size is a circle, here at the mean radius. Radii 2
    // and 6 give r = 4 and feather 4, so the blend covers 4 - 2 to 4 + 2.
    const float r = (f->in_radius + f->out_radius) / 2.0f;
    p.extent = {r, r};
    p.radius = r;
    p.feather = std::max(1.0f, f->out_radius - f->in_radius);
    set_colors(p, f->colors, ShaderType::FillGradient, ShaderType::FillImageGradient);
  } else if (const auto* f = paint.get_if<PaintFlavor::ConicGradient>()) {
    m = translation(f->center.x, f->center.y).then(transform);
    set_colors(p, f->colors, ShaderType::FillGradientConic, ShaderType::FillImageGradientConic);
  }
  p.paint_mat = to_columns(m.inverse());
  return p;
}

Params Params::stencil() {
  Params p;
  p.stroke_thr = -1.0f;
  p.shader_type = ShaderType::Stencil;
  return p;
}

// Offsets count floats, so the byte offset is four times as large. Words 51 to 55 are not written
// and keep their zeros.
UniformArray UniformArray::from(const Params& p) {
  UniformArray u;
  float* v = u.values.data();
  std::copy(p.scissor_mat.begin(), p.scissor_mat.end(), v + 0);
  std::copy(p.paint_mat.begin(), p.paint_mat.end(), v + 12);
  std::copy(p.inner_col.begin(), p.inner_col.end(), v + 24);
  std::copy(p.outer_col.begin(), p.outer_col.end(), v + 28);
  std::copy(p.scissor_ext.begin(), p.scissor_ext.end(), v + 32);
  std::copy(p.scissor_scale.begin(), p.scissor_scale.end(), v + 34);
  std::copy(p.extent.begin(), p.extent.end(), v + 36);
  v[38] = p.radius;
  v[39] = p.feather;
  v[40] = p.stroke_mult;
  v[41] = p.stroke_thr;
  v[42] = p.tex_type;
  v[43] = static_cast<float>(static_cast<uint8_t>(p.shader_type));
  v[44] = static_cast<float>(p.glyph_texture_type);
  v[45] = p.image_blur_filter_sigma;
  std::copy(p.image_blur_filter_direction.begin(), p.image_blur_filter_direction.end(), v + 46);
  std::copy(p.image_blur_filter_coeff.begin(), p.image_blur_filter_coeff.end(), v + 48);
  return u;
}

// Bit patterns tell -0.0 from 0.0 and let identical NaNs match, which float comparison does not.
std::array<uint32_t, 56> UniformArray::bits() const {
  std::array<uint32_t, 56> out;
  for (size_t i = 0; i < 56; ++i) out[i] = std::bit_cast<uint32_t>(values[i]);
  return out;
}

}  // namespace canvas
