#include "audio/track/player/layer_buffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace audio {
namespace {

// Large blocks are filled page by page; 2 MB pages spare most of the page faults, and
// the pages are mapped up front in one call rather than one fault each.
void prefer_huge_pages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
  const auto last = reinterpret_cast<std::uintptr_t>(data) + bytes;
  // Without the call (older kernels) the pages come by faults as before.
  if (bytes > 0) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

// Large blocks given back are kept for the next buffers rather than returned to the
// system, up to a bound: the system would clear fresh pages again on their first touch.
constexpr std::size_t kKeptFrom = std::size_t{256} << 10;  // bytes
constexpr std::size_t kKeptAtMost = std::size_t{96} << 20;

struct Kept {
  float* data;
  std::size_t capacity;
};

struct Pool {
  std::mutex mutex;
  std::vector<Kept> blocks;
  std::size_t bytes = 0;
};

Pool& pool() {
  static Pool* p = new Pool;  // never destroyed: buffers may outlive static destruction
  return *p;
}

// Large blocks come in sizes of whole 2 MB steps (256 KB below 2 MB), so that buffers of
// nearly the same length take each other's blocks.
constexpr std::size_t kRoundTo = (std::size_t{2} << 20) / sizeof(float);
std::size_t rounded_capacity(std::size_t capacity) {
  const std::size_t bytes = capacity * sizeof(float);
  if (bytes < kKeptFrom) return capacity;
  const std::size_t step = bytes < (std::size_t{2} << 20) ? kKeptFrom / sizeof(float) : kRoundTo;
  return (capacity + step - 1) / step * step;
}

// The smallest kept block of `capacity` floats up to twice that; none if no block fits.
Kept take_kept(std::size_t capacity) {
  if (capacity * sizeof(float) < kKeptFrom) return {nullptr, 0};
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  auto best = p.blocks.end();
  for (auto it = p.blocks.begin(); it != p.blocks.end(); ++it) {
    const bool fits = it->capacity >= capacity && it->capacity / 2 <= capacity;
    if (fits && (best == p.blocks.end() || it->capacity < best->capacity)) best = it;
  }
  if (best == p.blocks.end()) return {nullptr, 0};
  const Kept k = *best;
  p.blocks.erase(best);
  p.bytes -= k.capacity * sizeof(float);
  return k;
}

void give_back(float* data, std::size_t capacity) {
  if (!data) return;
  const std::size_t bytes = capacity * sizeof(float);
  if (bytes < kKeptFrom || bytes > kKeptAtMost) {
    std::free(data);
    return;
  }
  std::vector<Kept> dropped;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // The blocks kept longest make room for the newest.
    std::size_t n = 0;
    while (p.bytes + bytes > kKeptAtMost) {
      p.bytes -= p.blocks[n].capacity * sizeof(float);
      ++n;
    }
    dropped.assign(p.blocks.begin(), p.blocks.begin() + static_cast<std::ptrdiff_t>(n));
    p.blocks.erase(p.blocks.begin(), p.blocks.begin() + static_cast<std::ptrdiff_t>(n));
    p.blocks.push_back({data, capacity});
    p.bytes += bytes;
  }
  for (const Kept& k : dropped) std::free(k.data);
}

}  // namespace

LayerBuffer::LayerBuffer(std::size_t n) { resize(n); }

LayerBuffer::LayerBuffer(std::span<const float> samples) {
  reallocate(samples.size());
  std::copy(samples.begin(), samples.end(), data_);
  size_ = samples.size();
}

LayerBuffer::LayerBuffer(const LayerBuffer& other) : LayerBuffer(std::span<const float>(other)) {}

LayerBuffer::LayerBuffer(LayerBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LayerBuffer& LayerBuffer::operator=(const LayerBuffer& other) {
  if (this != &other) *this = LayerBuffer(other);
  return *this;
}

LayerBuffer& LayerBuffer::operator=(LayerBuffer&& other) noexcept {
  if (this != &other) {
    give_back(data_, capacity_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

LayerBuffer::~LayerBuffer() { give_back(data_, capacity_); }

void LayerBuffer::reallocate(std::size_t capacity) {
  if (capacity == 0) return;
  if (capacity > SIZE_MAX / sizeof(float) - kRoundTo) throw std::bad_alloc();
  capacity = rounded_capacity(capacity);
  if (const Kept k = take_kept(capacity); k.data) {
    if (size_ > 0) std::copy(data_, data_ + size_, k.data);
    give_back(data_, capacity_);
    data_ = k.data;
    capacity_ = k.capacity;
    return;
  }
  // realloc may move a large block's pages rather than copy them.
  void* p = std::realloc(data_, capacity * sizeof(float));
  if (!p) throw std::bad_alloc();
  data_ = static_cast<float*>(p);
  capacity_ = capacity;
  if (capacity * sizeof(float) >= kKeptFrom) prefer_huge_pages(data_, capacity * sizeof(float));
}

void LayerBuffer::reserve(std::size_t n) {
  if (n > capacity_) reallocate(n);
}

void LayerBuffer::grow_unset(std::size_t n) {
  if (n <= size_) return;
  if (n > capacity_) reallocate(std::max(n, 2 * capacity_));
  size_ = n;
}

void LayerBuffer::resize(std::size_t n, float value) {
  const std::size_t old = size_;
  if (n <= old) {
    size_ = n;
    return;
  }
  grow_unset(n);
  std::fill(data_ + old, data_ + n, value);
}

bool operator==(const LayerBuffer& a, const LayerBuffer& b) {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace audio
