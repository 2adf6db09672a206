/*
 * Tests the Unity import from record text to finished documents, using a fixture project and small
 * projects written to scratch folders. Helper functions build single YAML records, which the tests
 * join into scenes and prefabs, so ids passed to different helpers have to agree. The
 * UnityAssembly tests cover naming, parents, tags, materials, mesh imports and asset lookup, and
 * load split output again through its imports. The UnityImportSafety tests cover special and
 * oversized files, definition names that are not plain file names, a prefab called "Main" and file
 * names that are not UTF-8.
 */
#include <algorithm>
#include <map>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_dir.h"
#include "common/test_guard.h"
#include "meshdoc/sections.h"
#include "meshscene/loaded_scene.h"
#include "meshscene/unity_import.h"
#include "meshscene/unity_test_util.h"

namespace mesh {
namespace unity_import_test {
namespace {

namespace fs = std::filesystem;
using namespace unity_testing;
using unity::FileId;

// Small pieces of Unity text for hand-made projects.
std::string fmt_line(std::string_view head, FileId id) { return std::string(head) + std::to_string(id) + "\n"; }
// The default tag "Untagged" is expected to leave the object without a tag.
std::string game_object(FileId id, std::string_view name, std::string_view tag = "Untagged") {
  return fmt_line("--- !u!1 &", id) + "GameObject:\n  m_ObjectHideFlags: 0\n  m_Name: " + std::string(name) +
         "\n  m_TagString: " + std::string(tag) + "\n";
}
// A father of 0 makes a root. Rotation and scale are fixed at identity, so tests vary only the
// position.
std::string transform(FileId id, FileId go, FileId father = 0, std::string_view position = "{x: 0, y: 0, z: 0}") {
  return fmt_line("--- !u!4 &", id) + "Transform:\n  m_GameObject: {fileID: " + std::to_string(go) +
         "}\n  m_LocalRotation: {x: 0, y: 0, z: 0, w: 1}\n  m_LocalPosition: " + std::string(position) +
         "\n  m_LocalScale: {x: 1, y: 1, z: 1}\n  m_Father: {fileID: " + std::to_string(father) + "}\n";
}
// Names its prefab instance but no GameObject, so it serves as a parent for scene objects and
// yields no object itself.
std::string stripped(FileId id, FileId instance) {
  return "--- !u!4 &" + std::to_string(id) + " stripped\nTransform:\n  m_PrefabInstance: {fileID: " +
         std::to_string(instance) + "}\n";
}
// `material` is a guid, and `go` must be the id of the GameObject that should receive it.
std::string renderer(FileId id, FileId go, std::string_view material) {
  return fmt_line("--- !u!23 &", id) + "MeshRenderer:\n  m_GameObject: {fileID: " + std::to_string(go) +
         "}\n  m_Materials:\n  - {fileID: 2100000, guid: " + std::string(material) + ", type: 2}\n";
}
// `source` is the prefab's guid. The instance always sits at the scene root.
std::string instance(FileId id, std::string_view source, std::optional<std::string_view> name = {}) {
  std::string out = fmt_line("--- !u!1001 &", id) +
                    "PrefabInstance:\n  m_Modification:\n    m_TransformParent: {fileID: 0}\n    m_Modifications:\n";
  // The name is an override in the modification list. Without it the importer falls back to the
  // definition's name.
  if (name) {
    out += "    - target: {fileID: 1, guid: " + std::string(source) + ", type: 3}\n      propertyPath: m_Name\n"
           "      value: " + std::string(*name) + "\n      objectReference: {fileID: 0}\n";
  }
  return out + "  m_SourcePrefab: {fileID: 100100000, guid: " + std::string(source) + ", type: 3}\n";
}
// The guid stands at the start of its line, which is where the lookup expects it.
std::string meta(std::string_view guid) { return "fileFormatVersion: 2\nguid: " + std::string(guid) + "\n"; }
const std::string kHead = "%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n";

// Uses ADD_FAILURE because fatal assertions cannot be used in a function that returns a value. The
// empty document then goes back to the calling test.
Document document(UnityResult<Document> r) {
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return {};
  }
  return std::move(*r);
}

std::vector<std::string> names_of(const Scene& scene) {
  std::vector<std::string> out;
  for (const Object& o : scene.objects) out.push_back(o.name);
  return out;
}

// Gives the first match, as names can repeat within a definition. The pointer is valid only as
// long as `objects`.
const Object* find(const std::vector<Object>& objects, std::string_view name) {
  for (const Object& o : objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// Sorted because directory iteration has no fixed order. Uppercase letters sort before lowercase
// ones.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The main document's text with its imports merged from the files beside it, loaded.
LoadResult<LoadedScene> load_with_imports(const Document& main, const fs::path& folder) {
  auto parsed = sections::parse_sections(main.to_string());
  EXPECT_TRUE(parsed) << parsed.error().message();
  // A missing or empty file counts as no source, which leaves it to the import resolution to
  // report.
  auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
    if (!fs::is_regular_file(path)) return std::nullopt;
    std::string text = slurp(path);
    if (text.empty()) return std::nullopt;
    // Imports inside a loaded file are written relative to that file, so they are rebased before
    // being merged.
    return sections::rebase_import_paths(text, path, folder.string());
  };
  auto resolved = parsed->resolve_imports_with_strictness(folder.string(), false, true, source);
  EXPECT_TRUE(resolved) << resolved.error().message();
  // Must follow the import resolution, since the document is built from the merged sections.
  auto doc = sections::document_from_parsed(std::move(parsed->sections), parsed->meta);
  EXPECT_TRUE(doc) << doc.error().message();
  return evaluate_in_memory(std::move(*doc), EvaluationStage::Build);
}

// The fixture scene has two barrels and two instances of one crate prefab. It is imported as a
// single document, with the crate as a second scene.
TEST(UnityAssembly, FixtureProjectAsOneDocument) {
  const Document doc = document(from_unity_file(assets() / "Scenes/Main.unity"));
  ASSERT_EQ(doc.scenes.size(), 2u);
  const Scene& main = doc.scenes[0];
  EXPECT_EQ(main.name, "Main");
  // The definition "Crate" is named before the scene's objects, so its instances start at
  // "Crate_1". Barrels have no definition, and the first keeps the plain name.
  EXPECT_EQ(names_of(main), (std::vector<std::string>{"Barrel", "Barrel_1", "Crate_1", "Crate_2"}));
  for (const Object& barrel : {main.objects[0], main.objects[1]}) {
    // The second barrel is called "Barrel_1", yet its mesh is found by its name in the scene.
    EXPECT_EQ(barrel.mesh, "Barrel");
    EXPECT_EQ(barrel.material, "Wood");
  }
  EXPECT_TRUE(main.objects[0].tags.empty());
  EXPECT_EQ(main.objects[1].tags, (std::vector<Tag>{{"Prop", std::nullopt}}));
  EXPECT_EQ(main.objects[0].transform.translation, (Vec3{1, 2, 0}));
  // Relative to the scene's folder, so it steps out of "Scenes" first. Two barrels share one
  // import.
  EXPECT_EQ(doc.imports, (std::vector<Import>{{"../Models/Barrel.mesh", std::nullopt}}));
  // Both barrels use Wood, and it is listed once.
  ASSERT_EQ(doc.materials.size(), 1u);
  EXPECT_EQ(doc.materials[0].name, "Wood");
  EXPECT_TRUE(doc.materials[0].empty());
  EXPECT_EQ(main.objects[2].instance, "Crate");
  EXPECT_EQ(main.objects[2].transform.translation, (Vec3{3, 5, 0}));
  EXPECT_EQ(main.objects[3].instance, "Crate");
  EXPECT_EQ(main.objects[3].transform.translation, (Vec3{4, -5, 0.5f}));
  // Instances carry no mesh, material or tag of their own.
  EXPECT_FALSE(main.objects[2].mesh || main.objects[2].material || !main.objects[2].tags.empty());

  const Scene& crate = doc.scenes[1];
  EXPECT_EQ(crate.name, "Crate");
  EXPECT_EQ(names_of(crate), (std::vector<std::string>{"Crate", "Lid"}));
  // The path is relative to the Assets folder and does not include it.
  EXPECT_EQ(crate.objects[0].tags, (std::vector<Tag>{{"source", "Prefabs/Crate.prefab"}}));
  EXPECT_EQ(crate.objects[0].material, "Wood");
  EXPECT_EQ(crate.objects[1].parent, "Crate");
  EXPECT_EQ(crate.objects[1].transform.translation, (Vec3{0, 0, 1}));

  // The text form reads back as the same document.
  auto back = Document::parse(doc.to_string());
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->scenes, doc.scenes);
  EXPECT_EQ(back->imports, doc.imports);
}

// The same project with its definition in a file of its own, which is then loaded through the main
// document's imports.
TEST(UnityAssembly, FixtureProjectSplitIntoFiles) {
  const common::testing::TestDir scratch("dovr-unity-split");
  const fs::path out = scratch.path();
  const Document main = document(from_unity_to_dir(assets() / "Scenes/Main.unity", out));
  EXPECT_EQ(files_in(out), (std::vector<std::string>{"Crate.mesh"}));
  ASSERT_EQ(main.scenes.size(), 1u);
  // The definition's import comes first and the mesh import after it.
  ASSERT_EQ(main.imports.size(), 2u);
  EXPECT_EQ(main.imports[0], (Import{"Crate.mesh", "Crate"}));
  EXPECT_TRUE(main.imports[1].path.ends_with("testdata/unity/Assets/Models/Barrel.mesh")) << main.imports[1].path;
  // The path runs from the scratch folder to the fixture, so it has to climb out first.
  EXPECT_TRUE(main.imports[1].path.starts_with("..")) << main.imports[1].path;

  const std::string crate_text = slurp(out / "Crate.mesh");
  auto crate = Document::parse(crate_text);
  ASSERT_TRUE(crate) << crate.error().message();
  ASSERT_EQ(crate->scenes.size(), 1u);
  EXPECT_EQ(names_of(crate->scenes[0]), (std::vector<std::string>{"Crate", "Lid"}));
  // Material entries belong to the main document. The crate file only refers to Wood by name.
  EXPECT_TRUE(crate->materials.empty());
  ASSERT_TRUE(Document::parse(main.to_string()));

  auto loaded = load_with_imports(main, out);
  ASSERT_TRUE(loaded) << loaded.error().message();
  const std::vector<LoadedObject>& objects = loaded->objects;
  const LoadedObject* barrel = nullptr;
  std::size_t lids = 0, barrels = 0;
  for (const LoadedObject& o : objects) {
    if (o.name.starts_with("Barrel")) {
      ++barrels;
      barrel = &o;
    }
    if (o.name.find("Lid") != std::string::npos) ++lids;
  }
  ASSERT_NE(barrel, nullptr);
  EXPECT_EQ(barrels, 2u);
  // The barrel's points and its one four-sided face come from Barrel.mesh, so they show that the
  // mesh import was followed.
  EXPECT_EQ(barrel->positions.size(), 4u);
  EXPECT_EQ(barrel->faces, (std::vector<std::vector<uint32_t>>{{0, 1, 2, 3}}));
  EXPECT_EQ(lids, 2u);  // each Crate expanded with its lid
  EXPECT_EQ(objects.size(), 2u + 2u * 3u);  // two barrels; per crate the instance, its root and lid
}

// Without a file there is no Assets folder, so definitions take their guids as names and hold one
// placeholder each.
TEST(UnityAssembly, FromTextAlone) {
  const Document doc = document(from_unity(kHead + game_object(1, "Box") + transform(2, 1) + renderer(3, 1, "m") +
                                           instance(10, "abc") + instance(11, "abc") + instance(12, "def", "Box")));
  ASSERT_EQ(doc.scenes.size(), 3u);
  // The definitions "abc" and "def" claim their names first, so the unnamed instances become
  // "abc_1" and "abc_2". The last instance asks for "Box", which the GameObject already has, and
  // gets "Box_1".
  EXPECT_EQ(names_of(doc.scenes[0]), (std::vector<std::string>{"Box", "abc_1", "abc_2", "Box_1"}));
  EXPECT_EQ(doc.scenes[0].objects[1].instance, "abc");
  EXPECT_EQ(doc.scenes[0].objects[3].instance, "def");
  // The renderer's guid "m" has no asset path, so no material name can be made.
  EXPECT_EQ(doc.scenes[0].objects[0].material, std::nullopt);
  EXPECT_TRUE(doc.materials.empty());
  EXPECT_EQ(doc.scenes[1].name, "abc");
  // One definition serves both "abc" instances. Its placeholder has no source tag because no path
  // is known.
  EXPECT_EQ(doc.scenes[1].objects, (std::vector<Object>{Object{.name = "abc"}}));
  EXPECT_EQ(doc.scenes[2].name, "def");

  // The id after "!u!1 " is not in the expected form. The message quotes the header without its
  // leading "--- ".
  auto bad = from_unity("--- !u!1 x\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "malformed Unity document header: `!u!1 x`");
}

// Calls assemble with hand-made asset paths and meshes, so names, parents and materials are tested
// without files.
TEST(UnityAssembly, NamesParentsTagsAndMaterials) {
  const std::string text = kHead + game_object(1, "Pole", "Untagged") + transform(2, 1) + renderer(3, 1, "wood") +
                           game_object(4, "Pole", "Goal") + transform(5, 4) + renderer(6, 4, "wood") +
                           game_object(7, "Ghost") +  // no Transform: no object
                           instance(20, "crate", "Pole") + stripped(21, 20) + game_object(30, "Rider") +
                           transform(31, 30, 21) + renderer(32, 30, "unknown");
  auto parsed = unity::parse(text);
  ASSERT_TRUE(parsed);
  // The guids "wood" and "crate" resolve and "unknown" does not. "Materials/Oak.mat" should give
  // the material "Oak".
  const unity::AssetPaths paths{{"wood", "Materials/Oak.mat"}, {"crate", "Props/Crate.fbx"}};
  unity::ResolvedMeshes meshes;
  meshes[1] = unity::ResolvedMesh{"Props/Pole.mesh", {"Stick"}};       // no mesh named Pole
  meshes[30] = unity::ResolvedMesh{"Props/Rider.mesh", {"Rider"}};
  const Document doc = unity::Parsed::assemble(*parsed, paths, std::nullopt, meshes);
  const Scene& main = doc.scenes[0];
  // The instance also asks for "Pole" and comes third, so it becomes "Pole_2". Ghost has no
  // Transform and is left out.
  EXPECT_EQ(names_of(main), (std::vector<std::string>{"Pole", "Pole_1", "Pole_2", "Rider"}));
  EXPECT_TRUE(main.objects[0].tags.empty());
  EXPECT_EQ(main.objects[1].tags, (std::vector<Tag>{{"Goal", std::nullopt}}));
  EXPECT_EQ(main.objects[0].material, "Oak");
  EXPECT_EQ(main.objects[1].material, "Oak");
  // Pole.mesh defines only "Stick", so Pole gets no mesh and the file is not imported either.
  EXPECT_EQ(main.objects[0].mesh, std::nullopt);
  EXPECT_EQ(main.objects[2].instance, "Crate");
  const Object& rider = main.objects[3];
  EXPECT_EQ(rider.parent, "Pole_2");  // the stripped Transform belongs to the instance
  EXPECT_EQ(rider.material, std::nullopt);
  EXPECT_EQ(rider.mesh, "Rider");
  // Two poles use Oak, and one entry results.
  ASSERT_EQ(doc.materials.size(), 1u);
  EXPECT_EQ(doc.materials[0].name, "Oak");
  EXPECT_EQ(doc.imports, (std::vector<Import>{{"Props/Rider.mesh", std::nullopt}}));
  // A model asset gives a placeholder with its path as the source.
  ASSERT_EQ(doc.scenes.size(), 2u);
  EXPECT_EQ(doc.scenes[1].objects, (std::vector<Object>{Object{.name = "Crate", .tags = {{"source", "Props/Crate.fbx"}}}}));

  // The split form adds an import for the definition in front of the same mesh import.
  EXPECT_EQ(unity::Parsed::assemble_split(*parsed, paths, std::nullopt, meshes).first.imports,
            (std::vector<Import>{{"Crate.mesh", "Crate"}, {"Props/Rider.mesh", std::nullopt}}));
}

// The names already in the set were not handed out by unique_name, so numbers have to be checked
// against the set as well as remembered for each base.
TEST(UnityAssembly, UniqueNames) {
  unity::UsedNames used;
  used.names = {"a", "a_1", "b_1"};
  // Passes over "a" and "a_1", which are both taken.
  EXPECT_EQ(unity::unique_name("a", used), "a_2");
  EXPECT_EQ(unity::unique_name("a", used), "a_3");
  EXPECT_EQ(unity::unique_name("b", used), "b");
  // "b" was handed out just before and "b_1" was there from the start.
  EXPECT_EQ(unity::unique_name("b", used), "b_2");
  EXPECT_EQ(unity::unique_name("a", used), "a_4");
  // An empty base is handled like the others: first the empty name, then "_1".
  EXPECT_EQ(unity::unique_name("", used), "");
  EXPECT_EQ(unity::unique_name("", used), "_1");
}

// Expands a prefab with a child, a second root and a nested instance, reached through real ".meta"
// files.
TEST(UnityAssembly, PrefabExpansion) {
  const common::testing::TestDir scratch("dovr-unity-expansion");
  const fs::path root = scratch / "Assets";
  // Loose has a father, 999, that the file does not contain, so it counts as a root. The tag
  // "SOURCE" is there to meet the source tag.
  write_file(root / "Props/Lamp.prefab",
             kHead + game_object(1, "Lamp", "SOURCE") + transform(2, 1) + renderer(3, 1, "glass") +
                 game_object(4, "Bulb", "Light") + transform(5, 4, 2, "{x: 0, y: 2, z: 0}") +
                 game_object(6, "Loose") + transform(7, 6, 999) + instance(8, "nested"));
  write_file(root / "Props/Lamp.prefab.meta", meta("lampguid"));
  write_file(root / "Glass.mat.meta", meta("glass"));
  write_file(root / "Scenes/Street.unity",
             kHead + instance(1, "lampguid") + instance(2, "lampguid") + game_object(3, "Post") + transform(4, 3) +
                 renderer(5, 3, "glass"));
  const Document doc = document(from_unity_file(root / "Scenes/Street.unity"));
  ASSERT_EQ(doc.scenes.size(), 2u);
  // The definition holds "Lamp", so the unnamed instances are numbered from 1.
  EXPECT_EQ(names_of(doc.scenes[0]), (std::vector<std::string>{"Lamp_1", "Lamp_2", "Post"}));
  const Scene& lamp = doc.scenes[1];
  EXPECT_EQ(lamp.name, "Lamp");
  // Both roots take the definition name; the nested instance is dropped.
  EXPECT_EQ(names_of(lamp), (std::vector<std::string>{"Lamp", "Bulb", "Lamp"}));
  // "SOURCE" adds nothing: it is expected to count as a duplicate of "source" in spite of its
  // case.
  EXPECT_EQ(lamp.objects[0].tags, (std::vector<Tag>{{"source", "Props/Lamp.prefab"}}));
  // The name goes from "Glass.mat.meta" to the asset "Glass.mat" and then to its stem "Glass".
  EXPECT_EQ(lamp.objects[0].material, "Glass");
  EXPECT_EQ(lamp.objects[1].parent, "Lamp");
  EXPECT_EQ(lamp.objects[1].tags, (std::vector<Tag>{{"Light", std::nullopt}}));
  // The Unity y of 2 comes out as the third component.
  EXPECT_EQ(lamp.objects[1].transform.translation, (Vec3{0, 0, 2}));
  // The one entry comes from Post in the main scene.
  EXPECT_EQ(doc.materials.size(), 1u);  // definition objects add no material entries
}

// Checks the folder search, the ".meta" walk and the mesh companions on their own, without
// building a document.
TEST(UnityAssembly, AssetLookup) {
  const common::testing::TestDir scratch("dovr-unity-lookup");
  const fs::path project = scratch.path();
  const fs::path root = project / "Assets";
  write_file(root / "A/one.mat.meta", meta("g1"));
  // Indented on purpose: "g2" must not be found.
  write_file(root / "A/indented.mat.meta", "fileFormatVersion: 2\n  guid: g2\n");
  write_file(root / "B/first.mat.meta", meta("dup"));
  write_file(root / "B/second.mat.meta", meta("dup"));
  write_file(root / "Models/Tree.fbx.meta", meta("tree"));
  write_file(root / "Models/Tree.mesh", "# Meshes\n\n## Tree\nv 0 0 0\n\n## Leaf\nv 1 1 1\n");
  write_file(root / "Models/Bare.meta", meta("bare"));
  write_file(root / "Models/Bare.mesh", "# Meshes\n\n## Bare\nv 0 0 0\n");
  write_file(root / "Models/Broken.fbx.meta", meta("broken"));
  // "zero" is not a number, so this document fails to parse and should be treated as if it had no
  // companion.
  write_file(root / "Models/Broken.mesh", "# Meshes\n\n## Broken\nv 0 zero 0\n");
  const fs::path scene = root / "Scenes/s.unity";

  EXPECT_EQ(unity::assets_root(scene), root);
  // The folder name is compared with its case, so "assets" does not match.
  EXPECT_EQ(unity::assets_root(project / "assets/x.unity"), std::nullopt);
  EXPECT_EQ(unity::assets_root("x.unity"), std::nullopt);

  // "g2" and "none" are never found, which keeps the walk from stopping early, so all the files
  // above are visited.
  const std::unordered_set<std::string_view> wanted{"g1", "g2", "dup", "tree", "bare", "broken", "none"};
  auto paths = unity::resolve_asset_paths(scene, wanted);
  ASSERT_TRUE(paths) << paths.error().message();
  EXPECT_EQ(paths->at("g1"), fs::path("A/one.mat"));
  EXPECT_FALSE(paths->contains("g2"));
  EXPECT_FALSE(paths->contains("none"));
  std::string first_dup;
  // Either of the two "dup" files may be met first. The same kind of iterator shows which one it
  // is in this folder.
  for (const auto& e : fs::directory_iterator(root / "B")) {
    if (first_dup.empty()) first_dup = e.path().stem().string();
  }
  EXPECT_EQ(paths->at("dup"), fs::path("B") / first_dup);
  EXPECT_EQ(paths->at("tree"), fs::path("Models/Tree.fbx"));

  // A scene outside an Assets folder gives an empty result and not an error.
  auto outside = unity::resolve_asset_paths(project / "elsewhere/s.unity", wanted);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->empty());

  unity::Parsed parsed;
  // Ids 1 and 2 share one guid and so one companion file.
  parsed.meshes = {{1, {"tree", 0}}, {2, {"tree", 5}}, {3, {"bare", 0}}, {4, {"broken", 0}}, {5, {"none", 0}}};
  const auto at_models = unity::find_mesh_files(parsed, *paths, root, root / "Models");
  // Ids 1, 2 and 3 resolve. Id 4 has a broken document and id 5 has no asset path.
  EXPECT_EQ(at_models.size(), 3u);
  EXPECT_EQ(at_models.at(1), (unity::ResolvedMesh{"Tree.mesh", {"Tree", "Leaf"}}));
  EXPECT_EQ(at_models.at(2).path, "Tree.mesh");
  // The asset "Bare" has no extension, so ".mesh" is added instead of replacing one.
  EXPECT_EQ(at_models.at(3).path, "Bare.mesh");
  EXPECT_FALSE(at_models.contains(4));
  // The folder must exist because find_mesh_files makes the base path canonical.
  fs::create_directories(root / "Models/deeper");
  EXPECT_EQ(unity::find_mesh_files(parsed, *paths, root, root / "Models/deeper").at(1).path, "../Tree.mesh");
  EXPECT_EQ(unity::find_mesh_files(parsed, *paths, root, project).at(1).path, "Assets/Models/Tree.mesh");
  EXPECT_TRUE(unity::find_mesh_files(parsed, *paths, root / "missing", project).empty());

  // A "meta" file that is not UTF-8 ends the lookup.
  write_file(root / "Z/z.meta", "guid: \xff\n");
  // Nothing carries the guid "zz", so the walk goes on until it reaches the unreadable file.
  auto unreadable = unity::resolve_asset_paths(scene, {"zz"});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message(), "reading `" + (root / "Z/z.meta").string() + "`: stream did not contain valid UTF-8");
  fs::remove(root / "Z/z.meta");
  // An empty set returns before any folder is looked at.
  EXPECT_TRUE(unity::resolve_asset_paths(scene, {}).value().empty());
}

// Scene and "meta" files that are FIFOs, devices or over 64 MiB: the reading error at once
// (a hang guard ends the test if a read waits).
TEST(UnityImportSafety, SpecialAndHugeFilesAreRefused) {
  const common::testing::TestDir scratch("dovr-unity-special");
  const fs::path base = scratch.path();
  const fs::path root = base / "Assets";
  fs::create_directories(root / "Scenes");
  const fs::path fifo = root / "Scenes/fifo.unity";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path zero = root / "Scenes/zero.unity";
  // A link to an endless device: a read without a bound would not finish.
  fs::create_symlink("/dev/zero", zero);
  const fs::path huge = root / "Scenes/huge.unity";
  write_file(huge, kHead + game_object(1, "Big") + transform(2, 1));
  // One byte over the limit: 64 * 1048576 + 1 = 67108865. The file only grows in size, and its
  // first part is still a valid scene.
  fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);
  const struct {
    fs::path path;
    std::string message;
  } cases[] = {
      {fifo, "reading `" + fifo.string() + "`: not a regular file"},
      {zero, "reading `" + zero.string() + "`: not a regular file"},
      {huge, "reading `" + huge.string() + "`: 67108865 bytes, more than the 67108864 this file may have"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    common::testing::HangGuard guard("reading " + c.path.string());
    auto text = unity::read_to_string(c.path);
    // The import passes the read error on unchanged, so both calls must give the same message.
    auto doc = from_unity_file(c.path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind(), UnityError::Kind::Io);
    EXPECT_EQ(text.error().text(), c.path.string());
    EXPECT_EQ(text.error().message(), c.message);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), c.message);
  }

  // A "meta" file that is a FIFO ends the asset lookup.
  const fs::path meta_fifo = root / "Z/fifo.mat.meta";
  fs::create_directories(meta_fifo.parent_path());
  ASSERT_EQ(::mkfifo(meta_fifo.c_str(), 0600), 0);
  // The guard lives inside the lambda, so it covers just this lookup. The scene file need not
  // exist, because only its path is used to find the Assets folder.
  auto lookup = [&] {
    common::testing::HangGuard guard("looking up assets past " + meta_fifo.string());
    return unity::resolve_asset_paths(root / "Scenes/s.unity", {"g"});
  }();
  ASSERT_FALSE(lookup);
  EXPECT_EQ(lookup.error().message(), "reading `" + meta_fifo.string() + "`: not a regular file");
}

