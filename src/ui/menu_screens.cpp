// The chapters, hangar, settings and credits screens.
#include <algorithm>
#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "app/app.h"
#include "canvas/canvas.h"
#include "ui/cast.h"
#include "ui/controls.h"
#include "ui/menus.h"
#include "ui/menus_internal.h"
#include "ui/portraits.h"
#include "ui/theme.h"

namespace ui::menus {

using namespace theme;
using app::ItemKind;

namespace {

// Lays out and draws four menu screens from the app's state, which is read and not changed here.
// Each screen paints its backdrop and heading first, then its rows, cards or panel, and the hint
// strip last, since later drawing covers earlier drawing. The hangar pairs a scrolling list with a
// side panel picked by the focused item's kind. Positions are worked out from the frame's size on
// each call, and movement comes from the frame's clocks, so no state is kept between calls.
constexpr std::size_t kVisibleRiders = 9;

// Cards stand four to a row, 380 by 176 with gaps of 28, and 4 * 380 + 3 * 28 = 1604 is the width
// being centred. In a frame 1920 wide, u = 5 is column 1, row 1, at x = 158 + 408 = 566 and y =
// 414.
void chapter_card(canvas::Canvas& canvas, const Frame& frame, const app::App& app, std::size_t u,
                  bool focused) {
  const auto mission = story::kMissions[u];
  const float col = static_cast<float>(u % 4), row = static_cast<float>(u / 4);
  kit::Rect r{(frame.width - 1604) / 2 + 408 * col, 210 + 204 * row, 380, 176};
  const bool unlocked = app.save.unlocked(mission);
  const bool done = app.save.is_done(mission);
  if (focused) {
    const float k = 1.04f * frame.snap();
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // The rectangle is rebuilt about its old centre, and the text below is placed from r, so the
    // labels move with the enlarged card.
    r = {cx - 190 * k, cy - 88 * k, 380 * k, 176 * k};
    kit::burst(canvas, {cx, cy}, 0.4f * 176 * k, 1.25f * 176 * k, 12, static_cast<float>(u),
               with_byte(SKY, 229));
    kit::panel(canvas, frame, r, kit::style(kit::PanelKind::Focused));
  } else {
    const uint32_t accent = done ? GOLD : SKY;
    kit::panel(canvas, frame, r,
               kit::style(unlocked ? kit::PanelKind::Accent : kit::PanelKind::Dim, accent));
  }

  const std::string number = fmt::format("{:02}", u + 1);
  const kit::TextStyle number_style{64, focused ? CREAM : GOLD, kit::Left, kit::Loud};
  if (unlocked) {
    frame.loud(canvas, {r.x + 22, r.y + 52}, number, number_style, focused ? INK : ORANGE);
  } else {
    // A locked chapter gets flat text without outline or shadow, and further down its title is
    // replaced and its kind badge left out, so nothing about it is given away.
    frame.text(canvas, {r.x + 22, r.y + 52}, number, {64, SLATE, kit::Left, kit::Loud});
  }
  const uint32_t title_color = focused ? INK : unlocked ? CREAM : DUSK;
  frame.text(canvas, {r.x + 22, r.y + r.h - 60}, unlocked ? chapters::title(mission) : "? ? ?",
             {32, title_color, kit::Left, kit::Loud});
  if (unlocked) {
    kit::badge(canvas, frame, {r.x + 22, r.y + r.h - 24}, chapters::kind(mission), 16.8f,
               focused ? CREAM : SAND);
  }
  // Done is tested before unlocked, so a finished chapter reads CLEAR and not NEW.
  const std::string_view status = done ? "CLEAR" : unlocked ? "NEW" : "LOCKED";
  const uint32_t status_color = done ? GREEN : unlocked ? SKY : SLATE;
  const float tw = frame.measure(canvas, status, {16.8f, INK, kit::Left, kit::Loud});
  // The badge is placed back from the card's right edge: the measured text, 18.9 more for the
  // badge around it and a margin of 18. A longer word therefore starts further left. The colour in
  // the measuring style has no effect on the width.
  kit::badge(canvas, frame, {r.x + r.w - (tw + 18.9f) - 18, r.y + 34}, status, 16.8f, status_color);
}

// These labels carry no values, unlike Item::label, because the settings screen draws the bars,
// percentages and switches itself. Any kind not listed reads "Back".
std::string_view settings_label(ItemKind kind) {
  switch (kind) {
    case ItemKind::Master: return "Master volume";
    case ItemKind::Music: return "Music";
    case ItemKind::Effects: return "Effects";
    case ItemKind::Fullscreen: return "Fullscreen";
    case ItemKind::InvertX: return "Invert camera X";
    case ItemKind::InvertY: return "Invert camera Y";
    default: return "Back";
  }
}

// The value d is the x of the panel's centre, and everything here is placed around it. The import
// flag picks between the two forms' wording, and the credit cost is shown for generating alone.
void form_panel(canvas::Canvas& canvas, const Frame& frame, const app::App& app, bool import,
                float d) {
  const std::string_view title = import ? "IMPORT" : "GENERATE";
  const std::string_view lines[3] = {
      import ? "Take a rigged Viggle .vsplat file" : "Turn a picture of a character",
      import ? "from your disk as a new rider." : "into a rider with Viggle.",
      import ? "Drop the file on the window or type its path."
             : "Drop the picture on the window or type its path."};
  kit::burst(canvas, {d, 350}, 60, 190, 12, import ? 3.0f : 5.0f, with_byte(SKY, 204));
  frame.loud(canvas, {d, 350}, title, {64, CREAM, kit::Centre, kit::Loud}, SKY);
  for (int i = 0; i < 3; ++i) {
    frame.text(canvas, {d, 490.0f + 34.0f * static_cast<float>(i)}, lines[i],
               {22.1f, SAND, kit::Centre, kit::Regular});
  }
  if (!import) {
    kit::badge(canvas, frame, {d - 70, 620}, fmt::format("{} credits", app::kGenerateCredits), 21, GOLD);
  }
  const std::optional<std::string> status = app.form.status_line();
  // Without a status there is at most the typing hint, and the early return keeps the code below
  // from dereferencing an empty optional.
  if (!status) {
    if (app.form.focus) {
      frame.text(canvas, {d, 700}, "Typing \u2014 Enter to finish", {21, GOLD, kit::Centre, kit::Loud});
    }
    return;
  }
  const auto& value = app.form.status.value;
  // Green for ready and red for failed; any other state, such as work in progress, is gold.
  const uint32_t c = std::holds_alternative<app::FormStatus::Ready>(value)    ? GREEN
                     : std::holds_alternative<app::FormStatus::Failed>(value) ? RED
                                                                             : GOLD;
  frame.text(canvas, {d, 680}, status_cut(*status), {21, c, kit::Centre, kit::Loud});
  if (const auto* working = std::get_if<app::FormStatus::Working>(&value)) {
    // Progress is held in per cent and the bar takes a fraction, so 45 becomes 0.45. While no
    // progress is known the bar is drawn empty.
    const float progress = working->has_progress ? static_cast<float>(working->progress) / 100.0f : 0.0f;
    kit::bar(canvas, {d - 180, 714, 360, 20}, progress, GOLD);
  }
}

void rider_panel(canvas::Canvas& canvas, const Frame& frame, const app::App& app,
                 const Portraits& portraits, std::size_t index, float d) {
  // An index past the list gives an empty key, which carries through as an empty name instead of
  // reading out of bounds.
  const std::string_view key = index < app.riders.size() ? std::string_view(app.riders[index]) : "";
  const std::string name = upper(rider_name(key));
  const kit::Point at{d, 455.2f};
  kit::burst(canvas, at, 80, 230, 12, static_cast<float>(index), with_byte(ORANGE, 204));
  kit::splat(canvas, at, 140, 140, static_cast<float>(index), color(INK));
  if (const std::optional<canvas::ImageId> image = portraits.image(key)) {
    portraits::draw(canvas, *image, at, 330);
  } else {
    // With no portrait the name's initial stands in. It is taken as a whole UTF-8 character, so an
    // accented letter is not split into bytes.
    frame.loud(canvas, at, kit::first_characters(name, 1), {170, GOLD, kit::Centre, kit::Loud}, SKY);
  }
  frame.loud(canvas, {d, 660}, name, {54, CREAM, kit::Centre, kit::Loud}, ORANGE);
  frame.text(canvas, {d, 720},
             key == app.save.rider ? "Your current rider" : "Select to ride as this character",
             {26, SAND, kit::Centre, kit::Regular});
}

}  // namespace

std::size_t hangar_first(std::size_t n, std::size_t cursor) {
  // The smaller of two limits: the last start that still fills nine rows, and the start that puts
  // the cursor fifth. For n = 20 and cursor 12 that is min(11, 8) = 8; at cursor 19 it is min(11,
  // 15) = 11. Both subtractions are guarded because the values are unsigned and would wrap below
  // zero.
  return std::min(n > kVisibleRiders ? n - kVisibleRiders : 0, cursor > 4 ? cursor - 4 : 0);
}

void chapters(canvas::Canvas& canvas, const Frame& frame, const app::App& app) {
  backdrop(canvas, frame, 0.86f);
  heading(canvas, frame, "CHAPTERS", 110);
  const std::optional<app::Item> focused = app.focused();
  std::optional<std::size_t> chapter;
  if (focused && focused->kind == ItemKind::Chapter) chapter = focused->value;
  for (std::size_t u = 0; u < story::kMissions.size(); ++u) {
    // The focused card is skipped here and drawn after the loop, so its larger frame and burst lie
    // over its neighbours. With no chapter focused the empty optional differs from each u, and all
    // cards are drawn plain.
    if (chapter != u) chapter_card(canvas, frame, app, u, false);
  }
  // The focused value is checked against the mission list before it is used as an index.
  if (chapter && *chapter < story::kMissions.size()) {
    chapter_card(canvas, frame, app, *chapter, true);
    frame.text(canvas, {frame.width / 2, 848}, chapters::briefing(story::kMissions[*chapter]),
               {26, SAND, kit::Centre, kit::Loud});
  }
  menu_row(canvas, frame, {(frame.width - 300) / 2, 882, 300, 54}, "Back",
           focused && focused->kind == ItemKind::Back);
  controls::hint_strip(canvas, frame, controls::list_hints());
}

void hangar(canvas::Canvas& canvas, const Frame& frame, const app::App& app,
            const Portraits& portraits) {
  const float w = frame.width;
  backdrop(canvas, frame, 0.86f);
  heading(canvas, frame, "HANGAR", 110);
  const std::vector<app::Item> items = app.items();
  const std::size_t n = items.size();
  const std::size_t first = hangar_first(n, app.cursor);
  // Stops at nine rows or at the end of the list, whichever comes first. Here j is the row on
  // screen and first + j the item, and the cursor is compared with the latter.
  for (std::size_t j = 0; j < kVisibleRiders && first + j < n; ++j) {
    const app::Item& item = items[first + j];
    const kit::Rect row{w / 2 - 640, 220 + 72 * static_cast<float>(j), 560, 60};
    const bool rider = item.kind == ItemKind::Rider;
    const std::string label = item.label(app);
    // A rider's label is its key, so it gets a capital; other labels are already written for
    // display.
    menu_row(canvas, frame, row, rider ? rider_name(label) : label, first + j == app.cursor);
    if (rider && item.value < app.riders.size() && app.riders[item.value] == app.save.rider) {
      kit::badge(canvas, frame, {w / 2 - 640 + 560 - 130, row.y + 30}, "RIDING", 16.8f, GREEN);
    }
  }
  kit::panel(canvas, frame, {w / 2 + 10, 220, 630, 560}, kit::style(kit::PanelKind::Accent, SKY));
  // The middle of the side panel: it starts at w / 2 + 10 and is 630 wide, and 10 + 315 = 325.
  const float d = w / 2 + 325;
  const std::optional<app::Item> focused = app.focused();
  if (focused && (focused->kind == ItemKind::Import || focused->kind == ItemKind::Generate ||
                  focused->kind == ItemKind::FormRow)) {
    // A form row belongs to either form, and its value tells which: 0 is import, anything else
    // generate. The panel thus stays the same while the cursor moves through a form's rows.
    const bool import = focused->kind == ItemKind::Import ||
                        (focused->kind == ItemKind::FormRow && focused->value == 0);
    form_panel(canvas, frame, app, import, d);
  } else if (focused && focused->kind == ItemKind::Rider) {
    rider_panel(canvas, frame, app, portraits, focused->value, d);
  } else {
    frame.text(canvas, {d, 455.2f}, "Pick a rider", {32, SAND, kit::Centre, kit::Loud});
  }
  if (app.notice) frame.text(canvas, {w / 2, frame.height - 80}, *app.notice, {21, GOLD, kit::Centre, kit::Loud});
  controls::hint_strip(canvas, frame, controls::list_hints());
}

void settings(canvas::Canvas& canvas, const Frame& frame, const app::App& app) {
  backdrop(canvas, frame, app.mission_session && app.mission_running() ? 0.9f : 0.86f);
  heading(canvas, frame, "SETTINGS", 110);
  const std::vector<app::Item> items = app.items();
  const float n = static_cast<float>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool focused = i == app.cursor;
    // Rows are 60 high at a pitch of 82, and the block is centred 19 below the middle of the
    // frame. With seven rows and a height of 1080 the first top is 540 - 287 + 30 = 283 and the
    // last bottom 835.
    const kit::Rect row{(frame.width - 980) / 2, frame.height / 2 - 41 * n + 30 + 82 * static_cast<float>(i),
                        980, 60};
    const ItemKind kind = items[i].kind;
    menu_row(canvas, frame, row, settings_label(kind), focused);
    // The same rectangle menu_row has just drawn, so the controls on the right follow the focused
    // row as it wobbles.
    const kit::Rect drawn = drawn_row(frame, row, focused);
    const float right = drawn.x + drawn.w, y = drawn.y + drawn.h / 2;
    const app::Save& save = app.save;
    if (kind == ItemKind::Fullscreen || kind == ItemKind::InvertX || kind == ItemKind::InvertY) {
      const bool on = kind == ItemKind::Fullscreen ? save.fullscreen
                      : kind == ItemKind::InvertX  ? save.invert_camera_x
                                                   : save.invert_camera_y;
      // The switch position in force gets this colour and the other one slate, so both words stay
      // visible.
      const uint32_t active = focused ? CREAM : SKY;
      kit::badge(canvas, frame, {right - 250, y}, "OFF", 21, on ? SLATE : active);
      kit::badge(canvas, frame, {right - 130, y}, "ON", 21, on ? active : SLATE);
    } else if (kind == ItemKind::Master || kind == ItemKind::Music || kind == ItemKind::Effects) {
      const float volume = kind == ItemKind::Master ? save.master
                           : kind == ItemKind::Music ? save.music
                                                     : save.effects;
      // Sky on the focused row: ink on the bar's ink track would hide the level.
      kit::bar(canvas, {right - 470, y - 11, 320, 22}, volume, focused ? SKY : GOLD);
      frame.text(canvas, {right - 28, y + 1}, whole_percent(volume), {32, focused ? INK : CREAM, kit::Right, kit::Loud});
    }
  }
  controls::hint_strip(canvas, frame, controls::settings_hints());
}

void credits(canvas::Canvas& canvas, const Frame& frame) {
  const float w = frame.width, h = frame.height;
  backdrop(canvas, frame, 0.88f);
  heading(canvas, frame, "CREDITS", 110);
  const kit::Rect panel{(w - 820) / 2, 200, 820, h - 330};
  kit::panel(canvas, frame, panel, kit::style(kit::PanelKind::Plain));
  canvas.save();
  canvas.intersect_scissor(panel.x + 8, 208, 804, std::max(h - 346, 0.0f));
  // The list starts at the panel's bottom edge and rises 28 units a second. It wraps after its own
  // length, 9 entries * 92 = 828, plus the panel's height, when the last entry has left at the
  // top. At h = 1080 that is 1578 / 28, about 56 s. The 828 must change whenever the number of
  // credits or their spacing does.
  credit_lines(canvas, frame, (h - 330) + 200 - std::fmod(28 * frame.screen_time, 828 + h - 330));
  canvas.restore();
  controls::hint_strip(canvas, frame, controls::credits_hints());
}

}  // namespace ui::menus
