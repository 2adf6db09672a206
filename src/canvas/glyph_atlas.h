#pragma once
// Glyph bitmaps rendered into 512 x 512 canvas images by the canvas itself, packed by a
// skyline packer, and the quads that draw them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/font.h"
#include "canvas/ids.h"
#include "common/borrow_flag.h"

namespace canvas {

enum class RenderMode : uint8_t { Fill = 0, Stroke = 1 };

// A glyph to draw: its origin in user units.
struct PositionedGlyph {
  float x = 0.0f, y = 0.0f;
  uint16_t glyph_id = 0;
};

// Skyline packer of one page: nodes sorted by x cover 0 to the width without gaps, each
// the occupied height y over [x, x + width).
class Atlas {
 public:
  struct Node {
    size_t x = 0, y = 0, width = 0;
    friend bool operator==(const Node&, const Node&) = default;
  };

  Atlas(size_t width, size_t height) { reset(width, height); }
  void reset(size_t width, size_t height);
  // Widens the skyline with an empty node when the new width is larger.
  void expand(size_t width, size_t height);
  // The top-left corner of a free w x h rectangle, lowest first; none when nothing fits.
  std::optional<std::pair<size_t, size_t>> add_rect(size_t w, size_t h);

  const std::vector<Node>& nodes() const { return nodes_; }
  size_t width() const { return width_; }
  size_t height() const { return height_; }

 private:
  size_t width_ = 0, height_ = 0;
  std::vector<Node> nodes_;
};

struct RenderedGlyphId {
  uint16_t glyph_index = 0;
  FontId font_id{};
  uint32_t size = 0;        // font size x 10
  uint32_t line_width = 0;  // stroke width x 10
  RenderMode render_mode = RenderMode::Fill;
  uint8_t subpixel_location = 0;  // tenths of a pixel of the glyph's x
  uint64_t variation_hash = 0;
  friend bool operator==(const RenderedGlyphId&, const RenderedGlyphId&) = default;
};

struct RenderedGlyph {
  size_t texture_index = 0;
  uint32_t width = 0, height = 0;  // the bitmap with its one-pixel border
  int32_t bearing_x = 0, bearing_y = 0;
  uint32_t atlas_x = 0, atlas_y = 0;  // rows from the top
  bool color_glyph = false;
};

struct FontTexture {
  Atlas atlas;
  ImageId image_id{};
};

struct DrawCommand {
  ImageId image_id{};
  std::vector<Quad> quads;
};

struct GlyphDrawCommands {
  std::vector<DrawCommand> alpha_glyphs;
  std::vector<DrawCommand> color_glyphs;
};

// The subpixel location of x: tenths of its fraction, rounded; 0 for a negative fraction.
uint8_t subpixel_location(float x);

// The frame's commands with those that draw into the given glyph pages moved ahead of the
// rest, each group in its order, so the frame switches render targets twice instead of
// twice per text draw. The frame starts on the screen and so does the rest after the
// pages. Page cells are only ever drawn before the text that samples them and never
// drawn again, so what every command sees stays the same.
std::vector<Command> glyph_pages_first(std::vector<Command> commands, std::span<const ImageId> pages);

class GlyphAtlas {
 public:
  static constexpr uint32_t page_size = 512;

  // Renders the glyphs not yet in the pages through the canvas and returns the quads of
  // all of them, grouped by page. The canvas's state and render target are as before,
  // also on an error.
  Result<GlyphDrawCommands> render_atlas(Canvas& canvas, FontId font_id, Font& font,
                                         const FontFace& face, std::span<const PositionedGlyph> glyphs,
                                         float font_size, float line_width, RenderMode mode,
                                         std::span<const int16_t> coords);
  // Deletes every page's image and forgets every glyph.
  void clear(Canvas& canvas);

  const std::vector<FontTexture>& pages() const { return textures_; }
  size_t rendered_count() const { return rendered_.size(); }
  const std::optional<RenderedGlyph>* find(const RenderedGlyphId& id) const;

 private:
  struct IdHash {
    size_t operator()(const RenderedGlyphId& id) const;
  };
  Result<std::optional<RenderedGlyph>> render_glyph(Canvas& canvas, Font& font, const FontFace& face,
                                                    uint16_t glyph_id, float font_size,
                                                    float line_width, RenderMode mode,
                                                    std::span<const int16_t> coords);

  std::unordered_map<RenderedGlyphId, std::optional<RenderedGlyph>, IdHash> rendered_;
  std::vector<FontTexture> textures_;
  common::BorrowFlag borrow_;
};

}  // namespace canvas
