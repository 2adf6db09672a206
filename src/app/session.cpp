/*
 * Advances one stretch of play by one tick at a time, in free roam or in a mission. The heart is
 * update, whose order matters: dialogue and phase come first and may end the tick early, then the
 * interact press is settled, the rider moves, and the run, roadside events, weapons and camera
 * react to the new positions. Run and roadside results come back as events, which update turns
 * into lines, notices, weapon grants and phase changes before passing them to the caller. A
 * mission must go through start, which renews the live world from the untouched base copy before
 * anything is placed in it.
 */
#include "app/session.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "common/numeric.h"
#include "world/layout.h"

namespace app {

namespace {

namespace ms = app::mission;
namespace ev = app::session_event;
using story::Mission;

constexpr float kReach = 3.5f;           // m, interaction reach
constexpr float kNoticeLife = 2.5f;      // s
constexpr float kRevealRate = 96.0f;     // characters per second
constexpr float kLineTimeout = 7.0f;     // s
constexpr float kDismountSpeed = 8.0f;   // m/s
constexpr float kHoldHalfLife = 0.08f;   // s, a held walker's slowing
constexpr float kStillSpeed = 0.05f;     // m/s
constexpr float kOrbitSpeed = 0.5f;      // m/s, the walker follows the camera above this
constexpr float kRollBump = 0.35f;       // m
constexpr float kGrantCooldown = 0.2f;   // s

float flat_distance(Vector a, Vector b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

Vector offset(Vector p, float dx, float dy) { return Vector{p.x + dx, p.y + dy, p.z}; }

// Unicode scalar values in UTF-8 text.
uint64_t char_count(const std::string& text) {
  // Continuation bytes have 10 as their top two bits and are skipped. For U+00E9, stored as C3 A9,
  // C3 is counted and A9 is not, giving one character.
  uint64_t n = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++n;
  }
  return n;
}

bool names_kind(uint8_t kind) { return kind <= weapons::code(weapons::WeaponKind::Rockets); }

// The raiders the rider's guns aim at this tick.
std::span<actors::Raider> targets_of(std::optional<ms::Run>& run, RoadLife& road_life) {
  if (run) {
    // A run takes precedence: a mission without raiders yields an empty span and does not fall
    // through to a roadside ambush. The span points into the actor state, so it must be used
    // before that state changes.
    auto& state = run->actors.state;
    if (auto* s = std::get_if<ms::Actors::JackalTail>(&state)) return s->raiders;
    if (auto* s = std::get_if<ms::Actors::FuelLine>(&state)) return s->escorts;
    if (auto* s = std::get_if<ms::Actors::Bonegrinder>(&state)) return s->raiders;
    return {};
  }
  if (road_life.active) {
    if (auto* a = std::get_if<roadlife::Ambush>(&road_life.active->activity)) return a->raiders;
  }
  return {};
}

}  // namespace

Session Session::free_roam(world::World world) {
  const Vector centre = world.place(1, 0).centre;
  const Vector at = offset(centre, -24.0f, -24.0f);
  const float heading = 0.8f;
  Session s;
  // The clone has to come before the move on the next line, and everything after that reads
  // s.world because the parameter has been moved from.
  s.base_world = world.clone();
  s.world = std::move(world);
  s.weapons = weapons::Weapons::create(s.world);
  s.road_life = RoadLife::create(s.world);
  s.bike = Bike::create(at, heading);
  s.walker = Walker{at, heading, 0.0f};
  s.camera = ChaseCamera::create(at, heading);
  return s;
}

Session Session::mission(world::World world, story::Mission mission) {
  // The new session still has vex_done, fuel_done and renowned at false when start reads them. A
  // caller that needs them set must set them on a session and call start itself.
  Session s = free_roam(std::move(world));
  s.start(mission);
  return s;
}

void Session::stand_at_start(story::Mission m, Vector at, float heading, float crash_heading) {
  bike = Bike::create(at, heading);
  walker = Walker{at, heading, 0.0f};
  // The missions listed here keep the bike apart from the rider; for the others it stays at the
  // start pose set above. The crash frame is looked up in the live world, so that must be renewed
  // first.
  switch (m) {
    case Mission::CrashSite:
      bike = Bike::create(layout::crash_frame(world), crash_heading);
      break;
    case Mission::OldSol:
      bike = Bike::create(offset(at, -8.0f, -8.0f), heading);
      break;
    case Mission::DenOfJackals:
      bike = Bike::create(offset(at, -20.0f, 0.0f), heading);
      break;
    case Mission::LastBeacon:
      bike = Bike::create(offset(at, -26.0f, -12.0f), std::numbers::pi_v<float>);
      break;
    default:
      break;
  }
  on_foot = story::on_foot(m);
  camera = ChaseCamera::create(at, heading);
}

void Session::start(story::Mission m) {
  // Drops whatever the last mission did to the live world. The pose, run and weapons below are all
  // built from this copy, so it has to come first. Road life and the clock carry over.
  world = base_world.clone();
  if (story::after(m, Mission::TheGap)) world.bridge = true;

  const layout::StartPose pose = layout::mission_start(world, m);
  stand_at_start(m, pose.position, pose.heading, 0.9f);
  run = ms::Run::create(m, ms::Options{vex_done, fuel_done, renowned}, world);
  weapons = weapons::Weapons::create(world);

  dialogue.clear();
  // Filled directly instead of through queue_line, so a briefing raises no DialogueStarted event.
  for (const story::Line& line : story::briefing(m, vex_done, fuel_done)) dialogue.emplace_back(line);

  line_clock = 0.0f;
  line_revealed = false;
  phase = 0;
  failure.reset();
  notices.clear();
}

std::vector<SessionEvent> Session::update(RideInput& input, float dt) {
  std::vector<SessionEvent> events;

  // 1. Clocks and notices.
  clock += dt;
  // Ageing comes before any notice is added this tick, so a new one starts at 0 and first ages on
  // the next tick.
  for (TimedNotice& n : notices) n.age += dt;
  std::erase_if(notices, [](const TimedNotice& n) { return n.age >= kNoticeLife; });

  // 2. Dialogue.
  if (!dialogue.empty()) {
    line_clock += dt;
    // While riding in phases 1, 3 and 4 a line is radio: only radio_next or the timeout removes
    // it, and the tick goes on. In a briefing or debrief, or on foot, the line is a conversation
    // that holds play.
    const bool radio = (phase == 1 || phase == 3 || phase == 4) && !on_foot;
    const bool reveal = !radio && (input.interact || input.next_line);
    const bool advance =
        radio ? input.radio_next : (input.interact || input.next_line || input.skip_line);
    // The first press on a half-shown line completes it, and the next one dismisses it. skip_line
    // is missing from reveal, so on its own it dismisses at once.
    if (!dialogue_line_shown() && !line_revealed && reveal) {
      line_revealed = true;
    } else if (advance || line_clock > kLineTimeout) {
      dialogue.pop_front();
      line_clock = 0.0f;
      line_revealed = false;
      if (dialogue.empty()) events.emplace_back(ev::DialogueFinished{});
    }
    // Cleared even for radio lines, where the tick continues; otherwise the same press could also
    // get the rider off the bike below.
    input.interact = false;
    input.interact_key = false;
    input.next_line = false;
    input.skip_line = false;
    input.radio_next = false;

    if (!radio) {
      if (on_foot) {
        (void)bike.park(world, dt);
        // Halves the speed every 0.08 s whatever the tick length: from 4 m/s, a tick of 0.08 s
        // leaves 2. Decay alone would not reach zero, hence the cut-off below.
        walker.speed += (0.0f - walker.speed) * (1.0f - std::exp2(-dt / kHoldHalfLife));
        if (walker.speed < kStillSpeed) walker.speed = 0.0f;
      } else {
        (void)bike.ride(BikeInput::neutral(), world, dt);
      }
      step_camera(input, dt);
      // The run, road life and weapons stand still during a conversation. The tick that dismisses
      // the last line also ends here, so the phase changes on the next one.
      return events;
    }
  }

  // 3. Phase.
  if (phase == 0) phase = 1;
  // Phase 2 gets this far only with an empty queue, since its lines are never radio.
  if (phase == 2) {
    phase = 4;
    return events;
  }
  if (phase == 3 || phase == 4) {
    step_camera(input, dt);
    return events;
  }

  // 4. Interaction.
  bool interact_now = false;
  if (!on_foot) {
    const bool pressed = input.interact || input.interact_key;
    const bool talk = pressed && interact_near(bike.position);
    bool used = input.interact_key;
    // The shared button is also boost. It is taken, and the boost cancelled, only if it can talk
    // or get off; otherwise the boost goes through. The keyboard key skips the throttle test in
    // south_dismounts.
    if (input.interact && (talk || south_dismounts(input.throttle))) {
      input.boost = false;
      used = true;
    }
    if (used) {
      if (talk) {
        interact_now = true;
      } else if (std::abs(bike.speed) < kDismountSpeed && bike.air <= 0.0f &&
                 bike.crash_timer <= 0.0f) {
        on_foot = true;
        const float h = bike.heading;
        // Steps 1.8 m to the side, at right angles to the heading: at heading 0 the walker stands
        // at y - 1.8.
        walker.position = Vector{bike.position.x + 1.8f * std::sin(h),
                                 bike.position.y - 1.8f * std::cos(h), bike.position.z};
        walker.heading = h;
        walker.speed = 0.0f;
        camera.yaw = h;
        events.emplace_back(ev::Dismounted{});
      } else {
        // Only the keyboard key gets here, because south_dismounts has already made the same
        // speed, air and crash tests for the shared button.
        interact_now = true;
      }
    }
  } else if (input.interact) {
    // Talking goes before mounting, so a goal beside the parked bike can still be reached.
    // can_mount_now must keep the same order.
    if (interact_near(walker.position) || stranded_in_reach()) {
      interact_now = true;
    } else if (mount_allowed() && walker::bike_parked_near(bike, walker.position)) {
      on_foot = false;
      events.emplace_back(ev::Mounted{});
    } else {
      interact_now = true;
    }
  }

  // 5. Movement.
  if (on_foot) {
    (void)bike.park(world, dt);
    walker.walk(Stick{input.move_x, input.move_y}, input.sprint, camera.yaw, world, dt);
  } else {
    const BikeInput ride{input.move_x, input.throttle, input.brake, input.roll, input.boost, input.drift};
    for (const BikeEvent e : bike.ride(ride, world, dt)) {
      if (e == BikeEvent::RollFinished) camera.bump = kRollBump;
      events.emplace_back(ev::Bike{e});
    }
  }

  // 6. Mission.
  if (run) {
    ms::RunStep step = run->update(world, bike, walker.position, on_foot, interact_now, dt);
    // The run can put the rider on or off the bike. The camera restarts behind the bike either
    // way.
    if (step.mount != ms::mount::unchanged) {
      on_foot = step.mount != ms::mount::ride;
      camera = ChaseCamera::create(bike.position, bike.heading);
    }
    for (ms::MissionEvent& e : step.events) {
      // Each branch must read what it needs before the event is moved into the result at the end
      // of the loop.
      if (auto* say = std::get_if<ms::event::Say>(&e)) {
        queue_line(DialogueLine{say->text, say->cast}, events);
      } else if (auto* notice = std::get_if<ms::event::Notice>(&e)) {
        notices.push_back(TimedNotice{notice->text, 0.0f});
      } else if (std::holds_alternative<ms::event::Success>(e)) {
        phase = 2;
        for (const story::Line& line : story::closing(run->mission, run->vex_done)) {
          dialogue.emplace_back(line);
        }
        line_clock = 0.0f;
        line_revealed = false;
      } else if (auto* failed = std::get_if<ms::event::Failure>(&e)) {
        phase = 3;
        failure = failed->reason;
      }
      events.emplace_back(ev::Mission{std::move(e)});
    }
  }

  // 7. Road life.
  const bool free = !run && phase == 1 && dialogue.empty();
  std::vector<RoadEvent> road_events = road_life.update(
      world, roadlife::Context{bike, walker.position, !on_foot, free, interact_now && on_foot}, dt);

  // 8. Roadside events.
  for (RoadEvent& e : road_events) {
    if (auto* notice = std::get_if<roadlife::Notice>(&e)) {
      notices.push_back(TimedNotice{std::string(notice->text), 0.0f});
    } else if (auto* down = std::get_if<roadlife::RaiderDown>(&e)) {
      // Raiders, cans and gates are reported twice: here as a mission event, and at the end of the
      // loop as the Road event itself.
      events.emplace_back(ev::Mission{ms::event::RaiderDown{down->position}});
    } else if (auto* burned = std::get_if<roadlife::CanBurned>(&e)) {
      events.emplace_back(ev::Mission{ms::event::Lit{burned->position}});
    } else if (auto* gate = std::get_if<roadlife::Gate>(&e)) {
      events.emplace_back(ev::Mission{ms::event::Gate{gate->index}});
    } else if (auto* say = std::get_if<roadlife::Say>(&e)) {
      queue_line(DialogueLine{say->line}, events);
    } else if (auto* reward = std::get_if<roadlife::Reward>(&e)) {
      if (reward->cool) {
        bike.heat = 0.0f;
        bike.overheated = false;
      }
      if (names_kind(reward->weapon)) grant(reward->weapon, reward->rounds, events);
    }
    events.emplace_back(ev::Road{std::move(e)});
  }

  // 9. Weapons.
  if (run) {
    const uint8_t kind = run->grant_kind;
    const uint32_t rounds = run->grant_rounds;
    // Emptied as it is read, so that one grant is not paid out again on the next tick.
    run->grant_kind = ms::kNoGrant;
    run->grant_rounds = 0;
    if (names_kind(kind)) grant(kind, rounds, events);
  }
  const std::span<actors::Raider> targets = targets_of(run, road_life);
  weapons::WeaponStep shots = weapons.update(bike, phase == 1 && !on_foot, input.fire, targets, dt);
  // This comes after the run's own update, so the run meets the lowered health on its next tick.
  if (shots.damage > 0.0f && run && run->status == ms::RunStatus::Running) {
    run->health -= shots.damage;
  }
  for (weapons::WeaponEvent& e : shots.events) events.emplace_back(ev::Weapon{std::move(e)});

  // 10. Camera.
  step_camera(input, dt);
  return events;
}

void Session::step_camera(const RideInput& input, float dt) {
  const Stick stick{input.camera_x, input.camera_y};
  if (on_foot) {
    // Above 0.5 m/s the camera is handed its own yaw, so a walking player's orbit is not pulled
    // back; slower than that it gets the walker's heading.
    const float heading = walker.speed > kOrbitSpeed ? camera.yaw : walker.heading;
    camera.update(walker.position, heading, walker.speed, true, stick, dt);
  } else {
    camera.update(bike.position, bike.camera_heading(), bike.speed, false, stick, dt);
  }
}

void Session::grant(uint8_t kind, uint32_t rounds, std::vector<SessionEvent>& events) {
  // The same gun adds up, so 12 rounds and a grant of 5 make 17. Another gun replaces the old one,
  // with its rounds and any unfinished burst.
  if (weapons.gun == kind) {
    weapons.rounds += rounds;
  } else {
    weapons.gun = kind;
    weapons.rounds = rounds;
    weapons.burst_left = 0;
  }
  // Shortens a long wait to 0.2 s but never lengthens a short one.
  weapons.cooldown = std::min(weapons.cooldown, kGrantCooldown);
  events.emplace_back(ev::Weapon{weapons::PickedUp{kind}});
}

void Session::queue_line(DialogueLine line, std::vector<SessionEvent>& events) {
  if (dialogue.empty()) events.emplace_back(ev::DialogueStarted{});
  dialogue.push_back(std::move(line));
}

Flame Session::flame() const { return on_foot ? Flame::off(bike) : Flame::of(bike); }

float Session::health() const { return run ? run->health : 100.0f; }

bool Session::dialogue_line_shown() const {
  if (dialogue.empty()) return true;
  if (line_revealed) return true;
  // After 0.25 s, 24 characters are out; a line of 48 is complete at 0.5 s.
  const uint64_t shown = common::saturating_cast<uint64_t>(std::floor(line_clock * kRevealRate));
  return shown >= char_count(dialogue.front().text);
}

bool Session::interact_near(Vector point) const {
  if (!run) return false;
  for (const ms::Objective& o : run->objectives(world)) {
    const auto* goal = std::get_if<ms::objective::Interact>(&o);
    // Height is ignored, which is why interaction_near can pass z as 0. A distance of exactly 3.5
    // m is out of reach.
    if (goal && flat_distance(goal->target, point) < kReach) return true;
  }
  return false;
}

bool Session::stranded_in_reach() const {
  // Measures from the walker, whose position is not updated while riding, so the result has
  // meaning only on foot.
  return !run && phase == 1 && dialogue.empty() && road_life.interaction_near(walker.position);
}

bool Session::mount_allowed() const {
  if (!run) return true;
  // This phase is the mission actor's own step counter, not Session::phase.
  if (const auto* s = std::get_if<ms::Actors::CrashSite>(&run->actors.state)) return s->phase == 2;
  if (const auto* s = std::get_if<ms::Actors::LastBeacon>(&run->actors.state)) return s->phase > 0;
  return true;
}

bool Session::interaction_near(float x, float y) const { return interact_near(Vector{x, y, 0.0f}); }

bool Session::south_talks_from_the_bike() const { return !on_foot && interact_near(bike.position); }

bool Session::south_dismounts(float throttle) const {
  return !on_foot && std::abs(bike.speed) < kDismountSpeed && bike.air <= 0.0f && throttle <= 0.0f &&
         bike.crash_timer <= 0.0f && !interact_near(bike.position);
}

bool Session::mission_interaction_in_reach() const {
  // The two tests cannot both hold: the first needs a run and the second needs none.
  return on_foot && (interact_near(walker.position) || stranded_in_reach());
}

bool Session::road_life_interaction_in_reach() const { return on_foot && stranded_in_reach(); }

bool Session::can_mount_now() const {
  return on_foot && mount_allowed() && walker::bike_parked_near(bike, walker.position) &&
         !interact_near(walker.position) && !stranded_in_reach();
}

}  // namespace app
