#include "fx/tuning.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "app/app.h"
#include "world/world.h"

namespace fx::tuning {

namespace {

constexpr float kRideStation = 400.0f;  // m along the North road
constexpr float kRideSpeed = 250.0f;    // m/s
constexpr int kRideTicks = 120;

constexpr Range kRanges[] = {
    {1, 100, 1}, {0.3f, 5, 0.02f}, {0, 6, 0.05f}, {1, 8, 1}, {0, 1, 0.01f}, {0.1f, 20, 0.1f},
};

// Rounds to the step above `lo` and clamps; NaN gives `lo`.
float snap(float value, const Range& r) {
  const float snapped = std::round((value - r.min) / r.step) * r.step + r.min;
  return std::fmin(std::fmax(snapped, r.min), r.max);
}

std::size_t snap_count(float value, float max) {
  const float rounded = std::round(value - 1.0f) + 1.0f;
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
  t.settings = set(row, t.settings, r.min + (r.max - r.min) * std::fmin(std::fmax(fraction, 0.0f), 1.0f));
}

}  // namespace

bool is_value(Row row) { return static_cast<uint8_t>(row) < static_cast<uint8_t>(Row::Reset); }

Range range(Row row) { return is_value(row) ? kRanges[static_cast<uint8_t>(row)] : Range{}; }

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
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto row = static_cast<Row>(i);
    s = set(row, s, field(row, s));
  }
  return s;
}

float ratio(Row row, const StrandSettings& settings) {
  if (!is_value(row)) return 0;
  const Range r = range(row);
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
    if (!t.enabled) return;
    t.open = !t.open;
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
    if (!is_value(row)) return;
    t.dragged = static_cast<uint8_t>(row);
    set_fraction(t, row, fraction);
    t.toast.clear();
  });
}

void drag(float fraction) {
  with_state([&](Tuning& t) {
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
  const world::roads::Road road = session.world.road(world::RoadId::North);
  const wayweave::road::RoadPoint p = road.point_at(kRideStation);
  const float heading = std::atan2(p.direction.y, p.direction.x);
  session.bike.position = p.position;
  session.bike.heading = heading;
  session.camera.yaw = heading;

  app::RideInput input = app::RideInput::neutral();
  input.throttle = 1.0f;
  const std::vector<app::MenuAction> none;
  for (int i = 0; i < kRideTicks; ++i) {
    session.bike.speed = kRideSpeed;
    session.bike.heat = 0.0f;
    (void)app.update(none, input, app::kTickSeconds);
  }
}

}  // namespace fx::tuning
