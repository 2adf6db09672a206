/*
 * Drives Session through hand-made input ticks and checks its public state and the events it
 * returns. Each test takes a copy of one shared free-roam session, or starts a mission on such a
 * copy, and often writes fields directly, such as phase, dialogue or positions, to reach a
 * situation without playing up to it. The tests run from construction through dialogue, phases,
 * notices and mounting to weapons and queries.
 */
#include "app/session.h"

#include <cmath>
#include <numbers>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "world/layout.h"
#include "world/story.h"
#include "world/test_world.h"

namespace session_test {

namespace {

using app::DialogueLine;
using app::RideInput;
using app::Session;
using app::SessionEvent;
using app::TimedNotice;
using story::Cast;
using story::Mission;
using vector::Vector;
namespace ev = app::session_event;
namespace ms = app::mission;

// Used where the tick length hardly matters. Tests that compare exact times pass steps such as
// 0.25 or 0.5, which add up without rounding in a float.
constexpr float kDt = 1.0f / 60.0f;

const Session& free_roam_prototype() {
  // Built on the first call and then shared, and const so that no test can alter what later tests
  // start from.
  static const Session s = Session::free_roam(world::built_for_tests().clone());
  return s;
}

// A fresh free-roam session (copied from one built session).
Session free_roam() {
  const Session& p = free_roam_prototype();
  // Copied field by field, with the worlds going through clone. The fields not listed, such as
  // run, failure, the clocks and the mission flags, keep their defaults, which is also what
  // free_roam leaves in them. A new field that free_roam sets must be added here too.
  Session s;
  s.base_world = p.base_world.clone();
  s.world = p.world.clone();
  s.dialogue = p.dialogue;
  s.notices = p.notices;
  s.weapons = p.weapons;
  s.road_life = p.road_life;
  s.bike = p.bike;
  s.walker = p.walker;
  s.camera = p.camera;
  s.on_foot = p.on_foot;
  s.phase = p.phase;
  return s;
}

Session mission(Mission m) {
  Session s = free_roam();
  // Leaves phase at 0 with the briefing queued. Tests that want play at once clear the dialogue;
  // the next tick then moves on to phase 1 by itself.
  s.start(m);
  return s;
}

template <class T>
int count(const std::vector<SessionEvent>& events) {
  // Looks at the outer alternative only: ev::Mission counts every mission event, whatever it
  // carries.
  int n = 0;
  for (const SessionEvent& e : events) n += std::holds_alternative<T>(e) ? 1 : 0;
  return n;
}

// Takes the input by value, so the flags that update clears are lost to the caller. Tests that
// check those flags call update directly.
std::vector<SessionEvent> tick(Session& s, RideInput input, float dt = kDt) {
  return s.update(input, dt);
}

// The member pointer lets one test body loop over several buttons.
RideInput pressing(bool RideInput::*key) {
  RideInput in;
  in.*key = true;
  return in;
}

// One byte per character, so the length gives the reveal time directly: 48 characters at 96 per
// second take 0.5 s.
DialogueLine line_of(std::size_t chars) { return DialogueLine{std::string(chars, 'a'), Cast::Ottilie}; }

// ---- construction ----

TEST(SessionCreate, FreeRoamRidesAtLastPumpParking) {
  const Session& s = free_roam_prototype();
  const Vector c = s.world.place(1, 0).centre;
  // Exact comparison is fine here, because the expected value comes from the same float arithmetic
  // as the code.
  EXPECT_EQ(s.bike.position.x, c.x - 24.0f);
  EXPECT_EQ(s.bike.position.y, c.y - 24.0f);
  EXPECT_EQ(s.bike.heading, 0.8f);
  EXPECT_EQ(s.walker.position, s.bike.position);
  EXPECT_EQ(s.walker.speed, 0.0f);
  EXPECT_FALSE(s.on_foot);
  EXPECT_EQ(s.phase, 1);
  EXPECT_FALSE(s.run.has_value());
  EXPECT_TRUE(s.dialogue.empty());
  EXPECT_TRUE(s.notices.empty());
  EXPECT_FALSE(s.failure.has_value());
  EXPECT_EQ(s.weapons.gun, app::weapons::kNoGun);
  EXPECT_EQ(s.weapons.pickups, app::weapons::pickup_spots(s.world));
  EXPECT_EQ(s.road_life.sites.size(), app::roadlife::sites(s.world).size());
  EXPECT_FALSE(s.road_life.active.has_value());
  EXPECT_EQ(s.health(), 100.0f);
  EXPECT_TRUE(s.dialogue_line_shown());
}

TEST(SessionCreate, MissionStartsInBriefingWithItsPoseAndFoot) {
  struct Case {
    Mission m;
    bool on_foot;
  };
  const Case cases[] = {
      {Mission::CrashSite, true},   {Mission::LastPump, true},     {Mission::FirstLight, false},
      {Mission::JackalTail, false}, {Mission::TheGap, false},      {Mission::Sandwall, false},
      {Mission::OldSol, true},      {Mission::FuelLine, false},    {Mission::VexDuel, false},
      {Mission::DenOfJackals, true}, {Mission::Bonegrinder, false}, {Mission::LastBeacon, true},
  };
  // One session goes through all the missions in turn, so the checks also show that start leaves
  // nothing behind from the mission before.
  Session s = free_roam();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(story::name(c.m)));
    // Planted so that the empty list checked below proves that start clears it.
    s.notices.push_back(TimedNotice{"old", 1.0f});
    s.start(c.m);
    const layout::StartPose pose = layout::mission_start(s.world, c.m);
    EXPECT_EQ(s.on_foot, c.on_foot);
    EXPECT_EQ(s.phase, 0);
    ASSERT_TRUE(s.run.has_value());
    EXPECT_EQ(s.run->mission, c.m);
    EXPECT_EQ(s.walker.position, pose.position);
    EXPECT_EQ(s.walker.heading, pose.heading);
    EXPECT_EQ(s.world.bridge, story::after(c.m, Mission::TheGap));
    EXPECT_TRUE(s.notices.empty());
    const auto briefing = story::briefing(c.m, false, false);
    ASSERT_EQ(s.dialogue.size(), briefing.size());
    EXPECT_EQ(s.dialogue.front(), DialogueLine(briefing[0]));
    EXPECT_EQ(s.line_clock, 0.0f);
  }
}

