#pragma once
// A uniform grid index over a list of items (props, dunes): each cell lists the
// ascending indices of the items whose extent touches it.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "math/vector.h"
#include "roads/grid.h"

namespace world {

using vector::Vector;

struct SpatialGrid {
  using CellKey = wayweave::grid::CellKey;  // (x cell, y cell)

  std::unordered_map<CellKey, std::vector<std::size_t>, wayweave::grid::CellKeyHash> cells;
  std::size_t count = 0;  // items indexed
  float cell = 0;         // cell size, m

  SpatialGrid() = default;
  explicit SpatialGrid(float cell_size) : cell(cell_size) {}

  // Lists item `index` in every cell from (x - extent, y - extent) to (x + extent,
  // y + extent), bounds included. Items must be added in ascending index order; `count`
  // is left to the caller.
  void add(std::size_t index, float x, float y, float extent);

  // Ascending, duplicate-free indices of the items whose cells meet the rectangle
  // [min.x, max.x] x [min.y, max.y]; every index below `count` when the rectangle spans
  // more than 4096 cells.
  std::vector<std::size_t> candidates(Vector min, Vector max) const;

  // The list of the cell holding (x, y), or null; already ascending and duplicate-free.
  const std::vector<std::size_t>* cell_at(float x, float y) const;
};

}  // namespace world
