/*
 * Turns each tick's actors into posed figures with model matrices, and those into one depth-sorted
 * splat pass per frame. update() first takes finished background loads, then finds or starts a
 * figure for each actor in range, poses it and records a Placement; draw() looks the figures up
 * again by placement key and uploads them to the GPU. Figures, failures and pending loads are held
 * by actor key, so forget() goes through riders_ to find which actors asked for a rider key. With
 * a worker thread, jobs and results cross only through worker_, and a ticket per load decides
 * whether its result still counts.
 */
#include "rider/riders.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <exception>
#include <numbers>
#include <utility>

#include "common/job_thread.h"
#include "common/numeric.h"
#include "common/utf8.h"
#include "rider/source.h"

namespace rider {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Both places that make a renderer pass this format, so the depth texture handed to draw() has to
// have it too.
constexpr gpu::TextureFormat kDepthFormat = gpu::TextureFormat::Depth32Float;
// Actor keys with this prefix belong to the player; only they may borrow an earlier figure while
// their own loads, and only they set shown_.
constexpr std::string_view kPlayerPrefix = "rider:";

// The text may carry a rider key from the save and bytes of a rider file.
void warn(const std::string& text) {
  std::fprintf(stderr, "Warning: %s\n", common::utf8::printable_line(text).c_str());
}

datafile::Result<figure::Figure, std::string> fallback_figure(const splats::ClipLibrary& clips) {
  const std::optional<source::RiderFile> file = source::builtin_rider(kFallbackRider);
  if (!file) return "no built-in rider called " + std::string(kFallbackRider);
  return load_figure(clips, *file);
}

// The rider's figure, else reda's with a warning line, else none with a second one.
std::optional<figure::Figure> load_or_fallback(const splats::ClipLibrary& clips,
                                               const FigureLoader& loader, const std::string& rider,
                                               std::vector<std::string>& warnings) {
  // Starts as an error so that there is a value to assign to inside the try; a thrown standard
  // exception ends up as the same kind of error text as a refused load.
  datafile::Result<figure::Figure, std::string> loaded = std::string();
  try {
    loaded = loader ? loader(clips, rider) : load_figure(clips, rider);
  } catch (const std::exception& e) {
    loaded = std::string(e.what());
  }
  if (loaded) return std::move(*loaded);
  warnings.push_back("rider " + rider + " unavailable: " + loaded.error());
  // The built-in fallback stands in under the same actor key from now on, never a file of
  // its key in the riders folder, which may be the one that just failed.
  try {
    loaded = fallback_figure(clips);
  } catch (const std::exception& e) {
    loaded = std::string(e.what());
  }
  if (loaded) return std::move(*loaded);
  warnings.push_back("fallback rider unavailable: " + loaded.error());
  return std::nullopt;
}

// The difference wrapped into [-pi, pi).
float wrapped(float d) {
  // fmod keeps the sign of its first argument, so a negative remainder is lifted by a full turn.
  // For d = 3pi/2: 5pi/2 leaves pi/2, and the result is -pi/2, the short way round.
  d = std::fmod(d + kPi, 2 * kPi);
  if (d < 0) d += 2 * kPi;
  return d - kPi;
}

// T(position) · Rz(heading) · Rx(tilt).
matrix::Matrix4 world_frame(Vector position, float heading, float tilt) {
  const float ch = std::cos(heading), sh = std::sin(heading);
  const float ct = std::cos(tilt), st = std::sin(tilt);
  // from_columns takes columns, so the translation is the fourth group and not the last entry of
  // each group.
  const matrix::Matrix4 t = matrix::Matrix4::from_columns(
      {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {position.x, position.y, position.z, 1}}});
  const matrix::Matrix4 rz =
      matrix::Matrix4::from_columns({{{ch, sh, 0, 0}, {-sh, ch, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
  const matrix::Matrix4 rx =
      matrix::Matrix4::from_columns({{{1, 0, 0, 0}, {0, ct, st, 0}, {0, -st, ct, 0}, {0, 0, 0, 1}}});
  // Read from the right: a point is tilted about the actor's own x axis, then turned, then moved.
  // With rz and rx swapped the tilt would be about the world's x axis whatever the heading.
  return t * rz * rx;
}

// Only an assert calls this, so it goes unused when NDEBUG is set. The views point into the
// placements' own keys, which do not change during the loop.
[[maybe_unused]] bool keys_unique(const std::vector<Placement>& placements) {
  std::set<std::string_view> seen;
  for (const Placement& p : placements) {
    if (!seen.insert(p.key).second) return false;
  }
  return true;
}

}  // namespace

// The result of one load. Warnings travel with it instead of being printed at once, so a stale
// background load stays silent and printing stays with the thread that calls update().
struct Riders::Loaded {
  std::string actor;
  uint64_t ticket = 0;
  std::optional<figure::Figure> figure;  // none when even the fallback failed
  std::vector<std::string> warnings;
};

struct Riders::Job {
  std::string actor;
  std::string rider;
  uint64_t ticket = 0;
};

Riders Riders::create(const gpu::Device& device, gpu::TextureFormat format, FigureWork work) {
  std::optional<splats::ClipLibrary> clips;
  auto loaded = source::clip_library();
  if (loaded) {
    clips = std::move(*loaded);
  } else {
    warn("rider clips unavailable: " + loaded.error());
  }
  return Riders(std::move(clips), splats::render::SplatRenderer::create(device, format, kDepthFormat),
                format, work);
}

Riders::Riders(std::optional<splats::ClipLibrary> clips,
               std::optional<splats::render::SplatRenderer> renderer, gpu::TextureFormat format,
               FigureWork work, FigureLoader loader)
    : renderer_(std::move(renderer)), format_(format) {
  // Shared because the worker's closure holds the clips too: they live until both this layer and
  // that closure have let go.
  if (clips) clips_ = std::make_shared<const splats::ClipLibrary>(std::move(*clips));
  // Without clips no worker is started; figure_for() then returns before it would load anything.
  if (work == FigureWork::Background && clips_) {
    // The thread keeps its own hold on the clips and the loader.
    worker_ = common::JobThread<Job, Loaded>([clips = clips_, load = std::move(loader)](Job& job) {
      // The actor key can be moved out here, as the rest of the job needs only its rider and
      // clips.
      Loaded loaded{std::move(job.actor), job.ticket, std::nullopt, {}};
      loaded.figure = load_or_fallback(*clips, load, job.rider, loaded.warnings);
      try {
        // Packing here keeps that work off the thread that updates and draws.
        if (loaded.figure) loaded.figure->pack();
      } catch (const std::exception&) {
        // Unpacked, the figure packs itself when it is first drawn.
      }
      return loaded;
    });
  } else {
    loader_ = std::move(loader);
  }
}

// The moves and the destructor are defaulted here, where Job and Loaded are complete types; the
// header only declares them.
Riders::Riders(Riders&& other) noexcept = default;

Riders& Riders::operator=(Riders&& other) noexcept = default;

Riders::~Riders() = default;

figure::Figure* Riders::figure(const std::string& key) {
  const auto found = figures_.find(key);
  // The pointer stays valid while other keys come and go, since map nodes do not move; it ends
  // when forget() erases this key.
  return found == figures_.end() ? nullptr : &found->second;
}

void Riders::take(Loaded loaded) {
  for (const std::string& line : loaded.warnings) warn(line);
  if (loaded.figure) {
    figures_.insert_or_assign(loaded.actor, std::move(*loaded.figure));
  } else {
    // Remembered so that figure_for() does not load and warn again on each tick.
    failed_.insert(loaded.actor);
  }
}

void Riders::collect() {
  if (!worker_) return;
  for (Loaded& loaded : worker_.take()) {
    // Example: a load with ticket 1 is running, its rider is forgotten and asked for again with
    // ticket 2. Result 1 then finds 2 under the key and is skipped with its warnings; result 2 is
    // taken.
    const auto found = pending_.find(loaded.actor);
    // A load of an actor forgotten since is stale.
    if (found == pending_.end() || found->second != loaded.ticket) continue;
    pending_.erase(found);
    take(std::move(loaded));
  }
}

std::pair<figure::Figure*, std::string> Riders::figure_for(const Actor& actor) {
  if (figure::Figure* cached = figure(actor.key)) return {cached, actor.key};
  if (!clips_ || failed(actor.key)) return {nullptr, {}};
  if (!worker_) {
    riders_.insert_or_assign(actor.key, actor.rider);
    // Ticket 0 is never compared: this path hands the result straight to take(), without a pending
    // entry.
    Loaded loaded{actor.key, 0, std::nullopt, {}};
    loaded.figure = load_or_fallback(*clips_, loader_, actor.rider, loaded.warnings);
    take(std::move(loaded));
    return {figure(actor.key), actor.key};
  }
  // One load per actor key at a time; later ticks pass this by until collect() or forget() removes
  // the entry.
  if (!pending(actor.key)) {
    riders_.insert_or_assign(actor.key, actor.rider);
    const uint64_t ticket = ++tickets_;
    pending_.emplace(actor.key, ticket);
    worker_.post({actor.key, actor.rider, ticket});
  }
  // The player keeps the figure shown before while the new one loads.
  if (actor.key.starts_with(kPlayerPrefix) && !shown_.empty()) {
    // The former figure's own key is returned with it, so draw() can find it and shown_ keeps
    // naming it. It may have been forgotten meanwhile; then the player is not shown until the load
    // is in.
    if (figure::Figure* before = figure(shown_)) return {before, shown_};
  }
  return {nullptr, {}};
}

void Riders::place(const std::string& key, const Actor& actor, figure::Figure& figure, bool frozen,
                   float dt) {
  // A new figure faces its actor at once instead of turning there from some default.
  if (!figure.heading) figure.heading = actor.heading;
  if (!frozen) {
    // The turn covers 1 - 2^(-dt / half-life) of the remaining difference: half of it when dt
    // equals the half-life, nothing when dt is 0. Two short ticks thus turn as far as one of their
    // summed length.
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
  // The model matrix is fixed here, but the bone matrices are read from the figure at draw time.
  placements_.push_back({key, figure.model(frame, actor.anchor, actor.height),
                         {actor.position.x, actor.position.y, actor.position.z + actor.height * 0.5f}});
}

void Riders::update(const app::App& app, float dt) {
  // Runs before the actors are looked up, so a load that has finished is shown in this very tick.
  collect();
  const bool still = frozen(app);
  placements_.clear();
  const Vector eye = app.session.camera.eye;
  for (const Actor& actor : actors(app)) {
    // Skipped before figure_for(), so an actor out of range does not start a load either.
    if (ground_distance(actor.position, eye) > kDrawRange) continue;
    const auto [figure, key] = figure_for(actor);
    if (!figure) continue;
    place(key, actor, *figure, still, dt);
    // Takes the key of the figure really placed, not the actor's: while a new rider is pending
    // this keeps naming the old one.
    if (actor.key.starts_with(kPlayerPrefix)) shown_ = key;
  }
  // Two placements of one key would share a figure, which would then be advanced twice in a tick
  // and hold just the later pose.
  assert(keys_unique(placements_) && "two placements of one actor key");
}

void Riders::draw(const gpu::Device& device, const gpu::Queue& queue,
                  const gpu::CommandEncoder& encoder, const frame::Target& target,
                  const frame::View& view) {
  // Covers both a layer built without a renderer and a target whose colour format has changed.
  if (!renderer_ || target.format != format_) {
    renderer_ = splats::render::SplatRenderer::create(device, target.format, kDepthFormat);
    format_ = target.format;
    // Their GPU characters belong to the old renderer.
    for (auto& [key, figure] : figures_) figure.release();
  }
  // Points into the cached figures; that holds because nothing is erased from figures_ before the
  // render call below.
  std::vector<const splats::render::GpuCharacter*> drawn;
  drawn.reserve(placements_.size());
  for (const std::size_t i : draw_order(placements_, view)) {
    const Placement* placement = &placements_[i];
    figure::Figure* figure = this->figure(placement->key);
    // A placement can outlive its figure when forget() runs between an update and the next draw.
    if (!figure) continue;
    // Has to come before gpu() is dereferenced; after a change of renderer it also replaces what
    // release() gave up.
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
    // A pending entry exists only where a job was posted, so worker_ is there. A load already
    // running is not stopped; collect() turns its result away.
    if (pending_.erase(it->first) != 0) {
      worker_.drop_queued([&](const Job& job) { return job.actor == it->first; });
    }
    // Last, because the erasures above and the lambda still read it->first.
    it = riders_.erase(it);
  }
}

std::vector<std::string> Riders::available() {
  std::vector<std::string> keys = source::shipped_keys();
  for (std::string& key : source::user_keys(source::user_directory())) {
    // A file in the riders folder under a shipped key is listed once, at the shipped key's place.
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
  // The arguments are swapped to sort in descending order. A plain < would not be a valid sort
  // order if a depth were NaN.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return common::total_less(depth[b], depth[a]); });
  return order;
}

float view_depth(const frame::View& view, Vector point) {
  const std::array<float, 3> n = view.forward();
  // Dot product of the view direction and the offset from the eye: sideways offset does not count,
  // and points behind the eye come out negative.
  return n[0] * (point.x - view.eye[0]) + n[1] * (point.y - view.eye[1]) +
         n[2] * (point.z - view.eye[2]);
}

}  // namespace rider