// The project has no Assets folder, so guids become definition names and end up as file names.
TEST(UnityImportSafety, DefinitionNamesThatLeaveTheFolder) {
  const common::testing::TestDir scratch("dovr-unity-safety");
  const fs::path base = scratch / "project";  // a name that climbs out still lands in the scratch folder
  const fs::path out = base / "out";
  fs::create_directories(out);
  // Covers a climbing path, an absolute path, which would replace the output folder when joined to
  // it, backslashes, a bare ".." and ".." inside a name.
  for (std::string_view guid : {"../../x", "/tmp/dovr_unity_abs", "a\\\\b", "..", "two..dots"}) {
    // The good definition comes first. If names were checked while writing, its file would already
    // exist when the second one fails.
    write_file(base / "scene.unity", kHead + instance(1, "goodguid") + instance(2, guid));
    auto r = from_unity_to_dir(base / "scene.unity", out);
    ASSERT_FALSE(r) << guid;
    EXPECT_EQ(r.error().kind(), UnityError::Kind::NotPlainName);
    EXPECT_TRUE(files_in(out).empty()) << guid;
  }
  // The scene file still holds the last guid of the loop.
  auto r = from_unity_to_dir(base / "scene.unity", out);
  EXPECT_EQ(r.error().message(), "definition name `two..dots` is not a plain file name");
  EXPECT_FALSE(fs::exists(base / "x.mesh"));
  EXPECT_FALSE(fs::exists("/tmp/dovr_unity_abs.mesh"));
  // A write that fails is reported in the reading form.
  write_file(base / "scene.unity", kHead + instance(1, "goodguid"));
  // The names pass the check here, and the write fails because the folder does not exist.
  auto missing = from_unity_to_dir(base / "scene.unity", base / "no_such_folder");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("reading `")) << missing.error().message();
}

