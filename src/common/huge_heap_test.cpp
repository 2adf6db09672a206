#include "common/huge_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace huge_heap_test {

// The largest stretch of the heap marked for huge pages, from /proc/self/smaps.
std::uintptr_t largest_advised_heap() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t size = 0, largest = 0;
  bool heap = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-') {
      heap = line.find("[heap]") != std::string::npos;
      size = to - from;
    } else if (heap && line.rfind("VmFlags:", 0) == 0 && line.find(" hg") != std::string::npos) {
      largest = std::max(largest, size);
    }
  }
  return largest;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// Each case runs in a child of its own: the allocator's settings last for the process.
TEST(HugePageHeap, AdvisesTheGrownHeapWhichStaysUsable) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator keeps no brk heap";
  EXPECT_EXIT(
      {
        if (largest_advised_heap() != 0) std::_Exit(2);
        if (!common::huge_page_heap(std::size_t{64} << 20)) std::_Exit(3);
        for (const std::size_t size : {std::size_t{256}, std::size_t{16} << 20}) {
          auto* block = static_cast<unsigned char*>(std::malloc(size));
          if (!block) std::_Exit(5);
          std::memset(block, 0x5a, size);
          if (block[0] != 0x5a || block[size - 1] != 0x5a) std::_Exit(6);
          std::free(block);
        }
        // All of the stretch but its unaligned ends, still there after the frees.
        if (largest_advised_heap() < (std::size_t{60} << 20)) std::_Exit(4);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HeapLimits, OnlyRise) {
  if (sanitized()) GTEST_SKIP() << "the sanitizer's allocator keeps no brk heap";
  EXPECT_EXIT(
      {
        common::raise_heap_limits(std::size_t{32} << 20, std::size_t{256} << 20);
        common::raise_heap_limits(std::size_t{128} << 10, std::size_t{128} << 10);
        // A 16 MB block still comes from the heap, and freeing it keeps the heap's size.
        auto* block = static_cast<char*>(std::malloc(std::size_t{16} << 20));
        const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
        if (!block || reinterpret_cast<std::uintptr_t>(block) >= end) std::_Exit(2);
        std::free(block);
        std::_Exit(reinterpret_cast<std::uintptr_t>(sbrk(0)) == end ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HugePageHeap, RefusesSizesTheAllocatorCannotPad) {
  EXPECT_EXIT(
      {
        const bool none = common::huge_page_heap(0);
        const bool beyond = common::huge_page_heap(std::size_t{4} << 30);
        std::_Exit(none || beyond || largest_advised_heap() != 0 ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace huge_heap_test
