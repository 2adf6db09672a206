#pragma once
// The mesh document and its records: meshes, textures, materials, scenes of objects and
// the sections the library does not know. Plain owned values; names refer to other
// records only as strings.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "math/rotor.h"
#include "meshdoc/animation.h"
#include "meshdoc/color.h"
#include "meshdoc/parse_error.h"
#include "meshdoc/shape.h"
#include "meshmod/mesh.h"

namespace mesh {

class PlyError;

using Rotor = rotor::Rotor;
using evaluator::Axis;
using evaluator::EvaluationStage;

struct Import {
  std::string path;
  std::optional<std::string> alias;
  friend bool operator==(const Import&, const Import&) = default;
};

struct Meta {
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  friend bool operator==(const Meta&, const Meta&) = default;
};

struct JointWeight {
  uint32_t joint = 0;
  float weight = 0;
  friend bool operator==(const JointWeight&, const JointWeight&) = default;
};
struct VertexWeights {
  std::array<std::optional<JointWeight>, 4> influences;
  friend bool operator==(const VertexWeights&, const VertexWeights&) = default;
};
struct GroupWeight {
  uint32_t vertex = 0;
  float weight = 1;
  friend bool operator==(const GroupWeight&, const GroupWeight&) = default;
};
struct VertexGroup {
  std::string name;
  std::vector<GroupWeight> weights;
  friend bool operator==(const VertexGroup&, const VertexGroup&) = default;
};
struct UvLayer {
  std::string name;
  std::vector<std::array<float, 2>> coords;
  friend bool operator==(const UvLayer&, const UvLayer&) = default;
};
struct MorphDelta {
  uint32_t vertex = 0;
  Vec3 offset{};
  friend bool operator==(const MorphDelta&, const MorphDelta&) = default;
};
struct MorphTarget {
  std::string name;
  std::vector<MorphDelta> deltas;
  friend bool operator==(const MorphTarget&, const MorphTarget&) = default;
};
struct MorphWeight {
  std::string target;
  float value = 0;
  EvaluationStage stage = EvaluationStage::Runtime;
  friend bool operator==(const MorphWeight&, const MorphWeight&) = default;
};
struct SlotOverride {
  std::string object;
  uint32_t slot = 0;
  std::string material;
  std::string was;
  friend bool operator==(const SlotOverride&, const SlotOverride&) = default;
};

namespace modifier {
struct Subdivide {
  uint32_t levels = 0;
  friend bool operator==(const Subdivide&, const Subdivide&) = default;
};
// The evaluator's own records where the document holds the same fields.
using Mirror = evaluator::modifier::Mirror;
using Bevel = evaluator::modifier::Bevel;
using Solidify = evaluator::modifier::Solidify;
using Array = evaluator::modifier::Array;
using FillHoles = evaluator::modifier::FillHoles;
struct Mask {
  std::string group;
  bool invert = false;
  friend bool operator==(const Mask&, const Mask&) = default;
};
}  // namespace modifier

using ModifierSpec = std::variant<modifier::Subdivide, modifier::Mirror, modifier::Bevel, modifier::Solidify,
                                  modifier::Array, modifier::Mask, modifier::FillHoles>;

struct StagedModifier {
  ModifierSpec modifier;
  EvaluationStage stage = EvaluationStage::Build;
  friend bool operator==(const StagedModifier&, const StagedModifier&) = default;
};

struct GuideStrand {
  std::optional<uint32_t> anchor;
  std::vector<Vec3> points;  // root first
  friend bool operator==(const GuideStrand&, const GuideStrand&) = default;
};

struct Hair {
  std::optional<std::string> scalp;
  uint32_t children = 0;
  float clump = 0;
  float length_variation = 0;
  uint32_t seed = 0;
  std::vector<GuideStrand> strands;
  friend bool operator==(const Hair&, const Hair&) = default;
};

struct Shade {
  enum class Kind : uint32_t { Flat = 0, Smooth = 1, SmoothAngle = 2 };
  Kind kind = Kind::Flat;
  float angle = 0;  // degrees, for SmoothAngle
  friend bool operator==(const Shade&, const Shade&) = default;
};

struct Tag {
  std::string key;
  std::optional<std::string> value;
  // Keys equal ignoring ASCII case.
  bool matches(std::string_view other) const;
  friend bool operator==(const Tag&, const Tag&) = default;
};

struct Transform {
  Rotor rotation = Rotor::identity();
  Vec3 translation{0, 0, 0};
  Vec3 scale{1, 1, 1};
  friend bool operator==(const Transform&, const Transform&) = default;
};

struct MeshData {
  std::vector<Vec3> vertices;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<VertexWeights> skin_weights;
  std::vector<VertexGroup> groups;
  std::vector<UvLayer> uv_layers;
  std::vector<std::string> slots;
  std::vector<uint32_t> face_slots;
  std::vector<MorphTarget> morph_targets;
  Shade shade;
  std::optional<std::string> geometry;
  friend bool operator==(const MeshData&, const MeshData&) = default;
};

struct Mesh {
  std::string name;
  MeshData data;
  friend bool operator==(const Mesh&, const Mesh&) = default;
};

struct Texture {
  std::string name;
  std::string path;
  friend bool operator==(const Texture&, const Texture&) = default;
};

struct AlphaMode {
  enum class Kind : uint32_t { Opaque = 0, Mask = 1, Blend = 2 };
  Kind kind = Kind::Opaque;
  float cutoff = 0;  // for Mask
  friend bool operator==(const AlphaMode&, const AlphaMode&) = default;
};

struct Material {
  std::string name;
  std::optional<std::size_t> texture;  // index into the document's textures
  std::string path;
  std::optional<colorparse::Color> color;
  AlphaMode alpha;
  bool empty() const { return !texture && path.empty() && !color && alpha.kind == AlphaMode::Kind::Opaque; }
  friend bool operator==(const Material&, const Material&) = default;
};

struct Object {
  std::string name;
  std::vector<Tag> tags;
  Transform transform;
  Rotor pose = Rotor::identity();
  std::optional<std::string> parent;
  std::optional<std::string> material;
  std::optional<std::string> anchor;
  std::optional<std::string> instance;
  std::optional<std::string> mesh;
  std::optional<std::string> geometry;
  bool is_override = false;
  bool is_joint = false;
  std::vector<std::string> joints;
  std::vector<SlotOverride> slot_overrides;
  std::vector<Vec3> vertices;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<VertexWeights> skin_weights;
  std::vector<VertexGroup> groups;
  std::vector<UvLayer> uv_layers;
  std::vector<std::string> slots;
  std::vector<uint32_t> face_slots;
  std::vector<MorphTarget> morph_targets;
  std::vector<MorphWeight> morph_weights;
  std::vector<StagedModifier> modifiers;
  std::optional<Hair> hair;
  std::optional<Shape> shape;
  std::optional<float> uv_box;
  Shade shade;

