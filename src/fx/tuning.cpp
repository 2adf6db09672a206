/*
 * Holds the live strand settings behind a small menu that mouse, keys and menu actions edit, and
 * stages a steady ride to view them on. Input reaches the shared state through with_state or, in
 * handle_key, the lock itself. Edits from press, drag, step and configure go through set(), which
 * snaps a value to its row's steps and limits; Reset assigns the defaults directly. Save prints
 * the settings as command-line options and writes them to a file, leaving a toast for the panel
 * and a notice for take_toast.
 */
#include "fx/tuning.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "common/atomic_file.h"
#include "world/world.h"

namespace fx::tuning {

namespace {

constexpr float kRideStation = 400.0f;  // m along the North road
constexpr float kRideSpeed = 250.0f;    // m/s
constexpr int kRideTicks = 120;
constexpr float kRideMargin = 600.0f;  // m before the road's end the ride starts over
constexpr float kCoarse = 5.0f;        // steps per change with Shift held
constexpr float kRepeatDelay = 0.35f;  // s
constexpr float kRepeatRamp = 1.5f;    // s

// Minimum, maximum and step, in the order of the value rows, because range() uses the row's number
// as the index.
constexpr Range kRanges[] = {
    {1, 100, 1}, {0.3f, 5, 0.02f}, {0, 6, 0.05f}, {1, 8, 1}, {0, 1, 0.01f}, {0.1f, 20, 0.1f},
};

// Rounds to the step above `lo` and clamps; NaN gives `lo`.
float snap(float value, const Range& r) {
  // Steps are counted from the minimum: a length of 1.013 is 35.65 steps above 0.3, which rounds
  // to 36 and gives 1.02.
  const float snapped = std::round((value - r.min) / r.step) * r.step + r.min;
  return std::fmin(std::fmax(snapped, r.min), r.max);
}

std::size_t snap_count(float value, float max) {
  const float rounded = std::round(value - 1.0f) + 1.0f;
  // The limits are applied before the cast, since converting a negative or NaN float to an
  // unsigned type is undefined. NaN ends up as 1.
  return static_cast<std::size_t>(std::round(std::fmin(std::fmax(rounded, 1.0f), max)));
}

float field(Row row, const StrandSettings& s) {
  switch (row) {
    case Row::Strands: return static_cast<float>(s.strands);
    case Row::StrandLength: return s.length;
    case Row::StrandOffset: return s.offset;
    case Row::Segments: return static_cast<float>(s.segments);
    case Row::Stability: return s.stability;
    case Row::MotionSpeed: return s.motion;
    case Row::Reset:
    case Row::Save: break;
  }
  return 0;
}

void set_fraction(Tuning& t, Row row, float fraction) {
  const Range r = range(row);
  // A pointer beyond the slider's ends holds at the limit, and a NaN fraction counts as 0. Half
  // way on the strands row is 50.5, which set() turns into 51.
  t.settings = set(row, t.settings, r.min + (r.max - r.min) * std::fmin(std::fmax(fraction, 0.0f), 1.0f));
}

// One step of the selected value row up (+1) or down (-1), five with Shift; the toast goes.
void step(Tuning& t, int32_t direction) {
  if (!is_value(t.selected)) return;
  const float steps = static_cast<float>(direction) * (t.coarse ? kCoarse : 1.0f);
  // set() clamps, so stepping at a limit changes nothing. With Shift a strand length moves by 5 *
  // 0.02 = 0.1.
  t.settings = set(t.selected, t.settings, field(t.selected, t.settings) + range(t.selected).step * steps);
  t.toast.clear();
}

// The bike at the station along the North road, facing along it, the camera behind.
void put_on_ride(app::App& app, const world::roads::Road& road, float station) {
  const wayweave::road::RoadPoint p = road.point_at(station);
  const float heading = std::atan2(p.direction.y, p.direction.x);
  app.session.bike.position = p.position;
  app.session.bike.heading = heading;
  app.session.camera.yaw = heading;
}

std::string folder_path() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  // Without a readable working directory the bare file name has to do.
  return error ? std::string(kSaveFile) : (here / kSaveFile).string();
}

}  // namespace

// Relies on the value rows standing before Reset in the enum; a new value row also needs an entry
// in kRanges.
bool is_value(Row row) { return static_cast<uint8_t>(row) < static_cast<uint8_t>(Row::Reset); }

// Action rows get a default Range, so callers that divide by its step or span check is_value
// first.
Range range(Row row) { return is_value(row) ? kRanges[static_cast<uint8_t>(row)] : Range{}; }

// Returns a changed copy; action rows give the settings back as they were.
StrandSettings set(Row row, const StrandSettings& settings, float value) {
  StrandSettings s = settings;
  const Range r = range(row);
  switch (row) {
    case Row::Strands: s.strands = snap_count(value, r.max); break;
    case Row::StrandLength: s.length = snap(value, r); break;
    case Row::StrandOffset: s.offset = snap(value, r); break;
    case Row::Segments: s.segments = snap_count(value, r.max); break;
    case Row::Stability: s.stability = snap(value, r); break;
    case Row::MotionSpeed: s.motion = snap(value, r); break;
    case Row::Reset:
    case Row::Save: break;
  }
  return s;
}

