/*
 * Turns RGBA frames and float audio samples into an MP4 file with one H.264 and one AAC track.
 * create() opens the file and both codecs, but the muxer starts only with the first picture,
 * because its video track needs the parameter sets found there; audio packets wait in a queue
 * until then. push_video() holds each frame back until the next one arrives, since only then is
 * its duration known. finish() writes the last held frame, fills the audio up with silence and
 * closes the file, after which the encoder is spent.
 */
#include "capture/encode.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "capture/codecs.h"
#include "common/numeric.h"

namespace reelcap {

namespace {

constexpr uint32_t kVideoTimescale = 90000;
constexpr uint32_t kAacPacketDuration = 1024;
// Bounds the silence that finish() may push, so that an encoder giving no packets ends in an error
// and not an endless loop.
constexpr int kMaxPaddingPushes = 65536;

// NAL unit types.
constexpr uint8_t kIdr = 5;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kDelimiter = 9;

// Returns the largest 64-bit value where the product would wrap, so an oversized length cannot
// look short to the padding loop.
uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

// The NAL unit without a leading start code (two or more zero bytes, then a 1).
std::span<const uint8_t> without_start_code(std::span<const uint8_t> nal) {
  std::size_t zeros = 0;
  while (zeros < nal.size() && nal[zeros] == 0) ++zeros;
  // Covers the three-byte and the four-byte start code; data without a leading one is returned as
  // it is.
  if (zeros >= 2 && zeros < nal.size() && nal[zeros] == 1) return nal.subspan(zeros + 1);
  return nal;
}

}  // namespace

I420 I420::sized(uint32_t width, uint32_t height) {
  I420 p;
  p.width = width;
  p.height = height;
  const std::size_t luma = std::size_t{width} * height;
  p.y.resize(luma);
  // One u and one v serve a block of 2x2 pixels, hence a quarter of the luma size; this relies on
  // even sides.
  p.u.resize(luma / 4);
  p.v.resize(luma / 4);
  return p;
}

namespace encode {

// Scales by 32767 on both sides of zero, so -1 becomes -32767 and the range is symmetric.
int16_t to_pcm(float x) {
  // std::clamp keeps a NaN, which the saturating conversion turns into 0.
  return common::saturating_cast<int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

// Needs width * height * 4 bytes of input and an `out` made by I420::sized(); push_video() checks
// the size before the call. Alpha is ignored.
void to_i420(std::span<const uint8_t> rgba, I420& out) {
  const std::size_t width = out.width;
  const std::size_t height = out.height;
  const std::size_t half = width / 2;
  for (std::size_t row = 0; row < height; ++row) {
    const uint8_t* in = rgba.data() + row * width * 4;
    uint8_t* y = out.y.data() + row * width;
    for (std::size_t x = 0; x < width; ++x, in += 4) {
      // Integer weights over 256 give limited-range luma: black becomes 16, and white gives 220 *
      // 255 = 56100, shifted to 219, plus 16 = 235.
      y[x] = static_cast<uint8_t>(((66 * in[0] + 129 * in[1] + 25 * in[2]) >> 8) + 16);
    }
  }
  for (std::size_t by = 0; by < height / 2; ++by) {
    const uint8_t* top = rgba.data() + 2 * by * width * 4;
    const uint8_t* bottom = top + width * 4;
    for (std::size_t bx = 0; bx < half; ++bx) {
      const uint8_t* a = top + bx * 8;
      const uint8_t* b = bottom + bx * 8;
      const int r = (a[0] + a[4] + b[0] + b[4] + 2) >> 2;
      const int g = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
      const int bl = (a[2] + a[6] + b[2] + b[6] + 2) >> 2;
      // The sum may be negative; the shift rounds down and 128 moves the result back into a byte.
      // Pure blue gives 112 * 255 >> 8 = 111, so u is 239.
      out.u[by * half + bx] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * bl) >> 8) + 128);
      out.v[by * half + bx] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * bl) >> 8) + 128);
    }
  }
}

}  // namespace encode

// Defined here, where codecs.h has completed the codec types whose destructors the owning pointers
// call.
ClipEncoder::ClipEncoder(ClipEncoder&&) noexcept = default;
ClipEncoder& ClipEncoder::operator=(ClipEncoder&&) noexcept = default;
ClipEncoder::~ClipEncoder() = default;

