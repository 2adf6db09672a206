#include "capture/inspect.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "common/avlib.h"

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
  return ff().av_rescale_rnd(duration, int64_t{time_base.num} * 1'000'000, time_base.den, AV_ROUND_DOWN);
}

struct Input {
  AVFormatContext* context = nullptr;
  ~Input() { ff().avformat_close_input(&context); }
};

}  // namespace

Result<Inspection> inspect(const std::filesystem::path& path) {
  const std::string name = path.string();
  std::ifstream file(path, std::ios::binary);
  if (!file) return Error::io("Open " + name, std::error_code(errno ? errno : ENOENT, std::generic_category()));
  std::error_code size_error;
  (void)std::filesystem::file_size(path, size_error);
  if (size_error) return Error::io("Inspect " + name, size_error);
  file.close();

  std::string unavailable;
  if (!avlib::load(&unavailable)) return Error::inspect(fmt::format("Parse {}: {}", name, unavailable));
  const AVInputFormat* mp4 = ff().av_find_input_format("mp4");
  Input input;
  if (const int code = ff().avformat_open_input(&input.context, name.c_str(), mp4, nullptr); code < 0) {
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
      inspection.audio_seconds = std::max(inspection.audio_seconds, seconds);
    } else if (codec->codec_type == AVMEDIA_TYPE_VIDEO && codec->codec_id == AV_CODEC_ID_H264) {
      video = true;
      inspection.width = codec->width > 0 ? static_cast<uint32_t>(codec->width) : 0;
      inspection.height = codec->height > 0 ? static_cast<uint32_t>(codec->height) : 0;
      inspection.frames = stream->nb_frames > 0 ? static_cast<uint32_t>(stream->nb_frames) : 0;
    }
  }
  if (!video) return Error::inspect("No H.264 video track");
  // Whole milliseconds of the movie, as its header gives them.
  const int64_t movie = micros(input.context->duration, AVRational{1, AV_TIME_BASE});
  inspection.seconds = static_cast<double>(movie / 1000) / 1000.0;
  return inspection;
}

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
  if (found.seconds < 1.0) return Error::inspect(fmt::format("Clip lasts only {:.2f}s", found.seconds));
  return inspected;
}

}  // namespace reelcap::encode
