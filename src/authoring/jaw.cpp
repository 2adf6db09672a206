/*
 * Rigs a jaw onto a skinned character and computes the pose that opens it. Attaching validates its
 * input, adds the bone, then hands part of the head weight of each splat in the box to it; the
 * returned value keeps the bone index and rest pose that opening later needs. The skeleton is
 * extended before the influences are touched, so a refused bone leaves the weights as they were.
 */
#include "authoring/jaw.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "authoring/part.h"
#include "common/numeric.h"

namespace dabframe {

namespace {

JawError error(JawError::Kind kind) {
  JawError e;
  e.kind = kind;
  return e;
}

// The slot that takes the jaw: the first weightless one, else the lightest other than the
// head's (earliest on ties), which loses its weight.
std::size_t jaw_slot(const std::array<float, 4>& weights, std::size_t head_slot) {
  for (std::size_t s = 0; s < 4; ++s) {
    if (weights[s] == 0) return s;
  }
  // Four means no candidate yet; the caller passes a head slot below 4, so three slots remain to
  // choose from.
  std::size_t best = 4;
  for (std::size_t s = 0; s < 4; ++s) {
    if (s == head_slot) continue;
    if (best == 4 || common::total_less(weights[s], weights[best])) best = s;
  }
  return best;
}

}  // namespace

std::string JawError::message() const {
  switch (kind) {
    case Kind::NoHead: return fmt::format("the character has no bone {}", "head");
    case Kind::InfluenceCount:
      return fmt::format("{} influences for {} splats, the character must be skinned", influences, splats);
    case Kind::BadBox: return "the lower face box needs finite top and bottom edges";
    case Kind::SkeletonRefused: return skeleton.message();
    case Kind::SkeletonFull: return fmt::format("the skeleton already has {} bones", max_bones);
  }
  return {};
}

datafile::Result<Jaw, JawError> Jaw::attach(Character& character, const Vector& hinge, const Bounds& lower_face) {
  const auto head = character.skeleton.index_of("head");
  if (!head || *head > 0xffff) return error(JawError::Kind::NoHead);
  if (character.influences.size() != character.splats.size()) {
    JawError e = error(JawError::Kind::InfluenceCount);
    e.splats = character.splats.size();
    e.influences = character.influences.size();
    return e;
  }
  const float height = lower_face.max.y - lower_face.min.y;
  // Written as a negation so that a NaN height fails too; a finite height implies that both edges
  // are finite.
  if (!(std::isfinite(height) && height > 0)) return error(JawError::Kind::BadBox);
  if (character.skeleton.index_of("jaw")) {
    JawError e = error(JawError::Kind::SkeletonRefused);
    e.skeleton = SkeletonError::duplicate_name("jaw");
    return e;
  }
  if (character.skeleton.size() >= max_bones) return error(JawError::Kind::SkeletonFull);

  Jaw jaw;
  // Undoing the head's bind pose leaves the jaw's own bind pose unrotated and centred on the
  // hinge, however the head is turned.
  jaw.rest = character.skeleton.bind_poses()[*head].inverse() * Pose{splats::Rotor::identity(), hinge};
  auto added = character.skeleton.add_bone("jaw", *head, jaw.rest);
  if (!added) {
    JawError e = error(JawError::Kind::SkeletonRefused);
    e.skeleton = std::move(added).error();
    return e;
  }
  jaw.bone = *added;
  const auto jaw16 = static_cast<uint16_t>(jaw.bone);
  const auto head16 = static_cast<uint16_t>(*head);

  const std::size_t n = std::min(character.splats.size(), character.influences.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!lower_face.contains(character.splats[i].position)) continue;
    splats::Influences& inf = character.influences[i];
    std::size_t head_slot = 4;
    for (std::size_t s = 0; s < 4; ++s) {
      if (inf.bones[s] == head16 && inf.weights[s] > 0) {
        head_slot = s;
        break;
      }
    }
    if (head_slot == 4) continue;
    // With a box from 1.6 to 1.8, a splat at 1.775 gives 0.025 / 0.05 = 0.5; further down the
    // ratio passes 1 and is clamped.
    const float t = std::clamp((lower_face.max.y - character.splats[i].position.y) / (0.25f * height), 0.0f, 1.0f);
    const float share = t * inf.weights[head_slot];
    if (!(share > 0)) continue;
    // Subtracted before the slot is chosen: at t = 1 the head's slot drops to 0 and can itself
    // take the jaw.
    inf.weights[head_slot] -= share;
    const std::size_t slot = jaw_slot(inf.weights, head_slot);
    inf.bones[slot] = jaw16;
    inf.weights[slot] = share;
    // Overwriting a slot that had weight loses that weight, so the four are scaled back to a sum
    // of 1.
    const float sum = inf.weights[0] + inf.weights[1] + inf.weights[2] + inf.weights[3];
    if (sum > 0) {
      for (float& w : inf.weights) w /= sum;
    }
  }
  return jaw;
}

void Jaw::open(std::vector<Pose>& locals, float angle) const {
  if (bone >= locals.size()) return;
  // No translation, so the hinge, which is the jaw frame's origin, stays put.
  const Pose opening{splats::Rotor{std::cos(angle / 2), std::sin(angle / 2), 0, 0}, Vector{}};
  locals[bone] = rest * opening;
}

}  // namespace dabframe