Result<ClipEncoder> ClipEncoder::create(const std::filesystem::path& path, const Format& format,
                                        mux::Existing existing) {
  if (auto error = format.validate()) return *std::move(error);
  Result<mux::File> file = mux::File::create(path, existing);
  if (!file) return std::move(file).error();

  ClipEncoder e;
  e.file_ = std::move(*file);
  e.format_ = format;
  e.tick_rate_ = format.tick_rate;
  e.picture_ = I420::sized(format.width, format.height);

  Result<std::unique_ptr<H264Encoder>> h264 = H264Encoder::create();
  if (!h264) return std::move(h264).error();
  e.h264_ = std::move(*h264);

  Result<std::unique_ptr<AacEncoder>> aac = AacEncoder::open(format);
  if (!aac) return std::move(aac).error();
  e.aac_ = std::move(*aac);
  e.aac_config_ = e.aac_->config();
  // This size and the skip count single values of the interleaved stereo stream, twice the samples
  // per channel. Dropping the encoder's delay from the start of the input makes up for the delay
  // it adds to the output.
  e.aac_frame_size_ = uint64_t{2} * e.aac_->frame_length();
  e.skip_samples_ = uint64_t{2} * e.aac_->delay();
  e.pending_pcm_.reserve(static_cast<std::size_t>(2 * e.aac_frame_size_));
  return e;
}

std::optional<Error> ClipEncoder::push_video(uint64_t tick, std::span<const uint8_t> rgba) {
  const uint64_t expected = uint64_t{format_.width} * format_.height * 4;
  if (rgba.size() != expected) {
    return Error::clip(fmt::format("Frame has {} bytes, expected {}x{} RGBA", rgba.size(),
                                   format_.width, format_.height));
  }
  // Ticks must rise strictly, or the held frame would get no positive duration.
  if (held_ && tick <= held_->tick) {
    return Error::clip(fmt::format("Frame tick {} is not after the previous frame", tick));
  }
  if (!h264_) return Error::clip("H.264 encoder missing");

  encode::to_i420(rgba, picture_);
  Result<H264Encoder::Picture> picture = h264_->encode(format_, picture_);
  if (!picture) return std::move(picture).error();

  PendingFrame frame;
  frame.sync = picture->idr;
  std::vector<uint8_t> sps, pps;
  for (std::span<const uint8_t> nal : picture->nals) {
    nal = without_start_code(nal);
    if (nal.empty()) continue;
    const uint8_t type = nal[0] & 0x1F;
    if (type == kSps) {
      sps.assign(nal.begin(), nal.end());
    } else if (type == kPps) {
      pps.assign(nal.begin(), nal.end());
    } else if (type != kDelimiter) {
      if (nal.size() > std::numeric_limits<uint32_t>::max()) {
        return Error::codec("H.264 encode", "NAL unit too large");
      }
      // An MP4 sample puts a four-byte big-endian length before each NAL unit in place of the
      // start code: 300 bytes give 00 00 01 2C.
      const auto length = static_cast<uint32_t>(nal.size());
      for (int shift : {24, 16, 8, 0}) frame.sample.push_back(static_cast<uint8_t>(length >> shift));
      frame.sample.insert(frame.sample.end(), nal.begin(), nal.end());
      if (type == kIdr) frame.sync = true;
    }
  }
  // Nothing to show: the frame before it lasts longer.
  if (frame.sample.empty()) return std::nullopt;

  if (!muxer_) {
    if (sps.empty() || pps.empty()) {
      return Error::codec("H.264 encode", "first frame carried no SPS/PPS");
    }
    if (auto error = open(std::move(sps), std::move(pps))) return error;
  }
  // The video track always starts at tick 0.
  frame.tick = held_ || frames_written_ > 0 ? tick : 0;
  // Swaps the new frame in and writes the one before it, whose duration is now known: held at tick
  // 4 with the new frame at 6, it lasts 2 ticks.
  std::optional<PendingFrame> previous = std::exchange(held_, std::move(frame));
  if (previous) {
    if (auto error = write_video(*previous, tick)) return error;
  }
  return flush_audio();
}

std::optional<Error> ClipEncoder::open(std::vector<uint8_t> sps, std::vector<uint8_t> pps) {
  if (!file_) return Error::clip("MP4 file already consumed");
  std::vector<mux::Track> tracks(2);
  tracks[0].kind = mux::Video{
      .sps = std::move(sps),
      .pps = std::move(pps),
      .width = static_cast<uint16_t>(std::min<uint32_t>(format_.width, 65535)),
      .height = static_cast<uint16_t>(std::min<uint32_t>(format_.height, 65535)),
  };
  tracks[0].timescale = kVideoTimescale;
  tracks[1].kind = mux::Audio{
      .config = aac_config_,
      .sample_rate = format_.audio_rate,
      .bitrate = format_.audio_bitrate,
      .channels = 2,
  };
  tracks[1].timescale = format_.audio_rate;
  mux::File file = std::move(*file_);
  // A moved-from optional would still claim to hold a file, so it is emptied for the check at the
  // top.
  file_.reset();
  Result<Muxer> muxer = Muxer::start(std::move(file), std::move(tracks));
  if (!muxer) return std::move(muxer).error();
  muxer_.emplace(std::move(*muxer));
  return std::nullopt;
}

