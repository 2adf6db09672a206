#pragma once
// The portrait cache: a rider key maps to an optional canvas image, rendered and uploaded
// on first request. A failed render is remembered and never tried again, until the key is
// forgotten (its rider was replaced). Renders run inside the frame that asks, or on a worker
// thread while the frame draws without the picture.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "canvas/ids.h"
#include "common/job_thread.h"
#include "ui/kit.h"

namespace canvas {
class Canvas;
}

namespace ui {

// An RGBA picture, 8 bits a channel, row-major.
struct PortraitPixels {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Renders the head shot of the rider with that key at size x size pixels; none when the
// rider cannot be rendered. In the background it runs on the worker thread.
using PortraitRenderer = std::function<std::optional<PortraitPixels>(std::string_view key, uint32_t size)>;

inline constexpr uint32_t kPortraitSize = 256;

// Where renders run: inside the asking frame (the headless tools, whose pictures must not
// depend on timing), or on one worker thread, uploaded by a later frame (the game).
enum class PortraitWork { InFrame, Background };

class Portraits {
 public:
  // Without a renderer every portrait is none.
  explicit Portraits(PortraitRenderer renderer = {}, PortraitWork work = PortraitWork::InFrame);
  Portraits(Portraits&& other) noexcept;
  Portraits& operator=(Portraits&& other) noexcept;
  // Does not wait for a render under way.
  ~Portraits();

  // Renders, uploads and caches the key's portrait unless the key is cached already; in the
  // background it queues the render unless one of the key is queued.
  void load(canvas::Canvas& canvas, std::string_view key);
  // Loads the first key not yet cached; at most one per call, and none while a render is
  // queued in the background.
  void warm_one(canvas::Canvas& canvas, std::span<const std::string_view> keys);
  // Uploads what the worker has finished and deletes the images of forgotten keys.
  void collect(canvas::Canvas& canvas);
  // Waits for every queued render, then collects.
  void finish(canvas::Canvas& canvas);
  // Drops the key's portrait or failure and any render of it under way; the next load
  // renders it afresh.
  void forget(std::string_view key);

  bool is_cached(std::string_view key) const;
  // A render of the key is queued or running.
  bool is_pending(std::string_view key) const;
  std::optional<canvas::ImageId> image(std::string_view key) const;

 private:
  struct Job {
    std::string key;
    uint64_t ticket = 0;
  };
  struct Done {
    std::string key;
    uint64_t ticket = 0;
    std::optional<PortraitPixels> picture;
  };

  PortraitRenderer renderer_;
  std::unordered_map<std::string, std::optional<canvas::ImageId>> images_;
  std::unordered_map<std::string, uint64_t> pending_;  // key to the ticket of its render
  std::vector<canvas::ImageId> retired_;               // images of forgotten keys
  uint64_t tickets_ = 0;
  common::JobThread<Job, Done> worker_;  // in the background only
};

namespace portraits {

// The picture as a canvas image; none when its whole-pixel count is not width x height or
// the canvas refuses it.
std::optional<canvas::ImageId> upload(canvas::Canvas& canvas, const PortraitPixels& picture);
// Fills the square of side s centred on c with the image stretched over it.
void draw(canvas::Canvas& canvas, canvas::ImageId image, kit::Point c, float s);

}  // namespace portraits

}  // namespace ui
