/*
 * Turns pitches counted in tuning steps into frequency ratios, and scale degrees into pitches. The
 * integer code splits a pitch into a whole period and a slot within it, rounding down so that
 * negative pitches work like positive ones. Parsing gathers the ratios of all lines first and
 * normalizes them once at the end, so that the first ratio becomes 1. Scales are sorted and freed
 * of duplicates after reading.
 */
#include "songs/song/tuning.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "songs/track/format/entry.h"
#include "songs/track/format/values.h"

namespace song {
namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// Division that rounds down, where C++ rounds toward zero: -1 / 12 gives -1, which leaves slot 11
// as remainder. b must not be 0; callers pass at least 1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Capping sizes at the 32-bit maximum keeps products with a 32-bit quotient inside 64 bits.
std::int64_t limited(std::size_t v) { return static_cast<std::int64_t>(std::min<std::size_t>(v, kI32Max)); }

// Keeps the low 32 bits, so a result out of range wraps around instead of saturating.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Step i has the ratio 2^(i/n); with n = 12, step 7 is about 1.498. The octave itself is not
// stored, since it belongs to the next period.
std::vector<float> equal_ratios(std::size_t n) {
  std::vector<float> r(n);
  for (std::size_t i = 0; i < n; ++i) r[i] = std::exp2(static_cast<float>(i) / static_cast<float>(n));
  return r;
}

}  // namespace

std::vector<float> Tuning::twelve_equal_ratios() { return equal_ratios(12); }

Tuning Tuning::equal(std::size_t steps) {
  Tuning t;
  // The clamp turns 0 steps into 1 and bounds the size of the list.
  t.ratios = equal_ratios(std::clamp<std::size_t>(steps, 1, kMaxEqualSteps));
  t.period = 2.0f;
  return t;
}

Tuning Tuning::from_ratios(float period, std::vector<float> ratios) {
  Tuning t;
  t.period = period;
  if (!ratios.empty()) {
    // A first ratio of 0 cannot serve as divisor, so the list is then left as it is.
    const float first = ratios[0] == 0.0f ? 1.0f : ratios[0];
    for (float& r : ratios) r /= first;
  }
  // Still needed for an empty list, which becomes {1}.
  track::format::normalize_tuning(ratios);
  t.ratios = std::move(ratios);
  return t;
}

std::size_t Tuning::slots_per_period() const { return std::max<std::size_t>(ratios.size(), 1); }

// Splits the pitch into period o, slot i and fraction f. In twelve equal steps, 14.5 gives o = 1,
// i = 2, f = 0.5, hence 2 * 2^(2.5/12). Pitch -1 gives o = -1 and slot 11, hence 2^(-1/12).
float Tuning::ratio(float pitch) const {
  const float n = static_cast<float>(slots_per_period());
  const float o = std::floor(pitch / n);
  const float r = pitch - o * n;
  const float fl = std::floor(r);
  const auto i = common::saturating_cast<std::size_t>(fl);
  const float f = r - fl;
  const float base = i < ratios.size() ? ratios[i] : 1.0f;
  float result = std::pow(period, o) * base;
  if (f == 0.0f) return result;
  float next = period;
  if (i < ratios.size() && i + 1 < ratios.size()) {
    next = ratios[i + 1];
  } else if (!ratios.empty()) {
    // Past the last slot comes the first ratio of the next period.
    next = ratios[0] * period;
  }
  // Interpolates geometrically, so equal fractions of a step are equal musical intervals.
  return result * std::pow(next / base, f);
}

std::optional<std::tuple<std::size_t, float, float>> Tuning::first_dip() const {
  for (std::size_t i = 1; i < ratios.size(); ++i) {
    // Equal neighbours count as a dip: {1, 1.5, 1.5} gives {2, 1.5, 1.5}.
    if (ratios[i - 1] >= ratios[i]) return std::tuple{i, ratios[i], ratios[i - 1]};
  }
  return std::nullopt;
}

