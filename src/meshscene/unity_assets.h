#pragma once
// Finding the assets behind a scene's guids through the ".meta" files of its "Assets"
// folder, and the mesh documents that stand beside referenced model files.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "meshscene/unity_yaml.h"

namespace mesh::unity {

struct ResolvedMesh {
  std::string path;  // the companion ".mesh" document relative to the base folder
  std::unordered_set<std::string> mesh_names;  // meshes the companion defines itself
  friend bool operator==(const ResolvedMesh&, const ResolvedMesh&) = default;
};

// The nearest ancestor folder named exactly "Assets".
std::optional<std::filesystem::path> assets_root(const std::filesystem::path& path);
// Material, source prefab and mesh guids of the records.
std::unordered_set<std::string_view> needed_guids(const Parsed& parsed);
// Walks the Assets folder of the scene until every guid is found; missing ones are absent.
UnityResult<AssetPaths> resolve_asset_paths(const std::filesystem::path& scene_path,
                                            const std::unordered_set<std::string_view>& guids);
// Companion mesh documents of the mesh references, with paths relative to `base_folder`.
ResolvedMeshes find_mesh_files(const Parsed& parsed, const AssetPaths& asset_paths,
                               const std::filesystem::path& assets_root, const std::filesystem::path& base_folder);
// The path from `base` to `target` by shared leading components, '/' separated.
std::string relative_path(const std::filesystem::path& base, const std::filesystem::path& target);

}  // namespace mesh::unity
