#include "audio/tool/render_command.h"

#include <optional>
#include <ostream>
#include <vector>

#include "audio/tool/song_check.h"
#include "audio/tool/song_output.h"
#include "audio/tool/wav_file.h"
#include "audio/track/export/export.h"
#include "common/utf8.h"
#include "songs/tool/songs_tool.h"

namespace audio::tool {
namespace {

constexpr std::string_view kUsage = "Usage: dovr-songs render ARG OUT.wav [--song NAME]\n";

}  // namespace

int render(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> song;
  if (args.size() == 4 && args[2] == "--song") {
    song = args[3];
  } else if (args.size() != 2) {
    err << kUsage;
    return 1;
  }
  std::vector<std::string> files;
  datafile::Result<track::SongProgram> program = track::tool::load_program(args[0], files);
  if (!program) {
    err << "Error: " << track::tool::failure_text(args[0], program.error()) << "\n";
    return 1;
  }
  if (auto refused = output_refusal(args[1], args[0], files)) {
    err << "Error: " << *refused << "\n";
    return 1;
  }
  const std::string name = song ? *song : program->entry;
  // Counted and resolved before anything renders, so that a song that multiplies its
  // placements fails at once instead of filling memory, and a name nothing defines is
  // reported at its line; the walk gives the sample files the song reads, which the
  // output must not replace.
  std::vector<std::string> samples;
  if (auto refused = track::tool::render_error(*program, args[0], name, samples)) {
    err << "Error: " << *refused << "\n";
    return 1;
  }
  if (auto refused = sample_refusal(args[1], args[0], samples)) {
    err << "Error: " << *refused << "\n";
    return 1;
  }
  // Then everything the render does before its synthesis, as `check` does it, which
  // measures the mix too: a song of no frames leaves no file.
  if (auto refused = prepared_refusal(*program, args[0], name)) {
    err << "Error: " << *refused << "\n";
    return 1;
  }
  Result<song_export::Buffer> mix = song_export::render_song_stereo(program->document, name, program->base);
  if (!mix) {
    err << "Error: " << common::utf8::printable(mix.error().message()) << "\n";
    return 1;
  }
  const std::uint64_t frames = mix->size() / 2;
  const std::string error = write_wav_file(args[1], frames, [&](output::WavWriter& wav) { return wav.write(*mix); });
  if (!error.empty()) {
    err << "Error: could not write '" << common::utf8::printable(args[1]) << "': " << common::utf8::printable(error)
        << "\n";
    return 1;
  }
  out << args[1] << ": " << frames << " frames\n";
  return 0;
}

}  // namespace audio::tool
