#pragma once
// The per-frame input state: held keys, mouse buttons and pointers with this frame's edges,
// and the connected gamepads with their dead-zone rules. Binding queries resolve every
// source of an action against this state.
//
// One frame: key events arrive at any time through handle_key; update() runs at the start
// of the tick and drains the gamepad events; every query of the tick sees one state;
// end_frame() clears the edges. A frame shows at most one press and one release of each key
// or gamepad button; further edges wait for the following frames (see TickEdges), so a
// slow frame loses no press. Held keys and buttons are always the current ones.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "common/function_ref.h"
#include "input/backend.h"
#include "input/bindings.h"
#include "input/byte_set.h"
#include "input/key.h"
#include "input/source.h"
#include "input/tick_edges.h"

namespace bindkit {

// One known gamepad; its slot is its index in Controls::gamepads().
struct GamepadState {
  TickEdges<GamepadButton> edges;         // went down or up this frame, and those waiting
  ByteSet<GamepadButton> axis_dpad_held;  // d-pad directions held by the d-pad axes; kept across frames
  GamepadId id = 0;
};

// The answer of Controls::standard.
struct StandardInput {
  Vec2 stick;
  float axis = 0;
  ButtonState button;
};

// v unchanged if its length is at most 1, else v divided by its length.
Vec2 clamp_magnitude(Vec2 v);

class Controls {
 public:
  static constexpr float DEFAULT_DEAD_ZONE = 0.15f;
  static constexpr std::size_t MAX_RUMBLE_EFFECTS = 32;

  // Starts the platform's gamepad library with dead zone 0.15.
  Controls();
  static Controls with_deadzone(float dead_zone);
  // No gamepad context: every gamepad query is idle; dead zone 0.15.
  static Controls without_gamepad();
  // Starts a gamepad library through `start`, which may throw. A throw or an error leaves
  // no gamepad context and reports one line on standard error.
  static Controls with_starter(common::FunctionRef<GamepadStartup()> start, float dead_zone);
  // A gamepad context over the given backend (null: none).
  static Controls with_backend(std::unique_ptr<GamepadBackend> backend,
                               float dead_zone = DEFAULT_DEAD_ZONE);

  Controls(Controls&&) noexcept;
  Controls& operator=(Controls&&) noexcept;
  ~Controls();

  // One key event; the window's physical key code becomes a key::Key first (SDL:
  // sdl::key_from_scancode). Auto-repeated presses of a held key add no edge, nor does a release of
  // a key that was not held.
  void handle_key(key::Key key, bool pressed);
  // The same rules for mouse buttons.
  void handle_mouse_button(MouseButton button, bool pressed);
  // Adds to this frame's mouse motion.
  void handle_mouse_motion(Vec2 delta);

  // Drains the gamepad events; once per frame before any query.
  void update();
  // Clears this frame's edges and the mouse motion, then takes in the waiting key and
  // gamepad button edges; once per frame after all queries.
  void end_frame();

  // Raw gamepad queries; a slot beyond the list or a gamepad no longer connected is idle.
  ButtonState gamepad_button(std::size_t slot, GamepadButton button) const;
  // Axial dead zone; sticks in [-1, 1] with y up positive, triggers in [0, 1].
  float gamepad_axis(std::size_t slot, GamepadAxis axis) const;
  // Radial dead zone; y downwards; length at most 1.
  Vec2 gamepad_stick(std::size_t slot, bool right) const;
  // -1, 0 or 1 from two buttons reported down by the gamepad library (the d-pad axes do
  // not count).
  float gamepad_button_axis(std::size_t slot, GamepadButton negative, GamepadButton positive) const;

  // The value of one source.
  float resolve_axis(const AxisSource& source) const;
  Vec2 resolve_stick(const StickSource& source) const;
  ButtonState resolve_button(const ButtonSource& source) const;

