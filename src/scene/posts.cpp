#include "scene/posts.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <map>
#include <unordered_map>
#include <utility>

#include "common/numeric.h"

namespace scene {

using mesh::MeshData;

namespace terrain {

namespace {
constexpr float kSpacing = 50.0f;
constexpr float kMinWidth = 6.0f;
constexpr float kKerbGap = 2.5f;  // beyond the road's width
}  // namespace

MeshData posts(const world::World& world) {
  const MeshData post =
      MeshData::tapered_box({0, 0, 0.55f}, {0.08f, 0.08f, 0.55f}, {1, 1}, {0.92f, 0.9f, 0.86f, 0});
  const MeshData reflector =
      MeshData::tapered_box({0, 0, 0.95f}, {0.1f, 0.1f, 0.07f}, {1, 1}, {1, 0.55f, 0.1f, 1});
  const auto stations = [](const world::roads::Road& road) -> uint64_t {
    if (road.id == world::RoadId::CrashTrack || road.width < kMinWidth) return 0;
    return common::saturating_cast<uint64_t>(road.length() / kSpacing);
  };
  // Room for every station, paved or not, so the lists grow once.
  uint64_t most = 0;
  for (const world::roads::Road road : world.roads) most += std::min<uint64_t>(stations(road), 1u << 20);
  MeshData out;
  out.vertices.reserve(most * 2 * (post.vertices.size() + reflector.vertices.size()));
  out.indices.reserve(most * 2 * (post.indices.size() + reflector.indices.size()));
  for (const world::roads::Road road : world.roads) {
    const uint64_t count = stations(road);
    const float o = road.width + kKerbGap;
    for (uint64_t k = 0; k < count; ++k) {
      const world::RoadPoint at = road.point_at(static_cast<float>(k) * kSpacing);
      const vector::Vector p = at.position;
      const vector::Vector d = at.direction;
      if (!world.paving_at(road, p)) continue;
      if (std::any_of(world.chasms.begin(), world.chasms.end(),
                      [&](const world::Chasm& c) { return c.contains(p); })) {
        continue;
      }
      const mesh::Vec3 left{p.x - d.y * o, p.y + d.x * o, 0.0f};
      const mesh::Vec3 right{p.x + d.y * o, p.y - d.x * o, 0.0f};
      for (const mesh::Vec3& spot : {left, right}) {
        const matrix::Matrix4 m = mesh::translation(spot);
        out.add(post, m);
        out.add(reflector, m);
      }
    }
  }
  return out;
}

}  // namespace terrain

namespace chunks {

std::vector<MeshData> split(const MeshData& source) {
  using Cell = std::pair<int32_t, int32_t>;
  constexpr uint32_t kNone = UINT32_MAX;
  // Cell meshes in order of first use; the ordered map gives their cell order.
  std::vector<MeshData> meshes;
  std::map<Cell, uint32_t> slots;
  // The remap of (cell, source index) to the index in that cell's mesh: the cell a vertex
  // went to first is kept beside it, the rare further cells in a hash map.
  const auto& vs = source.vertices;
  std::vector<uint32_t> first_slot(vs.size(), kNone);
  std::vector<uint32_t> first_index(vs.size(), 0);
  std::unordered_map<uint64_t, uint32_t> further;

  const size_t triples = source.indices.size() / 3;
  // First the slot of every triangle (kNone for one with an index past the vertices) and
  // the triangles per slot, so each cell's lists are sized once.
  std::vector<uint32_t> slot_of(triples, kNone);
  std::vector<std::size_t> triangles;
  for (size_t t = 0; t < triples; ++t) {
    const uint32_t* tri = &source.indices[3 * t];
    if (tri[0] >= vs.size() || tri[1] >= vs.size() || tri[2] >= vs.size()) continue;
    const auto& p0 = vs[tri[0]].position;
    const auto& p1 = vs[tri[1]].position;
    const auto& p2 = vs[tri[2]].position;
    const float cx = ((p0[0] + p1[0]) + p2[0]) / 3.0f / kCellSize;
    const float cy = ((p0[1] + p1[1]) + p2[1]) / 3.0f / kCellSize;
    const Cell cell{common::saturating_cast<int32_t>(std::floor(cx)),
                    common::saturating_cast<int32_t>(std::floor(cy))};
    const auto [found, fresh_cell] = slots.try_emplace(cell, static_cast<uint32_t>(triangles.size()));
    if (fresh_cell) triangles.push_back(0);
    slot_of[t] = found->second;
    ++triangles[found->second];
  }
  meshes.resize(triangles.size());
  for (std::size_t slot = 0; slot < triangles.size(); ++slot) {
    meshes[slot].vertices.reserve(3 * triangles[slot]);
    meshes[slot].indices.reserve(3 * triangles[slot]);
  }
  for (size_t t = 0; t < triples; ++t) {
    const uint32_t slot = slot_of[t];
    if (slot == kNone) continue;
    const uint32_t* tri = &source.indices[3 * t];
    MeshData& target = meshes[slot];
    for (int k = 0; k < 3; ++k) {
      const uint32_t src = tri[k];
      const auto next = static_cast<uint32_t>(target.vertices.size());
      uint32_t index = next;
      if (first_slot[src] == kNone) {
        first_slot[src] = slot;
        first_index[src] = next;
      } else if (first_slot[src] == slot) {
        index = first_index[src];
      } else {
        const uint64_t key = (uint64_t{slot} << 32) | src;
        index = further.try_emplace(key, next).first->second;
      }
      if (index == next) target.vertices.push_back(vs[src]);
      target.indices.push_back(index);
    }
  }
  std::vector<MeshData> out;
  out.reserve(meshes.size());
  for (const auto& [cell, slot] : slots) out.push_back(std::move(meshes[slot]));
  return out;
}

Chunked Chunked::upload(const gpu::Device& device, const std::vector<MeshData>& meshes) {
  Chunked out;
  out.chunks.reserve(meshes.size());
  for (const MeshData& m : meshes) {
    Chunk chunk;
    chunk.mesh = mesh::Mesh::upload(device, m);
    chunk.min = {FLT_MAX, FLT_MAX, FLT_MAX};
    chunk.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const mesh::Vertex& v : m.vertices) {
      for (int k = 0; k < 3; ++k) {
        // fmin and fmax pass over NaN components.
        chunk.min[k] = std::fmin(chunk.min[k], v.position[k]);
        chunk.max[k] = std::fmax(chunk.max[k], v.position[k]);
      }
    }
    out.chunks.push_back(std::move(chunk));
  }
  return out;
}

}  // namespace chunks

}  // namespace scene
