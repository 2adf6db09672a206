// Road signs at the junctions.

#include "world/scenery.h"

#include "world/world.h"

namespace world::scenery {

std::vector<Signpost> Site::signposts() const { return {}; }

}  // namespace world::scenery
