/*
 * Turns the guids a parsed scene refers to into file paths and mesh data. needed_guids collects
 * the guids, resolve_asset_paths walks the nearest Assets folder and reads ".meta" files to map
 * them to paths below that folder, and find_mesh_files uses this map to load the ".mesh" document
 * beside a referenced asset. A guid without a match is simply absent from the results, while a
 * folder or ".meta" file that cannot be read ends the lookup with an error.
 */
#include "meshscene/unity_assets.h"

#include <system_error>
#include <unordered_map>
#include <vector>

#include "dataformat/text.h"

namespace mesh::unity {
namespace fs = std::filesystem;

// Starts at the parent, so a file itself named "Assets" does not count. A relative path ends the
// climb at an empty parent, an absolute one at the root, which is its own parent.
std::optional<fs::path> assets_root(const fs::path& path) {
  fs::path folder = path.parent_path();
  while (!folder.empty()) {
    if (folder.filename() == "Assets") return folder;
    fs::path up = folder.parent_path();
    if (up == folder) break;
    folder = std::move(up);
  }
  return std::nullopt;
}

// The views point into `parsed`, which must outlive the set and keep its strings in place.
std::unordered_set<std::string_view> needed_guids(const Parsed& parsed) {
  std::unordered_set<std::string_view> out;
  for (const auto& [id, guid] : parsed.materials) out.insert(guid);
  for (const auto& [id, record] : parsed.prefab_instances) out.insert(record.source);
  for (const auto& [id, mesh] : parsed.meshes) out.insert(mesh.guid);
  return out;
}

namespace {

std::optional<std::string_view> meta_guid(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    // Matches at column 0 only, so an indented "guid:" is passed over. The result is a view into
    // `text`.
    if (line.starts_with("guid:")) return datafile::text::trim(line.substr(5));
  }
  return std::nullopt;
}

}  // namespace

UnityResult<AssetPaths> resolve_asset_paths(const fs::path& scene_path,
                                            const std::unordered_set<std::string_view>& guids) {
  AssetPaths out;
  if (guids.empty()) return out;
  const auto root = assets_root(scene_path);
  if (!root) return out;
  std::unordered_set<std::string_view> wanted = guids;
  std::vector<fs::path> stack{*root};
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::vector<fs::directory_entry> entries;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    if (ec) return UnityError::io(folder.string(), ec.message());
    for (const fs::directory_entry& entry : entries) {
      std::error_code type_ec;
      // Does not follow links, so a linked folder is not entered and cannot lead the walk in
      // circles.
      if (entry.symlink_status(type_ec).type() == fs::file_type::directory) {
        stack.push_back(entry.path());
        continue;
      }
      if (entry.path().extension() != ".meta") continue;
      auto text = read_to_string(entry.path());
      if (!text) return std::move(text).error();
      const auto guid = meta_guid(*text);
      if (!guid) continue;
      const auto it_wanted = wanted.find(*guid);
      if (it_wanted == wanted.end()) continue;
      const fs::path asset = entry.path().stem();
      // For "Assets/A/one.mat.meta" this stores "A/one.mat". The root is handled apart because its
      // path relative to itself is ".", which would give "./one.mat".
      out.emplace(std::string(*guid), folder == *root ? asset : folder.lexically_relative(*root) / asset);
      // A guid found twice keeps its first path, and the walk can stop once nothing is wanted.
      wanted.erase(it_wanted);
      if (wanted.empty()) return out;
    }
  }
  return out;
}

std::string relative_path(const fs::path& base, const fs::path& target) {
  std::vector<fs::path> a(base.begin(), base.end()), b(target.begin(), target.end());
  // A trailing separator shows up as an empty component.
  while (!a.empty() && a.back().empty()) a.pop_back();
  std::size_t shared = 0;
  while (shared < a.size() && shared < b.size() && a[shared] == b[shared]) ++shared;
  fs::path out;
  // From "/p/Models/deeper" to "/p/Models/Tree.mesh" one component is left over in the base, which
  // gives "../Tree.mesh".
  for (std::size_t i = shared; i < a.size(); ++i) out /= "..";
  for (std::size_t i = shared; i < b.size(); ++i) out /= b[i];
  return out.string();
}

ResolvedMeshes find_mesh_files(const Parsed& parsed, const AssetPaths& asset_paths, const fs::path& assets_root,
                               const fs::path& base_folder) {
  ResolvedMeshes out;
  std::error_code ec;
  // Both folders are made canonical because relative_path compares components as text and would
  // not see through links or "..".
  const fs::path root = fs::canonical(assets_root, ec);
  if (ec) return out;
  const fs::path base = fs::canonical(base_folder, ec);
  if (ec) return out;
  std::unordered_map<std::string, std::optional<ResolvedMesh>> cache;
  for (const auto& [id, mesh] : parsed.meshes) {
    const auto asset = asset_paths.find(mesh.guid);
    if (asset == asset_paths.end()) continue;
    fs::path companion = root / asset->second;
    companion.replace_extension(".mesh");
    // A companion that cannot be read or parsed stays cached as empty, so further references to it
    // do not read it again.
    auto [slot, fresh] = cache.try_emplace(companion.string());
    if (fresh) {
      auto text = read_to_string(companion);
      if (text) {
        auto doc = Document::parse(*text);
        if (doc) {
          ResolvedMesh resolved{relative_path(base, companion), {}};
          for (const Mesh& m : doc->meshes) resolved.mesh_names.insert(m.name);
          slot->second = std::move(resolved);
        }
      }
    }
    if (slot->second) out.emplace(id, *slot->second);
  }
  return out;
}

}  // namespace mesh::unity
