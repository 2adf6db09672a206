/*
 * Compares an output path with the files behind a song and words the refusal on a match. Both
 * public functions run same_file over their list and pass the match to refusal; an empty optional
 * means no match was found.
 */
#include "audio/tool/song_output.h"

#include <sys/stat.h>

#include "common/utf8.h"

namespace audio::tool {
namespace {

// The first of `files` that is the file at `out`, if `out` exists.
const std::string* same_file(std::string_view out, std::span<const std::string> files) {
  struct stat written {};
  if (::stat(std::string(out).c_str(), &written) != 0) return nullptr;
  for (const std::string& file : files) {
    struct stat own {};
    // An inode number is unique only within its device, so both must match; a file that stat fails
    // on is passed over.
    if (::stat(file.c_str(), &own) == 0 && own.st_dev == written.st_dev && own.st_ino == written.st_ino) return &file;
  }
  return nullptr;
}

std::string refusal(std::string_view out, const std::string& what) {
  return common::utf8::printable(std::string(out) + " is " + what);
}

}  // namespace

std::optional<std::string> output_refusal(std::string_view out, std::string_view arg,
                                          std::span<const std::string> files) {
  const std::string* file = same_file(out, files);
  if (!file) return std::nullopt;
  // This comparison of spelling only picks the wording; the refusal is already decided.
  return refusal(out, *file == arg ? "the song file " + *file : *file + ", imported by " + std::string(arg));
}

std::optional<std::string> sample_refusal(std::string_view out, std::string_view arg,
                                          std::span<const std::string> samples) {
  const std::string* sample = same_file(out, samples);
  if (!sample) return std::nullopt;
  return refusal(out, *sample + ", a sample of " + std::string(arg));
}

}  // namespace audio::tool
