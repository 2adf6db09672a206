#pragma once
// The mesh library's plain polygon mesh: positions and polygon faces of any size.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dataformat/error.h"
#include "meshdoc/face_list.h"

namespace mesh {

class PlyError;

struct CageMesh {
  std::vector<std::array<float, 3>> positions;
  FaceList faces;  // winding order; any length when read from a file

  // A whole PLY file (ASCII or binary little-endian) held in memory.
  static datafile::Result<CageMesh, PlyError> from_ply(std::span<const uint8_t> bytes);
  // A binary little-endian PLY file of the positions and faces; refuses a face corner
  // at or past the number of positions, as our reader refuses such a file.
  datafile::Result<std::vector<uint8_t>, PlyError> to_ply() const;
  // Each face as a fan (a, b, c), (a, c, d), ...; faces under three corners give nothing.
  std::vector<uint32_t> triangle_indices() const;

  friend bool operator==(const CageMesh&, const CageMesh&) = default;
};

}  // namespace mesh
