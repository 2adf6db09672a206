/*
 * Pins down the edge cases of the document model's helpers: key matching and merge order for tags,
 * what counts as a pose, the order of rotor multiplication, the cube's winding and the normalising
 * quaternion conversion. Expected values are small enough to work out by hand, and the tests share
 * only the tag list builder.
 */
#include "meshdoc/model.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace mesh {
namespace model_test {
namespace {

std::vector<Tag> tags(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<Tag> out;
  // A null second pointer becomes a tag without a value, which is distinct from a tag with an
  // empty value.
  for (auto [k, v] : list) out.push_back(Tag{k, v ? std::optional<std::string>(v) : std::nullopt});
  return out;
}

TEST(Model, TagKeys) {
  const Tag color{"Color", std::nullopt};
  EXPECT_TRUE(color.matches("color"));
  EXPECT_FALSE(color.matches("Colour"));
  // The bytes are an accented E in UTF-8, upper and lower case; folding covers ASCII letters only,
  // so they differ.
  EXPECT_FALSE((Tag{"\xc3\x89", {}}).matches("\xc3\xa9"));
  EXPECT_TRUE((Tag{"", {}}).matches(""));
  EXPECT_FALSE((Tag{"", {}}).matches("a"));

  std::vector<Tag> target = tags({{"a", "1"}, {"B", "2"}});
  merge_tags(target, tags({{"b", "3"}, {"A", "4"}}));
  // "b" removes "B" and goes to the end, then "A" does the same to "a", so the result has the
  // incoming order and spelling.
  EXPECT_EQ(target, tags({{"b", "3"}, {"A", "4"}}));
  std::vector<Tag> empty;
  merge_tags(empty, tags({{"x", "1"}, {"X", "2"}}));
  EXPECT_EQ(empty, tags({{"X", "2"}}));
  std::vector<Tag> roles = tags({{"Role", "a"}});
  push_unique_tag(roles, Tag{"role", "b"});
  EXPECT_EQ(roles, tags({{"Role", "a"}}));

  Object o;
  EXPECT_EQ(o.tag("x"), nullptr);
  o.tags = tags({{"lod", "1"}, {"LOD", "2"}});
  ASSERT_NE(o.tag("Lod"), nullptr);
  EXPECT_EQ(o.tag("Lod")->value, "1");
  EXPECT_TRUE(o.has_tag("lod"));
}

TEST(Model, PoseAndStandardMesh) {
  Object o;
  EXPECT_FALSE(o.is_posed());
  EXPECT_EQ(o.posed_transform(), o.transform);
  // The negated identity is the same rotation, but the test is made on components, so it counts as
  // posed.
  o.pose = Rotor{-1, 0, 0, 0};
  EXPECT_TRUE(o.is_posed());
  o.pose = Rotor{1, std::numeric_limits<float>::quiet_NaN(), 0, 0};
  EXPECT_TRUE(o.is_posed());
  o.pose = Rotor{0, 1, 0, 0};
  o.transform.rotation = Rotor{0, 0, 0, 1};
  o.transform.translation = {1, 2, 3};
  const Transform t = o.posed_transform();
  // With yz = 1 on the left and xy = 1 on the right, only the a.yz * b.xy term survives, giving xz
  // = 1. Swapped operands would give xz = -1, so this line fixes the order.
  EXPECT_EQ(t.rotation, (Rotor{0, 0, 1, 0}));  // rotation * pose
  EXPECT_EQ(t.translation, o.transform.translation);

  EXPECT_FALSE(standard_mesh("cube"));
  EXPECT_FALSE(standard_mesh("Cube "));
  const auto cube = standard_mesh("Cube");
  ASSERT_TRUE(cube);
  ASSERT_EQ(cube->vertices.size(), 8u);
  EXPECT_EQ(cube->vertices[0], (Vec3{-1, -1, -1}));
  EXPECT_EQ(cube->vertices[7], (Vec3{1, 1, 1}));
  EXPECT_EQ(cube->vertices[4], (Vec3{1, -1, -1}));
  ASSERT_EQ(cube->faces.size(), 6u);
  // Each face's normal points away from the centre.
  for (const auto& f : cube->faces) {
    const auto& a = cube->vertices[f[0]];
    const auto& b = cube->vertices[f[1]];
    const auto& c = cube->vertices[f[2]];
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Vec3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    // Corners a and c are diagonal, so a + c is twice the face centre; its dot product with an
    // outward normal is positive for a cube around the origin.
    EXPECT_GT(n[0] * (a[0] + c[0]) + n[1] * (a[1] + c[1]) + n[2] * (a[2] + c[2]), 0.0f);
  }
}

TEST(Model, AxisConversion) {
  EXPECT_EQ(axes::convert_rotation({0, 0, 0, 1}), Rotor::identity());
  EXPECT_EQ(axes::convert_rotation({0, 0, 0, 2}), Rotor::identity());
  EXPECT_EQ(axes::convert_rotation({1, 0, 0, 0}), (Rotor{0, 0, 0, 1}));
  EXPECT_EQ(axes::convert_rotation({0, 3, 0, 0}), (Rotor{0, 1, 0, 0}));
  const Rotor zero = axes::convert_rotation({0, 0, 0, 0});
  EXPECT_TRUE(std::isnan(zero.scalar) && std::isnan(zero.xy) && std::isnan(zero.xz) && std::isnan(zero.yz));
}

}  // namespace
}  // namespace model_test
}  // namespace mesh
