#pragma once
// The per-draw parameter blocks of one canvas flush: deduplicated by bit pattern, packed
// at the device's uniform offset alignment into buffers of 1024 blocks, uploaded once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "gpu/gpu.h"

namespace canvas {

// The 56 words of one 224-byte parameter block, as bit patterns.
using UniformWords = std::array<uint32_t, 56>;

inline constexpr uint32_t kUniformBlockSize = 224;
inline constexpr uint32_t kBlocksPerUniformBuffer = 1024;

// Where a block lives: the uniform buffer and the dynamic offset in it.
struct UniformSlot {
  std::size_t buffer = 0;
  uint32_t offset = 0;
};

class UniformStorage {
 public:
  // The stride is 224 rounded up to the alignment (at least 1).
  explicit UniformStorage(uint32_t offset_alignment);

  // The slot of the block, staged on its first appearance in the flush; a new
  // "Fragment Uniform Buffer" is made when the block opens one.
  UniformSlot add(const gpu::Device& device, const UniformWords& words);
  // Queues the staged bytes, one write per buffer, and forgets the blocks.
  void upload(const gpu::Queue& queue);

  uint32_t stride() const { return stride_; }
  const std::vector<gpu::Buffer>& buffers() const { return buffers_; }

 private:
  struct WordsHash {
    std::size_t operator()(const UniformWords& words) const;
  };

  uint32_t stride_;
  std::vector<gpu::Buffer> buffers_{};
  std::vector<std::byte> staging_{};
  std::unordered_map<UniformWords, uint32_t, WordsHash> blocks_{};
};

}  // namespace canvas
