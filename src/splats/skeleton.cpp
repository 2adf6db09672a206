/*
 * Builds a checked bone list and composes poses along it. Both from_bones, for a whole list, and
 * add_bone, for one child, refuse a parent index that is not lower than the child's and a name
 * already taken. model_poses relies on that order to finish in one forward pass. Failures come
 * back as a SkeletonError value, which message turns into text.
 */
#include "splats/skeleton.h"

#include <fmt/format.h>

namespace splats {

SkeletonError SkeletonError::missing_parent(std::string bone, std::size_t parent, std::size_t count) {
  return {Kind::MissingParent, std::move(bone), parent, count};
}

SkeletonError SkeletonError::duplicate_name(std::string bone) {
  return {Kind::DuplicateName, std::move(bone), 0, 0};
}

std::string SkeletonError::message() const {
  if (kind == Kind::MissingParent) {
    return fmt::format("bone '{}': parent {} does not exist, the skeleton has {} bones", bone, parent,
                       bone_count);
  }
  return fmt::format("bone '{}' exists already", bone);
}

datafile::Result<Skeleton, SkeletonError> Skeleton::from_bones(std::vector<Bone> bones) {
  for (std::size_t i = 0; i < bones.size(); ++i) {
    const Bone& bone = bones[i];
    // Index i is also the number of bones accepted so far, so a bone naming itself or a later one
    // fails: parent 1 on the second bone gives 1 >= 1 and reports a count of 1.
    if (bone.parent && *bone.parent >= i) return SkeletonError::missing_parent(bone.name, *bone.parent, i);
    for (std::size_t j = 0; j < i; ++j) {
      if (bones[j].name == bone.name) return SkeletonError::duplicate_name(bone.name);
    }
  }
  return Skeleton(std::move(bones));
}

datafile::Result<std::size_t, SkeletonError> Skeleton::add_bone(std::string name, std::size_t parent,
                                                                Pose rest) {
  // Both checks run before the push, so a refused call leaves the bones unchanged. An empty
  // skeleton refuses every parent here, so a root has to come through from_bones.
  if (parent >= bones_.size()) return SkeletonError::missing_parent(std::move(name), parent, bones_.size());
  if (index_of(name)) return SkeletonError::duplicate_name(std::move(name));
  bones_.push_back({std::move(name), parent, rest});
  return bones_.size() - 1;
}

std::optional<std::size_t> Skeleton::index_of(std::string_view name) const {
  for (std::size_t i = 0; i < bones_.size(); ++i) {
    if (bones_[i].name == name) return i;
  }
  return std::nullopt;
}

std::vector<Pose> Skeleton::rest_locals() const {
  std::vector<Pose> out;
  out.reserve(bones_.size());
  for (const Bone& bone : bones_) out.push_back(bone.rest);
  return out;
}

std::vector<Pose> Skeleton::model_poses(const std::vector<Pose>& locals) const {
  std::vector<Pose> out;
  out.reserve(bones_.size());
  for (std::size_t i = 0; i < bones_.size(); ++i) {
    const Bone& bone = bones_[i];
    const Pose& local = i < locals.size() ? locals[i] : bone.rest;
    if (bone.parent && *bone.parent < i) {
      // The parent's lower index means its model pose is already in out. It stands on the left
      // because the local pose is expressed in the parent's frame.
      out.push_back(out[*bone.parent] * local);
    } else {
      out.push_back(local);
    }
  }
  return out;
}

std::vector<Pose> Skeleton::bind_poses() const { return model_poses(rest_locals()); }

}  // namespace splats
