#pragma once
// Who stands or rides in the world this tick: the player's rider, the running mission's
// people or a roadside event's stranded rider, read from the game model.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "math/vector.h"

namespace rider {

using vector::Vector;

struct Actor {
  std::string key;    // "rider:{rider key}" for the player, "cast:{rider key}" for the rest
  std::string rider;  // the rider key to load
  std::optional<Vector> anchor;  // where the pelvis goes in the placement frame (a saddle)
  std::string clip;
  Vector position;    // world position of the placement frame's origin
  float heading = 0;  // rad, counter-clockwise from +x about +z
  float tilt = 0;     // rad, roll about the frame's forward axis
  float lean = 0;     // rad, spine lean
  float height = 0;   // m, standing height
};

struct CastMember {
  std::string_view key;
  float height = 0;  // m
};

// The nine speaking characters in the order of the story's cast.
std::span<const CastMember> roster();

inline constexpr float kDrawRange = 700;      // m from the camera eye, ground plane
inline constexpr float kFacingRange = 16;     // m from the player, ground plane (exclusive)
inline constexpr float kHeadingHalfLife = 0.15f;
inline constexpr float kRunAbove = 8.5f;      // m/s on foot
inline constexpr float kWalkAbove = 0.5f;
inline constexpr Vector kSaddle{0.35f, 0, 1.32f};
inline constexpr float kBikeLean = 0.25f;
inline constexpr float kBoostLean = 0.55f;
inline constexpr float kPlayerHeight = 1.7f;
inline constexpr float kFallenBelow = -100;   // bike z under which the player is not shown
inline constexpr std::string_view kFallbackRider = "reda";

// The cast member's actor: roster key and height, tilt 0, lean 0.25 on a saddle else 0.
Actor cast_actor(story::Cast cast, Vector position, float heading, std::optional<Vector> anchor,
                 std::string_view clip);
// The walker's position on foot, the bike's otherwise.
Vector player_position(const app::App& app);
// Toward the player when less than 16 m away in the ground plane, else `heading`.
float facing_player(const app::App& app, Vector position, float heading);
// Each standing character on the ground, facing the player when near, playing "idle".
std::vector<Actor> mission_actors(std::span<const app::mission::Npc> characters,
                                  const world::World& world, const app::App& app);
// Paused, or in the settings reached from the pause menu: nobody turns or moves.
bool frozen(const app::App& app);
// The player's actor (when shown) followed by the mission's or the roadside's.
std::vector<Actor> actors(const app::App& app);
// Ground-plane distance.
float ground_distance(Vector a, Vector b);

}  // namespace rider
