#pragma once
// Rendering song layers into stereo buffers ahead of playing: one layer's notes, its
// effect chain, and all layers of a song on a bounded set of worker threads.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/track/player/bank.h"
#include "audio/track/player/effects.h"
#include "audio/track/player/layer_buffer.h"
#include "audio/track/player/refusal.h"
#include "common/function_ref.h"
#include "songs/song/layer.h"

namespace audio::render {

class BufferBudget;

struct RenderArgs {
  const SoundBank& bank;
  const std::optional<std::string>& base;
  song::Tempo tempo;
  const effects::Params& params;
  bool centred = true;  // the mixer pans; the export bakes the layer's pan in
  // Where the layer's buffer waits for room before it is reserved, and the bytes it took.
  BufferBudget* budget = nullptr;
  std::size_t* taken = nullptr;
};

// The bytes of layer buffers the workers of one render hold at once: a layer waits for
// room before it reserves its buffer, unless no other holds any.
inline constexpr std::size_t kLayerBytesInFlight = std::size_t{256} << 20;

// Interleaved stereo at 44100 frames a second, unclipped.
Result<LayerBuffer> render_layer(const song::Layer& layer, const RenderArgs& args);
Result<LayerBuffer> render_layer_buffer(const song::Layer& layer, const RenderArgs& args);
// Everything `render_layer_buffer` does before it makes a sample of sound, and every refusal
// it can meet, in its order and with the line that holds it: the layer's tuning and loop,
// its notes flattened, each note's sound resolved with every sample that sound can pick
// decoded and each source measured against the length limit, then its effect chain.
// Nothing of it is kept but the frames the layer's buffer holds once rendered.
Refused<std::uint64_t> prepare_layer(const song::Layer& layer, const RenderArgs& args);
Result<std::vector<song::Effect>> apply_layer_effects(std::span<const song::Effect> effects, const SoundBank& bank,
                                                      const song::Tempo& tempo);
// Threads a song's layers render on by default: the CPUs this process may run on, at least 1.
unsigned default_render_workers();

// The indexes of the layers not left out by mute or solo, in order.
std::vector<std::size_t> rendered_layers(std::span<const song::Layer* const> layers, bool honour_mute_solo);
// Renders every layer not left out by mute or solo on at most `workers` threads (0: the
// default), the calling thread among them, taking the layers in order. Each buffer is
// handed to `done` with the layer's index on the thread that rendered it, so that it can
// be reduced there before the next layer starts; `done` runs on several threads at once.
// The first failure in layer order is returned (or rethrown) once every started layer has
// ended; no layer after a failed one is started. Threads that cannot start leave the work
// to the others.
Result<void> render_layers_each(std::span<const song::Layer* const> layers, const RenderArgs& args,
                                bool honour_mute_solo, unsigned workers,
                                common::FunctionRef<void(std::size_t, LayerBuffer&&)> done);
// One entry per layer; none for a layer left out by mute or solo.
Result<std::vector<std::optional<LayerBuffer>>> render_layers_threaded(std::span<const song::Layer* const> layers,
                                                                        const RenderArgs& args, bool honour_mute_solo,
                                                                        unsigned workers = 0);

// Linear to 0.8 in magnitude, then a tanh knee toward 1.
float soft_clip(float x);

}  // namespace audio::render
