/*
 * Builds chains of bones from splats, binds splats to them and moves them each frame. Points such
 * as those from fit_points go to attach, which adds the bones and stores the rest polyline that
 * lift, influence_at, distance and bind_splats then measure against in bind space. simulate works
 * in world space and runs integrate, constrain and orient in that order: spring motion, then
 * lengths and collisions, then the result as local poses. The points and velocities carry over
 * from one step to the next, so a chain object must live as long as its motion.
 */
#include "splats/secondary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "common/numeric.h"

namespace splats {

namespace {

// Compared with squared lengths in segment_t, along_x, lift, orient and constrain, but with a
// plain length in push_out.
constexpr float eps = math::epsilon;
constexpr float infinity = std::numeric_limits<float>::infinity();

// The result may point into the span, so callers copy it or use it up within the same expression.
// An index past the end yields identity, which lets chains with a missing parent or short pose
// lists still step.
const Pose& pose_or_identity(std::span<const Pose> poses, std::size_t i) {
  static const Pose identity = Pose::identity();
  return i < poses.size() ? poses[i] : identity;
}

// t of the closest point on a-b, clamped to 0..1; 0 for a degenerate segment.
float segment_t(const Vector& position, const Vector& a, const Vector& b) {
  const Vector ab = b - a;
  const float len2 = vector::length_squared(ab);
  if (len2 <= eps) return 0;
  // For a = (0, 0, 0), b = (2, 0, 0) and position (3, 1, 0) the ratio is 6 / 4 = 1.5, clamped to
  // 1, so the closest point is b.
  return std::clamp(vector::dot(position - a, ab) / len2, 0.0f, 1.0f);
}

Vector point_on(const Vector& a, const Vector& b, float t) { return a + (b - a) * t; }

// Bones point along their local +x, and this gives the rotation that turns +x onto d. A near-zero
// d has no direction and would divide by zero, so it gets identity.
Rotor along_x(const Vector& d) {
  if (vector::length_squared(d) > eps) return math::rotor_between({1, 0, 0}, d / vector::length(d));
  return Rotor::identity();
}

// Influences hold 16-bit bone indices; an index above 65535 becomes 0 rather than wrapping to some
// other bone.
uint16_t bone16(std::size_t bone) { return bone <= 0xffff ? static_cast<uint16_t>(bone) : 0; }

}  // namespace

// A bone without children leaves child empty, and capsules_in_world then uses the start as the end
// too.
Capsule Capsule::for_bone(const Skeleton& skeleton, std::size_t bone, float radius) {
  Capsule c;
  c.bone = bone;
  c.radius = radius;
  const auto& bones = skeleton.bones();
  for (std::size_t i = 0; i < bones.size(); ++i) {
    if (bones[i].parent && *bones[i].parent == bone) {
      c.child = i;
      break;
    }
  }
  return c;
}

std::vector<Vector> SecondaryChain::fit_points(std::span<const Splat> splats, const Vector& root,
                                               std::size_t segments, SplatFilter filter) {
  std::vector<std::pair<float, Vector>> pairs;
  for (const Splat& s : splats) {
    if (filter(s)) pairs.emplace_back(vector::length(s.position - root), s.position);
  }
  // Stable, so splats at equal distances keep their input order and the same input gives the same
  // runs.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return common::total_less(a.first, b.first); });
  std::vector<Vector> out{root};
  // Leaves before the division by segments below; the root alone makes a chain without bones.
  if (segments == 0 || pairs.empty()) return out;
  // Rounded up so that no more than `segments` runs come out: 10 splats in 4 segments give runs of
  // 3, 3, 3 and 1. There can be fewer, as 5 splats in 4 segments give runs of 2, 2 and 1.
  const std::size_t chunk = (pairs.size() + segments - 1) / segments;
  for (std::size_t at = 0; at < pairs.size(); at += chunk) {
    const std::size_t end = std::min(at + chunk, pairs.size());
    Vector sum{};
    for (std::size_t i = at; i < end; ++i) sum += pairs[i].second;
    out.push_back(sum / static_cast<float>(end - at));
  }
  return out;
}

// n points make n - 1 bones, each placed at the start of its segment with +x toward the next
// point. Points are in the same space as the skeleton's bind poses.
datafile::Result<SecondaryChain, SkeletonError> SecondaryChain::attach(Skeleton& skeleton, const std::string& name,
                                                                       std::size_t parent, std::vector<Vector> points,
                                                                       const SpringSettings& settings) {
  SecondaryChain chain;
  Pose p = pose_or_identity(skeleton.bind_poses(), parent);
  std::size_t previous = parent;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Pose here{along_x(points[i + 1] - points[i]), points[i]};
    // add_bone takes a pose relative to the parent, while the points are in bind space. p is the
    // bind pose of the previous bone, so its inverse makes the conversion.
    auto bone = skeleton.add_bone(fmt::format("{}_{:02}", name, i + 1), previous, p.inverse() * here);
    if (!bone) return std::move(bone).error();
    chain.bones.push_back(*bone);
    previous = *bone;
    p = here;
  }
  for (std::size_t i = 0; i + 1 < points.size(); ++i) chain.lengths.push_back(vector::length(points[i + 1] - points[i]));
  // The root point is left out because it follows the body and is not simulated. That makes
  // points[k] the far end of bones[k], a pairing that integrate, constrain and orient depend on.
  // The copy has to come before points is moved from below.
  if (!points.empty()) chain.points.assign(points.begin() + 1, points.end());
  chain.velocities.assign(chain.points.size(), Vector{});
  chain.rest_points = std::move(points);
  chain.parent = parent;
  chain.settings = settings;
  return chain;
}

