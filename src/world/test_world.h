#pragma once
// The built world, made once per test binary and shared by the world's tests.

#include "world/world.h"

namespace world {

inline const World& built_for_tests() {
  static const World w = World::dovr();
  return w;
}

}  // namespace world
