#pragma once
// A growable buffer of samples that can grow without clearing what it grows by, so that
// the first write to a sample can be the one that mixes into it.

#include <cstddef>
#include <span>

namespace audio {

class LayerBuffer {
 public:
  LayerBuffer() = default;
  // n zeros.
  explicit LayerBuffer(std::size_t n);
  explicit LayerBuffer(std::span<const float> samples);
  LayerBuffer(const LayerBuffer& other);
  LayerBuffer(LayerBuffer&& other) noexcept;
  LayerBuffer& operator=(const LayerBuffer& other);
  LayerBuffer& operator=(LayerBuffer&& other) noexcept;
  ~LayerBuffer();

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  float* data() { return data_; }
  const float* data() const { return data_; }
  float& operator[](std::size_t i) { return data_[i]; }
  const float& operator[](std::size_t i) const { return data_[i]; }
  float* begin() { return data_; }
  float* end() { return data_ + size_; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  operator std::span<float>() { return {data_, size_}; }
  operator std::span<const float>() const { return {data_, size_}; }

  // Room for n samples without moving.
  void reserve(std::size_t n);
  // New samples are `value`.
  void resize(std::size_t n, float value = 0.0f);
  // New samples are left unset: the caller writes each before anything reads it.
  void grow_unset(std::size_t n);

  friend bool operator==(const LayerBuffer& a, const LayerBuffer& b);

 private:
  void reallocate(std::size_t capacity);

  float* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace audio