// Segment i of n turns by i / n of the angle, so the bend grows toward the tip: 0.5 radians over
// two segments gives 0.25 and 0.5. Only rest_rotors changes; integrate later puts them into the
// local poses.
void SecondaryChain::lift(const Skeleton& skeleton, float angle) {
  const std::size_t n = rest_points.size();
  if (n < 2) return;
  const Vector d = rest_points[n - 1] - rest_points[0];
  // A horizontal axis at right angles to the root-to-tip direction. For a chain along +x it is +z,
  // and a positive turn about +z takes +x toward +y, that is upward. A vertical chain has no such
  // axis and uses a fixed one.
  Vector k{-d.z, 0, d.x};
  if (vector::length_squared(k) > eps) {
    k = k / vector::length(k);
  } else {
    k = {0, 0, -1};
  }
  const float segs = static_cast<float>(std::max<std::size_t>(lengths.size(), 1));
  Pose p = pose_or_identity(skeleton.bind_poses(), parent);
  Vector start = rest_points[0];
  rest_rotors.clear();
  for (std::size_t i = 1; i < n; ++i) {
    const Vector s = rest_points[i] - rest_points[i - 1];
    const float theta = static_cast<float>(i) * angle / segs;
    const float c = std::cos(theta);
    const float sn = std::sin(theta);
    // Rodrigues' formula for turning s about k, which holds only for a unit k, hence the
    // normalisation above.
    const Vector turned = s * c + vector::cross(k, s) * sn + k * (vector::dot(k, s) * (1 - c));
    const Pose here{along_x(turned), start};
    // p is the previous bone after its own turn, so each stored rotation is relative to the lifted
    // parent and not to the bind pose.
    rest_rotors.push_back((p.inverse() * here).rotor);
    p = here;
    start = start + turned;
  }
}

