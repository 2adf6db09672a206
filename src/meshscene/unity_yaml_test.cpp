/*
 * Pins how Unity scene text becomes records keyed by file id, and how single values are read out
 * of its lines. The document tests pass whole inputs to `parse` through `parsed`, or through
 * `parse_error` where a refusal is expected, and then look into the maps of the result.
 * ValueReaders and Scalars skip `parse` and call the line and value readers directly. The inputs
 * are inline strings, except for the line ending test, which reads a scene from the test assets.
 */
#include <gtest/gtest.h>

#include "meshscene/unity_test_util.h"
#include "meshscene/unity_yaml.h"

namespace mesh::unity {
namespace unity_yaml_test {
namespace {

// ADD_FAILURE marks the test as failed without ending it, so the caller carries on with an empty
// `Parsed`.
Parsed parsed(std::string_view text) {
  auto r = parse(text);
  if (!r) {
    ADD_FAILURE() << r.error().message();
    return {};
  }
  return std::move(*r);
}

// Success comes back as "ok", so one EXPECT_EQ covers both outcomes and an input accepted by
// mistake shows up in the failure output.
std::string parse_error(std::string_view text) {
  auto r = parse(text);
  return r ? "ok" : r.error().message();
}

TEST(UnityYaml, HeadersAndDocuments) {
  // Content before the first `--- ` header belongs to no document, so even a complete GameObject
  // block leaves `order` empty.
  EXPECT_TRUE(parsed("%YAML 1.1\nGameObject:\n  m_Name: x\n").order.empty());
  EXPECT_TRUE(parsed("").order.empty());

  // The headers cover a negative id, a word after the id, a trailing tab and an explicit plus
  // sign. Document 5 has a valid header but no line under it, so it is missing from `order`; 13
  // has only its type line and is listed.
  const Parsed p = parsed(
      "%YAML 1.1\n%TAG !u! tag:unity3d.com,2011:\n--- !u!1 &-7 stripped\nGameObject:\n  m_Name: a\n"
      "--- !u!1 &12\t\nGameObject:\n  m_Name: b\n---\n--- !u!1 &+5\n--- !u!1 &13\nGameObject:\n");
  EXPECT_EQ(p.order, (std::vector<FileId>{-7, 12, 13}));
  EXPECT_EQ(p.game_objects.at(-7).name, "a");
  // "---" alone is an ordinary line of the document it stands in.
  EXPECT_EQ(p.game_objects.at(12).name, "b");
  // Without `m_Name` the name is empty; the object is still listed.
  EXPECT_EQ(p.game_objects.at(13).name, "");

  // The message quotes the header without its leading dashes. An id needs the `&`, at least one
  // digit and nothing glued to its end.
  EXPECT_EQ(parse_error("--- !u!1 12\nGameObject:\n"), "malformed Unity document header: `!u!1 12`");
  EXPECT_EQ(parse_error("--- \n"), "malformed Unity document header: ``");
  EXPECT_EQ(parse_error("--- !u!1 &\n"), "malformed Unity document header: `!u!1 &`");
  // Twenty nines are more than a 64-bit id can hold, which is refused instead of wrapped or
  // clamped.
  EXPECT_EQ(parse_error("--- !u!1 &99999999999999999999\n"),
            "malformed Unity document header: `!u!1 &99999999999999999999`");
  EXPECT_EQ(parse_error("--- !u!1 &1x\n"), "malformed Unity document header: `!u!1 &1x`");
}

TEST(UnityYaml, LineFeedsAndCarriageReturnsGiveTheSameRecords) {
  const std::string lf = unity_testing::slurp(unity_testing::assets() / "Scenes/Main.unity");
  // Two empty parses would compare equal below, so a fixture that reads as empty stops the test
  // here.
  ASSERT_FALSE(lf.empty());
  const Parsed a = parsed(lf);
  const Parsed b = parsed(unity_testing::crlf(lf));
  EXPECT_EQ(a.order, b.order);
  EXPECT_EQ(a.game_objects, b.game_objects);
  EXPECT_EQ(a.transforms, b.transforms);
  EXPECT_EQ(a.object_transforms, b.object_transforms);
  EXPECT_EQ(a.materials, b.materials);
  EXPECT_EQ(a.meshes, b.meshes);
  EXPECT_EQ(a.prefab_instances, b.prefab_instances);
  // The comparisons above would also hold if both parses dropped the same records; the fixed count
  // rules that out.
  EXPECT_EQ(a.order.size(), 4u);
}

TEST(UnityYaml, GameObjectTags) {
  const Parsed p = parsed(
      "--- !u!1 &1\nGameObject:\n  m_TagString: Untagged\n--- !u!1 &2\nGameObject:\n  m_TagString: \"\"\n"
      "--- !u!1 &3\nGameObject:\n  m_TagString: Player\n--- !u!1 &4\nGameObject:\n  m_Name: 'It''s'\n");
  // `Untagged` and a missing `m_TagString` both mean no tag, while an explicitly empty string is
  // kept as an empty tag.
  EXPECT_EQ(p.game_objects.at(1).tag, std::nullopt);
  EXPECT_EQ(p.game_objects.at(2).tag, "");
  EXPECT_EQ(p.game_objects.at(3).tag, "Player");
  EXPECT_EQ(p.game_objects.at(4).tag, std::nullopt);
  EXPECT_EQ(p.game_objects.at(4).name, "It's");
}

TEST(UnityYaml, TransformsInDocumentAxes) {
  const Parsed p = parsed(
      "--- !u!4 &10\nTransform:\n  m_GameObject: {fileID: 1}\n  m_LocalRotation: {x: 0, y: 0, z: 0, w: 1}\n"
      "  m_LocalPosition: {x: 1, y: 2, z: 3}\n  m_LocalScale: {x: 2, y: 4}\n  m_Father: {fileID: 7}\n"
      "--- !u!224 &11\nRectTransform:\n  m_GameObject: {fileID: nope}\n  m_PrefabInstance: {fileID: 9}\n"
      "  m_LocalRotation: {x: 0, y: 0, z: 0, w: 0}\n"
      "--- !u!4 &12\nTransform:\n  m_GameObject: {fileID: 3}\n  m_LocalRotation: {x: 1, y: 2, z: 3, w: 4}\n");
  const TransformRecord& t = p.transforms.at(10);
  EXPECT_EQ(t.transform.rotation, Rotor::identity());
  // Document axes swap Unity's y and z, so the position (1, 2, 3) is stored as (1, 3, 2).
  EXPECT_EQ(t.transform.translation, (Vec3{1, 3, 2}));
  // The missing z stays 1 and lands in the second document component.
  EXPECT_EQ(t.transform.scale, (Vec3{2, 1, 4}));
  EXPECT_EQ(t.father, 7);
  // `object_transforms` leads from the game object's id to the id of its transform document, here
  // from 1 to 10.
  EXPECT_EQ(p.object_transforms.at(1), 10);

  const TransformRecord& r = p.transforms.at(11);
  EXPECT_EQ(r.prefab_instance, 9);
  // A missing `m_Father` reads as 0, the same value as an explicit reference to nothing.
  EXPECT_EQ(r.father, 0);
  EXPECT_EQ(r.transform, Transform{});  // an all-zero quaternion is the identity
  EXPECT_EQ(p.object_transforms.at(0), 11);  // an unparseable m_GameObject counts as 0

  const Rotor q = p.transforms.at(12).transform.rotation;
  // The quaternion (1, 2, 3, 4) has squared length 1 + 4 + 9 + 16 = 30, so the stored rotor is
  // normalized. Through the axis swap, y goes negated into `xy`, z into `xz` and x negated into
  // `yz`.
  const float n = std::sqrt(30.0f);
  EXPECT_FLOAT_EQ(q.scalar, 4 / n);
  EXPECT_FLOAT_EQ(q.xy, -2 / n);
  EXPECT_FLOAT_EQ(q.xz, 3 / n);
  EXPECT_FLOAT_EQ(q.yz, -1 / n);
}

TEST(UnityYaml, MeshesAndMaterials) {
  const Parsed p = parsed(
      "--- !u!33 &1\nMeshFilter:\n  m_GameObject: {fileID: 10}\n  m_Mesh: {fileID: 4300000, guid: aa, type: 3}\n"
      "--- !u!33 &2\nMeshFilter:\n  m_GameObject: {fileID: 11}\n  m_Mesh: {fileID: x, guid: bb, type: 3}\n"
      "--- !u!33 &3\nMeshFilter:\n  m_GameObject: {fileID: 12}\n  m_Mesh: {fileID: 0}\n"
      "--- !u!23 &4\nMeshRenderer:\n  m_GameObject: {fileID: 10}\n  m_Materials:\n"
      "  - {fileID: 2100000, guid: m1, type: 2}\n  - {fileID: 2100000, guid: m2, type: 2}\n"
      "--- !u!23 &5\nMeshRenderer:\n  m_GameObject: {fileID: 11}\n  m_Materials: []\n"
      "--- !u!23 &6\nMeshRenderer:\n  m_GameObject: {fileID: 12}\n  m_Materials:\n  - plain\n"
      "--- !u!137 &7\nSkinnedMeshRenderer:\n  m_GameObject: {fileID: 13}\n  m_Materials:\n"
      "  - {fileID: 2100000, guid: m3, type: 2}\n"
      "--- !u!23 &8\nMeshRenderer:\n  m_Materials:\n  - {fileID: 2100000, guid: m4, type: 2}\n");
  EXPECT_EQ(p.meshes.at(10), (MeshReference{"aa", 4300000}));
  // An unreadable fileID becomes 0 but does not cost the reference its guid. Without a guid, as
  // for object 12, no mesh is recorded.
  EXPECT_EQ(p.meshes.at(11), (MeshReference{"bb", 0}));
  EXPECT_FALSE(p.meshes.contains(12));
  // Only the first list entry counts, so m2 is dropped. An empty list, or a first item that is no
  // reference, records nothing.
  EXPECT_EQ(p.materials.at(10), "m1");
  EXPECT_FALSE(p.materials.contains(11));
  EXPECT_FALSE(p.materials.contains(12));
  EXPECT_EQ(p.materials.at(13), "m3");  // no mesh does not prevent the material
  EXPECT_FALSE(p.meshes.contains(13));
  EXPECT_EQ(p.materials.size(), 2u);  // the renderer without m_GameObject records nothing
}

TEST(UnityYaml, PrefabInstances) {
  const Parsed p = parsed(
      "--- !u!1001 &50\nPrefabInstance:\n  m_Modification:\n    m_TransformParent: {fileID: 400}\n"
      "    m_Modifications:\n"
      "    - target: {fileID: 8, guid: g, type: 3}\n      propertyPath: m_Name\n      value: 'Big ''Box'''\n"
      "    - target: {fileID: 9, guid: g, type: 3}\n      propertyPath: m_LocalPosition.x\n      value: 1\n"
      "    - target: {fileID: 9, guid: g, type: 3}\n      propertyPath: m_LocalPosition.y\n      value: 2\n"
      "    - target: {fileID: 9, guid: g, type: 3}\n      propertyPath: m_LocalPosition.x\n      value: 5\n"
      "    - target: {fileID: 9, guid: g, type: 3}\n      propertyPath: m_LocalScale.z\n      value: bad\n"
      "    - target: {fileID: 7, guid: g, type: 3}\n      propertyPath: m_LocalPosition.z\n      value: 9\n"
      "      value: 10\n"
      "  m_SourcePrefab: {fileID: 100100000, guid: g, type: 3}\n"
      "--- !u!1001 &51\nPrefabInstance:\n  m_Modification:\n    m_Modifications: []\n"
      "--- !u!1001 &52\nPrefabInstance:\n  m_SourcePrefab: {fileID: 100100000, guid:  h , type: 3}\n");
  // Instance 51 names no source prefab and is left out of `order`; 52 has a source but no
  // modifications and stays.
  EXPECT_EQ(p.order, (std::vector<FileId>{50, 52}));
  const PrefabInstanceRecord& r = p.prefab_instances.at(50);
  EXPECT_EQ(r.source, "g");
  EXPECT_EQ(r.parent, 400);
  // The name comes from target 8 although the transform comes from target 9, so a name override
  // need not sit on the chosen root target.
  EXPECT_EQ(r.name, "Big 'Box'");
  // Target 9 comes first with m_LocalPosition.x; the later value for the same path wins.
  EXPECT_EQ(r.transform.translation, (Vec3{5, 0, 2}));
  // The unreadable value `bad` for `m_LocalScale.z` leaves that component at 1.
  EXPECT_EQ(r.transform.scale, (Vec3{1, 1, 1}));
  EXPECT_EQ(p.prefab_instances.at(52).source, "h");
  EXPECT_EQ(p.prefab_instances.at(52).transform, Transform{});

  // m_RootOrder picks the root target before m_LocalPosition.x does.
  const Parsed q = parsed(
      "--- !u!1001 &1\nPrefabInstance:\n    m_Modifications:\n"
      "    - target: {fileID: 3}\n      propertyPath: m_LocalPosition.x\n      value: 1\n"
      "    - target: {fileID: 4}\n      propertyPath: m_LocalPosition.x\n      value: 2\n"
      "    - target: {fileID: 4}\n      propertyPath: m_RootOrder\n      value: 0\n"
      "  m_SourcePrefab: {guid: s}\n");
  // Target 3 has the earlier position override, but the root order entry belongs to target 4, so x
  // is 2 and not 1.
  EXPECT_EQ(q.prefab_instances.at(1).transform.translation, (Vec3{2, 0, 0}));
}

TEST(UnityYaml, ValueReaders) {
  // Only the last line is a match: the others fail on deeper indentation, a tab, a longer key and
  // letter case. The value is trimmed at both ends.
  const std::vector<std::string_view> lines = {"    m_Name: nested", "\tm_Name: tab", "  m_NameX: longer",
                                                "  m_name: case", "  m_Name:  top  "};
  EXPECT_EQ(field(lines, "m_Name"), "top");
  EXPECT_EQ(field(std::span(lines).first(4), "m_Name"), std::nullopt);

  // Values end at the comma and are trimmed. The first of two equal keys wins, an entry without a
  // colon is no match, and text without braces is not searched.
  EXPECT_EQ(flow_value(" {fileID: 1, guid: ab , type: 3} ", "guid"), "ab");
  EXPECT_EQ(flow_value("{a: 1, a: 2}", "a"), "1");
  EXPECT_EQ(flow_value("{a 1, b: 2}", "a"), std::nullopt);
  EXPECT_EQ(flow_value("fileID: 1", "fileID"), std::nullopt);
  EXPECT_EQ(flow_value("{}", "a"), std::nullopt);

  struct Case {
    std::string_view text;
    std::optional<FileId> id;
  };
  // The whole value has to be one signed integer. Both ends of the 64-bit range are accepted and
  // one past the upper end is not.
  const Case refs[] = {{"{fileID: 12}", 12},
                       {"{fileID: -12}", -12},
                       {"{fileID: +3}", 3},
                       {"{fileID: -}", std::nullopt},
                       {"{fileID: }", std::nullopt},
                       {"{fileID: 9223372036854775807}", INT64_MAX},
                       {"{fileID: -9223372036854775808}", INT64_MIN},
                       {"{fileID: 9223372036854775808}", std::nullopt},
                       {"{fileID: 1.5}", std::nullopt}};
  for (const Case& c : refs) EXPECT_EQ(reference(c.text), c.id) << c.text;

  // `file_id_in` searches a whole line, with or without braces, and takes the first id. `1-2`
  // yields nothing, since the number must end cleanly.
  const Case lines_in[] = {{"m_TransformParent: {fileID: 400}", 400},
                           {"- target: {fileID: -55, guid: x}", -55},
                           {"fileID:  7 fileID: 8", 7},
                           {"fileID:1-2", std::nullopt},
                           {"fileID: x", std::nullopt},
                           {"no id", std::nullopt}};
  for (const Case& c : lines_in) EXPECT_EQ(file_id_in(c.text), c.id) << c.text;

  // Each component falls back on its own: the unreadable y keeps the default 8 while x and z are
  // replaced. Infinity and NaN are accepted as numbers.
  EXPECT_EQ(vector3("{x: 1, y: nope, z: inf}", {7, 8, 9}), (std::array<float, 3>{1, 8, INFINITY}));
  EXPECT_TRUE(std::isnan(vector3("{x: NaN}", {0, 0, 0})[0]));

  const std::vector<std::string_view> materials = {"  m_Materials:", "  - {guid: a}"};
  EXPECT_EQ(first_list_item(materials), "{guid: a}");
  EXPECT_EQ(first_list_item(std::span(materials).first(1)), std::nullopt);
  // The item has to stand at the same indentation as its key, so two extra spaces hide it from
  // `first_list_item`.
  const std::vector<std::string_view> indented = {"  m_Materials:", "    - {guid: a}"};
  EXPECT_EQ(first_list_item(indented), std::nullopt);
}

TEST(UnityYaml, Scalars) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  plain text  ", "plain text"},
      {"", ""},
      {"'It''s'", "It's"},
      {"\"a\\tb\"", "a\tb"},
      {"\"\\n\\r\\0\"", std::string_view("\n\r\0", 3)},
      {"\"caf\\u00e9\"", "caf\xc3\xa9"},
      {"\"\\x41\\U0001F600\"", "A\xf0\x9f\x98\x80"},
      {"\"\\uzzzz\"", "\\uzzzz"},
      {"\"\\ud800\"", "\\ud800"},
      {"\"\\u4\"", "\x04"},  // fewer characters at the end
      {"\"\\u\"", "\\u"},
      {"\"\\u+0041\"", "\x04" "1"},
      {"\"\\x+4\"", "\x04"},
      {"\"q\\\"q\\\\\"", "q\"q\\"},
      {"\"end\\\"", "end\\"},  // a last backslash stays
      {"\"end\\\\\"", "end\\"},
      {"\"", "\""},
      {"'", "'"},
      {"\"\"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(scalar(in), want) << in;
}

}  // namespace
}  // namespace unity_yaml_test
}  // namespace mesh::unity
