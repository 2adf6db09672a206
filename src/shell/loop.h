#pragma once
// The fixed-rate application loop: one game tick per pass of the event loop, the window
// map with each window's GPU bundle, and the routing of window events to the game.
//
// The state below knows no window system: EventLoop (window.h) drives it from SDL's
// event queue, tests drive it directly with a fake clock and a fake event loop.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/gpu.h"
#include "shell/event.h"

struct SDL_Window;

namespace loopkit {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(Duration duration) = 0;
  void sleep_until(Instant when);
};

// The steady clock and the thread's own sleep.
Clock& system_clock();

// What the callbacks may ask of the running event loop.
class ActiveEventLoop {
 public:
  virtual ~ActiveEventLoop() = default;
  // The loop ends after the callback that asked returns.
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
  // The window gets one RedrawRequested before the next tick.
  virtual void request_redraw(WindowId id) = 0;
};

// One window and its GPU bundle. The window is destroyed only when the event loop ends,
// so GPU objects that outlive this record still find their context's window.
struct WindowData {
  std::shared_ptr<SDL_Window> window{};  // empty for windows without a system window (tests)
  WindowId id = 0;
  gpu::Surface surface{};
  gpu::Device device{};
  gpu::Queue queue{};
  gpu::SurfaceConfiguration config{};
};

// The per-window and per-call app data: empty in this program.
struct AppData {};

class Windows {
 public:
  struct Entry {
    WindowData data;
    AppData app{};
  };

  // Adds the window under its id, replacing an entry with the same id.
  void insert(WindowData data);
  Entry* find(WindowId id);
  const Entry* find(WindowId id) const;
  // False when there was no such window.
  bool remove(WindowId id);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  std::vector<WindowId> ids() const;

 private:
  std::map<WindowId, Entry> entries_;
};

// The tick interface.
class Update {
 public:
  virtual ~Update() = default;
  virtual void update(float timestep) = 0;
};

// The window-event interface. The game may change the windows (a close removes one).
class WindowInput {
 public:
  virtual ~WindowInput() = default;
  virtual void input(WindowId id, const WindowEvent& event, ActiveEventLoop& event_loop,
                     AppData& app_data, Windows& windows) = 0;
};

// Makes the windows at the first resume; none when they could not be made (the factory
// has reported why).
using WindowFactory = std::function<std::optional<Windows>(ActiveEventLoop&)>;

// Keyboard input is dropped for this long after a window gains focus.
inline constexpr Duration kKeyIgnoreAfterFocus = std::chrono::milliseconds(50);

// 1 s / rate by integer division of nanoseconds: 16,666,666 ns at 60, 0 above 10^9.
// The rate must be at least 1.
Duration tick_interval(uint64_t rate);
// Whole seconds plus nanoseconds / 10^9, as f32: 0.016666666 at 60 ticks a second.
float timestep_seconds(Duration interval);

// The handler of the event loop's callbacks.
class AppState {
 public:
  // The last tick is taken as now.
  AppState(Update& update, WindowInput& input, Duration interval, WindowFactory factory,
           Clock& clock);

  // The first call makes the windows; later calls do nothing. A factory that makes no
  // windows ends the loop with status 1.
  void resumed(ActiveEventLoop& event_loop);
  // Focus starts and ends the key-ignore time, keyboard input within it is dropped, a
  // resize reconfigures the surface (at least 1 x 1); the rest goes to the game.
  void window_event(ActiveEventLoop& event_loop, WindowId id, const WindowEvent& event);
  // One tick: update, sleep the rest of the interval, ask every window for a redraw.
  void about_to_wait(ActiveEventLoop& event_loop);

  // 0, or 1 after the windows could not be made.
  int status() const { return status_; }
  Duration interval() const { return interval_; }
  Instant last_tick() const { return last_tick_; }
  std::optional<Instant> key_ignore_deadline() const { return key_ignore_deadline_; }
  const std::optional<Windows>& windows() const { return windows_; }

 private:
  Update& update_;
  WindowInput& input_;
  Clock& clock_;
  Duration interval_;
  Instant last_tick_;
  std::optional<Instant> key_ignore_deadline_{};
  WindowFactory factory_;
  std::optional<Windows> windows_{};
  AppData app_data_{};
  int status_ = 0;
};

}  // namespace loopkit
