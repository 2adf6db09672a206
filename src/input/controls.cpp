/*
 * Turns key, mouse, pointer and gamepad events into one input state per frame and answers binding
 * queries from it. Events fill held sets, which last across frames, and edge sets, which
 * end_frame() clears or advances. Gamepad events come in through update(), while buttons and
 * analog values are read from the backend at query time. A query resolves each bound source
 * through std::visit, and the combine methods merge the results of one action. The order is
 * update(), then the queries, then end_frame(). Gamepads are addressed by slot, their index in
 * gamepads_, so a slot can change its gamepad after a disconnection.
 */
#include "input/controls.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/numeric.h"

namespace bindkit {

namespace {

GamepadState new_gamepad(GamepadId id) {
  GamepadState s;
  s.id = id;
  return s;
}

// Joins several lambdas into one callable with an overload for each, so std::visit picks the
// branch by the alternative's type. An alternative that no lambda accepts fails to compile, which
// catches a new source kind that is not resolved here.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

constexpr std::array<GamepadButton, 4> kDPad = {GamepadButton::DPadUp, GamepadButton::DPadDown,
                                                GamepadButton::DPadLeft, GamepadButton::DPadRight};

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// 0 inside the dead zone, then rescaled so that the zone's edge reads 0 and full reads 1.
float axial_dead_zone(float v, float d) {
  // With d = 0.15, 0.575 gives (0.575 - 0.15) / 0.85 = 0.5, and -0.575 gives -0.5 as copysign puts
  // the sign back. Without the rescaling the result would jump from 0 to 0.15 at the edge of the
  // zone.
  const float a = std::fabs(v);
  if (a <= d) return 0.0f;
  return std::copysign(1.0f, v) * (a - d) / (1.0f - d);
}

// Combines a modifier m and a key k read in the same frame. The chord goes down when the second of
// the two arrives, in either order, and only while both are held.
ButtonState chord(ButtonState m, ButtonState k) {
  ButtonState s;
  s.held = m.held && k.held;
  s.pressed = m.held && k.held && (m.pressed || k.pressed);
  // The chord ends when one part is released while the other is still held, or when both are
  // released in the same frame. A part released on its own, with the other one idle, gives
  // nothing.
  s.released = (k.released && (m.held || m.released)) || (k.held && m.released);
  return s;
}

// Press: held, plus an edge if it was not held. Release: an edge only if it was held.
template <class Set, class T>
void record(Set& held, Set& pressed, Set& released, T value, bool down) {
  if (down) {
    // insert() reports false for a value already held, so a repeated press adds no edge. The edges
    // are plain sets: two clicks within one frame leave one entry, unlike keys, whose further
    // edges wait in TickEdges.
    if (held.insert(value).second) pressed.insert(value);
  } else if (held.erase(value) > 0) {
    released.insert(value);
  }
}

}  // namespace

Vec2 clamp_magnitude(Vec2 v) {
  const float m = length(v);
  if (m > 1.0f) return {v.x / m, v.y / m};
  return v;
}

// A null backend is valid and means no gamepad context: update() and rumble() return early and
// live_pad() finds nothing.
Controls::Controls(std::unique_ptr<GamepadBackend> backend, float dead_zone)
    : backend_(std::move(backend)), dead_zone_(dead_zone) {}

Controls::Controls() : Controls(with_deadzone(DEFAULT_DEAD_ZONE)) {}

Controls Controls::with_deadzone(float dead_zone) { return with_starter(&start_platform_gamepads, dead_zone); }

Controls Controls::without_gamepad() { return Controls(nullptr, DEFAULT_DEAD_ZONE); }

Controls Controls::with_starter(common::FunctionRef<GamepadStartup()> start, float dead_zone) {
  std::unique_ptr<GamepadBackend> backend;
  // The starter may throw any type, so all are caught. After either kind of failure backend stays
  // null and construction goes on, which keeps keyboard and mouse input working.
  try {
    GamepadStartup started = start();
    if (started.backend) {
      backend = std::move(started.backend);
    } else {
      std::cerr << "gamepad support is unavailable: the gamepad library failed to initialise: "
                << started.error << '\n';
    }
  } catch (...) {
    std::cerr << "gamepad support is unavailable: the gamepad library failed abruptly during start-up\n";
  }
  return Controls(std::move(backend), dead_zone);
}

Controls Controls::with_backend(std::unique_ptr<GamepadBackend> backend, float dead_zone) {
  return Controls(std::move(backend), dead_zone);
}

Controls::Controls(Controls&&) noexcept = default;
Controls& Controls::operator=(Controls&&) noexcept = default;
Controls::~Controls() = default;

void Controls::handle_key(key::Key key, bool pressed) {
  if (pressed) {
    // The held set filters the events: only a change of state reaches key_edges_, so presses and
    // releases of one key alternate there.
    if (held_keys_.insert(key)) key_edges_.press(key);
  } else if (held_keys_.erase(key)) {
    key_edges_.release(key);
  }
}

void Controls::handle_mouse_button(MouseButton button, bool pressed) {
  record(held_mouse_, pressed_mouse_, released_mouse_, button, pressed);
}

void Controls::handle_mouse_motion(Vec2 delta) {
  mouse_motion_.x += delta.x;
  mouse_motion_.y += delta.y;
}

// Null for an unknown id. The pointer leads into gamepads_ and may dangle once an element is added
// or erased, so it must be used at once and not kept.
GamepadState* Controls::state_of(GamepadId id) {
  for (GamepadState& s : gamepads_)
    if (s.id == id) return &s;
  return nullptr;
}

void Controls::apply(const GamepadEvent& event) {
  using Kind = GamepadEvent::Kind;
  switch (event.kind) {
    case Kind::ButtonPressed:
      // Only the edge is recorded; gamepad_button() asks the backend whether the button is held.
      // An event for an id without a state is dropped.
      if (GamepadState* s = state_of(event.id)) s->edges.press(event.button);
      break;
    case Kind::ButtonReleased:
      if (GamepadState* s = state_of(event.id)) s->edges.release(event.button);
      break;
    case Kind::AxisChanged: {
      if (event.axis != EventAxis::DPadX && event.axis != EventAxis::DPadY) break;
      GamepadState* s = state_of(event.id);
      if (!s) break;
      const bool x = event.axis == EventAxis::DPadX;
      // One axis drives two opposite directions, each with its own inclusive bound: DPadX at -0.5
      // holds DPadLeft, at 0.49 neither. A jump from 1 to -1 in one event presses DPadLeft and
      // releases DPadRight.
      const std::pair<GamepadButton, bool> directions[2] = {
          {x ? GamepadButton::DPadLeft : GamepadButton::DPadDown, event.value <= -0.5f},
          {x ? GamepadButton::DPadRight : GamepadButton::DPadUp, event.value >= 0.5f},
      };
      for (const auto& [button, held] : directions) {
        // axis_dpad_held remembers what was down, so only a change makes an edge: 0.6 followed by
        // 0.9 presses the direction once.
        if (held && !s->axis_dpad_held.contains(button)) {
          s->axis_dpad_held.insert(button);
          s->edges.press(button);
        } else if (!held && s->axis_dpad_held.erase(button)) {
          s->edges.release(button);
        }
      }
      break;
    }
    case Kind::Connected:
      if (!state_of(event.id)) gamepads_.push_back(new_gamepad(event.id));
      break;
    case Kind::Disconnected:
      // Later gamepads move down one slot, and the removed one's edges go with it.
      std::erase_if(gamepads_, [&](const GamepadState& s) { return s.id == event.id; });
      break;
    case Kind::Other:
      break;
  }
}

void Controls::update() {
  if (!backend_) return;
  std::vector<GamepadEvent> events;
  while (std::optional<GamepadEvent> event = backend_->next_event()) events.push_back(*event);
  // Applied in arrival order, so a button event ahead of its gamepad's connection event finds no
  // state. The loop below must come after this one, as it adds only what is still missing.
  for (const GamepadEvent& event : events) apply(event);
  // Gamepads connected before the library started send no connection event.
  for (GamepadId id : backend_->gamepads())
    if (!state_of(id)) gamepads_.push_back(new_gamepad(id));
}

void Controls::end_frame() {
  // Held sets and active pointers stay. Key and gamepad edges advance instead of being cleared, so
  // that waiting presses show up next frame.
  key_edges_.next_tick();
  pressed_mouse_.clear();
  released_mouse_.clear();
  pointers_added_.clear();
  pointers_removed_.clear();
  mouse_motion_ = {};
  for (GamepadState& s : gamepads_) s.edges.next_tick();
}

std::optional<GamepadId> Controls::live_pad(std::size_t slot) const {
  if (!backend_ || slot >= gamepads_.size()) return std::nullopt;
  const GamepadId id = gamepads_[slot].id;
  // The backend is asked on each call, so a gamepad that has gone reads idle even before update()
  // takes its disconnection event.
  if (!backend_->connected(id)) return std::nullopt;
  return id;
}

// Needs a backend and does not check for one; callers first get the id from live_pad(), which
// returns one only when backend_ is set.
float Controls::raw_axis(GamepadId id, GamepadAxis axis) const { return backend_->value(id, axis); }

ButtonState Controls::gamepad_button(std::size_t slot, GamepadButton button) const {
  if (slot >= gamepads_.size()) return {};
  const GamepadState& s = gamepads_[slot];
  const std::optional<GamepadId> id = live_pad(slot);
  ButtonState state;
  // The backend's button state needs a live gamepad; the directions derived from d-pad axis events
  // do not, and they count until the state is removed.
  state.held = (id && backend_->pressed(*id, button)) || s.axis_dpad_held.contains(button);
  state.pressed = s.edges.pressed().contains(button);
  state.released = s.edges.released().contains(button);
  return state;
}

float Controls::gamepad_axis(std::size_t slot, GamepadAxis axis) const {
  const std::optional<GamepadId> id = live_pad(slot);
  if (!id) return 0.0f;
  return axial_dead_zone(raw_axis(*id, axis), dead_zone_);
}

Vec2 Controls::gamepad_stick(std::size_t slot, bool right) const {
  const std::optional<GamepadId> id = live_pad(slot);
  if (!id) return {};
  const float x = raw_axis(*id, right ? GamepadAxis::RightX : GamepadAxis::LeftX);
  const float y = -raw_axis(*id, right ? GamepadAxis::RightY : GamepadAxis::LeftY);
  const float m = length({x, y});
  const float d = dead_zone_;
  if (m <= d) return {};
  // Scales the length and keeps the direction. With d = 0.15 a length of 0.575 becomes 0.5. A
  // corner such as (1, 1), length about 1.414, becomes about 1.487 and is then cut to 1.
  const float k = ((m - d) / (1.0f - d)) / m;
  return clamp_magnitude({x * k, y * k});
}

float Controls::gamepad_button_axis(std::size_t slot, GamepadButton negative, GamepadButton positive) const {
  const std::optional<GamepadId> id = live_pad(slot);
  if (!id) return 0.0f;
  return (backend_->pressed(*id, positive) ? 1.0f : 0.0f) - (backend_->pressed(*id, negative) ? 1.0f : 0.0f);
}

ButtonState Controls::key_state(key::Key key) const {
  return {held_keys_.contains(key), key_edges_.pressed().contains(key), key_edges_.released().contains(key)};
}

float Controls::resolve_axis(const AxisSource& source) const {
  return std::visit(
      Overloaded{
          [&](const AxisSource::Keys& s) {
            return (held_keys_.contains(s.positive) ? 1.0f : 0.0f) - (held_keys_.contains(s.negative) ? 1.0f : 0.0f);
          },
          [&](const AxisSource::PadButtons& s) { return gamepad_button_axis(s.slot, s.negative, s.positive); },
          [&](const AxisSource::PadAxis& s) { return gamepad_axis(s.slot, s.axis); },
      },
      source.value);
}

Vec2 Controls::resolve_stick(const StickSource& source) const {
  return std::visit(
      Overloaded{
          [&](const StickSource::Keys& s) {
            const auto held = [&](key::Key k) { return held_keys_.contains(k) ? 1.0f : 0.0f; };
            const float x = held(s.right) - held(s.left);
            const float y = held(s.down) - held(s.up);
            // Dividing by at least 1 keeps a single direction at full length, brings the diagonal
            // (1, 1) to about (0.707, 0.707), and avoids 0 / 0 with no key down.
            const float m = std::fmax(length({x, y}), 1.0f);
            return Vec2{x / m, y / m};
          },
          [&](const StickSource::PadButtons& s) {
            // The up button is passed as the negative one, so y points down as in the other stick
            // sources.
            return clamp_magnitude({gamepad_button_axis(s.slot, s.left, s.right),
                                    gamepad_button_axis(s.slot, s.up, s.down)});
          },
          [&](const StickSource::PadStick& s) { return gamepad_stick(s.slot, s.stick == GamepadStick::Right); },
          [&](const StickSource::Mouse&) {
            // With a scale of 0.01 a motion of 50 along one axis gives 0.5, and 100 or more gives
            // full deflection.
            return clamp_magnitude({mouse_motion_.x * mouse_scale_, mouse_motion_.y * mouse_scale_});
          },
      },
      source.value);
}

ButtonState Controls::resolve_button(const ButtonSource& source) const {
  return std::visit(
      Overloaded{
          [&](const ButtonSource::Key& s) { return key_state(s.key); },
          [&](const ButtonSource::PadButton& s) { return gamepad_button(s.slot, s.button); },
          [&](const ButtonSource::Mouse& s) {
            return ButtonState{held_mouse_.contains(s.button), pressed_mouse_.contains(s.button),
                               released_mouse_.contains(s.button)};
          },
          [&](const ButtonSource::KeyChord& s) { return chord(key_state(s.modifier), key_state(s.key)); },
          [&](const ButtonSource::PadChord& s) {
            return chord(gamepad_button(s.slot, s.modifier), gamepad_button(s.slot, s.button));
          },
      },
      source.value);
}

float Controls::combine_axes(std::span<const AxisSource> sources) const {
  // Clamped once after the loop, so the order of the sources does not matter: 1, 1 and -1 give 1,
  // whereas clamping at each step would give 0.
  float sum = 0.0f;
  for (const AxisSource& s : sources) sum += resolve_axis(s);
  return std::clamp(sum, -1.0f, 1.0f);
}

Vec2 Controls::combine_sticks(std::span<const StickSource> sources) const {
  Vec2 sum;
  for (const StickSource& s : sources) {
    const Vec2 v = resolve_stick(s);
    sum.x += v.x;
    sum.y += v.y;
  }
  return clamp_magnitude(sum);
}

ButtonState Controls::combine_buttons(std::span<const ButtonSource> sources) const {
  // The flags are merged one by one, so an action can read held and released together when one
  // source is let go while another stays down.
  ButtonState any;
  for (const ButtonSource& s : sources) {
    const ButtonState b = resolve_button(s);
    any.held = any.held || b.held;
    any.pressed = any.pressed || b.pressed;
    any.released = any.released || b.released;
  }
  return any;
}

StandardInput Controls::standard(const StandardBindings& bindings) const {
  return {stick(bindings, StandardAction::Stick), axis(bindings, StandardAction::Axis),
          button(bindings, StandardAction::Button)};
}

std::optional<ButtonSource> Controls::detect_pressed() const {
  // Keyboard, then mouse, then gamepads by slot. Only press edges count, so an input held since an
  // earlier frame is not reported.
  if (const std::optional<key::Key> k = key_edges_.pressed().first()) return ButtonSource::Key{*k};
  if (!pressed_mouse_.empty()) return ButtonSource::Mouse{*pressed_mouse_.begin()};
  for (std::size_t slot = 0; slot < gamepads_.size(); ++slot)
    if (const std::optional<GamepadButton> b = gamepads_[slot].edges.pressed().first())
      return ButtonSource::PadButton{slot, *b};
  return std::nullopt;
}

std::optional<StickSource> Controls::detect_stick() const {
  for (std::size_t slot = 0; slot < gamepads_.size(); ++slot) {
    // The value is already rescaled, so at a dead zone of 0.15 the raw length must reach 0.575.
    if (length(gamepad_stick(slot, false)) >= 0.5f) return StickSource::PadStick{slot, GamepadStick::Left};
    if (length(gamepad_stick(slot, true)) >= 0.5f) return StickSource::PadStick{slot, GamepadStick::Right};
    for (GamepadButton b : kDPad)
      if (gamepad_button(slot, b).held)
        return StickSource::PadButtons{slot, GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                                       GamepadButton::DPadRight};
  }
  return std::nullopt;
}

std::optional<AxisSource> Controls::detect_axis() const {
  const float d = dead_zone_;
  for (std::size_t slot = 0; slot < gamepads_.size(); ++slot) {
    const std::optional<GamepadId> id = live_pad(slot);
    if (!id) continue;
    for (std::size_t i = 0; i < GAMEPAD_AXIS_COUNT; ++i) {
      const auto axis = static_cast<GamepadAxis>(i);
      const float a = std::fabs(raw_axis(*id, axis));
      if (a > d && (a - d) / (1.0f - d) >= 0.5f) return AxisSource::PadAxis{slot, axis};
    }
  }
  return std::nullopt;
}

std::optional<ButtonSource> Controls::detect_chord() const {
  const ByteSet<key::Key>& pressed_keys = key_edges_.pressed();
  if (const std::optional<key::Key> k = pressed_keys.first()) {
    std::optional<key::Key> modifier;
    held_keys_.for_each([&](key::Key held) {
      // for_each cannot stop early, so testing modifier keeps the first match. Keys pressed in
      // this frame are left out; otherwise a key could become its own modifier.
      if (!modifier && !pressed_keys.contains(held)) modifier = held;
    });
    if (modifier) return ButtonSource::KeyChord{*modifier, *k};
  }
  for (std::size_t slot = 0; slot < gamepads_.size(); ++slot) {
    const ByteSet<GamepadButton>& pressed = gamepads_[slot].edges.pressed();
    const std::optional<GamepadButton> b = pressed.first();
    if (!b) continue;
    for (std::size_t i = 0; i < GAMEPAD_BUTTON_COUNT; ++i) {
      const auto m = static_cast<GamepadButton>(i);
      if (m != *b && !pressed.contains(m) && gamepad_button(slot, m).held) return ButtonSource::PadChord{slot, m, *b};
    }
  }
  return std::nullopt;
}

void Controls::release_all() {
  held_keys_.clear();
  // Drops the waiting edges too, which would otherwise surface in later frames for keys already
  // forgotten.
  key_edges_.clear();
  held_mouse_.clear();
  pressed_mouse_.clear();
  released_mouse_.clear();
  pointers_added_.clear();
  // Must run before pointers_ is cleared, as it carries over the last positions.
  for (const auto& [id, position] : pointers_) pointers_removed_.insert_or_assign(id, position);
  pointers_.clear();
}

void Controls::rumble(std::size_t slot, std::chrono::nanoseconds duration, float strong, float weak) {
  if (!backend_ || slot >= gamepads_.size()) return;
  // Whole milliseconds, then 50 ms ticks rounded up.
  const int64_t ns = std::max<int64_t>(duration.count(), 0);
  // Drops part milliseconds before the rounding up: 120 ms gives 2 + 1 = 3 ticks, 100 ms gives 2,
  // and 50.9 ms counts as 50 and gives 1.
  const uint64_t ms = static_cast<uint64_t>(ns / 1'000'000);
  const uint64_t ticks = ms / 50 + (ms % 50 != 0 ? 1 : 0);
  RumbleRequest request;
  request.gamepad = gamepads_[slot].id;
  request.strong = common::saturating_cast<uint16_t>(std::clamp(strong, 0.0f, 1.0f) * 65535.0f);
  request.weak = common::saturating_cast<uint16_t>(std::clamp(weak, 0.0f, 1.0f) * 65535.0f);
  request.ticks = static_cast<uint32_t>(std::min<uint64_t>(ticks, std::numeric_limits<uint32_t>::max()));
  RumbleBuild built = backend_->rumble_effect(request);
  if (const std::string* error = std::get_if<std::string>(&built)) {
    std::cerr << "Failed to play rumble effect: " << *error << '\n';
    return;
  }
  std::unique_ptr<RumbleEffect> effect = std::move(std::get<std::unique_ptr<RumbleEffect>>(built));
  if (!effect || !effect->play()) return;
  // Effects stay in the queue after they end and leave it only here, oldest first, so its size is
  // not the number now playing.
  if (rumble_.size() >= MAX_RUMBLE_EFFECTS) rumble_.pop_front();
  rumble_.push_back(std::move(effect));
}

void Controls::handle_pointer(uint64_t id, Vec2 position) {
  // Looked up before the write below, since operator[] creates the entry.
  const bool active = pointers_.contains(id);
  pointers_[id] = position;
  if (!active) {
    pointers_added_.insert(id);
    // A contact that left and came back within one frame counts as added only; release_pointer()
    // does the reverse, so an id is in at most one of the two sets.
    pointers_removed_.erase(id);
  }
}

void Controls::release_pointer(uint64_t id) {
  const auto it = pointers_.find(id);
  if (it == pointers_.end()) return;
  pointers_removed_.insert_or_assign(id, it->second);
  pointers_.erase(it);
  pointers_added_.erase(id);
}

std::optional<Vec2> Controls::pointer(uint64_t id) const {
  const auto it = pointers_.find(id);
  if (it == pointers_.end()) return std::nullopt;
  return it->second;
}

}  // namespace bindkit
