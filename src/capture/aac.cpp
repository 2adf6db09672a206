// libavcodec's native AAC encoder behind the clip encoder.
#include "common/avlib.h"

#include <algorithm>
#include <string>

#include "capture/codecs.h"

namespace reelcap {

namespace {

using avlib::ff;

constexpr const char* kEncoderStage = "AAC encoder";
constexpr const char* kInfoStage = "AAC encoder info";
constexpr const char* kEncodeStage = "AAC encode";
constexpr std::size_t kMaxConfig = 64;

// av_strerror returns a negative value when it has no description for the code; the number itself
// is then reported.
std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (ff().av_strerror(code, text, sizeof text) < 0) return "Unknown error " + std::to_string(code);
  return text;
}

}  // namespace

Result<std::unique_ptr<AacEncoder>> AacEncoder::open(const Format& format) {
  std::string unavailable;
  if (!avlib::load(&unavailable)) return Error::codec(kEncoderStage, unavailable);
  // The encoder reports its statistics at the info level; a headless tool prints only
  // what it was asked for.
  if (ff().av_log_get_level() > AV_LOG_WARNING) ff().av_log_set_level(AV_LOG_WARNING);
  // Owned from here on, so each early return below runs the destructor, which copes with members
  // that are still null.
  std::unique_ptr<AacEncoder> out(new AacEncoder());
  const AVCodec* codec = ff().avcodec_find_encoder_by_name("aac");
  if (!codec) return Error::codec(kEncoderStage, av_text(AVERROR_ENCODER_NOT_FOUND));
  out->context_ = ff().avcodec_alloc_context3(codec);
  if (!out->context_) return Error::codec(kEncoderStage, av_text(AVERROR(ENOMEM)));
  AVCodecContext& c = *out->context_;
  // Planar float keeps each channel in its own buffer, which is why encode() fills data[0] and
  // data[1] separately.
  c.sample_fmt = AV_SAMPLE_FMT_FLTP;
  c.sample_rate = static_cast<int>(format.audio_rate);
  c.bit_rate = format.audio_bitrate;
  c.profile = FF_PROFILE_AAC_LOW;
  // One tick is one sample, so timestamps can advance by the frame length.
  c.time_base = AVRational{1, static_cast<int>(format.audio_rate)};
  // The global header flag makes the encoder put its decoder configuration in extradata, which is
  // copied to config_ below, instead of in the stream.
  c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  c.thread_count = 1;
  ff().av_channel_layout_default(&c.ch_layout, 2);
  if (const int status = ff().avcodec_open2(&c, codec, nullptr); status < 0) {
    return Error::codec(kEncoderStage, av_text(status));
  }

  // Opening the codec fills in these fields, so they can be checked only now. Refusing negative
  // values here keeps the unsigned casts below from producing huge numbers.
  if (c.frame_size <= 0) return Error::codec(kInfoStage, "reported no frame length");
  if (c.initial_padding < 0) return Error::codec(kInfoStage, "reported a negative delay");
  if (c.extradata_size <= 0 || !c.extradata) {
    return Error::codec(kInfoStage, "reported no decoder configuration");
  }
  if (static_cast<std::size_t>(c.extradata_size) > kMaxConfig) {
    return Error::codec(kEncoderStage, "reported an oversized config");
  }
  out->frame_length_ = static_cast<uint32_t>(c.frame_size);
  out->delay_ = static_cast<uint32_t>(c.initial_padding);
  out->config_.assign(c.extradata, c.extradata + c.extradata_size);

  out->frame_ = ff().av_frame_alloc();
  out->packet_ = ff().av_packet_alloc();
  if (!out->frame_ || !out->packet_) return Error::codec(kEncoderStage, av_text(AVERROR(ENOMEM)));
  // Format, sample count and channel layout must be set before av_frame_get_buffer, which sizes
  // the buffers from them.
  out->frame_->format = AV_SAMPLE_FMT_FLTP;
  out->frame_->nb_samples = c.frame_size;
  out->frame_->sample_rate = c.sample_rate;
  if (const int status = ff().av_channel_layout_copy(&out->frame_->ch_layout, &c.ch_layout); status < 0) {
    return Error::codec(kEncoderStage, av_text(status));
  }
  if (const int status = ff().av_frame_get_buffer(out->frame_, 0); status < 0) {
    return Error::codec(kEncoderStage, av_text(status));
  }
  return out;
}

