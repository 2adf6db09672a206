#pragma once
// The game's application model: progress and settings, the play session, the screens and
// their menus, the fast-travel fade and the mission banner, advanced once per game tick.
// Renderers and tools read the fields; the shell calls `update` every tick.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/rider_form.h"
#include "app/save.h"
#include "app/session.h"
#include "math/vector.h"
#include "world/story.h"
#include "world/world.h"

namespace app {

enum class Screen : uint8_t {
  Title = 0,
  Chapters = 1,
  Hangar = 2,
  Settings = 3,
  Credits = 4,
  Playing = 5,
  Paused = 6,
  Failed = 7,
  Ending = 8,
};

// One menu input edge of a tick.
enum class MenuAction : uint8_t {
  Previous = 0,
  Next = 1,
  Left = 2,
  Right = 3,
  Confirm = 4,
  Back = 5,
  Pause = 6,
  RideToNext = 7,
};

enum class ItemKind : uint8_t {
  Continue = 0,
  NewGame = 1,
  Chapters = 2,
  FreeRoam = 3,
  Hangar = 4,
  Settings = 5,
  Credits = 6,
  Quit = 7,
  Chapter = 8,  // value: story index
  Rider = 9,    // value: index into the rider list
  FormRow = 10, // value: form row
  Import = 11,
  Generate = 12,
  Master = 13,
  Music = 14,
  Effects = 15,
  Fullscreen = 16,
  InvertX = 17,
  InvertY = 18,
  Resume = 19,
  Restart = 20,
  QuitToTitle = 21,
  RideToNext = 22,
  Marker = 23,
  Retry = 24,
  Back = 25,
};

struct App;

// One menu entry. Only Chapter, Rider and FormRow carry a value; the others compare
// equal by kind alone.
struct Item {
  ItemKind kind = ItemKind::Back;
  std::size_t value = 0;

  constexpr Item() = default;
  constexpr Item(ItemKind kind) : kind(kind) {}  // NOLINT
  static constexpr Item chapter(std::size_t i) { return Item{ItemKind::Chapter, i}; }
  static constexpr Item rider(std::size_t i) { return Item{ItemKind::Rider, i}; }
  static constexpr Item form_row(uint8_t row) { return Item{ItemKind::FormRow, row}; }

  uint8_t tag() const { return static_cast<uint8_t>(kind); }
  std::string label(const App& app) const;

  friend bool operator==(const Item& a, const Item& b) {
    if (a.kind != b.kind) return false;
    const bool valued =
        a.kind == ItemKind::Chapter || a.kind == ItemKind::Rider || a.kind == ItemKind::FormRow;
    return !valued || a.value == b.value;
  }

