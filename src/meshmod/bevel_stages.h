#pragma once
// The bevel's stages and the records they pass along.

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "meshmod/mesh.h"

namespace evaluator::bevel {

// A directed edge (from, to) packed into one key.
inline uint64_t edge_key(uint32_t from, uint32_t to) {
  return (static_cast<uint64_t>(from) << 32) | to;
}

struct EdgeUse {
  uint64_t face = 0;
  uint64_t corner = 0;  // within the face, at the edge's start vertex
};

struct Topology {
  std::vector<uint64_t> face_start;
  std::vector<uint64_t> corner_group;  // representative corner of each global corner's group
  std::unordered_map<uint64_t, EdgeUse> edges;
  std::unordered_set<uint64_t> bevelled;  // sharp edges, both directions
  std::unordered_set<uint32_t> bevelled_vertices;
};

struct InsetMesh {
  std::vector<Position> positions;
  std::vector<std::vector<uint32_t>> faces;
  std::vector<uint32_t> corner_vertex;  // output vertex of every input corner
};

// Key of the profile across a sharp edge (low < high) at one of its ends.
struct ProfileKey {
  uint32_t low = 0;
  uint32_t high = 0;
  uint32_t end = 0;
  friend bool operator==(const ProfileKey&, const ProfileKey&) = default;
};
struct ProfileKeyHash {
  size_t operator()(const ProfileKey& k) const {
    uint64_t h = edge_key(k.low, k.high) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) ^ (static_cast<uint64_t>(k.end) * 0xBF58476D1CE4E5B9ull);
    return static_cast<size_t>(h ^ (h >> 32));
  }
};
// Output vertices across the strip, from the side of the face holding low -> high.
using Profiles = std::unordered_map<ProfileKey, std::vector<uint32_t>, ProfileKeyHash>;

// The inset points of every corner group, in face then corner order.
using GroupPoints = std::unordered_map<uint64_t, std::vector<Position>>;

Result<Topology> topology(const Mesh& mesh);
Result<GroupPoints> corner_points(const Mesh& mesh, const Topology& topology, float width);
InsetMesh inset_faces(const Mesh& mesh, const Topology& topology, const GroupPoints& points);
Profiles chamfer_strips(const Mesh& mesh, const Topology& topology, float width,
                        uint32_t segments, InsetMesh& inset);
void corner_caps(const Mesh& mesh, const Topology& topology, float width, uint32_t segments,
                 const Profiles& profiles, InsetMesh& inset);

}  // namespace evaluator::bevel
