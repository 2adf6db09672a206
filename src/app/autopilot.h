#pragma once
// A bot rider that plays the story through the same per-tick input record as the player:
// it reads the session, picks a goal for the running mission's stage and turns it into
// steering, throttle, brake, boost, walking and button presses. It never changes the game.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/session.h"
#include "math/vector.h"
#include "world/world.h"

namespace app {

using vector::Vector;

enum class BotMode : uint8_t {
  Ride = 0,      // riding: ride toward the point; on foot: walk back to the bike, get on
  Walk = 1,      // riding: slow down and get off; on foot: sprint to the point
  Mount = 2,     // riding: brake to a stop; on foot: walk to the bike and get on
  Dismount = 3,  // riding: slow down and get off; on foot: stand
  Stop = 4,      // riding: brake to a stop; on foot: stand
};

// What a mission stage asks of the controller.
struct BotGoal {
  BotMode mode = BotMode::Stop;
  bool interact = false;  // press interact on arrival (walking only)
  Vector point;
  float speed = 0;  // m/s, target speed for riding
};

struct Autopilot {
  std::vector<Vector> route;  // the last planned route
  bool has_route = false;
  Vector route_target;        // the goal point the route was planned for
  std::size_t route_index = 0;  // the route point aimed at
  float press_timer = 0;      // s until the next button press may go
  float hide_timer = 0;       // s spent hiding from the searchlights

  // The bot's input for this tick.
  RideInput input(const Session& state, float dt);
  // Rides toward a point (on foot, first back to the bike), slowing as it nears it.
  RideInput travel(const Session& state, Vector point, float dt);
  // The controller: one tick of input toward the goal.
  RideInput act(const Session& state, const BotGoal& goal);

 private:
  BotGoal goal_of(const Session& state, const mission::Run& run, float dt);
  BotGoal stealth_goal(const Session& state, const mission::Actors::DenOfJackals& den,
                       float elapsed, float dt);
  BotGoal crawler_goal(const Session& state, const mission::Actors::Bonegrinder& fight);
  RideInput ride(const Session& state, const BotGoal& goal);
  // A fresh press when the timer has run out, which restarts it.
  bool press(float interval);
};

// The next step from `from` toward `to` around the props of the Jackal camp.
Vector stealth_waypoint(const world::World& world, Vector from, Vector to);
// Whether a prop stands on the metre-spaced points from `from` (excluded) to `to`.
bool blocked(const world::World& world, Vector from, Vector to);
// The target of the running mission's first point or interaction objective.
std::optional<Vector> objective_target(const Session& state);

}  // namespace app