std::optional<Influences> SecondaryChain::influence_at(const Vector& position, float root_blend, float reach) const {
  if (rest_points.size() < 2) return std::nullopt;
  std::size_t best = 0;
  float best_t = 0;
  float best_d = infinity;
  for (std::size_t k = 0; k + 1 < rest_points.size(); ++k) {
    const float t = segment_t(position, rest_points[k], rest_points[k + 1]);
    const float d = vector::length(position - point_on(rest_points[k], rest_points[k + 1], t));
    // The strict comparison gives a tie at a joint to the earlier segment; the first segment is
    // taken whatever its distance.
    if (k == 0 || d < best_d) {
      best = k;
      best_t = t;
      best_d = d;
    }
  }
  if (best_d > reach) return std::nullopt;
  const uint16_t own = best < bones.size() ? bone16(bones[best]) : 0;
  uint16_t other = 0;
  if (best > 0) {
    other = best - 1 < bones.size() ? bone16(bones[best - 1]) : 0;
  } else {
    other = bone16(parent);
  }
  float w = 0;
  // On later segments the previous bone's share falls from 0.5 at the start to 0 at the middle: t
  // = 0.25 gives 0.5 * 0.5 = 0.25. The first segment shares with the parent over root_blend
  // instead, and a root_blend of 0 skips the division and binds to the first bone alone.
  if (best > 0) {
    w = 0.5f * std::clamp((0.5f - best_t) / 0.5f, 0.0f, 1.0f);
  } else if (root_blend > 0) {
    w = 0.5f * std::clamp((root_blend - best_t) / root_blend, 0.0f, 1.0f);
  }
  // The last two slots have no weight and just repeat the own bone.
  return Influences{{1 - w, w, 0, 0}, {own, other, own, own}};
}

// The result keeps a pointer to this chain, so the chain must stay alive and in place while the
// claims are used.
Claims SecondaryChain::claims(const Skeleton& skeleton, float margin) const {
  return {secondary::competing_segments(skeleton, bones, parent), this, margin};
}

// Splats that are filtered out, claimed by a body bone or out of reach keep the influence they
// had. Returns how many were rewritten.
std::size_t SecondaryChain::bind_splats(std::span<const Splat> splats, std::span<Influences> influences,
                                        float root_blend, float reach, SplatFilter filter,
                                        const Claims& claims) const {
  std::size_t bound = 0;
  const std::size_t n = std::min(splats.size(), influences.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Vector& p = splats[i].position;
    if (!filter(splats[i])) continue;
    const float l = claims.chain ? claims.chain->distance(p) : infinity;
    // A body segment wins only if it is nearer than the chain by more than the margin: at 0.3 from
    // the chain with margin 0.1, it must lie within 0.2. Default claims hold no segments and
    // refuse nothing.
    if (!secondary::nearest_of_all(p, l - claims.margin, claims.segments)) continue;
    if (auto inf = influence_at(p, root_blend, reach)) {
      influences[i] = *inf;
      ++bound;
    }
  }
  return bound;
}

float SecondaryChain::distance(const Vector& position) const {
  float best = infinity;
  for (std::size_t k = 0; k + 1 < rest_points.size(); ++k) {
    const float d = secondary::closest_on_segment(position, rest_points[k], rest_points[k + 1]);
    if (d < best) best = d;
  }
  return best;
}

void SecondaryChain::append_segments(std::vector<Segment>& out) const {
  for (std::size_t k = 0; k + 1 < rest_points.size(); ++k) out.emplace_back(rest_points[k], rest_points[k + 1]);
}

Vector SecondaryChain::root_in_world(const Pose& root, std::span<const Pose> model) const {
  const std::size_t b = bones.empty() ? parent : bones[0];
  return (root * pose_or_identity(model, b)).translation;
}

// Must go root first, since w carries the world pose of the bone just turned and the next bone
// hangs from it.
void SecondaryChain::orient(const Pose& root, std::span<const Pose> model, std::vector<Pose>& locals) const {
  Pose w = root * pose_or_identity(model, parent);
  const std::size_t n = std::min(bones.size(), points.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = bones[i];
    const Pose c = w * pose_or_identity(locals, b);
    const Vector h = c.translation;
    const Vector dir = points[i] - h;
    // A point on top of the joint gives no direction, so the bone keeps its local pose and the
    // walk goes on from there.
    if (vector::length_squared(dir) <= eps) {
      w = c;
      continue;
    }
    const Vector x = math::rotate(c.rotor, {1, 0, 0});
    // The shortest turn from the bone's present axis to the wanted one, applied on top of its
    // rotation so that no extra twist is added.
    const Rotor delta = math::rotor_between(x, dir / vector::length(dir));
    const Pose next{compose(delta, c.rotor), h};
    if (b < locals.size()) locals[b] = w.inverse() * next;
    w = next;
  }
}

