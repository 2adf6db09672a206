/*
 * Builds the roadside post geometry and cuts triangle meshes into square ground cells for upload
 * as separate GPU meshes. One walk over the roads emits each box as a small piece; posts appends
 * the pieces to a single mesh, while post_cells walks twice, first to count triangles per cell and
 * then to fill the cells. Splitter carries the cell numbering and counts between those passes, and
 * finish hands the meshes over and resets it. Chunked::upload turns cell meshes into GPU meshes
 * with bounding boxes.
 */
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
// A tapered box: six quads.
constexpr uint64_t kBoxVertices = 24;
constexpr uint64_t kBoxIndices = 36;

uint64_t stations(const world::roads::Road& road) {
  if (road.id == world::RoadId::CrashTrack || road.width < kMinWidth) return 0;
  // The fraction is dropped: a length of 120 gives 2 stations, at 0 and 50, and 49 gives none. A
  // length of exactly 100 also gives 2, so no post stands at the very end.
  return common::saturating_cast<uint64_t>(road.length() / kSpacing);
}

// Every post and reflector of posts(world), in order, each moved into place.
template <typename Each>
void each_post_piece(const world::World& world, Each&& each) {
  const MeshData post =
      MeshData::tapered_box({0, 0, 0.55f}, {0.08f, 0.08f, 0.55f}, {1, 1}, {0.92f, 0.9f, 0.86f, 0});
  const MeshData reflector =
      MeshData::tapered_box({0, 0, 0.95f}, {0.1f, 0.1f, 0.07f}, {1, 1}, {1, 0.55f, 0.1f, 1});
  MeshData piece;  // reused: a world has tens of thousands of pieces
  for (const world::roads::Road road : world.roads) {
    const uint64_t count = stations(road);
    const float o = road.width + kKerbGap;
    for (uint64_t k = 0; k < count; ++k) {
      // The distance comes from k, not from a running sum, and a skipped station still uses up its
      // k, so a gap does not shift the posts after it.
      const world::RoadPoint at = road.point_at(static_cast<float>(k) * kSpacing);
      const vector::Vector p = at.position;
      const vector::Vector d = at.direction;
      if (!world.paving_at(road, p)) continue;
      if (std::any_of(world.chasms.begin(), world.chasms.end(),
                      [&](const world::Chasm& c) { return c.contains(p); })) {
        continue;
      }
      // The direction turned by a quarter: for a road running +y, d is (0, 1) and left lies at p.x
      // - o. The height is 0 whatever the road's own z.
      const mesh::Vec3 left{p.x - d.y * o, p.y + d.x * o, 0.0f};
      const mesh::Vec3 right{p.x + d.y * o, p.y - d.x * o, 0.0f};
      for (const mesh::Vec3& spot : {left, right}) {
        const matrix::Matrix4 m = mesh::translation(spot);
        // The next transform overwrites piece, so the callback has to use or copy it before
        // returning.
        post.transformed_into(m, piece);
        each(piece);
        reflector.transformed_into(m, piece);
        each(piece);
      }
    }
  }
}

}  // namespace

MeshData posts(const world::World& world) {
  // Room for every station, paved or not, so the lists grow once.
  uint64_t most = 0;
  // The cap bounds only a road's share of the reservation; the walk itself still visits all its
  // stations.
  for (const world::roads::Road road : world.roads) most += std::min<uint64_t>(stations(road), 1u << 20);
  MeshData out;
  // A station has two spots with two boxes each: 96 vertices and 144 indices.
  out.vertices.reserve(most * 2 * (2 * kBoxVertices));
  out.indices.reserve(most * 2 * (2 * kBoxIndices));
  each_post_piece(world, [&](const MeshData& piece) { out.append(piece); });
  return out;
}

std::vector<MeshData> post_cells(const world::World& world) {
  chunks::Splitter splitter;
  each_post_piece(world, [&](const MeshData& piece) { splitter.count(piece); });
  each_post_piece(world, [&](const MeshData& piece) { splitter.add(piece); });
  return splitter.finish();
}

}  // namespace terrain

