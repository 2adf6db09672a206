/*
 * Runs one game tick per pass of the event loop, on a clock passed in so that time can be faked.
 * AppState takes its windows from the factory in resumed(); until then window_event() and
 * about_to_wait() return at once. Afterwards each event passes the focus and resize handling on
 * its way to the game, and each pass ends with a tick. The game is given the nominal interval, not
 * the measured time, so a slow pass slows the game instead of lengthening its step.
 */
#include "shell/loop.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace loopkit {

void Clock::sleep_until(Instant when) {
  const Instant now = this->now();
  if (when > now) sleep_for(when - now);
}

namespace {

class SystemClock final : public Clock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

void Windows::insert(WindowData data) {
  // Copied first, because data is moved from in the next statement.
  const WindowId id = data.id;
  entries_.insert_or_assign(id, Entry{std::move(data), AppData{}});
}

// The pointer stays good while other windows come and go, until this entry is removed.
Windows::Entry* Windows::find(WindowId id) {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

const Windows::Entry* Windows::find(WindowId id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool Windows::remove(WindowId id) { return entries_.erase(id) > 0; }

std::vector<WindowId> Windows::ids() const {
  std::vector<WindowId> out;
  out.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) out.push_back(id);
  return out;
}

Duration tick_interval(uint64_t rate) {
  return Duration(static_cast<Duration::rep>(uint64_t{1'000'000'000} / rate));
}

float timestep_seconds(Duration interval) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(interval);
  const auto nanos = interval - seconds;
  return static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

AppState::AppState(Update& update, WindowInput& input, Duration interval, WindowFactory factory,
                   Clock& clock)
    : update_(update),
      input_(input),
      clock_(clock),
      interval_(interval),
      last_tick_(clock.now()),
      factory_(std::move(factory)) {}

void AppState::resumed(ActiveEventLoop& event_loop) {
  if (windows_ || !factory_) return;
  // Taken out before the call, so the factory runs at most once, even when it fails.
  WindowFactory factory = std::exchange(factory_, nullptr);
  std::optional<Windows> windows = factory(event_loop);
  if (!windows) {
    status_ = 1;
    event_loop.exit();
    return;
  }
  windows_ = std::move(windows);
  // Restarted here so that the time spent making windows does not count against the first tick.
  last_tick_ = clock_.now();
}

void AppState::window_event(ActiveEventLoop& event_loop, WindowId id, const WindowEvent& event) {
  if (!windows_) return;
  if (const auto* focus = std::get_if<Focused>(&event)) {
    if (focus->focused) {
      key_ignore_deadline_ = clock_.now() + kKeyIgnoreAfterFocus;
    } else {
      key_ignore_deadline_.reset();
    }
  }
  // The focus event itself still reaches the game; at exactly 50 ms keys pass again.
  if (is_keyboard_input(event) && key_ignore_deadline_ && clock_.now() < *key_ignore_deadline_) {
    return;
  }
  if (const auto* size = std::get_if<Resized>(&event)) {
    if (Windows::Entry* entry = windows_->find(id)) {
      WindowData& w = entry->data;
      w.config.width = std::max(size->width, uint32_t{1});
      // The size is kept even when there is no surface or device to configure.
      w.config.height = std::max(size->height, uint32_t{1});
      if (w.surface && w.device) w.surface.configure(w.device, w.config);
    }
  }
  input_.input(id, event, event_loop, app_data_, *windows_);
}

void AppState::about_to_wait(ActiveEventLoop& event_loop) {
  if (!windows_) return;
  update_.update(timestep_seconds(interval_));
  // Counts everything since the last tick, events included: after 10 ms of a 16.666666 ms
  // interval, 6.666666 ms are slept.
  const Duration elapsed = clock_.now() - last_tick_;
  if (elapsed < interval_) clock_.sleep_for(interval_ - elapsed);
  // ids() returns a copy, so the walk does not depend on the map staying unchanged.
  for (WindowId id : windows_->ids()) event_loop.request_redraw(id);
  // Read after the sleep, so a late pass is not made up by shorter ones.
  last_tick_ = clock_.now();
}

}  // namespace loopkit
