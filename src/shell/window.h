#pragma once
// The SDL side of the application loop: the event loop over SDL's event queue, the game
// window and its GPU bring-up, and loopkit::run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "shell/loop.h"

namespace loopkit {

// SDL's video and events. Windows made while it exists are destroyed when it ends, so it
// must outlive every GPU object made for them.
class EventLoop {
 public:
  // Error text when SDL's video cannot start.
  static gpu::Result<EventLoop> create();

  EventLoop(EventLoop&&) noexcept = default;
  EventLoop& operator=(EventLoop&&) noexcept = default;
  ~EventLoop();

  // Calls the state's callbacks until a callback asks the loop to exit: resumed once,
  // then per pass the queued window events, the redraws asked for and about to wait. It
  // waits for the next event only when no redraw is pending. Error text when SDL's queue
  // fails.
  std::optional<std::string> run(AppState& state);

 private:
  struct Video;
  explicit EventLoop(std::shared_ptr<Video> video) : video_(std::move(video)) {}
  std::shared_ptr<Video> video_;
};

struct WindowAttributes {
  std::string title = "Dovr Dirova";
  // Inner size in pixels; on a display whose usable area is smaller, the largest size of
  // the same aspect that fits, centred.
  uint32_t width = 1600;
  uint32_t height = 900;
  bool fullscreen = false;  // borderless fullscreen on the current monitor
};

// The window, its surface, adapter (DOVR_GPU_* variables, see gpu.h), device and queue,
// and the surface configured to the window's size.
gpu::Result<WindowData> window_data(ActiveEventLoop& event_loop, const WindowAttributes& attributes);

// The GPU half of window_data for a window that exists (`window` may be null with the
// fake backend): `width` and `height` are raised to at least 1.
gpu::Result<WindowData> gpu_bundle(std::shared_ptr<SDL_Window> window, WindowId id,
                                   uint32_t width, uint32_t height);

// The surface's default configuration with its first format that is not sRGB (the first
// format when all are); "surface is not supported by the adapter" without one.
gpu::Result<gpu::SurfaceConfiguration> linear_configuration(
    const std::optional<gpu::SurfaceConfiguration>& defaults,
    const std::vector<gpu::TextureFormat>& formats);

// The game window "Dovr Dirova" of that size as the only entry; on failure prints
// "Error: creating the window: <error>" and gives none.
std::optional<Windows> create_window(ActiveEventLoop& event_loop, uint32_t width, uint32_t height,
                                     bool fullscreen);

struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The window for a usable display area: `wanted` where it fits, else the largest size of
// the same aspect that does (whole multiples of the reduced ratio, at least one).
WindowSize fit_window(WindowSize wanted, uint32_t usable_width, uint32_t usable_height);

// Borderless fullscreen on the window's current monitor, or windowed at the game's window
// size fitted to the monitor.
void set_fullscreen(const WindowData& window, bool fullscreen);

// Runs the game at `rate` ticks a second (at least 1) in a 1600 x 900 window (fitted to
// the display) until the loop exits. Status 1 when the window, its GPU device or the event queue failed (each
// reported on standard error), else 0.
int run(Update& update, WindowInput& input, EventLoop& event_loop, uint64_t rate, bool fullscreen,
        Clock& clock = system_clock());

template <class Game>
int run(Game& game, EventLoop& event_loop, uint64_t rate, bool fullscreen) {
  return run(static_cast<Update&>(game), static_cast<WindowInput&>(game), event_loop, rate,
             fullscreen);
}

}  // namespace loopkit
