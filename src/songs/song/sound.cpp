/*
 * Builds Sound values from three sources: hard-coded presets, the text lines of an entry, and a
 * bare wave name. Parsing starts from a default Sound and lets each line change it in turn, so the
 * order of lines matters and the first failing line ends the parse. After parsing,
 * rename_references can rewrite the names that the sound refers to.
 */
#include "songs/song/sound.h"

#include <initializer_list>

#include "songs/track/format/entry.h"
#include "songs/track/format/sound_text.h"
#include "songs/track/format/values.h"
#include "songs/track/multisong/rename.h"

namespace song::sound {
namespace {

struct Partial {
  const char* wave;
  float ratio;
  float weight;
};

// Sets harmonics, distortion and volume only; envelopes, sustain and the rest keep the defaults of
// Sound.
Sound preset(std::initializer_list<Partial> partials, float distortion, float volume) {
  Sound s;
  for (const Partial& p : partials) s.harmonics.push_back({p.wave, p.ratio, p.weight, 0});
  s.distortion = distortion;
  s.volume = volume;
  return s;
}

}  // namespace

Sound Sound::bass() { return preset({{"sine", 1, 0.5f}, {"triangle", 1, 0.3f}, {"triangle", 0.5f, 0.2f}}, 0, 0.06f); }

Sound Sound::bass_dirty() {
  return preset({{"sine", 1, 0.4f}, {"triangle", 1, 0.2f}, {"soft_square", 1, 0.1f}, {"triangle", 0.5f, 0.3f}}, 2,
                0.05f);
}

Sound Sound::guitar() {
  return preset(
      {{"sine", 1, 0.3f}, {"triangle", 1, 0.3f}, {"soft_square", 1, 0.2f}, {"sine", 2, 0.15f}, {"sine", 1.5f, 0.1f}}, 3,
      0.05f);
}

Sound Sound::chiptune() {
  return preset({{"triangle", 1, 0.6f}, {"soft_square", 1, 0.2f}, {"sine", 2, 0.1f}, {"triangle", 0.5f, 0.1f}}, 0,
                0.05f);
}

datafile::Result<Sound> Sound::parse(const datafile::Lines& lines) {
  Sound sound;
  datafile::Result<void> r = track::format::each_entry_line(lines, [&](std::string_view text, std::size_t line) {
    // Reading text[0] relies on each_entry_line passing on non-empty text only.
    if (text[0] == '@') {
      const track::format::Split d = track::format::split_first_word(text.substr(1));
      return track::format::sounds::apply_sound_directive(sound, d.head, d.rest, line);
    }
    return track::format::sounds::apply_harmonic_line(sound.harmonics, text, line);
  });
  if (!r) return std::move(r).error();
  return sound;
}

datafile::Result<Sound> Sound::parse_nested(const datafile::Instance& entry) {
  datafile::Result<Sound> r = parse(entry.lines);
  // Body lines count from 1, so the error is moved by the entry's own line before it is returned.
  if (!r) return std::move(r).error().shifted(entry.line);
  return r;
}

void Sound::rename_references(const datafile::RenameMap& map) {
  for (Harmonic& h : harmonics) track::multisong::rename(h.wave, map);
  for (SampleZone& z : sample_zones) {
    // A File source names a file rather than an entry, so its name must stay as written.
    if (z.source.kind == SampleSource::Kind::Entry) track::multisong::rename(z.source.name, map);
  }
}

}  // namespace song::sound

namespace song {

std::optional<Sound> default_instrument(std::string_view name) {
  // Aliases such as "square" are no standard wave names and give nullopt here.
  if (!is_standard_wave(name)) return std::nullopt;
  Sound s;
  s.harmonics.push_back({std::string(name), 1, 1, 0});
  s.attack = {0.004f, Curve::linear()};
  s.decay = {0.04f, Curve::ease()};
  s.volume = 0.4f;
  return s;
}

}  // namespace song
