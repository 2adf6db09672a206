#include <utility>

#include "common/parallel.h"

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

std::vector<std::function<void()>> static_mesh_tasks(const world::World& world,
                                                     StaticMeshes& out) {
  // The longest first, so it starts at once.
  return {
      [&] { out.post_cells = terrain::post_cells(world); },
      [&] {
        out.features = terrain::chasms(world);
        out.features.append(terrain::ramps(world));
        out.features.append(terrain::end_mounds(world, terrain::dune()));
      },
      [&] { out.roads = terrain::roads(world); },
      [&] { out.signposts = lettering::signposts(world.signposts, world); },
      [&] {
        each_model_mesh(
            [&](const Model& key, MeshData data) { out.models.emplace_back(key, std::move(data)); },
            [&](Glow key, MeshData data) { out.glows.emplace_back(key, std::move(data)); });
        // The edge sorts in a few stripes of their own, each writing its own slots.
        out.model_closures.resize(out.models.size());
        constexpr std::size_t kStripes = 4;
        std::vector<std::function<void()>> stripes;
        for (std::size_t k = 0; k < kStripes; ++k) {
          stripes.push_back([&out, k] {
            for (std::size_t i = k; i < out.models.size(); i += kStripes) {
              out.model_closures[i] = mesh::closure(out.models[i].second);
            }
          });
        }
        common::run_parallel(std::move(stripes), kStripes);
      },
      [&] {
        out.coarse = coarse_models();
        out.coarse_closures.clear();
        for (const CoarseModel& c : out.coarse) out.coarse_closures.push_back(mesh::closure(c.data));
      },
      [&] { out.ground = terrain::ground(world); },
      [&] { out.junctions = terrain::junctions(world); },
      [&] {
        // The bridge over the first chasm, moved into place; empty without a chasm.
        if (const auto span = bridge_span(world)) {
          out.bridge =
              models::bridge(span->length, 14.0f).transformed(mesh::translation(span->position));
        }
      },
  };
}

StaticMeshes static_meshes(const world::World& world, unsigned workers) {
  StaticMeshes out;
  common::run_parallel(static_mesh_tasks(world, out), workers);
  return out;
}

namespace {

// Triangles per culling run of the large static meshes.
constexpr uint32_t kRunTriangles = 256;

// Each CPU mesh goes once it is uploaded, so that the next buffers reuse its memory rather
// than fresh pages.
Mesh upload_and_release(const gpu::Device& device, MeshData& data) {
  Mesh m = Mesh::upload(device, data);
  data = MeshData{};
  return m;
}

Mesh upload_with_runs(const gpu::Device& device, MeshData& data) {
  Mesh m = Mesh::upload(device, data);
  m.runs = mesh::index_runs(data, kRunTriangles);
  data = MeshData{};
  return m;
}

void upload_meshes(const gpu::Device& device, StaticMeshes meshes, WorldRenderer& r) {
  // Every model and glow mesh, the dune dome and the unit box among them.
  for (std::size_t i = 0; i < meshes.models.size(); ++i) {
    Mesh m = upload_and_release(device, meshes.models[i].second);
    if (i < meshes.model_closures.size()) {
      m.closed = meshes.model_closures[i].closed;
      m.open_base = meshes.model_closures[i].open_base;
    }
    r.models.insert_or_assign(meshes.models[i].first, std::move(m));
  }
  for (std::size_t i = 0; i < meshes.coarse.size(); ++i) {
    CoarseModel& c = meshes.coarse[i];
    WorldRenderer::Coarse coarse{upload_and_release(device, c.data), c.below_pixels};
    if (i < meshes.coarse_closures.size()) {
      coarse.mesh.closed = meshes.coarse_closures[i].closed;
      coarse.mesh.open_base = meshes.coarse_closures[i].open_base;
    }
    r.coarse[c.key].push_back(std::move(coarse));
  }
  for (auto& [key, data] : meshes.glows) {
    r.glows.insert_or_assign(key, upload_and_release(device, data));
  }
  r.base_meshes.push_back(upload_and_release(device, meshes.ground));
  r.base_meshes.push_back(upload_with_runs(device, meshes.signposts));
  r.base_meshes.push_back(upload_with_runs(device, meshes.features));
  r.road_mesh = upload_with_runs(device, meshes.roads);
  r.chunks = chunks::Chunked::upload(device, std::move(meshes.post_cells));
  r.junction_mesh = upload_with_runs(device, meshes.junctions);
  r.bridge_mesh = upload_and_release(device, meshes.bridge);
}

}  // namespace

WorldRenderer WorldRenderer::create(const gpu::Device& device, gpu::TextureFormat target_format,
                                    const world::World& world) {
  StaticMeshes meshes;
  common::ParallelTasks building(static_mesh_tasks(world, meshes));

  WorldRenderer r;
  // The shaders compile on this thread while the workers build the meshes.
  r.lit = lit::LitPipeline::create(device, target_format);
  building.wait();
  upload_meshes(device, std::move(meshes), r);
  return r;
}

WorldRenderer WorldRenderer::create(const gpu::Device& device, gpu::TextureFormat target_format,
                                    const std::function<StaticMeshes()>& meshes) {
  WorldRenderer r;
  r.lit = lit::LitPipeline::create(device, target_format);
  upload_meshes(device, meshes(), r);
  return r;
}

}  // namespace scene
