/*
 * Decodes a whole audio file through FFmpeg into mono float samples. decode_file loads the library
 * and runs one Decoding, which opens the file, feeds packets of the chosen audio stream to the
 * codec and passes each decoded frame through a resampler that appends to out_. Inside, failures
 * travel as negative FFmpeg codes until run turns them into a PlayerError. Excess length is no
 * FFmpeg error, so it travels in too_long_, which run checks after the steps that can set it. The
 * Decoder member frees everything on every way out.
 */
#include "audio/track/player/decode.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <unistd.h>

#include "common/avlib.h"
#include "common/bounded_file.h"

namespace audio::decode {
namespace {

using avlib::ff;

constexpr int kOutRate = 44100;
constexpr int kIoBuffer = 64 * 1024;
// The largest sample file opened: ten minutes of 96 kHz 24-bit stereo WAV fit.
constexpr std::uint64_t kFileLimit = 512 * common::kMiB;

std::string av_error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // av_strerror returns a negative value for codes it has no text for; the bare number is reported
  // then.
  if (ff().av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

int read_file(void* opaque, std::uint8_t* buf, int size) {
  const std::size_t n = std::fread(buf, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(opaque));
  // FFmpeg expects AVERROR_EOF at the end of the input, not a count of 0. If some bytes arrived
  // before an error, they are returned first.
  if (n == 0) return std::ferror(static_cast<std::FILE*>(opaque)) ? AVERROR(EIO) : AVERROR_EOF;
  return static_cast<int>(n);
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto* f = static_cast<std::FILE*>(opaque);
  // With AVSEEK_SIZE, FFmpeg asks for the file size and not for a move, so the position is saved
  // and put back.
  if (whence & AVSEEK_SIZE) {
    const off_t here = ftello(f);
    if (fseeko(f, 0, SEEK_END) != 0) return -1;
    const off_t size = ftello(f);
    fseeko(f, here, SEEK_SET);
    return size;
  }
  // AVSEEK_FORCE is an FFmpeg flag that fseeko does not know, so it is masked out and a plain
  // SEEK_ value remains.
  if (fseeko(f, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
  return ftello(f);
}

// Everything one decode holds, released in reverse order.
struct Decoder {
  std::FILE* file = nullptr;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  // Also runs after a partly failed open: the FFmpeg free functions used here accept pointers that
  // are still null. The format goes before io, which it reads through, and io goes before the
  // file.
  ~Decoder() {
    ff().av_frame_free(&frame);
    ff().av_packet_free(&packet);
    ff().swr_free(&swr);
    ff().avcodec_free_context(&codec);
    ff().avformat_close_input(&format);
    if (io) {
      // Freed through io because FFmpeg may have replaced the buffer that was handed over at the
      // start.
      ff().av_freep(&io->buffer);
      ff().avio_context_free(&io);
    }
    if (file) std::fclose(file);
  }
};

class Decoding {
 public:
  explicit Decoding(const std::string& path) : path_(path) {}

  // Call once per object, because the result is moved out of out_ and the file and codec state are
  // used up.
  Result<std::vector<float>> run() {
    common::BoundedRead opened;
    const int fd = common::open_bounded(path_, kFileLimit, opened);
    if (fd < 0) return PlayerError::open_file(path_, opened.reason(kFileLimit));
    d_.file = ::fdopen(fd, "rb");
    if (!d_.file) {
      // fdopen takes over the descriptor only on success, so it is closed by hand here; errno is
      // saved first because close may change it.
      const int e = errno;
      ::close(fd);
      return PlayerError::open_file(path_, std::generic_category().message(e));
    }
    if (int e = open(); e < 0) return fail(e);
    while (true) {
      int e = ff().av_read_frame(d_.format, d_.packet);
      if (e == AVERROR_EOF) break;
      if (e < 0) return fail(e);
      if (d_.packet->stream_index == stream_) {
        e = ff().avcodec_send_packet(d_.codec, d_.packet);
        // The codec keeps its own reference to what it needs, so the packet is released before the
        // result is looked at and no path leaks it.
        ff().av_packet_unref(d_.packet);
        if (e < 0 && e != AVERROR(EAGAIN)) return fail(e);
        // Emptying the codec after each packet makes room for the next one.
        if (e = drain(); e < 0) return fail(e);
        if (too_long_) return PlayerError::too_long(file_what(path_));
      } else {
        ff().av_packet_unref(d_.packet);
      }
    }
    // A null packet marks the end of input and makes the codec release the frames it was holding
    // back.
    if (int e = ff().avcodec_send_packet(d_.codec, nullptr); e < 0) return fail(e);
    if (int e = drain(); e < 0) return fail(e);
    // Without a decoded frame there is no resampler, and the result is empty. Otherwise its last
    // buffered samples are flushed, which must follow the final drain.
    if (d_.swr) {
      if (int e = convert(nullptr, 0); e < 0) return fail(e);
    }
    if (too_long_) return PlayerError::too_long(file_what(path_));
    return std::move(out_);
  }

 private:
  PlayerError fail(int code) const { return PlayerError::decode_file(path_, av_error_text(code)); }

  int open() {
    auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(kIoBuffer));
    if (!buffer) return AVERROR(ENOMEM);
    d_.io = ff().avio_alloc_context(buffer, kIoBuffer, 0, d_.file, read_file, nullptr, seek_file);
    if (!d_.io) {
      // Until the context exists nobody else owns the buffer; afterwards Decoder frees it through
      // io.
      ff().av_free(buffer);
      return AVERROR(ENOMEM);
    }
    d_.format = ff().avformat_alloc_context();
    if (!d_.format) return AVERROR(ENOMEM);
    d_.format->pb = d_.io;
    // Tells FFmpeg that pb belongs to the caller, so closing the format leaves it for Decoder to
    // free.
    d_.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Limits probing to these demuxers. The string must come from av_strdup because the format
    // context frees it.
    d_.format->format_whitelist = ff().av_strdup("wav,ogg,flac,mp3,mov,aac");
    // On failure this call frees the context and sets d_.format to null, so the destructor does
    // not free it twice.
    if (int e = ff().avformat_open_input(&d_.format, "", nullptr, nullptr); e < 0) return e;
    if (int e = ff().avformat_find_stream_info(d_.format, nullptr); e < 0) return e;
    const AVCodec* decoder = nullptr;
    stream_ = ff().av_find_best_stream(d_.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream_ < 0) return stream_;
    d_.codec = ff().avcodec_alloc_context3(decoder);
    if (!d_.codec) return AVERROR(ENOMEM);
    if (int e = ff().avcodec_parameters_to_context(d_.codec, d_.format->streams[stream_]->codecpar); e < 0) return e;
    if (int e = ff().avcodec_open2(d_.codec, decoder, nullptr); e < 0) return e;
    d_.packet = ff().av_packet_alloc();
    d_.frame = ff().av_frame_alloc();
    if (!d_.packet || !d_.frame) return AVERROR(ENOMEM);
    return 0;
  }

  int start_resampler(const AVFrame* f) {
    AVChannelLayout in = {};
    // Some streams give only a channel count, or none. The usual layout for that count is assumed,
    // with at least one channel.
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0) {
      ff().av_channel_layout_default(&in, std::max(f->ch_layout.nb_channels, 1));
    } else if (int e = ff().av_channel_layout_copy(&in, &f->ch_layout); e < 0) {
      return e;
    }
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    int e = ff().swr_alloc_set_opts2(&d_.swr, &mono, AV_SAMPLE_FMT_FLT, kOutRate, &in,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    ff().av_channel_layout_uninit(&in);
    if (e < 0) return e;
    in_rate_ = f->sample_rate;
    return ff().swr_init(d_.swr);
  }

  int convert(const AVFrame* f, int in_samples) {
    while (true) {
      const int room = ff().swr_get_out_samples(d_.swr, in_samples);
      if (room < 0) return room;
      const std::size_t have = out_.size();
      // room is an upper estimate of the coming output. Testing it before the resize keeps memory
      // bounded however long the file is.
      if (have + static_cast<std::size_t>(room) > kMaxFrames + 1) {
        too_long_ = true;
        return 0;
      }
      // The extra element keeps dst pointing at real storage even when room is 0.
      out_.resize(have + static_cast<std::size_t>(room) + 1);
      std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out_.data() + have);
      const int got = ff().swr_convert(d_.swr, &dst, room + 1, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                  in_samples);
      if (got < 0) return got;
      // Cuts the estimate back to what was written: with 1000 samples held, room 500 and got 480,
      // the size goes to 1501 and then to 1480.
      out_.resize(have + static_cast<std::size_t>(got));
      if (out_.size() > kMaxFrames) {
        too_long_ = true;
        return 0;
      }
      // A frame is done in one pass, while a flush repeats until the resampler has nothing left.
      if (f || got == 0) return 0;
    }
  }

  int drain() {
    while (true) {
      int e = ff().avcodec_receive_frame(d_.codec, d_.frame);
      // The codec either wants another packet or has been emptied after the null packet; both are
      // normal ends.
      if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return 0;
      if (e < 0) return e;
      if (!d_.swr) {
        // Built from the first decoded frame, whose format, layout and rate are the real ones.
        if (e = start_resampler(d_.frame); e < 0) return e;
      }
      // The resampler was set up for the first frame's rate, so a change within the stream is
      // refused.
      if (d_.frame->sample_rate != in_rate_) return AVERROR_INVALIDDATA;
      e = convert(d_.frame, d_.frame->nb_samples);
      ff().av_frame_unref(d_.frame);
      if (e < 0) return e;
      if (too_long_) return 0;
    }
  }

  std::string path_;
  Decoder d_;
  int stream_ = -1;
  int in_rate_ = 0;
  bool too_long_ = false;
  std::vector<float> out_;
};

}  // namespace

Result<std::vector<float>> decode_file(const std::string& path) {
  std::string unavailable;
  if (!avlib::load(&unavailable)) return PlayerError::decode_file(path, unavailable);
  // Failures come back as values; the library's own log lines stay quiet.
  static const bool quiet = [] {
    // Runs once, at the first call that gets past avlib::load, because ff() is needed to reach the
    // library.
    ff().av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
  return Decoding(path).run();
}

}  // namespace audio::decode
