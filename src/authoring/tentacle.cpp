/*
 * Makes chains of bones walk. drive advances a phase and walk strength shared by the legs, lays
 * out each leg's points in world space, bends them in a wave and pulls the tip to a moving foot
 * target; Leg::write then turns the points into local bone poses. settle_on_ground leaves the
 * phase alone and corrects the local poses it is given where they reach below y = 0.
 */
#include "authoring/tentacle.h"

#include <algorithm>
#include <cmath>

namespace dabframe {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr float eps = 1.1920929e-7f;
constexpr float near_zero = 1e-6f;

const Pose& pose_or_identity(std::span<const Pose> poses, std::size_t i) {
  static const Pose identity = Pose::identity();
  return i < poses.size() ? poses[i] : identity;
}

const Pose& rest_of(const Skeleton& skeleton, std::size_t bone) {
  static const Pose identity = Pose::identity();
  return bone < skeleton.size() ? skeleton.bones()[bone].rest : identity;
}

// `from` plus `length` toward `toward`; straight down when the two nearly coincide.
Vector reach(const Vector& from, const Vector& toward, float length) {
  const Vector d = toward - from;
  const float d2 = vector::length_squared(d);
  if (d2 <= near_zero) return from - Vector{0, length, 0};
  return from + d / std::sqrt(d2) * length;
}

// A step from `from` to `to` that went below the ground, laid onto it instead: as far
// out horizontally as the length allows at the height of `from`.
Vector onto_ground(const Vector& from, const Vector& to, float length) {
  // This is the flat side of a right triangle: from height 3, a length of 5 reaches 4 out. A
  // height above the length gives 0.
  const float h = std::sqrt(std::max(0.0f, length * length - from.y * from.y));
  float ux = to.x - from.x;
  float uz = to.z - from.z;
  const float u2 = ux * ux + uz * uz;
  if (u2 <= near_zero) {
    ux = 1;
    uz = 0;
  } else {
    const float n = std::sqrt(u2);
    ux /= n;
    uz /= n;
  }
  return {from.x + h * ux, 0, from.z + h * uz};
}

}  // namespace

float tentacle::distance(const Vector& a, const Vector& b) { return vector::length(b - a); }

// Odd legs run half a cycle apart from even ones, so neighbours step in turn. lengths[i] spans
// rest points i and i + 1.
Leg::Leg(const SecondaryChain& chain, std::size_t index)
    : bones(chain.bones), root(chain.parent), phase(index % 2 == 0 ? 0 : pi) {
  const auto& pts = chain.rest_points;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) lengths.push_back(tentacle::distance(pts[i], pts[i + 1]));
  if (!pts.empty()) rest_tip = pts.back();
}

// Works from the root outwards, because each bone hangs from the world pose just made for the one
// before. Only segment directions are used: a bone keeps its rest offset and is turned until its x
// axis follows the segment. n bones need n + 1 points.
void Leg::write(const Skeleton& skeleton, const Pose& base, std::span<const Vector> points,
                std::vector<Pose>& locals) const {
  Pose parent = base;
  for (std::size_t j = 0; j < bones.size() && j + 1 < points.size(); ++j) {
    const std::size_t bone = bones[j];
    Pose world = parent * rest_of(skeleton, bone);
    const Vector seg = points[j + 1] - points[j];
    const float s2 = vector::length_squared(seg);
    if (s2 > near_zero) {
      const Vector x = splats::math::rotate(world.rotor, {1, 0, 0});
      world.rotor = splats::compose(splats::math::rotor_between(x, seg / std::sqrt(s2)), world.rotor);
    }
    if (bone < locals.size()) locals[bone] = parent.inverse() * world;
    parent = world;
  }
}

void Leg::settle(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals) const {
  const std::vector<Pose> model = skeleton.model_poses(locals);
  const Pose base = root * pose_or_identity(model, this->root);
  std::vector<Vector> points;
  points.reserve(bones.size() + 1);
  for (const std::size_t bone : bones) points.push_back(root.apply(pose_or_identity(model, bone).translation));
  if (!bones.empty() && !lengths.empty()) {
    const Pose last = root * pose_or_identity(model, bones.back());
    points.push_back(last.translation + splats::math::rotate(last.rotor, {lengths.back(), 0, 0}));
  }
  if (points.size() < 2) return;
  bool moved = false;
  // Point 0 stays put. Going outwards matters, as a corrected point is the start from which the
  // next one is laid down.
  for (std::size_t j = 1; j < points.size(); ++j) {
    if (!(points[j].y < 0) || j - 1 >= lengths.size()) continue;
    points[j] = onto_ground(points[j - 1], points[j], lengths[j - 1]);
    moved = true;
  }
  if (moved) write(skeleton, base, points, locals);
}

