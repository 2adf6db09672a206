/*
 * Turns parsed Unity text into mesh documents. The entry points read the scene and resolve its
 * assets, then the records pass through assemble_parts: source prefabs become definitions first,
 * the main scene's objects are named next, and those objects are built last from the names. One
 * UsedNames is shared by these steps, so their order decides who gets a plain name and who gets a
 * suffix. The result is either a single document or a main document plus definitions that are
 * written as separate files.
 */
#include "meshscene/unity_import.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "common/utf8.h"

namespace mesh {
namespace fs = std::filesystem;

namespace unity {
namespace {

// Counter 0 stands for the bare `base`, and N for `base_N`. The search starts at the larger of
// `counter` and the number remembered for this base. With "a" and "a_1" taken, the first call
// gives "a_2" and remembers 2; the next starts at 2, finds it taken and gives "a_3".
std::string numbered(std::string_view base, UsedNames& used, uint64_t counter) {
  uint64_t& next = used.next[std::string(base)];
  const bool contiguous = counter <= next;  // no candidate below the start was skipped unchecked
  counter = std::max(counter, next);
  auto candidate = [&] { return counter == 0 ? std::string(base) : std::string(base) + "_" + std::to_string(counter); };
  std::string name = candidate();
  while (used.names.contains(name)) {
    ++counter;
    name = candidate();
  }
  // A start above the remembered number has skipped candidates, so it is not stored. After the
  // definition name "Main_1" is given out from a start of 1, an object can still be called plain
  // "Main".
  if (contiguous) next = counter;
  used.names.insert(name);
  return name;
}

// A definition never takes "Main": loading would let it replace the main scene.
std::string definition_name(std::string_view base, UsedNames& used) {
  return numbered(base, used, base == "Main" ? 1 : 0);
}

// Names and tags end up in text documents, so a path that is not valid UTF-8 counts as having no
// text and the callers choose a fallback.
std::optional<std::string> utf8_text(const fs::path& path) {
  std::string s = path.string();
  if (!common::utf8::is_valid(s)) return std::nullopt;
  return s;
}

std::optional<std::string> utf8_stem(const fs::path& path) { return utf8_text(path.stem()); }

// The material name of a guid: its asset's file stem.
std::optional<std::string> material_name(const AssetPaths& asset_paths, const std::unordered_map<FileId, std::string>& materials,
                                         FileId game_object) {
  // No renderer guid, an unresolved guid and a stem that is not UTF-8 all end the same way: the
  // object has no material.
  const auto guid = materials.find(game_object);
  if (guid == materials.end()) return std::nullopt;
  const auto asset = asset_paths.find(guid->second);
  if (asset == asset_paths.end()) return std::nullopt;
  return utf8_stem(asset->second);
}

// Works in two passes over the same entries. All names are settled first, so a child listed before
// its parent can still refer to it by name.
std::vector<Object> expand_prefab(const Parsed& prefab, const std::string& definition, const std::string& source,
                                  const AssetPaths& asset_paths, UsedNames& used) {
  std::unordered_map<FileId, std::string> names;  // by Transform id
  // A father that is not among the prefab's Transforms also makes a root.
  auto is_root = [&](const TransformRecord& t) { return t.father == 0 || !prefab.transforms.contains(t.father); };
  for (FileId id : prefab.order) {
    const auto src = expand_prefab_source(prefab, id);
    if (!src) continue;
    // A root takes the definition's name as it is, since definitions() has already claimed it.
    // Other objects draw from the shared `used`, so their names are also unavailable to the main
    // scene later.
    names[src->transform_id] = is_root(*src->transform) ? definition : unique_name(src->game_object->name, used);
  }
  std::vector<Object> out;
  for (FileId id : prefab.order) {
    const auto src = expand_prefab_source(prefab, id);
    if (!src) continue;
    Object o;
    o.name = names[src->transform_id];
    o.transform = src->transform->transform;
    if (is_root(*src->transform)) {
      o.tags.push_back(Tag{"source", source});
    } else if (const auto parent = names.find(src->transform->father); parent != names.end()) {
      // A father Transform that belongs to no expanded object has no name, and the child is then
      // left without a parent.
      o.parent = parent->second;
    }
    // Pushed after the source tag, so that tag is already present when duplicates are looked for.
    if (src->game_object->tag) push_unique_tag(o.tags, Tag{*src->game_object->tag, std::nullopt});
    o.material = material_name(asset_paths, prefab.materials, id);
    out.push_back(std::move(o));
  }
  return out;
}

// The objects of the main scene; their materials and mesh imports go into `materials`
// and `imports` in order of first use.
std::vector<Object> main_objects(const Parsed& parsed, const Parsed::DefinitionSet& definitions,
                                 const Parsed::Names& names, const AssetPaths& asset_paths,
                                 const ResolvedMeshes& meshes, std::vector<Material>& materials,
                                 std::vector<Import>& imports) {
  auto transform_name = [&](FileId id) -> std::optional<std::string> {
    const auto it = names.transforms.find(id);
    if (it == names.transforms.end()) return std::nullopt;
    return it->second;
  };
  std::vector<Object> out;
  for (FileId id : parsed.order) {
    const auto name = names.objects.find(id);
    if (name == names.objects.end()) continue;
    Object o;
    o.name = name->second;
    if (const auto pi = parsed.prefab_instances.find(id); pi != parsed.prefab_instances.end()) {
      // An instance carries just its transform, definition and parent. Tags, materials and meshes
      // stay with the definition's own objects.
      o.transform = pi->second.transform;
      if (const auto def = definitions.by_guid.find(pi->second.source); def != definitions.by_guid.end()) {
        o.instance = def->second;
      }
      o.parent = transform_name(pi->second.parent);
      out.push_back(std::move(o));
      continue;
    }
    // at() cannot throw here: assign_names gives a name to a GameObject only after finding its
    // Transform record.
    const GameObject& go = parsed.game_objects.at(id);
    const TransformRecord& t = parsed.transforms.at(parsed.object_transforms.at(id));
    o.transform = t.transform;
    o.parent = transform_name(t.father);
    if (go.tag) o.tags.push_back(Tag{*go.tag, std::nullopt});
    if (auto material = material_name(asset_paths, parsed.materials, id)) {
      const bool listed = std::any_of(materials.begin(), materials.end(),
                                      [&](const Material& m) { return m.name == *material; });
      if (!listed) materials.push_back(Material{*material, std::nullopt, "", std::nullopt, {}});
      o.material = std::move(material);
    }
    // Compared with the name in the scene, not the numbered one, so an object renamed "Barrel_1"
    // still finds the mesh "Barrel". Without a mesh of that name neither the mesh nor its import
    // is set.
    if (const auto mesh = meshes.find(id); mesh != meshes.end() && mesh->second.mesh_names.contains(go.name)) {
      o.mesh = go.name;
      const bool listed = std::any_of(imports.begin(), imports.end(),
                                      [&](const Import& i) { return i.path == mesh->second.path; });
      if (!listed) imports.push_back(Import{mesh->second.path, std::nullopt});
    }
    out.push_back(std::move(o));
  }
  return out;
}

// Mesh imports are held apart from doc.imports so that assemble_split can place the definition
// imports ahead of them.
struct Assembly {
  Document doc;
  Definitions definitions;
  std::vector<Import> mesh_imports;
};

// Definitions must come before assign_names: they claim their names first, and an instance without
// a name of its own is named after its definition.
Assembly assemble_parts(const Parsed& parsed, const AssetPaths& asset_paths, const std::optional<fs::path>& root,
                        const ResolvedMeshes& meshes) {
  UsedNames used;
  Parsed::DefinitionSet definitions = Parsed::definitions(parsed, asset_paths, root, used);
  const Parsed::Names names = Parsed::assign_names(parsed, definitions, used);
  Assembly out;
  out.doc.scenes.push_back(Scene{"Main", main_objects(parsed, definitions, names, asset_paths, meshes,
                                                      out.doc.materials, out.mesh_imports)});
  out.definitions = std::move(definitions.list);
  return out;
}

}  // namespace

std::string unique_name(std::string_view base, UsedNames& used) { return numbered(base, used, 0); }

// The pointers refer into `prefab` and are valid only while it lives unchanged. Nested prefab
// instances yield nothing.
std::optional<PrefabSource> expand_prefab_source(const Parsed& prefab, FileId id) {
  if (prefab.prefab_instances.contains(id)) return std::nullopt;
  const auto go = prefab.game_objects.find(id);
  if (go == prefab.game_objects.end()) return std::nullopt;
  const auto tid = prefab.object_transforms.find(id);
  if (tid == prefab.object_transforms.end()) return std::nullopt;
  const auto t = prefab.transforms.find(tid->second);
  if (t == prefab.transforms.end()) return std::nullopt;
  return PrefabSource{&go->second, tid->second, &t->second};
}

}  // namespace unity

using namespace unity;

Parsed::DefinitionSet Parsed::definitions(const Parsed& parsed, const AssetPaths& asset_paths,
                                          const std::optional<fs::path>& assets_root, UsedNames& used) {
  DefinitionSet out;
  for (FileId id : parsed.order) {
    const auto pi = parsed.prefab_instances.find(id);
    if (pi == parsed.prefab_instances.end()) continue;
    const std::string& guid = pi->second.source;
    // Many instances of one source share a single definition, placed where the source is first
    // used.
    if (out.by_guid.contains(guid)) continue;
    const auto asset = asset_paths.find(guid);
    const fs::path* path = asset == asset_paths.end() ? nullptr : &asset->second;
    // The name is claimed before the prefab is expanded, so no object inside can take it first. An
    // unresolved guid, or a stem that is not UTF-8, falls back to the guid itself.
    const std::string name = definition_name(path ? utf8_stem(*path).value_or(guid) : guid, used);
    out.by_guid.emplace(guid, name);
    std::vector<Object> objects;
    bool expanded = false;
    if (path && path->extension() == ".prefab" && assets_root) {
      // A prefab that cannot be read or parsed is not an error for the scene. It falls through to
      // the placeholder below.
      if (auto text = read_to_string(*assets_root / *path)) {
        if (auto prefab = parse(*text)) {
          // A path that is not UTF-8 gives the root an empty source value here, while a
          // placeholder gets no source tag at all.
          objects = expand_prefab(*prefab, name, utf8_text(*path).value_or(""), asset_paths, used);
          expanded = true;
        }
      }
    }
    if (!expanded) {
      Object placeholder;
      placeholder.name = name;
      if (path) {
        if (auto text = utf8_text(*path)) placeholder.tags.push_back(Tag{"source", std::move(*text)});
      }
      objects.push_back(std::move(placeholder));
    }
    out.list.emplace_back(name, std::move(objects));
  }
  return out;
}

Parsed::Names Parsed::assign_names(const Parsed& parsed, const DefinitionSet& definitions, UsedNames& used) {
  std::unordered_map<FileId, std::vector<FileId>> grouped;  // PrefabInstance -> its Transforms
  for (const auto& [id, t] : parsed.transforms) {
    // An id of 0 means the Transform belongs to no prefab instance.
    if (t.prefab_instance != 0) grouped[t.prefab_instance].push_back(id);
  }
  Names out;
  for (FileId id : parsed.order) {
    if (const auto pi = parsed.prefab_instances.find(id); pi != parsed.prefab_instances.end()) {
      std::string base;
      if (pi->second.name) {
        base = *pi->second.name;
      } else if (const auto def = definitions.by_guid.find(pi->second.source); def != definitions.by_guid.end()) {
        // The definition already holds this name, so two instances of "Crate" become "Crate_1" and
        // "Crate_2".
        base = def->second;
      }
      const std::string name = unique_name(base, used);
      out.objects[id] = name;
      if (const auto g = grouped.find(id); g != grouped.end()) {
        // Objects parented to a Transform inside the instance find the instance's name through
        // these entries.
        for (FileId t : g->second) out.transforms[t] = name;
      }
      continue;
    }
    const auto go = parsed.game_objects.find(id);
    if (go == parsed.game_objects.end()) continue;
    const auto t = parsed.object_transforms.find(id);
    // Skipped objects get no entry in out.objects, which is what makes main_objects leave them
    // out.
    if (t == parsed.object_transforms.end() || !parsed.transforms.contains(t->second)) continue;
    const std::string name = unique_name(go->second.name, used);
    out.objects[id] = name;
    out.transforms[t->second] = name;
  }
  return out;
}

Document Parsed::assemble(const Parsed& parsed, const AssetPaths& asset_paths,
                          const std::optional<fs::path>& assets_root, const ResolvedMeshes& meshes) {
  Assembly a = assemble_parts(parsed, asset_paths, assets_root, meshes);
  a.doc.imports = std::move(a.mesh_imports);
  // The main scene is already in place at index 0, and the definitions follow in order of first
  // use.
  for (auto& [name, objects] : a.definitions) a.doc.scenes.push_back(Scene{name, std::move(objects)});
  return std::move(a.doc);
}

std::pair<Document, Definitions> Parsed::assemble_split(const Parsed& parsed, const AssetPaths& asset_paths,
                                                        const std::optional<fs::path>& assets_root,
                                                        const ResolvedMeshes& meshes) {
  Assembly a = assemble_parts(parsed, asset_paths, assets_root, meshes);
  // Read by reference here because the definitions are moved out in the return below.
  for (const auto& [name, objects] : a.definitions) a.doc.imports.push_back(Import{name + ".mesh", name});
  a.doc.imports.insert(a.doc.imports.end(), a.mesh_imports.begin(), a.mesh_imports.end());
  return {std::move(a.doc), std::move(a.definitions)};
}

namespace {

struct SceneFile {
  Parsed parsed;
  AssetPaths asset_paths;
  std::optional<fs::path> root;
  ResolvedMeshes meshes;
};

// Reads and parses the scene, finds its assets and the mesh documents relative to `base`.
UnityResult<SceneFile> read_scene_file(const fs::path& path, const fs::path& base) {
  auto text = read_to_string(path);
  if (!text) return std::move(text).error();
  auto parsed = parse(*text);
  if (!parsed) return std::move(parsed).error();
  SceneFile out{std::move(*parsed), {}, assets_root(path), {}};
  // The guids are views, so they are taken from out.parsed, after the records have moved to their
  // final place.
  auto paths = resolve_asset_paths(path, needed_guids(out.parsed));
  if (!paths) return std::move(paths).error();
  out.asset_paths = std::move(*paths);
  if (out.root) out.meshes = find_mesh_files(out.parsed, out.asset_paths, *out.root, base);
  return out;
}

bool plain_file_name(std::string_view name) {
  // The explicit length of 3 keeps the NUL in the set of refused characters. ".." is refused
  // anywhere, so "two..dots" fails as well.
  return !name.empty() && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

}  // namespace

UnityResult<Document> from_unity(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::move(parsed).error();
  // With no asset paths and no root, no guid resolves, so objects get no materials or meshes.
  return Parsed::assemble(*parsed, {}, std::nullopt, {});
}

UnityResult<Document> from_unity_file(const fs::path& path) {
  fs::path folder = path.parent_path();
  // A bare file name has an empty parent path, which stands for the current folder.
  if (folder.empty()) folder = ".";
  auto scene = read_scene_file(path, folder);
  if (!scene) return std::move(scene).error();
  return Parsed::assemble(scene->parsed, scene->asset_paths, scene->root, scene->meshes);
}

UnityResult<Document> from_unity_to_dir(const fs::path& path, const fs::path& out_folder) {
  // Mesh paths are made relative to the output folder, where the main document's imports are meant
  // to be resolved.
  auto scene = read_scene_file(path, out_folder);
  if (!scene) return std::move(scene).error();
  auto [doc, definitions] = Parsed::assemble_split(scene->parsed, scene->asset_paths, scene->root, scene->meshes);
  // Names come from scene text: check them all before anything is written.
  for (const auto& [name, objects] : definitions) {
    if (!plain_file_name(name)) return UnityError::not_plain_name(name);
  }
  for (auto& [name, objects] : definitions) {
    Document part;
    part.scenes.push_back(Scene{name, std::move(objects)});
    // The first failed write ends the loop, and files written before it stay in the folder.
    if (auto r = write_to_string(out_folder / (name + ".mesh"), part.to_string()); !r) return std::move(r).error();
  }
  // `doc` is a structured binding, which a plain return would copy instead of move.
  return std::move(doc);
}

}  // namespace mesh
