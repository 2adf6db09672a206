#pragma once
// Turning a rig's tails and capes into springs fitted to a character's splats, and the
// errors of that and of loading a rig's clips.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "splats/clip.h"
#include "splats/rig.h"
#include "splats/springs.h"

namespace splats {

struct TailError {
  enum class Kind { NoBone, EmptyRegion, UnknownCollider, Skeleton };
  Kind kind = Kind::NoBone;
  std::string name;  // the parent (NoBone) or collider bone (UnknownCollider)
  Bounds region;     // EmptyRegion
  SkeletonError skeleton;

  static TailError no_bone(std::string name);
  static TailError empty_region(const Bounds& region);
  static TailError unknown_collider(std::string name);
  static TailError from_skeleton(SkeletonError error);

  std::string message() const;
};

// The failing tail or cape and why.
struct AttachError {
  std::string name;
  TailError error;

  // "{name}: {error}".
  std::string message() const;
};

struct RigClipError {
  enum class Kind { Unreadable, Clip };
  Kind kind = Kind::Unreadable;
  std::string name;  // the clip entry's
  std::string path;  // Unreadable: the resolved path
  ClipError clip;    // Clip

  // "clip {name}: cannot read {path}" or "clip {name}: {clip error}".
  std::string message() const;
};

namespace springs {

// One tail or cape of a rig, as the attachment sees it.
class Recipe {
 public:
  Recipe(const TailRig& tail) : v_(&tail) {}  // NOLINT: implicit by design
  Recipe(const CapeRig& cape) : v_(&cape) {}  // NOLINT: implicit by design

  datafile::Result<Spring, TailError> build(const std::string& name, Skeleton& skeleton,
                                            std::span<const Splat> splats) const;
  // Lifts a spring of the recipe's own kind; another kind is left as it is.
  void lift(Spring& spring, const Skeleton& skeleton) const;
  bool may_bind(const Splat& splat) const;
  int32_t priority() const;
  float reach() const;
  float limb_radius() const;
  // The share of the first segment blended with the parent: the tail's, 0.5 for a cape.
  float root_blend() const;

 private:
  std::variant<const TailRig*, const CapeRig*> v_;
};

}  // namespace springs

}  // namespace splats
