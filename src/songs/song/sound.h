#pragma once
// Sounds: the instruments of the "Sounds" section, the default instruments of the
// built-in wave names and the preset sounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "dataformat/section.h"
#include "songs/song/sample.h"
#include "songs/song/values.h"

namespace song::sound {

// One additive partial.
struct Harmonic {
  std::string wave;
  float ratio = 1.0f;
  float weight = 0;
  float duty = 0;  // above 0: a pulse of that width instead of the named wave

  bool operator==(const Harmonic&) const = default;
};

struct EnvelopeStage {
  float time = 0;
  Curve curve = Curve::ease();

  bool operator==(const EnvelopeStage&) const = default;
};

struct Lfo {
  std::string wave;  // empty: sine
  float rate = 0;
  float depth = 0;

  bool operator==(const Lfo&) const = default;
};

enum class VoiceParam : std::uint8_t { FormantShift, Tilt, Breathiness, Vibrato };

struct VoiceOverride {
  float value = 0;
  VoiceParam param = VoiceParam::FormantShift;

  bool operator==(const VoiceOverride&) const = default;
};

struct SoundArpeggio {
  std::vector<float> offsets;
  float rate = 0;

  bool operator==(const SoundArpeggio&) const = default;
};

struct Sound {
  static constexpr std::string_view section_name = "Sounds";

  std::vector<Harmonic> harmonics;
  std::vector<SampleZone> sample_zones;
  std::string voice;
  std::vector<VoiceOverride> voice_overrides;
  std::size_t ensemble = 0;
  SoundArpeggio arpeggio;
  EnvelopeStage attack;
  EnvelopeStage decay;
  EnvelopeStage release;
  float sustain = 1.0f;
  float filter_cutoff = 0;
  float filter_env = 0;
  EnvelopeStage filter_envelope;
  Lfo vibrato;
  Lfo tremolo;
  float slide_amount = 0;
  float slide_time = 0;
  float noise = 0;
  float distortion = 0;
  std::uint32_t steps = 0;
  float duty_sweep = 0;
  float detune = 0;
  float vol_jitter = 0;
  float volume = 1.0f;

  static Sound bass();
  static Sound bass_dirty();
  static Sound guitar();
  static Sound chiptune();

  static datafile::Result<Sound> parse(const datafile::Lines& lines);
  static datafile::Result<Sound> parse_nested(const datafile::Instance& entry);
  void rename_references(const datafile::RenameMap& map);
  void serialize(std::string& out) const;

  bool operator==(const Sound&) const = default;
};

}  // namespace song::sound

namespace song {

using sound::EnvelopeStage;
using sound::Harmonic;
using sound::Lfo;
using sound::Sound;
using sound::SoundArpeggio;
using sound::VoiceOverride;
using sound::VoiceParam;

// The sound a bare built-in wave name stands for; none for any other name.
std::optional<Sound> default_instrument(std::string_view name);

}  // namespace song