  const Tag* tag(std::string_view key) const;
  bool has_tag(std::string_view key) const { return tag(key) != nullptr; }
  // Whether the pose differs from the identity (a NaN component counts).
  bool is_posed() const;
  // The transform with rotation replaced by rotation * pose.
  Transform posed_transform() const;

  friend bool operator==(const Object&, const Object&) = default;
};

struct Scene {
  std::string name;
  std::vector<Object> objects;
  friend bool operator==(const Scene&, const Scene&) = default;
};

// A '#' section the library does not know, kept to be written back.
struct ForeignSection {
  std::string name;
  std::string body;
  friend bool operator==(const ForeignSection&, const ForeignSection&) = default;
};

struct Document {
  std::vector<Import> imports;
  Meta meta;
  std::vector<Mesh> meshes;
  std::vector<Texture> textures;
  std::vector<Material> materials;
  std::vector<Scene> scenes;
  std::vector<Animation> animations;
  std::vector<ForeignSection> foreign_sections;

  // The reader: the whole text, or the first error. Imports are recorded, not loaded.
  static parser::Result<Document> parse(std::string_view text);
  // A PLY file as one scene "Main" holding one object of that name.
  static datafile::Result<Document, PlyError> from_ply(std::span<const uint8_t> bytes, std::string name);
  // The writer: the document's text, ending in exactly one line feed.
  std::string to_string() const;

  friend bool operator==(const Document&, const Document&) = default;
};

const Tag* find_tag(std::span<const Tag> tags, std::string_view key);
// Incoming tags win; a replaced tag moves to the end.
void merge_tags(std::vector<Tag>& target, std::span<const Tag> incoming);
// Appends unless the key is already present.
void push_unique_tag(std::vector<Tag>& tags, Tag tag);
// The built-in mesh of that name ("Cube" only).
std::optional<MeshData> standard_mesh(std::string_view name);

// The rotor product a * b as the document model writes it.
Rotor rotor_product(const Rotor& a, const Rotor& b);

namespace axes {
// A Y-up rotation quaternion (x, y, z, w) as a normalised Z-up document rotor.
Rotor convert_rotation(std::array<float, 4> q);
}  // namespace axes

}  // namespace mesh
