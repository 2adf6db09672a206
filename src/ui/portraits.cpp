/*
 * Turns rider keys into canvas images and keeps the outcome, a failure included, so that a key is
 * rendered once until it is forgotten. A request either renders and uploads on the spot or posts a
 * ticketed job to a worker, which produces pixels alone. The finished pixels wait until collect()
 * uploads them on the caller's side, so that has to be called regularly. Forgetting a key sets its
 * image aside for the next collect() to delete.
 */
#include "ui/portraits.h"

#include <utility>

#include "canvas/canvas.h"

namespace ui {

// The worker stays empty when rendering in the frame or without a renderer, and load() and
// collect() test it to choose their path. The job captures a copy of the renderer and not `this`,
// so moving the cache leaves it valid.
Portraits::Portraits(PortraitRenderer renderer, PortraitWork work) : renderer_(std::move(renderer)) {
  if (work == PortraitWork::Background && renderer_) {
    worker_ = common::JobThread<Job, Done>([render = renderer_](Job& job) {
      Done done{std::move(job.key), job.ticket, std::nullopt};
      try {
        // Uses the key in `done`, because the job's own was moved from above.
        done.picture = render(done.key, kPortraitSize);
      } catch (...) {
        // A render that throws (out of memory) is a failed portrait.
      }
      return done;
    });
  }
}

Portraits::Portraits(Portraits&& other) noexcept = default;
Portraits& Portraits::operator=(Portraits&& other) noexcept = default;
Portraits::~Portraits() = default;

void Portraits::load(canvas::Canvas& canvas, std::string_view key) {
  if (is_cached(key) || is_pending(key)) return;
  if (worker_) {
    const uint64_t ticket = ++tickets_;
    pending_.emplace(std::string(key), ticket);
    worker_.post({std::string(key), ticket});
    return;
  }
  std::optional<canvas::ImageId> image;
  if (renderer_) {
    if (std::optional<PortraitPixels> picture = renderer_(key, kPortraitSize)) {
      image = portraits::upload(canvas, *picture);
    }
  }
  // An empty image is stored too; that entry is what marks a failure and stops a retry.
  images_.emplace(std::string(key), image);
}

void Portraits::warm_one(canvas::Canvas& canvas, std::span<const std::string_view> keys) {
  if (!pending_.empty()) return;
  for (std::string_view key : keys) {
    if (is_cached(key)) continue;
    load(canvas, key);
    return;
  }
}

void Portraits::collect(canvas::Canvas& canvas) {
  for (const canvas::ImageId id : retired_) canvas.delete_image(id);
  retired_.clear();
  if (!worker_) return;
  for (Done& d : worker_.take()) {
    // Say a key is posted with ticket 1, forgotten and loaded again with ticket 2: the first
    // result finds the key pending but the numbers differ, so it is dropped.
    const auto found = pending_.find(d.key);
    // A render of a key forgotten since is stale.
    if (found == pending_.end() || found->second != d.ticket) continue;
    pending_.erase(found);
    std::optional<canvas::ImageId> image;
    if (d.picture) image = portraits::upload(canvas, *d.picture);
    images_.insert_or_assign(std::move(d.key), image);
  }
}

void Portraits::finish(canvas::Canvas& canvas) {
  if (worker_) worker_.wait_idle();
  collect(canvas);
}

void Portraits::forget(std::string_view key) {
  const std::string name(key);
  if (const auto found = images_.find(name); found != images_.end()) {
    // Deletion needs a canvas, which this call lacks, so the image id is parked for collect().
    if (found->second) retired_.push_back(*found->second);
    images_.erase(found);
  }
  if (pending_.erase(name) != 0 && worker_) {
    // Removes jobs still waiting. One already running finishes, and its result is refused for want
    // of a matching ticket.
    worker_.drop_queued([&](const Job& job) { return job.key == name; });
  }
}

bool Portraits::is_cached(std::string_view key) const {
  return images_.find(std::string(key)) != images_.end();
}

bool Portraits::is_pending(std::string_view key) const {
  return pending_.find(std::string(key)) != pending_.end();
}

std::optional<canvas::ImageId> Portraits::image(std::string_view key) const {
  const auto found = images_.find(std::string(key));
  // Uncached, pending and failed keys look alike here; is_cached() and is_pending() tell them
  // apart.
  return found == images_.end() ? std::nullopt : found->second;
}
namespace portraits {

std::optional<canvas::ImageId> upload(canvas::Canvas& canvas, const PortraitPixels& picture) {
  // Division drops up to three trailing bytes, which are then left out of the upload. The product
  // below is widened first so that it is not computed in 32 bits.
  const std::size_t whole = picture.pixels.size() / 4;
  if (picture.width == 0 || picture.height == 0 ||
      whole != static_cast<std::size_t>(picture.width) * picture.height) {
    return std::nullopt;
  }
  auto source = canvas::ImageSource::packed(canvas::PixelFormat::Rgba8,
                                            std::span(picture.pixels.data(), whole * 4),
                                            picture.width, picture.height);
  if (!source) return std::nullopt;
  auto image = canvas.create_image(source.value(), canvas::ImageFlags::None);
  if (!image) return std::nullopt;
  return image.value();
}

void draw(canvas::Canvas& canvas, canvas::ImageId image, kit::Point c, float s) {
  const float x = c.x - s / 2, y = c.y - s / 2;
  canvas::Path square;
  square.move_to(x, y);
  square.line_to(x, y + s);
  square.line_to(x + s, y + s);
  square.line_to(x + s, y);
  square.close();
  canvas.fill_path(square, canvas::Paint::image_tint(image, {x, y}, {s, s}, 0.0f, {1, 1, 1, 1}));
}

}  // namespace portraits

}  // namespace ui
