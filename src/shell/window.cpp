/*
 * Opens an SDL window with a GPU surface and runs the event loop that feeds the game. run builds
 * an AppState and gives it to EventLoop::run, which translates SDL events, gathers redraw requests
 * and calls back into the state; the window itself is made through the callback to create_window.
 * EventLoop::create has to come first, since it starts SDL's video and opens the list where
 * released windows wait. That list is emptied when the loop's Video is destroyed.
 */
#include "shell/window.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <numeric>
#include <utility>

#include "common/sdllib.h"
#include "shell/sdl_events.h"

namespace loopkit {

namespace {

// Windows whose last handle is gone wait here, hidden, until the event loop ends: the GPU
// layer's contexts keep their window's pointer and may still use it while the game's GPU
// objects are released.
struct Retired {
  std::vector<SDL_Window*> windows;
  bool open = false;
  uint64_t generation = 0;  // one per EventLoop; SDL destroys an ended one's windows itself
};

// One list for the whole process, used without a lock, so window handles should be dropped on the
// loop's thread.
Retired& retired() {
  static Retired r;
  return r;
}

// The deleter remembers the generation in which the window was made. If a window of loop 1 is
// released while loop 2 is open, 1 differs from 2 and the pointer is left alone, because it no
// longer refers to a living window.
std::shared_ptr<SDL_Window> retiring_handle(SDL_Window* window) {
  const uint64_t generation = retired().generation;
  return std::shared_ptr<SDL_Window>(window, [generation](SDL_Window* w) {
    Retired& r = retired();
    if (!r.open || r.generation != generation) return;
    sdllib::sdl().SDL_HideWindow(w);
    r.windows.push_back(w);
  });
}

// SDL takes signed sizes, so a value such as 3000000000 is clamped to INT_MAX instead of turning
// negative.
int screen_size(uint32_t v) { return static_cast<int>(std::min<uint32_t>(v, INT_MAX)); }

// The window's drawable size in pixels, none without the window.
std::optional<Resized> drawable_size(WindowId id) {
  SDL_Window* window = sdllib::sdl().SDL_GetWindowFromID(id);
  if (!window) return std::nullopt;
  int width = 0, height = 0;
  sdllib::sdl().SDL_GL_GetDrawableSize(window, &width, &height);
  return Resized{static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0))};
}

std::optional<SDL_Rect> usable_bounds(int display) {
  SDL_Rect r{};
  if (sdllib::sdl().SDL_GetDisplayUsableBounds(display, &r) != 0 || r.w <= 0 || r.h <= 0) return std::nullopt;
  return r;
}

// Where a window of that size goes on the display: centred in its usable area when it
// had to be fitted, else where the window system puts it.
struct Placement {
  int x = SDL_WINDOWPOS_UNDEFINED, y = SDL_WINDOWPOS_UNDEFINED;
  int width = 0, height = 0;
};

Placement windowed_placement(int display, uint32_t width, uint32_t height) {
  Placement p{.width = screen_size(width), .height = screen_size(height)};
  const std::optional<SDL_Rect> usable = usable_bounds(display);
  if (!usable) return p;
  const WindowSize fitted = fit_window({width, height}, static_cast<uint32_t>(usable->w),
                                       static_cast<uint32_t>(usable->h));
  if (fitted.width == width && fitted.height == height) return p;
  p.width = screen_size(fitted.width);
  p.height = screen_size(fitted.height);
  // For 1600x900 on a usable area of 1366x728 at (0, 40), the fitted size is 1280x720, which puts
  // the window at x = 0 + 86 / 2 = 43 and y = 40 + 8 / 2 = 44.
  p.x = usable->x + (usable->w - p.width) / 2;
  p.y = usable->y + (usable->h - p.height) / 2;
  return p;
}

