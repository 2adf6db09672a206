#pragma once
// From rendered layer buffers to the mixer's input: frames of beats, the showing
// subtitle, the binding evaluators and the per-layer mixer values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/track/mixer/master_mix.h"
#include "audio/track/player/effects.h"
#include "songs/song/layer.h"
#include "songs/song/small_blocks.h"

namespace audio::mix {

struct MixerBuild {
  std::vector<MixerLayer> layers;
  std::vector<float> volumes;
  std::vector<float> pans;
  std::vector<float> cutoffs;
  std::vector<std::optional<std::size_t>> slots;
};

// frames of seconds_at(beats), truncated and saturating.
std::uint64_t song_end_frame(const song::Tempo& tempo, float beats);
std::optional<std::string> active_subtitle(std::span<const song::Subtitle> subtitles, float time);

// v = primary's value, else secondary's, else 0.
float eval_volume_binding(const song::VolumeBinding& b, const effects::Params& primary, const effects::Params& secondary);
float eval_pan_binding(const song::PanBinding& b, const effects::Params& primary, const effects::Params& secondary);
float eval_cutoff_binding(const song::CutoffBinding& b, const effects::Params& primary, const effects::Params& secondary);
// The defaults with every live value put over them.
effects::Params effective_params(const effects::Params& defaults, const effects::Params& live);

MixerBuild build_mixer_from(std::span<const song::Layer* const> layers, std::vector<std::optional<LayerBuffer>> buffers,
                            const effects::Params& defaults, const song::Tempo& tempo, std::uint64_t start_frame,
                            const effects::Params& current);

}  // namespace audio::mix
