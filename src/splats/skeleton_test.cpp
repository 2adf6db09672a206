/*
 * Checks skeleton building, lookups and pose composition on lists of at most four bones. The build
 * tests compare the whole error value as well as its text, so a wrong index or count shows up even
 * if the wording is right. The pose tests use translations and one quarter turn whose results can
 * be worked out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "splats/skeleton.h"

namespace skeleton_test {

namespace {

using splats::Bone;
using splats::Pose;
using splats::Rotor;
using splats::Skeleton;
using splats::SkeletonError;
using splats::Vector;

Bone bone(const char* name, std::optional<std::size_t> parent, Pose rest = {}) {
  return {name, parent, rest};
}

TEST(SkeletonBuild, ErrorsAndTheirTexts) {
  struct Case {
    std::vector<Bone> bones;
    SkeletonError error;
    const char* text;
  };
  // The count in each expected error is the number of bones before the failing one, not the length
  // of the list: "c" is third, so its error says 2.
  const Case cases[] = {
      {{bone("r", {}), bone("a", 1)}, SkeletonError::missing_parent("a", 1, 1),
       "bone 'a': parent 1 does not exist, the skeleton has 1 bones"},
      {{bone("r", {}), bone("b", 0), bone("c", 7)}, SkeletonError::missing_parent("c", 7, 2),
       "bone 'c': parent 7 does not exist, the skeleton has 2 bones"},
      {{bone("first", 0)}, SkeletonError::missing_parent("first", 0, 0),
       "bone 'first': parent 0 does not exist, the skeleton has 0 bones"},
      {{bone("root", {}), bone("root", 0)}, SkeletonError::duplicate_name("root"), "bone 'root' exists already"},
      {{bone("root", {}), bone("root", {})}, SkeletonError::duplicate_name("root"), "bone 'root' exists already"},
      // The parent test of a bone comes before its name test.
      {{bone("root", {}), bone("root", 4)}, SkeletonError::missing_parent("root", 4, 1),
       "bone 'root': parent 4 does not exist, the skeleton has 1 bones"},
  };
  for (const Case& c : cases) {
    const auto result = Skeleton::from_bones(c.bones);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(result.error().message(), c.text);
  }
  // An empty list is valid, since neither rule has a bone to fail on.
  const auto empty = Skeleton::from_bones({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->size(), 0u);
}

TEST(SkeletonBuild, AddBoneAndLookups) {
  auto s = Skeleton::from_bones({bone("root", {})});
  ASSERT_TRUE(s.ok());
  const auto added = s->add_bone("arm", 0, {});
  ASSERT_TRUE(added.ok());
  EXPECT_EQ(*added, 1u);
  EXPECT_EQ(s->add_bone("arm", 0, {}).error().message(), "bone 'arm' exists already");
  // Two bones have indices 0 and 1, so parent 2 is the first value out of range. The size check
  // below also shows that neither refused call added a bone.
  EXPECT_EQ(s->add_bone("x", 2, {}).error(), SkeletonError::missing_parent("x", 2, 2));
  EXPECT_EQ(s->index_of("arm"), 1u);
  EXPECT_EQ(s->index_of("Arm"), std::nullopt);
  EXPECT_EQ(s->size(), 2u);
}

TEST(SkeletonPoses, ChildOfATurnedRoot) {
  // The angle is an eighth of a full turn because a rotor holds the cosine and sine of half the
  // angle, which makes this a quarter turn. It carries the child's (0, 1, 0) to (1, 0, 0), and the
  // root's own offset of (1, 0, 0) brings it to (2, 0, 0).
  const float c = std::cos(0.7853982f), si = std::sin(0.7853982f);
  auto s = Skeleton::from_bones({bone("root", {}, {Rotor{c, si, 0, 0}, {1, 0, 0}}),
                                 bone("child", 0, {Rotor::identity(), {0, 1, 0}})});
  ASSERT_TRUE(s.ok());
  const auto poses = s->bind_poses();
  EXPECT_NEAR(poses[1].translation.x, 2.0f, 1e-6f);
  EXPECT_NEAR(poses[1].translation.y, 0.0f, 1e-6f);
  EXPECT_NEAR(poses[1].translation.z, 0.0f, 1e-6f);
}

TEST(SkeletonPoses, ShortLocalsPoseTheRestAtRest) {
  auto s = Skeleton::from_bones({bone("a", {}, {Rotor::identity(), {1, 0, 0}}),
                                 bone("b", 0, {Rotor::identity(), {0, 1, 0}}),
                                 bone("c", 1, {Rotor::identity(), {0, 0, 1}}),
                                 bone("d", 0, {Rotor::identity(), {2, 0, 0}})});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->model_poses({}), s->bind_poses());
  // Two locals for four bones: "c" and "d" fall back to rest but still follow their moved parents.
  // "c" adds (0, 0, 1) to b's (10, 5, 0), while "d" hangs from "a" and adds (2, 0, 0) to (10, 0,
  // 0).
  const std::vector<Pose> locals = {{Rotor::identity(), {10, 0, 0}}, {Rotor::identity(), {0, 5, 0}}};
  const auto poses = s->model_poses(locals);
  EXPECT_EQ(poses[1].translation, (Vector{10, 5, 0}));
  EXPECT_EQ(poses[2].translation, (Vector{10, 5, 1}));
  EXPECT_EQ(poses[3].translation, (Vector{12, 0, 0}));
  EXPECT_EQ(s->rest_locals().size(), 4u);
}

}  // namespace

}  // namespace skeleton_test
