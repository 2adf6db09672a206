#include <functional>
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

namespace {

// Triangles per culling run of the large static meshes.
constexpr uint32_t kRunTriangles = 256;
// Segments joined at most into one in the coarse roads.
constexpr uint32_t kCoarseRoadJoin = 32;

StaticMeshes::Ready ready(const MeshData& data) {
  return {mesh::summary(data), mesh::index_runs(data, kRunTriangles)};
}

// With a run per piece, each ending at its entry of `ends`.
StaticMeshes::Ready ready(const MeshData& data, std::span<const uint32_t> ends) {
  return {mesh::summary(data), mesh::index_runs(data, ends)};
}

// job(i) for every i below n, in a few stripes on threads of their own; each job writes only
// its own slots.
void run_striped(std::size_t n, const std::function<void(std::size_t)>& job) {
  constexpr std::size_t kStripes = 4;
  std::vector<std::function<void()>> stripes;
  for (std::size_t k = 0; k < kStripes; ++k) {
    stripes.push_back([&job, n, k] {
      for (std::size_t i = k; i < n; i += kStripes) job(i);
    });
  }
  common::run_parallel(std::move(stripes), kStripes);
}

}  // namespace

std::vector<std::function<void()>> static_mesh_tasks(const world::World& world,
                                                     StaticMeshes& out) {
  // The longest first, so it starts at once.
  return {
      [&] {
        out.post_cells = terrain::post_cells(world);
        out.post_cell_summaries.resize(out.post_cells.size());
        run_striped(out.post_cells.size(), [&out](std::size_t i) {
          out.post_cell_summaries[i] = mesh::summary(out.post_cells[i]);
        });
      },
      [&] {
        out.features = terrain::chasms(world);
        out.features.append(terrain::ramps(world));
        out.features.append(terrain::end_mounds(world, terrain::dune()));
        out.features_ready = ready(out.features);
      },
      [&] {
        terrain::RoadRibbons fine = terrain::road_ribbons(world, 1);
        out.roads_ready = ready(fine.mesh, fine.piece_ends);
        out.roads = std::move(fine.mesh);
        out.road_width = fine.widest;
      },
      [&] {
        terrain::RoadRibbons coarse = terrain::road_ribbons(world, kCoarseRoadJoin);
        out.coarse_roads_ready = ready(coarse.mesh, coarse.piece_ends);
        out.coarse_roads = std::move(coarse.mesh);
      },
      [&] {
        lettering::SignpostPieces signs = lettering::signpost_pieces(world.signposts, world);
        out.signposts_ready = ready(signs.fine, signs.fine_ends);
        out.signpost_boards_ready = ready(signs.boards, signs.board_ends);
        out.signposts = std::move(signs.fine);
        out.signpost_boards = std::move(signs.boards);
      },
      [&] {
        each_model_mesh(
            [&](const Model& key, MeshData data) { out.models.emplace_back(key, std::move(data)); },
            [&](Glow key, MeshData data) { out.glows.emplace_back(key, std::move(data)); });
        // The edge sorts in a few stripes of their own, each writing its own slots.
        out.model_closures.resize(out.models.size());
        out.model_summaries.resize(out.models.size());
        run_striped(out.models.size(), [&out](std::size_t i) {
          out.model_closures[i] = mesh::closed_parts_first(out.models[i].second);
          out.model_summaries[i] = mesh::summary(out.models[i].second);
        });
      },
      [&] {
        out.coarse = coarse_models();
        out.coarse_closures.clear();
        for (CoarseModel& c : out.coarse) out.coarse_closures.push_back(mesh::closed_parts_first(c.data));
      },
      [&] { out.ground = terrain::ground(world); },
      [&] {
        out.junctions = terrain::junctions(world);
        out.junctions_ready = ready(out.junctions);
      },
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

// Each CPU mesh goes once it is uploaded, so that the next buffers reuse its memory rather
// than fresh pages.
Mesh upload_and_release(const gpu::Device& device, MeshData& data) {
  Mesh m = Mesh::upload(device, data);
  data = MeshData{};
  return m;
}

// The closure the builders worked out for mesh i, when they did.
void set_closure(Mesh& m, const std::vector<mesh::Closure>& closures, std::size_t i) {
  if (i >= closures.size()) return;
  m.closed = closures[i].closed;
  m.open_base = closures[i].open_base;
  m.closed_indices = closures[i].closed_indices;
}

Mesh upload_with_runs(const gpu::Device& device, MeshData& data,
                      std::optional<StaticMeshes::Ready>& made) {
  if (!made) made = ready(data);
  Mesh m = Mesh::upload(device, data, made->summary);
  m.runs = std::move(made->runs);
  data = MeshData{};
  return m;
}

void upload_meshes(const gpu::Device& device, StaticMeshes meshes, WorldRenderer& r) {
  // Every model and glow mesh, the dune dome and the unit box among them.
  const bool summed = meshes.model_summaries.size() == meshes.models.size();
  for (std::size_t i = 0; i < meshes.models.size(); ++i) {
    MeshData& data = meshes.models[i].second;
    Mesh m = summed ? Mesh::upload(device, data, meshes.model_summaries[i]) : Mesh::upload(device, data);
    data = MeshData{};
    set_closure(m, meshes.model_closures, i);
    r.models.insert_or_assign(meshes.models[i].first, std::move(m));
  }
  for (std::size_t i = 0; i < meshes.coarse.size(); ++i) {
    CoarseModel& c = meshes.coarse[i];
    WorldRenderer::Coarse coarse{upload_and_release(device, c.data), c.below_pixels};
    set_closure(coarse.mesh, meshes.coarse_closures, i);
    r.coarse[c.key].push_back(std::move(coarse));
  }
  for (auto& [key, data] : meshes.glows) {
    r.glows.insert_or_assign(key, upload_and_release(device, data));
  }
  r.base_meshes.push_back(upload_and_release(device, meshes.ground));
  // The boards stand in sign for sign only when both have a run for every sign.
  const bool boards = meshes.signposts_ready && meshes.signpost_boards_ready &&
                      meshes.signposts_ready->runs.size() ==
                          meshes.signpost_boards_ready->runs.size();
  r.base_meshes.push_back(upload_with_runs(device, meshes.signposts, meshes.signposts_ready));
  if (boards) {
    r.signpost_boards =
        upload_with_runs(device, meshes.signpost_boards, meshes.signpost_boards_ready);
  }
  r.base_meshes.push_back(upload_with_runs(device, meshes.features, meshes.features_ready));
  // The coarse roads stand in run for run only for pieces cut alike beside both.
  const bool pieces = meshes.roads_ready && meshes.coarse_roads_ready &&
                      meshes.roads_ready->runs.size() == meshes.coarse_roads_ready->runs.size();
  r.road_mesh = upload_with_runs(device, meshes.roads, meshes.roads_ready);
  if (pieces) {
    r.coarse_roads = upload_with_runs(device, meshes.coarse_roads, meshes.coarse_roads_ready);
    r.road_width = meshes.road_width;
  }
  r.chunks = chunks::Chunked::upload(device, std::move(meshes.post_cells), meshes.post_cell_summaries);
  r.junction_mesh = upload_with_runs(device, meshes.junctions, meshes.junctions_ready);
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
