#pragma once
// The Unity scene reader: the documents of one scene or prefab file, in the shape Unity
// writes them, as flat records keyed by file id. A line scanner, not a YAML parser.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meshdoc/model.h"
#include "meshscene/unity_error.h"

namespace mesh::unity {

using FileId = int64_t;

// One document: its lines after the header, and the header's file id.
struct RawDocument {
  std::span<const std::string_view> lines;
  FileId file_id = 0;
};

struct GameObject {
  std::string name;
  std::optional<std::string> tag;
  friend bool operator==(const GameObject&, const GameObject&) = default;
};

struct TransformRecord {
  FileId father = 0;  // 0: a root
  FileId prefab_instance = 0;
  Transform transform;  // in document axes
  friend bool operator==(const TransformRecord&, const TransformRecord&) = default;
};

struct PrefabInstanceRecord {
  std::string source;  // guid of the source prefab
  FileId parent = 0;
  std::optional<std::string> name;
  Transform transform;
  friend bool operator==(const PrefabInstanceRecord&, const PrefabInstanceRecord&) = default;
};

struct MeshReference {
  std::string guid;
  FileId file_id = 0;
  friend bool operator==(const MeshReference&, const MeshReference&) = default;
};

struct ResolvedMesh;
// Guid -> asset path relative to the Assets root.
using AssetPaths = std::unordered_map<std::string, std::filesystem::path>;
// GameObject file id -> its companion mesh document.
using ResolvedMeshes = std::unordered_map<FileId, ResolvedMesh>;
// Definition name -> its objects, in the order the definitions were made.
using Definitions = std::vector<std::pair<std::string, std::vector<Object>>>;
// The names one assembly handed out, with per base the counter below which every
// numbered candidate is known to be taken (so that many equal names stay linear).
struct UsedNames {
  std::unordered_set<std::string> names;
  std::unordered_map<std::string, uint64_t> next;
};

struct Parsed {
  std::vector<FileId> order;  // GameObjects and PrefabInstances, in document order
  std::unordered_map<FileId, GameObject> game_objects;
  std::unordered_map<FileId, TransformRecord> transforms;
  std::unordered_map<FileId, FileId> object_transforms;  // GameObject -> its Transform
  std::unordered_map<FileId, std::string> materials;     // GameObject -> first material guid
  std::unordered_map<FileId, MeshReference> meshes;      // GameObject -> mesh asset
  std::unordered_map<FileId, PrefabInstanceRecord> prefab_instances;

  // Assembly into a mesh document (unity_assembly.cpp).
  struct DefinitionSet {
    std::unordered_map<std::string, std::string> by_guid;  // source guid -> definition name
    Definitions list;
  };
  struct Names {
    std::unordered_map<FileId, std::string> objects;     // GameObject or PrefabInstance -> name
    std::unordered_map<FileId, std::string> transforms;  // Transform -> owning object's name
  };
  static DefinitionSet definitions(const Parsed& parsed, const AssetPaths& asset_paths,
                                   const std::optional<std::filesystem::path>& assets_root, UsedNames& used);
  static Names assign_names(const Parsed& parsed, const DefinitionSet& definitions, UsedNames& used);
  static Document assemble(const Parsed& parsed, const AssetPaths& asset_paths,
                           const std::optional<std::filesystem::path>& assets_root, const ResolvedMeshes& meshes);
  static std::pair<Document, Definitions> assemble_split(const Parsed& parsed, const AssetPaths& asset_paths,
                                                         const std::optional<std::filesystem::path>& assets_root,
                                                         const ResolvedMeshes& meshes);
};

// Fails only on a malformed header.
UnityResult<Parsed> parse(std::string_view text);

// Lines split at line feeds, a carriage return before one dropped; no line after a
// final line feed.
std::vector<std::string_view> split_lines(std::string_view text);
// One YAML scalar unquoted: plain, single-quoted or double-quoted with escapes.
std::string scalar(std::string_view text);
// The trimmed rest of the first line "  <key>:" (two spaces, byte-exact).
std::optional<std::string_view> field(std::span<const std::string_view> lines, std::string_view key);
// The trimmed value of `key` in a one-line flow mapping "{k: v, ...}".
std::optional<std::string_view> flow_value(std::string_view text, std::string_view key);
// An optional sign, then decimal digits.
std::optional<int64_t> parse_file_id(std::string_view text);
// The flow value "fileID" as an integer.
std::optional<FileId> reference(std::string_view text);
// The flow values "x", "y" and "z"; each missing or bad one takes its default.
std::array<float, 3> vector3(std::string_view text, std::array<float, 3> defaults);
// The first item of an "  m_Materials:" list.
std::optional<std::string_view> first_list_item(std::span<const std::string_view> lines);
// The run of '-' and digits after the line's first "fileID:".
std::optional<FileId> file_id_in(std::string_view line);

// Unity's Y-up values in the document's Z-up axes; an all-zero quaternion is the identity.
Transform convert_transform(std::array<float, 3> position, std::array<float, 4> rotation,
                            std::array<float, 3> scale);

}  // namespace mesh::unity
