#pragma once
// Scenario staging: a scenario name becomes a ready game model (screen, mission, pose and
// camera) for the headless tools, driven only through the model's own operations in fixed
// 1/60 s ticks plus a few direct writes where a shot needs an exact pose. No window, no
// GPU, no clock, no save file: one name always gives one model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/app.h"
#include "math/vector.h"
#include "world/story.h"
#include "world/world.h"

namespace shots {

using vector::Vector;

// The headless step, 1/60 s as an f32.
inline constexpr float kStep = app::kTickSeconds;

// trunc(f32(seconds) / kStep), 0 for negative or NaN values: 2 s is 119 ticks.
uint32_t ticks(float seconds);

// Throttle 1, no roll, everything else zero.
app::RideInput cruise();
// Everything zero, no roll.
app::RideInput idle();

// The name without a "-pad" ending (names longer than 3 characters), and whether it had
// one: such shots draw gamepad glyphs.
std::pair<std::string_view, bool> split_pad(std::string_view name);
// "unknown scenario {name}".
std::string unknown_scenario(std::string_view name);
// Whether a name could reach outside a folder once tools build paths from it: it holds
// a slash, a backslash, NUL or "..".
bool changes_path(std::string_view name);

// The staged model, or the error text.
using Staged = std::variant<app::App, std::string>;

// Stages the named scenario on a fresh app without a save path; case-sensitive.
Staged stage(std::string_view name);
// The same on an app built over `world` (a copy of `World::dovr()`), which saves building
// the world again.
Staged stage(std::string_view name, world::World world);

// ticks(seconds) ticks with the same input; the events are dropped.
void drive(app::App& app, float seconds, const app::RideInput& controls);
// ticks(seconds) cruise ticks (boost held when asked), each after setting the bike's
// forward speed to `speed` and its heat to 0.
void settle_at_speed(app::App& app, float speed, float seconds, bool boost);
// While dialogue is queued: one tick skipping the line, one idle tick; at most 200 pairs.
void skip_dialogue(app::App& app);
// Puts the Jackal Tail convoy riders 50, 64, 78, ... m ahead of the bike, alternating
// 3 m left and right, at its height, heading and speed; only while that run is running.
void bring_convoy_within_range(app::App& app);

// A mission by its dashed lower-case title ("crash-site") or by its enumerator name in
// lower case with the dashes of `name` removed ("crashsite"); the name is not lower-cased.
std::optional<story::Mission> mission_by_name(std::string_view name);

namespace cast {

struct Spot {
  Vector position;
  float heading = 0;
};

// Where the rider layer stands `who` in the running mission, or the error text.
std::variant<Spot, std::string> speaker_spot(const app::App& app, story::Cast who);

}  // namespace cast

}  // namespace shots
