/*
 * Finds named entries in one parsed song document and turns sound and wave names into the sounds
 * and 256-entry tables that rendering uses. The resolvers ask the bank first and then the
 * built-ins in song, so a document entry shadows a built-in of the same name. A name that neither
 * side knows comes back as a PlayerError carrying it. They take the abstract SoundBank, so they
 * don't depend on where the entries are kept.
 */
#include "audio/track/player/bank.h"

#include <string>

namespace audio {

// document_ is declared before the indexes and so is initialised first. They must read through it,
// because the parameter has been moved from and is null by then.
DocumentBank::DocumentBank(std::shared_ptr<const track::SongDocument> document)
    : document_(std::move(document)),
      sounds_(document_->sections.sounds),
      samples_(document_->sections.samples),
      waves_(document_->sections.waves),
      layers_(document_->sections.layers),
      motifs_(document_->sections.motifs),
      scales_(document_->sections.scales),
      tunings_(document_->sections.tunings),
      reverb_(document_->sections.reverb) {}

const song::Sound* DocumentBank::sound(std::string_view name) const { return sounds_.get(name); }
const song::Sample* DocumentBank::sample(std::string_view name) const { return samples_.get(name); }
std::optional<std::span<const song::WavePoint>> DocumentBank::wave(std::string_view name) const {
  // A wave that exists but has no points still yields an engaged, empty span, which callers can
  // tell from nullopt. The span views the points and does not own them.
  if (const song::Wave* w = waves_.get(name)) return std::span<const song::WavePoint>(w->points);
  return std::nullopt;
}
const song::Layer* DocumentBank::layer(std::string_view name) const { return layers_.get(name); }
std::optional<std::span<const song::Note>> DocumentBank::motif(std::string_view name) const {
  if (const song::Motif* m = motifs_.get(name)) return std::span<const song::Note>(m->notes);
  return std::nullopt;
}
const song::Scale* DocumentBank::scale(std::string_view name) const { return scales_.get(name); }
const song::Tuning* DocumentBank::tuning(std::string_view name) const { return tunings_.get(name); }
const song::ReverbPreset* DocumentBank::reverb_preset(std::string_view name) const { return reverb_.get(name); }

namespace bank {

Result<song::Sound> resolve_sound(const SoundBank& bank, std::string_view name) {
  if (const song::Sound* s = bank.sound(name)) return *s;
  if (auto s = song::default_instrument(name)) return std::move(*s);
  return PlayerError::unknown_sound(std::string(name));
}

Result<std::vector<float>> resolve_table(const SoundBank& bank, std::string_view name) {
  if (const auto points = bank.wave(name)) return song::sample_wave(*points, kTableSize);
  if (auto table = song::standard_waveform(name, kTableSize)) return std::move(*table);
  return PlayerError::unknown_wave(std::string(name));
}

Result<std::vector<float>> resolve_lfo_table(const SoundBank& bank, std::string_view name) {
  return resolve_table(bank, name.empty() ? std::string_view("sine") : name);
}

Result<std::vector<std::vector<float>>> resolve_waves(const SoundBank& bank, std::span<const song::Harmonic> harmonics) {
  std::vector<std::vector<float>> tables;
  tables.reserve(harmonics.size());
  for (const song::Harmonic& h : harmonics) {
    // A positive duty wins over the wave name, which is then not looked up, so an unknown name
    // there is no error.
    if (h.duty > 0) {
      tables.push_back(pulse_table(h.duty, kTableSize));
      continue;
    }
    Result<std::vector<float>> table = resolve_table(bank, h.wave);
    if (!table) return std::move(table).error();
    tables.push_back(std::move(*table));
  }
  return tables;
}

std::vector<float> pulse_table(float duty, std::size_t n) {
  std::vector<float> table(n);
  for (std::size_t i = 0; i < n; ++i) {
    // With duty 0.25 and n 256, entries 0 to 63 are 1 and the other 192 are -1.
    table[i] = static_cast<float>(i) / static_cast<float>(n) < duty ? 1.0f : -1.0f;
  }
  return table;
}

Result<bool> sound_is_voice(const SoundBank& bank, std::string_view name) {
  // Same lookup order as resolve_sound, so both judge the same entry; a built-in instrument never
  // counts as a voice.
  if (const song::Sound* s = bank.sound(name)) return !s->voice.empty();
  if (song::default_instrument(name)) return false;
  return PlayerError::unknown_sound(std::string(name));
}

bool is_synthesisable(const song::Sound& sound) { return !sound.harmonics.empty() || sound.noise != 0; }

}  // namespace bank
}  // namespace audio
