#pragma once
// Readers of the lines of a sound entry, of arpeggios and of layer effects.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "songs/song/effect.h"
#include "songs/song/sound.h"
#include "songs/track/format/error.h"
#include "songs/track/format/values.h"

namespace track::format::sounds {

Result<void> apply_sound_directive(song::Sound& sound, std::string_view name, std::string_view rest, std::size_t line);
Result<void> apply_harmonic_line(std::vector<song::Harmonic>& harmonics, std::string_view text, std::size_t line);
Result<song::EnvelopeStage> parse_envelope(std::string_view time, std::optional<std::string_view> curve,
                                           std::size_t line);
Result<song::Lfo> parse_lfo(std::string_view first, Tokens& tokens, std::size_t line, std::string_view directive);
Result<song::Effect> parse_effect(std::string_view text, std::size_t line);
Result<float> take_float(Tokens& tokens, std::string_view label, std::string_view kind, std::size_t line);

}  // namespace track::format::sounds

namespace track::format::clips {

// `first` is the first offset, already taken; reads on up to and including "rate <r>".
Result<song::SoundArpeggio> parse_arpeggio(std::string_view first, Tokens& tokens, std::size_t line);

}  // namespace track::format::clips
