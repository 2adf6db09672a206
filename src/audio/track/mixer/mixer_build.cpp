/*
 * Prepares the values a song mixer starts from. build_mixer_from drops layers that have no audio,
 * turns beats into frames through the tempo, and evaluates parameter bindings, with current values
 * taken before defaults. The volumes, pans and cutoffs it returns line up by index with the kept
 * layers, not with the layer list passed in, and slots maps from that list to the kept ones.
 */
#include "audio/track/mixer/mixer_build.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace audio::mix {
namespace {

float lookup(const std::string& name, const effects::Params& primary, const effects::Params& secondary) {
  if (auto it = primary.find(name); it != primary.end()) return it->second;
  if (auto it = secondary.find(name); it != secondary.end()) return it->second;
  return 0.0f;
}

}  // namespace

std::uint64_t song_end_frame(const song::Tempo& tempo, float beats) {
  const float seconds = tempo.seconds_at(beats);
  return common::saturating_cast<std::uint64_t>(std::trunc(std::fmax(seconds, 0.0f) * 44100.0f));
}

// Scans from the back, so the last entry whose beat is not after time wins, which relies on
// subtitles being sorted by beat. An empty text there means nothing is shown, with no fallback to
// an earlier line.
std::optional<std::string> active_subtitle(std::span<const song::Subtitle> subtitles, float time) {
  for (auto it = subtitles.rbegin(); it != subtitles.rend(); ++it) {
    if (it->beat <= time) {
      if (it->text.empty()) return std::nullopt;
      return it->text;
    }
  }
  return std::nullopt;
}

float eval_volume_binding(const song::VolumeBinding& b, const effects::Params& p, const effects::Params& s) {
  return std::fmax(lookup(b.param, p, s) * b.scale, 0.0f);
}
float eval_pan_binding(const song::PanBinding& b, const effects::Params& p, const effects::Params& s) {
  return b.pan_at_0 + (b.pan_at_1 - b.pan_at_0) * std::clamp(lookup(b.param, p, s), 0.0f, 1.0f);
}
// The floor of 1 Hz keeps a bound cutoff above 0, since MasterMix takes 0 as no filter.
float eval_cutoff_binding(const song::CutoffBinding& b, const effects::Params& p, const effects::Params& s) {
  return std::fmax(b.hz_at_0 + (b.hz_at_1 - b.hz_at_0) * std::clamp(lookup(b.param, p, s), 0.0f, 1.0f), 1.0f);
}

effects::Params effective_params(const effects::Params& defaults, const effects::Params& live) {
  effects::Params out = defaults;
  for (const auto& [k, v] : live) out.insert_or_assign(k, v);
  return out;
}

MixerBuild build_mixer_from(std::span<const song::Layer* const> layers,
                            std::vector<std::optional<LayerBuffer>> buffers, const effects::Params& defaults,
                            const song::Tempo& tempo, std::uint64_t start_frame, const effects::Params& current) {
  MixerBuild b;
  const std::size_t n = std::min(layers.size(), buffers.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<LayerBuffer>& buffer = buffers[i];
    if (!buffer || buffer->empty()) {
      b.slots.push_back(std::nullopt);
      buffer.reset();
      continue;
    }
    const song::Layer& l = *layers[i];
    // Taken before the layer is added, the size is the index the layer will get: buffers full,
    // empty, full give slots 0, none, 1.
    b.slots.push_back(b.layers.size());
    const bool looping = l.loop_length.has_value();
    const std::uint64_t loop_start = looping ? song_end_frame(tempo, std::fmax(l.loop_skip, 0.0f)) : 0;
    b.layers.emplace_back(std::move(*buffer), looping, loop_start, start_frame);
    b.volumes.push_back(l.volume_binding ? eval_volume_binding(*l.volume_binding, current, defaults) : l.volume);
    b.pans.push_back(l.pan_binding ? eval_pan_binding(*l.pan_binding, current, defaults) : l.pan);
    b.cutoffs.push_back(l.cutoff_binding ? eval_cutoff_binding(*l.cutoff_binding, current, defaults) : 0.0f);
  }
  return b;
}

}  // namespace audio::mix