TEST(SessionCreate, MissionBikeStandsAtItsOffset) {
  Session s = mission(Mission::CrashSite);
  EXPECT_EQ(s.bike.position, layout::crash_frame(s.world));
  // The crash site uses the separate crash heading, not the heading of the start pose.
  EXPECT_EQ(s.bike.heading, 0.9f);

  s.start(Mission::LastBeacon);
  const Vector p = layout::mission_start(s.world, Mission::LastBeacon).position;
  EXPECT_EQ(s.bike.position, (Vector{p.x - 26.0f, p.y - 12.0f, p.z}));
  EXPECT_EQ(s.bike.heading, std::numbers::pi_v<float>);

  // First Light has no offset of its own, so it covers the default case, with the bike at the
  // start pose.
  s.start(Mission::FirstLight);
  EXPECT_EQ(s.bike.position, layout::mission_start(s.world, Mission::FirstLight).position);
  EXPECT_EQ(s.bike.speed, 0.0f);
}

TEST(SessionCreate, BriefingFollowsTheOptions) {
  Session s = free_roam();
  // The flags have to be set before start, which reads them for both the briefing and the run's
  // options.
  s.vex_done = true;
  s.start(Mission::DenOfJackals);
  EXPECT_EQ(s.dialogue.front(), DialogueLine(story::briefing(Mission::DenOfJackals, true, false)[0]));
  s.fuel_done = true;
  s.start(Mission::Bonegrinder);
  EXPECT_EQ(s.dialogue.front(), DialogueLine(story::briefing(Mission::Bonegrinder, true, true)[0]));
  EXPECT_TRUE(s.run->vex_done);
  EXPECT_TRUE(s.run->fuel_done);
}