class SdlActive final : public ActiveEventLoop {
 public:
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }
  void request_redraw(WindowId id) override {
    // A window is listed once however often it asks, so several requests in one pass lead to a
    // single draw.
    if (std::find(redraws_.begin(), redraws_.end(), id) == redraws_.end()) redraws_.push_back(id);
  }
  bool redraw_pending() const { return !redraws_.empty(); }
  // Leaves an empty list behind, so a redraw requested while drawing waits for the next pass and
  // does not disturb the list being walked.
  std::vector<WindowId> take_redraws() { return std::exchange(redraws_, {}); }

 private:
  bool exiting_ = false;
  std::vector<WindowId> redraws_;
};

}  // namespace

struct EventLoop::Video {
  Video() {
    Retired& r = retired();
    r.open = true;
    ++r.generation;
  }
  // The waiting windows are destroyed while video is still running. Closing the list makes a
  // handle that outlives the loop do nothing when it is dropped.
  ~Video() {
    Retired& r = retired();
    for (SDL_Window* w : r.windows) sdllib::sdl().SDL_DestroyWindow(w);
    r.windows.clear();
    r.open = false;
    sdllib::sdl().SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  Video(const Video&) = delete;
  Video& operator=(const Video&) = delete;
};

gpu::Result<EventLoop> EventLoop::create() {
  std::string why;
  if (!sdllib::load(&why)) return gpu::Error{why};
  // Closing the last window is the game's to handle, not an SDL_QUIT of its own.
  sdllib::sdl().SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  if (sdllib::sdl().SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return gpu::Error{sdllib::sdl().SDL_GetError()};
  // Made only once the init has succeeded, so the quit in ~Video is always paired with an init.
  return EventLoop(std::make_shared<Video>());
}

EventLoop::~EventLoop() = default;

std::optional<std::string> EventLoop::run(AppState& state) {
  SdlActive active;
  SdlTranslator translator;
  // The size each window was last drawn at, from SDL's resize events or read from the
  // window before a redraw: a size change SDL made without an event (fullscreen without a
  // window manager) still reaches the surface.
  std::vector<std::pair<WindowId, Resized>> sizes;
  // Whether the size is new for the window; it is kept.
  const auto remember = [&](WindowId id, const Resized& size) {
    for (auto& [known, last] : sizes) {
      if (known != id) continue;
      const bool changed = last.width != size.width || last.height != size.height;
      last = size;
      return changed;
    }
    // A window seen for the first time counts as changed, so its first size is reported too.
    sizes.emplace_back(id, size);
    return true;
  };
  // Sends a Resized only when the size differs from the remembered one, so a change already
  // announced by an SDL event is not announced twice.
  const auto follow_size = [&](WindowId id) {
    const std::optional<Resized> now = drawable_size(id);
    if (now && remember(id, *now)) state.window_event(active, id, *now);
  };

  const auto dispatch = [&](const SDL_Event& e) {
    if (e.type == SDL_QUIT) return active.exit();
    for (SdlTranslator::Out& out : translator.translate(e)) {
      // One SDL event can yield several window events, and the handler of an earlier one may have
      // asked to exit.
      if (active.exiting()) return;
      if (std::holds_alternative<RedrawRequested>(out.event)) {
        active.request_redraw(out.id);
        continue;
      }
      // The result is ignored because an event's own Resized is passed on either way; recording it
      // keeps follow_size from repeating it.
      if (const auto* size = std::get_if<Resized>(&out.event)) remember(out.id, *size);
      state.window_event(active, out.id, out.event);
    }
  };

  state.resumed(active);
  bool first = true;
  while (!active.exiting()) {
    SDL_Event e;
    // Waiting is skipped on the first pass, so about_to_wait can run before any event arrives, and
    // while a redraw is pending, which would otherwise sit until the next event.
    if (!first && !active.redraw_pending()) {
      if (sdllib::sdl().SDL_WaitEvent(&e) == 0) return std::string(sdllib::sdl().SDL_GetError());
      dispatch(e);
    }
    first = false;
    while (!active.exiting() && sdllib::sdl().SDL_PollEvent(&e)) dispatch(e);
    for (WindowId id : active.take_redraws()) {
      if (active.exiting()) break;
      // The new size has to reach the state before the draw that uses it. Its handler may ask to
      // exit, hence the second check.
      follow_size(id);
      if (active.exiting()) break;
      state.window_event(active, id, RedrawRequested{});
    }
    if (active.exiting()) break;
    state.about_to_wait(active);
  }
  return std::nullopt;
}

gpu::Result<gpu::SurfaceConfiguration> linear_configuration(
    const std::optional<gpu::SurfaceConfiguration>& defaults,
    const std::vector<gpu::TextureFormat>& formats) {
  if (!defaults) return gpu::Error{"surface is not supported by the adapter"};
  gpu::SurfaceConfiguration config = *defaults;
  // Takes the first format in the surface's own order that is not sRGB; if there is none, the
  // default format stays.
  const auto linear = std::find_if(formats.begin(), formats.end(),
                                   [](gpu::TextureFormat f) { return !gpu::is_srgb(f); });
  if (linear != formats.end()) config.format = *linear;
  // Copies out of the window texture are how videos of the game are taken.
  config.usage = config.usage | gpu::TextureUsage::CopySrc;
  return config;
}

// On an early error return the window handle is dropped here, which hides the window and puts it
// on the retired list; on success it moves into the returned data.
gpu::Result<WindowData> gpu_bundle(std::shared_ptr<SDL_Window> window, WindowId id,
                                   uint32_t width, uint32_t height) {
  const gpu::Instance instance = gpu::Instance::create(gpu::InstanceDescriptor::from_env());
  gpu::Result<gpu::Surface> surface = instance.create_surface(window.get());
  if (!surface) return gpu::Error{surface.error()};
  gpu::Result<gpu::Adapter> adapter = instance.adapter_from_env(&*surface);
  if (!adapter) return gpu::Error{adapter.error()};
  gpu::Result<gpu::Device> device =
      adapter->request_device({.label = "", .required_limits = adapter->limits()});
  if (!device) return gpu::Error{device.error()};

  // A surface cannot be configured with a zero side, so an empty drawable is treated as one pixel.
  width = std::max(width, uint32_t{1});
  height = std::max(height, uint32_t{1});
  gpu::Result<gpu::SurfaceConfiguration> config =
      linear_configuration(surface->default_configuration(*adapter, width, height),
                           surface->capabilities(*adapter).formats);
  if (!config) return gpu::Error{config.error()};
  surface->configure(*device, *config);

  WindowData data;
  data.window = std::move(window);
  data.id = id;
  data.surface = *surface;
  data.device = *device;
  data.queue = device->queue();
  data.config = *config;
  return data;
}

gpu::Result<WindowData> window_data(ActiveEventLoop&, const WindowAttributes& attributes) {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
  Placement place = windowed_placement(0, attributes.width, attributes.height);
  if (attributes.fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The window itself covers the monitor too, for window systems without a manager
    // that would make it fullscreen.
    SDL_Rect bounds{};
    if (sdllib::sdl().SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
      // If the bounds can't be read, the windowed placement stays and the flag alone asks for
      // fullscreen.
      place = {bounds.x, bounds.y, bounds.w, bounds.h};
    }
  }
  SDL_Window* raw = sdllib::sdl().SDL_CreateWindow(attributes.title.c_str(), place.x, place.y,
                                                   place.width, place.height, flags);
  if (!raw) return gpu::Error{sdllib::sdl().SDL_GetError()};
  std::shared_ptr<SDL_Window> window = retiring_handle(raw);
  int width = 0;
  int height = 0;
  // The surface follows the size SDL really gave the window, which may differ from the one asked
  // for.
  sdllib::sdl().SDL_GL_GetDrawableSize(raw, &width, &height);
  // The id is read through raw because window is moved from in this same call, and the order in
  // which arguments are evaluated is not fixed.
  return gpu_bundle(std::move(window), sdllib::sdl().SDL_GetWindowID(raw), static_cast<uint32_t>(std::max(width, 0)),
                    static_cast<uint32_t>(std::max(height, 0)));
}

std::optional<Windows> create_window(ActiveEventLoop& event_loop, uint32_t width, uint32_t height,
                                     bool fullscreen) {
  WindowAttributes attributes;
  attributes.width = width;
  attributes.height = height;
  attributes.fullscreen = fullscreen;
  gpu::Result<WindowData> data = window_data(event_loop, attributes);
  if (!data) {
    std::fprintf(stderr, "Error: creating the window: %s\n", data.error().c_str());
    return std::nullopt;
  }
  Windows windows;
  windows.insert(std::move(data).value());
  return windows;
}

WindowSize fit_window(WindowSize wanted, uint32_t usable_width, uint32_t usable_height) {
  if (wanted.width <= usable_width && wanted.height <= usable_height) return wanted;
  // A zero side would reduce to a zero aspect and cause a division by zero below.
  if (wanted.width == 0 || wanted.height == 0) return wanted;
  // The largest whole multiple of the reduced aspect that fits, never larger than wanted.
  const uint32_t g = std::gcd(wanted.width, wanted.height);
  const uint32_t aw = wanted.width / g, ah = wanted.height / g;
  // For 1600x900 in 1366x728, g is 100 and the aspect 16x9, so k = min(85, 80, 100) = 80 and the
  // result is 1280x720. The ratio is kept exactly, so a coarse aspect shrinks in big steps:
  // 1366x768 in 1280x720 reduces to 683x384 with k = 1. The lower bound of 1 prevents an empty
  // window, but the result may then exceed the usable area.
  const uint32_t k = std::max(std::min({usable_width / aw, usable_height / ah, g}), uint32_t{1});
  return {aw * k, ah * k};
}

void set_fullscreen(const WindowData& window, bool fullscreen) {
  SDL_Window* w = window.window.get();
  if (!w) return;
  const sdllib::Functions& sdl = sdllib::sdl();
  // SDL reports a failed lookup as a negative index, which falls back to display 0.
  const int display = std::max(sdl.SDL_GetWindowDisplayIndex(w), 0);
  if (fullscreen) {
    // Covering the monitor first keeps the picture whole where no window manager acts on
    // the fullscreen request.
    SDL_Rect bounds{};
    if (sdl.SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
      sdl.SDL_SetWindowPosition(w, bounds.x, bounds.y);
      sdl.SDL_SetWindowSize(w, bounds.w, bounds.h);
    }
    sdl.SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  // Fullscreen is left first so that the size and position below apply to the ordinary window.
  sdl.SDL_SetWindowFullscreen(w, 0);
  // The window returns to the default size of WindowAttributes, not to the size it had before
  // going fullscreen.
  WindowAttributes defaults;
  Placement place = windowed_placement(display, defaults.width, defaults.height);
  sdl.SDL_SetWindowSize(w, place.width, place.height);
  // An undefined x means the size needed no fitting. The window is then centred on its current
  // display, since it still sits where fullscreen put it.
  if (place.x == SDL_WINDOWPOS_UNDEFINED) place.x = place.y = SDL_WINDOWPOS_CENTERED_DISPLAY(display);
  sdl.SDL_SetWindowPosition(w, place.x, place.y);
}

int run(Update& update, WindowInput& input, EventLoop& event_loop, uint64_t rate, bool fullscreen,
        Clock& clock) {
  if (rate == 0) {
    std::fprintf(stderr, "Error: the tick rate must be at least 1\n");
    return 1;
  }
  AppState state(
      update, input, tick_interval(rate),
      [fullscreen](ActiveEventLoop& loop) { return create_window(loop, 1600, 900, fullscreen); },
      clock);
  if (std::optional<std::string> error = event_loop.run(state)) {
    std::fprintf(stderr, "Error: running the event loop: %s\n", error->c_str());
    return 1;
  }
  return state.status();
}

}  // namespace loopkit
