#pragma once
// Named bones with optional parents and rest poses, composed into model-space poses.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/error.h"
#include "splats/pose.h"

namespace splats {

struct Bone {
  std::string name;               // unique within the skeleton, compared byte for byte
  std::optional<std::size_t> parent;  // none for a root
  Pose rest;                      // relative to the parent (model space for a root)

  friend bool operator==(const Bone&, const Bone&) = default;
};

struct SkeletonError {
  enum class Kind { MissingParent, DuplicateName };
  Kind kind = Kind::MissingParent;
  std::string bone;
  std::size_t parent = 0;      // MissingParent only
  std::size_t bone_count = 0;  // MissingParent only

  static SkeletonError missing_parent(std::string bone, std::size_t parent, std::size_t count);
  static SkeletonError duplicate_name(std::string bone);

  // "bone 'a': parent 1 does not exist, the skeleton has 1 bones" or "bone 'a' exists already".
  std::string message() const;

  friend bool operator==(const SkeletonError&, const SkeletonError&) = default;
};

// Parents come before their children and no two bones share a name.
class Skeleton {
 public:
  Skeleton() = default;

  static datafile::Result<Skeleton, SkeletonError> from_bones(std::vector<Bone> bones);
  // Appends a child of `parent`; returns its index.
  datafile::Result<std::size_t, SkeletonError> add_bone(std::string name, std::size_t parent, Pose rest);

  const std::vector<Bone>& bones() const { return bones_; }
  std::size_t size() const { return bones_.size(); }
  std::optional<std::size_t> index_of(std::string_view name) const;

  // Every bone's rest pose, in bone order.
  std::vector<Pose> rest_locals() const;
  // Model-space poses from local ones; bones past the end of `locals` use their rest pose.
  std::vector<Pose> model_poses(const std::vector<Pose>& locals) const;
  // The model-space rest pose.
  std::vector<Pose> bind_poses() const;

  friend bool operator==(const Skeleton&, const Skeleton&) = default;

 private:
  explicit Skeleton(std::vector<Bone> bones) : bones_(std::move(bones)) {}
  std::vector<Bone> bones_;
};

}  // namespace splats
