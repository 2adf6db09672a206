#include "rider/riders.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "common/numeric.h"
#include "common/utf8.h"
#include "rider/source.h"

namespace rider {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::Depth32Float;

// The text may carry a rider key from the save and bytes of a rider file.
void warn(const std::string& text) {
  std::fprintf(stderr, "Warning: %s\n", common::utf8::printable_line(text).c_str());
}

datafile::Result<figure::Figure, std::string> fallback_figure(const splats::ClipLibrary& clips) {
  const std::optional<source::RiderFile> file = source::builtin_rider(kFallbackRider);
  if (!file) return "no built-in rider called " + std::string(kFallbackRider);
  return load_figure(clips, *file);
}

// The difference wrapped into [-pi, pi).
float wrapped(float d) {
  d = std::fmod(d + kPi, 2 * kPi);
  if (d < 0) d += 2 * kPi;
  return d - kPi;
}

// T(position) · Rz(heading) · Rx(tilt).
matrix::Matrix4 world_frame(Vector position, float heading, float tilt) {
  const float ch = std::cos(heading), sh = std::sin(heading);
  const float ct = std::cos(tilt), st = std::sin(tilt);
  const matrix::Matrix4 t = matrix::Matrix4::from_columns(
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {position.x, position.y, position.z, 1}}});
  const matrix::Matrix4 rz =
      matrix::Matrix4::from_columns({{{ch, sh, 0, 0}, {-sh, ch, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  const matrix::Matrix4 rx =
      matrix::Matrix4::from_columns({{{1, 0, 0, 0}, {0, ct, st, 0}, {0, -st, ct, 0}, {0, 0, 0, 1}}});
  return t * rz * rx;
}

[[maybe_unused]] bool keys_unique(const std::vector<Placement>& placements) {
  std::set<std::string_view> seen;
  for (const Placement& p : placements) {
    if (!seen.insert(p.key).second) return false;
  }
  return true;
}

}  // namespace

Riders Riders::create(const gpu::Device& device, gpu::TextureFormat format) {
  std::optional<splats::ClipLibrary> clips;
  auto loaded = source::clip_library();
  if (loaded) {
    clips = std::move(*loaded);
  } else {
    warn("rider clips unavailable: " + loaded.error());
  }
  return Riders(std::move(clips), splats::render::SplatRenderer::create(device, format, kDepthFormat),
                format);
}

Riders::Riders(std::optional<splats::ClipLibrary> clips,
               std::optional<splats::render::SplatRenderer> renderer, gpu::TextureFormat format)
    : clips_(std::move(clips)), renderer_(std::move(renderer)), format_(format) {}

figure::Figure* Riders::figure(const std::string& key) {
  const auto found = figures_.find(key);
  return found == figures_.end() ? nullptr : &found->second;
}

figure::Figure* Riders::figure_for(const Actor& actor) {
  if (figure::Figure* cached = figure(actor.key)) return cached;
  if (!clips_ || failed(actor.key)) return nullptr;
  riders_.insert_or_assign(actor.key, actor.rider);
  auto loaded = load_figure(*clips_, actor.rider);
  if (!loaded) {
    warn("rider " + actor.rider + " unavailable: " + loaded.error());
    // The built-in fallback stands in under the same actor key from now on, never a file of
    // its key in the riders folder, which may be the one that just failed.
    loaded = fallback_figure(*clips_);
    if (!loaded) {
      warn("fallback rider unavailable: " + loaded.error());
      failed_.insert(actor.key);
      return nullptr;
    }
  }
  return &figures_.emplace(actor.key, std::move(*loaded)).first->second;
}

void Riders::place(const Actor& actor, figure::Figure& figure, bool frozen, float dt) {
  if (!figure.heading) figure.heading = actor.heading;
  if (!frozen) {
    const float d = wrapped(actor.heading - *figure.heading);
    *figure.heading += d * (1 - std::exp2(-dt / kHeadingHalfLife));
  }
  if (!frozen) {
    figure.advance(actor.clip, dt, actor.lean);
  } else if (figure.matrices().empty()) {
    // A figure loaded during a pause gets its first pose once.
    figure.advance(actor.clip, 0, actor.lean);
  }
  const matrix::Matrix4 frame = world_frame(actor.position, *figure.heading, actor.tilt);
  placements_.push_back({actor.key, figure.model(frame, actor.anchor, actor.height),
                         {actor.position.x, actor.position.y, actor.position.z + actor.height * 0.5f}});
}

void Riders::update(const app::App& app, float dt) {
  const bool still = frozen(app);
  placements_.clear();
  const Vector eye = app.session.camera.eye;
  for (const Actor& actor : actors(app)) {
    if (ground_distance(actor.position, eye) > kDrawRange) continue;
    if (figure::Figure* figure = figure_for(actor)) place(actor, *figure, still, dt);
  }
  assert(keys_unique(placements_) && "two placements of one actor key");
}

void Riders::draw(const gpu::Device& device, const gpu::Queue& queue,
                  const gpu::CommandEncoder& encoder, const frame::Target& target,
                  const frame::View& view) {
  if (!renderer_ || target.format != format_) {
    renderer_ = splats::render::SplatRenderer::create(device, target.format, kDepthFormat);
    format_ = target.format;
    // Their GPU characters belong to the old renderer.
    for (auto& [key, figure] : figures_) figure.release();
  }
  std::vector<const splats::render::GpuCharacter*> drawn;
  drawn.reserve(placements_.size());
  for (const std::size_t i : draw_order(placements_, view)) {
    const Placement* placement = &placements_[i];
    figure::Figure* figure = this->figure(placement->key);
    if (!figure) continue;
    figure->upload(*renderer_, device);
    splats::render::GpuCharacter& character = *figure->gpu();
    character.update_palette(queue, figure->matrices());
    splats::render::DrawParams params;
    params.model = placement->model;
    params.view_projection = view.view_projection;
    params.viewport = {view.size.width, view.size.height};
    renderer_->prepare(queue, encoder, character, params);
    drawn.push_back(&character);
  }
  if (!drawn.empty()) renderer_->render(encoder, target.color, target.depth, drawn);
}

void Riders::forget(std::string_view rider) {
  for (auto it = riders_.begin(); it != riders_.end();) {
    if (it->second != rider) {
      ++it;
      continue;
    }
    figures_.erase(it->first);
    failed_.erase(it->first);
    it = riders_.erase(it);
  }
}

std::vector<std::string> Riders::available() {
  std::vector<std::string> keys = source::shipped_keys();
  for (std::string& key : source::user_keys(source::user_directory())) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<std::size_t> draw_order(const std::vector<Placement>& placements, const frame::View& view) {
  std::vector<float> depth;
  depth.reserve(placements.size());
  for (const Placement& p : placements) depth.push_back(view_depth(view, p.centre));
  std::vector<std::size_t> order(placements.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return common::total_less(depth[b], depth[a]); });
  return order;
}

float view_depth(const frame::View& view, Vector point) {
  const std::array<float, 3> n = view.forward();
  return n[0] * (point.x - view.eye[0]) + n[1] * (point.y - view.eye[1]) +
         n[2] * (point.z - view.eye[2]);
}

}  // namespace rider
