#pragma once
// Unity scenes and prefabs as mesh documents: the scene becomes "Main", every source
// prefab a definition scene, every prefab instance an object instancing it.

#include <filesystem>
#include <string>
#include <string_view>

#include "meshdoc/model.h"
#include "meshscene/unity_assets.h"
#include "meshscene/unity_error.h"
#include "meshscene/unity_yaml.h"

namespace mesh {

namespace unity {

// `base`, or `base_1`, `base_2`, ... the first not in `used`; entered into `used`.
std::string unique_name(std::string_view base, UsedNames& used);
struct PrefabSource {
  const GameObject* game_object = nullptr;
  FileId transform_id = 0;
  const TransformRecord* transform = nullptr;
};
// The GameObject of a prefab's order entry with its Transform; nothing otherwise.
std::optional<PrefabSource> expand_prefab_source(const Parsed& prefab, FileId id);

}  // namespace unity

// From text alone: definitions are named by guid and hold placeholders.
UnityResult<Document> from_unity(std::string_view text);
// Guids found through the Assets folder's ".meta" files; mesh imports relative to the
// scene file's folder.
UnityResult<Document> from_unity_file(const std::filesystem::path& path);
// Writes one "<definition>.mesh" per definition into `out_folder` (which must exist) and
// returns the main document importing them, unwritten.
UnityResult<Document> from_unity_to_dir(const std::filesystem::path& path, const std::filesystem::path& out_folder);

}  // namespace mesh
