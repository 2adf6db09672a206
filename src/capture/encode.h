#pragma once
// The clip encoder: one clip's RGBA frames and interleaved stereo samples become an MP4 file
// with H.264 video and AAC-LC audio. Single-threaded; the recorder runs it on a thread of
// its own.
//
// Each encoded picture is held back and written when the next frame (or the clip's end)
// gives its duration. The MP4 writer starts at the first picture, which brings the SPS and
// PPS; AAC packets made before that wait in memory. The audio drops the AAC encoder's delay
// from its start and is padded with silence until it covers the clip.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capture/clip_error.h"
#include "capture/clip_format.h"
#include "capture/mux.h"

namespace reelcap {

class H264Encoder;
class AacEncoder;

// What a finished clip reports.
struct Summary {
  uint64_t frames = 0;           // video samples written
  uint64_t expected_frames = 0;  // ceil(end tick / ticks per frame)
  uint64_t ticks = 0;            // the end tick
  uint64_t audio_packets = 0;    // AAC packets written
  uint32_t tick_rate = 0;
  friend bool operator==(const Summary&, const Summary&) = default;
};

// One picture in I420: a Y plane of width x height bytes, U and V planes of a quarter each.
struct I420 {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> y, u, v;

  static I420 sized(uint32_t width, uint32_t height);
};

namespace encode {

// x clamped to -1..1, times 32767, truncated toward zero; NaN gives 0.
int16_t to_pcm(float x);

// RGBA (alpha ignored) to `out`, which has the frame's even size, with the integer BT.601
// limited-range formulas; chroma from the rounded mean of each 2x2 block.
void to_i420(std::span<const uint8_t> rgba, I420& out);

}  // namespace encode

class ClipEncoder {
 public:
  // Validates the format, opens the clip's temporary file for `path` (an existing file is
  // refused, Error::io "Create {path}", or replaced once the clip is finished), then both
  // encoders (Error::Codec). The clip appears at `path` only when `finish` succeeds.
  static Result<ClipEncoder> create(const std::filesystem::path& path, const Format& format,
                                    mux::Existing existing = mux::Existing::Refuse);

  ClipEncoder(ClipEncoder&&) noexcept;
  ClipEncoder& operator=(ClipEncoder&&) noexcept;
  ~ClipEncoder();

  // Encodes one frame of exactly width x height x 4 bytes that starts at `tick` and writes
  // the frame held before it.
  std::optional<Error> push_video(uint64_t tick, std::span<const uint8_t> rgba);
  // Appends interleaved stereo samples, encodes every whole AAC frame and writes the
  // packets once the MP4 writer runs.
  std::optional<Error> push_audio(std::span<const float> samples);
  // Writes the held frame, pads the audio to the clip's length and finishes the file. The
  // encoder is spent afterwards, whatever the outcome.
  Result<Summary> finish(uint64_t end_tick);

 private:
  struct PendingFrame {
    std::vector<uint8_t> sample;  // MP4 sample bytes: length-prefixed NAL units
    uint64_t tick = 0;            // where it starts
    bool sync = false;
  };

  ClipEncoder() = default;
  std::optional<Error> open(std::vector<uint8_t> sps, std::vector<uint8_t> pps);
  std::optional<Error> write_video(const PendingFrame& frame, uint64_t next_tick);
  std::optional<Error> flush_audio();

  std::optional<mux::File> file_;
  I420 picture_;
  std::vector<uint8_t> aac_config_;
  std::vector<int16_t> pending_pcm_;
  std::vector<std::vector<uint8_t>> aac_packets_;
  std::unique_ptr<AacEncoder> aac_;
  uint64_t aac_frame_size_ = 0;  // interleaved samples of one AAC frame
  uint64_t skip_samples_ = 0;    // interleaved samples still to drop
  std::optional<Muxer> muxer_;
  std::optional<PendingFrame> held_;
  std::unique_ptr<H264Encoder> h264_;
  uint64_t frames_written_ = 0;
  uint64_t expected_frames_ = 0;
  uint64_t end_tick_ = 0;
  uint64_t audio_packets_ = 0;
  uint32_t tick_rate_ = 0;
  Format format_{};
};

}  // namespace reelcap
