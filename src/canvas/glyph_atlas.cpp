/*
 * Draws glyphs on demand into shared page images and turns positioned glyphs into textured quads.
 * render_atlas looks each glyph up in a cache; on a miss, render_glyph reserves a cell with the
 * page's packer and draws or copies the glyph into it through the canvas. Quads are then gathered
 * by page, masks apart from colour glyphs. Since page drawing is recorded among the caller's own
 * commands, glyph_pages_first can move it ahead of them. Cache entries hold page indexes, so pages
 * and entries are dropped together.
 */
#include "canvas/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "canvas/path.h"
#include "common/hash.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// Sample offsets of the eight coverage passes, in sixteenths of a pixel.
constexpr int samples[8][2] = {{-7, -1}, {-1, -5}, {3, -7}, {5, -3}, {7, 1}, {1, 5}, {-3, 7}, {-5, 3}};

// Cache keys hold sizes in whole tenths, cut off and not rounded: 12.34 and 12.36 both give 123
// and share one entry.
uint32_t tenths(float v) { return common::saturating_cast<uint32_t>(v * 10.0f); }

// The image resized into a box of `w` x `h` with its aspect ratio kept, nearest
// neighbour, as RGBA8.
std::vector<uint8_t> resize_nearest(const DecodedImage& image, uint32_t w, uint32_t h,
                                    uint32_t& out_w, uint32_t& out_h) {
  const float iw = static_cast<float>(image.width()), ih = static_cast<float>(image.height());
  // The smaller ratio wins, so both sides fit. An image of 100 x 50 in a box of 20 x 20 gets
  // min(0.2, 0.4) = 0.2 and becomes 20 x 10.
  const float s = std::fmin(static_cast<float>(w) / iw, static_cast<float>(h) / ih);
  // The lower limit keeps a very flat image from vanishing: a height of 1 scaled by 0.1 rounds to
  // 0 and is raised to 1. The box must be at least 1 x 1, which the caller's margins ensure.
  out_w = std::clamp(common::saturating_cast<uint32_t>(std::round(iw * s)), 1u, w);
  out_h = std::clamp(common::saturating_cast<uint32_t>(std::round(ih * s)), 1u, h);
  const uint32_t bpp = bytes_per_pixel(image.format());
  const std::span<const uint8_t> src = image.pixels();
  std::vector<uint8_t> out(size_t{out_w} * out_h * 4);
  for (uint32_t y = 0; y < out_h; ++y) {
    // The product is taken in 64 bits so that it cannot overflow. Going from 50 rows to 10, output
    // row 3 reads source row 3 * 50 / 10 = 15.
    const uint32_t sy = std::min(image.height() - 1, static_cast<uint32_t>(uint64_t{y} * image.height() / out_h));
    for (uint32_t x = 0; x < out_w; ++x) {
      const uint32_t sx = std::min(image.width() - 1, static_cast<uint32_t>(uint64_t{x} * image.width() / out_w));
      const uint8_t* p = &src[(size_t{sy} * image.width() + sx) * bpp];
      uint8_t* q = &out[(size_t{y} * out_w + x) * 4];
      // One-byte images become opaque grey; below, three-byte ones get full alpha and four-byte
      // ones keep their own.
      if (bpp == 1) {
        q[0] = q[1] = q[2] = p[0];
        q[3] = 255;
      } else {
        q[0] = p[0], q[1] = p[1], q[2] = p[2];
        q[3] = bpp == 4 ? p[3] : 255;
      }
    }
  }
  return out;
}

}  // namespace

// The packer keeps a skyline: nodes from left to right, each a stretch of x with the height
// already used there. An empty atlas is a single node across the full width at height 0.
void Atlas::reset(size_t width, size_t height) {
  width_ = width;
  height_ = height;
  nodes_.assign(1, Node{0, 0, width});
}

void Atlas::expand(size_t width, size_t height) {
  // The added columns are empty, so they join the skyline at height 0; rectangles already placed
  // keep their positions.
  if (width > width_) nodes_.push_back(Node{width_, 0, width - width_});
  width_ = width;
  height_ = height;
}

