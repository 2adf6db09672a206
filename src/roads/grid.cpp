#include "roads/grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.h"

namespace wayweave::grid {
namespace {

constexpr int64_t kMinCoord = std::numeric_limits<int32_t>::min();
constexpr int64_t kMaxCoord = std::numeric_limits<int32_t>::max();

// Cell h (0 .. 8u-1) of ring u >= 1 around (cx, cy); false when it lies outside the i32 range.
bool ring_cell(CellKey centre, int64_t u, int64_t h, CellKey& out) {
  const int64_t cx = centre.first, cy = centre.second;
  const int64_t side = h / (2 * u), off = h % (2 * u);
  int64_t x = 0, y = 0;
  switch (side) {
    case 0: x = cx - u + off; y = cy - u; break;  // bottom edge, eastward
    case 1: x = cx + u; y = cy - u + off; break;  // right edge, northward
    case 2: x = cx + u - off; y = cy + u; break;  // top edge, westward
    default: x = cx - u; y = cy + u - off; break;  // left edge, southward
  }
  if (x < kMinCoord || x > kMaxCoord || y < kMinCoord || y > kMaxCoord) return false;
  out = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
  return true;
}

}  // namespace

std::size_t CellKeyHash::operator()(const CellKey& key) const noexcept {
  uint64_t z = (static_cast<uint64_t>(static_cast<uint32_t>(key.first)) << 32) |
               static_cast<uint64_t>(static_cast<uint32_t>(key.second));
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::size_t>(z ^ (z >> 31));
}

int32_t cell_coord(float v, float cell_size) {
  return common::saturating_cast<int32_t>(std::floor(v / cell_size));
}

CellKey cell_key(Vector p, float cell_size) {
  return {cell_coord(p.x, cell_size), cell_coord(p.y, cell_size)};
}

RoadGrid::RoadGrid(float cell_size_, int32_t max_rings_) : cell_size(cell_size_), max_rings(max_rings_) {}

void RoadGrid::insert(std::size_t index, const road::Geometry& road) {
  const auto& pts = road.points;
  if (pts.size() < 2) return;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const Vector a = pts[i], b = pts[i + 1];
    // fmin/fmax: a NaN coordinate gives way to the other end's value.
    const int64_t x0 = cell_coord(std::fmin(a.x, b.x), cell_size);
    const int64_t x1 = cell_coord(std::fmax(a.x, b.x), cell_size);
    const int64_t y0 = cell_coord(std::fmin(a.y, b.y), cell_size);
    const int64_t y1 = cell_coord(std::fmax(a.y, b.y), cell_size);
    cover(x0, y0, x1, y1);
    lowest = {std::min<int32_t>(lowest.first, static_cast<int32_t>(x0)),
              std::min<int32_t>(lowest.second, static_cast<int32_t>(y0))};
    highest = {std::max<int32_t>(highest.first, static_cast<int32_t>(x1)),
               std::max<int32_t>(highest.second, static_cast<int32_t>(y1))};
    for (int64_t x = x0; x <= x1; ++x) {
      for (int64_t y = y0; y <= y1; ++y) {
        cells[{static_cast<int32_t>(x), static_cast<int32_t>(y)}].emplace_back(index, i);
        if (occ_w_ > 0) {
          occupied_[static_cast<std::size_t>((y - occ_lo_.second) * occ_w_ + (x - occ_lo_.first))] = 1;
        }
      }
    }
  }
}

void RoadGrid::cover(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  constexpr int64_t kMaxDense = int64_t{1} << 22;  // cells; larger extents go without the bitmap
  if (occ_w_ > 0 && x0 >= occ_lo_.first && y0 >= occ_lo_.second && x1 < occ_lo_.first + occ_w_ &&
      y1 < occ_lo_.second + occ_h_) {
    return;
  }
  if (occ_w_ < 0) return;  // already too large for a bitmap
  // The union of the old extent and the new rectangle, with slack so that growth is rare.
  int64_t lx = x0, ly = y0, hx = x1, hy = y1;
  if (occ_w_ > 0) {
    lx = std::min<int64_t>(lx, occ_lo_.first);
    ly = std::min<int64_t>(ly, occ_lo_.second);
    hx = std::max<int64_t>(hx, occ_lo_.first + occ_w_ - 1);
    hy = std::max<int64_t>(hy, occ_lo_.second + occ_h_ - 1);
  }
  const int64_t slack = 16;
  lx = std::max(lx - slack, kMinCoord);
  ly = std::max(ly - slack, kMinCoord);
  hx = std::min(hx + slack, kMaxCoord);
  hy = std::min(hy + slack, kMaxCoord);
  const int64_t w = hx - lx + 1, h = hy - ly + 1;
  if (w > kMaxDense || h > kMaxDense || w * h > kMaxDense) {
    occupied_.clear();
    occ_w_ = -1;  // every lookup goes to the map
    return;
  }
  occupied_.assign(static_cast<std::size_t>(w * h), 0);
  occ_lo_ = {static_cast<int32_t>(lx), static_cast<int32_t>(ly)};
  occ_w_ = w;
  occ_h_ = h;
  for (const auto& entry : cells) {
    const int64_t dx = entry.first.first - lx, dy = entry.first.second - ly;
    occupied_[static_cast<std::size_t>(dy * w + dx)] = 1;
  }
}

RoadGrid RoadGrid::build(road::RoadList roads, float cell_size, int32_t max_rings) {
  RoadGrid grid(cell_size, max_rings);
  for (std::size_t r = 0; r < roads.size(); ++r) grid.insert(r, roads[r]);
  return grid;
}

