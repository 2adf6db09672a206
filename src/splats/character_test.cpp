/*
 * Checks the colour grade on its own and applied to a whole character, and the list of rest
 * positions. The grade is tried one setting at a time against worked results, then on a splat
 * whose other fields must survive. Empty characters go through both operations as well.
 */
#include <gtest/gtest.h>

#include "splats/character.h"

namespace character_test {

namespace {

using splats::Character;
using splats::ColorGrade;
using splats::Rgb;

void expect_rgb(const Rgb& got, const Rgb& want, float tol = 1e-6f) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

TEST(ColorGradeApply, TableOfGrades) {
  struct Case {
    ColorGrade grade;
    Rgb in, out;
  };
  // After two neutral rows, the second of which shows the clamp to 0..1, each row changes one
  // setting. Contrast 2 takes 0.2 to (0.2 - 0.5) * 2 + 0.5 = -0.1, clamped to 0, and 0.8 to 1.1,
  // clamped to 1.
  const Case cases[] = {
      {{}, {0.2f, 0.5f, 0.8f}, {0.2f, 0.5f, 0.8f}},
      {{}, {-0.5f, 1.5f, 1.0f}, {0, 1, 1}},
      {{0, 1, 0, {1, 1, 1}}, {0.2f, 0.5f, 0.8f}, {0.45788f, 0.45788f, 0.45788f}},
      {{1, 2, 0, {1, 1, 1}}, {0.2f, 0.5f, 0.8f}, {0, 0.5f, 1}},
      {{1, 1, 0.1f, {1, 1, 1}}, {0.2f, 0.5f, 0.8f}, {0.3f, 0.6f, 0.9f}},
      {{1, 1, 0, {2, 1, 0.5f}}, {0.2f, 0.5f, 0.8f}, {0.4f, 0.5f, 0.4f}},
  };
  for (const Case& c : cases) expect_rgb(c.grade.apply(c.in), c.out, 1e-5f);
  // Neutral is exact inside 0..1.
  EXPECT_EQ(ColorGrade{}.apply({0.25f, 0.5f, 0.75f}), (Rgb{0.25f, 0.5f, 0.75f}));
}

TEST(CharacterOps, GradeKeepsOpacityAndGeometry) {
  Character c;
  c.splats.push_back({{0, 0, 0, 1}, {1, 2, 3}, {0.1f, 0.1f, 0.1f}, {0.2f, 0.5f, 0.8f, 0.3f}});
  c.influences.push_back({});
  Character graded = c;
  graded.grade({0, 1, 0, {1, 1, 1}});
  EXPECT_EQ(graded.splats[0].color[3], 0.3f);
  EXPECT_EQ(graded.splats[0].position, c.splats[0].position);
  EXPECT_NEAR(graded.splats[0].color[1], 0.45788f, 1e-5f);
  Character empty;
  empty.grade({0, 2, 1, {0, 0, 0}});
  EXPECT_EQ(empty, Character{});
}

TEST(CharacterOps, RestPositionsFollowTheBones) {
  Character c;
  EXPECT_TRUE(c.rest_positions().empty());
  auto s = splats::Skeleton::from_bones({{"a", {}, {{}, {1, 2, 3}}}, {"b", 0, {{}, {4, 5, 6}}}});
  ASSERT_TRUE(s.ok());
  c.skeleton = *s;
  // Five splats against two bones: the result's length must come from the skeleton.
  c.splats.resize(5);
  const auto rest = c.rest_positions();
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1], (splats::Vector{4, 5, 6}));
}

}  // namespace

}  // namespace character_test
