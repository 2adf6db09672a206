/*
 * Checks how material text is read into a UnityMaterial, how a child material is merged with its
 * parent, and how model metadata yields import scales, placements, class ids and file ids. Short
 * strings written in place each probe a few rules, while the Wood and Barrel fixtures run the same
 * readers on whole files. The material() helper records a parse error as a test failure and
 * carries on with an empty material, so expectations that fail after such a message may only be
 * its consequence.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "meshscene/unity_material.h"
#include "meshscene/unity_test_util.h"

namespace mesh {
namespace unity_materials_test {
namespace {

UnityMaterial material(std::string_view text) {
  auto r = UnityMaterial::parse(text);
  if (!r) {
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and an empty
    // material is returned.
    ADD_FAILURE() << r.error().message();
    return {};
  }
  return std::move(*r);
}

TEST(UnityMaterials, TheFixtureMaterial) {
  const std::string text = unity_testing::slurp(unity_testing::assets() / "Materials/Wood.mat");
  const UnityMaterial m = material(text);
  // Line ends must not affect the result: a carriage return left on any name, guid or keyword
  // would make the two materials differ.
  EXPECT_EQ(m, material(unity_testing::crlf(text)));
  EXPECT_EQ(m.name, "Wood");
  EXPECT_EQ(m.shader, "0000000000000000f000000000000000");
  EXPECT_EQ(m.parent, std::nullopt);
  EXPECT_EQ(m.keywords, (std::vector<std::string>{"_NORMALMAP"}));
  ASSERT_EQ(m.textures.size(), 2u);
  const TextureSlot* main = m.texture("_MainTex");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(*main, (TextureSlot{"5f3e7a90b1c2d3e4f5a6b7c8d9e0f1a2", {2, 3}, {0.5f, 0}}));
  EXPECT_EQ(m.float_value("_Mode"), 2.0f);
  EXPECT_EQ(m.float_value("_Glossiness"), 0.5f);
  EXPECT_EQ(m.float_value("_Missing"), std::nullopt);
  EXPECT_EQ(m.color("_Color"), (std::array<float, 4>{0.8f, 0.6f, 0.4f, 1}));
  EXPECT_TRUE(m.has_keyword("_NORMALMAP"));
  EXPECT_FALSE(m.has_keyword("_normalmap"));
}

// The first document has another class, so its m_Name must not be taken. Keywords from the
// space-separated line and from the valid list are joined in file order, and the invalid list is
// left out.
TEST(UnityMaterials, SectionsAndLines) {
  const UnityMaterial m = material(
      "%YAML 1.1\n--- !u!114 &1\nMonoBehaviour:\n  m_Name: Other\n--- !u!21 &2\nMaterial:\n"
      "  m_Name: \"Shiny\\tOne\"\n"
      "  m_ShaderKeywords: _EMISSION _NORMALMAP\n"
      "  m_ValidKeywords:\n  - _ALPHATEST_ON\n  m_InvalidKeywords:\n  - _IGNORED\n"
      "  m_Parent: {fileID: 2100000, guid: p1, type: 2}\n"
      "  m_SavedProperties:\n"
      "    m_TexEnvs:\n"
      "        m_Scale: {x: 9, y: 9}\n"  // before any slot: skipped
      "    - _MainTex:\n"
      "        m_Texture: {fileID: 2800000, guid: abc, type: 3}\n"
      "        m_Scale: {x: 2, y: 3}\n"
      "        m_Offset: {x: 0.5}\n"
      "    - _Detail:\n"
      "        m_Texture: {fileID: 0}\n"
      "    m_Ints: []\n"
      "        m_Scale: {y: 7}\n"  // still the texture section
      "    m_Ints:\n    - _Mode: 2\n    - _Glossiness: abc\n"
      "    m_Colors:\n    - _Color: {r: 1, g: 0, b: 0}\n    - _Tint: {r: 1, g: 0.5, b: 0.25, a: 1}\n");
  EXPECT_EQ(m.name, "Shiny\tOne");
  EXPECT_EQ(m.keywords, (std::vector<std::string>{"_EMISSION", "_NORMALMAP", "_ALPHATEST_ON"}));
  EXPECT_EQ(m.parent, "p1");
  ASSERT_EQ(m.textures.size(), 2u);
  EXPECT_EQ(m.textures[0], (std::pair<std::string, TextureSlot>{"_MainTex", {"abc", {2, 3}, {0.5f, 0}}}));
  // The fileID 0 texture has no guid. The late m_Scale still lands on this last slot because the
  // empty "m_Ints: []" does not end the texture section; it sets y to 7 and leaves x at its
  // default 1.
  EXPECT_EQ(m.textures[1], (std::pair<std::string, TextureSlot>{"_Detail", {std::nullopt, {1, 7}, {0, 0}}}));
  // _Glossiness is dropped, not stored as 0, because "abc" is no number.
  EXPECT_EQ(m.floats, (std::vector<std::pair<std::string, float>>{{"_Mode", 2.0f}}));
  // _Color lacks its a component, so the whole entry is dropped instead of being completed.
  EXPECT_EQ(m.colors, (std::vector<std::pair<std::string, std::array<float, 4>>>{{"_Tint", {1, 0.5f, 0.25f, 1}}}));

  auto none = UnityMaterial::parse("--- !u!1 &1\nGameObject:\n  m_Name: x\n");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no `Material:` document in the file");
}

// The child's own values win and the parent fills the gaps. The merged parent is the parent's
// parent, "grand", so repeated merging climbs the chain.
TEST(UnityMaterials, Inherit) {
  UnityMaterial parent;
  parent.shader = "s";
  parent.parent = "grand";
  parent.keywords = {"P"};
  parent.colors = {{"_Color", {0, 0, 1, 1}}, {"_Tint", {1, 1, 1, 1}}};
  parent.floats = {{"_A", 1}, {"_A", 2}};
  parent.textures = {{"_MainTex", TextureSlot{"t", {1, 1}, {0, 0}}}};
  UnityMaterial child;
  child.name = "child";
  child.parent = "parent";
  child.colors = {{"_Color", {1, 0, 0, 1}}};

  const UnityMaterial m = UnityMaterial::inherit(child, parent);
  EXPECT_EQ(m.name, "child");
  EXPECT_EQ(m.shader, "s");
  EXPECT_EQ(m.parent, "grand");
  EXPECT_EQ(m.keywords, (std::vector<std::string>{"P"}));
  EXPECT_EQ(m.color("_Color"), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(m.colors.size(), 2u);
  // The parent lists _A twice; the merge keeps the first, with value 1.
  EXPECT_EQ(m.floats, (std::vector<std::pair<std::string, float>>{{"_A", 1}}));
  EXPECT_EQ(m.textures.size(), 1u);

  // Keywords are not merged one by one: a child with any of its own replaces the parent's list, so
  // "P" disappears.
  child.keywords = {"C"};
  child.shader = "own";
  const UnityMaterial k = UnityMaterial::inherit(child, parent);
  EXPECT_EQ(k.keywords, (std::vector<std::string>{"C"}));
  EXPECT_EQ(k.shader, "own");
}

TEST(UnityMaterials, FlowFields) {
  EXPECT_EQ(unity::material::field("{r: 1, g: 0.5, b: 0.25, a: 1}", 'g'), 0.5f);
  EXPECT_EQ(unity::material::field("{r: 1}", 'g'), std::nullopt);
  EXPECT_EQ(unity::material::field("{x: bad, x: 2}", 'x'), std::nullopt);  // the first match decides
  // The whole trimmed key must match: "xx" is passed over and "x " counts as x.
  EXPECT_EQ(unity::material::field("{xx: 3, x : 4}", 'x'), 4.0f);
  EXPECT_EQ(unity::material::guid_of("{fileID: 2800000, guid: 5f3e7a, type: 3}"), "5f3e7a");
  EXPECT_EQ(unity::material::guid_of("{fileID: 2800000, guid: 5f3e7a}"), "5f3e7a");
  EXPECT_EQ(unity::material::guid_of("{fileID: 0}"), std::nullopt);
  // An empty guid counts as none, so callers need not test for an empty string.
  EXPECT_EQ(unity::material::guid_of("{guid: , type: 3}"), std::nullopt);
}

TEST(UnityMaterials, ModelImportSettings) {
  EXPECT_EQ(ModelImport::from_meta("ModelImporter:\n", 0.01f), (ModelImport{1.0f, 0.01f, true}));
  // Keys are found at any indentation and before a carriage return. The second argument comes back
  // unchanged as the file scale, even when use_file_scale is false.
  EXPECT_EQ(ModelImport::from_meta("  meshes:\n    globalScale: 2.5\r\n    useFileScale: 0\n", 1),
            (ModelImport{2.5f, 1, false}));
  // An unreadable value does not end the search: "x" is skipped and the later 3 is used, while the
  // flag, with no readable value, stays true.
  EXPECT_EQ(ModelImport::from_meta("useFileScale: yes\nglobalScale: x\nglobalScale: 3\n", 1),
            (ModelImport{3, 1, true}));
  EXPECT_EQ(ModelImport::from_meta("useFileScale: yes\nuseFileScale: 0\n", 1).use_file_scale, false);
  EXPECT_EQ(ModelImport::from_meta("useFileScale: NaN\n", 1).use_file_scale, true);
}

TEST(UnityMaterials, Placement) {
  using unity::placement::unity_face;
  using unity::placement::unity_local_transform;
  EXPECT_EQ(unity_face({0, 1, 2, 3}), (std::vector<uint32_t>{3, 2, 1, 0}));
  EXPECT_TRUE(unity_face({}).empty());

  UnityLocalTransform u;
  u.position = {1, 2, 3};
  u.scale = {4, 5, 6};
  const ModelImport import{2, 0.5f, true};
  const Transform keep = unity_local_transform(u, true, import);
  EXPECT_EQ(keep.rotation, Rotor::identity());
  EXPECT_EQ(keep.translation, (Vec3{-1, 2, 3}));
  EXPECT_EQ(keep.scale, (Vec3{4, 5, 6}));
  const float s = 0.70710677f;
  // With the file scale switched off the factor is 2, so (-1, 2, 3) becomes (-2, 4, 6), and the
  // quarter turn about X then gives (-2, 6, -4).
  const Transform turned = unity_local_transform(u, false, ModelImport{2, 0.5f, false});
  EXPECT_EQ(turned.rotation, (Rotor{s, 0, 0, s}));
  EXPECT_EQ(turned.translation, (Vec3{-2, 6, -4}));
  u.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
  // The quaternion x, y, z, w is reordered to w, z, -y, x. Its squared length is 0.95, so the
  // exact match also shows that it is not normalized.
  EXPECT_EQ(unity_local_transform(u, true, import).rotation, (Rotor{0.9f, 0.3f, -0.2f, 0.1f}));
  const Rotor r = unity_local_transform(u, false, import).rotation;
  // These components are products that may round differently, hence the tolerant comparison; s is
  // both sine and cosine of 45 degrees, half of the quarter turn.
  EXPECT_FLOAT_EQ(r.scalar, (0.9f - 0.1f) * s);
  EXPECT_FLOAT_EQ(r.xy, -(0.2f - 0.3f) * s);
  EXPECT_FLOAT_EQ(r.xz, -(0.2f + 0.3f) * s);
  EXPECT_FLOAT_EQ(r.yz, (0.1f + 0.9f) * s);
}

TEST(UnityMaterials, ModelTargets) {
  using unity::target::model_target;
  const UnityClass mesh_class = UnityClass::of(43);
  EXPECT_EQ(mesh_class.kind, UnityClassKind::Mesh);
  const std::string old_table =
      "ModelImporter:\n  fileIDToRecycleName:\n    100000: //RootNode\n    2100000: Mat\n    4300000: Cube\n"
      "  externalObjects: {}\n";
  EXPECT_EQ(model_target(old_table, 4300000), (ModelTarget{mesh_class, "Cube"}));
  // The class is the id divided by 100000, here 1. The name //RootNode stands for the model's root
  // and is reported as no name.
  EXPECT_EQ(model_target(old_table, 100000), (ModelTarget{UnityClass::of(1), std::nullopt}));
  EXPECT_EQ(model_target(old_table, 2100000), (ModelTarget{UnityClass::of(21), "Mat"}));
  EXPECT_EQ(model_target(old_table, 555), std::nullopt);

  const std::string new_table =
      "  internalIDToNameTable:\n  - first:\n      74: 1234\n    second: Take 001\n"
      "  - first:\n      1: 99\n    second: '//RootNode'\n";
  // In this table the class comes from the key, 74, and not from dividing the id 1234.
  EXPECT_EQ(model_target(new_table, 1234), (ModelTarget{UnityClass::of(74), "Take 001"}));
  EXPECT_EQ(model_target(new_table, 99), (ModelTarget{UnityClass::of(1), std::nullopt}));
  EXPECT_EQ(model_target(unity_testing::slurp(unity_testing::assets() / "Models/Barrel.fbx.meta"),
                         -5495902117074765545),
            (ModelTarget{mesh_class, "Barrel"}));

  // These two ids resolve even with no table at all.
  EXPECT_EQ(model_target("", -8679921383154817045), (ModelTarget{UnityClass::of(4), std::nullopt}));
  EXPECT_EQ(model_target("", 919132149155446097), (ModelTarget{UnityClass::of(1), std::nullopt}));
  EXPECT_EQ(UnityClass::of(7).kind, UnityClassKind::Other);
  EXPECT_EQ(UnityClass::of(7).id, 7u);
  // Class ids truncate; ids outside the class range give class 0.
  const std::pair<int64_t, uint32_t> classes[] = {
      {4300001, 43}, {-99999, 0}, {-100000, 0}, {(100000ll << 32) - 1, 4294967295u}, {100000ll << 32, 0}};
  // -99999 / 100000 truncates to 0, and -100000 gives -1, which is out of range. 100000 * 2^32
  // gives 2^32, one more than a 32-bit class id can hold, while the id just below it still gives
  // 4294967295.
  for (const auto& [id, class_id] : classes) {
    const std::string meta = "fileIDToRecycleName:\n  " + std::to_string(id) + ": n\n";
    EXPECT_EQ(model_target(meta, id), (ModelTarget{UnityClass::of(class_id), "n"})) << id;
  }
}

TEST(UnityMaterials, ModelFileIds) {
  // printf 'Type:Mesh->Cube0' | xxhsum -H1
  EXPECT_EQ(unity::file_id::model_file_id("Mesh", "Cube"), static_cast<int64_t>(0xb3baa2249f70f917ull));
  // Index 0 must agree with the plain call, and index 1 must lead to a different id for the same
  // type and name.
  EXPECT_EQ(unity::file_id::model_file_id_at("Mesh", "Cube", 0), unity::file_id::model_file_id("Mesh", "Cube"));
  EXPECT_NE(unity::file_id::model_file_id_at("Mesh", "Cube", 1), unity::file_id::model_file_id("Mesh", "Cube"));
}

}  // namespace
}  // namespace unity_materials_test
}  // namespace mesh