TEST(SessionCreate, StartRenewsTheLiveWorldFromTheBase) {
  Session s = free_roam();
  // Changes the live world in two ways that start must undo. The bridge stays down for First Light
  // because that mission does not come after The Gap.
  s.world.bridge = true;
  s.world.props.clear();
  s.start(Mission::FirstLight);
  EXPECT_FALSE(s.world.bridge);
  EXPECT_EQ(s.world.props.size(), s.base_world.props.size());
}

// ---- dialogue ----

TEST(SessionDialogue, ConversationLineRevealsAt96CharactersPerSecond) {
  Session s = free_roam();
  // On foot the line is a conversation; in the saddle it would be a radio line.
  s.on_foot = true;
  s.dialogue.push_back(line_of(48));
  tick(s, {}, 0.25f);
  EXPECT_FALSE(s.dialogue_line_shown());
  tick(s, {}, 0.25f);
  EXPECT_TRUE(s.dialogue_line_shown());
  // The line is complete through the clock alone, so the flag set by a key press stays false.
  EXPECT_FALSE(s.line_revealed);
  EXPECT_EQ(s.dialogue.size(), 1u);
}

TEST(SessionDialogue, LengthCountsCharactersNotBytes) {
  Session s = free_roam();
  s.on_foot = true;
  std::string text;
  // 48 characters but 96 bytes. Counting bytes, the line would need a full second and the check
  // after 0.5 s would fail.
  for (int i = 0; i < 48; ++i) text += "\xC3\xA9";  // U+00E9
  s.dialogue.push_back(DialogueLine{text, Cast::Sol});
  tick(s, {}, 0.5f);
  EXPECT_TRUE(s.dialogue_line_shown());
}

TEST(SessionDialogue, FirstPressRevealsSecondDismisses) {
  for (bool RideInput::*key : {&RideInput::interact, &RideInput::next_line}) {
    Session s = free_roam();
    s.on_foot = true;
    s.dialogue.push_back(line_of(48));
    // At 0.25 s only 24 of the 48 characters are out, so this press reveals the line. With the
    // whole line shown it would dismiss it.
    auto events = tick(s, pressing(key), 0.25f);
    EXPECT_TRUE(s.line_revealed);
    EXPECT_TRUE(s.dialogue_line_shown());
    EXPECT_EQ(s.dialogue.size(), 1u);
    EXPECT_EQ(count<ev::DialogueFinished>(events), 0);
    events = tick(s, pressing(key), 0.25f);
    EXPECT_TRUE(s.dialogue.empty());
    EXPECT_FALSE(s.line_revealed);
    EXPECT_EQ(s.line_clock, 0.0f);
    EXPECT_EQ(count<ev::DialogueFinished>(events), 1);
  }
}

TEST(SessionDialogue, SkipDismissesAnUnshownLineAtOnce) {
  Session s = free_roam();
  s.on_foot = true;
  s.dialogue.push_back(line_of(48));
  s.dialogue.push_back(line_of(10));
  // About one character is out after this tick, yet the line goes, since skip never stops to
  // reveal. The second line keeps the queue filled, so no finish event is sent.
  const auto events = tick(s, pressing(&RideInput::skip_line));
  EXPECT_EQ(s.dialogue.size(), 1u);
  EXPECT_EQ(count<ev::DialogueFinished>(events), 0);
}

