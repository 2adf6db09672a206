/*
 * Checks the skinning matrices on a two-bone chain: identities at rest, points that follow their
 * bone when posed, and entries past the skeleton left alone. Expected positions come from the
 * skeleton's own model poses and from values worked out by hand.
 */
#include "splats/render/palette.h"

#include <gtest/gtest.h>

#include "splats/render/projection.h"

namespace palette_test {

namespace {

using splats::Bone;
using splats::Pose;
using splats::Skeleton;
using splats::render::SkinPalette;
using splats::render::Vec4;

// Local offsets add up along the chain, so the chest joint rests at y = 1 + 0.5 = 1.5.
Skeleton two_bones() {
  return *Skeleton::from_bones({Bone{"hips", std::nullopt, {splats::Rotor::identity(), {0, 1, 0}}},
                                Bone{"chest", 0, {splats::Rotor::identity(), {0, 0.5f, 0}}}});
}

Vec4 apply(const matrix::Matrix4& m, const splats::Vector& p) {
  return splats::render::matrix_vector(m, {p.x, p.y, p.z, 1});
}

TEST(SkinPalette, RestPoseGivesIdentitiesAndAPoseMovesBindPointsWithTheirBone) {
  const Skeleton skeleton = two_bones();
  SkinPalette palette(skeleton);
  ASSERT_EQ(palette.matrices.size(), 2u);
  for (const auto& m : palette.matrices) EXPECT_EQ(m, matrix::Matrix4::identity());

  const auto& rest = palette.update(skeleton, skeleton.rest_locals());
  // Here the matrices are products of poses and inverses, so they match only within rounding,
  // unlike the exact identities set at construction.
  for (const auto& m : rest) {
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.cols[c][r], c == r ? 1.0f : 0.0f, 1e-6f);
    }
  }

  // The hips turn a quarter about z (x onto -y); a point 0.25 above the chest joint in the
  // bind pose follows the chest.
  std::vector<Pose> locals = skeleton.rest_locals();
  locals[0].rotor = {0.70710678f, 0.70710678f, 0, 0};
  const auto& posed = palette.update(skeleton, locals);
  // 1.75 is the chest's 1.5 plus 0.25. After the turn the hips stay at y = 1 and the 0.5 and 0.25
  // run along x, giving (0.75, 1, 0).
  const Vec4 moved = apply(posed[1], {0, 1.75f, 0});
  const splats::Vector expected = skeleton.model_poses(locals)[1].apply({0, 0.25f, 0});
  EXPECT_NEAR(moved[0], expected.x, 1e-5f);
  EXPECT_NEAR(moved[1], expected.y, 1e-5f);
  EXPECT_NEAR(moved[2], expected.z, 1e-5f);
  EXPECT_FLOAT_EQ(moved[3], 1.0f);
  EXPECT_NEAR(moved[0], 0.75f, 1e-5f);  // the chest now points along +x
}

TEST(SkinPalette, MatricesBeyondTheSkeletonKeepTheirValue) {
  const Skeleton skeleton = two_bones();
  SkinPalette palette(skeleton);
  const matrix::Matrix4 marker = matrix::Matrix4::from_trs({9, 9, 9}, {0, 0, 0, 1}, {1, 1, 1});
  // The marker becomes entry 2, one past the last bone.
  palette.matrices.push_back(marker);
  std::vector<Pose> locals = skeleton.rest_locals();
  locals[0].translation = {0, 2, 0};
  palette.update(skeleton, locals);
  EXPECT_EQ(palette.matrices.size(), 3u);
  EXPECT_EQ(palette.matrices[2], marker);
  // The hips go from y = 1 to y = 2, and the matrix holds only the difference from the bind pose.
  EXPECT_NEAR(palette.matrices[0].cols[3][1], 1.0f, 1e-6f);  // hips raised by 1
}

}  // namespace

}  // namespace palette_test
