/*
 * Prepares a song for playing by looking it up, checking it, working out its tempo, loop and start
 * frame, and rendering its layers, with the first failure returned as the error.
 */
#include "audio/track/player/prepared.h"

#include <cmath>

#include "audio/track/mixer/mixer_build.h"
#include "audio/track/player/bank.h"
#include "audio/track/player/flatten.h"
#include "audio/track/player/render.h"
#include "songs/track/graph/program.h"

namespace audio {

// Gives a start beat only for a song whose sole jump leads back to itself without a condition or a
// tempo change. The negated comparison also turns away a skip that is not a number. A skip of -2
// gives beat 0.
std::optional<float> loop_start_of(const song::Song& song, const std::string& name, float length) {
  if (song.jumps.size() != 1) return std::nullopt;
  const song::Jump& j = song.jumps[0];
  if (j.condition || j.tempo.kind != song::JumpTempo::Kind::None || !(j.skip < length) || j.target != name) {
    return std::nullopt;
  }
  return std::fmax(j.skip, 0.0f);
}

// The length comes before the tempo, which is worked out from it, and the tempo before the frames
// and the render.
Result<PreparedSong> prepare_song(SharedDocument document, const std::string& name, const PrepareArgs& args) {
  const track::TrackSections& sections = document->sections;
  const song::Song* song = track::resolve_song(sections, name);
  if (!song) return PlayerError::of(PlayerError::Kind::UnknownSong, name);
  Result<std::vector<const song::Layer*>> layers = song_layers::resolve_layers(sections, *song);
  if (!layers) return std::move(layers).error();
  if (Result<void> r = song_layers::check_placed(sections, name, *song); !r) return std::move(r).error();
  PreparedSong p;
  // Holds the document for as long as the result lives, since `song` and `layers` are plain
  // pointers into it.
  p.document = document;
  p.name = name;
  p.song = song;
  p.layers = std::move(*layers);
  p.length = track::song_layers::song_length(sections, *song, p.layers);
  p.tempo = song_layers::render_tempo(args.tempo.value_or(song->tempo.bpm), song->tempo.ratio, p.length);
  p.loop_start = loop_start_of(*song, name, p.length);
  p.start_frame = mix::song_end_frame(p.tempo, args.beat);
  p.live = args.live;
  const effects::Params params = mix::effective_params(song_layers::params_of(song->params), args.live);
  const DocumentBank bank(document);
  const render::RenderArgs render_args{bank, args.base, p.tempo, params, true};
  auto buffers = render::render_layers_threaded(p.layers, render_args, args.honour_mute_solo);
  if (!buffers) return std::move(buffers).error();
  p.buffers = std::move(*buffers);
  return p;
}

}  // namespace audio
