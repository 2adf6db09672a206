/*
 * Tunes glibc's allocator through mallopt and grows the brk heap in one padded step. The break is
 * read before and after the growth, and the whole 2 MB pages in between are advised as huge.
 */
#include "common/huge_heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace common {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
constexpr int kDefaultTopPad = 128 * 1024;

std::uintptr_t heap_end() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// mallopt takes an int, so larger sizes are capped instead of wrapping negative.
int as_option(std::size_t value) { return static_cast<int>(std::min<std::size_t>(value, INT_MAX)); }

}  // namespace

void raise_heap_limits(std::size_t mmap_threshold, std::size_t trim_threshold) {
  static std::mutex mutex;
  static std::size_t mmap_now = 0, trim_now = 0;
  const std::lock_guard lock(mutex);
  // The new limit is recorded only once mallopt accepts it, so a refused value does not block
  // later calls.
  if (mmap_threshold > mmap_now && mallopt(M_MMAP_THRESHOLD, as_option(mmap_threshold)) == 1) {
    mmap_now = mmap_threshold;
  }
  if (trim_threshold > trim_now && mallopt(M_TRIM_THRESHOLD, as_option(trim_threshold)) == 1) {
    trim_now = trim_threshold;
  }
}

bool huge_page_heap(std::size_t bytes) {
  if (bytes == 0 || bytes > INT_MAX / 2) return false;
  mallopt(M_ARENA_MAX, 1);
  // This must precede the allocations: the 8 MB blocks have to come from the heap, not from mmap,
  // or the break would not move.
  raise_heap_limits(std::size_t{32} << 20, 2 * bytes);
  mallopt(M_TOP_PAD, static_cast<int>(bytes));
  const std::uintptr_t before = heap_end();
  // Blocks until the heap grows past its free top; the growth brings the pad.
  constexpr std::size_t kBlock = std::size_t{8} << 20;
  // keepcost is the free top. With 20 MB free, two blocks fit, and the bound of four leaves room
  // for the one that forces growth.
  const std::size_t most = mallinfo2().keepcost / kBlock + 2;
  std::vector<void*> blocks;
  blocks.reserve(most);
  std::uintptr_t after = before;
  while (after == before && blocks.size() < most) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
    after = heap_end();
  }
  for (void* block : blocks) std::free(block);
  // Left in place, the large pad would be added to every later growth too.
  mallopt(M_TOP_PAD, kDefaultTopPad);
  if (after == before) return false;
  // The start rounds up and the end down, so a stretch from 3 MB to 69 MB is advised from 4 MB to
  // 68 MB.
  const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = after & ~(kHugePage - 1);
  if (to <= from) return false;
  return madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
}

}  // namespace common
