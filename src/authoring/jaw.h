#pragma once
// The jaw: a bone "jaw" added under "head" at a hinge point, the splats of a lower face box
// moved from the head to it (wholly below the box's top quarter, blended within it), and its
// opening as a turn about the hinge in the xy plane.

#include <cstddef>
#include <string>
#include <vector>

#include "dataformat/error.h"
#include "splats/character.h"
#include "splats/rig.h"

namespace dabframe {

using splats::Bounds;
using splats::Character;
using splats::Pose;
using splats::SkeletonError;
using splats::Vector;

struct JawError {
  enum class Kind { NoHead, InfluenceCount, BadBox, SkeletonRefused, SkeletonFull };
  Kind kind = Kind::NoHead;
  std::size_t splats = 0;      // InfluenceCount
  std::size_t influences = 0;  // InfluenceCount
  SkeletonError skeleton;      // SkeletonRefused

  std::string message() const;

  friend bool operator==(const JawError&, const JawError&) = default;
};

struct Jaw {
  std::size_t bone = 0;  // the jaw bone's index in the skeleton
  Pose rest;             // its rest pose relative to the head

  // Adds the bone and reweights the lower face's splats; every check comes before any change.
  static datafile::Result<Jaw, JawError> attach(Character& character, const Vector& hinge, const Bounds& lower_face);
  // The jaw bone's local pose for an opening angle in radians; nothing when the bone is
  // outside `locals`.
  void open(std::vector<Pose>& locals, float angle) const;
};

}  // namespace dabframe
