/*
 * Builds the load errors that carry more than plain names, and words every error of loading and
 * instancing. The factories fill a shared set of fields, and kind_ decides what those fields mean.
 * A nested error is kept in cause_, whose concrete type follows from kind_: message() reads its
 * text, and the typed accessors cast it back without a runtime check. Kind and cause must
 * therefore be set together, as the factories here do.
 */
#include "meshscene/load_error.h"

#include <fmt/format.h>

#include "common/float_text.h"
#include "meshmod/stack.h"

namespace mesh {

namespace {

// Adapts evaluator::Error to the datafile::Error interface so that it can be held in cause_;
// modifier_error() hands the wrapped value out again.
class ModifierCause : public datafile::Error {
 public:
  explicit ModifierCause(evaluator::Error e) : error(std::move(e)) {}
  std::string message() const override { return error.message(); }
  std::string debug() const override { return evaluator::debug(error); }
  evaluator::Error error;
};

// E must derive from datafile::Error for the pointer to convert. The object is stored as exactly
// E, which the casts in modifier_error() and instance_error() depend on.
template <class E>
std::shared_ptr<const datafile::Error> share(E e) {
  return std::make_shared<const E>(std::move(e));
}

}  // namespace

std::string InstanceError::message() const {
  switch (kind_) {
    case Kind::UnknownInstanceScene: return fmt::format("`@instance {}` references an unknown scene", name_);
    case Kind::InstanceCycle: return fmt::format("instance cycle detected through `{}`", name_);
    case Kind::UnknownSlotObject: return fmt::format("`@instance {}` overrides a slot on unknown object `{}`", name_, object_);
    // One kind covers both limits and does not record which was passed, so the text quotes both,
    // the first as 1048576 objects.
    case Kind::ExpansionTooLarge:
      return fmt::format("`@instance` expansion of scene `{}` exceeds {} objects or {} vertices and face corners", name_,
                         instance_object_limit, evaluator::output_budget);
    case Kind::ExpansionNamesTooLarge:
      return fmt::format("`@instance` expansion of scene `{}` exceeds {} bytes of object names", name_, instance_name_budget);
  }
  // Reached only when kind_ holds no listed value; a new Kind without a case would yield empty
  // text here.
  return {};
}

// Leaves the numbers and the scale at zero and cause_ null, so a kind whose message reads cause_
// must have it set afterwards, as geometry_ply() does.
LoadError LoadError::named(Kind kind, std::string name, std::string other) {
  LoadError e(kind);
  e.name_ = std::move(name);
  e.other_ = std::move(other);
  return e;
}

LoadError LoadError::numbered(Kind kind, std::string name, std::string other, uint64_t index, uint64_t count) {
  LoadError e = named(kind, std::move(name), std::move(other));
  e.index_ = index;
  e.count_ = count;
  return e;
}

// The file name stays in name_ because message() puts it before the PLY error's own text.
LoadError LoadError::geometry_ply(std::string file, PlyError error) {
  LoadError e = named(Kind::GeometryPly, std::move(file));
  e.cause_ = share(std::move(error));
  return e;
}

LoadError LoadError::parse(parser::ParseError error) {
  LoadError e(Kind::Parse);
  e.cause_ = share(std::move(error));
  return e;
}

// InstanceError already is a datafile::Error, so unlike the evaluator's error it is stored without
// a wrapper.
LoadError LoadError::instance(InstanceError error) {
  LoadError e(Kind::Instance);
  e.cause_ = share(std::move(error));
  return e;
}

LoadError LoadError::modifier(evaluator::Error error) {
  LoadError e(Kind::Modifier);
  // The wrapper type matters: modifier_error() casts cause_ to ModifierCause.
  e.cause_ = share(ModifierCause(std::move(error)));
  return e;
}

LoadError LoadError::non_uniform_shape_scale(std::string shape, std::string scaled, std::array<float, 3> scale) {
  LoadError e = named(Kind::NonUniformShapeScale, std::move(shape), std::move(scaled));
  e.scale_ = scale;
  return e;
}

// Memberwise copy: the nested error is not duplicated, only its reference count rises, so a
// pointer from source() that points at cause_ stays valid while any copy still holds it.
LoadError::LoadError(const LoadError& other) = default;
LoadError& LoadError::operator=(const LoadError& other) = default;

const evaluator::Error* LoadError::modifier_error() const {
  // The kind has to be tested before the cast, since static_cast would not notice a cause of
  // another type.
  if (kind_ != Kind::Modifier) return nullptr;
  return &static_cast<const ModifierCause&>(*cause_).error;
}

const InstanceError* LoadError::instance_error() const {
  return kind_ == Kind::Instance ? &static_cast<const InstanceError&>(*cause_) : nullptr;
}

// Reads name_, other_, index_ and count_ according to the kind, so each case must match the
// argument order of its factory in the header. Kinds with a nested error dereference cause_
// unchecked.
std::string LoadError::message() const {
  const auto n = [](float v) { return common::plain_number_text(v); };
  switch (kind_) {
    case Kind::RootUnreadable: return fmt::format("root file `{}` could not be loaded", name_);
    case Kind::RootNotUtf8: return fmt::format("root file `{}` is not valid UTF-8 text", name_);
    case Kind::GeometryUnreadable: return fmt::format("object geometry file `{}` could not be loaded", name_);
    case Kind::GeometryNotPly:
      return fmt::format("`{}` is not a PLY file, so it would be read as a GLB, and no glTF reader is built in", name_);
    case Kind::GeometryPly: return fmt::format("object geometry file `{}` could not be read: {}", name_, cause_->message());
    // The nested text is passed on without a prefix, so the load error reads the same as the error
    // it carries.
    case Kind::Parse:
    case Kind::Instance: return cause_->message();
    case Kind::Modifier: return fmt::format("modifier evaluation failed: {}", cause_->message());
    case Kind::UnknownMesh: return fmt::format("object references unknown mesh `{}`", name_);
    case Kind::UnknownJoint: return fmt::format("skin references unknown joint `{}`", name_);
    case Kind::WeightsWithoutJoints: return fmt::format("object `{}` has skin weights but no `@joints` list", name_);
    case Kind::JointIndexOutOfRange: return fmt::format("skin weight references joint index {} out of range", index_);
    case Kind::MorphVertexOutOfRange:
      return fmt::format("morph target `{}` delta references vertex index {} out of range", name_, index_);
    case Kind::UnknownParent: return fmt::format("object `{}` parents onto unknown object `{}`", name_, other_);
    case Kind::ParentCycle: return fmt::format("object `{}` is part of a `@parent` cycle", name_);
    case Kind::UnknownAnimation: return fmt::format("scene has no animation named `{}`", name_);
    case Kind::UnknownObject: return fmt::format("scene has no object named `{}`", name_);
    case Kind::UnknownScene: return fmt::format("document has no scene named `{}`", name_);
    case Kind::NoScenes: return "document contains no scenes";
    case Kind::UnknownMaskGroup:
      return fmt::format("object `{}` has a mask modifier for unknown vertex group `{}`", name_, other_);
    case Kind::AnchorGroupMissing:
      return fmt::format("joint `{}` anchors to vertex group `{}`, carried by no skinned object bound to it", name_, other_);
    case Kind::AnchorGroupAmbiguous:
      return fmt::format("joint `{}` anchor group `{}` is carried by more than one bound skinned object", name_, other_);
    case Kind::AnchorGroupWeightless: return fmt::format("joint `{}` anchor group `{}` has zero total weight", name_, other_);
    // The scalp's name is in other_ but printed last: hair `fur` with vertex 12 on `head` of 8
    // vertices reads "scalp vertex 12, past the 8 vertices of `head`".
    case Kind::HairScalpVertexOutOfRange:
      return fmt::format("hair object `{}` has a strand anchored to scalp vertex {}, past the {} vertices of `{}`", name_,
                         index_, count_, other_);
    case Kind::UnknownMorphTarget: return fmt::format("object `{}` weights unknown morph target `{}`", name_, other_);
    case Kind::AnchorCycle:
      return fmt::format("joint `{}` anchor mesh is parented onto anchored joint `{}`, forming an anchor cycle", name_, other_);
    case Kind::NonUniformShapeScale:
      return fmt::format("shape object `{}` is scaled non-uniformly by `{}` (@scale {} {} {}); a shape needs a uniform scale",
                         name_, other_, n(scale_[0]), n(scale_[1]), n(scale_[2]));
    // Here other_ is a reason in words, not a second name.
    case Kind::ShapeWithoutGeometry: return fmt::format("shape object `{}` derives no geometry: {}", name_, other_);
    case Kind::SlotOutOfRange:
      return fmt::format("object `{}` overrides slot {}, past its {} material slots", name_, index_, count_);
    // count_ is the permitted budget, not the number of points the hair would have had.
    case Kind::HairTooLarge: return fmt::format("hair object `{}` would grow more than {} strand points", name_, count_);
  }
  return {};
}

// Parse skips one level: message() already is the parse error's text, so the chain goes on with
// that error's own source. Instance returns null although it has a cause, which instance_error()
// gives instead.
const datafile::Error* LoadError::source() const {
  switch (kind_) {
    case Kind::GeometryPly:
    case Kind::Modifier: return cause_.get();
    case Kind::Parse: return cause_->source();
    default: return nullptr;
  }
}

// Prints the kind as its position in the enum, so RootUnreadable shows as 0 and Modifier as 7;
// reordering Kind changes this text.
std::string LoadError::debug() const {
  return fmt::format("LoadError({}, {})", static_cast<int>(kind_), datafile::debug_quoted(message()));
}

}  // namespace mesh
