/*
 * Defines two error values that are made through named static factories, the constructors from a
 * kind being private. An instancing failure starts as an InstanceError and can be carried inside a
 * LoadError, which also wraps parse, PLY and modifier errors. The kind tells a caller which
 * accessors hold something; the rest stay empty, zero or null. The expansion limits live here too,
 * so that the check and the message quote the same numbers.
 */
#pragma once
// The one error of scene loading, evaluation and posing, and the error of instancing.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dataformat/error.h"
#include "meshdoc/parse_error.h"
#include "meshdoc/ply.h"
#include "meshmod/mesh.h"

namespace mesh {

// A kind with up to two names, and no nested error of its own.
class InstanceError : public datafile::Error {
 public:
  enum class Kind { UnknownInstanceScene, InstanceCycle, UnknownSlotObject, ExpansionTooLarge, ExpansionNamesTooLarge };

  // The braced return converts through the private constructor, which therefore cannot be made
  // explicit.
  static InstanceError unknown_instance_scene(std::string scene) { return {Kind::UnknownInstanceScene, std::move(scene), {}}; }
  // Names the scene that was met again on the current chain: if `a` places `b` and `b` places `a`,
  // expanding `a` reports `a`.
  static InstanceError instance_cycle(std::string scene) { return {Kind::InstanceCycle, std::move(scene), {}}; }
  // The first argument is the name of the object that does the instancing, not of the scene it
  // places.
  static InstanceError unknown_slot_object(std::string instancing, std::string object) {
    return {Kind::UnknownSlotObject, std::move(instancing), std::move(object)};
  }
  // The expansion of `scene` would pass the object limit or the vertex and corner budget.
  static InstanceError expansion_too_large(std::string scene) { return {Kind::ExpansionTooLarge, std::move(scene), {}}; }
  // The composed object names of the expansion, up to `scene`, would pass the name budget.
  static InstanceError expansion_names_too_large(std::string scene) {
    return {Kind::ExpansionNamesTooLarge, std::move(scene), {}};
  }

  Kind kind() const { return kind_; }
  // The scene concerned, except for UnknownSlotObject, where it is the instancing object.
  const std::string& name() const { return name_; }
  // Empty for every kind but UnknownSlotObject.
  const std::string& object() const { return object_; }
  std::string message() const override;
  // Equal only if the kind and both names match. Being defaulted, it also compares the
  // datafile::Error base, which must support == or this operator becomes deleted.
  friend bool operator==(const InstanceError&, const InstanceError&) = default;

 private:
  InstanceError(Kind kind, std::string name, std::string object)
      : kind_(kind), name_(std::move(name)), object_(std::move(object)) {}
  Kind kind_;
  std::string name_;
  std::string object_;
};

// The most objects the instancing of a document may expand to.
inline constexpr uint64_t instance_object_limit = uint64_t{1} << 20;
// The most bytes of object names the instancing of a document may compose.
inline constexpr uint64_t instance_name_budget = uint64_t{1} << 24;

// One type for all load failures, with a common set of fields in place of a subclass per kind;
// unused fields keep their defaults.
class LoadError : public datafile::Error {
 public:
  // A new kind needs a case in message(), and one in source() if it should expose a nested error.
  // Adding it at the end keeps the numbers debug() prints for the others.
  enum class Kind {
    RootUnreadable,
    RootNotUtf8,
    GeometryUnreadable,
    GeometryNotPly,
    GeometryPly,
    Parse,
    Instance,
    Modifier,
    UnknownMesh,
    UnknownJoint,
    WeightsWithoutJoints,
    JointIndexOutOfRange,
    MorphVertexOutOfRange,
    UnknownParent,
    ParentCycle,
    UnknownAnimation,
    UnknownObject,
    UnknownScene,
    NoScenes,
    UnknownMaskGroup,
    AnchorGroupMissing,
    AnchorGroupAmbiguous,
    AnchorGroupWeightless,
    HairScalpVertexOutOfRange,
    UnknownMorphTarget,
    AnchorCycle,
    NonUniformShapeScale,
    ShapeWithoutGeometry,
    SlotOutOfRange,
    HairTooLarge,
  };

