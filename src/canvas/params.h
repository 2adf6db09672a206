#pragma once
// Per-command shader parameters and their 224-byte uniform block.

#include <array>
#include <cstdint>

#include "canvas/geometry.h"
#include "canvas/paint.h"
#include "canvas/state.h"

namespace canvas {

class ImageStore;

// The canvas shader's types (the numbers are fixed).
enum class ShaderType : uint8_t {
  FillGradient = 0,
  FillImage = 1,
  Stencil = 2,
  FillImageGradient = 3,
  FilterImage = 4,
  FillColor = 5,
  TextureCopyUnclipped = 6,
  FillColorUnclipped = 7,
  FillGradientConic = 8,
  FillImageGradientConic = 9,
};

// A 2x3 affine transform as three columns of four: (a, b, 0, 0), (c, d, 0, 0), (e, f, 1, 0).
using Mat3Columns = std::array<float, 12>;
Mat3Columns to_columns(const Transform2D& t);

struct Params {
  Mat3Columns scissor_mat{};  // inverse of the scissor transform
  Mat3Columns paint_mat{};    // target pixels to the paint's own space
  std::array<float, 4> inner_col{};  // premultiplied
  std::array<float, 4> outer_col{};  // premultiplied
  std::array<float, 2> scissor_ext{};
  std::array<float, 2> scissor_scale{};
  std::array<float, 2> extent{};
  float radius = 0.0f;
  float feather = 0.0f;
  float stroke_mult = 0.0f;
  float stroke_thr = 0.0f;
  float tex_type = 0.0f;  // 0 as stored, 1 premultiply, 2 single channel
  ShaderType shader_type = ShaderType::FillGradient;
  uint8_t glyph_texture_type = 0;  // 0 none, 1 alpha mask, 2 colour texture
  float image_blur_filter_sigma = 0.0f;
  std::array<float, 2> image_blur_filter_direction{};
  std::array<float, 3> image_blur_filter_coeff{};

  // The parameters of one draw with `paint` under `transform` (user space to target
  // pixels) clipped by `scissor`.
  static Params make(const ImageStore& images, const Transform2D& transform,
                     const PaintFlavor& paint, uint8_t glyph_texture_type,
                     const Scissor& scissor, float stroke_width, float fringe_width,
                     float stroke_thr);
  // The winding pass of a concave fill: all zero but the stencil type and threshold -1.
  static Params stencil();

  friend bool operator==(const Params&, const Params&) = default;
};

// The GPU block: 56 f32 (224 bytes) in the shader's layout, the rest zero.
struct UniformArray {
  std::array<float, 56> values{};

  static UniformArray from(const Params& params);
  // The words as bit patterns, to compare and hash blocks.
  std::array<uint32_t, 56> bits() const;
};
static_assert(sizeof(UniformArray) == 224);

}  // namespace canvas
