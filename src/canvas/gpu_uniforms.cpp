/*
 * Gathers the parameter blocks of a flush in CPU memory and sends them to the GPU together. Each
 * distinct block gets an index, which fixes both its place in the staging bytes and the slot
 * handed back. A slot's bytes reach its buffer only when upload() runs; that call also empties the
 * staging bytes and the index, while the buffers stay for later flushes.
 */
#include "canvas/gpu_uniforms.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace canvas {

std::size_t UniformStorage::WordsHash::operator()(const UniformWords& words) const {
  uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the words
  for (const uint32_t word : words) {
    hash ^= word;
    hash *= 0x100000001b3ull;
  }
  return static_cast<std::size_t>(hash);
}

UniformStorage::UniformStorage(uint32_t offset_alignment) {
  const uint32_t alignment = std::max(offset_alignment, 1u);
  // Integer division rounds up to a multiple: an alignment of 256 gives 479 / 256 * 256 = 256, and
  // an alignment of 32 keeps 224.
  stride_ = (kUniformBlockSize + alignment - 1) / alignment * alignment;
}

UniformSlot UniformStorage::add(const gpu::Device& device, const UniformWords& words) {
  uint32_t index;
  if (const auto it = blocks_.find(words); it != blocks_.end()) {
    index = it->second;
  } else {
    index = static_cast<uint32_t>(staging_.size() / stride_);
    const std::size_t start = staging_.size();
    staging_.resize(std::size_t{index + 1} * stride_);
    std::memcpy(staging_.data() + start, words.data(), kUniformBlockSize);
    blocks_.emplace(words, index);
  }
  const std::size_t buffer = index / kBlocksPerUniformBuffer;
  while (buffers_.size() <= buffer) {
    buffers_.push_back(device.create_buffer({
        .label = "Fragment Uniform Buffer",
        .size = uint64_t{kBlocksPerUniformBuffer} * stride_,
        .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
        .mapped_at_creation = false,
    }));
  }
  // With a stride of 256, index 1025 lands in buffer 1 at offset 256.
  return {buffer, (index % kBlocksPerUniformBuffer) * stride_};
}

void UniformStorage::upload(const gpu::Queue& queue) {
  const std::size_t chunk = std::size_t{kBlocksPerUniformBuffer} * stride_;
  const std::size_t chunks = (staging_.size() + chunk - 1) / chunk;
  // Buffers kept from a larger flush can outnumber the chunks staged now, so both limits are
  // needed.
  for (std::size_t i = 0; i < buffers_.size() && i < chunks; ++i) {
    const std::size_t begin = i * chunk;
    const std::size_t end = std::min(begin + chunk, staging_.size());
    queue.write_buffer(buffers_[i], 0,
                       std::span<const std::byte>(staging_.data() + begin, end - begin));
  }
  staging_.clear();
  blocks_.clear();
}

}  // namespace canvas
