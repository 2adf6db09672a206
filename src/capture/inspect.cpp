/*
 * Reads a finished clip back through FFmpeg's demuxer and reports its tracks, picture size, frame
 * count and length. The file is opened with a size bound and handed to FFmpeg through custom read
 * and seek callbacks over the descriptor, so FFmpeg does not open a path itself. An Input owns the
 * descriptor and the FFmpeg objects and releases them on every return. verify builds on inspect
 * and turns its findings into a pass or the first failed expectation.
 */
#include "capture/inspect.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <unistd.h>

#include "common/avlib.h"
#include "common/bounded_file.h"

namespace reelcap::encode {

namespace {

using avlib::ff;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  ff().av_strerror(code, text, sizeof text);
  return text;
}

// Whole microseconds of `duration` in `time_base`, 0 for an unknown or zero timescale.
int64_t micros(int64_t duration, AVRational time_base) {
  if (duration == AV_NOPTS_VALUE || duration < 0 || time_base.den <= 0 || time_base.num <= 0) return 0;
  // For example, 441000 units of 1/44100 s become 10000000. The helper keeps the intermediate
  // product from overflowing 64 bits.
  return ff().av_rescale_rnd(duration, int64_t{time_base.num} * 1'000'000, time_base.den, AV_ROUND_DOWN);
}

// The largest clip read back.
constexpr std::uint64_t kClipLimit = std::uint64_t{4} << 30;
constexpr int kReadBuffer = 8192;

// The open file under the reader, and the reader's buffered view of it.
struct Input {
  int fd = -1;
  std::int64_t size = 0;
  AVIOContext* io = nullptr;
  AVFormatContext* context = nullptr;
  ~Input() {
    // The demuxer goes first, as it may still use the I/O context. The buffer is freed through
    // io->buffer because FFmpeg may have replaced the one first allocated.
    ff().avformat_close_input(&context);
    if (io) {
      ff().av_freep(&io->buffer);
      ff().avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }
};

int read_input(void* opaque, std::uint8_t* buffer, int size) {
  const auto* input = static_cast<const Input*>(opaque);
  for (;;) {
    const ssize_t n = ::read(input->fd, buffer, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    // End of file must be reported as AVERROR_EOF, not 0; a read interrupted by a signal is tried
    // again. Short reads are passed on as they are.
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_input(void* opaque, std::int64_t offset, int whence) {
  const auto* input = static_cast<const Input*>(opaque);
  // A size query, not a seek: the position stays put. The force flag is FFmpeg's own and is
  // removed before lseek sees it.
  if (whence & AVSEEK_SIZE) return input->size;
  const off_t at = ::lseek(input->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<std::int64_t>(at);
}

// The reader over the open file, or the FFmpeg error code.
int open_reader(Input& input, const AVInputFormat* format) {
  auto* buffer = static_cast<std::uint8_t*>(ff().av_malloc(kReadBuffer));
  if (!buffer) return AVERROR(ENOMEM);
  // The callbacks keep the address of input, so it must stay in place while the reader lives.
  // Until this call succeeds the buffer belongs to this function, afterwards to input.
  input.io = ff().avio_alloc_context(buffer, kReadBuffer, 0, &input, read_input, nullptr, seek_input);
  if (!input.io) {
    ff().av_free(buffer);
    return AVERROR(ENOMEM);
  }
  input.context = ff().avformat_alloc_context();
  if (!input.context) return AVERROR(ENOMEM);
  input.context->pb = input.io;
  input.context->flags |= AVFMT_FLAG_CUSTOM_IO;
  // On failure FFmpeg frees the context and sets the pointer to null, so the destructor does not
  // free it twice. Passing the mp4 format skips probing.
  return ff().avformat_open_input(&input.context, "", format, nullptr);
}

}  // namespace

Result<Inspection> inspect(const std::filesystem::path& path) {
  const std::string name = path.string();
  Input input;
  common::BoundedRead opened;
  input.fd = common::open_bounded(path, kClipLimit, opened);
  if (input.fd < 0) {
    if (opened.fault == common::BoundedRead::Fault::Os) return Error::io("Open " + name, opened.code);
    return Error::inspect(fmt::format("Open {}: {}", name, opened.reason(kClipLimit)));
  }
  input.size = static_cast<std::int64_t>(opened.size);

  std::string unavailable;
  // Must succeed before the FFmpeg calls below, which go through the loaded function table.
  if (!avlib::load(&unavailable)) return Error::inspect(fmt::format("Parse {}: {}", name, unavailable));
  if (const int code = open_reader(input, ff().av_find_input_format("mp4")); code < 0) {
    return Error::inspect(fmt::format("Parse {}: {}", name, av_text(code)));
  }

  Inspection inspection;
  bool video = false;
  for (unsigned i = 0; i < input.context->nb_streams; ++i) {
    const AVStream* stream = input.context->streams[i];
    const AVCodecParameters* codec = stream->codecpar;
    if (codec->codec_type == AVMEDIA_TYPE_AUDIO && codec->codec_id == AV_CODEC_ID_AAC) {
      ++inspection.audio_tracks;
      const double seconds = static_cast<double>(micros(stream->duration, stream->time_base)) / 1e6;
      // With several AAC tracks the longest one counts; an unknown duration contributes 0.
      inspection.audio_seconds = std::max(inspection.audio_seconds, seconds);
    } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO && codec->codec_id == AV_CODEC_ID_H264) {
      video = true;
      // A later H.264 track overwrites an earlier one's values. Negative sizes and unknown frame
      // counts become 0.
      inspection.width = codec->width > 0 ? static_cast<uint32_t>(codec->width) : 0;
      inspection.height = codec->height > 0 ? static_cast<uint32_t>(codec->height) : 0;
      inspection.frames = stream->nb_frames > 0 ? static_cast<uint32_t>(stream->nb_frames) : 0;
    }
  }
  if (!video) return Error::inspect("No H.264 video track");
  // Whole milliseconds of the movie, as its header gives them.
  const int64_t movie = micros(input.context->duration, AVRational{1, AV_TIME_BASE});
  // Integer division drops the rest: 1234567 microseconds give 1234 ms, so 1.234 s.
  inspection.seconds = static_cast<double>(movie / 1000) / 1000.0;
  return inspection;
}

// Checks size, then track count, then length, and reports the first that fails.
Result<Inspection> verify(const std::filesystem::path& path, std::pair<uint32_t, uint32_t> size) {
  Result<Inspection> inspected = inspect(path);
  if (!inspected) return std::move(inspected).error();
  const Inspection& found = *inspected;
  if (found.width != size.first || found.height != size.second) {
    return Error::inspect(fmt::format("Video is {}x{}, not {}x{}", found.width, found.height,
                                      size.first, size.second));
  }
  if (found.audio_tracks != 1) {
    return Error::inspect(fmt::format("Expected one AAC track, found {}", found.audio_tracks));
  }
  // An unknown duration was read as 0 and is refused here too.
  if (found.seconds < 1.0) return Error::inspect(fmt::format("Clip lasts only {:.2f}s", found.seconds));
  return inspected;
}

}  // namespace reelcap::encode
