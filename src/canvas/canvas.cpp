/*
 * Keeps the drawing state and the frame's recorded lists, and passes them to the renderer on a
 * flush. Transform, alpha, depth and scissor calls change only the top of the state stack, which
 * later drawing calls read when they build a command. Commands refer to their vertices by index
 * range in one shared list, so both lists must be handed over and emptied together. Freeing images
 * needs the renderer, so the image store is cleared while its renderer still exists.
 */
#include "canvas/canvas.h"

#include <algorithm>
#include <cmath>

#include "canvas/glyph_atlas.h"
#include "canvas/text_context.h"

namespace canvas {

Result<Canvas> Canvas::make(std::unique_ptr<Renderer> renderer,
                            std::shared_ptr<TextContext> text_context) {
  if (!renderer) return ErrorKind(ErrorKind::GeneralError, "no renderer");
  Canvas c;
  c.states_.reserve(8);
  c.commands_.reserve(64);
  c.verts_.reserve(256);
  c.renderer_ = std::move(renderer);
  c.text_context_ = text_context ? std::move(text_context) : std::make_shared<TextContext>();
  c.glyph_atlas_ = std::make_shared<GlyphAtlas>();
  // A first state has to exist because the state accessors read the top of the stack without a
  // check.
  c.states_.push_back(State{});
  c.set_size(0, 0, 1.0f);
  return c;
}

Canvas::~Canvas() {
  if (renderer_) images_.clear(*renderer_);
}

Canvas::Canvas(Canvas&&) noexcept = default;

Canvas& Canvas::operator=(Canvas&& other) noexcept {
  if (this != &other) {
    // This canvas's own images must go while its old renderer is still held, since the lines below
    // replace both.
    if (renderer_) images_.clear(*renderer_);
    states_ = std::move(other.states_);
    commands_ = std::move(other.commands_);
    verts_ = std::move(other.verts_);
    images_ = std::move(other.images_);
    renderer_ = std::move(other.renderer_);
    text_context_ = std::move(other.text_context_);
    glyph_atlas_ = std::move(other.glyph_atlas_);
    ephemeral_glyph_atlas_ = std::move(other.ephemeral_glyph_atlas_);
    current_render_target_ = other.current_render_target_;
    gradients_ = std::move(other.gradients_);
    width_ = other.width_;
    height_ = other.height_;
    fringe_width_ = other.fringe_width_;
    device_px_ratio_ = other.device_px_ratio_;
    tess_tol_ = other.tess_tol_;
    dist_tol_ = other.dist_tol_;
    last_command_count_ = other.last_command_count_;
  }
  return *this;
}

void Canvas::set_size(uint32_t width, uint32_t height, float dpr) {
  width_ = width;
  height_ = height;
  // The fringe and both tolerances shrink as the ratio grows: a ratio of 2 gives 0.5, 0.125 and
  // 0.005. The ratio is a divisor and must not be zero.
  fringe_width_ = 1.0f / dpr;
  device_px_ratio_ = dpr;
  tess_tol_ = 0.25f / dpr;
  dist_tol_ = 0.01f / dpr;
  commands_.push_back(Command::make(CommandType::set_render_target(RenderTarget::screen())));
}

void Canvas::save() {
  const State copy = states_.empty() ? State{} : states_.back();
  states_.push_back(copy);
}

void Canvas::restore() {
  // The bottom state is never popped, so an unmatched restore does not empty the stack.
  if (states_.size() > 1) {
    states_.pop_back();
  } else {
    states_.back() = State{};
  }
}

void Canvas::reset() { current() = State{}; }
void Canvas::reset_transform() { current().transform = Transform2D::identity(); }

void Canvas::translate(float tx, float ty) {
  Transform2D& t = current().transform;
  // The offset goes through the current axes, so it counts in user units: after scale(2, 2) on an
  // identity transform, translate(10, 0) moves e by 20.
  t.e = t.a * tx + t.c * ty + t.e;
  t.f = t.b * tx + t.d * ty + t.f;
}

void Canvas::scale(float sx, float sy) {
  Transform2D& t = current().transform;
  t.a *= sx;
  t.b *= sx;
  t.c *= sy;
  t.d *= sy;
}

void Canvas::set_global_alpha(float alpha) { current().alpha = alpha; }
void Canvas::set_composite_operation(const CompositeOperationState& op) {
  current().composite_operation = op;
}
void Canvas::set_depth(float depth) { current().depth = depth; }
void Canvas::set_depth_mode(DepthMode mode) { current().depth_mode = mode; }

void Canvas::scissor(float x, float y, float w, float h) {
  State& s = current();
  // The scissor is stored as a centre and half sizes under the transform of this moment, so later
  // transform changes do not move it. With an identity transform, scissor(10, 10, 100, 50) stores
  // 50 and 25 about the point (60, 35).
  const float hw = std::max(w, 0.0f) * 0.5f;
  const float hh = std::max(h, 0.0f) * 0.5f;
  const Transform2D& t = s.transform;
  s.scissor.transform = Transform2D{t.a, t.b, t.c, t.d, t.a * (x + hw) + t.c * (y + hh) + t.e,
                                    t.b * (x + hw) + t.d * (y + hh) + t.f};
  s.scissor.extent = std::array<float, 2>{hw, hh};
}

void Canvas::intersect_scissor(float x, float y, float w, float h) {
  const State& s = current();
  if (!s.scissor.extent) {
    scissor(x, y, w, h);
    return;
  }
  // The old scissor is brought into the current user space and replaced by its axis-aligned bounds
  // there. Under a 45 degree turn, half sizes of 10 and 10 grow to about 14.1 each, so the result
  // can be larger than the true intersection.
  const Transform2D p = s.scissor.transform / s.transform;
  const float ew = (*s.scissor.extent)[0], eh = (*s.scissor.extent)[1];
  const float tex = std::abs(p.a) * ew + std::abs(p.c) * eh;
  const float tey = std::abs(p.b) * ew + std::abs(p.d) * eh;
  const Rect r = Rect{p.e - tex, p.f - tey, 2.0f * tex, 2.0f * tey}.intersect(Rect{x, y, w, h});
  scissor(r.x, r.y, r.w, r.h);
}

void Canvas::set_render_target(RenderTarget target) {
  if (target == current_render_target_) return;
  commands_.push_back(Command::make(CommandType::set_render_target(target)));
  current_render_target_ = target;
}

void Canvas::clear_rect(float x, float y, float width, float height, Color color) {
  Command cmd = Command::make(CommandType::clear_rect(color));
  cmd.depth_mode = DepthMode::AlwaysWrite;
  cmd.composite_operation = state().composite_operation;
  cmd.triangles_verts = VertexRange{static_cast<uint32_t>(verts_.size()), 6};
  commands_.push_back(std::move(cmd));
  const float r = x + width, b = y + height;
  const Position corners[6] = {{x, y}, {r, b}, {r, y}, {x, y}, {x, b}, {r, b}};
  for (const Position& p : corners) verts_.push_back(Vertex{p.x, p.y, 1.0f, 0.0f, 0.0f});
}

Result<ImageId> Canvas::create_image(const ImageSource& rgba, ImageFlags flags) {
  if (rgba.format() != PixelFormat::Rgba8) return ErrorKind::UnsupportedImageFormat;
  if (std::max(rgba.width(), rgba.height()) > renderer_->max_image_size())
    return ErrorKind::ImageTooLarge;
  Result<ImageId> id =
      images_.alloc(*renderer_, ImageInfo{rgba.width(), rgba.height(), flags, PixelFormat::Rgba8});
  if (!id) return id;
  if (Status s = images_.update(*renderer_, id.value(), rgba, 0, 0); !s) return s.error();
  return id;
}

Result<ImageId> Canvas::alloc_image(const ImageInfo& info) {
  if (std::max(info.width, info.height) > renderer_->max_image_size()) return ErrorKind::ImageTooLarge;
  return images_.alloc(*renderer_, info);
}

Status Canvas::update_image(ImageId id, const ImageSource& source, uint32_t x, uint32_t y) {
  return images_.update(*renderer_, id, source, x, y);
}

void Canvas::delete_image(ImageId id) { images_.remove(*renderer_, id); }

RenderResult Canvas::flush_to_output(const RenderOutput& output) {
  std::vector<Command> commands;
  commands.reserve(std::max<size_t>(64, last_command_count_));
  // The swap leaves the canvas an empty list with room reserved from the previous flush's count.
  commands.swap(commands_);
  last_command_count_ = commands.size();
  std::vector<ImageId> pages;
  for (const GlyphAtlas* atlas : {glyph_atlas_.get(), ephemeral_glyph_atlas_.get()}) {
    if (!atlas) continue;
    for (const FontTexture& page : atlas->pages()) pages.push_back(page.image_id);
  }
  commands = glyph_pages_first(std::move(commands), pages);
  // Rendering comes before the cleanup below, because the commands still refer to the vertices and
  // textures it drops.
  RenderResult result = renderer_->render(output, images_, verts_, std::move(commands));
  verts_.clear();
  gradients_.release_old_gradients(images_, *renderer_);
  // The member is emptied before clear runs, so the next frame starts without an ephemeral atlas.
  if (std::shared_ptr<GlyphAtlas> ephemeral = std::move(ephemeral_glyph_atlas_)) ephemeral->clear(*this);
  return result;
}

}  // namespace canvas