// The definition must step aside to "Main_1", while an ordinary object may still be called "Main".
TEST(UnityImportSafety, APrefabNamedMainKeepsTheMainScene) {
  const common::testing::TestDir scratch("dovr-unity-main-prefab");
  const fs::path base = scratch.path();
  const fs::path root = base / "Assets";
  write_file(root / "Main.prefab", kHead + game_object(1, "Main") + transform(2, 1));
  write_file(root / "Main.prefab.meta", meta("mainguid"));
  write_file(root / "Scene.unity", kHead + game_object(1, "Real") + transform(2, 1) + instance(3, "mainguid") +
                                        game_object(4, "Main") + transform(5, 4));
  const Document whole = document(from_unity_file(root / "Scene.unity"));
  ASSERT_EQ(whole.scenes.size(), 2u);
  EXPECT_EQ(whole.scenes[0].name, "Main");
  // "Main_1" belongs to the definition, so its instance is numbered from that name and becomes
  // "Main_1_1".
  EXPECT_EQ(names_of(whole.scenes[0]), (std::vector<std::string>{"Real", "Main_1_1", "Main"}));
  EXPECT_EQ(whole.scenes[1].name, "Main_1");
  EXPECT_EQ(names_of(whole.scenes[1]), (std::vector<std::string>{"Main_1"}));

  const fs::path out = base / "out";
  fs::create_directories(out);
  const Document main = document(from_unity_to_dir(root / "Scene.unity", out));
  EXPECT_EQ(files_in(out), (std::vector<std::string>{"Main_1.mesh"}));
  auto loaded = load_with_imports(main, out);
  ASSERT_TRUE(loaded) << loaded.error().message();
  // Real lives in the main scene, so finding it in the first scene after loading shows that the
  // import did not replace that scene.
  EXPECT_NE(find(loaded->document.scenes[0].objects, "Real"), nullptr);
}

