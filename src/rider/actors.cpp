/*
 * Builds the list of characters for the current app state, anew on each call, from the session,
 * the save and the mission run. actors() puts the player first, then adds the running mission's
 * cast or, with no mission running, a stranded roadside character. Those others are made by
 * cast_actor(), which takes key and height from the roster, and many get their heading from
 * facing_player(). The app is only read.
 */
#include "rider/actors.h"

#include <array>
#include <cmath>
#include <numbers>
#include <variant>

#include "world/layout.h"

namespace rider {

namespace {

namespace ms = app::mission;

// cast_actor() indexes this table by the value of story::Cast, so the rows must keep that enum's
// order.
constexpr std::array<CastMember, 9> kRoster = {{
    {"reda", 1.7f},
    {"ottilie", 1.55f},
    {"dune", 1.9f},
    {"pip", 1.3f},
    {"vex", 1.7f},
    {"marrow", 2.6f},
    {"sol", 1.6f},
    {"jackal", 1.7f},
    {"squadron", 1.7f},
}};

constexpr float kPi = std::numbers::pi_v<float>;

// Replaces the incoming z with the terrain height at p.
Vector on_ground(const world::World& world, Vector p) { return {p.x, p.y, world.height_at(p)}; }

// Gives no actor only when the player is riding and the bike is below kFallenBelow; a walker's
// height is not tested.
std::optional<Actor> player_actor(const app::App& app) {
  const app::Session& s = app.session;
  const std::string rider = app.save.rider.empty() ? std::string(kFallbackRider) : app.save.rider;
  Actor actor;
  actor.key = "rider:" + rider;
  actor.rider = rider;
  actor.height = kPlayerHeight;
  if (s.on_foot) {
    actor.position = s.walker.position;
    actor.heading = s.walker.heading;
    const float speed = s.walker.speed;
    // Tested from the fastest down, and strictly: a speed of exactly kWalkAbove is still idle.
    actor.clip = speed > kRunAbove ? "run" : speed > kWalkAbove ? "walk" : "idle";
    return actor;
  }
  const app::Bike& bike = s.bike;
  if (bike.position.z < kFallenBelow) return std::nullopt;
  actor.position = bike.position;
  actor.heading = bike.heading;
  // The tilt sums the bike's own lean and its roll, while the actor's lean below is a pose chosen
  // by boosting alone.
  actor.tilt = bike.lean + bike.roll_angle();
  actor.lean = bike.boosting ? kBoostLean : kBikeLean;
  actor.clip = bike.crash_timer > 0 ? "hurt" : "crouch";
  actor.anchor = kSaddle;
  return actor;
}

// The state holds one alternative at a time, so at most one branch adds characters, and other
// missions add none.
void mission_cast(const app::App& app, const ms::Run& run, std::vector<Actor>& out) {
  const world::World& world = app.session.world;
  const auto& state = run.actors.state;
  if (const auto* town = std::get_if<ms::Actors::LastPump>(&state)) {
    for (Actor& a : mission_actors(town->npcs, world, app)) out.push_back(std::move(a));
  } else if (std::holds_alternative<ms::Actors::OldSol>(state)) {
    // The offset is applied before the height lookup, so the height is that of the final spot.
    const Vector at = on_ground(world, layout::observatory(world) + Vector{8, -6, 0});
    out.push_back(cast_actor(story::Cast::Sol, at, facing_player(app, at, 2.4f), std::nullopt, "idle"));
  } else if (const auto* duel = std::get_if<ms::Actors::VexDuel>(&state)) {
    out.push_back(cast_actor(story::Cast::Vex, duel->vex.position, duel->vex.heading, kSaddle, "crouch"));
  } else if (const auto* boss = std::get_if<ms::Actors::Bonegrinder>(&state)) {
    const Vector p = boss->crawler.position;
    const float a = boss->crawler.heading;
    // Six units behind the crawler along its heading and 23 above it: a crawler at (10, 0, 0) with
    // heading 0 gives (4, 0, 23).
    const Vector at{p.x - 6 * std::cos(a), p.y - 6 * std::sin(a), p.z + 23};
    out.push_back(cast_actor(story::Cast::Marrow, at, a, std::nullopt, "win"));
  } else if (const auto* last = std::get_if<ms::Actors::LastBeacon>(&state)) {
    const Vector p = last->crawler_at;
    if (last->phase == 0) {
      const Vector at{p.x + 26, p.y + 8, p.z};
      out.push_back(cast_actor(story::Cast::Marrow, at, facing_player(app, at, kPi), std::nullopt, "idle"));
    } else if (last->phase == 1) {
      // This offset is along the world axes and does not turn with the crawler.
      const Vector at{p.x - 5.7f, p.y - 1.8f, p.z + 19};
      const Vector player = player_position(app);
      // Faces the player at any distance, whereas facing_player() stops at kFacingRange.
      const float heading = std::atan2(player.y - at.y, player.x - at.x);
      out.push_back(cast_actor(story::Cast::Marrow, at, heading, std::nullopt, "win"));
    }
  }
}

void roadside_cast(const app::App& app, std::vector<Actor>& out) {
  const auto& active = app.session.road_life.active;
  // Adds someone only while a road event is active and that event is a stranded one.
  if (!active) return;
  const auto* stranded = std::get_if<app::roadlife::Stranded>(&active->activity);
  if (!stranded) return;
  const Vector at = on_ground(app.session.world, stranded->position);
  out.push_back(cast_actor(story::Cast::Dune, at, facing_player(app, at, 0), std::nullopt, "idle"));
}

}  // namespace

std::span<const CastMember> roster() { return kRoster; }

Actor cast_actor(story::Cast cast, Vector position, float heading, std::optional<Vector> anchor,
                 std::string_view clip) {
  const CastMember& member = kRoster[static_cast<std::size_t>(cast)];
  Actor actor;
  actor.key = "cast:" + std::string(member.key);
  actor.rider = std::string(member.key);
  // Only an anchored actor gets the riding lean.
  actor.lean = anchor ? kBikeLean : 0;
  actor.anchor = anchor;
  actor.clip = std::string(clip);
  actor.position = position;
  actor.heading = heading;
  actor.height = member.height;
  return actor;
}

// Height is ignored, so a player above or below still counts as near.
float ground_distance(Vector a, Vector b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

Vector player_position(const app::App& app) {
  return app.session.on_foot ? app.session.walker.position : app.session.bike.position;
}

float facing_player(const app::App& app, Vector position, float heading) {
  const Vector player = player_position(app);
  // At exactly kFacingRange or beyond, the caller's heading is kept. Nearer, a player at (2, 4)
  // seen from (2, 1) gives atan2(3, 0), a quarter turn from +x.
  if (ground_distance(player, position) >= kFacingRange) return heading;
  return std::atan2(player.y - position.y, player.x - position.x);
}

std::vector<Actor> mission_actors(std::span<const app::mission::Npc> characters,
                                  const world::World& world, const app::App& app) {
  std::vector<Actor> out;
  out.reserve(characters.size());
  for (const app::mission::Npc& npc : characters) {
    const Vector at = on_ground(world, npc.position);
    out.push_back(cast_actor(npc.cast, at, facing_player(app, at, npc.heading), std::nullopt, "idle"));
  }
  return out;
}

// Settings opened from the pause screen stays frozen; opened from another screen it does not.
bool frozen(const app::App& app) {
  return app.screen == app::Screen::Paused ||
         (app.screen == app::Screen::Settings && app.previous == app::Screen::Paused);
}

std::vector<Actor> actors(const app::App& app) {
  std::vector<Actor> out;
  if (std::optional<Actor> player = player_actor(app)) out.push_back(std::move(*player));
  // A run in progress excludes the roadside character, even if a road event is active.
  if (app.session.run) {
    mission_cast(app, *app.session.run, out);
  } else {
    roadside_cast(app, out);
  }
  return out;
}

}  // namespace rider