// Places each ratio on the nearest of n equal steps and returns that grid with the chosen slots.
// With 12 steps, {1, 1.25, 1.5} lands on slots 0, 4 and 7.
std::optional<GridAndScale> Tuning::split_grid_and_scale(std::size_t steps) const {
  const std::size_t n = std::max<std::size_t>(steps, 1);
  // A grid finer than the finest equal tuning is refused rather than built.
  if (n > kMaxEqualSteps) return std::nullopt;
  // The negated comparison also refuses a NaN period.
  if (!(ratios.size() < n) || !(std::fabs(period - 2.0f) <= 0.0001f)) return std::nullopt;
  GridAndScale out;
  out.tuning.ratios = equal_ratios(n);
  out.tuning.period = period;
  std::optional<std::size_t> previous;
  for (float x : ratios) {
    if (!(x > 0.0f)) return std::nullopt;
    const float step = std::round(std::log2(x) * static_cast<float>(n));
    if (!(step >= 0.0f && step <= static_cast<float>(n - 1))) return std::nullopt;
    const auto s = static_cast<std::size_t>(step);
    // Slots must rise strictly, so two ratios that round to the same slot are refused.
    if (previous && s <= *previous) return std::nullopt;
    previous = s;
    out.scale.push_back(s);
    // The exact ratio replaces the equal step, so the scale keeps its original tuning.
    out.tuning.ratios[s] = x;
  }
  return out;
}

float pitch_to_frequency_in(const Tuning& tuning, float pitch, float reference_hz) {
  return reference_hz * tuning.ratio(pitch);
}

// Returns the nearest scale pitch, the lower one on a tie. With slots {0, 4, 7} of 12, pitch 2
// snaps to 0 and 11 to 12. An empty scale leaves the pitch unchanged.
std::int32_t Scale::snap(std::int32_t pitch, std::size_t steps_per_period) const {
  if (slots.empty()) return pitch;
  const std::int64_t n = limited(std::max<std::size_t>(steps_per_period, 1));
  const std::int64_t q = floor_div(pitch, n);
  const std::int64_t r = pitch - q * n;
  std::int64_t best = limited(slots[0]);
  std::int64_t best_distance = best > r ? best - r : r - best;
  for (std::size_t slot : slots) {
    const std::int64_t s = limited(slot);
    // The nearest slot may lie in a neighbouring period, so each slot is also tried one period
    // down and up.
    for (std::int64_t c : {s, s - n, s + n}) {
      const std::int64_t d = c > r ? c - r : r - c;
      if (d < best_distance || (d == best_distance && c < best)) {
        best = c;
        best_distance = d;
      }
    }
  }
  return wrap32(q * n + best);
}

bool Scale::contains(std::int32_t pitch, std::size_t steps_per_period) const {
  if (slots.empty()) return true;
  const std::int64_t n = limited(std::max<std::size_t>(steps_per_period, 1));
  // r lies in 0..n-1 even for negative pitches, so the cast below cannot wrap.
  const std::int64_t r = pitch - floor_div(pitch, n) * n;
  return std::find(slots.begin(), slots.end(), static_cast<std::size_t>(r)) != slots.end();
}

// Degrees run on through the periods: with scale {0, 4, 7} on a grid of 12, degree 4 gives 12 + 4
// = 16 and degree -1 gives -12 + 7 = -5. An empty scale steps by whole periods.
std::int32_t GridAndScale::pitch(std::int32_t degree) const {
  const std::int64_t m = limited(std::max<std::size_t>(scale.size(), 1));
  const std::int64_t g = limited(std::max<std::size_t>(tuning.ratios.size(), 1));
  const std::int64_t q = floor_div(degree, m);
  const std::int64_t k = degree - q * m;
  const std::int64_t s = static_cast<std::size_t>(k) < scale.size() ? limited(scale[static_cast<std::size_t>(k)]) : 0;
  return wrap32(g * q + s);
}

datafile::Result<Tuning> Tuning::parse(const datafile::Lines& lines) {
  Tuning tuning;
  // A new Tuning holds twelve ratios, and ratio lines append, so the defaults must go first.
  tuning.ratios.clear();
  datafile::Result<void> r = track::format::each_entry_line(lines, [&](std::string_view text, std::size_t line) {
    return track::format::apply_tuning_line(tuning, text, line);
  });
  if (!r) return std::move(r).error();
  // Has to wait for the last line, because the divisor is the first ratio of the whole entry.
  track::format::normalize_tuning(tuning.ratios);
  return tuning;
}

