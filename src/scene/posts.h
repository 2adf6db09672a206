#pragma once
// Roadside marker posts, and the 1000 m cells that chunk a mesh for culling.

#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/gpu.h"
#include "scene/mesh.h"
#include "world/world.h"

namespace scene::terrain {

// White posts with orange reflector caps, a pair every 50 m along paved roads of width 6
// or more (never the crash track).
mesh::MeshData posts(const world::World& world);
// chunks::split(posts(world)), bit for bit, without the combined mesh.
std::vector<mesh::MeshData> post_cells(const world::World& world);

}  // namespace scene::terrain

namespace scene::chunks {

inline constexpr float kCellSize = 1000.0f;

// One mesh per occupied cell (floor(x / 1000), floor(y / 1000)) of the triangles'
// centroids, in ascending cell order (x, then y); the triangle order within a cell is kept.
std::vector<mesh::MeshData> split(const mesh::MeshData& mesh);

// The cutting of split over a mesh given in pieces, as if they were appended in order: each
// piece's indices name only its own vertices. Every piece is counted first and then added,
// so each cell's lists are sized once.
class Splitter {
 public:
  void count(const mesh::MeshData& piece);
  void add(const mesh::MeshData& piece);
  // The cell meshes in ascending cell order.
  std::vector<mesh::MeshData> finish();

 private:
  using Cell = std::pair<int32_t, int32_t>;
  // The slot of every triangle of the piece, UINT32_MAX for one with an index past its
  // vertices; new cells get the next slot.
  void classify(const mesh::MeshData& piece);

  std::map<Cell, uint32_t> slots_{};
  std::vector<std::size_t> triangles_{};  // counted per slot
  std::vector<mesh::MeshData> meshes_{};  // per slot, sized at the first add
  // Scratch of one piece.
  std::vector<uint32_t> slot_of_{};
  std::vector<uint32_t> first_slot_{};
  std::vector<uint32_t> first_index_{};
  std::unordered_map<uint64_t, uint32_t> further_{};
};

struct Chunk {
  mesh::Mesh mesh{};
  std::array<float, 3> min{};  // bounding box of the vertex positions
  std::array<float, 3> max{};
};

struct Chunked {
  std::vector<Chunk> chunks{};  // in the order of the cell meshes

  // Each cell's CPU mesh is released once uploaded. `summaries`, when given, are those of
  // the meshes in order (mesh::summary); else they are made here.
  static Chunked upload(const gpu::Device& device, std::vector<mesh::MeshData> meshes,
                        const std::vector<mesh::Summary>& summaries = {});
};

}  // namespace scene::chunks
