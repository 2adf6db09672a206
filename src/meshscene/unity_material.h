#pragma once
// Unity material files and the import settings of model ".meta" files: pure readers of
// text, the identifiers a model importer gives to the objects of a model, and the
// conversions that placing model objects needs.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataformat/error.h"
#include "meshdoc/model.h"

namespace mesh {

struct TextureSlot {
  std::optional<std::string> texture;  // guid
  std::array<float, 2> scale{1, 1};
  std::array<float, 2> offset{0, 0};
  friend bool operator==(const TextureSlot&, const TextureSlot&) = default;
};

class MaterialError {
 public:
  std::string message() const { return "no `Material:` document in the file"; }
  friend bool operator==(const MaterialError&, const MaterialError&) = default;
};

struct UnityMaterial {
  std::string name;
  std::optional<std::string> shader;  // guid
  std::optional<std::string> parent;  // guid
  std::vector<std::string> keywords;
  std::vector<std::pair<std::string, TextureSlot>> textures;
  std::vector<std::pair<std::string, float>> floats;  // m_Floats and m_Ints
  std::vector<std::pair<std::string, std::array<float, 4>>> colors;

  static datafile::Result<UnityMaterial, MaterialError> parse(std::string_view text);
  // Fills what the material leaves open from `parent`; `parent` becomes the parent's.
  static UnityMaterial inherit(UnityMaterial material, const UnityMaterial& parent);

  bool has_keyword(std::string_view keyword) const;
  std::optional<std::array<float, 4>> color(std::string_view name) const;
  std::optional<float> float_value(std::string_view name) const;
  const TextureSlot* texture(std::string_view name) const;

  friend bool operator==(const UnityMaterial&, const UnityMaterial&) = default;
};

struct ModelImport {
  float global_scale = 1.0f;
  float file_scale = 1.0f;
  bool use_file_scale = true;

  static ModelImport from_meta(std::string_view meta, float file_scale);
  friend bool operator==(const ModelImport&, const ModelImport&) = default;
};

enum class UnityClassKind : uint32_t {
  GameObject = 1,
  Transform = 4,
  Material = 21,
  MeshRenderer = 23,
  MeshFilter = 33,
  Mesh = 43,
  AnimationClip = 74,
  Animator = 95,
  SkinnedMeshRenderer = 137,
  Other = 0,
};

// A Unity class by id; `id` is kept for every class.
struct UnityClass {
  UnityClassKind kind = UnityClassKind::Other;
  uint32_t id = 0;
  static UnityClass of(uint32_t id);
  friend bool operator==(const UnityClass&, const UnityClass&) = default;
};

struct ModelTarget {
  UnityClass unity_class;
  std::optional<std::string> name;
  friend bool operator==(const ModelTarget&, const ModelTarget&) = default;
};

// A transform as Unity stores it: quaternion (x, y, z, w), position, scale.
struct UnityLocalTransform {
  std::array<float, 4> rotation{0, 0, 0, 1};
  Vec3 position{0, 0, 0};
  Vec3 scale{1, 1, 1};
};

namespace unity::material {
// The number after "<key>:" in a flow mapping.
std::optional<float> field(std::string_view text, char key);
// The text after the first "guid:" up to '}' or ','.
std::optional<std::string> guid_of(std::string_view text);
}  // namespace unity::material

namespace unity::placement {
// The corners reversed: Unity's winding as the document's.
std::vector<uint32_t> unity_face(std::vector<uint32_t> corners);
mesh::Transform unity_local_transform(const UnityLocalTransform& u, bool keep_axes, const ModelImport& import);
}  // namespace unity::placement

namespace unity::target {
std::optional<ModelTarget> model_target(std::string_view meta, int64_t file_id);
ModelTarget target(UnityClass unity_class, std::string_view text);
}  // namespace unity::target

namespace unity::file_id {
// XXH64 (seed 0) of "Type:<type>-><object><index>".
int64_t model_file_id_at(std::string_view type_name, std::string_view object_name, uint32_t index);
int64_t model_file_id(std::string_view type_name, std::string_view object_name);
}  // namespace unity::file_id

}  // namespace mesh