TEST(SessionDialogue, UnansweredLineGoesAfterSevenSeconds) {
  Session s = free_roam();
  s.on_foot = true;
  s.dialogue.push_back(line_of(48));
  // Whole seconds add up exactly, so the seventh tick lands on 7.0 and not a little past it.
  for (int i = 0; i < 7; ++i) tick(s, {}, 1.0f);
  EXPECT_EQ(s.dialogue.size(), 1u);  // 7.0 s is not past the timeout
  const auto events = tick(s, {}, 1.0f);
  EXPECT_TRUE(s.dialogue.empty());
  EXPECT_EQ(count<ev::DialogueFinished>(events), 1);
}

TEST(SessionDialogue, KeysAreUsedUpWhileALineShows) {
  Session s = free_roam();
  s.on_foot = true;
  s.dialogue.push_back(line_of(48));
  RideInput in;
  in.interact = in.interact_key = in.next_line = in.skip_line = in.radio_next = true;
  // Calls update itself, because tick would clear the flags in a copy.
  s.update(in, kDt);
  EXPECT_FALSE(in.interact || in.interact_key || in.next_line || in.skip_line || in.radio_next);
}

TEST(SessionDialogue, ConversationHoldsTheWalker) {
  Session s = free_roam();
  s.on_foot = true;
  s.walker.speed = 4.0f;
  s.dialogue.push_back(line_of(200));
  RideInput in;
  in.move_y = 1.0f;
  const Vector before = s.walker.position;
  // One tick of exactly one half-life, so 4 m/s becomes 2. The stick is pushed forward throughout
  // and must have no effect.
  tick(s, in, 0.08f);
  EXPECT_EQ(s.walker.position, before);
  EXPECT_NEAR(s.walker.speed, 2.0f, 1e-5f);
  // The sixth of these halvings gives 2 / 64 = 0.031 m/s, which is under the cut-off and becomes
  // 0. The 200 characters outlast the loop, and so does the timeout, so the line holds the walker
  // all the way.
  for (int i = 0; i < 10; ++i) tick(s, in, 0.08f);
  EXPECT_EQ(s.walker.speed, 0.0f);  // snapped below 0.05 m/s
}

TEST(SessionDialogue, BriefingHoldsTheBikeAndRunsNothing) {
  Session s = mission(Mission::FirstLight);
  // A mission that starts in the saddle shows that a briefing holds the bike as well; phase 0
  // keeps its lines from being radio.
  ASSERT_FALSE(s.on_foot);
  const float elapsed = s.run->elapsed;
  RideInput in;
  in.throttle = 1.0f;
  in.interact_key = true;
  const auto events = tick(s, in);
  EXPECT_EQ(s.bike.speed, 0.0f);
  EXPECT_FALSE(s.on_foot);
  // Unchanged because the tick ends in the dialogue step, before the run is updated.
  EXPECT_EQ(s.run->elapsed, elapsed);
  EXPECT_TRUE(events.empty());
}

TEST(SessionDialogue, RadioLineIgnoresInteractAndKeepsControl) {
  Session s = free_roam();
  s.dialogue.push_back(line_of(48));
  RideInput in;
  in.interact = true;
  in.throttle = 1.0f;
  const auto events = tick(s, in);
  EXPECT_FALSE(s.line_revealed);
  EXPECT_EQ(s.dialogue.size(), 1u);
  EXPECT_FALSE(s.on_foot);  // the press neither got off nor talked
  EXPECT_EQ(count<ev::Dismounted>(events), 0);
  // A radio line does not end the tick, so the throttle still reaches the bike.
  EXPECT_GT(s.bike.speed, 0.0f);

  tick(s, pressing(&RideInput::next_line));
  EXPECT_EQ(s.dialogue.size(), 1u);
  // Well short of the seven-second timeout, so it is the key that removes the line.
  const auto done = tick(s, pressing(&RideInput::radio_next));
  EXPECT_TRUE(s.dialogue.empty());
  EXPECT_EQ(count<ev::DialogueFinished>(done), 1);
}

