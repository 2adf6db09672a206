#pragma once
// The game's 2D user interface: the two fonts, the portrait cache, the clocks, the lesson
// and verdict bookkeeping, the trailer caption and the recorder's switches. Advanced once
// per tick with `update`; `draw` records one frame on the 1920x1080 virtual canvas.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "canvas/error.h"
#include "canvas/ids.h"
#include "gpu/target.h"
#include "ui/caption.h"
#include "ui/portraits.h"
#include "world/story.h"

namespace app {
struct App;
}
namespace canvas {
class Canvas;
}

namespace ui {

// Verdict band states.
inline constexpr uint8_t kVerdictSuccess = 0;
inline constexpr uint8_t kVerdictFailure = 1;
inline constexpr uint8_t kVerdictNone = 2;
// "Not seen yet" for the screen and phase bytes.
inline constexpr uint8_t kUnseen = 255;

// The embedded faces: the regular variable face and the extra-bold "loud" face.
std::span<const uint8_t> regular_face();
std::span<const uint8_t> loud_face();

class Ui {
 public:
  // Registers the two embedded faces; the canvas error when either fails.
  static canvas::Result<Ui> make(canvas::Canvas& canvas, PortraitRenderer renderer = {},
                                 PortraitWork work = PortraitWork::InFrame);
  // The same with the given faces.
  static canvas::Result<Ui> make(canvas::Canvas& canvas, std::span<const uint8_t> regular,
                                 std::span<const uint8_t> loud, PortraitRenderer renderer = {},
                                 PortraitWork work = PortraitWork::InFrame);

  void update(const app::App& app, float dt);
  void draw(canvas::Canvas& canvas, const app::App& app, const frame::View& view,
            std::array<float, 2> size);
  // The flame-tuning panel over the frame while the tuning menu is open.
  void draw_flame_tuning(canvas::Canvas& canvas, std::array<float, 2> size);
  // A left press in window pixels: whether the panel took it.
  bool flame_tuning_press(std::array<float, 2> position, std::array<float, 2> window);
  // A drag of the selected row to window x.
  void flame_tuning_drag(float x, std::array<float, 2> window);
  // Whether the riding HUD shows the HOW TO RIDE card this frame.
  bool lesson_visible(const app::App& app) const;
  // The finished portraits, then the ones this frame needs, and one cast portrait while a
  // menu shows.
  void load_portraits(canvas::Canvas& canvas, const app::App& app);

  std::optional<Caption> caption;
  float lesson_time = 0;  // s the lesson card has been eligible
  bool throttle_used = false;
  bool steer_used = false;
  bool lesson_dismissed = false;
  uint8_t verdict = kVerdictNone;
  float verdict_time = 0;  // s since the verdict band appeared
  uint8_t last_screen = kUnseen;
  std::size_t last_cursor = 0;
  std::optional<story::Mission> tracked_mission;  // the story mission whose run is followed
  float mission_time = 0;  // s of that run; stands still while paused
  std::array<canvas::FontId, 2> fonts{};
  Portraits portraits;
  float clock = 0;  // s since made
  float cursor_time = 1.0f;
  float wipe_time = 0.42f;
  float screen_time = 0;
  float last_run_clock = 0;
  bool pad_glyphs = false;
  bool hud_hidden = false;
  bool speaker_tags = false;
  uint8_t title_mode = 0;  // 0 full, 1 without menu and hints, 2 backdrop only
  uint8_t last_phase = kUnseen;

 private:
  bool lesson_eligible(const app::App& app) const;
};

// The virtual canvas scale of a target: min(w / 1920, h / 1080), w / 1920 when the height
// quotient is not a number.
float virtual_scale(float width, float height);

}  // namespace ui
