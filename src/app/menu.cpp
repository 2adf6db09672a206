// The menus of every screen but Playing: the item lists, their labels, the cursor and
// the menu actions that move it, change a setting, choose an entry or go back.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "world/story.h"

namespace app {

namespace {

using story::Mission;

std::string on_off(bool value) { return value ? "on" : "off"; }

// "{p}%" with p the setting times 100, rounded to the nearest whole number.
std::string percent(float value) {
  const double p = static_cast<double>(value) * 100.0;
  // A value that is not finite shows as 0%. The clamp comes before the rounding because llround
  // has no defined result for a number outside the range of long long.
  const long long whole = std::isfinite(p) ? std::llround(std::clamp(p, -1e15, 1e15)) : 0;
  return std::to_string(whole) + "%";
}

// "01" .. "12".
std::string two_digits(std::size_t n) {
  std::string s = std::to_string(n);
  return s.size() < 2 ? "0" + s : s;
}

// clamp(value + 0.1 d, 0, 1), lower bound first, kept on whole per cent: the float nearest
// to a multiple of 0.01, so that steps add no drift (0.8 down twice is 0.6, not 0.59999996).
// A NaN sum becomes 0.
float volume_step(float value, float d) {
  // The sum is made in per cent and in double. fmax and fmin return the other operand when one is
  // NaN, which is how a NaN ends up as 0; std::clamp would pass it through.
  const double p = std::fmin(std::fmax(static_cast<double>(value) * 100.0 + 10.0 * d, 0.0), 100.0);
  // Rounding to a whole number first and dividing once gives the same float for the same per cent,
  // whatever steps led there: 0.555 up one step is 65.5, rounded to 66, so 0.66.
  return static_cast<float>(std::round(p)) / 100.0f;
}

bool is_volume(ItemKind kind) {
  return kind == ItemKind::Master || kind == ItemKind::Music || kind == ItemKind::Effects;
}

}  // namespace

// Labels are built from the app's current state at each call and don't depend on the item being
// listed on the present screen. A payload that points at nothing gives an empty label.
std::string Item::label(const App& app) const {
  switch (kind) {
    case ItemKind::Continue: {
      const std::optional<Mission> next = app.save.next_mission();
      if (!next) return "Continue";
      return "Continue: " + std::string(story::title(*next));
    }
    case ItemKind::NewGame: return "New Game";
    case ItemKind::Chapters: return "Chapters";
    case ItemKind::FreeRoam: return "Free Roam";
    case ItemKind::Hangar: return "Hangar";
    case ItemKind::Settings: return "Settings";
    case ItemKind::Credits: return "Credits";
    case ItemKind::Quit: return "Quit";
    case ItemKind::Chapter: {
      const std::optional<Mission> m = story::from_index(value);
      if (!m) return {};
      return two_digits(value + 1) + "  " + std::string(story::title(*m));
    }
    case ItemKind::Rider: return value < app.riders.size() ? app.riders[value] : std::string{};
    case ItemKind::FormRow:
      // The cap comes before the narrowing: without it a value of 256 would wrap to row 0 and show
      // the wrong label.
      return app.form.row_label(static_cast<uint8_t>(std::min<std::size_t>(value, 255)),
                                app.clock);
    case ItemKind::Import: return "Import Viggle character";
    case ItemKind::Generate:
      return "Generate with Viggle  (" + std::to_string(kGenerateCredits) + " credits)";
    case ItemKind::Master: return "Master volume  " + percent(app.save.master);
    case ItemKind::Music: return "Music  " + percent(app.save.music);
    case ItemKind::Effects: return "Effects  " + percent(app.save.effects);
    case ItemKind::Fullscreen: return "Fullscreen  " + on_off(app.save.fullscreen);
    case ItemKind::InvertX: return "Invert camera X  " + on_off(app.save.invert_camera_x);
    case ItemKind::InvertY: return "Invert camera Y  " + on_off(app.save.invert_camera_y);
    case ItemKind::Resume: return "Resume";
    case ItemKind::Restart: return "Restart mission";
    case ItemKind::QuitToTitle: return "Quit to title";
    case ItemKind::RideToNext: return "Ride to next mission";
    case ItemKind::Marker: {
      if (!app.marker) return {};
      return "Marker: " + std::string(story::title(*app.marker)) + "  (" +
             std::to_string(app.save.open_missions().size()) + " open)";
    }
    case ItemKind::Retry: return "Retry";
    case ItemKind::Back: return "Back";
  }
  return {};
}

// The list is rebuilt from the app's state at each call, and the cursor is only an index into it.
// A state change that adds or drops an entry therefore changes what the same cursor means, so
// callers must check it against the fresh list.
std::vector<Item> App::items() const {
  std::vector<Item> list;
  switch (screen) {
    case Screen::Title:
      if (save.is_done(Mission::CrashSite) && !save.is_done(Mission::LastBeacon)) {
        list.emplace_back(ItemKind::Continue);
      }
      list.insert(list.end(), {ItemKind::NewGame, ItemKind::Chapters, ItemKind::FreeRoam,
                               ItemKind::Hangar, ItemKind::Settings, ItemKind::Credits,
                               ItemKind::Quit});
      break;
    case Screen::Chapters:
      for (Mission m : story::kMissions) {
        // Locked missions are skipped, so a position in this list is not a mission index: one
        // locked mission in the middle shifts the later ones up. The item carries the index
        // itself.
        if (save.unlocked(m)) list.push_back(Item::chapter(story::index(m)));
      }
      list.emplace_back(ItemKind::Back);
      break;
    case Screen::Hangar:
      // Riders come first, so that an index into riders is also a cursor position; enter relies on
      // this.
      for (std::size_t i = 0; i < riders.size(); ++i) list.push_back(Item::rider(i));
      list.insert(list.end(), {Item::form_row(rider_form::FILE_ROW), ItemKind::Import,
                               Item::form_row(rider_form::PICTURE_ROW),
                               Item::form_row(rider_form::NAME_ROW), ItemKind::Generate,
                               ItemKind::Back});
      break;
    case Screen::Settings:
      list.insert(list.end(), {ItemKind::Master, ItemKind::Music, ItemKind::Effects,
                               ItemKind::Fullscreen, ItemKind::InvertX, ItemKind::InvertY,
                               ItemKind::Back});
      break;
    case Screen::Credits: list.emplace_back(ItemKind::Back); break;
    case Screen::Playing: break;
    case Screen::Paused:
      list.emplace_back(ItemKind::Resume);
      // confirm and menu_action repeat this condition for the ride; change them together, or the
      // shortcut and the list will disagree.
      if (marker && !mission_running() && !travel) {
        // With one open mission there is nothing to cycle through, so only the ride is offered.
        if (save.open_missions().size() > 1) list.emplace_back(ItemKind::Marker);
        list.emplace_back(ItemKind::RideToNext);
      }
      if (mission_session) list.emplace_back(ItemKind::Restart);
      list.insert(list.end(), {ItemKind::Settings, ItemKind::QuitToTitle});
      break;
    case Screen::Failed: list.insert(list.end(), {ItemKind::Retry, ItemKind::QuitToTitle}); break;
    case Screen::Ending: list.emplace_back(ItemKind::Back); break;
  }
  return list;
}

std::optional<Item> App::focused() const {
  const std::vector<Item> list = items();
  if (cursor >= list.size()) return std::nullopt;
  return list[cursor];
}

void App::enter(Screen s, AppEvents& events) {
  // The screen must change first: items() below reads it to build the list of the new screen. The
  // cursor is written last, over whatever value the change left.
  change_to(s, events);
  std::size_t position = 0;
  if (s == Screen::Chapters) {
    if (const std::optional<Mission> next = save.next_mission()) {
      const std::vector<Item> list = items();
      // The cursor is found by searching the list and not from the mission index, because locked
      // missions leave gaps.
      const auto it = std::find(list.begin(), list.end(), Item::chapter(story::index(*next)));
      if (it != list.end()) position = static_cast<std::size_t>(it - list.begin());
    }
  } else if (s == Screen::Hangar) {
    const auto it = std::find(riders.begin(), riders.end(), save.rider);
    if (it != riders.end()) position = static_cast<std::size_t>(it - riders.begin());
  }
  cursor = position;
}

void App::back(AppEvents& events) {
  events.emplace_back(app_event::Back{});
  switch (screen) {
    // As the Quit item: the title's hint strip offers Back as "Quit".
    case Screen::Title: events.emplace_back(app_event::Quit{}); break;
    case Screen::Playing: break;
    case Screen::Settings:
      // Settings opens from the title and from the pause menu; previous tells which. Anything but
      // Paused leads to the title.
      change_to(previous == Screen::Paused ? Screen::Paused : Screen::Title, events);
      break;
    case Screen::Paused: change_to(Screen::Playing, events); break;
    case Screen::Ending: start_free_roam(events); break;
    case Screen::Chapters:
    case Screen::Hangar:
    case Screen::Credits:
    case Screen::Failed: change_to(Screen::Title, events); break;
  }
}

// Confirmed is emitted first and unconditionally, even when the entry then does nothing, such as
// Import with an empty form. The item need not be listed, so the cases check their own payload and
// state.
void App::confirm(Item item, AppEvents& events) {
  events.emplace_back(app_event::Confirmed{});
  switch (item.kind) {
    case ItemKind::Continue:
      if (const std::optional<Mission> next = save.next_mission()) start_mission(*next, events);
      break;
    case ItemKind::NewGame:
      // Only the story progress is cleared; the other fields of the save stay. It is stored before
      // the mission starts, so the file already holds the reset.
      save.completed = 0;
      save.done.clear();
      store();
      start_mission(Mission::CrashSite, events);
      break;
    case ItemKind::Chapters: enter(Screen::Chapters, events); break;
    case ItemKind::FreeRoam: start_free_roam(events); break;
    case ItemKind::Hangar: enter(Screen::Hangar, events); break;
    case ItemKind::Settings: change_to(Screen::Settings, events); break;
    case ItemKind::Credits: change_to(Screen::Credits, events); break;
    case ItemKind::Quit: events.emplace_back(app_event::Quit{}); break;
    case ItemKind::Chapter:
      if (const std::optional<Mission> m = story::from_index(item.value)) {
        start_mission(*m, events);
      }
      break;
    case ItemKind::Rider:
      if (item.value < riders.size()) {
        save.rider = riders[item.value];
        events.emplace_back(app_event::RiderChosen{save.rider});
        store();
      }
      break;
    case ItemKind::FormRow:
      // From here on menu_action takes Confirm and Back as the end of typing and drops the other
      // actions until focus is reset.
      form.focus = static_cast<uint8_t>(std::min<std::size_t>(item.value, 255));
      break;
    case ItemKind::Import:
      if (form.can_import()) {
        events.emplace_back(app_event::ImportRider{form.import_path(), form.import_key()});
      }
      break;
    case ItemKind::Generate:
      if (form.can_generate()) {
        events.emplace_back(app_event::GenerateRider{form.image_path(), form.generate_key()});
      }
      break;
    case ItemKind::Master:
    case ItemKind::Music:
    case ItemKind::Effects:
    case ItemKind::Fullscreen:
    case ItemKind::InvertX:
    case ItemKind::InvertY:
    // Confirm acts as a step to the right: a volume goes up 10 points, a switch flips and the
    // marker moves on by one.
    case ItemKind::Marker: adjust(item.kind, 1.0f, events); break;
    case ItemKind::Resume: change_to(Screen::Playing, events); break;
    case ItemKind::Restart:
    case ItemKind::Retry:
      if (session.run) start_mission(session.run->mission, events);
      break;
    case ItemKind::QuitToTitle: change_to(Screen::Title, events); break;
    case ItemKind::RideToNext:
      if (marker && !mission_running() && !travel) begin_fast_travel();
      // The game resumes even if no ride could begin.
      change_to(Screen::Playing, events);
      break;
    case ItemKind::Back: back(events); break;
  }
}

void App::adjust(ItemKind kind, float d, AppEvents& events) {
  if (is_volume(kind)) {
    // A reference, so the step below writes straight into the save.
    float& value = kind == ItemKind::Master  ? save.master
                   : kind == ItemKind::Music ? save.music
                                             : save.effects;
    value = volume_step(value, d);
    // A step that is clamped and changes nothing still reports and stores.
    events.emplace_back(app_event::VolumeChanged{});
    store();
    return;
  }
  switch (kind) {
    case ItemKind::Fullscreen:
      save.fullscreen = !save.fullscreen;
      stored_fullscreen.reset();
      events.emplace_back(app_event::FullscreenChanged{save.fullscreen});
      store();
      break;
    case ItemKind::InvertX:
      save.invert_camera_x = !save.invert_camera_x;
      store();
      break;
    case ItemKind::InvertY:
      save.invert_camera_y = !save.invert_camera_y;
      store();
      break;
    // The marker is the one setting here that is neither stored nor reported as an event.
    case ItemKind::Marker: cycle_marker(d); break;
    default: break;
  }
}

AppEvents App::select(Item item) {
  AppEvents events;
  const std::vector<Item> list = items();
  // Items match by kind and payload. One that the present screen doesn't list leaves the cursor
  // alone and returns no events, not even Confirmed.
  const auto it = std::find(list.begin(), list.end(), item);
  if (it == list.end()) return events;
  // The cursor moves before the confirm, because confirming may open another screen, which places
  // the cursor itself.
  cursor = static_cast<std::size_t>(it - list.begin());
  confirm(*it, events);
  return events;
}

void App::cycle_marker(float direction) {
  if (travel || mission_running()) return;
  const std::vector<Mission> open = save.open_missions();
  if (open.empty()) return;
  const std::size_t n = open.size();
  // With no marker, or one that is no longer open, the step counts from the first open mission.
  std::size_t i = 0;
  if (marker) {
    const auto it = std::find(open.begin(), open.end(), *marker);
    if (it != open.end()) i = static_cast<std::size_t>(it - open.begin());
  }
  // One step back is n - 1 steps forward, which keeps the unsigned sum from going below zero: with
  // three open missions, index 0 goes to (0 + 2) % 3 = 2.
  const std::size_t s = direction < 0 ? n - 1 : 1;
  marker = open[(i + s) % n];
}

void App::menu_action(MenuAction action, AppEvents& events) {
  // Typing in a form row: confirm or back only ends the typing.
  if (form.focus) {
    if (action == MenuAction::Confirm || action == MenuAction::Back) form.focus.reset();
    return;
  }
  const std::vector<Item> list = items();
  if (list.empty()) return;
  const std::size_t n = list.size();
  switch (action) {
    case MenuAction::Previous:
      // The first remainder brings a cursor that lies past a shortened list back into range;
      // adding n before taking 1 avoids unsigned wrap-around. With 7 entries, 0 goes to 6.
      cursor = (cursor % n + n - 1) % n;
      events.emplace_back(app_event::CursorMoved{});
      break;
    case MenuAction::Next:
      cursor = (cursor % n + 1) % n;
      events.emplace_back(app_event::CursorMoved{});
      break;
    case MenuAction::Left:
    case MenuAction::Right:
      // Unlike the cursor moves, these don't wrap a cursor that lies past the end; they ignore it.
      if (cursor < n) adjust(list[cursor].kind, action == MenuAction::Left ? -1.0f : 1.0f, events);
      break;
    case MenuAction::Confirm:
      if (cursor < n) confirm(list[cursor], events);
      break;
    case MenuAction::Back:
    case MenuAction::Pause: back(events); break;
    case MenuAction::RideToNext:
      if (screen == Screen::Paused && marker && !mission_running() && !travel) {
        // This confirms the ride directly, without moving the cursor to its entry.
        confirm(ItemKind::RideToNext, events);
      }
      break;
  }
}

}  // namespace app