datafile::Result<Tuning> Tuning::parse_nested(const datafile::Instance& entry) {
  datafile::Result<Tuning> r = parse(entry.lines);
  if (!r) return std::move(r).error().shifted(entry.line);
  return r;
}

datafile::Result<Scale> Scale::parse(const datafile::Lines& lines) {
  Scale scale;
  datafile::Result<void> r = track::format::each_entry_line(
      lines, [&](std::string_view text, std::size_t line) -> track::format::Result<void> {
        track::format::Tokens tokens(text);
        while (auto token = tokens.next()) {
          const auto slot = track::format::read_unsigned(*token, std::numeric_limits<std::size_t>::max());
          if (!slot) {
            return track::format::err(line, "'" + std::string(*token) +
                                                "' is not a slot index: a scale selects whole slots of its tuning's "
                                                "grid, written as counting numbers");
          }
          scale.slots.push_back(*slot);
        }
        return {};
      });
  if (!r) return std::move(r).error();
  // std::unique removes only adjacent duplicates, so sorting comes first: "7 0 4 4" becomes {0, 4,
  // 7}.
  std::sort(scale.slots.begin(), scale.slots.end());
  scale.slots.erase(std::unique(scale.slots.begin(), scale.slots.end()), scale.slots.end());
  return scale;
}

datafile::Result<Scale> Scale::parse_nested(const datafile::Instance& entry) {
  datafile::Result<Scale> r = parse(entry.lines);
  if (!r) return std::move(r).error().shifted(entry.line);
  return r;
}

}  // namespace song

namespace track::format {

Result<void> apply_tuning_line(song::Tuning& tuning, std::string_view text, std::size_t line) {
  Tokens tokens(text);
  const auto first = tokens.next();
  if (!first) return err(line, "empty tuning line");
  if (*first == "equal") {
    const auto count = tokens.next();
    if (!count) return err(line, "equal needs a step count");
    // Finer equal tunings are refused: each step is a stored ratio.
    const auto n = read_unsigned(*count, song::Tuning::kMaxEqualSteps);
    if (!n) return err(line, "invalid step count '" + std::string(*count) + "'");
    // Replaces the whole tuning, including any period or ratios from earlier lines.
    tuning = song::Tuning::equal(static_cast<std::size_t>(*n));
    return {};
  }
  if (*first == "period") {
    const auto value = tokens.next();
    if (!value) return err(line, "period needs a ratio");
    Result<float> p = parse_ratio(*value, line);
    if (!p) return std::move(p).error();
    tuning.period = *p;
    return {};
  }
  // Starts from the token already taken, which is itself a ratio here.
  for (std::optional<std::string_view> token = first; token; token = tokens.next()) {
    Result<float> r = parse_ratio(*token, line);
    if (!r) return std::move(r).error();
    tuning.ratios.push_back(*r);
  }
  return {};
}

void normalize_tuning(std::vector<float>& ratios) {
  if (ratios.empty()) {
    ratios.push_back(1.0f);
    return;
  }
  // Copied, because the loop overwrites ratios[0] and the later ratios still need the old divisor:
  // {2, 3} becomes {1, 1.5}.
  const float first = ratios[0];
  if (first == 0.0f || first == 1.0f) return;
  for (float& r : ratios) r /= first;
}

}  // namespace track::format

namespace track::multisong::tuning {

// Recognizes an equal division of the octave and returns its step count; a single ratio does not
// qualify.
std::optional<std::size_t> equal_steps(const song::Tuning& tuning) {
  if (std::fabs(tuning.period - 2.0f) > 1.1920929e-7f || tuning.ratios.size() < 2) return std::nullopt;
  const std::size_t n = tuning.ratios.size();
  for (std::size_t i = 0; i < n; ++i) {
    const float expected = std::exp2(static_cast<float>(i) / static_cast<float>(n));
    // The tolerance grows with the ratio, and a NaN ratio fails the negated test.
    if (!(std::fabs(tuning.ratios[i] - expected) <= expected * 0.00001f)) return std::nullopt;
  }
  return n;
}

}  // namespace track::multisong::tuning
