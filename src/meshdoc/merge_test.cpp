/*
 * Checks how an imported document is combined with the one that imports it, from the loader down
 * to single objects and raw lines. The importing side wins: its entries keep their names,
 * colliding imported ones take the alias as prefix, and an `@override` object patches the imported
 * object of the same name. The tests go through `resolve_imports_with_strictness`,
 * `merge_first_wins`, `apply_overrides` and the text helpers in turn, so a failure in a later test
 * often explains one in the first.
 */
#include <map>

#include <gtest/gtest.h>

#include "meshdoc/sections.h"

namespace mesh {
namespace merge_test {
namespace {

// Returns the first match, pointing into `scene`, so the pointer lasts only as long as its object
// list is unchanged.
const Object* find(const Scene& scene, std::string_view name) {
  for (const Object& o : scene.objects) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

// main.mesh imports lib/parts.mesh as lib through the data-file import loader, with an
// in-memory source that rebases the imported text's paths first.
TEST(ImportMerging, AliasedImportThroughTheDataFileLoader) {
  const std::map<std::string, std::string> files{
      {"lib/parts.mesh",
       "# Meshes\n\n## door\nv 0 0 0\n\n## hinge\n@geometry parts/hinge.ply\n\n"
       "# Textures\n\nwood parts/wood.png\nmetal std:metal\n\n"
       "# Scenes\n\n## main\n@object a\n@mesh door\n@instance door\n@object b\n@at 1 1 1\n@material old\n"
       "@tag keep me\n\n## door\n@object panel\n"},
  };
  const std::string main_text =
      "@import lib/parts.mesh as lib\n\n# Meshes\n\n## door\nv 9 9 9\n\n"
      "# Scenes\n\n## main\n@object b\n@override\n@material new\n@object c\n\n## door\n@object frame\n";
  auto parsed = sections::parse_sections(main_text);
  ASSERT_TRUE(parsed) << parsed.error().message();
  std::vector<std::string> asked;
  // Plays the file system: it records each requested path, gives nothing for an unknown one, and
  // rebases the text because the paths in it are relative to the imported file.
  auto source = [&](const std::string& path, bool) -> std::optional<std::string> {
    asked.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return sections::rebase_import_paths(it->second, path, std::nullopt);
  };
  auto resolved = parsed->resolve_imports_with_strictness(std::nullopt, false, false, source);
  ASSERT_TRUE(resolved) << resolved.error().message();
  EXPECT_EQ(asked, (std::vector<std::string>{"lib/parts.mesh"}));
  // The imports were merged into `parsed` in place, and its sections are moved out here, so they
  // must not be read afterwards.
  auto doc = sections::document_from_parsed(std::move(parsed->sections), parsed->meta);
  ASSERT_TRUE(doc) << doc.error().message();

  // The importing `door` comes first and keeps its name, the imported one becomes `lib::door`, and
  // the imported `hinge` is third.
  ASSERT_EQ(doc->meshes.size(), 3u);
  EXPECT_EQ(doc->meshes[0].name, "door");
  EXPECT_EQ(doc->meshes[0].data.vertices[0], (Vec3{9, 9, 9}));
  EXPECT_EQ(doc->meshes[1].name, "lib::door");
  EXPECT_EQ(doc->meshes[2].data.geometry, "lib/parts/hinge.ply");
  ASSERT_EQ(doc->textures.size(), 2u);
  EXPECT_EQ(doc->textures[0].path, "lib/parts/wood.png");
  // The `std:` path is left alone, while `parts/wood.png` gained the `lib/` directory.
  EXPECT_EQ(doc->textures[1].path, "std:metal");

  // Scenes: the imported "door" scene collides and takes the alias; "main" collides too
  // and is renamed, so the importing "main" keeps its own objects.
  ASSERT_EQ(doc->scenes.size(), 4u);
  EXPECT_EQ(doc->scenes[0].name, "main");
  EXPECT_EQ(doc->scenes[2].name, "lib::main");
  const Scene& imported = doc->scenes[2];
  const Object* a = find(imported, "a");
  ASSERT_NE(a, nullptr);
  // The instance reference follows the imported scene to its new name.
  EXPECT_EQ(a->instance, "lib::door");
  EXPECT_EQ(a->mesh, "door");
  EXPECT_EQ(doc->scenes[3].name, "lib::door");
}

TEST(ImportMerging, ScenesMergeObjectsAndOverridesPatch) {
  auto imported = sections::parse_sections(
      "# Scenes\n\n## main\n@object a\n@object b\n@at 1 2 3\n@material old\n@tag Keep x\n@tag role a\n"
      "@weight smile 0.25\n@instance inst\n@slot o 1 m was n\nv 0 0 0\n\n## empty\n@object x\n\n"
      "# Objects\n\n## legacy\n@at 5 5 5\n@material stone\n");
  // `@override` makes `b` a patch, and also lets it carry `@slot ... was ...` lines without an
  // `@instance` of its own.
  auto present = sections::parse_sections(
      "# Scenes\n\n## main\n@object b\n@override\n@material new\n@tag ROLE b\n@weight smile 1 @stage build\n"
      "@weight frown 0.5\n@slot o 1 q was r\n@slot o 2 s was t\n@object c\n\n## empty\n\n"
      "# Objects\n\n## legacy\n@override\n@scale 2\n");
  ASSERT_TRUE(imported && present);
  // The receiver is the importing side and has priority; the argument is consumed.
  present->sections.merge_first_wins(std::move(imported->sections));
  const auto& scenes = present->sections.scenes.items;
  ASSERT_EQ(scenes.size(), 2u);
  const auto& main = scenes[0].value.objects;
  // Imported objects come first, `b` is patched in its place, and `c`, which exists only here,
  // goes last.
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0].name, "a");
  EXPECT_EQ(main[1].name, "b");
  EXPECT_EQ(main[2].name, "c");
  const Object& b = main[1];
  EXPECT_FALSE(b.is_override);  // the base keeps its own flags and geometry
  EXPECT_EQ(b.vertices.size(), 1u);
  EXPECT_EQ(b.material, "new");
  EXPECT_EQ(b.transform.translation, (Vec3{1, 2, 3}));
  // Tag keys match without regard to case: `ROLE b` replaces `role a` and brings its own spelling.
  ASSERT_EQ(b.tags.size(), 2u);
  EXPECT_EQ(b.tags[0].key, "Keep");
  EXPECT_EQ(b.tags[1], (Tag{"ROLE", "b"}));
  // `smile` is replaced together with its stage, and `frown` has no counterpart, so it is
  // appended.
  ASSERT_EQ(b.morph_weights.size(), 2u);
  EXPECT_EQ(b.morph_weights[0], (MorphWeight{"smile", 1, EvaluationStage::Build}));
  EXPECT_EQ(b.morph_weights[1].target, "frown");
  // Slot overrides match on object and index, so `o 1` is replaced and `o 2` is added.
  ASSERT_EQ(b.slot_overrides.size(), 2u);
  EXPECT_EQ(b.slot_overrides[0], (SlotOverride{"o", 1, "q", "r"}));
  EXPECT_TRUE(scenes[1].value.objects.empty());  // a present scene without objects stays empty
  const auto& legacy = present->sections.objects.items;
  ASSERT_EQ(legacy.size(), 1u);
  EXPECT_EQ(legacy[0].value.object.transform.scale, (Vec3{2, 2, 2}));
  EXPECT_EQ(legacy[0].value.object.transform.translation, (Vec3{5, 5, 5}));
  EXPECT_EQ(legacy[0].value.object.material, "stone");
}

// The base sets fields that the patch leaves at their defaults, so a default copied over by
// mistake would show. Translation and rotation are patched separately.
TEST(ImportMerging, PatchingCopiesOnlyWhatIsSet) {
  Object base;
  base.name = "base";
  base.transform.translation = {1, 1, 1};
  base.parent = "p";
  base.joints = {"j"};
  base.shade = Shade{Shade::Kind::Smooth, 0};
  Object patch;
  patch.name = "patch";
  patch.is_override = true;
  patch.transform.rotation = Rotor{0, 1, 0, 0};
  patch.pose = Rotor{0, 0, 1, 0};
  patch.shape = Shape{ShapeKind{ShapeKind::Sphere{1}}, 0.1f};
  patch.instance = "s";
  patch.anchor = "hand";
  patch.uv_box = 3;
  patch.skin_weights.resize(2);
  imports::apply_overrides(base, patch);
  EXPECT_EQ(base.name, "base");
  EXPECT_FALSE(base.is_override);
  EXPECT_EQ(base.transform.translation, (Vec3{1, 1, 1}));
  EXPECT_EQ(base.transform.rotation, (Rotor{0, 1, 0, 0}));
  EXPECT_EQ(base.pose, (Rotor{0, 0, 1, 0}));
  EXPECT_EQ(base.parent, "p");
  EXPECT_EQ(base.joints, (std::vector<std::string>{"j"}));
  EXPECT_EQ(base.shade.kind, Shade::Kind::Smooth);
  EXPECT_EQ(base.instance, "s");
  EXPECT_EQ(base.anchor, "hand");
  EXPECT_EQ(base.uv_box, 3.0f);
  EXPECT_EQ(base.skin_weights.size(), 2u);
  EXPECT_TRUE(base.shape);
  patch = Object{};
  // One component that differs from zero is enough for the translation to count as set, even when
  // it is NaN.
  patch.transform.translation = {0, NAN, 0};
  imports::apply_overrides(base, patch);
  // NaN does not compare equal to itself, so EXPECT_EQ on the vector would fail.
  EXPECT_TRUE(std::isnan(base.transform.translation[1]));
}

TEST(ImportMerging, PathsDuplicatesAndFirstLines) {
  const std::string text =
      "# Meshes\n\n## m\n@geometry parts/a.ply\n  @geometry \"std:cube\"\n@geometry /abs/b.ply\n@geometry\n\n"
      "# Textures\n\nwood wood.png\nsky \"sky box.png\"\n\r\n# Scenes\n\n## s\n@object o\n@geometry x.ply\n"
      "  v 0 0 0\n";
  // The importing file has no directory part, so the text comes back unchanged, line endings
  // included.
  EXPECT_EQ(sections::rebase_import_paths(text, "a.mesh", std::nullopt), text);
  const std::string rebased = sections::rebase_import_paths(text, "base/lib/a.mesh", std::string("base"));
  // With `base` removed, the directory is `lib`. It is put before relative paths, inside the
  // quotes if there are any; `std:` and absolute paths stay, and so does a bare `@geometry`. The
  // `\r\n` line becomes `\n`.
  EXPECT_EQ(rebased,
            "# Meshes\n\n## m\n@geometry lib/parts/a.ply\n  @geometry \"std:cube\"\n@geometry /abs/b.ply\n@geometry\n\n"
            "# Textures\n\nwood lib/wood.png\nsky \"lib/sky box.png\"\n\n# Scenes\n\n## s\n@object o\n"
            "@geometry lib/x.ply\n  v 0 0 0\n");
  // The file lies outside `base`, so its full directory is used.
  EXPECT_EQ(sections::rebase_import_paths("@geometry a.ply", "other/lib/a.mesh", std::string("base")),
            "@geometry other/lib/a.ply\n");

  const std::vector<std::string> ok{"wood a.png", "", "stone b.png"};
  EXPECT_TRUE(sections::reject_duplicate_texture_names(ok));
  // Repeating a name is an error even when both paths are the same after unquoting.
  const std::vector<std::string> twice{"wood a.png", "wood \"a.png\""};
  EXPECT_EQ(sections::reject_duplicate_texture_names(twice).error().message(),
            "line 0: texture `wood` is declared twice across an import, as `a.png` and `a.png`; a texture name is "
            "shared by naming one declaration, not by redeclaring it");

  std::vector<std::string> lines{"planks #fff", "", "glass alpha blend", "  planks #000", "\"glass\" x.png", "  "};
  // Names are compared without indentation or quotes, so `  planks` and `"glass"` are dropped as
  // repeats. Blank lines stay.
  sections::keep_first_per_name(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"planks #fff", "", "glass alpha blend", "  "}));
}

}  // namespace
}  // namespace merge_test
}  // namespace mesh
