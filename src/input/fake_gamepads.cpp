/*
 * Simulates a gamepad library with in-memory state that tests script by hand. Changes sent through
 * push() wait in a queue, and next_event() applies the oldest to the stored state just before
 * returning it, so a reader sees a change only once it takes the event. State queries check the
 * connection list first, so a pad outside it reads as released and centred whatever is stored for
 * it. Rumble effects keep a reference to the fake that built them, so the fake must outlive them.
 */
#include "input/fake_gamepads.h"

#include <algorithm>
#include <memory>

namespace bindkit {

namespace {

class FakeEffect final : public RumbleEffect {
 public:
  FakeEffect(FakeGamepads& owner, int serial, bool fails) : owner_(owner), serial_(serial), fails_(fails) {}
  // Records the serial at the moment the effect is destroyed, which lets a test see which effects
  // were dropped and in what order.
  ~FakeEffect() override { owner_.dropped_effects.push_back(serial_); }
  bool play() override { return !fails_; }

 private:
  FakeGamepads& owner_;
  int serial_;
  bool fails_;
};

GamepadEvent event(GamepadEvent::Kind kind, GamepadId id) {
  GamepadEvent e;
  e.kind = kind;
  e.id = id;
  return e;
}

}  // namespace

void FakeGamepads::attach(GamepadId id) {
  // Attaching twice keeps the pad's place in the list and its held buttons, since operator[] below
  // adds an entry only where there is none.
  if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
  pads_[id];
}

void FakeGamepads::detach(GamepadId id) {
  std::erase(order_, id);
  pads_.erase(id);
}

void FakeGamepads::connect(GamepadId id) { push(event(GamepadEvent::Kind::Connected, id)); }
void FakeGamepads::disconnect(GamepadId id) { push(event(GamepadEvent::Kind::Disconnected, id)); }

void FakeGamepads::press(GamepadId id, GamepadButton button) {
  GamepadEvent e = event(GamepadEvent::Kind::ButtonPressed, id);
  e.button = button;
  push(e);
}

void FakeGamepads::release(GamepadId id, GamepadButton button) {
  GamepadEvent e = event(GamepadEvent::Kind::ButtonReleased, id);
  e.button = button;
  push(e);
}

void FakeGamepads::move_dpad(GamepadId id, EventAxis axis, float value) {
  GamepadEvent e = event(GamepadEvent::Kind::AxisChanged, id);
  e.axis = axis;
  e.value = value;
  push(e);
}

void FakeGamepads::push(const GamepadEvent& event) { queue_.push_back(event); }

void FakeGamepads::set_value(GamepadId id, GamepadAxis axis, float value) {
  pads_[id].values[static_cast<std::size_t>(axis)] = value;
}

std::optional<GamepadEvent> FakeGamepads::next_event() {
  if (queue_.empty()) return std::nullopt;
  const GamepadEvent e = queue_.front();
  queue_.pop_front();
  switch (e.kind) {
    case GamepadEvent::Kind::Connected:
      attach(e.id);
      break;
    case GamepadEvent::Kind::Disconnected:
      detach(e.id);
      break;
    case GamepadEvent::Kind::ButtonPressed:
      // For a pad that is not attached this creates an entry but no place in order_, so pressed()
      // stays false until attach().
      pads_[e.id].buttons.insert(e.button);
      break;
    case GamepadEvent::Kind::ButtonReleased:
      pads_[e.id].buttons.erase(e.button);
      break;
    // Axis events pass through without touching the stored values, which are written by
    // set_value().
    default:
      break;
  }
  return e;
}

std::vector<GamepadId> FakeGamepads::gamepads() const { return order_; }

bool FakeGamepads::connected(GamepadId id) const {
  return std::find(order_.begin(), order_.end(), id) != order_.end();
}

bool FakeGamepads::pressed(GamepadId id, GamepadButton button) const {
  if (!connected(id)) return false;
  const auto it = pads_.find(id);
  return it != pads_.end() && it->second.buttons.contains(button);
}

float FakeGamepads::value(GamepadId id, GamepadAxis axis) const {
  if (!connected(id)) return 0.0f;
  const auto it = pads_.find(id);
  return it == pads_.end() ? 0.0f : it->second.values[static_cast<std::size_t>(axis)];
}

RumbleBuild FakeGamepads::rumble_effect(const RumbleRequest& request) {
  rumble_requests.push_back(request);
  // A failed build uses up no serial. An effect copies rumble_play_fails when built, so changing
  // the flag later does not affect it.
  if (rumble_build_error) return *rumble_build_error;
  return std::make_unique<FakeEffect>(*this, effects_made_++, rumble_play_fails);
}

}  // namespace bindkit
