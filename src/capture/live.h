#pragma once
// Live screenshots and video of the game window, as the shell drives them: the capture hot
// keys, the per-frame hand-off, the reports that become notices and the recording badge.
// Releasing a capture finishes a recording that still runs and waits for every finishing
// thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "input/key.h"

namespace app {
struct App;
}
namespace frame {
class Frame;
}
namespace layers {
class Audio;
class Canvas;
}

namespace layers {

struct Report {
  enum class Kind : uint8_t {
    ScreenshotSaved = 0,
    ScreenshotFailed = 1,
    RecordingStarted = 2,
    RecordingFailed = 3,
    RenderingVideo = 4,
    VideoSaved = 5,
    VideoFailed = 6,
  };
  Kind kind = Kind::ScreenshotSaved;
  std::string text;  // the notice

  bool failed() const {
    return kind == Kind::ScreenshotFailed || kind == Kind::RecordingFailed ||
           kind == Kind::VideoFailed;
  }
};

enum class KeyAnswer : uint8_t { Screenshot, Toggled, Swallowed, NotHandled };

enum class BadgeState : uint8_t { Recording = 0, Rendering = 1 };

class Capture {
 public:
  virtual ~Capture() = default;

  // The hot keys; only NotHandled lets the key go further.
  virtual KeyAnswer process_key(bindkit::key::Key key, bool pressed, bool repeat) = 0;
  // Collects the reports of finished clips.
  virtual void update() = 0;
  // After each rendered frame: starts, feeds or stops a recording.
  virtual void after_frame(const gpu::Device& device, const gpu::Queue& queue,
                           const gpu::Texture& texture, gpu::TextureFormat format) = 0;
  // Per tick after the audio update; no audio front gives null.
  virtual void record_audio(Audio* audio) = 0;
  // An in-game screenshot rendered offscreen from the frame, as its report.
  virtual Report screenshot(const gpu::Device& device, const gpu::Queue& queue,
                            frame::Frame& frame, uint32_t width, uint32_t height,
                            const app::App& app) = 0;
  // Makes the recording badge's overlay on the frame's canvas once; its font, or none
  // when no badge can be drawn.
  virtual std::optional<std::size_t> make_overlay(Canvas& canvas) = 0;
  // The recording badge over the presented frame.
  virtual void draw_badge(std::size_t font, Canvas& canvas, const gpu::Queue& queue,
                          const gpu::Texture& target, BadgeState state, float seconds) = 0;

  void report(Report report) { reports.push_back(std::move(report)); }
  std::vector<Report> take_reports() { return std::exchange(reports, {}); }

  struct Recording {
    int64_t frames = 0;  // game ticks recorded so far
    int64_t start = 0;   // the tick it started at
  };

  bool left_ctrl = false;  // Ctrl held: the hot keys' modifier
  bool right_ctrl = false;
  bool pending_screenshot = false;  // taken at the next redraw
  std::optional<Recording> recording{};
  std::size_t finishing = 0;  // clips still being written
  std::vector<Report> reports{};
};

}  // namespace layers
