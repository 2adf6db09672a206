/*
 * Changes the length of interleaved audio by overlapping windowed pieces of the input at a fixed
 * output spacing. Each piece after the first may shift within the search range to best match what
 * followed the previous piece, which keeps the waveform continuous. Both functions share one test
 * for inputs that are returned at their own length.
 */
#include "audio/track/player/stretch.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace audio::stretch {
namespace {

bool copies(std::size_t frames, float factor) {
  // The negated comparison also catches NaN, along with zero and negative factors.
  return !(factor > 0) || factor == 1.0f || std::isinf(factor) || frames <= 1;
}

}  // namespace

std::uint64_t output_frames(std::size_t frames, float factor) {
  if (copies(frames, factor)) return frames;
  return common::saturating_cast<std::uint64_t>(std::round(static_cast<double>(frames) * factor));
}

std::vector<float> stretch(std::span<const float> samples, std::size_t count, std::size_t channels, float factor,
                           std::size_t window, std::size_t search) {
  const std::size_t c = channels == 0 ? 1 : channels;
  count = std::min(count, samples.size());
  const std::size_t frames = count / c;
  if (copies(frames, factor)) return std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
  const auto m = static_cast<std::size_t>(output_frames(frames, factor));
  // Forces an even window of at least 2, so two hops fill it exactly: 1025 becomes 1024 with a hop
  // of 512.
  std::size_t j = std::min(frames, window) & ~std::size_t{1};
  j = std::max<std::size_t>(j, 2);
  const std::size_t hop = j / 2;
  std::vector<float> rise(hop);
  for (std::size_t l = 0; l < hop; ++l) {
    // The fade-out is one minus this rise, so overlapping weights sum to 1.
    rise[l] = 0.5f - 0.5f * std::cos(6.2831855f * static_cast<float>(l) / static_cast<float>(j));
  }
  std::vector<float> out(m * c, 0.0f);
  const std::size_t last = frames >= j ? frames - j : 0;
  const float* in = samples.data();
  std::size_t prev = 0;
  bool first = true;
  for (std::size_t s = 0; s < m; s += hop) {
    // At factor 2, output frame 1024 reads near input frame 512.
    const std::size_t nominal =
        std::min(common::saturating_cast<std::size_t>(std::round(static_cast<double>(s) / factor)), last);
    std::size_t start = nominal;
    if (!first) {
      // The input that naturally continues the previous piece; if it is silent or runs past the
      // end, the nominal start stands.
      const std::size_t ref = prev + hop;
      if (ref + hop <= frames) {
        double energy = 0;
        for (std::size_t k = ref * c; k < (ref + hop) * c; ++k) energy += static_cast<double>(in[k]) * in[k];
        if (energy > 0) {
          const std::size_t lo = nominal > search ? nominal - search : 0;
          const std::size_t hi = std::min(nominal + search, last);
          double best = 0;
          bool have = false;
          for (std::size_t cand = lo; cand <= hi; ++cand) {
            if (cand + hop > frames) break;
            double cross = 0, own = 0;
            for (std::size_t k = 0; k < hop * c; ++k) {
              const double a = in[ref * c + k];
              const double b = in[cand * c + k];
              cross += a * b;
              own += b * b;
            }
            const double score = own == 0 ? 0.0 : cross / std::sqrt(own * energy);
            // Normalized correlation ignores loudness; on a tie the nominal position wins over
            // earlier candidates.
            if (!have || score > best || (score == best && cand == nominal)) {
              best = score;
              start = cand;
              have = true;
            }
          }
        }
      }
    }
    const std::size_t seg = std::min(m - s, j);
    if (s + seg > m || start + seg > frames) break;
    const bool more = s + hop < m;
    for (std::size_t k = 0; k < seg; ++k) {
      float w = 1.0f;
      if (k < hop) {
        // The first piece has nothing to fade over, and the last keeps full weight after its
        // fade-in.
        w = first ? 1.0f : rise[k];
      } else if (more) {
        w = 1.0f - rise[k - hop];
      }
      for (std::size_t ch = 0; ch < c; ++ch) out[(s + k) * c + ch] += in[(start + k) * c + ch] * w;
    }
    prev = start;
    first = false;
  }
  return out;
}

}  // namespace audio::stretch
