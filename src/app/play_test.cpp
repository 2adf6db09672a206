// Scripted play through App::update: a player's hand-written input, tick by tick, reading
// only what the screen shows (dialogue, objectives, the camera, the road ahead).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.h"
#include "world/layout.h"
#include "world/story.h"
#include "world/test_world.h"

namespace play_test {

namespace {

using app::App;
using app::AppEvent;
using app::AppEvents;
using app::Item;
using app::ItemKind;
using app::RideInput;
using app::Save;
using app::Screen;
using story::Mission;
using vector::Vector;
namespace ae = app::app_event;
namespace se = app::session_event;
namespace ms = app::mission;
namespace rl = app::roadlife;

constexpr float kDt = app::kTickSeconds;

App fresh_app(Save save) {
  return App::create(std::move(save), std::nullopt, world::built_for_tests().clone());
}

float wrap(float a) {
  constexpr float pi = std::numbers::pi_v<float>;
  a = std::fmod(a + pi, 2.0f * pi);
  if (a < 0.0f) a += 2.0f * pi;
  return a - pi;
}

float flat(Vector a, Vector b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The stick that walks toward `to`: walking is relative to the camera's yaw.
void walk_toward(const App& app, Vector to, RideInput& in) {
  const Vector at = app.session.walker.position;
  const float delta = std::atan2(to.y - at.y, to.x - at.x) - app.session.camera.yaw;
  in.move_x = -std::sin(delta);
  in.move_y = std::cos(delta);
}

// Steers toward `to`: positive steer turns right (clockwise).
void steer_toward(const App& app, Vector to, RideInput& in) {
  const app::Bike& bike = app.session.bike;
  const float want = std::atan2(to.y - bike.position.y, to.x - bike.position.x);
  in.move_x = std::clamp(-2.0f * wrap(want - bike.heading), -1.0f, 1.0f);
}

// Follows a road, looking further ahead the faster the bike goes; `direction` +1 rides
// toward increasing stations. Returns the bike's station.
float follow_road(const App& app, world::roads::Road road, float direction, RideInput& in) {
  const app::Bike& bike = app.session.bike;
  const auto near = road.nearest(bike.position);
  const float ahead = std::max(30.0f, 0.6f * std::abs(bike.speed));
  steer_toward(app, road.point_at(near.station + direction * ahead).position, in);
  return near.station;
}

// Every event of the play, with the tick that raised it.
struct Logged {
  int tick = 0;
  AppEvent event;
};

struct Log {
  std::vector<Logged> events;

  void add(int tick, AppEvents batch) {
    for (AppEvent& e : batch) events.push_back(Logged{tick, std::move(e)});
  }

  // Index of the first event at or after `from` that matches; npos when none.
  template <class Pred>
  std::size_t find(Pred pred, std::size_t from = 0) const {
    for (std::size_t i = from; i < events.size(); ++i) {
      if (pred(events[i].event)) return i;
    }
    return npos;
  }

  template <class Pred>
  int count(Pred pred) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const Logged& l) { return pred(l.event); }));
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

template <class T>
const T* session_event(const AppEvent& e) {
  const auto* s = std::get_if<ae::Session>(&e);
  return s ? std::get_if<T>(&s->event) : nullptr;
}

template <class T>
const T* mission_event(const AppEvent& e) {
  const auto* m = session_event<se::Mission>(e);
  return m ? std::get_if<T>(&m->event) : nullptr;
}

template <class T>
const T* road_event(const AppEvent& e) {
  const auto* r = session_event<se::Road>(e);
  return r ? std::get_if<T>(&r->event) : nullptr;
}

template <class T>
bool is(const AppEvent& e) {
  return std::holds_alternative<T>(e);
}

template <class T>
bool is_session(const AppEvent& e) {
  return session_event<T>(e) != nullptr;
}

// What the HUD shows as the current goal of the running mission.
struct Goal {
  std::optional<Vector> point;     // a place to go
  std::optional<Vector> interact;  // a place to press interact
  std::string label;
};

Goal current_goal(const App& app) {
  Goal goal;
  if (!app.session.run) return goal;
  for (const ms::Objective& o : app.session.run->objectives(app.session.world)) {
    if (const auto* p = std::get_if<ms::objective::Point>(&o)) {
      goal.point = p->target;
      goal.label = p->label;
    } else if (const auto* i = std::get_if<ms::objective::Interact>(&o)) {
      goal.interact = i->target;
      goal.label = i->label;
    }
  }
  return goal;
}

// A tap of a button: pressed on one tick out of every six.
bool tap(int tick) { return tick % 6 == 0; }

TEST(Play, CrashSiteFromNewGameToMissionDone) {
  // An old save: the first mission done, some renown and a trial time kept.
  Save save;
  save.complete(Mission::CrashSite);
  save.renown = 2;
  save.record_time("trial-north-2", 19.5f);
  App app = fresh_app(save);
  ASSERT_EQ(app.screen, Screen::Title);

  const AppEvents started = app.select(Item(ItemKind::NewGame));
  ASSERT_EQ(started.size(), 3u);
  EXPECT_TRUE(is<ae::Confirmed>(started[0]));
  EXPECT_EQ(std::get<ae::ScreenEntered>(started[1]).screen, Screen::Playing);
  EXPECT_EQ(std::get<ae::MissionStarted>(started[2]).mission, Mission::CrashSite);
  // A new game forgets the story but keeps renown and trial times.
  EXPECT_FALSE(app.save.is_done(Mission::CrashSite));
  EXPECT_EQ(app.save.completed, 0u);
  EXPECT_EQ(app.save.renown, 2u);
  EXPECT_EQ(app.save.best_time("trial-north-2"), 19.5f);
  ASSERT_TRUE(app.session.run.has_value());
  EXPECT_TRUE(app.session.on_foot);
  EXPECT_EQ(app.session.phase, 0);
  EXPECT_EQ(app.session.dialogue.size(), story::briefing(Mission::CrashSite, false, false).size());
  EXPECT_TRUE(app.mission_session);

  const world::World& world = app.session.world;
  const world::roads::Road track = world.road(world::RoadId::CrashTrack);
  const world::Place& town = world.place(world::place_kind::last_pump, 0);
  const Vector frame = layout::crash_frame(world);

  Log log;
  int done_tick = -1;
  constexpr int kBudget = 60 * 150;
  for (int tick = 0; tick < kBudget && done_tick < 0; ++tick) {
    RideInput in;
    const Goal goal = current_goal(app);
    if (!app.session.dialogue.empty()) {
      in.next_line = tap(tick);  // reveal, then dismiss each line
    } else if (app.session.on_foot && goal.interact) {
      if (flat(app.session.walker.position, *goal.interact) < 2.0f) {
        in.interact = tap(tick);
      } else {
        walk_toward(app, *goal.interact, in);
        in.sprint = true;
      }
    } else if (app.session.on_foot && goal.label == "Ride to Last Pump") {
      // The engine is on the frame: get on the bike.
      if (flat(app.session.walker.position, app.session.bike.position) < 3.0f) {
        in.interact = tap(tick);
      } else {
        walk_toward(app, app.session.bike.position, in);
      }
    } else if (app.session.on_foot && goal.point) {
      walk_toward(app, *goal.point, in);
      in.sprint = true;
    } else if (goal.point) {
      // Back along the Dirt Track toward its start near town, then straight in.
      const float station = follow_road(app, track, -1.0f, in);
      if (station < 60.0f) steer_toward(app, *goal.point, in);
      in.throttle = app.session.bike.speed < 90.0f ? 1.0f : 0.0f;
    }
    AppEvents events = app.update({}, in, kDt);
    for (const AppEvent& e : events) {
      if (is<ae::MissionDone>(e)) done_tick = tick;
    }
    log.add(tick, std::move(events));
  }
  ASSERT_GE(done_tick, 0) << "no MissionDone within " << kBudget << " ticks; phase "
                          << int(app.session.phase) << ", goal " << current_goal(app).label;

  // The story of the mission, in order.
  const std::size_t briefed = log.find(is_session<se::DialogueFinished>);
  const std::size_t reached = log.find(
      [](const AppEvent& e) {
        const auto* say = mission_event<ms::event::Say>(e);
        return say && say->cast == story::Cast::Reda &&
               say->text == "The engine's intact. Now, that bike frame by the track...";
      },
      briefed);
  const std::size_t fitted = log.find(
      [](const AppEvent& e) {
        const auto* n = mission_event<ms::event::Notice>(e);
        return n && n->text == "Engine fitted. Press E to get on.";
      },
      reached);
  const std::size_t blast = log.find(
      [&](const AppEvent& e) {
        const auto* b = mission_event<ms::event::Blast>(e);
        return b && flat(b->at, frame) < 0.01f;
      },
      fitted);
  const std::size_t mounted = log.find(is_session<se::Mounted>, blast);
  const std::size_t success = log.find(
      [](const AppEvent& e) { return mission_event<ms::event::Success>(e) != nullptr; }, mounted);
  const std::size_t closed = log.find(is_session<se::DialogueFinished>, success);
  const std::size_t done = log.find(is<ae::MissionDone>, closed);
  for (const std::size_t i : {briefed, reached, fitted, blast, mounted, success, closed, done}) {
    ASSERT_NE(i, Log::npos);
  }
  EXPECT_TRUE(is_session<se::DialogueStarted>(log.events[reached - 1].event));
  EXPECT_EQ(blast, fitted + 1);  // the notice and the blast come from one tick
  EXPECT_EQ(log.events[blast].tick, log.events[fitted].tick);
  EXPECT_EQ(std::get<ae::MissionDone>(log.events[done].event).mission, Mission::CrashSite);
  // MissionDone closes its tick: every session event of that tick comes before it.
  EXPECT_EQ(done, log.events.size() - 1);
  EXPECT_EQ(log.count(is<ae::MissionDone>), 1);
  EXPECT_EQ(log.count(is<ae::MissionFailed>), 0);
  EXPECT_EQ(log.count(is<ae::MissionStarted>), 0);  // no automatic start on the way
  EXPECT_EQ(log.count(is_session<se::Dismounted>), 0);
  EXPECT_EQ(log.count([](const AppEvent& e) {
              const auto* b = session_event<se::Bike>(e);
              return b && (b->event == app::BikeEvent::Crashed ||
                           b->event == app::BikeEvent::FellIntoChasm);
            }),
            0);
  // The bike only moved once the engine was fitted and the rider was on it.
  EXPECT_LT(log.events[mounted].tick, log.events[success].tick);

  // Progress: recorded in the save; the next mission is marked.
  EXPECT_TRUE(app.save.is_done(Mission::CrashSite));
  EXPECT_EQ(app.save.completed, 1u);
  EXPECT_EQ(app.save.renown, 2u);
  EXPECT_EQ(app.save.next_mission(), Mission::LastPump);
  EXPECT_EQ(app.marker, Mission::LastPump);
  EXPECT_EQ(app.next_start_position(),
            layout::mission_start(app.session.world, Mission::LastPump).position);
  EXPECT_EQ(app.fast_travel_target(), Mission::LastPump);

  // The banner: an unhurt rider, the run's time.
  ASSERT_TRUE(app.summary.has_value());
  EXPECT_EQ(app.summary->mission, Mission::CrashSite);
  EXPECT_FLOAT_EQ(app.summary->health, 1.0f);
  const float ride_seconds = (log.events[success].tick - log.events[mounted].tick) * kDt;
  EXPECT_GT(app.summary->elapsed, ride_seconds);
  EXPECT_LE(app.summary->elapsed, (done_tick + 1) * kDt);
  EXPECT_FLOAT_EQ(app.summary->age, kDt);

  // Back to free riding in the same session, inside Last Pump.
  EXPECT_FALSE(app.mission_session);
  EXPECT_FALSE(app.session.run.has_value());
  EXPECT_EQ(app.session.phase, 1);
  EXPECT_TRUE(app.session.dialogue.empty());
  EXPECT_FALSE(app.session.on_foot);
  EXPECT_LT(flat(app.session.bike.position, town.centre), town.radius);
  EXPECT_EQ(app.screen, Screen::Playing);

  // The banner stays until it is skipped once older than 0.8 s.
  RideInput skip;
  skip.next_line = true;
  for (int i = 0; i < 30; ++i) app.update({}, skip, kDt);
  ASSERT_TRUE(app.summary.has_value());
  RideInput idle;
  for (int i = 0; i < 30; ++i) app.update({}, idle, kDt);
  ASSERT_TRUE(app.summary.has_value());
  app.update({}, skip, kDt);
  EXPECT_FALSE(app.summary.has_value());
  EXPECT_EQ(app.marker, Mission::LastPump);

  // Riding on slowly to the town parking starts the marked mission where the rider is.
  const layout::StartPose parking = layout::mission_start(app.session.world, Mission::LastPump);
  std::optional<int> next_tick;
  AppEvents next;
  for (int tick = 0; tick < 60 * 60 && !next_tick; ++tick) {
    RideInput in;
    steer_toward(app, parking.position, in);
    in.throttle = app.session.bike.speed < 15.0f ? 0.4f : 0.0f;
    AppEvents events = app.update({}, in, kDt);
    for (const AppEvent& e : events) {
      if (is<ae::MissionStarted>(e)) {
        next_tick = tick;
        next = events;
      }
    }
  }
  ASSERT_TRUE(next_tick.has_value()) << "bike at " << app.session.bike.position.x << ", "
                                     << app.session.bike.position.y;
  EXPECT_EQ(std::get<ae::MissionStarted>(next.back()).mission, Mission::LastPump);
  EXPECT_LT(flat(app.session.bike.position, parking.position), story::start_reach(Mission::LastPump));
  EXPECT_TRUE(app.mission_session);
  EXPECT_TRUE(app.session.on_foot);  // got off to walk among the townsfolk
  EXPECT_NEAR(flat(app.session.walker.position, app.session.bike.position), 2.5f, 1e-3f);
  EXPECT_EQ(app.session.phase, 0);
  EXPECT_EQ(app.session.dialogue.size(), story::briefing(Mission::LastPump, false, false).size());
  EXPECT_FALSE(app.marker.has_value());
  EXPECT_EQ(app.screen, Screen::Playing);
}

// The first time trial along the North Highway whose finish lies on the road.
std::optional<std::size_t> north_trial(const app::RoadLife& life, const world::World& world) {
  const float length = world.road(world::RoadId::North).length();
  for (std::size_t i = 0; i < life.sites.size(); ++i) {
    const rl::Site& s = life.sites[i];
    if (s.road == world::RoadId::North && s.activity == rl::activity::time_trial &&
        s.station + 3000.0f <= length) {
      return i;
    }
  }
  return std::nullopt;
}

TEST(Play, RoadsideTimeTrialFromFreeRoam) {
  Save save;
  save.renown = 4;
  App app = fresh_app(save);
  const AppEvents entered = app.select(Item(ItemKind::FreeRoam));
  ASSERT_EQ(entered.size(), 2u);
  EXPECT_TRUE(is<ae::Confirmed>(entered[0]));
  EXPECT_EQ(std::get<ae::ScreenEntered>(entered[1]).screen, Screen::Playing);
  ASSERT_FALSE(app.session.run.has_value());
  ASSERT_FALSE(app.session.on_foot);

  const world::World& world = app.session.world;
  const world::roads::Road north = world.road(world::RoadId::North);
  const std::optional<std::size_t> trial = north_trial(app.session.road_life, world);
  ASSERT_TRUE(trial.has_value());
  const rl::Site site = app.session.road_life.sites[*trial];
  const std::string key = site.key();
  // An older, slower time of this trial.
  app.save.record_time(key, 25.0f);

  // The other sites along the road are passed below 40 m/s so that none of them starts.
  std::vector<float> others;
  for (const rl::Site& s : app.session.road_life.sites) {
    if (s.road == world::RoadId::North && s.station < site.station) others.push_back(s.station);
  }

  Log log;
  int reward_tick = -1;
  constexpr int kBudget = 60 * 120;
  for (int tick = 0; tick < kBudget && reward_tick < 0; ++tick) {
    RideInput in;
    const app::Bike& bike = app.session.bike;
    const auto near = north.nearest(bike.position);
    if (near.station < 1.0f && near.distance > 5.0f) {
      // From the parking out of town onto the highway's first stretch.
      steer_toward(app, north.point_at(30.0f).position, in);
      in.throttle = 0.6f;
    } else {
      const float station = follow_road(app, north, 1.0f, in);
      const bool passing = std::any_of(others.begin(), others.end(), [&](float s) {
        return station > s - 600.0f && station < s + 50.0f;
      });
      if (passing) {
        in.throttle = bike.speed < 34.0f ? 0.5f : 0.0f;
        in.brake = bike.speed > 36.0f ? 0.6f : 0.0f;
      } else {
        in.throttle = 1.0f;
        in.boost = true;
      }
    }
    AppEvents events = app.update({}, in, kDt);
    for (const AppEvent& e : events) {
      if (road_event<rl::Reward>(e)) reward_tick = tick;
    }
    log.add(tick, std::move(events));
  }
  ASSERT_GE(reward_tick, 0) << "no reward within " << kBudget << " ticks";

  // Only the trial started, at its site, and ran gate to gate.
  EXPECT_EQ(log.count([](const AppEvent& e) { return road_event<rl::Started>(e) != nullptr; }), 1);
  const std::size_t start = log.find([](const AppEvent& e) {
    const auto* s = road_event<rl::Started>(e);
    return s && s->kind == rl::activity::time_trial;
  });
  ASSERT_NE(start, Log::npos);
  const auto* announced = road_event<rl::Notice>(log.events[start + 1].event);
  ASSERT_NE(announced, nullptr);
  EXPECT_EQ(announced->text, "Time trial: ride through the gates");

  auto gate = [](uint64_t index) {
    return [index](const AppEvent& e) {
      const auto* g = road_event<rl::Gate>(e);
      return g && g->index == index;
    };
  };
  const std::size_t go = log.find(gate(0), start);
  const std::size_t finish = log.find(gate(1), go);
  ASSERT_NE(go, Log::npos);
  ASSERT_NE(finish, Log::npos);
  // The session passes each gate on as a mission gate event first.
  const auto* go_wrapped = mission_event<ms::event::Gate>(log.events[go - 1].event);
  ASSERT_NE(go_wrapped, nullptr);
  EXPECT_EQ(go_wrapped->passed, 0u);
  const auto* go_notice = road_event<rl::Notice>(log.events[go + 1].event);
  ASSERT_NE(go_notice, nullptr);
  EXPECT_EQ(go_notice->text, "Trial: GO");
  const auto* par = road_event<rl::Notice>(log.events[finish + 1].event);
  ASSERT_NE(par, nullptr);
  EXPECT_EQ(par->text, "Trial under par!");
  const auto* reward = road_event<rl::Reward>(log.events[finish + 2].event);
  ASSERT_NE(reward, nullptr);
  EXPECT_GT(log.events[go].tick, log.events[start].tick);

  // The reward: the time from gate to gate, one renown for beating par, nothing else.
  ASSERT_TRUE(reward->trial.has_value());
  EXPECT_EQ(reward->trial->key, key);
  const float timed = (log.events[finish].tick - log.events[go].tick) * kDt;
  EXPECT_NEAR(reward->trial->time, timed, 1e-3f);
  EXPECT_LE(reward->trial->time, 20.0f);
  EXPECT_EQ(reward->renown, 1u);
  EXPECT_EQ(reward->weapon, 255);
  EXPECT_EQ(reward->rounds, 0u);
  EXPECT_FALSE(reward->cool);
  // The finish gate lies 3000 m down the road from the start.
  const Vector end = north.point_at(site.station + 3000.0f).position;
  EXPECT_LT(flat(app.session.bike.position, end), 30.0f + 250.0f * kDt);

  // The app keeps the better time and adds the renown.
  EXPECT_EQ(app.save.renown, 5u);
  ASSERT_EQ(app.save.best.size(), 1u);
  EXPECT_EQ(app.save.best_time(key), reward->trial->time);
  EXPECT_EQ(log.count(is<ae::MissionStarted>), 0);
  EXPECT_EQ(log.count([](const AppEvent& e) { return road_event<rl::Lost>(e) != nullptr; }), 0);

  // The road life is idle again; the trial's site rests.
  const app::RoadLife& life = app.session.road_life;
  EXPECT_FALSE(life.active.has_value());
  EXPECT_TRUE(life.sleeping(*trial));
  EXPECT_FALSE(life.rested());
  EXPECT_FALSE(life.target().has_value());
  EXPECT_TRUE(life.gates().empty());
  EXPECT_TRUE(std::any_of(app.session.notices.begin(), app.session.notices.end(),
                          [](const app::TimedNotice& n) { return n.text == "Trial under par!"; }));
}

}  // namespace

}  // namespace play_test
