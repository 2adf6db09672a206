/*
 * Pins chosen rows of the built-in bone table, then checks how joint offsets are merged into it.
 * The first test reads names, parents, rest transforms and bind poses straight from the table. The
 * second passes skeleton_for wrong row counts and then a full set, comparing the result bone by
 * bone with the untouched standard skeleton.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vsplat/standard_skeleton.h"

namespace standard_skeleton_test {

namespace {

using splats::Vector;
using vsplat::skeleton::skeleton_for;
using vsplat::skeleton::standard_skeleton;

TEST(StandardSkeleton, TableRows) {
  const splats::Skeleton s = standard_skeleton();
  ASSERT_EQ(s.size(), 86u);
  const auto& b = s.bones();
  EXPECT_EQ(b[0].name, "root");
  EXPECT_FALSE(b[0].parent.has_value());
  // The quaternion (0, 0, 0, -1): the rotor with scalar -1, the identity rotation.
  EXPECT_EQ(b[0].rest.rotor, (splats::Rotor{-1, -0.0f, 0, -0.0f}));
  EXPECT_EQ(b[1].name, "pelvis");
  EXPECT_EQ(b[1].rest.translation, (Vector{0.0233437f, 0.9007828f, 0}));
  // (x, y, z, w) = (-0.7069933, 0.012667, 0.0126671, -0.7069933) becomes (w, -z, y, -x).
  EXPECT_EQ(b[1].rest.rotor, (splats::Rotor{-0.7069933f, -0.0126671f, 0.012667f, 0.7069933f}));
  EXPECT_EQ(b[9].name, "head");
  EXPECT_EQ(b[9].parent, 8u);
  EXPECT_EQ(b[36].name, "hand_r");
  EXPECT_EQ(b[36].parent, 35u);
  EXPECT_EQ(b[85].name, "calf_twist_01_l");
  EXPECT_EQ(b[85].parent, 72u);
  EXPECT_EQ(b[85].rest.translation, (Vector{0.0000021f, 0.0000007f, 0.261888f}));
  // Twenty hits, all inside two index runs of ten (60 to 69 and 75 to 84), mean that each bone in
  // both runs is a toe.
  std::size_t toes = 0;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (vsplat::skeleton::is_toe(b[i].name)) {
      ++toes;
      EXPECT_TRUE((i >= 60 && i <= 69) || (i >= 75 && i <= 84)) << b[i].name;
    }
  }
  EXPECT_EQ(toes, 20u);
  // Standing figure: the head joint about 1.55 m up, the left hand at -z.
  const auto bind = s.bind_poses();
  EXPECT_NEAR(bind[9].translation.y, 1.547f, 0.005f);
  EXPECT_LT(bind[13].translation.z, -0.4f);
}

TEST(StandardSkeleton, FittedToJointOffsets) {
  const splats::Skeleton standard = standard_skeleton();
  // Empty, one short and one over: a near miss is not fitted in part.
  for (std::size_t rows : {0u, 85u, 87u}) {
    EXPECT_EQ(skeleton_for(std::vector<Vector>(rows, Vector{1, 2, 3})), standard) << rows;
  }
  std::vector<Vector> joints(86);
  // x carries the index, so an offset that lands on the wrong bone shows up: bone 9 must get (9,
  // 1, -1).
  for (std::size_t i = 0; i < joints.size(); ++i) joints[i] = {static_cast<float>(i), 1, -1};
  const splats::Skeleton fitted = skeleton_for(joints);
  ASSERT_EQ(fitted.size(), 86u);
  for (std::size_t i = 0; i < 86; ++i) {
    const auto& bone = fitted.bones()[i];
    EXPECT_EQ(bone.name, standard.bones()[i].name);
    EXPECT_EQ(bone.parent, standard.bones()[i].parent);
    EXPECT_EQ(bone.rest.rotor, standard.bones()[i].rest.rotor);
    const Vector want = vsplat::skeleton::is_toe(bone.name) ? standard.bones()[i].rest.translation : joints[i];
    EXPECT_EQ(bone.rest.translation, want) << bone.name;
  }
}

}  // namespace

}  // namespace standard_skeleton_test
