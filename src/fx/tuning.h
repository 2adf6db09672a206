#pragma once
// The flame strands' six numbers for the whole process and the tuning menu's state around
// them, behind one lock: the rows and their snapping, the panel snapshot, keys, menu
// actions, held repeats, mouse presses and drags, Reset and Save, and the ride the menu
// is tuned on.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace app {
struct App;
enum class MenuAction : uint8_t;
}

namespace fx::tuning {

// The numbers that shape the flame strands.
struct StrandSettings {
  std::size_t strands = 60;
  std::size_t segments = 6;
  float length = 3.0f;
  float offset = 4.0f;
  float stability = 0.75f;
  float motion = 5.0f;

  // Every field snapped and clamped as by `set`.
  static StrandSettings clamped(StrandSettings settings);

  friend bool operator==(const StrandSettings&, const StrandSettings&) = default;
};

// The menu rows in screen order: six value rows, then the two actions.
enum class Row : uint8_t {
  Strands = 0,
  StrandLength = 1,
  StrandOffset = 2,
  Segments = 3,
  Stability = 4,
  MotionSpeed = 5,
  Reset = 6,
  Save = 7,
};
inline constexpr std::size_t kRows = 8;
inline constexpr uint8_t NO_ROW = 255;

// A value row's range and step.
struct Range {
  float min = 0, max = 0, step = 0;
};

bool is_value(Row row);
// The row's range; all zero for the action rows.
Range range(Row row);
// The row's field set to `value`, snapped to its step and clamped; actions change nothing.
StrandSettings set(Row row, const StrandSettings& settings, float value);
// The row's field as a fraction of its range; 0 for the actions.
float ratio(Row row, const StrandSettings& settings);
// "60", "×3.00", "4.00", ...; empty for the actions.
std::string value_text(Row row, const StrandSettings& settings);

// The state behind the lock.
struct Tuning {
  std::string toast;                    // at the foot of the open panel
  std::optional<std::string> notice{};  // for the game to show, taken once
  StrandSettings settings{};
  int32_t held_direction = 0;
  float hold_time = 0;      // s
  float hold_fraction = 0;  // repeat steps carried between ticks
  bool enabled = false;     // the menu can be used at all
  bool open = false;
  bool coarse = false;  // Shift held
  Row selected = Row::Strands;
  uint8_t dragged = NO_ROW;  // the value row a mouse drag moves

  // Reset restores the defaults, Save writes them to "flame-strands.txt"; value rows do
  // nothing. Runs inside the held lock.
  void activate(Row row);
};

// The name Save writes in the current folder.
inline constexpr const char* kSaveFile = "flame-strands.txt";

// Save's line: the settings as the strand options, with a line end.
std::string options_line(const StrandSettings& settings);

struct Shared {
  std::mutex lock;
  Tuning state;
};
inline Shared TUNING;

// Runs `f(state)` under the lock and returns its result.
template <class F>
auto with_state(F&& f) {
  std::lock_guard guard(TUNING.lock);
  return f(TUNING.state);
}

// What the panel draws: a copy taken while the menu is open.
struct Panel {
  std::string toast;
  StrandSettings settings;
  Row selected = Row::Strands;
};

// Stores the settings snapped and clamped.
void configure(const StrandSettings& settings);
StrandSettings current();
// The menu is on and open.
void enable();
// Open flips while enabled; a drag ends.
void toggle();
void close();
bool enabled();
bool is_open();
bool dragging();
std::optional<Panel> panel();
// A mouse press on a row of the open panel: the row is selected; a value row starts a
// drag and takes the fraction of its range.
void press(Row row, float fraction);
// The dragged row takes the fraction of its range.
void drag(float fraction);
void release();

// The window keys the menu answers; the shell maps its physical key codes onto these.
enum class Key : uint8_t { Other, ShiftLeft, ShiftRight, F3, Digit0, Numpad0, F8 };

// One key event: whether the menu took it. Shift sets the coarse flag but is never taken;
// F3 toggles; while open, a press of 0 resets and F8 saves. Nothing while disabled.
bool handle_key(Key key, bool pressed);
// Previous, Next, Left, Right or Confirm on the open menu.
void navigate(app::MenuAction action);
// Called every tick with the held direction (-1, 0, +1): after 0.35 s the selected value
// repeats, speeding up over 1.5 s.
void hold(int32_t direction, float dt);
// The notice for the game to show, once.
std::optional<std::string> take_toast();

// The tuning ride: Free Roam, the bike 400 m along the North road facing along it with
// the camera behind, then 120 ticks of full throttle at 250 m/s and no heat. Takes no lock.
void stage_ride(app::App& app);
// Every tick while the menu is enabled: no heat, at least 250 m/s; near the road's end the
// bike goes back to 400 m, and while the menu is open it stays on the road.
void keep_riding(app::App& app);

}  // namespace fx::tuning
