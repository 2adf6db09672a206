#pragma once
// Roadside marker posts, and the 1000 m cells that chunk a mesh for culling.

#include <array>
#include <vector>

#include "gpu/gpu.h"
#include "scene/mesh.h"
#include "world/world.h"

namespace scene::terrain {

// White posts with orange reflector caps, a pair every 50 m along paved roads of width 6
// or more (never the crash track).
mesh::MeshData posts(const world::World& world);

}  // namespace scene::terrain

namespace scene::chunks {

inline constexpr float kCellSize = 1000.0f;

// One mesh per occupied cell (floor(x / 1000), floor(y / 1000)) of the triangles'
// centroids, in ascending cell order (x, then y); the triangle order within a cell is kept.
std::vector<mesh::MeshData> split(const mesh::MeshData& mesh);

struct Chunk {
  mesh::Mesh mesh{};
  std::array<float, 3> min{};  // bounding box of the vertex positions
  std::array<float, 3> max{};
};

struct Chunked {
  std::vector<Chunk> chunks{};  // in the order of the cell meshes

  static Chunked upload(const gpu::Device& device, const std::vector<mesh::MeshData>& meshes);
};

}  // namespace scene::chunks
