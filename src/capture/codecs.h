#pragma once
// The two codec libraries behind the clip encoder, each wrapped in a small class of its
// own so that no codec header reaches the encoder's users.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capture/clip_error.h"
#include "capture/clip_format.h"

class ISVCEncoder;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace reelcap {

struct I420;

// H.264 through OpenH264. Created empty; set up at the first frame with its size.
class H264Encoder {
 public:
  // Error::Codec "H.264 encoder".
  static Result<std::unique_ptr<H264Encoder>> create();
  ~H264Encoder();

  // The picture's NAL units in order, each with its start code, and whether the encoder
  // called it an IDR picture. The views live until the next encode.
  struct Picture {
    std::vector<std::span<const uint8_t>> nals;
    bool idr = false;
  };
  // Sets the encoder up at the first call (size limits, parameters, options), then encodes
  // one picture. Error::Codec "H.264 encode".
  Result<Picture> encode(const Format& format, const I420& picture);

 private:
  explicit H264Encoder(ISVCEncoder* encoder) : encoder_(encoder) {}
  std::optional<Error> initialise(const Format& format, uint32_t width, uint32_t height);

  ISVCEncoder* encoder_ = nullptr;
  bool initialised_ = false;
};

// AAC-LC through libavcodec's native encoder: planar float stereo, global header.
class AacEncoder {
 public:
  // Error::Codec "AAC encoder" (opening and configuring) or "AAC encoder info" (frame
  // length, delay and decoder configuration).
  static Result<std::unique_ptr<AacEncoder>> open(const Format& format);
  ~AacEncoder();

  // Samples per channel in one AAC frame.
  uint32_t frame_length() const { return frame_length_; }
  // The encoder's delay in samples per channel.
  uint32_t delay() const { return delay_; }
  // The AudioSpecificConfig, at most 64 bytes.
  const std::vector<uint8_t>& config() const { return config_; }

  // Encodes one frame of 2 * frame_length interleaved samples and appends the packets it
  // gives back. Error::Codec "AAC encode".
  std::optional<Error> encode(std::span<const int16_t> interleaved,
                              std::vector<std::vector<uint8_t>>& packets);

 private:
  AacEncoder() = default;
  // Moves every packet the encoder has ready into `packets`; how many it moved.
  Result<std::size_t> receive(std::vector<std::vector<uint8_t>>& packets);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  uint32_t frame_length_ = 0;
  uint32_t delay_ = 0;
  int64_t next_pts_ = 0;
  std::vector<uint8_t> config_;
};

}  // namespace reelcap
