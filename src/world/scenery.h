#pragma once
// The scenery pass of a world build: everything that is not a road (dunes, props, spans
// and road signs). A Site lives only while one world is built.

#include <utility>
#include <vector>

#include "world/records.h"

namespace world {

struct World;

namespace scenery {

class Site {
 public:
  // Surveys a world whose roads, places, chasms, ramps, outposts and road graph exist.
  static Site survey(const World& world);

  // The steps run in this order; each only reads the site and the world.
  std::vector<Dune> dunes() const;
  std::pair<std::vector<Prop>, std::vector<Span>> props(const std::vector<Dune>& dunes) const;
  std::vector<Signpost> signposts() const;

 private:
  explicit Site(const World& world) : world_(&world) {}

  const World* world_;
};

}  // namespace scenery
}  // namespace world
