/*
 * Writes a WAV file in one forward pass: `open` checks the size and has `start` emit the complete
 * header, `write` appends converted samples, and `close` reports errors that buffering held back.
 * The sizes in the header come from the announced frame count and are not patched later, so the
 * caller must write exactly frames x channels samples. Failures come back as text, with an empty
 * string for success.
 */
#include "audio/output/wav_writer.h"

#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "common/numeric.h"

namespace audio::output {
namespace {

std::string errno_text() { return std::generic_category().message(errno); }

// WAV stores numbers low byte first, whatever the byte order of the machine.
void put16(std::vector<unsigned char>& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_tag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

std::int16_t to_pcm16(float x) {
  if (std::isnan(x)) return 0;
  // The scale is 32767 on both sides, so -32768 is not produced: 0.5 gives 16384 and -2 gives
  // -32767.
  return common::saturating_cast<std::int16_t>(std::round(std::fmin(std::fmax(x, -1.0f), 1.0f) * 32767.0f));
}

WavWriter::~WavWriter() {
  // Errors are lost here; call `close` to learn of them.
  if (file_) std::fclose(file_);
}

std::string WavWriter::open(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                            std::uint64_t frames) {
  // The RIFF size field has 32 bits and must hold the data plus 36 header bytes. Testing before
  // fopen keeps an existing file from being truncated for nothing.
  if (frames * channels * 2 > 0xFFFFFFFFull - 36) return "too long for a WAV file";
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return errno_text();
  return start(channels, rate, frames);
}

std::string WavWriter::open(int fd, std::uint16_t channels, std::uint32_t rate, std::uint64_t frames) {
  if (frames * channels * 2 > 0xFFFFFFFFull - 36) return "too long for a WAV file";
  const int copy = ::dup(fd);
  if (copy < 0) return errno_text();
  file_ = ::fdopen(copy, "wb");
  if (!file_) {
    // The text is taken before ::close, which may change errno.
    const std::string error = errno_text();
    ::close(copy);
    return error;
  }
  return start(channels, rate, frames);
}

std::string WavWriter::start(std::uint16_t channels, std::uint32_t rate, std::uint64_t frames) {
  const std::uint64_t data = frames * channels * 2;
  std::vector<unsigned char> h;
  put_tag(h, "RIFF");
  put32(h, static_cast<std::uint32_t>(36 + data));
  put_tag(h, "WAVE");
  put_tag(h, "fmt ");
  put32(h, 16);
  put16(h, 1);
  put16(h, channels);
  put32(h, rate);
  // Bytes per second: 44100 Hz in stereo gives 176400.
  put32(h, rate * channels * 2u);
  put16(h, channels * 2u);
  put16(h, 16);
  put_tag(h, "data");
  put32(h, static_cast<std::uint32_t>(data));
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) return errno_text();
  return {};
}

std::string WavWriter::write(std::span<const float> samples) {
  if (samples.empty()) return {};
  std::vector<unsigned char> bytes;
  bytes.reserve(samples.size() * 2);
  for (float x : samples) put16(bytes, static_cast<std::uint16_t>(to_pcm16(x)));
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return errno_text();
  return {};
}

std::string WavWriter::close() {
  if (!file_) return {};
  std::FILE* f = file_;
  // Cleared first, so that a second `close` and the destructor do not close the file again.
  file_ = nullptr;
  const bool flushed = std::fflush(f) == 0;
  // fclose may overwrite errno, so the value from a failed flush is saved and reported in
  // preference.
  const int e = errno;
  if (std::fclose(f) != 0 || !flushed) return std::generic_category().message(flushed ? errno : e);
  return {};
}

}  // namespace audio::output
