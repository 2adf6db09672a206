#pragma once
// A sparse square grid over road segments: each cell lists the (road, segment) pairs
// whose bounding box touches it. Turns the nearest-road query into a search of a few
// nearby rings of cells.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/vector.h"
#include "roads/road.h"

namespace wayweave::grid {

using vector::Vector;

// (x, y) of a cell: the floored coordinates divided by the cell size.
using CellKey = std::pair<int32_t, int32_t>;
// (road index, segment index); segment i runs from point i to point i + 1.
using Segment = std::pair<std::size_t, std::size_t>;

struct CellKeyHash {
  std::size_t operator()(const CellKey& key) const noexcept;
};

// floor(v / cell_size) as a saturated i32 (NaN gives 0).
int32_t cell_coord(float v, float cell_size);
// The key of the cell holding p (x and y only).
CellKey cell_key(Vector p, float cell_size);

struct RoadGrid {
  std::unordered_map<CellKey, std::vector<Segment>, CellKeyHash> cells;  // only non-empty cells
  float cell_size = 0;
  int32_t max_rings = 0;  // rings nearest searches before the full scan; negative: scan only
  // The smallest and largest occupied cell coordinates, kept by insert; lets nearest skip
  // rings and cells that cannot exist.
  CellKey lowest{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  CellKey highest{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};

  RoadGrid(float cell_size, int32_t max_rings);

  // Lists every segment of the road in each cell of the segment's bounding box.
  void insert(std::size_t index, const road::Geometry& road);
  // A grid with every road of the list inserted in list order.
  static RoadGrid build(road::RoadList roads, float cell_size, int32_t max_rings);

  // The nearest road point, searched ring by ring from the query's cell; falls back to
  // road::nearest_road when nothing lies within max_rings rings. `roads` must be the list
  // whose indices were inserted. Does not allocate.
  std::optional<road::RoadPoint> nearest(road::RoadList roads, Vector p,
                                         road::RoadFilter filter = &road::all_roads) const;
  // Every cell with its list, in ascending (x, y) key order.
  std::vector<std::pair<CellKey, std::vector<Segment>>> cell_segments() const;
  // The entries of the 3 x 3 cells around p's cell, x outer and y inner.
  std::vector<Segment> segments_near(Vector p) const;
  // The cells of ring u around `centre` in search order: the centre alone for u = 0, else
  // 8u cells walking the bottom, right, top and left edges counter-clockwise. Cells whose
  // coordinates would leave the i32 range cannot exist and are left out.
  std::vector<CellKey> ring(CellKey centre, int u) const;

  CellKey key(Vector p) const { return cell_key(p, cell_size); }

 private:
  // A dense bit per cell over [occ_lo, occ_lo + occ_size), set for cells that exist, so
  // that nearest skips empty cells without hashing. Grown with slack by insert.
  std::vector<uint8_t> occupied_;
  CellKey occ_lo_{0, 0};
  int64_t occ_w_ = 0, occ_h_ = 0;
  void cover(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
  bool maybe_occupied(int64_t x, int64_t y) const {
    const int64_t dx = x - occ_lo_.first, dy = y - occ_lo_.second;
    return dx >= 0 && dy >= 0 && dx < occ_w_ && dy < occ_h_ &&
           occupied_[static_cast<std::size_t>(dy * occ_w_ + dx)] != 0;
  }
};

}  // namespace wayweave::grid
