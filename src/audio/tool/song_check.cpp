/*
 * Decides whether a song could be rendered. The callback given to the song library's check judges
 * one song at a time through prepared_refusal, where a returned text refuses the song and an empty
 * optional passes it.
 */
#include "audio/tool/song_check.h"

#include "audio/track/export/export.h"
#include "common/utf8.h"
#include "songs/tool/songs_tool.h"

namespace audio::tool {

std::optional<std::string> prepared_refusal(const track::SongProgram& program, std::string_view arg,
                                            std::string_view song) {
  const auto frames = song_export::check_song(program.document, song, program.base);
  if (!frames) return track::tool::refusal_text(arg, frames.error());
  // A count of zero comes back as a success, so it needs its own refusal here.
  if (*frames == 0) return common::utf8::printable(std::string(arg) + ": the song renders no frames");
  return std::nullopt;
}

int check(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  return track::tool::check(args, out, err,
                            [](const track::SongProgram& program, std::string_view arg,
                               std::string_view song) -> std::optional<std::string> {
                              const song::Song* s = track::resolve_song(program.document.sections, song);
                              // Only a song that was found passes here; a null one goes on to
                              // prepared_refusal.
                              if (s && s->layers.empty()) return std::nullopt;
                              return prepared_refusal(program, arg, song);
                            });
}

}  // namespace audio::tool