TEST(SessionDialogue, MissionLinesStartTheQueue) {
  Session s = mission(Mission::LastPump);
  s.dialogue.clear();
  const ms::Npc npc = std::get<ms::Actors::LastPump>(s.run->actors.state).npcs[0];
  s.walker.position = Vector{npc.position.x + 1.0f, npc.position.y, npc.position.z};
  EXPECT_TRUE(s.mission_interaction_in_reach());
  // The walker is beside an interact goal, and a press would go to that goal before the bike.
  EXPECT_FALSE(s.can_mount_now());
  const auto events = tick(s, pressing(&RideInput::interact));
  // One event however many lines the talk has, since only the first of them finds the queue empty.
  EXPECT_EQ(count<ev::DialogueStarted>(events), 1);
  const auto talk = story::townsfolk_talk(npc.cast);
  ASSERT_EQ(s.dialogue.size(), talk.size());
  EXPECT_EQ(s.dialogue.front(), DialogueLine(talk[0]));
}

// ---- phases ----

TEST(SessionPhase, BriefingEndsThenPlayBegins) {
  Session s = mission(Mission::FirstLight);
  const std::size_t lines = s.dialogue.size();
  std::vector<SessionEvent> last;
  for (std::size_t i = 0; i < lines; ++i) last = tick(s, pressing(&RideInput::skip_line));
  EXPECT_TRUE(s.dialogue.empty());
  EXPECT_EQ(count<ev::DialogueFinished>(last), 1);
  // The tick that dismisses the last line returns before the phase step, so play starts one tick
  // later.
  EXPECT_EQ(s.phase, 0);
  tick(s, {});
  EXPECT_EQ(s.phase, 1);
}

TEST(SessionPhase, DebriefEndBecomesDone) {
  Session s = mission(Mission::FirstLight);
  s.dialogue.clear();
  // Set by hand with the queue empty, the state a session is in once its closing lines are gone.
  s.phase = 2;
  tick(s, {});
  EXPECT_EQ(s.phase, 4);
}

TEST(SessionPhase, FailedAndDoneOnlyMoveTheCamera) {
  for (uint8_t phase : {uint8_t{3}, uint8_t{4}}) {
    Session s = free_roam();
    s.phase = phase;
    RideInput in;
    in.throttle = 1.0f;
    // In phase 1 this key would get the rider off a standing bike, so staying in the saddle shows
    // that the press is ignored.
    in.interact_key = true;
    const auto events = tick(s, in);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(s.bike.speed, 0.0f);
    EXPECT_FALSE(s.on_foot);
  }
}

TEST(SessionPhase, SuccessQueuesTheDebrief) {
  Session s = mission(Mission::LastPump);
  s.dialogue.clear();
  s.phase = 1;
  auto& npcs = std::get<ms::Actors::LastPump>(s.run->actors.state).npcs;
  // Meets the mission's goal directly, so that a single tick brings success.
  for (ms::Npc& n : npcs) n.talked = true;
  const auto events = tick(s, {});
  EXPECT_EQ(s.phase, 2);
  const auto closing = story::closing(Mission::LastPump, false);
  ASSERT_EQ(s.dialogue.size(), closing.size());
  EXPECT_EQ(s.dialogue.front(), DialogueLine(closing[0]));
  EXPECT_EQ(count<ev::Mission>(events), 1);
}

TEST(SessionPhase, PausedTickKeepsTheClocks) {
  Session s = free_roam();
  s.on_foot = true;
  s.dialogue.push_back(line_of(48));
  s.notices.push_back(TimedNotice{"n", 1.0f});
  tick(s, {}, 0.25f);
  const Session& ref = s;
  const float clock = ref.clock;
  const float line_clock = ref.line_clock;
  // A tick of zero length stands for a pause. However many are run, nothing may age, and the line
  // stays at 24 of its 48 characters.
  for (int i = 0; i < 1000; ++i) tick(s, RideInput::neutral(), 0.0f);
  EXPECT_EQ(s.clock, clock);
  EXPECT_EQ(s.line_clock, line_clock);
  EXPECT_EQ(s.notices.front().age, 1.25f);
  EXPECT_EQ(s.dialogue.size(), 1u);
  EXPECT_FALSE(s.dialogue_line_shown());
}

