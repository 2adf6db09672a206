// Survey of the scenery site and the dunes.

#include "world/scenery.h"

#include "world/world.h"

namespace world::scenery {

Site Site::survey(const World& world) { return Site(world); }

std::vector<Dune> Site::dunes() const { return {}; }

}  // namespace world::scenery
