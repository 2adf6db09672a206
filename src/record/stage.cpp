/*
 * Turns a scenario name into an App posed for one picture, or into an error text. `stage` refuses
 * names that look like paths, builds a save and an App, and hands the rest to `stage_into`, which
 * picks a staging by prefix, by table or by mission name. A staging usually selects Free Roam or
 * starts a mission, clears the dialogue, places the bike or walker and runs simulation ticks so
 * that the scene settles. Shots with a fixed camera aim it after their last tick, and staged lines
 * are also set after it. The App is passed by reference through the whole chain, so each step
 * builds on what the earlier ones left in its session.
 */
#include "record/stage.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "common/numeric.h"
#include "fx/tuning.h"
#include "rider/riders.h"
#include "scene/terrain.h"
#include "world/layout.h"

namespace shots {

namespace {

using app::App;
using app::ItemKind;
using app::RideInput;
using story::Cast;
using story::Mission;
using vector::Vector;
using world::RoadId;
namespace ms = app::mission;

// An error text, or nothing when the step went well.
using Error = std::optional<std::string>;

constexpr float kPi = std::numbers::pi_v<float>;

// An engaged optional means failure, whatever the text holds; stagings report success with `return
// {}`.
Error fail(std::string text) { return Error{std::move(text)}; }


// Digits with one optional leading "+", at least one digit, within u64.
std::optional<uint64_t> parse_count(std::string_view text) {
  // Only one sign is dropped: "+7" gives 7, while "++7" fails at the digit check and a lone "+" is
  // empty by the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, because unsigned overflow would wrap silently. For the final digit
    // of 18446744073709551615 the limit is 1844674407370955161, which just passes; with a final 6
    // the limit drops by one and the text is refused.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

constexpr float kTopPace = 300.0f;  // m/s: the bike's boosted top speed on a road

// A decimal f32 ("80", "+2.5", "-1e3", ".5"); none when the whole text is not one number
// or the value is not finite.
std::optional<float> parse_speed(std::string_view text) {
  // `from_chars` takes a leading minus but no plus, so the plus is removed by hand. The second
  // check keeps "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  const char* first = text.data();
  const char* last = first + text.size();
  float value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // Catches trailing text such as "80x", and also text with no number at all, where `end` stays at
  // `first`.
  if (end != last) return std::nullopt;
  // `from_chars` reports the same error for too large and too small and leaves `value` untouched,
  // so the wider double parse below decides which it was.
  if (error == std::errc::result_out_of_range) {
    // Too large gives no value; too small rounds toward zero.
    const std::string copy(text);
    // `strtod` needs a terminated string, which a view does not promise; hence the copy.
    const double wide = std::strtod(copy.c_str(), nullptr);
    // The limit of 1.0 merely separates the two cases: "1e39" is finite as a double but far above
    // 1 and is refused, while "1e-50" passes and becomes 0 in the cast.
    if (!std::isfinite(wide) || std::fabs(wide) >= 1.0) return std::nullopt;
    value = static_cast<float>(wide);
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  // `from_chars` also reads "inf" and "nan" without an error, so they are turned away here.
  // Callers can clamp the result without meeting a NaN.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Changes ASCII letters only and ignores the locale; other bytes pass through as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// ---- model operations ----

void select(App& app, ItemKind kind) { (void)app.select(app::Item(kind)); }

// The events are dropped with the local object: a staging needs only the state the mission start
// leaves in the app.
void start(App& app, Mission mission) {
  app::AppEvents events;
  app.start_mission(mission, events);
}

// One simulation step of `kStep` seconds with no menu action. The empty list is static so that
// long runs do not build it again for each tick.
void tick(App& app, const RideInput& controls) {
  static const std::vector<app::MenuAction> kNoActions;
  (void)app.update(kNoActions, controls, kStep);
}

// Runs the full count even if the mission ends on the way, so callers that need a live run
// afterwards check it again.
void run_ticks(App& app, uint64_t n, const RideInput& controls) {
  for (uint64_t i = 0; i < n; ++i) tick(app, controls);
}

RideInput cruise_with(bool boost) {
  RideInput in = cruise();
  in.boost = boost;
  return in;
}

// A point on a world road with its unit direction and heading.
struct RoadSpot {
  Vector position;
  Vector direction;
  float heading = 0;
};

// The heading is in radians, counterclockwise from +x: a direction of (0, 1) gives pi/2. The other
// helpers here use the same convention.
RoadSpot road_spot(const App& app, RoadId road, float station) {
  const wayweave::road::RoadPoint p = app.session.world.road(road).point_at(station);
  return {p.position, p.direction, std::atan2(p.direction.y, p.direction.x)};
}

// Right of a direction (dx, dy), scaled.
Vector right_of(Vector direction, float metres) {
  // For a direction of (1, 0) this gives (0, -metres). The z part is dropped, so the offset is
  // level, and on a sloping road it comes out slightly shorter than `metres`.
  return Vector{direction.y * metres, -direction.x * metres, 0.0f};
}

Vector flat(float angle, float metres) {
  return Vector{metres * std::cos(angle), metres * std::sin(angle), 0.0f};
}

Vector up(float metres) { return Vector{0.0f, 0.0f, metres}; }

// Sets these three fields and nothing else: heat, camera and the on-foot flag keep their values.
// The height is taken from `at` and is not fitted to the ground.
void place_bike(App& app, Vector at, float heading, float speed) {
  app.session.bike.position = at;
  app.session.bike.heading = heading;
  app.session.bike.speed = speed;
}

// The walker standing at (x, y) on the ground, facing `facing`, the camera turned along.
void place_walker(App& app, float x, float y, float facing) {
  // The z of the query point is 0 and the walker's real height comes from the world, so callers
  // pass only x and y. Setting `on_foot` switches the session from bike to walker.
  app::Session& s = app.session;
  const Vector q{x, y, 0.0f};
  s.walker.position = Vector{x, y, s.world.height_at(q)};
  s.walker.heading = facing;
  s.walker.speed = 0.0f;
  s.on_foot = true;
  s.camera.yaw = facing;
}

// The walker 2.2 m in front of a townsperson, facing them.
void face_townsperson(App& app, const ms::Npc& person) {
  // `a` points back at the person, so subtracting 2.2 m along it lands on the side they look
  // toward. A person at (10, 0) with heading 0 gets the walker at (12.2, 0), facing pi.
  const float a = person.heading + kPi;
  place_walker(app, person.position.x - 2.2f * std::cos(a),
               person.position.y - 2.2f * std::sin(a), a);
}

void aim_camera(App& app, Vector eye, Vector target) {
  app.session.camera.eye = eye;
  app.session.camera.target = target;
}

// The camera `distance` m off the subject toward `angle` and 0.9 m higher, looking at a
// point 1 m above the subject.
void orbit_camera(App& app, Vector subject, float angle, float distance) {
  // The eye ends up 1.9 m above the subject, 1 m for the target and 0.9 m more. `distance` is
  // measured level, not along the line of sight.
  const Vector target = subject + up(1.0f);
  aim_camera(app, target + flat(angle, distance) + up(0.9f), target);
}

void set_dialogue(App& app, std::span<const story::Line> lines) {
  app::Session& s = app.session;
  // The old lines go first, and the clock and the revealed flag are reset with them, so the first
  // new line starts from its beginning instead of inheriting the progress of the one it replaces.
  s.dialogue.clear();
  for (const story::Line& line : lines) s.dialogue.emplace_back(line);
  s.line_clock = 0.0f;
  s.line_revealed = false;
}

// Null when there is no run or when the run belongs to another mission, so callers must test it.
// The pointer reaches into the run and must not be kept once the run is replaced.
template <class State>
State* run_state(App& app) {
  if (!app.session.run) return nullptr;
  return std::get_if<State>(&app.session.run->actors.state);
}

template <class State>
const State* run_state(const App& app) {
  if (!app.session.run) return nullptr;
  return std::get_if<State>(&app.session.run->actors.state);
}

// The running mission ends the way its own rules end it.
void mark_failed(App& app, std::string reason) {
  // Reason, phase and run status are set together so that they agree. Callers run a tick
  // afterwards to let the app react to the ended mission.
  app.session.failure = std::move(reason);
  app.session.phase = 3;
  if (app.session.run) app.session.run->status = ms::RunStatus::Failed;
}

// Clears a failure reason as well, so a success cannot carry an old one along.
void mark_completed(App& app) {
  app.session.failure.reset();
  app.session.phase = 4;
  if (app.session.run) app.session.run->status = ms::RunStatus::Succeeded;
}

// ---- menu screens ----

constexpr std::array<story::Line, 3> kEndingLines{{
    {"Squadron is down and safe. Kestrel, you lit up a whole continent.", Cast::Squadron},
    {"Next time, I win.", Cast::Vex},
    {"Next time, try riding in front of me.", Cast::Reda},
}};

// An item that is not in the current list leaves the cursor where it was, so the right screen has
// to be selected beforehand.
void cursor_on(App& app, const app::Item& item) {
  const std::vector<app::Item> list = app.items();
  const auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) app.cursor = static_cast<std::size_t>(it - list.begin());
}

// Fills the form with sample values and puts the cursor on the file row. `hangar_generate` builds
// on the result.
Error hangar_import(App& app) {
  select(app, ItemKind::Hangar);
  app.form.file = "/home/me/characters/desert-hero.vsplat";
  app.form.picture = "/home/me/pictures/me.png";
  app.form.name = "Dust";
  cursor_on(app, app::Item::form_row(app::rider_form::FILE_ROW));
  return {};
}

Error hangar_generate(App& app) {
  (void)hangar_import(app);
  // Starts from the filled import form and replaces only the status, the cursor and the focus.
  // Cursor and focus are both put on the name row.
  app.form.status = app::FormStatus::Working{true, 42};
  cursor_on(app, app::Item::form_row(app::rider_form::NAME_ROW));
  app.form.focus = app::rider_form::NAME_ROW;
  return {};
}

// Switches the screen directly, without playing a mission to its end, and supplies the lines
// itself.
Error ending(App& app) {
  app.screen = app::Screen::Ending;
  app.ending.assign(kEndingLines.begin(), kEndingLines.end());
  return {};
}

// ---- riding in free roam ----

void ride_from_400(App& app, float speed, bool boost) {
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  place_bike(app, p.position, p.heading, speed);
  drive(app, 2.0f, cruise_with(boost));
}

Error ride(App& app) {
  ride_from_400(app, 160.0f, false);
  return {};
}

Error boost(App& app) {
  ride_from_400(app, 230.0f, true);
  return {};
}

// The pause goes through `update` as a menu action, after the ride, so the menu opens over a scene
// already in motion.
Error pause(App& app) {
  ride_from_400(app, 160.0f, false);
  (void)app.update({app::MenuAction::Pause}, idle(), kStep);
  return {};
}

Error results(App& app) {
  ride_from_400(app, 160.0f, false);
  // The mission starts on top of the ride, and its dialogue is skipped before the failure is set.
  // The idle tick at the end gives the app one update with the failed state.
  start(app, Mission::FirstLight);
  skip_dialogue(app);
  mark_failed(app, "The sun went down");
  tick(app, idle());
  return {};
}

// The ending is marked by hand after a short ride; the single tick lets the app take notice before
// the half second that shows the card.
Error results_complete(App& app) {
  start(app, Mission::JackalTail);
  skip_dialogue(app);
  drive(app, 2.0f, cruise());
  mark_completed(app);
  tick(app, idle());
  // The card has slid in (0.3 s) and the banner may not be skipped yet (0.8 s).
  drive(app, 0.5f, idle());
  return {};
}

// Ten minutes of play: a longer roll is a typo, not a shot.
constexpr uint64_t kMaxRollTicks = 36000;

// Digits with one optional leading "+": a count, even one beyond u64.
bool is_count(std::string_view text) {
  // Complements `parse_count`: a number too long for u64 is still recognised as a number, so
  // `roll` can call it too large instead of using its default.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

Error roll(App& app, std::string_view count) {
  const std::optional<uint64_t> parsed = parse_count(count);
  // Three outcomes: "12" is used, "40000" or a number beyond u64 is refused, and text that is no
  // count, such as "abc", falls through to the default of 7.
  if (parsed ? *parsed > kMaxRollTicks : is_count(count)) {
    // A parsed number is printed back from its value. One beyond u64 is shown as typed, minus its
    // plus sign; `front()` is allowed because `is_count` has already ruled out an empty text.
    const std::string shown =
        parsed ? std::to_string(*parsed) : std::string(count.substr(count.front() == '+'));
    return fail("roll count " + shown + " is above " + std::to_string(kMaxRollTicks));
  }
  const uint64_t n = parsed.value_or(7);
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  app.session.bike.position = p.position;
  app.session.bike.heading = p.heading;
  // The speed is written before each of the 119 ticks, so the bike enters the roll at a steady
  // pace whatever the throttle would do.
  for (int i = 0; i < 119; ++i) {
    app.session.bike.speed = 90.0f;
    tick(app, cruise());
  }
  RideInput roll_left = cruise();
  // `roll` leaves its cruise value of 2 for exactly one tick. The `n` ticks that follow use plain
  // cruise input, so `n` chooses how far into the roll the picture falls, and the speed is no
  // longer held.
  roll_left.roll = 0;
  tick(app, roll_left);
  run_ticks(app, n, cruise());
  return {};
}

// A pace the bike can hold: a number that is not one falls back to `fallback`, and the
// speed is clamped to 0 .. the boosted top speed on a road (beyond it the bike would be
// kilometres away after the settle, far from the world the camera sees).
float holdable_pace(std::string_view text, float fallback) {
  // The fallback is applied before the clamp: "-50" gives 0, "1e3" gives 300 and "fast" gives the
  // fallback.
  return std::clamp(parse_speed(text).value_or(fallback), 0.0f, kTopPace);
}

Error pace(App& app, std::string_view value) {
  const float v = holdable_pace(value, 80.0f);
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  app.session.bike.position = p.position;
  app.session.bike.heading = p.heading;
  // No starting speed is set above because `settle_at_speed` writes it before each tick. Boost is
  // on only above 200, so exactly 200 rides without it.
  settle_at_speed(app, v, 2.0f, v > 200.0f);
  return {};
}

// The bike standing `right` m right of the road at 400 m, driven for `seconds`, then
// seen from `distance` m at the road heading plus `turn`.
void beside_road(App& app, float right, float seconds, const RideInput& controls, float turn,
                 float distance) {
  // The bike starts at rest. The camera circles the place where the drive ends, but its angle
  // counts from the road's heading, so a bike that has turned is seen from a different side.
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  place_bike(app, p.position + right_of(p.direction, right), p.heading, 0.0f);
  drive(app, seconds, controls);
  orbit_camera(app, app.session.bike.position, p.heading + turn, distance);
}

Error bike(App& app) {
  // With idle input the bike gets two seconds to come to rest. A turn of -1.2 rad puts the camera
  // clockwise from the road heading, on its right side.
  beside_road(app, 20.0f, 2.0f, idle(), -1.2f, 7.5f);
  return {};
}

Error drift(App& app) {
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  place_bike(app, p.position + right_of(p.direction, 60.0f), p.heading, 90.0f);
  // Built from `idle`, so the roll field keeps its resting value while steering and throttle are
  // pushed fully over.
  RideInput steer = idle();
  steer.move_x = 1.0f;
  steer.throttle = 1.0f;
  drive(app, 1.2f, steer);
  return {};
}

Error stall(App& app) {
  select(app, ItemKind::FreeRoam);
  app::Bike& b = app.session.bike;
  // Speed, full heat and the overheated flag are all set directly, so the short drive starts in
  // the stalled state and need not build up heat first. The table offers this staging under two
  // names.
  b.speed = 120.0f;
  b.heat = 1.0f;
  b.overheated = true;
  drive(app, 0.2f, cruise());
  return {};
}

Error chasm(App& app) {
  select(app, ItemKind::FreeRoam);
  // No tick runs after the select, so bike and camera stay exactly as written. The bike is put 400
  // m to the side of the point the camera looks at.
  app.session.bike.position = Vector{-6360.0f, 1000.0f, 0.0f};
  app.session.bike.speed = 0.0f;
  aim_camera(app, Vector{-6820.0f, 480.0f, 330.0f}, Vector{-6760.0f, 1000.0f, 0.0f});
  return {};
}

Error road_curve(App& app) {
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 3900.0f);
  place_bike(app, p.position, p.heading, 0.0f);
  drive(app, 1.0f, idle());
  const RoadSpot ahead = road_spot(app, RoadId::North, 5100.0f);
  // The eye is 120 m behind the starting spot and 90 m up, looking at a point 1200 m further along
  // the road (5100 - 3900). It uses the spot taken before the drive, so the framing does not
  // depend on the bike.
  aim_camera(app, p.position - p.direction * 120.0f + up(90.0f), ahead.position);
  return {};
}

Vector to_vector(const std::array<float, 3>& a) { return Vector{a[0], a[1], a[2]}; }

// Frames the widest of the open road ends, and fails if the world has none; that check also guards
// the `front()` below.
Error road_end(App& app) {
  select(app, ItemKind::FreeRoam);
  const std::vector<scene::terrain::RoadEnd> ends =
      scene::terrain::open_road_ends(app.session.world);
  if (ends.empty()) return fail("no open road end");
  const scene::terrain::RoadEnd* widest = &ends.front();
  for (const scene::terrain::RoadEnd& end : ends) {
    // With `>=` a later end of the same width replaces the earlier one: widths 8, 12, 12 choose
    // the third. Changing it to `>` would move the shot.
    if (common::total_order_key(end.width) >= common::total_order_key(widest->width)) {
      widest = &end;
    }
  }
  const Vector position = to_vector(widest->position);
  const Vector d = to_vector(widest->direction);
  // The bike goes 300 m along the end's direction while the camera stands on the opposite side, 60
  // m back, 35 m to the left and 30 m up, so both lie along the same line through the end.
  app.session.bike.position = position + d * 300.0f;
  app.session.bike.speed = 0.0f;
  aim_camera(app, position - d * 60.0f + Vector{-d.y, d.x, 0.0f} * 35.0f + up(30.0f), position);
  return {};
}

Error sand_launch(App& app) {
  // The bike starts from rest 80 m off the road, and under a second of full throttle leaves it
  // still pulling away.
  beside_road(app, 80.0f, 0.9f, cruise(), -1.9f, 9.0f);
  return {};
}

Error signpost(App& app) {
  select(app, ItemKind::FreeRoam);
  if (app.session.world.signposts.empty()) return fail("the world has no signposts");
  const world::Signpost& s = app.session.world.signposts.front();
  // `a` is the post's yaw turned round, so stepping back 14 m along it puts the bike in front of
  // the post and facing it. A post at the origin with yaw 0 gets the bike at (14, 0), heading pi.
  const float a = s.yaw + kPi;
  place_bike(app, Vector{s.position.x, s.position.y, s.position.z} - flat(a, 14.0f), a, 0.0f);
  app.session.camera.yaw = a;
  drive(app, 4.0f, idle());
  return {};
}

Error strand_close(App& app) {
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, RoadId::North, 400.0f);
  place_bike(app, p.position, p.heading, 120.0f);
  drive(app, 2.0f, cruise());
  const float length = app.session.flame().visual_length();
  const float k = fx::tuning::current().length;
  // Scales the framing with the flame's length setting: a `k` of 1 leaves the length alone, a `k`
  // of 16 multiplies it by 8.
  const float s = length * std::pow(k, 0.75f);
  // The target lies 0.45 of that length behind the bike, and the eye stands 0.9 of it to the left.
  // A length of 20 m gives 9 m and 18 m, so a longer flame is seen from further away. The road
  // direction at the start serves as the bike's line.
  const Vector target = app.session.bike.position - p.direction * (0.45f * s) + up(1.0f);
  aim_camera(app, target + flat(p.heading + kPi / 2.0f, 0.9f * s) + up(0.9f), target);
  return {};
}

Error flame_tuning(App& app) {
  // This setting outlives the App, which is why `stage` closes the menu before it stages anything.
  fx::tuning::enable();
  fx::tuning::stage_ride(app);  // selects Free Roam itself
  return {};
}

Error foot(App& app) {
  select(app, ItemKind::FreeRoam);
  app.session.bike.speed = 0.0f;
  // The bike is stopped first. The key is down for a single tick, since `walk` below is built
  // afresh from `idle` and does not carry it.
  RideInput use = idle();
  use.interact_key = true;
  tick(app, use);
  RideInput walk = idle();
  walk.move_x = 0.3f;
  walk.move_y = 1.0f;
  drive(app, 1.5f, walk);
  return {};
}

// ---- missions and the cast ----

Error briefing(App& app) {
  // The dialogue is deliberately not skipped here, as the opening lines are what the shot shows,
  // 0.8 s in.
  start(app, Mission::LastPump);
  drive(app, 0.8f, idle());
  return {};
}

Error weapons(App& app) {
  start(app, Mission::JackalTail);
  skip_dialogue(app);
  // Written only if the expected mission is running; otherwise the staging goes on without it.
  if (auto* s = run_state<ms::Actors::JackalTail>(app)) s->burned = 5;
  app.session.bike.speed = 150.0f;
  drive(app, 2.0f, cruise());
  // Lines can also come up during the two seconds of riding, so the dialogue is cleared a second
  // time.
  skip_dialogue(app);
  drive(app, 0.2f, cruise());
  // The convoy is placed from the bike's position at this moment, so this comes after the last
  // plain drive and right before the firing starts.
  bring_convoy_within_range(app);
  RideInput fire = cruise();
  fire.fire = true;
  drive(app, 0.5f, fire);
  return {};
}

Error bike_raider(App& app) {
  start(app, Mission::FuelLine);
  skip_dialogue(app);
  drive(app, 5.0f, idle());
  if (!app.session.run) return fail("the fuel line has no raiders");
  const std::span<const app::actors::Raider> raiders = app.session.run->actors.raiders();
  // Guards the `front()` below. The reference it yields is used at once, with no tick between that
  // could change the raiders.
  if (raiders.empty()) return fail("the fuel line has no raiders");
  const app::actors::Raider& r = raiders.front();
  orbit_camera(app, r.position, r.heading + 1.2f, 7.5f);
  return {};
}

// The town's people, or why there are none to stand by.
std::variant<const std::vector<ms::Npc>*, std::string> townsfolk(const App& app) {
  // On success the pointer leads into the running mission, so callers read the people before they
  // run further ticks. The two messages tell a missing run from a run of another mission.
  if (!app.session.run) return std::string("no mission run");
  const auto* town = run_state<ms::Actors::LastPump>(app);
  if (!town) return std::string("the town did not start");
  return &town->npcs;
}

Error depth_overlap(App& app) {
  start(app, Mission::LastPump);
  skip_dialogue(app);
  const auto folk = townsfolk(app);
  if (const auto* error = std::get_if<std::string>(&folk)) return *error;
  const std::vector<ms::Npc>& npcs = *std::get<const std::vector<ms::Npc>*>(folk);
  // Guards the `front()` on the next line.
  if (npcs.empty()) return fail("no townsperson");
  face_townsperson(app, npcs.front());
  drive(app, 3.0f, idle());
  return {};
}

// Which figure a cast shot stands by.
enum class CastSpot : uint8_t { Sol, Town, Marrow };

// One row of parameters for `cast_shot`. `townsperson` is ignored outside the town, where callers
// pass 0; `distance` is from the figure to the walker, in metres.
struct CastShot {
  Mission mission;
  CastSpot spot;
  std::size_t townsperson;  // for CastSpot::Town
  float distance;
};

Error cast_shot(App& app, const CastShot& shot) {
  start(app, shot.mission);
  skip_dialogue(app);
  if (!app.session.run) return fail("no mission run");
  // Looks at the mission that is actually running, not at the one requested.
  const Mission running = app.session.run->mission;
  if (running != Mission::LastPump && running != Mission::OldSol &&
      running != Mission::LastBeacon) {
    return fail("scenario needs a cast mission");
  }
  // Each case supplies the figure's place and the direction in which the walker should stand from
  // it. The height of `at` is not used later, because `place_walker` asks the world for the
  // ground.
  Vector at;
  float facing = 0;
  switch (shot.spot) {
    case CastSpot::Sol:
      at = layout::observatory(app.session.world) + Vector{8.0f, -6.0f, 0.0f};
      facing = 2.9f;
      break;
    case CastSpot::Town: {
      const auto folk = townsfolk(app);
      if (const auto* error = std::get_if<std::string>(&folk)) return *error;
      const std::vector<ms::Npc>& npcs = *std::get<const std::vector<ms::Npc>*>(folk);
      if (shot.townsperson >= npcs.size()) return fail("no such townsperson");
      at = npcs[shot.townsperson].position;
      // The 0.5 rad sets the walker a little off the person's front instead of straight before
      // them.
      facing = npcs[shot.townsperson].heading + 0.5f;
      break;
    }
    case CastSpot::Marrow: {
      const auto* last = run_state<ms::Actors::LastBeacon>(app);
      if (!last) return fail("scenario needs a cast mission");
      at = last->crawler_at + Vector{26.0f, 8.0f, 0.0f};
      facing = kPi + 0.5f;
      break;
    }
  }
  // Facing the figure exactly would be `facing + kPi`. Turning 0.8 rad clockwise from there moves
  // the figure to the left of the view, since the camera takes the walker's heading.
  place_walker(app, at.x + shot.distance * std::cos(facing),
               at.y + shot.distance * std::sin(facing), facing + kPi - 0.8f);
  drive(app, 3.0f, idle());
  return {};
}

// A non-null state proves that a run exists, so the second half may dereference it. Keep the two
// tests in this order.
bool duel_running(const App& app) {
  return run_state<ms::Actors::VexDuel>(app) != nullptr &&
         app.session.run->status == ms::RunStatus::Running;
}

Error cast_vex(App& app) {
  start(app, Mission::VexDuel);
  skip_dialogue(app);
  if (!app.session.run) return fail("no mission run");
  if (!duel_running(app)) return fail("the duel did not start");
  // A copy, because the drive below moves the rival; the duel state is fetched again afterwards.
  const app::actors::RoadRunner before = run_state<ms::Actors::VexDuel>(app)->vex;
  const float hv = before.heading;
  // 8 m behind the rival and 3 m to its left: with the rival at (100, 0) and heading 0 the bike
  // starts at (92, 3).
  const Vector at = before.position - flat(hv, 8.0f) +
                    Vector{-std::sin(hv), std::cos(hv), 0.0f} * 3.0f;
  place_bike(app, Vector{at.x, at.y, before.position.z}, hv, 120.0f);
  drive(app, 0.5f, cruise());
  // Half a second of riding may end the duel, so the state is checked again before it is
  // dereferenced.
  if (!duel_running(app)) return fail("the duel ended");
  const app::actors::RoadRunner& vex = run_state<ms::Actors::VexDuel>(app)->vex;
  const Vector target = vex.position + up(1.0f);
  aim_camera(app, target + flat(vex.heading - 0.75f, 8.0f) + up(0.9f), target);
  return {};
}

Error mission_shot(App& app, Mission mission) {
  start(app, mission);
  skip_dialogue(app);
  // The mission start decides whether the player is on foot. The bike's speed is touched only in
  // the riding case.
  if (app.session.on_foot) {
    drive(app, 0.5f, idle());
  } else {
    app.session.bike.speed = 150.0f;
    drive(app, 3.0f, cruise());
  }
  return {};
}

// ---- junction views ----

constexpr std::string_view kJunctionUsage =
    "junction scenario is junction-<node>-<rider|high|low>[-<road>]";

Error junction(App& app, std::string_view rest) {
  // NODE, VIEW and the rest as ROAD.
  std::array<std::optional<std::string_view>, 3> segment;
  // Cuts at no more than two dashes: "3-high-1" gives "3", "high" and "1", and "3" leaves the
  // other two unset. The last segment keeps whatever remains, dashes included. The first is filled
  // in either way, so it can be dereferenced below.
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const std::size_t dash = rest.find('-');
    if (i + 1 == segment.size() || dash == std::string_view::npos) {
      segment[i] = rest;
      break;
    }
    segment[i] = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
  }
  const std::optional<uint64_t> node = parse_count(*segment[0]);
  if (!node) return fail(std::string(kJunctionUsage));
  const std::string_view view = segment[1].value_or("rider");
  // Counts among the roads that meet at the node, not in the world's list. A missing or unreadable
  // value means the first one.
  const uint64_t road_index = segment[2] ? parse_count(*segment[2]).value_or(0) : 0;

  select(app, ItemKind::FreeRoam);
  const world::World& world = app.session.world;
  // Each index is checked in u64 before the cast and the lookup that use it: first the node, then
  // the road at the node, then the world road.
  if (*node >= world.graph.nodes.size()) return fail("no such node");
  const std::vector<std::size_t> roads = world.graph.roads_at(static_cast<std::size_t>(*node));
  if (road_index >= roads.size()) return fail("no such road at the node");
  const std::size_t road_id = roads[static_cast<std::size_t>(road_index)];
  if (road_id >= world.roads.size()) return fail("no such road");

  const world::roads::Road road = world.road_at(road_id);
  const Vector n = world.graph.nodes[static_cast<std::size_t>(*node)];
  const float s = road.nearest(n).station;
  const float length = road.length();
  // Picks the side of the node with more road left. With a length of 1000 and the node at 100 the
  // bike goes to station 145; with the node at 900 it goes to 855.
  const bool ahead = length - s > s;
  const float station = ahead ? std::max(0.0f, s + 45.0f) : std::max(0.0f, s - 45.0f);
  const wayweave::road::RoadPoint p = road.point_at(station);
  // Turns the direction so that it points at the node from either side. Beyond the node the road's
  // own direction leads away from it, hence the minus.
  const Vector f = p.direction * (ahead ? -1.0f : 1.0f);
  const float heading = std::atan2(f.y, f.x);
  place_bike(app, p.position, heading, 0.0f);
  app.session.camera.yaw = heading;
  run_ticks(app, 59, idle());

  // The rider view keeps the camera the ticks have left. The others replace it, and an unknown
  // view name is reported only here, after the scene has been staged.
  if (view == "rider") return {};
  const Vector target = n + up(1.0f);
  if (view == "low") {
    // `f` points at the node, so going back 55 m along it puts the eye behind the bike, which
    // stands about 45 m away, and both the bike and the node are ahead.
    aim_camera(app, n - f * 55.0f + up(4.0f), target);
    return {};
  }
  if (view == "high") {
    aim_camera(app, n - f * 70.0f + up(110.0f), target);
    return {};
  }
  return fail("unknown junction view " + std::string(view));
}

// ---- trailer shots ----

void free_roam_at(App& app, RoadId road, float station, float speed) {
  // Unlike `place_bike` alone, this also cools the engine and turns the camera along the road, so
  // the shot does not begin with a camera swing.
  select(app, ItemKind::FreeRoam);
  const RoadSpot p = road_spot(app, road, station);
  place_bike(app, p.position, p.heading, speed);
  app.session.bike.heat = 0.0f;
  app.session.camera.yaw = p.heading;
}

Error trailer_brief(App& app, std::string_view name) {
  const std::optional<Mission> m = mission_by_name(name);
  if (!m) return fail("unknown mission " + std::string(name));
  // No tick follows and the dialogue is kept, so the mission is seen at its very start.
  start(app, *m);
  return {};
}

Error trailer_boost(App& app, std::optional<std::string_view> value) {
  // A missing value and an unreadable one both give 200; a number is clamped as in
  // `holdable_pace`.
  const float v = value ? holdable_pace(*value, 200.0f) : 200.0f;
  free_roam_at(app, RoadId::North, 600.0f, v);
  settle_at_speed(app, v, 2.5f, v > 200.0f);
  return {};
}

constexpr std::array<story::Line, 1> kBeaconLine{{
    {"Kestrel, we see your line! Beautiful. Coming in to land.", Cast::Squadron},
}};

Error trailer_beacon(App& app) {
  start(app, Mission::LastBeacon);
  skip_dialogue(app);
  // Must come after the mission start, which creates this state. The phase, countdown and valves
  // are then written together, before the first tick of the ride can act on them.
  auto* last = run_state<ms::Actors::LastBeacon>(app);
  if (!last) return fail("the finale did not start");
  // The runway phase, with the crawler already blown as the game leaves it there.
  last->phase = 2;
  last->countdown = 0.0f;
  for (ms::Valve& valve : last->valves) valve.open = true;
  const RoadSpot p = road_spot(app, RoadId::Runway, 6700.0f);
  place_bike(app, p.position, p.heading, 200.0f);
  app.session.bike.heat = 0.0f;
  // Cleared explicitly because the shot is a ride, whatever way the mission has begun.
  app.session.on_foot = false;
  app.session.camera.yaw = p.heading;
  run_ticks(app, 29, cruise());
  // Comes after the ticks, so the line is at its first moment and replaces anything the ride has
  // brought up.
  set_dialogue(app, kBeaconLine);
  return {};
}

uint8_t gun_kind(std::optional<std::string_view> kind) {
  using app::weapons::WeaponKind;
  // A missing kind compares unequal to each word, so it ends at the cannon, as does a misspelled
  // one.
  if (kind == "spread") return app::weapons::code(WeaponKind::Spread);
  if (kind == "burst") return app::weapons::code(WeaponKind::Burst);
  if (kind == "homing") return app::weapons::code(WeaponKind::Rockets);
  return app::weapons::code(WeaponKind::Cannon);
}

void equip(App& app, uint8_t kind) {
  app::weapons::Weapons& w = app.session.weapons;
  // The same gun gains 400 rounds on top of what it has, while a new gun starts with 400. Clearing
  // `burst_left` keeps a half-finished burst of the old gun from carrying over.
  if (w.gun == kind) {
    w.rounds += 400;
  } else {
    w.gun = kind;
    w.rounds = 400;
    w.burst_left = 0;
  }
  // Only shortens the wait: a cooldown of 1.0 drops to 0.2, one of 0.1 stays.
  w.cooldown = std::min(w.cooldown, 0.2f);
}

Error trailer_gun(App& app, std::optional<std::string_view> kind) {
  start(app, Mission::JackalTail);
  skip_dialogue(app);
  app.session.bike.speed = 150.0f;
  run_ticks(app, 119, cruise());
  skip_dialogue(app);
  equip(app, gun_kind(kind));
  // The last step, with no tick after it, so the convoy stands at its exact distances when the
  // staging returns. Nothing is fired here.
  bring_convoy_within_range(app);
  return {};
}

Error trailer_talk(App& app, std::optional<std::string_view> index) {
  const uint64_t n = index ? parse_count(*index).value_or(0) : 0;
  start(app, Mission::LastPump);
  skip_dialogue(app);
  const auto folk = townsfolk(app);
  if (const auto* error = std::get_if<std::string>(&folk)) return *error;
  const std::vector<ms::Npc>& npcs = *std::get<const std::vector<ms::Npc>*>(folk);
  if (n >= npcs.size()) return fail("no such townsperson");
  face_townsperson(app, npcs[static_cast<std::size_t>(n)]);
  // After `face_townsperson`, which sets the yaw itself and would overwrite this turn.
  app.session.camera.yaw += 0.5f;
  drive(app, 1.0f, idle());
  RideInput talk = idle();
  talk.interact = true;
  // The opening dialogue was cleared above, and this single tick with the interact input comes
  // last, so a conversation it opens is still at its beginning.
  tick(app, talk);
  return {};
}

// ---- line shots ----

constexpr std::array<story::Line, 3> kRedaLines{{
    {"Kestrel to Squadron. Anyone? ...Nothing but static and sand.", Cast::Reda},
    {"Ship's done. But that engine still has some fire in it.", Cast::Reda},
    {"And somebody left a bike frame by the track. Lucky me.", Cast::Reda},
}};
constexpr std::array<story::Line, 3> kOttilieLines{{
    {"You rode in on THAT? With a starship engine bolted to it?", Cast::Ottilie},
    {"I'm Ottilie. This is Last Pump. Park it before you set the well on fire.", Cast::Ottilie},
    {"Talk to people here. Everyone wants to meet the bird who fell out of the sky.",
     Cast::Ottilie},
}};
constexpr std::array<story::Line, 4> kBeaconsLines{{
    {"The old highways have beacon pyres. Light them and your friends upstairs see a line.",
     Cast::Ottilie},
    {"Four pyres up the North Highway. Your exhaust is hotter than any torch.", Cast::Ottilie},
    {"So I just ride past them and let the flame do the rest?", Cast::Reda},
    {"Close enough to scorch them. And be back before sundown.", Cast::Ottilie},
}};
constexpr std::array<story::Line, 3> kSolLines{{
    {"A bird on a burning bike. The stars do send strange mail.", Cast::Sol},
    {"The beacons need a code. The telescope will show it, if the light reaches it.", Cast::Sol},
    {"Three mirrors. Each must hand the sunbeam to the next. Turn them.", Cast::Sol},
}};
constexpr std::array<story::Line, 4> kVexLines{{
    {"So you're the bird. Marrow wants your engine. I want a race.", Cast::Vex},
    {"One lap of the Ring. Win, and I tell you where the beacon key is.", Cast::Vex},
    {"And if you win?", Cast::Reda},
    {"Then I ride home with a starship engine.", Cast::Vex},
}};
constexpr std::array<story::Line, 1> kMarrowFireLines{{
    {"You think fire scares me? I was born in it.", Cast::Marrow},
}};
constexpr std::array<story::Line, 1> kMarrowThreatLines{{
    {"Little bird. You stole from the Jackals. Bonegrinder will grind you down.", Cast::Marrow},
}};

// `who` is the word after "trailer-say-". `lines` is a view only and must refer to arrays that
// live as long as the table, as the constants above do.
struct LineShot {
  std::string_view who;
  Mission mission;
  Cast speaker;
  float distance;  // m from the speaker; the wreck shot stands 7 m off the wreck
  std::span<const story::Line> lines;
};

const std::array<LineShot, 7> kLineShots{{
    {"reda", Mission::CrashSite, Cast::Reda, 7.0f, kRedaLines},
    {"ottilie", Mission::LastPump, Cast::Ottilie, 3.2f, kOttilieLines},
    {"ottilie-beacons", Mission::LastPump, Cast::Ottilie, 3.2f, kBeaconsLines},
    {"sol", Mission::OldSol, Cast::Sol, 3.2f, kSolLines},
    {"vex", Mission::VexDuel, Cast::Vex, 4.4f, kVexLines},
    {"marrow-fire", Mission::LastBeacon, Cast::Marrow, 3.2f, kMarrowFireLines},
    {"marrow-threat", Mission::LastBeacon, Cast::Marrow, 3.2f, kMarrowThreatLines},
}};

// Reda, Ottilie, Dune, Pip, Vex, Marrow, Sol, Jackal, Squadron.
constexpr std::array<float, 9> kSpeakerHeight{1.7f, 1.55f, 1.9f, 1.3f, 1.7f,
                                              2.6f, 1.6f,  1.7f, 2.2f};

// The walker before the speaker, facing it; the bike parked 40 m off to the side.
void stand_before(App& app, const cast::Spot& s, float distance) {
  // The walker stands on the side the speaker faces and looks back at them.
  place_walker(app, s.position.x + distance * std::cos(s.heading),
               s.position.y + distance * std::sin(s.heading), s.heading + kPi);
  // For a speaker at the origin with heading 0 this gives about (-27.9, 28.7), behind the speaker
  // and to one side, away from the walker in front.
  app.session.bike.position = Vector{s.position.x - 40.0f * std::cos(s.heading - 0.8f),
                                     s.position.y - 40.0f * std::sin(s.heading - 0.8f),
                                     s.position.z};
  app.session.bike.speed = 0.0f;
}

Error line_shot(App& app, const LineShot& shot) {
  start(app, shot.mission);
  skip_dialogue(app);

  Vector subject;
  float facing = 0;
  // Here the walker is the speaker, so there is nobody to look up. The walker keeps the bearing
  // from the wreck that the mission start gave, moves to the set distance and faces away from the
  // wreck.
  if (shot.speaker == Cast::Reda) {
    const Vector w = layout::crash_wreck(app.session.world);
    const Vector walker = app.session.walker.position;
    const float a = std::atan2(walker.y - w.y, walker.x - w.x);
    place_walker(app, w.x + shot.distance * std::cos(a), w.y + shot.distance * std::sin(a), a);
    run_ticks(app, 36, idle());
    subject = app.session.walker.position;
    facing = app.session.walker.heading;
  } else {
    // The speaker may move during the 36 ticks, so the second pass looks the spot up again and
    // puts the walker before the new place. No ticks follow it, which keeps the two lined up.
    for (int pass = 0; pass < 2; ++pass) {
      const auto spot = cast::speaker_spot(app, shot.speaker);
      if (const auto* error = std::get_if<std::string>(&spot)) return *error;
      stand_before(app, std::get<cast::Spot>(spot), shot.distance);
      if (pass == 0) run_ticks(app, 36, idle());
    }
    const auto spot = cast::speaker_spot(app, shot.speaker);
    if (const auto* error = std::get_if<std::string>(&spot)) return *error;
    const cast::Spot s = std::get<cast::Spot>(spot);
    const float ground = app.session.world.height_at(s.position);
    // Never below the ground; a speaker who is higher up keeps that height, and a height that is
    // not a number falls back to the ground.
    const float z = std::isnan(s.position.z) ? ground : std::max(ground, s.position.z);
    subject = Vector{s.position.x, s.position.y, z};
    const Vector walker = app.session.walker.position;
    facing = std::atan2(walker.y - s.position.y, walker.x - s.position.x);
  }

  // Set after the last tick, so the first line has not begun to run and lines brought up by the
  // mission are gone.
  set_dialogue(app, shot.lines);

  // Indexed by the numeric value of `Cast`, so the height table must keep the order of that enum.
  const float h = kSpeakerHeight[static_cast<std::size_t>(shot.speaker)];
  const bool vex = shot.speaker == Cast::Vex;
  const float angle = facing + (vex ? 1.45f : 0.8f);
  // The distance grows with the speaker's height so that figures fill the frame alike: 2.3 x 2.6
  // is about 6 m for Marrow and 2.3 x 1.7 about 3.9 m for Reda. Vex is seen from further round and
  // further off, 3.2 x 1.7 or about 5.4 m.
  const float distance = (vex ? 3.2f : 2.3f) * h;
  aim_camera(app,
             Vector{subject.x + distance * std::cos(angle), subject.y + distance * std::sin(angle),
                    subject.z + 0.75f * h},
             subject + up(0.35f * h));
  return {};
}

Error trailer(App& app, std::string_view rest) {
  const std::size_t dash = rest.find('-');
  // Without a dash, `substr` with `npos` takes the whole text. Only the first dash splits, so
  // "say-ottilie-beacons" gives the tail "ottilie-beacons", which matches its table entry.
  const std::string_view word = rest.substr(0, dash);
  const std::optional<std::string_view> tail =
      dash == std::string_view::npos ? std::nullopt
                                     : std::optional<std::string_view>(rest.substr(dash + 1));
  if (word == "title") return {};
  if (word == "brief") return trailer_brief(app, tail.value_or(""));
  if (word == "boost") return trailer_boost(app, tail);
  if (word == "roll") {
    // The speed goes in twice: as the bike's starting value and as the value held on each tick of
    // the settle.
    free_roam_at(app, RoadId::East, 900.0f, 260.0f);
    settle_at_speed(app, 260.0f, 2.5f, true);
    return {};
  }
  if (word == "drift") {
    free_roam_at(app, RoadId::Ring, 300.0f, 110.0f);
    settle_at_speed(app, 110.0f, 2.0f, false);
    return {};
  }
  if (word == "beacon") return trailer_beacon(app);
  if (word == "gun") return trailer_gun(app, tail);
  if (word == "talk") return trailer_talk(app, tail);
  if (word == "say") {
    const std::string_view who = tail.value_or("");
    for (const LineShot& shot : kLineShots) {
      if (shot.who == who) return line_shot(app, shot);
    }
    return fail("unknown trailer line shot " + std::string(who));
  }
  return fail("unknown trailer shot " + std::string(rest));
}

// ---- dispatch ----

using Staging = Error (*)(App&);

// `staging` is a plain function pointer, so the lambdas in the table must not capture anything.
struct Named {
  std::string_view name;
  Staging staging;
};

const std::array<Named, 34> kNamed{{
    {"chapters", [](App& a) -> Error { select(a, ItemKind::Chapters); return {}; }},
    {"settings", [](App& a) -> Error { select(a, ItemKind::Settings); return {}; }},
    {"hangar", [](App& a) -> Error { select(a, ItemKind::Hangar); return {}; }},
    {"credits", [](App& a) -> Error { select(a, ItemKind::Credits); return {}; }},
    {"hangar-import", hangar_import},
    {"hangar-generate", hangar_generate},
    {"ending", ending},
    {"ending-roll",
     [](App& a) -> Error {
       (void)ending(a);
       // Moves the screen's clock forward by hand, so the roll appears 14 s in without running
       // ticks.
       a.screen_clock = 14.0f;
       return {};
     }},
    {"ride", ride},
    {"boost", boost},
    {"pause", pause},
    {"results", results},
    {"results-complete", results_complete},
    {"bike", bike},
    {"drift", drift},
    {"stall", stall},
    {"overheat", stall},
    {"chasm", chasm},
    {"road-curve", road_curve},
    {"road-end", road_end},
    {"sand-launch", sand_launch},
    {"signpost", signpost},
    {"strand-close", strand_close},
    {"flame-tuning", flame_tuning},
    {"foot", foot},
    {"briefing", briefing},
    {"weapons", weapons},
    {"bike-raider", bike_raider},
    {"depth-overlap", depth_overlap},
    {"cast-sol",
     [](App& a) { return cast_shot(a, {Mission::OldSol, CastSpot::Sol, 0, 5.0f}); }},
    {"cast-talk",
     [](App& a) { return cast_shot(a, {Mission::LastPump, CastSpot::Town, 0, 2.2f}); }},
    {"cast-town-0",
     [](App& a) { return cast_shot(a, {Mission::LastPump, CastSpot::Town, 0, 5.0f}); }},
    {"cast-town-1",
     [](App& a) { return cast_shot(a, {Mission::LastPump, CastSpot::Town, 1, 5.0f}); }},
    {"cast-town-2",
     [](App& a) { return cast_shot(a, {Mission::LastPump, CastSpot::Town, 2, 5.0f}); }},
}};

Error cast_marrow(App& a) {
  return cast_shot(a, {Mission::LastBeacon, CastSpot::Marrow, 0, 11.0f});
}

Error stage_into(App& app, std::string_view name) {
  // The order matters: the first match wins, so a table name hides a mission of the same name.
  // Mission names are tried last, and what they do not match is reported as unknown.
  if (name == "title") return {};
  if (name.starts_with("roll-")) return roll(app, name.substr(5));
  if (name.starts_with("pace-")) return pace(app, name.substr(5));
  for (const Named& named : kNamed) {
    if (named.name == name) return named.staging(app);
  }
  if (name == "cast-marrow") return cast_marrow(app);
  if (name == "cast-vex") return cast_vex(app);
  if (name.starts_with("trailer-")) return trailer(app, name.substr(8));
  if (name.starts_with("junction-")) return junction(app, name.substr(9));
  if (const std::optional<Mission> m = mission_by_name(name)) return mission_shot(app, *m);
  return fail(unknown_scenario(name));
}

}  // namespace

// "ride-pad" gives "ride" and true; "-pad" alone gives an empty name and true. The returned view
// points into the caller's text, which must outlive it.
std::pair<std::string_view, bool> split_pad(std::string_view name) {
  constexpr std::string_view kPadSuffix = "-pad";
  if (name.size() > 3 && name.ends_with(kPadSuffix)) {
    name.remove_suffix(kPadSuffix.size());
    return {name, true};
  }
  return {name, false};
}

std::string unknown_scenario(std::string_view name) {
  return "unknown scenario " + std::string(name);
}

bool changes_path(std::string_view name) {
  // The explicit length of 3 is needed for the NUL to count as one of the characters; without it
  // the view would stop before it. Two dots are refused wherever they stand, so "a..b" fails as
  // well.
  return name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos ||
         name.find("..") != std::string_view::npos;
}

uint32_t ticks(float seconds) {
  // The fraction is cut off, so a quotient just below a whole number loses that tick.
  const float n = seconds / kStep;
  // Written as a negation so that NaN gives 0 too, together with zero and negative times.
  if (!(n > 0.0f)) return 0;
  return common::saturating_cast<uint32_t>(std::trunc(n));
}

// Full throttle without boost. The roll value of 2 is shared with `idle`; only the `roll` staging
// departs from it.
RideInput cruise() {
  RideInput in = RideInput::neutral();
  in.throttle = 1.0f;
  in.roll = 2;
  return in;
}

RideInput idle() {
  RideInput in = RideInput::neutral();
  in.roll = 2;
  return in;
}

Staged stage(std::string_view name) { return stage(name, world::World::dovr()); }

Staged stage(std::string_view name, world::World world) {
  // Checked before anything is built, because part of the name may become the rider's name in the
  // save below.
  if (changes_path(name)) return unknown_scenario(name);

  app::Save save = app::Save::defaults();
  save.completed = 6;
  std::string_view kind = name;
  // "foot-dust" stages "foot" with the rider "dust". A bare "ride" has no dash and goes on
  // unchanged, with the default rider.
  if (name.size() >= 5 && (name.starts_with("foot-") || name.starts_with("ride-"))) {
    save.rider = std::string(name.substr(5));
    kind = name.substr(0, 4);
  } else if (name.size() >= 6 && name.starts_with("boost-")) {
    save.rider = std::string(name.substr(6));
    kind = "boost";
  }
  // The save is moved in, so the rider must be settled before this line.
  App app = App::create(std::move(save), std::nullopt, std::move(world));
  app.riders = rider::Riders::available();
  // The flame menu lives for the process: an earlier `flame-tuning` staging leaves it open.
  fx::tuning::close();

  // On an error the half-staged App is dropped and only the text is returned.
  if (Error error = stage_into(app, kind)) return std::move(*error);
  return Staged{std::in_place_index<0>, std::move(app)};
}

void drive(App& app, float seconds, const RideInput& controls) {
  run_ticks(app, ticks(seconds), controls);
}

void settle_at_speed(App& app, float speed, float seconds, bool boost) {
  const RideInput controls = cruise_with(boost);
  const uint32_t n = ticks(seconds);
  for (uint32_t i = 0; i < n; ++i) {
    // Both values are written before each tick, so drag and heat cannot build up over the run. The
    // final tick still acts on them, so the speed at the end can differ slightly from the one
    // asked for.
    app.session.bike.speed = speed;
    app.session.bike.heat = 0.0f;
    tick(app, controls);
  }
}

void skip_dialogue(App& app) {
  // The briefing and the spoken lines go on the skip key, radio lines on the radio key.
  RideInput skip = idle();
  skip.skip_line = true;
  skip.radio_next = true;
  // Each pair is a press and a release, so the next press counts as a new one. The limit of 200
  // pairs, or 400 ticks, ends the loop if the dialogue never empties. The world moves on during
  // these ticks, so callers set speeds and places afterwards.
  for (int pair = 0; pair < 200 && !app.session.dialogue.empty(); ++pair) {
    tick(app, skip);
    tick(app, idle());
  }
}

void bring_convoy_within_range(App& app) {
  auto* tail = run_state<ms::Actors::JackalTail>(app);
  // Does nothing in other missions, so callers need no check of their own.
  if (!tail) return;
  const app::Bike& bike = app.session.bike;
  const float h = bike.heading;
  const Vector ahead{std::cos(h), std::sin(h), 0.0f};
  const Vector left{-std::sin(h), std::cos(h), 0.0f};
  // Counts convoy raiders only; others are skipped and leave no gap in the row.
  std::size_t k = 0;
  for (app::actors::Raider& r : tail->raiders) {
    if (r.kind != app::actors::raider_kind::convoy) continue;
    const float side = k % 2 == 0 ? 1.0f : -1.0f;
    // The row is staggered: 50 m ahead and 3 m left, then 64 m and 3 m right, then 78 m and left
    // again. They take the bike's heading and speed, so the gaps do not close at once.
    const float distance = 50.0f + 14.0f * static_cast<float>(k);
    const Vector at = bike.position + ahead * distance + left * (3.0f * side);
    r.position = Vector{at.x, at.y, bike.position.z};
    r.heading = h;
    r.speed = bike.speed;
    ++k;
  }
}

std::optional<Mission> mission_by_name(std::string_view name) {
  std::string undashed(name);
  // For the second loop, where dashes are optional: "jackal-tail" is compared as "jackaltail".
  std::erase(undashed, '-');
  // Titles are tried for the whole list before the short names, so a title match wins. The input
  // is not lowered, which means that capital letters in `name` match nothing.
  for (const Mission m : story::kMissions) {
    std::string title = lower(story::title(m));
    std::replace(title.begin(), title.end(), ' ', '-');
    if (name == title) return m;
  }
  for (const Mission m : story::kMissions) {
    if (undashed == lower(story::name(m))) return m;
  }
  return std::nullopt;
}

namespace cast {

// `who` matters only in the town, where the first person with that role is taken. The other
// missions have one fixed spot and return it whoever is asked for, so the caller must pair speaker
// and mission correctly.
std::variant<Spot, std::string> speaker_spot(const App& app, Cast who) {
  const app::Session& s = app.session;
  if (!s.run) return std::string("no mission run");
  const auto& state = s.run->actors.state;
  if (const auto* town = std::get_if<ms::Actors::LastPump>(&state)) {
    for (const ms::Npc& npc : town->npcs) {
      if (npc.cast == who) return Spot{npc.position, npc.heading};
    }
    return std::string(story::name(who)) + " is not in town";
  }
  if (std::holds_alternative<ms::Actors::OldSol>(state)) {
    // The same offset from the observatory as in `cast_shot`; change both together, or the walker
    // will stand beside the wrong place.
    return Spot{layout::observatory(s.world) + Vector{8.0f, -6.0f, 0.0f}, 2.4f};
  }
  if (const auto* duel = std::get_if<ms::Actors::VexDuel>(&state)) {
    return Spot{duel->vex.position, duel->vex.heading};
  }
  if (const auto* last = std::get_if<ms::Actors::LastBeacon>(&state)) {
    // Also matches the offset in `cast_shot`, counted from the crawler's current position.
    return Spot{last->crawler_at + Vector{26.0f, 8.0f, 0.0f}, kPi};
  }
  return "no spot for " + std::string(story::name(who));
}

}  // namespace cast

}  // namespace shots
