#pragma once
// Tentacle legs: each spring chain of a character becomes a leg whose tip steps along the
// ground (y = 0) in a gait cycle while the rest of it sways; a ground-aware reaching solver
// bends the leg's bones to follow. Works on the local bone poses in place and never fails.

#include <cstddef>
#include <span>
#include <vector>

#include "splats/pose.h"
#include "splats/secondary.h"
#include "splats/skeleton.h"

namespace dabframe {

using splats::Pose;
using splats::SecondaryChain;
using splats::Skeleton;
using splats::Vector;

struct TentacleSettings {
  std::size_t iterations = 0;  // solver rounds per leg and call; 0 counts as 1
  float stride = 0;            // distance per gait cycle
  float sway = 0;              // swing of the foot along the walk at full walk
  float lift = 0;              // height of the foot at the top of its step, at full walk
  float lag = 0;               // phase delay per chain point along the leg, radians
  float full_speed = 0;        // speed at which the walk reaches full strength
  float response = 0;          // time constant of the walk strength, seconds
};

struct Leg {
  std::vector<std::size_t> bones;  // the chain's segment bones, root first
  std::vector<float> lengths;      // between consecutive chain points
  std::size_t root = 0;            // the bone the chain hangs from
  Vector rest_tip{};               // the chain's last point as attached
  float phase = 0;                 // 0 at even positions in the chain list, pi at odd ones

  Leg() = default;
  Leg(const SecondaryChain& chain, std::size_t index);
  // Turns each bone, from the pose W of the root bone down, toward the next point; only
  // rotations change.
  void write(const Skeleton& skeleton, const Pose& base, std::span<const Vector> points,
             std::vector<Pose>& locals) const;
  // Puts the leg's points that lie below the ground onto it and rewrites its bones if any
  // moved.
  void settle(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals) const;
};

struct TentacleDriver {
  std::vector<Leg> legs;
  TentacleSettings settings;
  float phase = 0;  // gait phase in [0, 2 pi)
  float walk = 0;   // walk strength in [0, 1]

  TentacleDriver() = default;
  // One leg per chain, in order; phase and walk start at 0.
  TentacleDriver(std::span<const SecondaryChain> chains, TentacleSettings settings);

  // Advances the gait by dt at the given speed and rewrites every leg's bones. `root` is the
  // character's pose in the world; `locals` holds one local pose per bone.
  void drive(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float speed, float dt);
  // Moves the leg points below the ground onto it; no time passes.
  void settle_on_ground(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals) const;
};

namespace tentacle {

float distance(const Vector& a, const Vector& b);

}  // namespace tentacle

}  // namespace dabframe