StrandSettings StrandSettings::clamped(StrandSettings s) {
  // Reset and Save are visited too, but set() leaves the settings alone for them.
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = static_cast<Row>(i);
    s = set(row, s, field(row, s));
  }
  return s;
}

float ratio(Row row, const StrandSettings& settings) {
  if (!is_value(row)) return 0;
  const Range r = range(row);
  // The inverse of set_fraction: 51 strands give 50 / 99, about 0.505.
  return (field(row, settings) - r.min) / (r.max - r.min);
}

std::string value_text(Row row, const StrandSettings& s) {
  switch (row) {
    case Row::Strands: return fmt::format("{}", s.strands);
    case Row::StrandLength: return fmt::format("\u00d7{:.2f}", s.length);
    case Row::StrandOffset: return fmt::format("{:.2f}", s.offset);
    case Row::Segments: return fmt::format("{}", s.segments);
    case Row::Stability: return fmt::format("{:.2f}", s.stability);
    case Row::MotionSpeed: return fmt::format("\u00d7{:.2f}", s.motion);
    case Row::Reset:
    case Row::Save: break;
  }
  return {};
}

void configure(const StrandSettings& settings) {
  // Clamped on the way in, so settings from outside obey the same limits as edits made in the
  // menu.
  with_state([&](Tuning& t) { t.settings = StrandSettings::clamped(settings); });
}

StrandSettings current() {
  return with_state([](const Tuning& t) { return t.settings; });
}

void enable() {
  with_state([](Tuning& t) { t.enabled = t.open = true; });
}

void toggle() {
  with_state([](Tuning& t) {
    // Until enable() has been called the menu cannot be opened this way.
    if (!t.enabled) return;
    t.open = !t.open;
    // Ends a drag in progress, so a reopened panel does not go on moving the old slider.
    t.dragged = NO_ROW;
  });
}

void close() {
  with_state([](Tuning& t) {
    t.open = false;
    t.dragged = NO_ROW;
  });
}

bool enabled() {
  return with_state([](const Tuning& t) { return t.enabled; });
}

bool is_open() {
  return with_state([](const Tuning& t) { return t.open; });
}

bool dragging() {
  return with_state([](const Tuning& t) { return t.dragged != NO_ROW; });
}

std::optional<Panel> panel() {
  return with_state([](const Tuning& t) -> std::optional<Panel> {
    if (!t.open) return std::nullopt;
    return Panel{t.toast, t.settings, t.selected};
  });
}

void press(Row row, float fraction) {
  with_state([&](Tuning& t) {
    if (!t.open) return;
    t.selected = row;
    // Reset and Save act at once and start no drag.
    if (!is_value(row)) {
      t.activate(row);
      return;
    }
    // Remembers the row, so drag() keeps to it until release(), toggle() or close(), wherever the
    // pointer goes.
    t.dragged = static_cast<uint8_t>(row);
    set_fraction(t, row, fraction);
    t.toast.clear();
  });
}

void drag(float fraction) {
  with_state([&](Tuning& t) {
    // Movement without a press on a value row is ignored.
    if (t.dragged == NO_ROW) return;
    set_fraction(t, static_cast<Row>(t.dragged), fraction);
  });
}

void release() {
  with_state([](Tuning& t) { t.dragged = NO_ROW; });
}

void stage_ride(app::App& app) {
  (void)app.select(app::Item(app::ItemKind::FreeRoam));

  app::Session& session = app.session;
  put_on_ride(app, session.world.road(world::RoadId::North), kRideStation);

  app::RideInput input = app::RideInput::neutral();
  input.throttle = 1.0f;
  const std::vector<app::MenuAction> none;
  for (int i = 0; i < kRideTicks; ++i) {
    // Speed and heat are set before each of the 120 ticks, so changes an update makes to them do
    // not build up.
    session.bike.speed = kRideSpeed;
    session.bike.heat = 0.0f;
    (void)app.update(none, input, app::kTickSeconds);
  }
}

void keep_riding(app::App& app) {
  app::Bike& bike = app.session.bike;
  bike.heat = 0.0f;
  // Raises the speed to at least 250 but leaves a faster bike alone.
  bike.speed = std::fmax(bike.speed, kRideSpeed);
  const world::roads::Road road = app.session.world.road(world::RoadId::North);
  const wayweave::road::RoadPoint q = road.nearest(bike.position);
  // Within 600 m of the road's end the bike goes back to station 400.
  if (q.station > road.length() - kRideMargin) {
    put_on_ride(app, road, kRideStation);
    return;
  }
  // With the panel open the bike is put on the nearest road point and turned along it, so it
  // follows the road without steering. With the panel closed, position and heading are left alone
  // here.
  if (is_open()) {
    bike.position = q.position;
    bike.heading = std::atan2(q.direction.y, q.direction.x);
  }
}

