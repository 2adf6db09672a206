#pragma once
// The process heap's limits, and the heap on transparent huge pages. Where every fresh 4 KB
// page costs a fault (a virtual machine charges microseconds for each), a tool that touches
// a few hundred MB spends much of its start there; 2 MB pages cut the faults 512-fold.

#include <cstddef>

namespace common {

// Fixed heap limits in place of glibc's adaptive ones: blocks below `mmap_threshold` come
// from the heap, and its free top goes back to the system only from `trim_threshold` on.
// Each limit only ever rises, whoever asks (from any thread).
void raise_heap_limits(std::size_t mmap_threshold, std::size_t trim_threshold);

// Grows the main heap by `bytes` of address space at once, asks the kernel to back that
// stretch with huge pages, and has every thread allocate from the main heap; the top is
// kept until twice `bytes` lie free there. Call first thing in main, before any other
// thread starts. False when the heap could not be grown (a sanitizer's allocator, say) or
// `bytes` is 0 or past INT_MAX / 2; nothing is advised then.
bool huge_page_heap(std::size_t bytes);

}  // namespace common