// One prefab has a blank in its file name, the other a name that is not UTF-8. Both must survive
// being written, imported and loaded.
TEST(UnityImportSafety, NamesWithBlanksAndNonUtf8Stems) {
  const common::testing::TestDir scratch("dovr-unity-blanks");
  const fs::path base = scratch.path();
  const fs::path root = base / "Assets";
  write_file(root / "Tree 01.prefab", kHead + game_object(1, "Tree") + transform(2, 1));
  write_file(root / "Tree 01.prefab.meta", meta("treeguid"));
  write_file(root / "\xff\xfe.prefab", kHead + game_object(1, "Odd") + transform(2, 1));
  write_file(root / "\xff\xfe.prefab.meta", meta("oddguid"));
  write_file(root / "Scene.unity", kHead + instance(1, "treeguid") + instance(2, "oddguid"));
  const fs::path out = base / "out";
  fs::create_directories(out);
  const Document main = document(from_unity_to_dir(root / "Scene.unity", out));
  // The second file can be opened, but its stem cannot serve as text, so the guid names the
  // definition.
  EXPECT_EQ(files_in(out), (std::vector<std::string>{"Tree 01.mesh", "oddguid.mesh"}));
  auto back = Document::parse(main.to_string());
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_EQ(back->imports.size(), 2u);
  EXPECT_EQ(back->imports[0], (Import{"Tree 01.mesh", "Tree 01"}));
  EXPECT_EQ(back->imports[1], (Import{"oddguid.mesh", "oddguid"}));
  EXPECT_EQ(names_of(back->scenes[0]), (std::vector<std::string>{"Tree 01_1", "oddguid_1"}));
  auto tree = Document::parse(slurp(out / "Tree 01.mesh"));
  ASSERT_TRUE(tree) << tree.error().message();
  EXPECT_EQ(tree->scenes[0].name, "Tree 01");
  // The root's source tag holds no text that is not UTF-8.
  auto odd = Document::parse(slurp(out / "oddguid.mesh"));
  ASSERT_TRUE(odd) << odd.error().message();
  // The tag is still there and marks the root, with an empty value in place of the path.
  EXPECT_TRUE(odd->scenes[0].objects[0].has_tag("source"));
  const Document whole = document(from_unity_file(root / "Scene.unity"));
  ASSERT_EQ(whole.scenes.size(), 3u);
  // Index 0 is the main scene and index 1 is "Tree 01".
  EXPECT_EQ(whole.scenes[2].name, "oddguid");
  EXPECT_EQ(whole.scenes[2].objects[0].tags, (std::vector<Tag>{{"source", ""}}));
  auto loaded = load_with_imports(main, out);
  ASSERT_TRUE(loaded) << loaded.error().message();
}

}  // namespace
}  // namespace unity_import_test
}  // namespace mesh
