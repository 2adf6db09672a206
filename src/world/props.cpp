// Scenery props and spans.

#include "world/scenery.h"

#include "world/world.h"

namespace world::scenery {

std::pair<std::vector<Prop>, std::vector<Span>> Site::props(const std::vector<Dune>& /*dunes*/) const {
  return {};
}

}  // namespace world::scenery
