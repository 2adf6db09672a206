/*
 * Declares the functions that turn single song structures into their text form. Most return a
 * fresh string, while append_note_options and write_subtitle_line take a string owned by the
 * caller and write into that. The structures come in by const reference or read-only span, so
 * formatting leaves the song as it was. Curve words carry their own leading space, which lets a
 * caller put one straight after a number and get nothing extra for the default curve.
 */
#pragma once
// The canonical text of song entries: the line formatters the block writers share.

#include <span>
#include <string>
#include <string_view>

#include "songs/song/layer.h"
#include "songs/song/note.h"
#include "songs/song/placement.h"
#include "songs/song/sample.h"
#include "songs/song/small_blocks.h"
#include "songs/song/sound.h"
#include "songs/track/serialize/numbers.h"

namespace track::serialize {

// "" for the default curve, else " linear", " ease-out" or " ease-in".
std::string_view curve_word(song::Curve c);
std::string format_curve_points(std::span<const song::WavePoint> points);
std::string format_envelope(std::string_view name, const song::EnvelopeStage& stage);
std::string format_modulation(std::string_view name, const song::Lfo& lfo);
void append_note_options(std::string& out, const song::Note& note);
std::string format_note(const song::Note& note);
std::string format_motif_note(const song::Note& note);
std::string format_note_override(const song::NoteOverride& o);
std::string format_motif_instance(const song::MotifInstance& m);
std::string format_subtrack_instance(const song::SubtrackInstance& s);
std::string layer_directives(const song::Layer& layer);
std::string format_effect(const song::Effect& effect);
std::string format_sound(const song::Sound& sound);
std::string format_sample(const song::Sample& sample);
void write_subtitle_line(std::string& out, const song::Subtitle& subtitle);

}  // namespace track::serialize
