#include <utility>

#include "scene/lettering.h"
#include "scene/models/set_pieces.h"
#include "scene/model_table.h"
#include "scene/road_surfaces.h"
#include "scene/terrain.h"
#include "scene/world_renderer.h"
#include "world/world.h"

namespace scene {

using mesh::Mesh;
using mesh::MeshData;

std::optional<BridgeSpan> bridge_span(const world::World& world) {
  if (world.chasms.empty()) return std::nullopt;
  const world::Chasm& c = world.chasms.front();
  const auto mid_x = static_cast<float>((static_cast<double>(c.min_x) + c.max_x) * 0.5);
  const auto p = world.road(world::RoadId::West).nearest({mid_x, 1000.0f, 0.0f});
  return BridgeSpan{c.max_x - c.min_x, {mid_x, p.position.y, 0.08f}};
}

WorldRenderer WorldRenderer::create(const gpu::Device& device, gpu::TextureFormat target_format,
                                    const world::World& world) {
  MeshData ground = terrain::ground(world);
  MeshData signposts = lettering::signposts(world.signposts, world);
  MeshData features = terrain::chasms(world);
  features.append(terrain::ramps(world));
  features.append(terrain::end_mounds(world, terrain::dune()));

  WorldRenderer r;
  // Every model and glow mesh, the dune dome and the unit box among them.
  upload_model_meshes(device, r.models, r.glows);

  r.lit = lit::LitPipeline::create(device, target_format);

  for (const MeshData* m : {&ground, &signposts, &features}) {
    r.base_meshes.push_back(Mesh::upload(device, *m));
  }
  ground = {};
  signposts = {};
  features = {};

  r.road_mesh = Mesh::upload(device, terrain::roads(world));
  r.chunks = chunks::Chunked::upload(device, chunks::split(terrain::posts(world)));
  r.junction_mesh = Mesh::upload(device, terrain::junctions(world));

  // The bridge over the first chasm, moved into place; empty without a chasm.
  MeshData bridge;
  if (const auto span = bridge_span(world)) {
    bridge = models::bridge(span->length, 14.0f).transformed(mesh::translation(span->position));
  }
  r.bridge_mesh = Mesh::upload(device, bridge);
  return r;
}

}  // namespace scene
