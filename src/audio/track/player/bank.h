#pragma once
// The lookups through which rendering finds named things, and the resolvers that turn
// sound and wave names into sounds and wave tables.

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "audio/track/player/error.h"
#include "songs/track/multisong/first_by_name.h"
#include "songs/track/multisong/sections.h"

namespace audio {

class SoundBank {
 public:
  virtual ~SoundBank() = default;
  virtual const song::Sound* sound(std::string_view name) const = 0;
  virtual const song::Sample* sample(std::string_view name) const = 0;
  virtual std::optional<std::span<const song::WavePoint>> wave(std::string_view name) const = 0;
  virtual const song::Layer* layer(std::string_view name) const = 0;
  virtual std::optional<std::span<const song::Note>> motif(std::string_view name) const = 0;
  virtual const song::Scale* scale(std::string_view name) const = 0;
  virtual const song::Tuning* tuning(std::string_view name) const = 0;
  virtual const song::ReverbPreset* reverb_preset(std::string_view name) const = 0;
};

// A bank over one parsed document, first entry of a name winning, found through an index
// so that a long chain of placements is not a search of the whole list per step.
class DocumentBank final : public SoundBank {
 public:
  explicit DocumentBank(std::shared_ptr<const track::SongDocument> document);
  const song::Sound* sound(std::string_view name) const override;
  const song::Sample* sample(std::string_view name) const override;
  std::optional<std::span<const song::WavePoint>> wave(std::string_view name) const override;
  const song::Layer* layer(std::string_view name) const override;
  std::optional<std::span<const song::Note>> motif(std::string_view name) const override;
  const song::Scale* scale(std::string_view name) const override;
  const song::Tuning* tuning(std::string_view name) const override;
  const song::ReverbPreset* reverb_preset(std::string_view name) const override;

 private:
  std::shared_ptr<const track::SongDocument> document_;
  track::FirstByName<song::Sound> sounds_;
  track::FirstByName<song::Sample> samples_;
  track::FirstByName<song::Wave> waves_;
  track::FirstByName<song::Layer> layers_;
  track::FirstByName<song::Motif> motifs_;
  track::FirstByName<song::Scale> scales_;
  track::FirstByName<song::Tuning> tunings_;
  track::FirstByName<song::ReverbPreset> reverb_;
};

namespace bank {

inline constexpr std::size_t kTableSize = 256;

Result<song::Sound> resolve_sound(const SoundBank& bank, std::string_view name);
Result<std::vector<float>> resolve_table(const SoundBank& bank, std::string_view name);
// As resolve_table; an empty name means "sine".
Result<std::vector<float>> resolve_lfo_table(const SoundBank& bank, std::string_view name);
Result<std::vector<std::vector<float>>> resolve_waves(const SoundBank& bank, std::span<const song::Harmonic> harmonics);
std::vector<float> pulse_table(float duty, std::size_t n);
Result<bool> sound_is_voice(const SoundBank& bank, std::string_view name);
// At least one harmonic or some noise.
bool is_synthesisable(const song::Sound& sound);

}  // namespace bank
}  // namespace audio
