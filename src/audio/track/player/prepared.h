#pragma once
// A song made ready to play: looked up, its layers resolved and rendered, its loop and
// start worked out; everything the game thread then needs to build the mixer. And a
// render job that prepares one on a thread of its own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/track/player/effects.h"
#include "audio/track/player/error.h"
#include "audio/track/player/job.h"
#include "audio/track/player/layer_buffer.h"
#include "songs/track/multisong/sections.h"

namespace audio {

using SharedDocument = std::shared_ptr<const track::SongDocument>;

struct PreparedSong {
  SharedDocument document;
  std::string name;
  const song::Song* song = nullptr;
  std::vector<const song::Layer*> layers;
  song::Tempo tempo;  // the render tempo
  float length = 0;
  std::optional<float> loop_start;  // beats; a song that repeats inside the mixer
  std::uint64_t start_frame = 0;
  effects::Params live;  // the live values the song was entered with
  std::vector<std::optional<LayerBuffer>> buffers;
};

struct PrepareArgs {
  float beat = 0;
  std::optional<float> tempo;  // bpm override
  effects::Params live;
  std::optional<std::string> base;
  bool honour_mute_solo = false;
};

// Looks the song up, resolves and renders its layers (blocking while they render).
Result<PreparedSong> prepare_song(SharedDocument document, const std::string& name, const PrepareArgs& args);
// Whether a song repeats inside the mixer, and from which beat.
std::optional<float> loop_start_of(const song::Song& song, const std::string& name, float length);

using SongJob = Job<Result<PreparedSong>>;
using JobGraveyard = Graveyard<Result<PreparedSong>>;

}  // namespace audio