TentacleDriver::TentacleDriver(std::span<const SecondaryChain> chains, TentacleSettings s) : settings(s) {
  legs.reserve(chains.size());
  for (std::size_t i = 0; i < chains.size(); ++i) legs.emplace_back(chains[i], i);
}

void TentacleDriver::drive(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float speed,
                           float dt) {
  // One stride travelled is one cycle: speed 2, stride 1 and dt 0.25 add half a turn. fmod keeps
  // the sign, so a negative phase is brought back into range afterwards.
  phase = std::fmod(phase + speed * two_pi / std::max(settings.stride, eps) * dt, two_pi);
  if (phase < 0) phase += two_pi;
  const float target = std::min(1.0f, std::fabs(speed) / std::max(settings.full_speed, eps));
  // The exponential makes the easing independent of frame rate: about 63% of the gap to a steady
  // target closes in one response time.
  walk = walk + (target - walk) * (1 - std::exp(-dt / std::max(settings.response, eps)));
  if (walk < 0.0001f) walk = 0;
  const float amplitude = settings.sway * walk;

  // Every leg starts from the poses as they were on entry.
  const std::vector<Pose> model = skeleton.model_poses(locals);
  Vector d = splats::math::rotate(root.rotor, {1, 0, 0});
  d.y = 0;
  const float d2 = d.x * d.x + d.z * d.z;
  d = d2 <= near_zero ? Vector{1, 0, 0} : d / std::sqrt(d2);
  const std::size_t rounds = std::max<std::size_t>(1, settings.iterations);
  const float lag = settings.lag;

  std::vector<Vector> points;
  for (const Leg& leg : legs) {
    const std::size_t n = leg.bones.size();
    if (n == 0) continue;
    const Pose base = root * pose_or_identity(model, leg.root);

    // The rest shape hanging from the root bone's current pose, and its tip.
    points.clear();
    Pose p = base;
    for (const std::size_t bone : leg.bones) {
      p = p * rest_of(skeleton, bone);
      points.push_back(p.translation);
    }
    const float last = leg.lengths.empty() ? 0.0f : leg.lengths.back();
    points.push_back(points.back() + splats::math::rotate(p.rotor, {last, 0, 0}));

    const float nf = static_cast<float>(n);
    // Sway grows and lags towards the tip: with 4 bones, point 2 gets half the amplitude. Point 0
    // holds the root, and point n is replaced by the foot.
    for (std::size_t k = 1; k < n; ++k) {
      const float kf = static_cast<float>(k);
      points[k] += d * (amplitude * (kf / nf) * std::sin(phase + leg.phase - kf * lag));
    }

    // The foot continues the wave at k = n. It lifts while the cosine is positive, which for a
    // growing phase is when the sine carries it forward.
    const float theta = phase + leg.phase - nf * lag;
    const float swing = amplitude * std::sin(theta);
    const float ground = std::max(0.0f, root.apply(leg.rest_tip).y);
    const Vector foot{points[n].x + d.x * swing,
                      std::max(0.0f, ground + settings.lift * walk * std::max(0.0f, std::cos(theta))),
                      points[n].z + d.z * swing};

    const Vector anchor = points[0];
    // Each round solves back from the foot, then out from the anchor. Ending with the outward pass
    // keeps the root attached, so a foot out of reach is missed rather than the chain stretched.
    for (std::size_t round = 0; round < rounds; ++round) {
      points[n] = foot;
      for (std::size_t j = n; j >= 1; --j) {
        if (j - 1 < leg.lengths.size()) points[j - 1] = reach(points[j], points[j - 1], leg.lengths[j - 1]);
      }
      points[0] = anchor;
      for (std::size_t j = 0; j < n; ++j) {
        if (j >= leg.lengths.size()) continue;
        const Vector next = reach(points[j], points[j + 1], leg.lengths[j]);
        points[j + 1] = next.y < 0 ? onto_ground(points[j], next, leg.lengths[j]) : next;
      }
    }
    leg.write(skeleton, base, points, locals);
  }
}

void TentacleDriver::settle_on_ground(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals) const {
  // Each leg recomputes the model poses from locals, so it sees the corrections of the legs before
  // it.
  for (const Leg& leg : legs) leg.settle(skeleton, root, locals);
}

}  // namespace dabframe
