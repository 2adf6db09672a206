/*
 * Loads the samples behind a sampler zone in two cached stages: decode() turns a file into mono
 * samples, and prepare() applies an entry's edits to them. A zone that names a file directly takes
 * only the first stage. Buffers are immutable and shared, so an entry without edits hands out the
 * decoded buffer itself. Edits run in a fixed order of trim, stretch, reverse, then gain and
 * fades, and the loop points are carried through the same steps.
 */
#include "audio/track/player/samples.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/track/player/decode.h"
#include "audio/track/player/stretch.h"
#include "common/numeric.h"

namespace audio::samples {
namespace {

constexpr std::size_t kStretchWindow = 1322;
constexpr std::size_t kStretchSearch = 661;

// The loop range is left out on purpose of these tests: it changes no samples, and the plain path
// of prepare() handles it.
bool is_plain(const song::Sample& e) {
  return e.trim.kind == song::SampleTrim::Kind::None && e.stretch == 1.0f && !e.reverse && e.gain == 1.0f &&
         e.fade_in == 0.0f && e.fade_out == 0.0f;
}

}  // namespace

std::string resolve_path(const std::optional<std::string>& base, const std::string& path) {
  const std::filesystem::path p(path);
  if (!base || p.is_absolute()) return path;
  return (std::filesystem::path(*base) / p).string();
}

Result<PreparedSample> prepare(const song::Sample& e, std::string_view name, const resample::SharedSamples& decoded) {
  const std::vector<float>& in = *decoded;
  const std::size_t total = in.size();
  const auto frames = [&](float t) { return resample::frames_at(t, total); };
  if (is_plain(e)) {
    PreparedSample out{decoded, std::nullopt};
    if (e.loop_range) {
      const std::size_t a = frames(e.loop_range->first);
      const std::size_t b = frames(e.loop_range->second);
      // Both ends are already cut to the recording's length, so only an empty or reversed loop is
      // left to drop.
      if (a < b) out.loop = Loop{a, b};
    }
    return out;
  }
  std::size_t s0 = 0;
  std::size_t length = total;
  if (e.trim.kind != song::SampleTrim::Kind::None) {
    s0 = frames(e.trim.start);
    if (e.trim.kind == song::SampleTrim::Kind::Between) {
      const std::size_t end = frames(e.trim.end);
      // A trim that ends before it starts gives an empty sound rather than a wrapped, huge length.
      length = end > s0 ? end - s0 : 0;
    } else {
      length = total - s0;
    }
  }
  const std::span<const float> trimmed(in.data() + s0, length);
  std::vector<float> out;
  const bool stretched = e.stretch != 1.0f;
  if (stretched) {
    // Checked before stretching, so that a huge factor fails here without its output being
    // allocated.
    if (stretch::output_frames(length, e.stretch) > kMaxFrames) return PlayerError::too_long(sample_what(name));
    out = stretch::stretch(trimmed, length, 1, e.stretch, kStretchWindow, kStretchSearch);
  } else {
    out.assign(trimmed.begin(), trimmed.end());
  }
  // Reversing comes before the fades, so fade_in shapes what is heard first.
  if (e.reverse) std::reverse(out.begin(), out.end());
  const std::size_t n = out.size();
  const float fi = e.fade_in * 44100.0f;
  const float fo = e.fade_out * 44100.0f;
  for (std::size_t k = 0; k < n; ++k) {
    float in_gain = 1.0f;
    if (fi > 0) {
      const float r = static_cast<float>(k) / fi;
      if (r < 1.0f) in_gain = r;
    }
    // n - k counts down to 1, so the last sample keeps a gain of 1 / fo rather than 0.
    const float out_gain = fo > 0 ? std::fmin(static_cast<float>(n - k) / fo, 1.0f) : 1.0f;
    out[k] *= e.gain * in_gain * out_gain;
  }
  PreparedSample result{std::make_shared<const std::vector<float>>(std::move(out)), std::nullopt};
  if (e.loop_range) {
    // Loop times refer to the untrimmed recording. The difference is taken in double so that a
    // loop starting before the trim shows as negative and is dropped. Loop 1 s..1.5 s, trimmed
    // from 0.5 s and stretched by 2, becomes (44100 - 22050) x 2 = 44100 to (66150 - 22050) x 2 =
    // 88200.
    const auto a0 = static_cast<double>(frames(e.loop_range->first)) - static_cast<double>(s0);
    const auto b0 = static_cast<double>(frames(e.loop_range->second)) - static_cast<double>(s0);
    if (a0 >= 0 && b0 >= 0) {
      const bool made = stretched && e.stretch > 0 && std::isfinite(e.stretch) && length > 1;
      const double factor = made ? e.stretch : 1.0;
      const auto a = common::saturating_cast<std::size_t>(std::round(a0 * factor));
      const auto b = common::saturating_cast<std::size_t>(std::round(b0 * factor));
      // A loop running past the processed sound is dropped, not shortened. Reversal mirrors the
      // half-open range, so the old end becomes the new start.
      if (b <= n && a < b) result.loop = e.reverse ? Loop{n - b, n - a} : Loop{a, b};
    }
  }
  return result;
}

Result<resample::SharedSamples> SampleCache::decode(const std::string& path) {
  if (auto it = decoded_.find(path); it != decoded_.end()) return it->second;
  Result<std::vector<float>> samples = decode::decode_file(path);
  // Failures are not stored, so a later call tries the file again.
  if (!samples) return std::move(samples).error();
  auto shared = std::make_shared<const std::vector<float>>(std::move(*samples));
  decoded_.emplace(path, shared);
  return shared;
}

Result<PreparedSample> SampleCache::load(const SoundBank& bank, const song::SampleZone& zone,
                                         const std::optional<std::string>& base_folder) {
  const std::string& name = zone.source.name;
  if (zone.source.kind == song::SampleSource::Kind::File) {
    Result<resample::SharedSamples> s = decode(resolve_path(base_folder, name));
    if (!s) return std::move(s).error();
    return PreparedSample{std::move(*s), std::nullopt};
  }
  // The name alone is the key: a hit uses neither the bank nor the base folder, so one cache
  // should serve one pair of them.
  if (auto it = prepared_.find(name); it != prepared_.end()) return it->second;
  const song::Sample* entry = bank.sample(name);
  if (!entry) return PlayerError::unknown_sample(name);
  Result<resample::SharedSamples> decoded = decode(resolve_path(base_folder, entry->file));
  if (!decoded) return std::move(decoded).error();
  Result<PreparedSample> prepared = prepare(*entry, name, *decoded);
  if (!prepared) return prepared;
  prepared_.emplace(name, *prepared);
  return prepared;
}

}  // namespace audio::samples
