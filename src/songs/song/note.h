#pragma once
// Notes: their pitch trajectory, options and curves.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "songs/song/sound.h"
#include "songs/song/values.h"

namespace song::note {

// One step of a note's pitch path: a change relative to the end of the previous step.
struct PitchSegment {
  float pitch_change = 0;
  float duration = 0;
  Curve curve = Curve::ease();

  bool operator==(const PitchSegment&) const = default;
};

struct Trajectory {
  std::vector<PitchSegment> segments;  // all but the last
  PitchSegment last_segment;

  bool operator==(const Trajectory&) const = default;
};

// The window of a sample a note plays, in seconds.
struct Clip {
  float start = 0;
  std::optional<float> end;

  bool operator==(const Clip&) const = default;
};

struct Note {
  std::string sound;
  float start = 0;
  float pitch = 0;
  std::vector<PitchSegment> segments;
  PitchSegment last_segment;
  float volume = 1.0f;
  std::vector<WavePoint> volume_curve;
  std::string text;
  bool text_marked = false;
  SoundArpeggio arpeggio;
  std::optional<Clip> clip;
  std::uint32_t pitch_repeat = 0;
  std::uint32_t volume_repeat = 0;

  // A flat note of that duration.
  static Note held(std::string sound, float start, float pitch, float duration);

  float duration() const;
  std::vector<WavePoint> pitch_curve() const;
  void set_pitch_curve(std::span<const WavePoint> points);

  bool operator==(const Note&) const = default;
};

// What the options of a note line set.
struct NoteOptions {
  std::vector<WavePoint> pitch_points;
  std::vector<WavePoint> volume_points;
  std::string text;
  bool text_marked = false;
  SoundArpeggio arpeggio;
  std::optional<Clip> clip;
  float volume = 1.0f;
  std::uint32_t pitch_repeat = 0;
  std::uint32_t volume_repeat = 0;

  bool operator==(const NoteOptions&) const = default;
};

Trajectory trajectory_from_curve(std::span<const WavePoint> points, float total);

// The note a note line describes: one hold of the duration, then the options applied.
Note note_from_options(std::string sound, float start, float pitch, float duration, NoteOptions options);

}  // namespace song::note

namespace song {
using note::Note;
using note::NoteOptions;
using note::PitchSegment;
}  // namespace song
