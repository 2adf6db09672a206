#pragma once
// Tunings (the frequency ratios of the steps of one period), scales over them, and the
// entries of the "Tunings" and "Scales" sections.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dataformat/blocks.h"
#include "dataformat/error.h"
#include "songs/track/format/error.h"

namespace song {

struct GridAndScale;

struct Tuning {
  static constexpr std::string_view section_name = "Tunings";
  // The most steps an "equal" tuning has.
  static constexpr std::size_t kMaxEqualSteps = 4096;

  // A new tuning is the one of every layer that names none: twelve equal steps of the
  // octave.
  std::vector<float> ratios = twelve_equal_ratios();
  float period = 2.0f;

  static std::vector<float> twelve_equal_ratios();
  // max(steps, 1) equal steps of the octave, at most kMaxEqualSteps.
  static Tuning equal(std::size_t steps);
  static Tuning from_ratios(float period, std::vector<float> ratios);

  std::size_t slots_per_period() const;
  float ratio(float pitch) const;
  // The first i >= 1 with ratios[i - 1] >= ratios[i], with both ratios (this one first).
  std::optional<std::tuple<std::size_t, float, float>> first_dip() const;
  std::optional<GridAndScale> split_grid_and_scale(std::size_t steps) const;

  static datafile::Result<Tuning> parse(const datafile::Lines& lines);
  static datafile::Result<Tuning> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;

  bool operator==(const Tuning&) const = default;
};

float pitch_to_frequency_in(const Tuning& tuning, float pitch, float reference_hz);

struct Scale {
  static constexpr std::string_view section_name = "Scales";

  std::vector<std::size_t> slots;  // ascending, no duplicates

  std::int32_t snap(std::int32_t pitch, std::size_t steps_per_period) const;
  bool contains(std::int32_t pitch, std::size_t steps_per_period) const;

  static datafile::Result<Scale> parse(const datafile::Lines& lines);
  static datafile::Result<Scale> parse_nested(const datafile::Instance& entry);
  void serialize(std::string& out) const;

  bool operator==(const Scale&) const = default;
};

struct GridAndScale {
  Tuning tuning;
  std::vector<std::size_t> scale;

  std::int32_t pitch(std::int32_t degree) const;
  bool operator==(const GridAndScale&) const = default;
};

}  // namespace song

namespace track::format {

Result<void> apply_tuning_line(song::Tuning& tuning, std::string_view text, std::size_t line);
void normalize_tuning(std::vector<float>& ratios);

}  // namespace track::format

namespace track::multisong::tuning {

std::optional<std::size_t> equal_steps(const song::Tuning& tuning);

}  // namespace track::multisong::tuning