// The anchor and capsules come from the model poses of this step, before orient changes the
// locals. constrain runs before orient so that the bones aim at the corrected points.
void SecondaryChain::simulate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals, float dt) {
  const std::vector<Pose> model = integrate(skeleton, root, locals, dt);
  const Vector anchor = root_in_world(root, model);
  const std::vector<WorldCapsule> capsules = capsules_in_world(root, model);
  constrain(anchor, capsules);
  orient(root, model, locals);
}

std::vector<Pose> SecondaryChain::integrate(const Skeleton& skeleton, const Pose& root, std::vector<Pose>& locals,
                                            float dt) {
  // The locals may still hold the rotations orient wrote last step. Without this reset the targets
  // would follow the simulated shape and the spring would have no fixed rest to pull toward. If
  // lift was not called, the locals are used as passed in.
  const std::size_t rotors = std::min(rest_rotors.size(), bones.size());
  for (std::size_t i = 0; i < rotors; ++i) {
    if (bones[i] < locals.size()) locals[bones[i]].rotor = rest_rotors[i];
  }
  std::vector<Pose> model = skeleton.model_poses(locals);
  const std::size_t segs = std::min(bones.size(), lengths.size());
  std::vector<Vector> targets;
  targets.reserve(segs);
  for (std::size_t i = 0; i < segs; ++i) {
    targets.push_back((root * pose_or_identity(model, bones[i])).apply({lengths[i], 0, 0}));
  }
  // attach left the points in bind space. Starting at the world targets avoids a violent pull on
  // the first step; velocities are kept.
  if (!started) {
    points = targets;
    started = true;
  }
  // A long frame would make the explicit integration unstable, so 0.1 s counts as 1/30 s; a
  // negative dt counts as 0.
  const float step = std::clamp(dt, 0.0f, 1.0f / 30);
  time += step;
  const Vector w = wind.value_or(settings.wind);
  constexpr float two_pi = 2 * std::numbers::pi_v<float>;
  const float f = settings.gust_frequency;
  // noise stays within -1..1, so the wind is scaled by a factor within 1 - gust and 1 + gust.
  const float g = 1 + settings.gust * secondary::noise(two_pi * f * time, 0);
  const Vector gusted = w * g;
  // Stops at 0 so that strong damping halts a point and cannot reverse it.
  const float damp = std::fmax(1 - settings.damping * step, 0.0f);
  const float amplitude = vector::length(w) * settings.flutter;
  const std::size_t m = std::min({velocities.size(), points.size(), targets.size()});
  const float count = static_cast<float>(std::max<std::size_t>(points.size(), 1));
  for (std::size_t k = 0; k < m; ++k) {
    const float kf = static_cast<float>(k);
    // Each point lags the one before by 0.12 s, so the flutter travels toward the tip, where its
    // scale is largest.
    const float tau = time - 0.12f * (kf + 1);
    const float scale = amplitude * (kf + 1) / count;
    const auto axis = [&](float c) { return secondary::noise(c * two_pi * f * tau, c + kf + phase) * scale; };
    const Vector flutter{axis(2.3f), axis(2.9f), axis(3.7f)};
    // Wind, gusts and flutter act only through drag, so with drag 0 they have no effect.
    const Vector a = (targets[k] - points[k]) * settings.stiffness + settings.gravity +
                     (gusted + flutter - velocities[k]) * settings.drag;
    // The velocity is updated first and the new value moves the point, which is steadier for
    // springs than using the old one.
    velocities[k] = (velocities[k] + a * step) * damp;
    points[k] = points[k] + velocities[k] * step;
  }
  return model;
}

