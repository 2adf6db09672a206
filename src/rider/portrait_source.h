#pragma once
// Head portraits of riders by key: the rider read through the rider sources and loaded
// without its rig, then drawn by portrait::render.

#include <cstdint>
#include <optional>
#include <string_view>

#include "rider/portrait.h"

namespace rider::portrait {

// None when the key names no rider, its file is refused, it does not load or it has no
// "head" bone.
std::optional<PortraitImage> render(std::string_view key, uint32_t size);

}  // namespace rider::portrait
