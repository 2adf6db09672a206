#pragma once
// Rendering song layers into stereo buffers ahead of playing: one layer's notes, its
// effect chain, and all layers of a song at once on worker threads.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/track/player/bank.h"
#include "audio/track/player/effects.h"
#include "audio/track/player/layer_buffer.h"
#include "songs/song/layer.h"

namespace audio::render {

struct RenderArgs {
  const SoundBank& bank;
  const std::optional<std::string>& base;
  song::Tempo tempo;
  const effects::Params& params;
  bool centred = true;  // the mixer pans; the export bakes the layer's pan in
};

// Interleaved stereo at 44100 frames a second, unclipped.
Result<LayerBuffer> render_layer(const song::Layer& layer, const RenderArgs& args);
Result<LayerBuffer> render_layer_buffer(const song::Layer& layer, const RenderArgs& args);
Result<std::vector<song::Effect>> apply_layer_effects(std::span<const song::Effect> effects, const SoundBank& bank,
                                                      const song::Tempo& tempo);
// One entry per layer; none for a layer left out by mute or solo. A layer whose thread
// cannot start renders on the calling thread.
Result<std::vector<std::optional<LayerBuffer>>> render_layers_threaded(std::span<const song::Layer* const> layers,
                                                                        const RenderArgs& args, bool honour_mute_solo);

// Linear to 0.8 in magnitude, then a tanh knee toward 1.
float soft_clip(float x);

}  // namespace audio::render