// Goes from the anchor outward, as each point is set at its length from a neighbour that is
// already final.
void SecondaryChain::constrain(const Vector& anchor, std::span<const WorldCapsule> capsules) {
  const std::size_t n = std::min({points.size(), velocities.size(), lengths.size()});
  Vector prev = anchor;
  for (std::size_t k = 0; k < n; ++k) {
    const float len = lengths[k];
    const Vector d = points[k] - prev;
    if (vector::length_squared(d) > eps) points[k] = prev + d * len / vector::length(d);
    if (!capsules.empty()) {
      // Tests the segment's middle as well as its end. With prev fixed, the end must move twice as
      // far as the middle: a shift of 0.1 there needs 0.2 here.
      const Vector mid = (prev + points[k]) / 2.0f;
      const Vector moved = secondary::push_out(mid, capsules).point;
      const Vector p1 = points[k] + (moved - mid) * 2.0f;
      const secondary::Pushed out = secondary::push_out(p1, capsules);
      const Vector d2 = out.point - prev;
      // The length is restored last and so takes precedence; the point may end slightly off the
      // capsule surface.
      points[k] = vector::length_squared(d2) > eps ? prev + d2 * len / vector::length(d2) : out.point;
      if (out.pushed) {
        // Removes only the inward part: velocity (1, 0, 0) against normal (-1, 0, 0) has dot -1
        // and becomes zero, while outward motion is untouched.
        velocities[k] = velocities[k] - out.normal * std::min(vector::dot(velocities[k], out.normal), 0.0f);
      }
    }
    prev = points[k];
  }
}

std::vector<WorldCapsule> SecondaryChain::capsules_in_world(const Pose& root, std::span<const Pose> model) const {
  std::vector<WorldCapsule> out;
  out.reserve(colliders.size());
  for (const Capsule& c : colliders) {
    const Vector start = (root * pose_or_identity(model, c.bone)).translation;
    const Vector end = c.child ? (root * pose_or_identity(model, *c.child)).translation : start;
    out.push_back({start, end, c.radius});
  }
  return out;
}

namespace secondary {

float closest_on_segment(const Vector& position, const Vector& a, const Vector& b) {
  return vector::length(position - point_on(a, b, segment_t(position, a, b)));
}

std::vector<Segment> competing_segments(const Skeleton& skeleton, std::span<const std::size_t> own,
                                        std::size_t parent) {
  const std::vector<Pose> bind = skeleton.bind_poses();
  const auto is_own = [&](std::size_t i) { return std::find(own.begin(), own.end(), i) != own.end(); };
  std::vector<Segment> out;
  const auto& bones = skeleton.bones();
  for (std::size_t b = 0; b < bones.size(); ++b) {
    if (!bones[b].parent) continue;
    const std::size_t q = *bones[b].parent;
    // Segments that touch the parent or the chain start right at its root and would take the
    // splats there away from it.
    if (is_own(b) || is_own(q) || b == parent || q == parent) continue;
    if (b >= bind.size() || q >= bind.size()) continue;
    out.emplace_back(bind[q].translation, bind[b].translation);
  }
  return out;
}

bool nearest_of_all(const Vector& position, float limit, std::span<const Segment> segments) {
  for (const Segment& s : segments) {
    // Written as a negated >= so that a NaN distance or limit counts as too near.
    if (!(closest_on_segment(position, s.first, s.second) >= limit)) return false;
  }
  return true;
}

// Capsules are handled in order, each seeing the point as moved by those before, and the normal is
// that of the last push.
Pushed push_out(Vector point, std::span<const WorldCapsule> capsules) {
  Pushed out{point, false, {}};
  for (const WorldCapsule& c : capsules) {
    const Vector on = point_on(c.start, c.end, segment_t(out.point, c.start, c.end));
    const float d = vector::length(out.point - on);
    if (d < c.radius) {
      // On the axis no direction is outward, so -x is chosen.
      out.normal = d > eps ? (out.point - on) / d : Vector{-1, 0, 0};
      out.point = on + out.normal * c.radius;
      out.pushed = true;
    }
  }
  return out;
}

// The weights add up to 1, which bounds the result to -1..1. It depends on its arguments alone, so
// equal times and phases repeat the same motion.
float noise(float a, float b) {
  return 0.5f * std::sin(a + b) + 0.3f * std::sin(2.31f * a + 1.7f * b + 1.7f) + 0.2f * std::sin(4.17f * a + 3.1f * b);
}

}  // namespace secondary

}  // namespace splats