std::optional<road::RoadPoint> RoadGrid::nearest(road::RoadList roads, Vector p,
                                                 road::RoadFilter filter) const {
  // An empty grid finds nothing in any ring; the answer is the full scan's either way.
  if (max_rings < 0 || cells.empty()) return road::nearest_road(roads, p, filter);
  const CellKey centre = key(p);
  std::optional<road::RoadPoint> best;

  const int64_t lx = lowest.first, ly = lowest.second, hx = highest.first, hy = highest.second;
  const auto visit = [&](const CellKey& cell) {
    if (cell.first < lx || cell.first > hx || cell.second < ly || cell.second > hy) return;
    if (occ_w_ > 0 && !maybe_occupied(cell.first, cell.second)) return;
    const auto it = cells.find(cell);
    if (it == cells.end()) return;
    for (const auto& [r, i] : it->second) {
      if (r >= roads.size() || !filter(r)) continue;
      const road::Geometry& road = roads[r];
      const auto c = road.segment_point_with_ratio(i, p);
      if (!c) continue;
      if (!best || c->first.distance < best->distance) {
        best = c->first;
        best->station = road.station_at_ratio(i, c->second);
        best->road = r;
      }
    }
  };

  const int64_t cx = centre.first, cy = centre.second;
  for (int64_t u = 0;; ++u) {
    // Every point of ring u or beyond lies at least (u - 1) cells from p.
    if (best && static_cast<float>(u - 1) * cell_size >= best->distance) return best;
    // Ring u is the border of this square; it holds no cell when the square misses every
    // occupied cell.
    const int64_t x0 = cx - u, x1 = cx + u, y0 = cy - u, y1 = cy + u;
    if (x1 >= lx && x0 <= hx && y1 >= ly && y0 <= hy) {
      if (u == 0) {
        visit(centre);
      } else {
        // The four edges in ring order, each clipped to the occupied extent (a cell
        // outside it cannot exist, so clipping keeps the order of those that can).
        const int64_t n = 2 * u;
        const auto clip = [](int64_t first, int64_t step, int64_t lo, int64_t hi, int64_t n,
                             int64_t& from, int64_t& to) {
          // offsets off in [0, n) with lo <= first + step * off <= hi
          if (step > 0) {
            from = std::max<int64_t>(0, lo - first);
            to = std::min<int64_t>(n - 1, hi - first);
          } else {
            from = std::max<int64_t>(0, first - hi);
            to = std::min<int64_t>(n - 1, first - lo);
          }
        };
        int64_t from = 0, to = -1;
        if (y0 >= ly && y0 <= hy) {  // bottom edge, eastward from the lower-left corner
          clip(x0, 1, lx, hx, n, from, to);
          for (int64_t off = from; off <= to; ++off) visit({static_cast<int32_t>(x0 + off), static_cast<int32_t>(y0)});
        }
        if (x1 >= lx && x1 <= hx) {  // right edge, northward from the lower-right corner
          clip(y0, 1, ly, hy, n, from, to);
          for (int64_t off = from; off <= to; ++off) visit({static_cast<int32_t>(x1), static_cast<int32_t>(y0 + off)});
        }
        if (y1 >= ly && y1 <= hy) {  // top edge, westward from the upper-right corner
          clip(x1, -1, lx, hx, n, from, to);
          for (int64_t off = from; off <= to; ++off) visit({static_cast<int32_t>(x1 - off), static_cast<int32_t>(y1)});
        }
        if (x0 >= lx && x0 <= hx) {  // left edge, southward from the upper-left corner
          clip(y1, -1, ly, hy, n, from, to);
          for (int64_t off = from; off <= to; ++off) visit({static_cast<int32_t>(x0), static_cast<int32_t>(y1 - off)});
        }
      }
    }
    // Once the square covers every occupied cell, later rings can change nothing.
    const bool covered = x0 <= lx && x1 >= hx && y0 <= ly && y1 >= hy;
    if (covered || u >= max_rings) return best ? best : road::nearest_road(roads, p, filter);
  }
}

std::vector<std::pair<CellKey, std::vector<Segment>>> RoadGrid::cell_segments() const {
  std::vector<std::pair<CellKey, std::vector<Segment>>> out(cells.begin(), cells.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

std::vector<Segment> RoadGrid::segments_near(Vector p) const {
  const CellKey c = key(p);
  std::vector<Segment> out;
  for (int64_t x = int64_t{c.first} - 1; x <= int64_t{c.first} + 1; ++x) {
    for (int64_t y = int64_t{c.second} - 1; y <= int64_t{c.second} + 1; ++y) {
      if (x < kMinCoord || x > kMaxCoord || y < kMinCoord || y > kMaxCoord) continue;
      const auto it = cells.find({static_cast<int32_t>(x), static_cast<int32_t>(y)});
      if (it != cells.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
  }
  return out;
}

std::vector<CellKey> RoadGrid::ring(CellKey centre, int u) const {
  std::vector<CellKey> out;
  if (u < 0) return out;
  if (u == 0) {
    out.push_back(centre);
    return out;
  }
  const int64_t uu = u;
  out.reserve(static_cast<std::size_t>(8 * uu));
  for (int64_t h = 0; h < 8 * uu; ++h) {
    CellKey cell;
    if (ring_cell(centre, uu, h, cell)) out.push_back(cell);
  }
  return out;
}

}  // namespace wayweave::grid
