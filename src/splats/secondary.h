#pragma once
// Secondary chains: strings of extra bones that hang from a body bone and follow a damped
// spring simulation instead of the body clips. Fitting to splats, binding splats, the rest
// shape's lift, the step with gravity, wind and capsule collisions, and the write-back into
// the bones' local poses.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/function_ref.h"
#include "dataformat/error.h"
#include "splats/character.h"
#include "splats/skeleton.h"

namespace splats {

struct SpringSettings {
  float stiffness = 120;
  float damping = 8;
  Vector gravity{0, -9.81f, 0};
  Vector wind{};
  float drag = 0;
  float gust = 0;
  float gust_frequency = 0.7f;
  float flutter = 0;

  // Field by field as f32 values: a NaN anywhere makes two records unequal.
  friend bool operator==(const SpringSettings&, const SpringSettings&) = default;
};

// A collision shape along one bone, from the bone to its child (a sphere without one).
struct Capsule {
  std::optional<std::size_t> child;
  std::size_t bone = 0;
  float radius = 0;

  // child: the first bone in skeleton order whose parent is `bone`.
  static Capsule for_bone(const Skeleton& skeleton, std::size_t bone, float radius);

  friend bool operator==(const Capsule&, const Capsule&) = default;
};

struct WorldCapsule {
  Vector start;
  Vector end;
  float radius = 0;
};

using Segment = std::pair<Vector, Vector>;
using SplatFilter = common::FunctionRef<bool(const Splat&)>;

class SecondaryChain;

// The claim test of one chain: the competing segments and the margin.
struct Claims {
  std::vector<Segment> segments;
  const SecondaryChain* chain = nullptr;
  float margin = 0;
};

class SecondaryChain {
 public:
  std::vector<std::size_t> bones;   // one per segment, root first
  std::vector<Vector> rest_points;  // rest_points[0] is the chain root
  std::vector<float> lengths;       // between consecutive rest points
  std::vector<Vector> points;       // simulated free points 1..n-1
  std::vector<Vector> velocities;
  std::vector<Rotor> rest_rotors;   // local rest rotation per bone, from lift
  std::vector<Capsule> colliders;
  std::optional<Vector> wind;       // replaces the settings' wind while set
  std::size_t parent = 0;
  SpringSettings settings;
  float time = 0;
  float phase = 0;  // offset of the flutter noise
  bool started = false;

  // The root, then the mean of each run of up to ceil(accepted / segments) accepted splats
  // taken by distance from the root.
  static std::vector<Vector> fit_points(std::span<const Splat> splats, const Vector& root, std::size_t segments,
                                        SplatFilter filter);
  // Appends one bone per segment, named "{name}_01", "{name}_02", ..., under `parent`.
  static datafile::Result<SecondaryChain, SkeletonError> attach(Skeleton& skeleton, const std::string& name,
                                                                std::size_t parent, std::vector<Vector> points,
                                                                const SpringSettings& settings);

  // Rest rotations with the chain curled upward by `angle` radians toward its tip.
  void lift(const Skeleton& skeleton, float angle);
  // Weights (1 - w, w) on the nearest segment's bone and the one before it, or none
  // beyond reach.
  std::optional<Influences> influence_at(const Vector& position, float root_blend, float reach) const;
  Claims claims(const Skeleton& skeleton, float margin) const;
  std::size_t bind_splats(std::span<const Splat> splats, std::span<Influences> influences, float root_blend,
                          float reach, SplatFilter filter, const Claims& claims) const;
  // Least distance to the rest polyline; infinity with fewer than two rest points.
  float distance(const Vector& position) const;
  // The rest polyline's segments.
  void append_segments(std::vector<Segment>& out) const;
  Vector root_in_world(const Pose& root, std::span<const Pose> model) const;
  void orient(const Pose& root, std::span<const Pose> model, std::vector<Pose>& locals) const;

  // One step: forces and motion, lengths and collisions, then the bones' local rotations.
  void simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt);
  // Forces and motion; returns the model poses (with the chain's rest rotations).
  std::vector<Pose> integrate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt);
  void constrain(const Vector& anchor, std::span<const WorldCapsule> capsules);
  std::vector<WorldCapsule> capsules_in_world(const Pose& root, std::span<const Pose> model) const;
  void set_colliders(std::vector<Capsule> capsules) { colliders = std::move(capsules); }
};

namespace secondary {

struct Pushed {
  Vector point;
  bool pushed = false;
  Vector normal;
};

// Distance from the position to the segment a-b.
float closest_on_segment(const Vector& position, const Vector& a, const Vector& b);
// The skeleton's bone segments, less those touching the own bones or the parent.
std::vector<Segment> competing_segments(const Skeleton& skeleton, std::span<const std::size_t> own,
                                        std::size_t parent);
// True when no segment lies nearer to the position than `limit`.
bool nearest_of_all(const Vector& position, float limit, std::span<const Segment> segments);
Pushed push_out(Vector point, std::span<const WorldCapsule> capsules);
// The noise of gusts and flutter.
float noise(float a, float b);

}  // namespace secondary

}  // namespace splats
