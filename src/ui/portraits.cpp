#include "ui/portraits.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "canvas/canvas.h"

namespace ui {

// One thread that renders the queued keys in order. It holds the worker alive itself, so
// that a cache dropped while a long render runs lets go of it without waiting.
struct Portraits::Worker {
  struct Job {
    std::string key;
    uint64_t ticket = 0;
  };
  struct Done {
    std::string key;
    uint64_t ticket = 0;
    std::optional<PortraitPixels> picture;
  };

  explicit Worker(PortraitRenderer renderer) : render(std::move(renderer)) {}

  static void run(std::shared_ptr<Worker> self) {
    std::unique_lock lock(self->mutex);
    for (;;) {
      self->wake.wait(lock, [&] { return self->stop || !self->queue.empty(); });
      if (self->stop) return;
      Job job = std::move(self->queue.front());
      self->queue.pop_front();
      self->busy = true;
      lock.unlock();
      std::optional<PortraitPixels> picture;
      try {
        picture = self->render(job.key, kPortraitSize);
      } catch (...) {
        // A render that throws (out of memory) is a failed portrait.
      }
      lock.lock();
      self->busy = false;
      self->done.push_back({std::move(job.key), job.ticket, std::move(picture)});
      self->idle.notify_all();
    }
  }

  PortraitRenderer render;
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<Job> queue;
  std::vector<Done> done;
  bool busy = false;
  bool stop = false;
  std::thread thread;
};

Portraits::Portraits(PortraitRenderer renderer, PortraitWork work) : renderer_(std::move(renderer)) {
  if (work == PortraitWork::Background && renderer_) {
    worker_ = std::make_shared<Worker>(renderer_);
    worker_->thread = std::thread(Worker::run, worker_);
  }
}

Portraits::Portraits(Portraits&& other) noexcept
    : renderer_(std::move(other.renderer_)),
      images_(std::move(other.images_)),
      pending_(std::move(other.pending_)),
      retired_(std::move(other.retired_)),
      tickets_(other.tickets_),
      worker_(std::move(other.worker_)) {}

Portraits& Portraits::operator=(Portraits&& other) noexcept {
  if (this != &other) {
    release();
    renderer_ = std::move(other.renderer_);
    images_ = std::move(other.images_);
    pending_ = std::move(other.pending_);
    retired_ = std::move(other.retired_);
    tickets_ = other.tickets_;
    worker_ = std::move(other.worker_);
  }
  return *this;
}

Portraits::~Portraits() { release(); }

void Portraits::release() {
  if (!worker_) return;
  bool busy = false;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->stop = true;
    worker_->queue.clear();
    busy = worker_->busy;
  }
  worker_->wake.notify_all();
  // An idle worker ends at once; a busy one finishes its render on its own and lets go.
  if (busy) {
    worker_->thread.detach();
  } else {
    worker_->thread.join();
  }
  worker_.reset();
}

void Portraits::load(canvas::Canvas& canvas, std::string_view key) {
  if (is_cached(key) || is_pending(key)) return;
  if (worker_) {
    const uint64_t ticket = ++tickets_;
    pending_.emplace(std::string(key), ticket);
    {
      std::lock_guard lock(worker_->mutex);
      worker_->queue.push_back({std::string(key), ticket});
    }
    worker_->wake.notify_one();
    return;
  }
  std::optional<canvas::ImageId> image;
  if (renderer_) {
    if (std::optional<PortraitPixels> picture = renderer_(key, kPortraitSize)) {
      image = portraits::upload(canvas, *picture);
    }
  }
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
  std::vector<Worker::Done> done;
  {
    std::lock_guard lock(worker_->mutex);
    done.swap(worker_->done);
  }
  for (Worker::Done& d : done) {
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
  if (worker_) {
    std::unique_lock lock(worker_->mutex);
    worker_->idle.wait(lock, [&] { return worker_->queue.empty() && !worker_->busy; });
  }
  collect(canvas);
}

void Portraits::forget(std::string_view key) {
  const std::string name(key);
  if (const auto found = images_.find(name); found != images_.end()) {
    if (found->second) retired_.push_back(*found->second);
    images_.erase(found);
  }
  if (pending_.erase(name) != 0 && worker_) {
    std::lock_guard lock(worker_->mutex);
    std::erase_if(worker_->queue, [&](const Worker::Job& job) { return job.key == name; });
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
  return found == images_.end() ? std::nullopt : found->second;
}
namespace portraits {

std::optional<canvas::ImageId> upload(canvas::Canvas& canvas, const PortraitPixels& picture) {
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