// Sending a null frame starts the drain, and packets are then taken until none is left. The
// conditions skip this when open() failed before the codec was ready. The free functions accept
// null pointers and reset the ones they are given.
AacEncoder::~AacEncoder() {
  // The clip never takes the encoder's last frames; draining them here only keeps it from
  // warning about them.
  if (context_ && packet_ && ff().avcodec_is_open(context_) && ff().avcodec_send_frame(context_, nullptr) == 0) {
    while (ff().avcodec_receive_packet(context_, packet_) == 0) ff().av_packet_unref(packet_);
  }
  ff().av_packet_free(&packet_);
  ff().av_frame_free(&frame_);
  ff().avcodec_free_context(&context_);
}

// Appends to the list without clearing it and returns how many packets the encoder gave, counting
// empty ones that are not stored. EAGAIN means it wants more input and EOF that it is drained;
// both end the loop normally, so 0 is a valid result.
Result<std::size_t> AacEncoder::receive(std::vector<std::vector<uint8_t>>& packets) {
  std::size_t received = 0;
  for (;;) {
    const int status = ff().avcodec_receive_packet(context_, packet_);
    if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return received;
    if (status < 0) return Error::codec(kEncodeStage, av_text(status));
    // The bytes are copied because the packet's buffer is released on the next line.
    if (packet_->size > 0) packets.emplace_back(packet_->data, packet_->data + packet_->size);
    ff().av_packet_unref(packet_);
    ++received;
  }
}

std::optional<Error> AacEncoder::encode(std::span<const int16_t> interleaved,
                                        std::vector<std::vector<uint8_t>>& packets) {
  // The encoder may still hold a reference to the buffers of the previous frame. This call then
  // gives the frame new ones, so the channel pointers must be read after it.
  if (const int status = ff().av_frame_make_writable(frame_); status < 0) {
    return Error::codec(kEncodeStage, av_text(status));
  }
  auto* left = reinterpret_cast<float*>(frame_->data[0]);
  auto* right = reinterpret_cast<float*>(frame_->data[1]);
  // Two values make one stereo sample, so a frame of 1024 samples takes 2048 values; input beyond
  // one frame is not read.
  const std::size_t n = std::min<std::size_t>(interleaved.size() / 2, frame_length_);
  for (std::size_t i = 0; i < n; ++i) {
    // Maps 16-bit samples to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
    left[i] = static_cast<float>(interleaved[2 * i]) / 32768.0f;
    right[i] = static_cast<float>(interleaved[2 * i + 1]) / 32768.0f;
  }
  frame_->pts = next_pts_;

  int status = ff().avcodec_send_frame(context_, frame_);
  if (status == AVERROR(EAGAIN)) {
    // The encoder wants its output taken first; one that gives nothing is stuck.
    Result<std::size_t> received = receive(packets);
    if (!received) return std::move(received).error();
    if (*received == 0) return Error::codec(kEncodeStage, "encoder made no progress");
    // The same frame is sent again, since the refused call did not consume it.
    status = ff().avcodec_send_frame(context_, frame_);
  }
  if (status == AVERROR(EAGAIN)) return Error::codec(kEncodeStage, "encoder made no progress");
  if (status < 0) return Error::codec(kEncodeStage, av_text(status));
  // Advanced only once the frame is accepted: with 1024 samples a frame, the timestamps run 1024
  // apart.
  next_pts_ += frame_length_;
  // A frame may yield no packet yet, because the encoder can hold back output, so a count of 0 is
  // no error here.
  Result<std::size_t> received = receive(packets);
  if (!received) return std::move(received).error();
  return std::nullopt;
}

}  // namespace reelcap
