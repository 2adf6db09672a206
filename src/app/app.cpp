/*
 * Ties together the screens, the save and the running session, and reports what happened as
 * AppEvents. While Playing, update hands the tick to play_tick; on other screens the actions go to
 * menu_action. play_tick steps the session, books rewards, settles a finished mission, then ages
 * the banner and the fast-travel fade before looking for a mission start in reach. Missions begin
 * either through start_mission, which restarts the session, or through start_in_place, which keeps
 * the current world and rider. The optionals marker, travel, summary and session.run decide which
 * of these steps may act.
 */
#include "app/app.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

#include "common/utf8.h"
#include "world/layout.h"

namespace app {

namespace {

using story::Mission;

// travel_darkness scales by 2, which is 1 / 0.5, so both must change together.
constexpr float kPhaseSeconds = 0.5f;        // each half of the fast-travel fade
// check_next_start also waits this long, so that a new mission does not replace the banner at
// once.
constexpr float kBannerQuickDismiss = 0.8f;  // s before the banner may be skipped
constexpr float kBannerLife = 8.0f;          // s
constexpr float kNoStartSpeed = 40.0f;       // m/s: riding this fast passes a start by
constexpr float kDismountSide = 2.5f;        // m to the bike's right

bool contains(const std::vector<MenuAction>& actions, MenuAction a) {
  return std::find(actions.begin(), actions.end(), a) != actions.end();
}

float flat_distance(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

App App::create(Save save, std::optional<std::filesystem::path> save_path) {
  return create(std::move(save), std::move(save_path), world::World::dovr());
}

App App::create(Save save, std::optional<std::filesystem::path> save_path, world::World world) {
  App app;
  app.save = std::move(save);
  app.session = Session::free_roam(std::move(world));
  app.riders = {"reda"};
  app.save_path = std::move(save_path);
  return app;
}

void App::change_to(Screen s, AppEvents& events) {
  // Re-entering the current screen leaves `previous` alone; update needs it to tell whether
  // Settings was opened from the pause screen.
  if (screen != s) previous = screen;
  screen = s;
  screen_clock = 0;
  form.focus.reset();
  cursor = 0;
  events.emplace_back(app_event::ScreenEntered{s});
}

// Copies the save's progress into the session. Call it before a run or briefing is built from
// these flags, and again after the session is replaced.
void App::set_mission_options() {
  session.vex_done = save.is_done(Mission::VexDuel);
  session.fuel_done = save.is_done(Mission::FuelLine);
  session.renowned = save.renown >= 5;
}

void App::store() {
  if (!save_path) return;
  // Writes a copy, so a fullscreen setting forced for this run stays in effect without reaching
  // the disk. A failed write is logged and play goes on.
  Save stored = save;
  if (stored_fullscreen) stored.fullscreen = *stored_fullscreen;
  if (const std::error_code error = stored.store_to(*save_path)) {
    std::cerr << "Error: saving " << common::utf8::printable(save_path->string()) << ": " << error.message() << '\n';
  }
}

void App::fullscreen_for_this_run() {
  // Remembers the first value only; a second call would otherwise record the forced `true` as the
  // player's choice.
  if (!stored_fullscreen) stored_fullscreen = save.fullscreen;
  save.fullscreen = true;
}

AppEvents App::update(const std::vector<MenuAction>& actions, const RideInput& input, float dt) {
  AppEvents events;
  clock += dt;
  // Settings opened from the pause screen still count as paused, so play_clock stands still there
  // too.
  const bool frozen =
      screen == Screen::Paused || (screen == Screen::Settings && previous == Screen::Paused);
  screen_clock += dt;
  if (!frozen) {
    play_clock += dt;
    if (screen == Screen::Playing) {
      play_tick(actions, input, dt, events);
      return events;
    }
  }

  for (const MenuAction action : actions) menu_action(action, events);
  if (screen == Screen::Paused || screen == Screen::Failed) {
    // Keeps the frozen session's derived state current; its events are dropped.
    RideInput still = RideInput::neutral();
    session.update(still, 0.0f);
  }
  return events;
}

void App::play_tick(const std::vector<MenuAction>& actions, const RideInput& input, float dt,
                    AppEvents& events) {
  // Pausing comes before the session step, so this tick's ride input is dropped.
  if (contains(actions, MenuAction::Pause)) {
    change_to(Screen::Paused, events);
    return;
  }
  // Read before the banner is aged below: the press still counts if the banner expires on this
  // same tick.
  const bool shortcut = contains(actions, MenuAction::RideToNext) && summary.has_value();

  RideInput ride = input;
  // On the bike the horizontal camera axis is flipped, and the player's invert option flips it
  // once more. The vertical axis is flipped unless its option is set.
  if (!session.on_foot) ride.camera_x = -ride.camera_x;
  if (save.invert_camera_x) ride.camera_x = -ride.camera_x;
  if (!save.invert_camera_y) ride.camera_y = -ride.camera_y;
  // The shortcut press must not also act as an interaction inside the session.
  if (shortcut) ride.interact_key = false;

  std::vector<SessionEvent> session_events = session.update(ride, dt);

  // Rewards are read here because the loop that forwards the events moves them away. The save is
  // written once, however many rewards the tick brought.
  bool changed = false;
  for (const SessionEvent& e : session_events) {
    const auto* road = std::get_if<session_event::Road>(&e);
    if (!road) continue;
    const auto* reward = std::get_if<roadlife::Reward>(&road->event);
    if (!reward) continue;
    save.renown += reward->renown;
    changed |= reward->renown != 0;
    // With |= record_time runs even when `changed` is already true; a short-circuiting || would
    // skip it and lose the time.
    if (reward->trial) changed |= save.record_time(reward->trial->key, reward->trial->time);
  }
  if (changed) store();

  for (SessionEvent& e : session_events) events.emplace_back(app_event::Session{std::move(e)});

  // Phase 4 is handled as completion and phase 3 as failure; other phases leave the mission
  // running.
  if (mission_session && session.run) {
    const Mission m = session.run->mission;
    if (session.phase == 4) {
      // Completion is recorded before route and next_mission are asked, so their answers take this
      // mission into account.
      save.complete(m);
      store();
      events.emplace_back(app_event::MissionDone{m});
      if (m == Mission::LastBeacon) {
        const auto lines = story::ending(save.route());
        ending.assign(lines.begin(), lines.end());
        events.emplace_back(app_event::StoryFinished{});
        change_to(Screen::Ending, events);
        return;
      }
      summary = MissionSummary{
          .elapsed = session.run->elapsed,
          .health = session.run->health / 100.0f,
          .age = 0,
          .mission = m,
      };
      // Play carries on in the same world with the run cleared, which lets check_next_start and
      // fast travel act again.
      marker = save.next_mission();
      mission_session = false;
      session.run.reset();
      session.phase = 1;
      session.failure.reset();
      session.dialogue.clear();
    } else if (session.phase == 3) {
      events.emplace_back(app_event::MissionFailed{m});
      change_to(Screen::Failed, events);
      return;
    }
  }

  if (summary) {
    summary->age += dt;
    // Asking for the next line cuts the banner's life from 8 s to 0.8 s, so it cannot vanish
    // before that.
    const float life = input.next_line ? kBannerQuickDismiss : kBannerLife;
    if (summary->age > life) summary.reset();
  }

  // Two halves of 0.5 s: darken, move the rider while the screen is black, then brighten.
  if (travel) {
    const float t = travel->elapsed + dt;
    if (!travel->arriving && t >= kPhaseSeconds) {
      // Copied out because arrive clears `travel` through start_in_place; the second half is then
      // set up anew.
      const Mission target = travel->target;
      arrive(target, events);
      travel = FastTravel{.elapsed = 0, .target = target, .arriving = true};
    } else if (travel->arriving && t >= kPhaseSeconds) {
      travel.reset();
    } else {
      travel->elapsed = t;
    }
  }

  check_next_start(events);

  // Comes after the start check, so a mission already in reach starts on the spot instead of by
  // travelling.
  if (shortcut && marker && !session.run && !travel) begin_fast_travel();
}

void App::check_next_start(AppEvents& events) {
  if (summary && summary->age <= kBannerQuickDismiss) return;
  // A marker must be set for anything to start, yet the loop below tries all open missions, not
  // just the marked one.
  if (session.run || travel || !marker) return;
  // A rider passing at speed or in the air does not trigger a start; fabs makes fast reversing
  // count too.
  if (!session.on_foot &&
      (std::fabs(session.bike.speed) >= kNoStartSpeed || session.bike.air > 0.0f)) {
    return;
  }
  const Vector rider = session.on_foot ? session.walker.position : session.bike.position;
  for (const Mission m : save.open_missions()) {
    // Someone on foot can start on-foot missions only. From the bike both kinds start, and
    // start_in_place handles the dismount.
    if (session.on_foot && !story::on_foot(m)) continue;
    const Vector start = layout::mission_start(session.world, m).position;
    // Where reaches overlap, the first in open_missions order wins.
    if (flat_distance(rider, start) < story::start_reach(m)) {
      start_in_place(m, events);
      return;
    }
  }
}

void App::arrive(Mission m, AppEvents& events) {
  const layout::StartPose pose = layout::mission_start(session.world, m);
  Vector at = pose.position;
  // Ground height replaces the layout's z. The rider is placed before start_in_place, which reads
  // the bike's pose for a dismount.
  at.z = session.world.height_at(at);
  session.stand_at_start(m, at, pose.heading, pose.heading);
  summary.reset();
  start_in_place(m, events);
}

void App::start_mission(Mission m, AppEvents& events) {
  set_mission_options();
  // The bridge follows the save in both directions here, while start_in_place can only add it.
  session.base_world.bridge = save.is_done(Mission::TheGap);
  session.start(m);
  mission_session = true;
  summary.reset();
  marker.reset();
  travel.reset();
  change_to(Screen::Playing, events);
  events.emplace_back(app_event::MissionStarted{m});
}

void App::start_free_roam(AppEvents& events) {
  // The base world is the built world with nothing changed but the bridge flag, so a
  // copy of it stands for a fresh build.
  world::World fresh = session.base_world.clone();
  fresh.bridge = save.is_done(Mission::TheGap);
  session = Session::free_roam(std::move(fresh));
  // The session was just replaced, so its flags have to be filled in again.
  set_mission_options();
  mission_session = false;
  summary.reset();
  marker.reset();
  travel.reset();
  change_to(Screen::Playing, events);
}

void App::start_in_place(Mission m, AppEvents& events) {
  set_mission_options();
  // Missions that follow TheGap get the bridge in the live world, whatever state it was in.
  if (story::after(m, Mission::TheGap)) session.world.bridge = true;

  if (story::on_foot(m) && !session.on_foot) {
    const Bike& bike = session.bike;
    const float h = bike.heading;
    // (sin h, -cos h) points right: at heading 0 the walker stands 2.5 m toward -y. The zero
    // height is replaced from the ground next.
    Vector at{bike.position.x + kDismountSide * std::sin(h),
              bike.position.y - kDismountSide * std::cos(h), 0.0f};
    at.z = session.world.height_at(at);
    session.walker = Walker{at, h, 0.0f};
    session.on_foot = true;
  }

  session.run = mission::Run::create(
      m, mission::Options{session.vex_done, session.fuel_done, session.renowned}, session.world);

  // Lines, notices and failure left from riding or an earlier run are cleared, so the briefing
  // starts at its first line.
  session.dialogue.clear();
  for (const story::Line& line : story::briefing(m, session.vex_done, session.fuel_done)) {
    session.dialogue.emplace_back(line);
  }
  session.line_clock = 0;
  session.line_revealed = false;
  session.phase = 0;
  session.failure.reset();
  session.notices.clear();

  // With the marker and travel gone, no other start can trigger during the run.
  marker.reset();
  travel.reset();
  summary.reset();
  mission_session = true;
  events.emplace_back(app_event::MissionStarted{m});
}

float App::travel_darkness() const {
  if (!travel) return 0.0f;
  // At 0.25 s either half gives 0.5. The first ends at 1 and the second begins there, so the swap
  // does not flicker.
  const float x = std::clamp(2.0f * travel->elapsed, 0.0f, 1.0f);
  return travel->arriving ? 1.0f - x : x;
}

std::optional<Vector> App::next_start_position() const {
  if (!marker) return std::nullopt;
  return layout::mission_start(session.world, *marker).position;
}

std::optional<Mission> App::fast_travel_target() const {
  if (session.run || travel) return std::nullopt;
  return marker;
}

bool App::marker_choice_possible() const {
  // With a single open mission there is nothing to choose between.
  return marker && !session.run && !travel && save.open_missions().size() > 1;
}

void App::begin_fast_travel() {
  // Starting again mid-travel would restart the fade, so a trip under way is left alone.
  if (!marker || session.run || travel) return;
  travel = FastTravel{.elapsed = 0, .target = *marker, .arriving = false};
}

}  // namespace app
