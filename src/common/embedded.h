#pragma once
// Declares an asset compiled in by the CMake embed step: `dovr_assets::symbol` (bytes,
// NUL-terminated) and `dovr_assets::symbol_size` (not counting the NUL).

#include <cstddef>

#define DOVR_EMBEDDED(symbol)                 \
  namespace dovr_assets {                     \
  extern const unsigned char symbol[];        \
  extern const std::size_t symbol##_size;     \
  }
