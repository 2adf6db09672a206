/*
 * Converts the road library's junction shapes into the world's own junctions, adding whether each
 * one is paved.
 */
#include "world/junction.h"

#include "common/numeric.h"
#include "world/world.h"

namespace world {

std::vector<junction::Junction> World::junctions() const {
  std::vector<wayweave::junction::Junction> shapes = wayweave::junction::junctions(roads, graph, junction::kSettings);
  std::vector<junction::Junction> out;
  out.reserve(shapes.size());
  for (wayweave::junction::Junction& shape : shapes) {
    // The widest road of the node; of equal widths the later one.
    const RoadRecord* widest = nullptr;
    std::size_t widest_index = 0;
    for (const std::size_t r : shape.roads) {
      // Indices outside the road list are skipped; if none remains, widest stays null.
      if (r >= roads.size()) continue;
      if (!widest || !common::total_less(roads[r].width, widest->width)) {
        widest = &roads[r];
        widest_index = r;
      }
    }
    // The null test comes first, so a junction without a usable road is unpaved and nothing is
    // dereferenced.
    const bool paved = widest && paving_at(roads::Road(*widest, widest_index), shape.center);
    // Moving empties the shape's lists, so shape.roads must be read before this.
    out.push_back({std::move(shape.arms), std::move(shape.fillets), std::move(shape.outline), shape.node,
                   shape.center, paved});
  }
  return out;
}

}  // namespace world