// ---- notices ----

TEST(SessionNotices, LiveUntilTheirAgeReachesTwoAndAHalfSeconds) {
  Session s = free_roam();
  s.notices.push_back(TimedNotice{"a", 0.0f});
  s.notices.push_back(TimedNotice{"b", 0.5f});
  // Four steps of 0.5 s bring "a" to 2.0 and "b" from 0.5 to 2.5, where it is removed because the
  // limit itself counts as expired.
  for (int i = 0; i < 4; ++i) tick(s, {}, 0.5f);
  ASSERT_EQ(s.notices.size(), 1u);  // "b" reached 2.5
  EXPECT_EQ(s.notices[0].text, "a");
  EXPECT_EQ(s.notices[0].age, 2.0f);
  tick(s, {}, 0.5f);
  EXPECT_TRUE(s.notices.empty());
}

// ---- getting on and off ----

TEST(SessionMount, SharedButtonBoostsAtSpeedAndGetsOffWhenSlow) {
  {
    Session s = free_roam();
    s.bike.speed = 20.0f;
    RideInput in;
    in.interact = in.boost = true;
    // Speed and open throttle each rule out getting off here, so the press is left to act as
    // boost.
    in.throttle = 1.0f;
    EXPECT_FALSE(s.south_dismounts(in.throttle));
    s.update(in, kDt);
    EXPECT_FALSE(s.on_foot);
    EXPECT_TRUE(in.boost);
    EXPECT_TRUE(s.bike.boosting);
  }
  {
    Session s = free_roam();
    s.bike.speed = 5.0f;
    RideInput in;
    in.interact = in.boost = true;
    EXPECT_TRUE(s.south_dismounts(in.throttle));
    // Read before the update, because the walker is placed from the pose at the moment of the
    // press, before the bike is parked in the same tick.
    const Vector b = s.bike.position;
    const float h = s.bike.heading;
    const auto events = s.update(in, kDt);
    EXPECT_TRUE(s.on_foot);
    EXPECT_FALSE(in.boost);
    EXPECT_EQ(count<ev::Dismounted>(events), 1);
    EXPECT_EQ(s.walker.heading, h);
    EXPECT_NEAR(s.walker.position.x, b.x + 1.8f * std::sin(h), 1e-3f);
    EXPECT_NEAR(s.walker.position.y, b.y - 1.8f * std::cos(h), 1e-3f);
  }
}

TEST(SessionMount, KeyboardKeyGetsOffRegardlessOfThrottle) {
  Session s = free_roam();
  RideInput in;
  in.interact_key = true;
  // The throttle would stop the shared button from getting the rider off, but the keyboard key
  // does not ask about it.
  in.throttle = 1.0f;
  tick(s, in);
  EXPECT_TRUE(s.on_foot);
}

TEST(SessionMount, GettingOffIsRefusedFastAirborneOrCrashed) {
  struct Case {
    const char* name;
    float speed, air, crash;
  };
  const Case cases[] = {
      {"8 m/s", 8.0f, 0.0f, 0.0f},
      {"reversing 8 m/s", -8.0f, 0.0f, 0.0f},
      {"air", 0.0f, 1.0f, 0.0f},
      {"crashed", 0.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool RideInput::*key : {&RideInput::interact, &RideInput::interact_key}) {
      Session s = free_roam();
      s.bike.speed = c.speed;
      s.bike.air = c.air;
      s.bike.crash_timer = c.crash;
      EXPECT_FALSE(s.south_dismounts(0.0f));
      const auto events = tick(s, pressing(key));
      EXPECT_FALSE(s.on_foot);
      EXPECT_EQ(count<ev::Dismounted>(events), 0);
    }
  }
}