std::string options_line(const StrandSettings& s) {
  // Two decimals are enough for the rows' steps, the finest being 0.01, so a snapped value is
  // written without loss.
  return fmt::format(
      "--strands {} --strand-length {:.2f} --strand-offset {:.2f} --strand-segments {} "
      "--strand-stability {:.2f} --strand-motion {:.2f}\n",
      s.strands, s.length, s.offset, s.segments, s.stability, s.motion);
}

void Tuning::activate(Row row) {
  if (row == Row::Reset) {
    settings = {};
    toast = "Defaults restored";
  } else if (row == Row::Save) {
    const std::string line = options_line(settings);
    // Printed and flushed before the file is tried, so the values are on stdout even if saving
    // fails.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    // Used just for the messages; the write itself takes the relative name.
    const std::string path = folder_path();
    // Written beside and renamed into place: a failed write leaves any old file whole.
    if (const std::error_code error = common::write_file_atomically(kSaveFile, line)) {
      toast = "Saving failed";
      notice = fmt::format("Saving {} failed: {}", path, error.message());
    } else {
      toast = fmt::format("Saved {}", kSaveFile);
      notice = fmt::format("Flame values saved to {}", path);
    }
  }
}

bool handle_key(Key key, bool pressed) {
  // Takes the lock itself instead of using with_state, because the F3 case has to let go of it
  // early.
  std::unique_lock guard(TUNING.lock);
  Tuning& t = TUNING.state;
  if (!t.enabled) return false;
  switch (key) {
    case Key::ShiftLeft:
    // Follows both press and release, even with the panel closed, and returns false so that Shift
    // is not reported as handled.
    case Key::ShiftRight: t.coarse = pressed; return false;
    case Key::F3:
      // toggle() goes through with_state on its own, so the lock held here is given up first.
      guard.unlock();
      if (pressed) toggle();
      // The release of F3 counts as handled too, though only the press toggles.
      return true;
    case Key::Digit0:
    case Key::Numpad0:
    case Key::F8:
      // With the panel closed, or on release, these keys are reported as not handled.
      if (!t.open || !pressed) return false;
      t.activate(key == Key::F8 ? Row::Save : Row::Reset);
      return true;
    case Key::Other: break;
  }
  return false;
}

void navigate(app::MenuAction action) {
  with_state([&](Tuning& t) {
    if (!t.open) return;
    const auto row = static_cast<uint8_t>(t.selected);
    switch (action) {
      case app::MenuAction::Previous:
        // The selection stops at the first and last rows and does not wrap around.
        if (row > 0) t.selected = static_cast<Row>(row - 1);
        break;
      case app::MenuAction::Next:
        if (std::size_t{row} + 1 < kRows) t.selected = static_cast<Row>(row + 1);
        break;
      case app::MenuAction::Left: step(t, -1); break;
      case app::MenuAction::Right: step(t, 1); break;
      case app::MenuAction::Confirm: t.activate(t.selected); break;
      default: break;
    }
  });
}

void hold(int32_t direction, float dt) {
  with_state([&](Tuning& t) {
    const int32_t d = t.open ? direction : 0;
    // A new direction, a release or a closed panel restarts the delay. The call that starts a hold
    // makes no step; a single step comes from navigate().
    if (d == 0 || d != t.held_direction) {
      t.held_direction = d;
      t.hold_time = 0;
      t.hold_fraction = 0;
      return;
    }
    t.hold_time += dt;
    const float f = t.hold_time - kRepeatDelay;
    // Nothing repeats during the first 0.35 s, nor on an action row.
    if (!(f > 0) || !is_value(t.selected)) return;
    const Range r = range(t.selected);
    // Steps per second, scaled to the row so that rows sweep at similar pace: 0.15 of the range
    // per second at first, 1.2 after another 1.5 s. For strands that is about 15 rising to 119.
    const float rate = (r.max - r.min) / r.step * (0.15f + 1.05f * std::fmin(f / kRepeatRamp, 1.0f));
    const float acc = dt * rate + t.hold_fraction;
    const float n = std::floor(acc);
    // Keeps the part of a step left over: at 15 steps per second and 1/60 s a call adds 0.25, so
    // about one call in four makes a step.
    t.hold_fraction = acc - n;
    // Past a whole range more steps change nothing.
    const float steps = std::fmin(n, (r.max - r.min) / r.step + 1.0f);
    for (float i = 0; i < steps; ++i) step(t, d);
  });
}

std::optional<std::string> take_toast() {
  // Hands the notice over once; the next call returns nothing until another save sets it.
  return with_state([](Tuning& t) { return std::exchange(t.notice, std::nullopt); });
}

}  // namespace fx::tuning
