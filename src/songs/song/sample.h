#pragma once
// Samples: the entries of the "Samples" section, the sample zones of sampler sounds, and
// the audio file-name test.

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "songs/track/format/error.h"

namespace song::sample {

// The part of a recording that is kept, in seconds.
struct SampleTrim {
  enum class Kind { From, Between, None };
  Kind kind = Kind::None;
  float start = 0;  // From, Between
  float end = 0;    // Between

  static SampleTrim from(float start) { return {Kind::From, start, 0}; }
  static SampleTrim between(float start, float end) { return {Kind::Between, start, end}; }
  bool operator==(const SampleTrim&) const = default;
};

struct Sample {
  static constexpr std::string_view section_name = "Samples";

  std::string file;
  std::optional<std::pair<float, float>> loop_range;
  SampleTrim trim;
  float stretch = 1.0f;
  float gain = 1.0f;
  float fade_in = 0;
  float fade_out = 0;
  bool reverse = false;

  static datafile::Result<Sample> parse(const datafile::Lines& lines);
  static datafile::Result<Sample> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;

  bool operator==(const Sample&) const = default;
};

struct SampleSource {
  enum class Kind { File, Entry };
  Kind kind = Kind::File;
  std::string name;  // the file path or the Samples entry name

  bool operator==(const SampleSource&) const = default;
};

// One recording of a sampler sound and the pitch range it plays.
struct SampleZone {
  SampleSource source;
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();

  bool covers_all() const;
  bool operator==(const SampleZone&) const = default;
};

}  // namespace song::sample

namespace song {

using sample::Sample;
using sample::SampleSource;
using sample::SampleTrim;
using sample::SampleZone;

// Whether the name ends in ".wav", ".mp3", ".ogg" or ".flac", in any ASCII case.
bool is_audio_filename(std::string_view name);

}  // namespace song

namespace track::format::samples {

Result<void> apply_sample_directive(song::Sample& sample, std::string_view name, std::string_view rest,
                                    std::size_t line);
Result<std::pair<float, float>> parse_sample_loop(std::string_view text, std::size_t line);

}  // namespace track::format::samples