// Tries the rectangle at the left end of each node and takes the place where its far edge ends
// lowest, or on a tie the narrower node, which wastes less width. When it fits nowhere the skyline
// is left unchanged and nothing is returned.
std::optional<std::pair<size_t, size_t>> Atlas::add_rect(size_t w, size_t h) {
  std::optional<size_t> best;
  size_t best_x = 0, best_y = 0, best_h = height_, best_w = width_;
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const size_t x = nodes_[i].x;
    if (x + w > width_) continue;
    size_t y = nodes_[i].y;
    int64_t left = static_cast<int64_t>(w);
    bool fits = true;
    // Walks the nodes the rectangle would span; it rests on the highest. With w = 10 over a node 6
    // wide at y 0 and one 8 wide at y 5, y becomes 5 and left goes 10, 4, -4, which is why left is
    // signed.
    for (size_t j = i; left > 0; ++j) {
      if (j == nodes_.size()) {
        fits = false;
        break;
      }
      y = std::max(y, nodes_[j].y);
      if (y + h > height_) {
        fits = false;
        break;
      }
      left -= static_cast<int64_t>(nodes_[j].width);
    }
    if (!fits) continue;
    if (y + h < best_h || (y + h == best_h && nodes_[i].width < best_w)) {
      best = i;
      best_x = x;
      best_y = y;
      best_h = y + h;
      best_w = nodes_[i].width;
    }
  }
  if (!best) return std::nullopt;

  // The new node covers the rectangle's width at its new height. The nodes after it still describe
  // the same columns, so the loop below erases those fully covered and shortens the one partly
  // covered, keeping the nodes free of overlap.
  nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(*best), Node{best_x, best_y + h, w});
  for (size_t i = *best + 1; i < nodes_.size();) {
    const Node& prev = nodes_[i - 1];
    const size_t prev_end = prev.x + prev.width;
    if (nodes_[i].x >= prev_end) break;
    const size_t shrink = prev_end - nodes_[i].x;
    if (nodes_[i].width <= shrink) {
      nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    nodes_[i].x += shrink;
    nodes_[i].width -= shrink;
    break;
  }
  // Joins neighbours of equal height so that later searches see one wide node. The index stays put
  // after a join, because the next node may match as well.
  for (size_t i = 0; i + 1 < nodes_.size();) {
    if (nodes_[i].y == nodes_[i + 1].y) {
      nodes_[i].width += nodes_[i + 1].width;
      nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
  return std::pair{best_x, best_y};
}

// Rounds the fraction of x to tenths: 3.26 gives 3. The result runs from 0 to 10, since 3.97 gives
// 10 and not the 0 of the next pixel. Negative positions have negative fractions and end at 0.
uint8_t subpixel_location(float x) {
  const float fraction = x - std::trunc(x);
  const float tenth = std::trunc(fraction / 0.1f + 0.5f);
  return static_cast<uint8_t>(std::clamp(common::saturating_cast<int32_t>(tenth), 0, 255));
}

size_t GlyphAtlas::IdHash::operator()(const RenderedGlyphId& id) const {
  common::Fnv1a64 h;
  h.write_u32(id.glyph_index);
  h.write_u32(id.font_id.key.index);
  h.write_u32(id.font_id.key.version);
  h.write_u32(id.size);
  h.write_u32(id.line_width);
  // The mode takes the low bits and the subpixel step starts at bit 8, so the two do not mix as
  // long as the mode fits in a byte.
  h.write_u32(static_cast<uint32_t>(id.render_mode) | uint32_t{id.subpixel_location} << 8);
  h.write_u64(id.variation_hash);
  return h.finish();
}

// Null means the glyph was never tried; a pointer to an empty optional means it was tried and has
// nothing to draw. The pointer leads into the cache and is dead after clear().
const std::optional<RenderedGlyph>* GlyphAtlas::find(const RenderedGlyphId& id) const {
  auto it = rendered_.find(id);
  return it == rendered_.end() ? nullptr : &it->second;
}

// Returns an empty optional, not an error, when the font has no such glyph or no way to draw it.
// Errors are a glyph larger than an empty page and a failed page allocation or upload. The render
// target may be changed on the way, and render_atlas puts it back.
Result<std::optional<RenderedGlyph>> GlyphAtlas::render_glyph(Canvas& canvas, Font& font,
                                                              const FontFace& face, uint16_t glyph_id,
                                                              float font_size, float line_width,
                                                              RenderMode mode,
                                                              std::span<const int16_t> coords) {
  const uint16_t ppem = common::saturating_cast<uint16_t>(std::clamp(font_size, 0.0f, 65535.0f));
  const std::optional<Glyph> glyph = font.glyph(face, glyph_id, coords);
  std::optional<GlyphRepresentation> rep =
      font.glyph_rendering_representation(face, glyph_id, ppem, coords);
  if (!glyph || !rep) return std::optional<RenderedGlyph>{};

  const GlyphMetrics& m = glyph->metrics;
  // Pixels per font unit: size 16 with 2048 units per em gives 0.0078125.
  const float k = font_size / static_cast<float>(font.units_per_em());
  const uint32_t w = common::saturating_cast<uint32_t>(std::ceil(m.width * k));
  const uint32_t h = common::saturating_cast<uint32_t>(std::ceil(m.height * k));
  // Bitmap glyphs cannot be stroked, so the line width counts only for outlines. render_atlas
  // leaves out its padding for colour glyphs to match.
  const float lw = rep->outline && mode == RenderMode::Stroke ? line_width : 0.0f;
  const uint32_t hp = common::saturating_cast<uint32_t>(std::ceil(lw * 0.5f));
  // Half the line and a margin of 2 pixels go on each side: a glyph 10 wide with a line of 3 has
  // hp = 2 and a cell of 10 + 4 + 4 = 18. The sum is taken in 64 bits so that a saturated width
  // cannot wrap to a small cell.
  const uint64_t cell_w = uint64_t{w} + 2 * uint64_t{hp} + 4;
  const uint64_t cell_h = uint64_t{h} + 2 * uint64_t{hp} + 4;

  std::optional<std::pair<size_t, size_t>> spot;
  size_t page = 0;
  for (; page < textures_.size() && !spot; ++page) {
    spot = textures_[page].atlas.add_rect(cell_w, cell_h);
    // Leaves before the loop's increment, so that page still names the page that took the cell.
    if (spot) break;
  }
  if (!spot) {
    // The cell is tried on an empty atlas before an image is allocated, so a glyph too large for
    // any page costs no image. The atlas is then stored with the cell already reserved.
    Atlas atlas(page_size, page_size);
    spot = atlas.add_rect(cell_w, cell_h);
    if (!spot) return ErrorKind::GlyphTooLargeForAtlas;
    Result<ImageId> image = canvas.alloc_image(
        ImageInfo{page_size, page_size, ImageFlags::NEAREST, PixelFormat::Rgba8});
    if (!image) return image.error();
    textures_.push_back(FontTexture{std::move(atlas), image.value()});
    page = textures_.size() - 1;
  }
  const ImageId page_image = textures_[page].image_id;
  const uint32_t cx = static_cast<uint32_t>(spot->first), cy = static_cast<uint32_t>(spot->second);
  // The bitmap leaves out one pixel of the cell on each side, so it starts at cx + 1, cy + 1 and
  // keeps one margin pixel around the glyph.
  const uint32_t bitmap_w = static_cast<uint32_t>(cell_w - 2), bitmap_h = static_cast<uint32_t>(cell_h - 2);

  // The glyph is drawn from a fresh state, so the caller's transform cannot shift it. Each way out
  // from here on must call restore() once.
  canvas.save();
  canvas.reset();
  const int32_t bearing_x = common::saturating_cast<int32_t>(std::round(m.bearing_x * k));
  const int32_t bearing_y = common::saturating_cast<int32_t>(std::round(m.bearing_y * k));
  const float T = static_cast<float>(page_size);
  bool color = false;
  if (rep->image) {
    color = true;
    uint32_t rw = 0, rh = 0;
    const std::vector<uint8_t> pixels = resize_nearest(*rep->image, bitmap_w, bitmap_h, rw, rh);
    if (Result<ImageSource> source = ImageSource::packed(PixelFormat::Rgba8, pixels, rw, rh)) {
      if (Status s = canvas.update_image(page_image, source.value(), cx + 1, cy + 1); !s) {
        canvas.restore();
        return s.error();
      }
    }
  } else {
    const float fcx = static_cast<float>(cx), fcy = static_cast<float>(cy), fhp = static_cast<float>(hp);
    // Drawing into the page counts y from the other end, hence T - y, and the outline's y grows
    // upwards. With cy = 0, no line and a bearing of 12, the baseline lies at T - 14 and the
    // glyph's top at T - 2, two pixels inside the cell.
    canvas.translate(fcx - static_cast<float>(bearing_x) + fhp + 2.0f,
                     T - fcy - static_cast<float>(bearing_y) - fhp - 2.0f);
    canvas.set_render_target(RenderTarget::image_target(page_image));
    const float cw = static_cast<float>(cell_w), ch = static_cast<float>(cell_h);
    // Clears the whole cell, margins included, so the glyph's surroundings are black when its quad
    // is drawn.
    canvas.clear_rect(fcx, T - fcy - ch, cw, ch, Color{0.0f, 0.0f, 0.0f, 1.0f});
    // Adds each pass to the page. Eight passes of 0.125 make 1, so a pixel covered in four of them
    // ends at 0.5: the antialiasing comes from counting passes, and the number of samples and the
    // colour must change together.
    canvas.set_composite_operation(CompositeOperationState{BlendFactor::SrcAlpha, BlendFactor::SrcAlpha,
                                                           BlendFactor::One, BlendFactor::One});
    const PaintFlavor flavor = PaintFlavor::Color{Color{0.125f, 0.125f, 0.125f, 1.0f}};
    StrokeSettings stroke;
    // The canvas is scaled by k when stroking, so the width is given in font units and comes out
    // as lw pixels.
    stroke.width = lw / k;
    stroke.miter_limit = 10.0f;
    stroke.stencil_strokes = true;
    for (const auto& [dx, dy] : samples) {
      canvas.save();
      // Applied before the scale, so the offsets are in pixels: a sample of -7 shifts by 0.4375
      // pixels whatever the font size.
      canvas.translate(static_cast<float>(dx) / 16.0f, static_cast<float>(dy) / 16.0f);
      canvas.scale(k, k);
      if (mode == RenderMode::Fill)
        canvas.fill_path_internal(*rep->outline, flavor, false, FillRule::NonZero);
      else
        canvas.stroke_path_internal(*rep->outline, flavor, false, stroke);
      canvas.restore();
    }
  }
  canvas.restore();
  return std::optional<RenderedGlyph>{
      RenderedGlyph{page, bitmap_w, bitmap_h, bearing_x, bearing_y, cx + 1, cy + 1, color}};
}

// Finds or draws each glyph and returns one draw command per page and kind. On an error the glyphs
// drawn so far stay cached, and the failing one is tried again by the next call.
Result<GlyphDrawCommands> GlyphAtlas::render_atlas(Canvas& canvas, FontId font_id, Font& font,
                                                   const FontFace& face,
                                                   std::span<const PositionedGlyph> glyphs,
                                                   float font_size, float line_width,
                                                   RenderMode mode, std::span<const int16_t> coords) {
  auto guard = borrow_.borrow_mut();
  // Has to equal hp in render_glyph, which moved the glyph inwards by the same amount.
  const float pad = mode == RenderMode::Stroke ? std::ceil(line_width * 0.5f) : 0.0f;
  const RenderTarget target = canvas.current_render_target();
  const uint64_t variations = variation_hash(coords);
  std::vector<std::optional<DrawCommand>> masks, colors;  // by page
  const float T = static_cast<float>(page_size);

  for (const PositionedGlyph& g : glyphs) {
    const RenderedGlyphId id{g.glyph_id,        font_id, tenths(font_size), tenths(line_width),
                             mode, subpixel_location(g.x), variations};
    auto it = rendered_.find(id);
    if (it == rendered_.end()) {
      Result<std::optional<RenderedGlyph>> made =
          render_glyph(canvas, font, face, g.glyph_id, font_size, line_width, mode, coords);
      if (!made) {
        canvas.set_render_target(target);
        return made.error();
      }
      // Empty results are stored too, so a glyph without a shape is not looked up in the font
      // again.
      it = rendered_.emplace(id, made.value()).first;
    }
    if (!it->second) continue;
    const RenderedGlyph& r = *it->second;
    const float q = r.color_glyph ? 0.0f : pad;
    Quad quad;
    // The bitmap starts one margin pixel and the padding before the glyph, so both come off. With
    // x = 20.7, a bearing of 2 and no padding the quad starts at 21 and the glyph itself at 22.
    quad.x0 = std::trunc(g.x) + static_cast<float>(r.bearing_x) - q - 1.0f;
    quad.y0 = std::round(g.y) - static_cast<float>(r.bearing_y) - q - 1.0f;
    quad.x1 = quad.x0 + static_cast<float>(r.width);
    quad.y1 = quad.y0 + static_cast<float>(r.height);
    quad.s0 = static_cast<float>(r.atlas_x) / T;
    quad.t0 = static_cast<float>(r.atlas_y) / T;
    quad.s1 = static_cast<float>(r.atlas_x + r.width) / T;
    quad.t1 = static_cast<float>(r.atlas_y + r.height) / T;
    auto& by_page = r.color_glyph ? colors : masks;
    // The list is indexed by page, so pages without a glyph in this run leave empty entries, which
    // are skipped when the output is built.
    if (by_page.size() <= r.texture_index) by_page.resize(r.texture_index + 1);
    std::optional<DrawCommand>& cmd = by_page[r.texture_index];
    if (!cmd) cmd = DrawCommand{textures_[r.texture_index].image_id, {}};
    cmd->quads.push_back(quad);
  }
  canvas.set_render_target(target);

  GlyphDrawCommands out;
  for (auto& c : masks)
    if (c) out.alpha_glyphs.push_back(std::move(*c));
  for (auto& c : colors)
    if (c) out.color_glyphs.push_back(std::move(*c));
  return out;
}

// Splits the commands into page drawing and the rest, each in its old order, and puts the pages
// first so they are complete before anything samples them. With page P, the list draw A, target P,
// draw G, target screen, draw B becomes target P, G, target screen, A, B.
std::vector<Command> glyph_pages_first(std::vector<Command> commands, std::span<const ImageId> pages) {
  const auto is_page = [&](const RenderTarget& t) {
    return t.kind == RenderTarget::Image && std::find(pages.begin(), pages.end(), t.image) != pages.end();
  };
  const auto sets_page = [&](const Command& c) {
    return c.cmd_type.kind == CommandType::SetRenderTarget && is_page(c.cmd_type.target);
  };
  if (std::none_of(commands.begin(), commands.end(), sets_page)) return commands;

  std::vector<Command> first, rest;
  first.reserve(commands.size() + 1);
  rest.reserve(commands.size());
  RenderTarget target = RenderTarget::screen();  // where the next command draws
  RenderTarget first_target = RenderTarget::screen();
  RenderTarget rest_target = RenderTarget::screen();
  bool rest_started = false;  // the rest runs after the pages and must name its target
  for (Command& c : commands) {
    if (c.cmd_type.kind == CommandType::SetRenderTarget) {
      target = c.cmd_type.target;
      if (is_page(target)) {
        // A target already current in its own half is dropped: once the draws between are moved
        // away, setting it again changes nothing.
        if (target != first_target) first.push_back(std::move(c));
        first_target = target;
      } else if (!rest_started || target != rest_target) {
        rest.push_back(std::move(c));
        rest_target = target;
        rest_started = true;
      }
      continue;
    }
    if (is_page(target)) {
      first.push_back(std::move(c));
      continue;
    }
    // A draw recorded before any target change relied on the screen being current. After the move
    // the last page would be, so the screen is named outright.
    if (!rest_started) {
      rest.push_back(Command::make(CommandType::set_render_target(rest_target)));
      rest_started = true;
    }
    rest.push_back(std::move(c));
  }
  first.insert(first.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
  return first;
}

void GlyphAtlas::clear(Canvas& canvas) {
  auto guard = borrow_.borrow_mut();
  // The pages are taken out before they are deleted, so the atlas no longer lists an image that is
  // going away. The cached glyphs follow, as their page indexes would otherwise point at nothing
  // or at a later page.
  std::vector<FontTexture> pages = std::move(textures_);
  textures_.clear();
  for (const FontTexture& page : pages) canvas.delete_image(page.image_id);
  rendered_.clear();
}

}  // namespace canvas
