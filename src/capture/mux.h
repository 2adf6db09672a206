#pragma once
// The MP4 writer of the clip library, for exactly one file shape: `ftyp` (32 bytes), one
// `mdat` with a 64-bit size at offset 32 into which the samples go as they arrive (the
// first one at 48), and `moov` last, once every sample table is known. Every sample is its
// own chunk, chunk offsets are 64-bit (`co64`); no edit lists, fragments or user data.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "capture/clip_error.h"
#include "common/atomic_file.h"

namespace reelcap {

namespace mux {

// What a new clip does to a file already at its path.
enum class Existing : uint8_t {
  Refuse,   // the path must be free, also when the clip is put in place
  Replace,  // the old file is replaced once the clip is whole
};

// A clip being written: the bytes go to a temporary file beside the path, which becomes
// the file at the path only at `commit`. Dropped without a commit, the temporary is
// removed and the path keeps what it had.
class File {
 public:
  File() = default;
  // Opens the temporary for `path`: Error::io "Create {path}", also for an existing file
  // with Existing::Refuse.
  static Result<File> create(const std::filesystem::path& path, Existing existing);
  static Result<File> create_new(const std::filesystem::path& path) {
    return create(path, Existing::Refuse);
  }
  File(File&& other) noexcept
      : writer_(std::exchange(other.writer_, std::nullopt)),
        existing_(other.existing_),
        path_(std::move(other.path_)) {}
  File& operator=(File&& other) noexcept {
    writer_ = std::exchange(other.writer_, std::nullopt);
    existing_ = other.existing_;
    path_ = std::move(other.path_);
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() = default;

  bool is_open() const { return writer_.has_value(); }
  // The path as given to `create`, which the write errors name.
  const std::filesystem::path& path() const { return path_; }
  // Each returns the operating system's error, or an empty code.
  std::error_code write_all(std::span<const uint8_t> data);
  std::error_code seek(uint64_t offset);
  std::error_code sync();
  // Flushes the file to disk and puts it in place at the path; closed in every case.
  std::error_code commit();
  // Closes the file and removes the temporary.
  void discard() { writer_.reset(); }

 private:
  File(common::FileWriter writer, Existing existing, std::filesystem::path path)
      : writer_(std::move(writer)), existing_(existing), path_(std::move(path)) {}
  std::optional<common::FileWriter> writer_;
  Existing existing_ = Existing::Refuse;
  std::filesystem::path path_;
};

// Big-endian box bytes.
class Bytes {
 public:
  Bytes& u8(uint8_t v);
  Bytes& u16(uint16_t v);
  Bytes& u32(uint32_t v);
  Bytes& u64(uint64_t v);
  Bytes& zeros(std::size_t n);
  Bytes& raw(std::span<const uint8_t> bytes);
  Bytes& fourcc(const char (&code)[5]);
  // The 36-byte unity matrix.
  Bytes& matrix();

  std::size_t size() const { return data.size(); }
  std::vector<uint8_t> data;
};

struct Video {
  std::vector<uint8_t> sps;  // the first sequence parameter set, without start code
  std::vector<uint8_t> pps;  // the first picture parameter set
  uint16_t width = 0;
  uint16_t height = 0;
};

struct Audio {
  std::vector<uint8_t> config;  // the AAC AudioSpecificConfig
  uint32_t sample_rate = 0;     // Hz
  uint32_t bitrate = 0;         // bits per second
  uint16_t channels = 0;
};

struct Track {
  std::vector<uint32_t> sizes;          // every sample's size, in write order
  std::vector<uint64_t> chunk_offsets;  // every sample's file offset
  std::vector<uint32_t> durations;      // in the track's timescale
  std::vector<uint32_t> sync_samples;   // 1-based, ascending
  std::variant<Video, Audio> kind;
  uint32_t timescale = 0;  // units per second of the media time

  // The track's length in milliseconds, rounded down.
  uint64_t movie_duration() const;
};

// header + payload bytes when they fit a 32-bit box size.
std::optional<uint32_t> box_size(uint64_t payload);

// The complete `trak` box of one track. Throws std::length_error when a box would not fit
// its 32-bit size or a descriptor payload would reach 2^28 bytes.
Bytes track_box(const Track& track, uint32_t id);

}  // namespace mux

class Muxer {
 public:
  // Takes the file (positioned at 0) and the tracks, track 1 first, and writes `ftyp` and
  // the `mdat` header. Every write error is Error::io whose context is the file's path, so
  // its text reads "{path}: {the system's text}".
  static Result<Muxer> start(mux::File file, std::vector<mux::Track> tracks);

  Muxer(Muxer&&) noexcept = default;
  Muxer& operator=(Muxer&&) noexcept = default;
  // Without finish: the file is dropped unfinished, so nothing appears at its path.
  ~Muxer();

  // Appends one sample of `track` (0-based). Error::Clip "No MP4 track {}" before anything
  // is written; Error::io of the path.
  std::optional<Error> write(std::size_t track, std::span<const uint8_t> data, uint32_t duration,
                             bool sync);
  // Writes `moov`, patches the `mdat` size, syncs the file and puts it in place:
  // Error::io of the path; Error::Clip for a box too large for its size
  // field. The file is closed in every case, and left out of place after any failure.
  std::optional<Error> finish() &&;

  const std::vector<mux::Track>& tracks() const { return tracks_; }
  uint64_t mdat_start() const { return mdat_start_; }
  uint64_t position() const { return position_; }

 private:
  Muxer(mux::File file, std::vector<mux::Track> tracks);
  std::error_code put(std::span<const uint8_t> data);
  std::error_code flush_buffer();
  Error io_error(std::error_code error) const;

  mux::File file_;
  std::vector<uint8_t> buffer_;  // up to kBuffer bytes not yet in the file
  std::vector<mux::Track> tracks_;
  uint64_t mdat_start_ = 32;
  uint64_t position_ = 48;
};

}  // namespace reelcap