std::optional<Error> ClipEncoder::write_video(const PendingFrame& frame, uint64_t next_tick) {
  if (!muxer_) return Error::clip("MP4 muxer missing");
  const uint64_t ticks = next_tick > frame.tick ? next_tick - frame.tick : 1;
  const uint64_t per_tick = kVideoTimescale / tick_rate_;
  // Compared by division so that the product cannot overflow. At 60 ticks a second one tick is
  // 1500 units, and up to 2863311 ticks fit.
  if (ticks > std::numeric_limits<uint32_t>::max() / per_tick) {
    return Error::clip("Frame duration overflow");
  }
  const auto duration = static_cast<uint32_t>(ticks * per_tick);
  if (auto error = muxer_->write(0, frame.sample, duration, frame.sync)) return error;
  ++frames_written_;
  return std::nullopt;
}

std::optional<Error> ClipEncoder::push_audio(std::span<const float> samples) {
  if (!aac_) return Error::clip("AAC encoder missing");
  // The delay may be longer than this call's samples; the rest is carried over to the next calls.
  const uint64_t skip = std::min<uint64_t>(skip_samples_, samples.size());
  skip_samples_ -= skip;
  for (float s : samples.subspan(static_cast<std::size_t>(skip))) {
    pending_pcm_.push_back(encode::to_pcm(s));
  }
  std::size_t used = 0;
  while (pending_pcm_.size() - used >= aac_frame_size_) {
    const std::span<const int16_t> frame(pending_pcm_.data() + used,
                                         static_cast<std::size_t>(aac_frame_size_));
    if (auto error = aac_->encode(frame, aac_packets_)) {
      // Drops only the frames already encoded; the one that failed stays queued with what follows
      // it.
      pending_pcm_.erase(pending_pcm_.begin(), pending_pcm_.begin() + static_cast<std::ptrdiff_t>(used));
      return error;
    }
    used += frame.size();
  }
  pending_pcm_.erase(pending_pcm_.begin(), pending_pcm_.begin() + static_cast<std::ptrdiff_t>(used));
  return flush_audio();
}

std::optional<Error> ClipEncoder::flush_audio() {
  if (!muxer_) return std::nullopt;
  // Empties the queue before writing, so a failed write leaves no packets to be written twice.
  std::vector<std::vector<uint8_t>> packets = std::exchange(aac_packets_, {});
  for (const std::vector<uint8_t>& packet : packets) {
    if (auto error = muxer_->write(1, packet, kAacPacketDuration, true)) return error;
    ++audio_packets_;
  }
  return std::nullopt;
}

Result<Summary> ClipEncoder::finish(uint64_t end_tick) {
  std::optional<PendingFrame> held = std::exchange(held_, std::nullopt);
  // Spent from here on, whatever happens: no later call can write into this file.
  const auto spend = [this] {
    muxer_.reset();
    file_.reset();
    h264_.reset();
    aac_.reset();
  };
  const auto fail = [&](Error error) -> Result<Summary> {
    spend();
    return error;
  };
  if (!held) return fail(Error::clip("Clip ended without any video frame"));
  if (end_tick <= held->tick) {
    return fail(Error::clip(
        fmt::format("Clip ends at tick {}, before its last frame {}", end_tick, held->tick)));
  }
  if (auto error = write_video(*held, end_tick)) return fail(*std::move(error));

  // The clip's length in samples per channel: 60 ticks at 800 each are 48000, which takes 47
  // packets of 1024.
  const uint64_t target = saturating_mul(end_tick, format_.audio_rate / tick_rate_);
  const std::vector<float> silence(static_cast<std::size_t>(aac_frame_size_), 0.0f);
  // Counts packets both queued and written, since push_audio() moves them from one to the other. A
  // whole frame of silence also completes any samples left pending.
  for (int pushes = 0;
       saturating_mul(aac_packets_.size() + audio_packets_, kAacPacketDuration) < target;
       ++pushes) {
    if (pushes == kMaxPaddingPushes) {
      return fail(Error::codec("AAC encode", "padding did not converge"));
    }
    if (auto error = push_audio(silence)) return fail(*std::move(error));
  }
  if (auto error = flush_audio()) return fail(*std::move(error));
  if (!muxer_) return fail(Error::clip("MP4 muxer missing"));
  // Taken out before spend() destroys the rest, because closing the file still needs the muxer.
  Muxer muxer = std::move(*muxer_);
  muxer_.reset();
  spend();
  if (auto error = std::move(muxer).finish()) return *std::move(error);

  expected_frames_ = format_.expected_frames(end_tick);
  end_tick_ = end_tick;
  return Summary{
      .frames = frames_written_,
      .expected_frames = expected_frames_,
      .ticks = end_tick_,
      .audio_packets = audio_packets_,
      .tick_rate = tick_rate_,
  };
}

}  // namespace reelcap
