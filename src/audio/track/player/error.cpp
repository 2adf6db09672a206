/*
 * Turns a `PlayerError` into readable text, with the kind alone deciding which of name, detail and
 * index appear, and builds the quoted descriptions that serve as the name of a `TooLong` error.
 */
#include "audio/track/player/error.h"

namespace audio {

std::string PlayerError::message() const {
  const std::string q = "'" + name + "'";
  switch (kind) {
    case Kind::CouldNotCreateSink: return "could not create sink";
    case Kind::UnknownSound: return "unknown sound " + q;
    case Kind::UnknownSample: return "unknown sample " + q;
    case Kind::UnknownSong: return "unknown song " + q;
    case Kind::UnknownLayer: return "unknown layer " + q;
    case Kind::NoJumpAtIndex: return "no jump at index " + std::to_string(index);
    case Kind::UnknownMotif: return "unknown motif " + q;
    case Kind::CyclicSubtrack: return "cyclic subtrack " + q;
    case Kind::UnknownScale: return "unknown scale " + q;
    case Kind::UnknownTuning: return "unknown tuning " + q;
    case Kind::UnknownReverb: return "unknown reverb " + q;
    case Kind::UnknownWave: return "unknown wave " + q;
    case Kind::UnknownVoice: return "unknown voice " + q;
    case Kind::InvalidNoteText: return "invalid note text: " + name;
    case Kind::VoiceNoteWithoutText: return "note on voice sound " + q + " has no text";
    case Kind::VoiceSoundNeedsSpeech: return "sound " + q + " is a voice sound; enable the 'speech' feature";
    case Kind::OpenAudioFile: return "could not open audio file " + q + ": " + detail;
    case Kind::DecodeAudioFile: return "could not decode audio file " + q + ": " + detail;
    case Kind::ReadError: return "read error: " + detail;
    case Kind::DocumentError: return "document error: " + detail;
    // The name goes in unquoted because it is already a description: `sound_what("kick")` leads to
    // "sound 'kick' would be longer than 10 minutes".
    case Kind::TooLong: return name + " would be longer than 10 minutes";
    case Kind::TooManyPlaced: return name;
  }
  // Reached only for a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks its text.
  return {};
}

std::string sound_what(std::string_view name) { return "sound '" + std::string(name) + "'"; }
std::string sample_what(std::string_view name) { return "sample '" + std::string(name) + "'"; }
std::string file_what(std::string_view path) { return "audio file '" + std::string(path) + "'"; }

}  // namespace audio
