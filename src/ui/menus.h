#pragma once
// The menu screens (title, chapters, hangar, settings, credits), the screens around a ride
// (pause, verdict band, results, ending), the caption band, the sparks and the pieces they
// share. Stateless: every animation follows the kit frame's clocks.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/caption.h"
#include "ui/kit.h"

namespace app {
struct App;
}
namespace canvas {
class Canvas;
}

namespace ui {
class Portraits;
}

namespace ui::menus {

using kit::Frame;

void backdrop(canvas::Canvas& canvas, const Frame& frame, float strength);
void heading(canvas::Canvas& canvas, const Frame& frame, std::string_view text, float y);
void column(canvas::Canvas& canvas, const Frame& frame, const app::App& app, kit::Point centre);
void menu_row(canvas::Canvas& canvas, const Frame& frame, const kit::Rect& r,
              std::string_view label, bool focused);
void credit_lines(canvas::Canvas& canvas, const Frame& frame, float top);
// The first character upper-cased, the rest unchanged.
std::string rider_name(std::string_view key);
// Sparks flying out of the centre, b the field's radius.
void sparks(canvas::Canvas& canvas, float time, kit::Point centre, float radius, int count);

void title(canvas::Canvas& canvas, const Frame& frame, const app::App& app, uint8_t mode);
void chapters(canvas::Canvas& canvas, const Frame& frame, const app::App& app);
void hangar(canvas::Canvas& canvas, const Frame& frame, const app::App& app,
            const Portraits& portraits);
void settings(canvas::Canvas& canvas, const Frame& frame, const app::App& app);
void credits(canvas::Canvas& canvas, const Frame& frame);

void pause(canvas::Canvas& canvas, const Frame& frame, const app::App& app);
// What the pause menu draws over the HUD, drop plates and the focused row's chevrons
// included: the heading band, the subtitle, the menu column, the controls card (where
// there is room for it) and the hint strip.
std::vector<kit::Rect> pause_panels(canvas::Canvas& canvas, const Frame& frame, const app::App& app);
void verdict_band(canvas::Canvas& canvas, const Frame& frame, bool failed, float y, float t);
void results(canvas::Canvas& canvas, const Frame& frame, const app::App& app, bool failed);
void ending(canvas::Canvas& canvas, const Frame& frame, const app::App& app);
void caption_band(canvas::Canvas& canvas, const Frame& frame, const Caption& caption, float t);

// The first of the nine hangar rows shown for n items: the cursor stays on the fifth row
// until the end of the list.
std::size_t hangar_first(std::size_t n, std::size_t cursor);
// The hangar's status text: longer than 44 characters gives the first 43 and "…".
std::string status_cut(std::string_view status);
// "{}:{:04.1}" of whole minutes and the remaining seconds: 125.5 s gives "2:05.5".
std::string race_time(float seconds);
// "{}%" of the shortest f32 form: 0.8 gives "80%".
std::string percent(float fraction);
// "{}%" of the fraction times 100 rounded to a whole number, as the volume labels show it:
// 0.59999996 gives "60%".
std::string whole_percent(float fraction);

}  // namespace ui::menus