namespace chunks {

void Splitter::classify(const MeshData& piece) {
  constexpr uint32_t kNone = UINT32_MAX;
  const auto& vs = piece.vertices;
  const size_t triples = piece.indices.size() / 3;
  slot_of_.assign(triples, kNone);
  for (size_t t = 0; t < triples; ++t) {
    const uint32_t* tri = &piece.indices[3 * t];
    if (tri[0] >= vs.size() || tri[1] >= vs.size() || tri[2] >= vs.size()) continue;
    const auto& p0 = vs[tri[0]].position;
    const auto& p1 = vs[tri[1]].position;
    const auto& p2 = vs[tri[2]].position;
    const float cx = ((p0[0] + p1[0]) + p2[0]) / 3.0f / kCellSize;
    const float cy = ((p0[1] + p1[1]) + p2[1]) / 3.0f / kCellSize;
    // Flooring puts x = -0.1 in cell -1, where truncation would merge it into cell 0. The cast
    // keeps huge centroids within int32_t.
    const Cell cell{common::saturating_cast<int32_t>(std::floor(cx)),
                    common::saturating_cast<int32_t>(std::floor(cy))};
    // A new cell takes the current length of triangles_ as its slot, so slots follow first
    // appearance while the map keeps the cells sorted.
    const auto [found, fresh_cell] =
        slots_.try_emplace(cell, static_cast<uint32_t>(triangles_.size()));
    if (fresh_cell) triangles_.push_back(0);
    slot_of_[t] = found->second;
  }
}

void Splitter::count(const MeshData& piece) {
  classify(piece);
  for (const uint32_t slot : slot_of_) {
    if (slot != UINT32_MAX) ++triangles_[slot];
  }
}

void Splitter::add(const MeshData& piece) {
  constexpr uint32_t kNone = UINT32_MAX;
  if (meshes_.size() < triangles_.size()) {
    const std::size_t counted = meshes_.size();
    meshes_.resize(triangles_.size());
    for (std::size_t slot = counted; slot < triangles_.size(); ++slot) {
      // Three vertices per triangle is the upper bound, reached when no corners are shared.
      meshes_[slot].vertices.reserve(3 * triangles_[slot]);
      meshes_[slot].indices.reserve(3 * triangles_[slot]);
    }
  }
  classify(piece);
  if (meshes_.size() < triangles_.size()) meshes_.resize(triangles_.size());  // never counted
  // The remap of (cell, piece index) to the index in that cell's mesh: the cell a vertex
  // went to first is kept beside it, the rare further cells in a hash map.
  const auto& vs = piece.vertices;
  // Indices start from 0 again in each piece, so a remap left over from the previous piece would
  // join unrelated vertices.
  first_slot_.assign(vs.size(), kNone);
  first_index_.assign(vs.size(), 0);
  further_.clear();
  for (size_t t = 0; t < slot_of_.size(); ++t) {
    const uint32_t slot = slot_of_[t];
    if (slot == kNone) continue;
    const uint32_t* tri = &piece.indices[3 * t];
    MeshData& target = meshes_[slot];
    for (int k = 0; k < 3; ++k) {
      const uint32_t src = tri[k];
      const auto next = static_cast<uint32_t>(target.vertices.size());
      uint32_t index = next;
      if (first_slot_[src] == kNone) {
        first_slot_[src] = slot;
        first_index_[src] = next;
      } else if (first_slot_[src] == slot) {
        index = first_index_[src];
      } else {
        const uint64_t key = (uint64_t{slot} << 32) | src;
        index = further_.try_emplace(key, next).first->second;
      }
      // Indices already handed out are below the current size, so equality with next means the
      // vertex is new to this cell.
      if (index == next) target.vertices.push_back(vs[src]);
      target.indices.push_back(index);
    }
  }
}

std::vector<MeshData> Splitter::finish() {
  std::vector<MeshData> out;
  out.reserve(slots_.size());
  // A cell that was counted but never added gets an empty mesh here, which keeps the lookup by
  // slot in range.
  meshes_.resize(triangles_.size());
  for (const auto& [cell, slot] : slots_) out.push_back(std::move(meshes_[slot]));
  *this = Splitter{};
  return out;
}

std::vector<MeshData> split(const MeshData& source) {
  Splitter splitter;
  splitter.count(source);
  splitter.add(source);
  return splitter.finish();
}

Chunked Chunked::upload(const gpu::Device& device, std::vector<MeshData> meshes,
                        const std::vector<mesh::Summary>& summaries) {
  const bool given = summaries.size() == meshes.size();
  Chunked out;
  out.chunks.reserve(meshes.size());
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    MeshData& m = meshes[i];
    const mesh::Summary summary = given ? summaries[i] : mesh::summary(m);
    Chunk chunk;
    chunk.mesh = mesh::Mesh::upload(device, m, summary);
    chunk.min = summary.min;
    chunk.max = summary.max;
    m = MeshData{};
    out.chunks.push_back(std::move(chunk));
  }
  return out;
}

}  // namespace chunks

}  // namespace scene
