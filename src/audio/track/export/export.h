#pragma once
// Whole songs rendered without a device: one stereo stem per layer, or one mix, with
// each layer's pan baked in and its bound cutoff and volume applied once from the song's
// parameter defaults. The layers render on `workers` threads (0: one per hardware thread);
// the samples are the same whatever their number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/track/player/error.h"
#include "audio/track/player/layer_buffer.h"
#include "songs/track/graph/render_names.h"
#include "songs/track/multisong/sections.h"

namespace audio::song_export {

using Buffer = LayerBuffer;  // interleaved stereo, 44100 Hz

// Everything the song's render does before it makes a sample of sound: the song and its
// layers resolved, the budgets counted, and each layer it renders prepared as
// `render::prepare_layer` prepares it (the decoded samples let go layer by layer). The
// frames of the song's stereo mix (0 when no layer renders any), or the first refusal
// met, with the entry and line of the document that hold it; a refusal no line holds has
// no section.
datafile::Result<std::uint64_t, track::song_layers::RenderRefusal> check_song(const track::SongDocument& document,
                                                                              std::string_view song,
                                                                              const std::optional<std::string>& base,
                                                                              bool honour_mute_solo = true);

Result<std::vector<Buffer>> render_song_stems_with(const track::SongDocument& document, std::string_view song,
                                                   const std::optional<std::string>& base, bool honour_mute_solo,
                                                   unsigned workers = 0);
Result<std::vector<Buffer>> render_song_stems(const track::SongDocument& document, std::string_view song,
                                              const std::optional<std::string>& base);
Result<Buffer> render_song_stereo_with(const track::SongDocument& document, std::string_view song,
                                       const std::optional<std::string>& base, bool honour_mute_solo,
                                       unsigned workers = 0);
Result<Buffer> render_song_stereo(const track::SongDocument& document, std::string_view song,
                                  const std::optional<std::string>& base);

}  // namespace audio::song_export
