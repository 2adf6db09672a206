#include "world/spatial_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "common/numeric.h"

namespace world {
namespace {

// Rectangles of more cells than this answer every item instead of walking the cells.
constexpr int64_t kMaxCells = 4096;

float cell_size(float cell) { return std::fmax(cell, 1.0f); }

int32_t cell_of(float v, float cell) { return common::saturating_cast<int32_t>(std::floor(v / cell)); }

}  // namespace

void SpatialGrid::add(std::size_t index, float x, float y, float extent) {
  const float c = cell_size(cell);
  // 64-bit counters: a range may end at the largest i32.
  const int64_t x0 = cell_of(x - extent, c), x1 = cell_of(x + extent, c);
  const int64_t y0 = cell_of(y - extent, c), y1 = cell_of(y + extent, c);
  for (int64_t cx = x0; cx <= x1; ++cx) {
    for (int64_t cy = y0; cy <= y1; ++cy) {
      cells[{static_cast<int32_t>(cx), static_cast<int32_t>(cy)}].push_back(index);
    }
  }
}

std::vector<std::size_t> SpatialGrid::candidates(Vector min, Vector max) const {
  const float c = cell_size(cell);
  const int64_t x0 = cell_of(min.x, c), x1 = cell_of(max.x, c);
  const int64_t y0 = cell_of(min.y, c), y1 = cell_of(max.y, c);
  std::vector<std::size_t> out;
  // Both spans lie within ±2^32, so their product needs more than 64 bits to be exact.
  const __int128 area = static_cast<__int128>(x1 - x0 + 1) * static_cast<__int128>(y1 - y0 + 1);
  if (area <= kMaxCells) {
    for (int64_t cx = x0; cx <= x1; ++cx) {
      for (int64_t cy = y0; cy <= y1; ++cy) {
        const auto it = cells.find({static_cast<int32_t>(cx), static_cast<int32_t>(cy)});
        if (it != cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  } else {
    out.resize(count);
    std::iota(out.begin(), out.end(), std::size_t{0});
  }
  return out;
}

const std::vector<std::size_t>* SpatialGrid::cell_at(float x, float y) const {
  const float c = cell_size(cell);
  const auto it = cells.find({cell_of(x, c), cell_of(y, c)});
  return it == cells.end() ? nullptr : &it->second;
}

}  // namespace world