TEST(SessionMount, GettingOnNeedsLessThanFourMetres) {
  struct Case {
    float distance;
    bool mounts;
  };
  for (const Case c : {Case{3.9f, true}, Case{4.0f, false}}) {
    SCOPED_TRACE(c.distance);
    Session s = free_roam();
    s.on_foot = true;
    s.bike.position = Vector{100.0f, 200.0f, s.bike.position.z};
    // The points differ only in x, so the offset is the distance. 100 and 104 are exact in a
    // float, which puts the second case precisely on the limit.
    s.walker.position = Vector{100.0f + c.distance, 200.0f, s.bike.position.z};
    ASSERT_NEAR(s.bike.distance_to(s.walker.position), c.distance, 1e-5f);
    if (!c.mounts) {
      ASSERT_EQ(s.bike.distance_to(s.walker.position), 4.0f);
    }
    EXPECT_EQ(s.can_mount_now(), c.mounts);
    const auto events = tick(s, pressing(&RideInput::interact));
    EXPECT_EQ(s.on_foot, !c.mounts);
    EXPECT_EQ(count<ev::Mounted>(events), c.mounts ? 1 : 0);
  }
}

TEST(SessionMount, CrashSiteForbidsRidingUntilTheEngineIsFitted) {
  Session s = mission(Mission::CrashSite);
  s.dialogue.clear();
  s.phase = 1;
  // At 2 m the bike is in range, so a refusal can only come from the mission's own rule.
  s.walker.position = Vector{s.bike.position.x + 2.0f, s.bike.position.y, s.bike.position.z};
  EXPECT_FALSE(s.can_mount_now());
  tick(s, pressing(&RideInput::interact));
  EXPECT_TRUE(s.on_foot);

  // This is the crash site's step counter, not the session's phase, which stays at 1.
  std::get<ms::Actors::CrashSite>(s.run->actors.state).phase = 2;
  s.walker.position = Vector{s.bike.position.x + 2.0f, s.bike.position.y, s.bike.position.z};
  EXPECT_TRUE(s.can_mount_now());
  const auto events = tick(s, pressing(&RideInput::interact));
  EXPECT_FALSE(s.on_foot);
  EXPECT_EQ(count<ev::Mounted>(events), 1);
}

TEST(SessionMount, RidingInteractGoalTalksFromTheSaddle) {
  Session s = mission(Mission::LastPump);
  s.dialogue.clear();
  s.phase = 1;
  // This mission starts on foot, so the rider is put in the saddle by hand to reach the
  // talk-while-riding path.
  s.on_foot = false;
  const ms::Npc npc = std::get<ms::Actors::LastPump>(s.run->actors.state).npcs[0];
  s.bike.position = Vector{npc.position.x + 1.0f, npc.position.y, npc.position.z};
  EXPECT_TRUE(s.south_talks_from_the_bike());
  EXPECT_FALSE(s.south_dismounts(0.0f));
  EXPECT_TRUE(s.interaction_near(npc.position.x, npc.position.y + 3.0f));
  // The reach is exclusive: 3 m is inside and 3.5 m is already outside.
  EXPECT_FALSE(s.interaction_near(npc.position.x, npc.position.y + 3.5f));
  RideInput in;
  in.interact = in.boost = true;
  const auto events = s.update(in, kDt);
  EXPECT_FALSE(s.on_foot);
  // The talk used the shared button, so the boost from the same press is cancelled.
  EXPECT_FALSE(in.boost);
  EXPECT_EQ(count<ev::DialogueStarted>(events), 1);
}

