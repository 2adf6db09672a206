#include "splats/render/capacity.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "gpu/gpu.h"
#include "splats/render/compute.h"
#include "splats/render/projection.h"

namespace splats::render {

namespace {

// The most rows of `bytes` each that fit in `limit` bytes.
uint64_t rows_within(uint64_t limit, uint64_t bytes) { return limit / bytes; }

}  // namespace

uint64_t most_splats(const gpu::Limits& l) {
  const uint64_t storage = std::min(l.max_buffer_size, l.max_storage_buffer_binding_size);
  uint64_t n = rows_within(storage, sizeof(compute::GpuSplat));
  n = std::min(n, rows_within(storage, sizeof(compute::GpuInfluence)));
  n = std::min(n, rows_within(storage, sizeof(ProjectedSplat)));
  // The sort runs over the count padded to a power of two, one invocation per entry.
  const uint64_t order_rows = std::min(rows_within(storage, sizeof(compute::OrderEntry)),
                                       uint64_t{l.max_compute_workgroups_per_dimension} * compute::kWorkgroupSize);
  n = std::min(n, order_rows == 0 ? uint64_t{0} : std::bit_floor(order_rows));
  // The CPU path's instance buffer.
  n = std::min(n, rows_within(l.max_buffer_size, sizeof(ProjectedSplat)));
  return std::min<uint64_t>(n, UINT32_MAX);
}

uint64_t most_splats() { return most_splats(gpu::Limits{}); }

double drawing_cost(std::span<const Splat> splats, float height) {
  const double h = std::max(height, 1e-6f);
  double cost = 0;
  for (const Splat& s : splats) {
    const double longest = std::max({s.scale.x, s.scale.y, s.scale.z});
    const double across = std::min(6 * longest / h, 1.0);
    cost += across * across;
  }
  return cost;
}

}  // namespace splats::render
