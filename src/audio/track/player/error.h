#pragma once
// The song engine's error.

#include <cstdint>
#include <string>

#include "dataformat/error.h"

namespace audio {

struct PlayerError {
  enum class Kind : std::uint8_t {
    CouldNotCreateSink,
    UnknownSound,
    UnknownSample,
    UnknownSong,
    UnknownLayer,
    NoJumpAtIndex,
    UnknownMotif,
    CyclicSubtrack,
    UnknownScale,
    UnknownTuning,
    UnknownReverb,
    UnknownWave,
    UnknownVoice,
    InvalidNoteText,
    VoiceNoteWithoutText,
    VoiceSoundNeedsSpeech,
    OpenAudioFile,
    DecodeAudioFile,
    ReadError,
    DocumentError,
    // A buffer sized by a song text value would exceed the length limit.
    TooLong,
    // A song or layer would place more than a song may; `name` holds the whole text.
    TooManyPlaced,
  };

  Kind kind = Kind::CouldNotCreateSink;
  std::string name;    // the name, path, text or what is too long
  std::string detail;  // the I/O, decoder or document error
  std::uint64_t index = 0;

  static PlayerError of(Kind kind, std::string name) { return {kind, std::move(name), {}, 0}; }
  static PlayerError unknown_sound(std::string name) { return of(Kind::UnknownSound, std::move(name)); }
  static PlayerError unknown_wave(std::string name) { return of(Kind::UnknownWave, std::move(name)); }
  static PlayerError unknown_sample(std::string name) { return of(Kind::UnknownSample, std::move(name)); }
  static PlayerError too_long(std::string what) { return of(Kind::TooLong, std::move(what)); }
  static PlayerError open_file(std::string path, std::string error) {
    return {Kind::OpenAudioFile, std::move(path), std::move(error), 0};
  }
  static PlayerError decode_file(std::string path, std::string error) {
    return {Kind::DecodeAudioFile, std::move(path), std::move(error), 0};
  }

  std::string message() const;
  bool operator==(const PlayerError&) const = default;
};

template <class T>
using Result = datafile::Result<T, PlayerError>;

// The longest buffer a song text value may size: 10 minutes at 44100 Hz, in frames.
inline constexpr std::uint64_t kMaxFrames = 600ull * 44100ull;
// "sound '{name}'", "sample '{name}'", "audio file '{path}'": what a too-long error names.
std::string sound_what(std::string_view name);
std::string sample_what(std::string_view name);
std::string file_what(std::string_view path);

}  // namespace audio
