#pragma once
// Ready-made voices: synthesised one-shots and sustained voices of a sound, sample
// one-shots, a plain wave oscillator, pan gains and mixing a mono source into a stereo
// buffer.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/output/source.h"
#include "audio/synth/voice.h"
#include "audio/track/player/bank.h"
#include "audio/track/player/layer_buffer.h"

namespace audio::voices {

// Counts the varied one-shots of the process; seeds their variation.
extern std::atomic<std::uint32_t> ONESHOT_SEED;

// (pitch offset in steps, volume scale) of a sound from a seed.
std::pair<float, float> variation(const song::Sound& sound, std::uint32_t seed);
std::uint32_t mix32(std::uint32_t x);

Result<synth::Voice> sound_oneshot(const SoundBank& bank, std::string_view name, float pitch_steps,
                                   output::Duration duration, std::uint32_t seed);
Result<synth::Voice> sound_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch_steps,
                                          output::Duration duration);
Result<std::pair<synth::Voice, synth::VoiceHandle>> sound_sustained(const SoundBank& bank, std::string_view name,
                                                                    float pitch_steps);
Result<synth::Voice> voice(const SoundBank& bank, const song::Sound& sound, float frequency, output::Duration duration);
Result<std::pair<synth::Voice, synth::VoiceHandle>> voice_sustained(const SoundBank& bank, const song::Sound& sound,
                                                                    float frequency);
// (vibrato table, tremolo table); each resolved only when its depth is above 0.
Result<std::pair<std::vector<float>, std::vector<float>>> lfo_tables(const SoundBank& bank, const song::Sound& sound);

Result<output::Buffer> sample_oneshot(const SoundBank& bank, std::string_view name, float pitch_steps,
                                      const std::optional<std::string>& base_folder, std::uint32_t seed);
Result<output::Buffer> sample_oneshot_varied(const SoundBank& bank, std::string_view name, float pitch_steps,
                                             const std::optional<std::string>& base_folder);
Result<output::Buffer> wave_oscillator(const SoundBank& bank, std::string_view wave, float frequency,
                                       output::Duration duration);

std::pair<float, float> pan_gains(float pan);
std::pair<float, float> relative_pan_gains(float pan);

// Adds the source's samples to frames start_frame, start_frame + 1, ... of an
// interleaved stereo buffer, growing it with zeros; stops at end_frame when given. A
// buffer past the length limit fails, naming `what`.
Result<void> mix_mono_into_stereo(LayerBuffer& buffer, output::Source& source, std::uint64_t start_frame,
                                  float left, float right, std::optional<std::uint64_t> end_frame,
                                  std::string_view what);

}  // namespace audio::voices
