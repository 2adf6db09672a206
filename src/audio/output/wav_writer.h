#pragma once
// A streamed 16-bit PCM WAV file whose length is known up front.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace audio::output {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file and writes the header of `frames` frames; the error text or empty.
  std::string open(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate, std::uint64_t frames);
  // The same on a copy of the open descriptor `fd`; the caller keeps `fd` and closes it.
  std::string open(int fd, std::uint16_t channels, std::uint32_t rate, std::uint64_t frames);
  // Interleaved samples, clamped to -1..1.
  std::string write(std::span<const float> samples);
  std::string close();

 private:
  std::string start(std::uint16_t channels, std::uint32_t rate, std::uint64_t frames);
  std::FILE* file_ = nullptr;
};

// Sample value of a float in -1..1 (clamped, rounded; NaN gives 0).
std::int16_t to_pcm16(float x);

}  // namespace audio::output