  // The sum of the action's axis sources clamped to [-1, 1]; 0 without sources.
  template <class A, class H>
  float axis(const Bindings<A, H>& bindings, const A& action) const {
    const auto it = bindings.axes.find(action);
    return it == bindings.axes.end() ? 0.0f : combine_axes(it->second);
  }
  // The sum of the action's stick sources through clamp_magnitude; (0, 0) without sources.
  template <class A, class H>
  Vec2 stick(const Bindings<A, H>& bindings, const A& action) const {
    const auto it = bindings.sticks.find(action);
    return it == bindings.sticks.end() ? Vec2{} : combine_sticks(it->second);
  }
  // Each flag the OR over the action's button sources; all false without sources.
  template <class A, class H>
  ButtonState button(const Bindings<A, H>& bindings, const A& action) const {
    const auto it = bindings.buttons.find(action);
    return it == bindings.buttons.end() ? ButtonState{} : combine_buttons(it->second);
  }
  StandardInput standard(const StandardBindings& bindings) const;

  // The source the player is using right now, for rebinding and for telling devices apart.
  // This frame's first pressed key, mouse button or gamepad button (lowest code first).
  std::optional<ButtonSource> detect_pressed() const;
  // A stick pushed to at least 0.5, or a held d-pad.
  std::optional<StickSource> detect_stick() const;
  // An analog input pushed to at least 0.5 past the dead zone.
  std::optional<AxisSource> detect_axis() const;
  // A two-part input: a key pressed this frame with a key held since before, else a gamepad
  // button pressed this frame with another held since before.
  std::optional<ButtonSource> detect_chord() const;

  // Forgets every key (with its waiting edges), mouse button and pointer without producing
  // released edges; active pointers move into this frame's removed pointers. Gamepads are
  // not touched.
  void release_all();

  // Plays both motors on the slot's gamepad for the duration, rounded up to 50 ms ticks;
  // magnitudes are clamped to [0, 1].
  void rumble(std::size_t slot, std::chrono::nanoseconds duration, float strong, float weak);

  // Touch or pointer contacts.
  void handle_pointer(uint64_t id, Vec2 position);
  void release_pointer(uint64_t id);
  std::optional<Vec2> pointer(uint64_t id) const;
  const std::map<uint64_t, Vec2>& pointers() const { return pointers_; }
  const std::set<uint64_t>& pointers_added() const { return pointers_added_; }
  const std::map<uint64_t, Vec2>& pointers_removed() const { return pointers_removed_; }

  bool has_gamepad_context() const { return backend_ != nullptr; }
  const std::vector<GamepadState>& gamepads() const { return gamepads_; }
  std::size_t rumble_effects() const { return rumble_.size(); }
  float dead_zone() const { return dead_zone_; }
  Vec2 mouse_motion() const { return mouse_motion_; }
  float mouse_scale() const { return mouse_scale_; }

 private:
  Controls(std::unique_ptr<GamepadBackend> backend, float dead_zone);

  float combine_axes(std::span<const AxisSource> sources) const;
  Vec2 combine_sticks(std::span<const StickSource> sources) const;
  ButtonState combine_buttons(std::span<const ButtonSource> sources) const;
  ButtonState key_state(key::Key key) const;
  // The slot's gamepad id while the library reports it connected.
  std::optional<GamepadId> live_pad(std::size_t slot) const;
  float raw_axis(GamepadId id, GamepadAxis axis) const;
  GamepadState* state_of(GamepadId id);
  void apply(const GamepadEvent& event);

  std::unique_ptr<GamepadBackend> backend_;
  std::vector<GamepadState> gamepads_;
  std::deque<std::unique_ptr<RumbleEffect>> rumble_;  // after backend_: released first

  ByteSet<key::Key> held_keys_;
  TickEdges<key::Key> key_edges_;
  std::set<MouseButton> held_mouse_;
  std::set<MouseButton> pressed_mouse_;
  std::set<MouseButton> released_mouse_;

  std::map<uint64_t, Vec2> pointers_;
  std::set<uint64_t> pointers_added_;
  std::map<uint64_t, Vec2> pointers_removed_;

  Vec2 mouse_motion_;
  float mouse_scale_ = 0.01f;
  float dead_zone_ = DEFAULT_DEAD_ZONE;
};

}  // namespace bindkit
