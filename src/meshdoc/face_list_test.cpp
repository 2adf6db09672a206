#include "meshdoc/face_list.h"

#include <gtest/gtest.h>

namespace mesh {
namespace face_list_test {
namespace {

using Nested = std::vector<std::vector<uint32_t>>;

TEST(FaceList, EveryWayOfBuildingGivesTheSameFaces) {
  // Empty faces first, between and last: each face's view starts where the one before ends.
  const Nested want{{}, {4, 5, 6}, {}, {}, {7}, {1, 2, 3, 0}, {}};
  const FaceList listed{{}, {4, 5, 6}, {}, {}, {7}, {1, 2, 3, 0}, {}};
  FaceList pushed, cornered;
  for (const auto& f : want) {
    pushed.push_back(f);
    for (uint32_t i : f) cornered.add_corner(i);
    cornered.close_face();
  }
  for (const FaceList* faces : std::initializer_list<const FaceList*>{&listed, &pushed, &cornered}) {
    EXPECT_EQ(faces->nested(), want);
    ASSERT_EQ(faces->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const std::span<const uint32_t> f = (*faces)[i];
      EXPECT_EQ(std::vector<uint32_t>(f.begin(), f.end()), want[i]) << i;
    }
    EXPECT_TRUE(faces->back().empty());
    EXPECT_EQ(std::vector<uint32_t>(faces->indices().begin(), faces->indices().end()),
              (std::vector<uint32_t>{4, 5, 6, 7, 1, 2, 3, 0}));
  }
  EXPECT_EQ(FaceList::from_nested(want), listed);
  EXPECT_EQ(pushed, cornered);
  // The same corners split differently are other faces.
  EXPECT_NE((FaceList{{4, 5}, {6}}), (FaceList{{4}, {5, 6}}));
  EXPECT_NE((FaceList{{4}}), (FaceList{{4}, {}}));
  EXPECT_TRUE(FaceList{}.empty());
  EXPECT_FALSE((FaceList{{}}).empty());
}

}  // namespace
}  // namespace face_list_test
}  // namespace mesh
