#pragma once
// The 86-bone humanoid skeleton that every character file uses.

#include <cstddef>
#include <string_view>
#include <vector>

#include "splats/skeleton.h"

namespace vsplat::skeleton {

inline constexpr std::size_t standard_bone_count = 86;

// The bones whose names contain "toe_": their rest translations never come from a file.
bool is_toe(std::string_view name);

splats::Skeleton standard_skeleton();
// The standard skeleton with rest translations from a file's joint offsets; any count other
// than 86 gives the standard skeleton unchanged. The toe bones keep the table's values.
splats::Skeleton skeleton_for(const std::vector<splats::Vector>& joint_offsets);

}  // namespace vsplat::skeleton
