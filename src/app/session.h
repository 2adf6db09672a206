#pragma once
// One stretch of play, free roam or one story mission: the session's own worlds, the bike,
// the rider on foot, the chase camera, the weapons, the roadside events, the running
// mission, the dialogue queue and the short notices, advanced once per game tick.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/bike.h"
#include "app/flame.h"
#include "app/mission.h"
#include "app/roadside.h"
#include "app/walker.h"
#include "app/weapons.h"
#include "world/story.h"
#include "world/world.h"

namespace app {

// The tick's ride and walk input. The session clears the dialogue keys while a line shows
// and the boost when the shared gamepad button is used to talk or get off.
struct RideInput {
  float move_x = 0;    // -1..1, right positive: steering, or strafing on foot
  float move_y = 0;    // -1..1, forward positive: walking (camera-relative)
  float camera_x = 0;  // -1..1: look-aside while riding, orbit on foot
  float camera_y = 0;  // -1..1: pitch offset
  float throttle = 0;  // 0..1
  float brake = 0;     // 0..1
  uint8_t roll = 2;    // 0 left, 1 right, 2 none
  bool boost = false;         // held
  bool sprint = false;        // held
  bool interact = false;      // pressed: talk, get on or off, reveal or advance a line
  bool interact_key = false;  // pressed: the keyboard's own interact key
  bool next_line = false;     // pressed: reveal or advance a line
  bool skip_line = false;     // pressed: advance a line at once
  bool radio_next = false;    // pressed: advance a radio line while riding
  bool drift = false;         // held
  bool fire = false;          // held

  // All zero, no roll.
  static constexpr RideInput neutral() { return {}; }
};

// One queued dialogue line. The session owns the text: mission lines arrive as owned
// strings that do not outlive their tick.
struct DialogueLine {
  std::string text;
  story::Cast speaker = story::Cast::Reda;

  DialogueLine() = default;
  DialogueLine(std::string text, story::Cast speaker) : text(std::move(text)), speaker(speaker) {}
  // From the story's constant tables.
  DialogueLine(const story::Line& line) : text(line.text), speaker(line.speaker) {}  // NOLINT

  friend bool operator==(const DialogueLine&, const DialogueLine&) = default;
};

// A short on-screen notice.
struct TimedNotice {
  std::string text;
  float age = 0;  // s; removed at 2.5

  friend bool operator==(const TimedNotice&, const TimedNotice&) = default;
};

namespace session_event {
struct Road {
  RoadEvent event;
  friend bool operator==(const Road&, const Road&) = default;
};
struct Bike {
  BikeEvent event;
  friend bool operator==(const Bike&, const Bike&) = default;
};
struct Mission {
  mission::MissionEvent event;
  friend bool operator==(const Mission&, const Mission&) = default;
};
struct Weapon {
  weapons::WeaponEvent event;
  friend bool operator==(const Weapon&, const Weapon&) = default;
};
struct Mounted {
  friend bool operator==(const Mounted&, const Mounted&) = default;
};
struct Dismounted {
  friend bool operator==(const Dismounted&, const Dismounted&) = default;
};
// A line arrived at an empty queue.
struct DialogueStarted {
  friend bool operator==(const DialogueStarted&, const DialogueStarted&) = default;
};
// The last queued line was dismissed.
struct DialogueFinished {
  friend bool operator==(const DialogueFinished&, const DialogueFinished&) = default;
};
}  // namespace session_event

// The alternative's index is the event's tag.
using SessionEvent =
    std::variant<session_event::Road, session_event::Bike, session_event::Mission,
                 session_event::Weapon, session_event::Mounted, session_event::Dismounted,
                 session_event::DialogueStarted, session_event::DialogueFinished>;

struct Session {
  world::World base_world;  // as received; never changed
  world::World world;       // the live copy, renewed at each mission start
  std::deque<DialogueLine> dialogue;  // the front line is on screen
  std::vector<TimedNotice> notices;
  weapons::Weapons weapons;
  RoadLife road_life;
  std::optional<mission::Run> run;  // none in free roam
  Bike bike;
  std::optional<std::string> failure;  // why the mission failed
  Walker walker;
  ChaseCamera camera;
  float line_clock = 0;  // s the front line has been showing
  float clock = 0;       // s
  bool on_foot = false;
  bool line_revealed = false;  // the front line was revealed at once by a key
  bool vex_done = false;
  bool fuel_done = false;
  bool renowned = false;
  uint8_t phase = 1;  // 0 briefing, 1 playing, 2 debrief, 3 failed, 4 done

  // Riding at Last Pump's parking, nothing running.
  static Session free_roam(world::World world);
  // Free roam, then `start(mission)`.
  static Session mission(world::World world, story::Mission mission);

  // Starts a mission on a fresh copy of the base world and queues its briefing.
  void start(story::Mission mission);
  // Stands the bike, the walker and the camera at a mission's start pose (the bike at
  // its per-mission spot, `crash_heading` at the crash) and chooses foot or saddle.
  void stand_at_start(story::Mission mission, Vector at, float heading, float crash_heading);
  // One tick; clears input flags the tick used up.
  std::vector<SessionEvent> update(RideInput& input, float dt);

  Flame flame() const;
  // The run's health; 100 without a run.
  float health() const;
  // The front line is fully shown (true with nothing queued).
  bool dialogue_line_shown() const;
  // A run's interact goal lies within 3.5 m of (x, y).
  bool interaction_near(float x, float y) const;
  // Riding, and a run's interact goal lies within 3.5 m of the bike.
  bool south_talks_from_the_bike() const;
  // The shared gamepad button would get the rider off the bike now.
  bool south_dismounts(float throttle) const;
  bool mission_interaction_in_reach() const;
  bool road_life_interaction_in_reach() const;
  bool can_mount_now() const;

 private:
  bool interact_near(Vector point) const;
  bool stranded_in_reach() const;
  bool mount_allowed() const;
  void grant(uint8_t kind, uint32_t rounds, std::vector<SessionEvent>& events);
  void queue_line(DialogueLine line, std::vector<SessionEvent>& events);
  void step_camera(const RideInput& input, float dt);
};

}  // namespace app