  static LoadError root_unreadable(std::string path) { return named(Kind::RootUnreadable, std::move(path)); }
  static LoadError root_not_utf8(std::string path) { return named(Kind::RootNotUtf8, std::move(path)); }
  static LoadError geometry_unreadable(std::string file) { return named(Kind::GeometryUnreadable, std::move(file)); }
  static LoadError geometry_not_ply(std::string file) { return named(Kind::GeometryNotPly, std::move(file)); }
  static LoadError geometry_ply(std::string file, PlyError error);
  static LoadError parse(parser::ParseError error);
  static LoadError instance(InstanceError error);
  static LoadError modifier(evaluator::Error error);
  static LoadError unknown_mesh(std::string mesh) { return named(Kind::UnknownMesh, std::move(mesh)); }
  static LoadError unknown_joint(std::string joint) { return named(Kind::UnknownJoint, std::move(joint)); }
  static LoadError weights_without_joints(std::string object) { return named(Kind::WeightsWithoutJoints, std::move(object)); }
  // Carries only the index; neither the object nor the skin is named.
  static LoadError joint_index_out_of_range(uint32_t index) { return numbered(Kind::JointIndexOutOfRange, {}, {}, index); }
  static LoadError morph_vertex_out_of_range(std::string target, uint32_t vertex) {
    return numbered(Kind::MorphVertexOutOfRange, std::move(target), {}, vertex);
  }
  static LoadError unknown_parent(std::string object, std::string parent) {
    return named(Kind::UnknownParent, std::move(object), std::move(parent));
  }
  static LoadError parent_cycle(std::string object) { return named(Kind::ParentCycle, std::move(object)); }
  static LoadError unknown_animation(std::string name) { return named(Kind::UnknownAnimation, std::move(name)); }
  static LoadError unknown_object(std::string name) { return named(Kind::UnknownObject, std::move(name)); }
  static LoadError unknown_scene(std::string name) { return named(Kind::UnknownScene, std::move(name)); }
  // The one kind with no details at all; its message is a fixed text.
  static LoadError no_scenes() { return named(Kind::NoScenes, {}); }
  static LoadError unknown_mask_group(std::string object, std::string group) {
    return named(Kind::UnknownMaskGroup, std::move(object), std::move(group));
  }
  static LoadError anchor_group_missing(std::string joint, std::string group) {
    return named(Kind::AnchorGroupMissing, std::move(joint), std::move(group));
  }
  static LoadError anchor_group_ambiguous(std::string joint, std::string group) {
    return named(Kind::AnchorGroupAmbiguous, std::move(joint), std::move(group));
  }
  static LoadError anchor_group_weightless(std::string joint, std::string group) {
    return named(Kind::AnchorGroupWeightless, std::move(joint), std::move(group));
  }
  // The argument order differs from the storage: the scalp, given last, becomes other(), the
  // vertex index() and the scalp's vertex count count().
  static LoadError hair_scalp_vertex_out_of_range(std::string hair, uint32_t vertex, std::size_t count, std::string scalp) {
    return numbered(Kind::HairScalpVertexOutOfRange, std::move(hair), std::move(scalp), vertex, count);
  }
  static LoadError unknown_morph_target(std::string object, std::string weight) {
    return named(Kind::UnknownMorphTarget, std::move(object), std::move(weight));
  }
  static LoadError anchor_cycle(std::string joint, std::string ancestor) {
    return named(Kind::AnchorCycle, std::move(joint), std::move(ancestor));
  }
  static LoadError non_uniform_shape_scale(std::string shape, std::string scaled, std::array<float, 3> scale);
  // The reason is free text kept in other() and appended to the message after a colon.
  static LoadError shape_without_geometry(std::string shape, std::string reason) {
    return named(Kind::ShapeWithoutGeometry, std::move(shape), std::move(reason));
  }
  // Slot 5 on an object with 3 slots gives index() 5 and count() 3. Slots count from zero, so the
  // highest valid one would be 2.
  static LoadError slot_out_of_range(std::string object, uint32_t slot, std::size_t count) {
    return numbered(Kind::SlotOutOfRange, std::move(object), {}, slot, count);
  }
  // Hair whose children would pass the budget in strand points.
  static LoadError hair_too_large(std::string hair, uint64_t budget) {
    // The index is a filler zero; the budget travels in count().
    return numbered(Kind::HairTooLarge, std::move(hair), {}, 0, budget);
  }

  // Moving empties cause_ but leaves kind_ as it was, so a moved-from error of a kind with a cause
  // must not be asked for its message; assign to it or destroy it.
  LoadError(LoadError&&) noexcept = default;
  LoadError& operator=(LoadError&&) noexcept = default;
  // Declared explicitly because the declared moves would otherwise leave the class without
  // copying.
  LoadError(const LoadError& other);
  LoadError& operator=(const LoadError& other);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }    // the first name the message quotes
  const std::string& other() const { return other_; }  // the second one, or the reason
  // Zero also for kinds that carry no index, so check kind() before reading it.
  uint64_t index() const { return index_; }
  // The size the index ran past, or the strand point budget for HairTooLarge; otherwise zero.
  uint64_t count() const { return count_; }
  // Set only for NonUniformShapeScale, and all zeros for the other kinds.
  const std::array<float, 3>& scale() const { return scale_; }
  // The modifier evaluator's error of a Modifier load error, or null.
  const evaluator::Error* modifier_error() const;
  // Null unless the kind is Instance. The pointer leads into the shared cause and lives no longer
  // than the last error holding it.
  const InstanceError* instance_error() const;

  std::string message() const override;
  // The PLY error, the evaluator's error, or the nested error of an import parse error.
  const datafile::Error* source() const override;
  std::string debug() const override;

 private:
  // Sets nothing but the kind, so the factories that call it directly for a nested error must fill
  // cause_ before returning.
  explicit LoadError(Kind kind) : kind_(kind) {}
  static LoadError named(Kind kind, std::string name, std::string other = {});
  // The count defaults to zero for kinds that report an index without a bound.
  static LoadError numbered(Kind kind, std::string name, std::string other, uint64_t index, uint64_t count = 0);

  // Also fixes the concrete type behind cause_, so the two must not change separately.
  Kind kind_;
  std::string name_;
  std::string other_;
  uint64_t index_ = 0;
  uint64_t count_ = 0;
  std::array<float, 3> scale_{};
  std::shared_ptr<const datafile::Error> cause_;  // immutable, so copies share it
};

// With T = void it serves calls that change a scene in place and have only success or an error to
// report.
template <class T>
using LoadResult = datafile::Result<T, LoadError>;

}  // namespace mesh
