#include "audio/tool/song_output.h"

#include <sys/stat.h>

#include "common/utf8.h"

namespace audio::tool {

std::optional<std::string> output_refusal(std::string_view out, std::string_view arg,
                                          std::span<const std::string> files) {
  struct stat written {};
  if (::stat(std::string(out).c_str(), &written) != 0) return std::nullopt;
  for (const std::string& file : files) {
    struct stat own {};
    if (::stat(file.c_str(), &own) != 0 || own.st_dev != written.st_dev || own.st_ino != written.st_ino) continue;
    const std::string what = file == arg ? "the song file " + file : file + ", imported by " + std::string(arg);
    return common::utf8::printable(std::string(out) + " is " + what);
  }
  return std::nullopt;
}

}  // namespace audio::tool
