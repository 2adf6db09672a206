#pragma once
// The recorded form of a canvas frame: commands over one shared vertex list, drawn in
// order by the renderer at the flush.

#include <cstdint>
#include <optional>
#include <vector>

#include "canvas/geometry.h"
#include "canvas/ids.h"
#include "canvas/params.h"
#include "canvas/state.h"

namespace canvas {

// What drawing goes into: the texture given to the flush, or an image of the canvas.
struct RenderTarget {
  enum Kind : uint8_t { Screen, Image };
  Kind kind = Screen;
  ImageId image{};  // Image only

  static RenderTarget screen() { return {}; }
  static RenderTarget image_target(ImageId id) { return {Image, id}; }

  friend bool operator==(const RenderTarget& a, const RenderTarget& b) {
    return a.kind == b.kind && (a.kind == Screen || a.image == b.image);
  }
};

enum class FillRule : uint8_t { EvenOdd = 0, NonZero = 1 };

// The glyph texture of a text command.
struct GlyphTexture {
  enum Kind : uint8_t { None = 0, AlphaMask = 1, ColorTexture = 2 };
  Kind kind = None;
  ImageId image{};  // AlphaMask and ColorTexture

  // The shader's glyph texture type: 0, 1 or 2.
  uint8_t type() const { return kind; }
  friend bool operator==(const GlyphTexture&, const GlyphTexture&) = default;
};

// A range [offset, offset + count) of the frame's vertices.
struct VertexRange {
  uint32_t offset = 0;
  uint32_t count = 0;
  friend bool operator==(const VertexRange&, const VertexRange&) = default;
};

// Vertices of one fill or stroke: fill vertices form a triangle list, stroke vertices one
// triangle strip (a fill's anti-aliasing fringe, or a stroke's body).
struct Drawable {
  std::optional<VertexRange> fill_verts;
  std::optional<VertexRange> stroke_verts;
  friend bool operator==(const Drawable&, const Drawable&) = default;
};

// The kind of a command and its shader parameters.
struct CommandType {
  enum Kind : uint8_t {
    SetRenderTarget = 0,
    ClearRect = 1,
    ConvexFill = 2,
    ConcaveFill = 3,
    Stroke = 4,
    StencilStroke = 5,
    Triangles = 6,
    RenderFilteredImage = 7,
  };
  Kind kind = SetRenderTarget;
  RenderTarget target{};  // SetRenderTarget
  Color color{};          // ClearRect
  // ConvexFill, Stroke, Triangles: the draw's parameters. ConcaveFill: the fill (fringe
  // and cover) parameters. StencilStroke: the first parameters (edge and clear passes).
  Params params{};
  // ConcaveFill: the winding pass. StencilStroke: the second parameters, with the
  // threshold of the base pass.
  Params stencil_params{};
  ImageId filter_target{};    // RenderFilteredImage: the image the blur writes
  float filter_sigma = 0.0f;  // RenderFilteredImage: the Gaussian blur's sigma

  static CommandType set_render_target(RenderTarget t) {
    CommandType c;
    c.kind = SetRenderTarget;
    c.target = t;
    return c;
  }
  static CommandType clear_rect(Color color) {
    CommandType c;
    c.kind = ClearRect;
    c.color = color;
    return c;
  }
  static CommandType with_params(Kind kind, const Params& params) {
    CommandType c;
    c.kind = kind;
    c.params = params;
    return c;
  }
  static CommandType concave_fill(const Params& stencil, const Params& fill) {
    CommandType c = with_params(ConcaveFill, fill);
    c.stencil_params = stencil;
    return c;
  }
  static CommandType stencil_stroke(const Params& first, const Params& second) {
    CommandType c = with_params(StencilStroke, first);
    c.stencil_params = second;
    return c;
  }
  static CommandType render_filtered_image(ImageId target, float sigma) {
    CommandType c;
    c.kind = RenderFilteredImage;
    c.filter_target = target;
    c.filter_sigma = sigma;
    return c;
  }
};

// One recorded draw or state change.
struct Command {
  CommandType cmd_type{};
  std::vector<Drawable> drawables;
  // A concave fill's cover (triangle strip); the triangles of a Triangles command or the
  // rectangle of a ClearRect (triangle list).
  std::optional<VertexRange> triangles_verts;
  std::optional<ImageId> image;  // the paint's texture
  GlyphTexture glyph_texture{};
  CompositeOperationState composite_operation{};
  FillRule fill_rule = FillRule::NonZero;
  DepthMode depth_mode = DepthMode::Off;

  static Command make(CommandType type) {
    Command c;
    c.cmd_type = type;
    return c;
  }
};

}  // namespace canvas
