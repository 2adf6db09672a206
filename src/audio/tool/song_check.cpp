#include "audio/tool/song_check.h"

#include "audio/track/export/export.h"
#include "songs/tool/songs_tool.h"

namespace audio::tool {

std::optional<std::string> prepared_refusal(const track::SongProgram& program, std::string_view arg,
                                            std::string_view song) {
  const auto refused = song_export::check_song(program.document, song, program.base);
  if (!refused) return std::nullopt;
  return track::tool::refusal_text(arg, *refused);
}

int check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return track::tool::check(args, out, err, prepared_refusal);
}

}  // namespace audio::tool