TEST(SessionRide, LongFreeRideStaysInPlay) {
  Session s = free_roam();
  RideInput in;
  in.throttle = 1.0f;
  for (int i = 0; i < 3000; ++i) {
    tick(s, in);
    // Holds after every tick, because expired notices are removed before new ones are added at age
    // 0.
    for (const TimedNotice& n : s.notices) ASSERT_LT(n.age, 2.5f);
    EXPECT_EQ(s.phase, 1);
  }
  // 3000 ticks make 50 s; the lower bound leaves room for rounding in the summed clock.
  EXPECT_GT(s.clock, 49.0f);
  EXPECT_GT(s.road_life.odometer, 0.0f);
}

// ---- weapons and queries ----

TEST(SessionWeapons, RunGrantIsTakenAndGranted) {
  Session s = mission(Mission::FirstLight);
  s.dialogue.clear();
  s.phase = 1;
  // A different gun with a burst under way and a long cooldown, so each part of the replacement
  // shows.
  s.weapons.gun = app::weapons::code(app::weapons::WeaponKind::Burst);
  s.weapons.burst_left = 2;
  s.weapons.cooldown = 1.0f;
  s.run->grant_kind = app::weapons::code(app::weapons::WeaponKind::Cannon);
  s.run->grant_rounds = 12;
  const auto events = tick(s, {});
  EXPECT_EQ(s.run->grant_kind, ms::kNoGrant);
  EXPECT_EQ(s.run->grant_rounds, 0u);
  EXPECT_EQ(s.weapons.gun, app::weapons::code(app::weapons::WeaponKind::Cannon));
  EXPECT_EQ(s.weapons.rounds, 12u);
  EXPECT_EQ(s.weapons.burst_left, 0u);
  // An upper bound and not an equality, because the weapons are updated after the grant in the
  // same tick.
  EXPECT_LE(s.weapons.cooldown, 0.2f);
  bool picked = false;
  for (const SessionEvent& e : events) {
    if (const auto* w = std::get_if<ev::Weapon>(&e)) {
      picked = picked || w->event == app::weapons::WeaponEvent(app::weapons::PickedUp{0});
    }
  }
  EXPECT_TRUE(picked);

  s.run->grant_kind = app::weapons::code(app::weapons::WeaponKind::Cannon);
  s.run->grant_rounds = 5;
  tick(s, {});
  // The same gun again, so the rounds add up: 12 + 5 = 17. Fire is not held, so none are spent.
  EXPECT_EQ(s.weapons.rounds, 17u);
}

TEST(SessionWeapons, ArmedRideThroughJackalTailFiresAtItsRaiders) {
  Session s = mission(Mission::JackalTail);
  // With the briefing gone, the first tick moves from phase 0 to 1 and the guns can fire.
  s.dialogue.clear();
  s.weapons.gun = app::weapons::code(app::weapons::WeaponKind::Cannon);
  s.weapons.rounds = 1000;
  RideInput in;
  in.throttle = 1.0f;
  in.fire = true;
  int fired = 0;
  // At most 600 ticks, or 10 s. The loop stops when play ends, since the guns may fire only in
  // phase 1.
  for (int i = 0; i < 600; ++i) {
    for (const SessionEvent& e : tick(s, in)) {
      if (const auto* w = std::get_if<ev::Weapon>(&e)) {
        fired += std::holds_alternative<app::weapons::Fired>(w->event) ? 1 : 0;
      }
    }
    if (s.phase != 1) break;
  }
  EXPECT_GT(fired, 0);
  EXPECT_LE(s.health(), 100.0f);
}

TEST(SessionQueries, HealthAndFlameFollowTheState) {
  Session s = mission(Mission::FirstLight);
  s.run->health = 40.0f;
  EXPECT_EQ(s.health(), 40.0f);
  // Getting off switches the flame to its off state, whatever the bike is doing.
  s.on_foot = true;
  EXPECT_EQ(s.flame().length, 0.0f);
  EXPECT_EQ(s.flame().origin, app::Flame::off(s.bike).origin);
}

}  // namespace

}  // namespace session_test