 private:
  constexpr Item(ItemKind kind, std::size_t value) : kind(kind), value(value) {}
};

namespace app_event {
struct Session {
  SessionEvent event;
  friend bool operator==(const Session&, const Session&) = default;
};
struct CursorMoved {
  friend bool operator==(const CursorMoved&, const CursorMoved&) = default;
};
struct Confirmed {
  friend bool operator==(const Confirmed&, const Confirmed&) = default;
};
struct Back {
  friend bool operator==(const Back&, const Back&) = default;
};
struct ScreenEntered {
  Screen screen;
  friend bool operator==(const ScreenEntered&, const ScreenEntered&) = default;
};
struct MissionStarted {
  story::Mission mission;
  friend bool operator==(const MissionStarted&, const MissionStarted&) = default;
};
struct MissionDone {
  story::Mission mission;
  friend bool operator==(const MissionDone&, const MissionDone&) = default;
};
struct MissionFailed {
  story::Mission mission;
  friend bool operator==(const MissionFailed&, const MissionFailed&) = default;
};
struct StoryFinished {
  friend bool operator==(const StoryFinished&, const StoryFinished&) = default;
};
// Listeners read the three volumes from the save.
struct VolumeChanged {
  friend bool operator==(const VolumeChanged&, const VolumeChanged&) = default;
};
struct FullscreenChanged {
  bool fullscreen;
  friend bool operator==(const FullscreenChanged&, const FullscreenChanged&) = default;
};
struct RiderChosen {
  std::string key;
  friend bool operator==(const RiderChosen&, const RiderChosen&) = default;
};
struct ImportRider {
  std::filesystem::path file;  // the ".vsplat" file
  std::string key;
  friend bool operator==(const ImportRider&, const ImportRider&) = default;
};
struct GenerateRider {
  std::filesystem::path image;  // the photo
  std::string key;
  friend bool operator==(const GenerateRider&, const GenerateRider&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace app_event

// The alternative's index is the event's tag.
using AppEvent =
    std::variant<app_event::Session, app_event::CursorMoved, app_event::Confirmed,
                 app_event::Back, app_event::ScreenEntered, app_event::MissionStarted,
                 app_event::MissionDone, app_event::MissionFailed, app_event::StoryFinished,
                 app_event::VolumeChanged, app_event::FullscreenChanged,
                 app_event::RiderChosen, app_event::ImportRider, app_event::GenerateRider,
                 app_event::Quit>;

using AppEvents = std::vector<AppEvent>;

// The fade to the marked mission: 0.5 s out, the arrival, 0.5 s in.
struct FastTravel {
  float elapsed = 0;  // s in the current phase
  story::Mission target = story::Mission::CrashSite;
  bool arriving = false;  // false: fading out, true: fading in

  friend bool operator==(const FastTravel&, const FastTravel&) = default;
};

// The banner shown after a mission other than the last is done.
struct MissionSummary {
  float elapsed = 0;  // s, the run's time
  float health = 1;   // the run's health / 100
  float age = 0;      // s shown
  story::Mission mission = story::Mission::CrashSite;

  friend bool operator==(const MissionSummary&, const MissionSummary&) = default;
};

// Fixed game step.
inline constexpr float kTickSeconds = 1.0f / 60.0f;
// The credits the generate entry quotes.
inline constexpr int kGenerateCredits = 30;

struct App {
  Save save;
  Session session;
  std::vector<std::string> riders;  // rider keys offered in the hangar
  std::vector<story::Line> ending;  // empty until the last mission is done
  RiderForm form;
  std::optional<std::filesystem::path> save_path;  // none in the headless tools
  // What the file keeps for fullscreen while a start-up override is only in memory; none
  // once the player sets fullscreen in Settings.
  std::optional<bool> stored_fullscreen;
  std::optional<std::string> notice;  // shown at the foot of the title and hangar screens
  std::optional<FastTravel> travel;
  std::optional<MissionSummary> summary;
  std::size_t cursor = 0;
  float clock = 0;         // s since built
  float play_clock = 0;    // s; stands still while paused
  float screen_clock = 0;  // s since the current screen was entered
  bool mission_session = false;  // started as a mission that is not yet done
  Screen screen = Screen::Title;
  Screen previous = Screen::Title;
  std::optional<story::Mission> marker;  // the next mission, target of fast travel

  // Builds the world and a free-roam session on it, on the title screen.
  static App create(Save save, std::optional<std::filesystem::path> save_path);
  // The same on a world already built (a copy of `World::dovr()`).
  static App create(Save save, std::optional<std::filesystem::path> save_path,
                    world::World world);

  // One tick of `dt` seconds (the fixed step).
  AppEvents update(const std::vector<MenuAction>& actions, const RideInput& input, float dt);

  void start_mission(story::Mission mission, AppEvents& events);
  void start_free_roam(AppEvents& events);
  // Starts the mission where the rider is, without rebuilding the world.
  void start_in_place(story::Mission mission, AppEvents& events);
  // Writes the save (with `stored_fullscreen` in place of the fullscreen setting when set); a
  // failure is printed on standard error and otherwise ignored.
  void store();
  // Fullscreen on for this run only: the file keeps the save's own setting.
  void fullscreen_for_this_run();

  // 0..1, the fade's darkening.
  float travel_darkness() const;
  std::optional<Vector> next_start_position() const;
  std::optional<story::Mission> fast_travel_target() const;
  bool marker_choice_possible() const;
  void begin_fast_travel();
  void cycle_marker(float direction);

  // The menu of the current screen.
  std::vector<Item> items() const;
  std::optional<Item> focused() const;
  void enter(Screen screen, AppEvents& events);
  void back(AppEvents& events);
  void confirm(Item item, AppEvents& events);
  void adjust(ItemKind kind, float d, AppEvents& events);
  // Moves the cursor to the item and confirms it; no events when it is not listed.
  AppEvents select(Item item);

  // Changes the screen: previous, clocks, focus, cursor 0 and ScreenEntered.
  void change_to(Screen screen, AppEvents& events);
  // A mission runs in the session.
  bool mission_running() const { return session.run.has_value(); }

 private:
  void menu_action(MenuAction action, AppEvents& events);
  void play_tick(const std::vector<MenuAction>& actions, const RideInput& input, float dt,
                 AppEvents& events);
  void check_next_start(AppEvents& events);
  void arrive(story::Mission mission, AppEvents& events);
  void set_mission_options();
};

}  // namespace app
