/*
 * Builds the point lists that shape a note's loudness and pitch. Both envelope functions pass the
 * note's curve through `repeat_envelope` and then rewrite each y in place, as an amplitude or as a
 * frequency in hertz; without a curve they return a single point at 0. A curve that grows too long
 * when repeated comes back as an error naming the note's sound.
 */
#include "audio/track/player/envelope.h"

#include <cmath>

namespace audio::envelope {

Result<std::vector<song::WavePoint>> repeat_envelope(std::span<const song::WavePoint> points, std::uint32_t n,
                                                     std::string_view what) {
  if (n <= 1 || points.empty()) return std::vector<song::WavePoint>(points.begin(), points.end());
  if (static_cast<std::uint64_t>(n) * points.size() > kMaxFrames) return PlayerError::too_long(std::string(what));
  std::vector<song::WavePoint> out;
  out.reserve(static_cast<std::size_t>(n) * points.size());
  const float inv = 1.0f / static_cast<float>(n);
  for (std::uint32_t j = 0; j < n; ++j) {
    // Copy j is squeezed into j/n to (j+1)/n: with n = 2, points at 0 and 1 become 0, 0.5, 0.5 and
    // 1, so a seam holds two points.
    const float offset = static_cast<float>(j) / static_cast<float>(n);
    for (const song::WavePoint& p : points) out.push_back({std::fma(p.x, inv, offset), p.y, p.curve});
  }
  return out;
}

Result<std::vector<song::WavePoint>> volume_envelope(const song::Note& note, float scale) {
  if (note.volume_curve.empty()) return std::vector<song::WavePoint>{{0.0f, note.volume * scale, song::Curve::linear()}};
  Result<std::vector<song::WavePoint>> points =
      repeat_envelope(note.volume_curve, note.volume_repeat, sound_what(note.sound));
  if (!points) return points;
  for (song::WavePoint& p : *points) p.y = p.y * note.volume * scale;
  return points;
}

Result<std::vector<song::WavePoint>> frequency_envelope(const song::Note& note, const song::Tuning& tuning,
                                                        float base_hz, float offset_steps) {
  const std::vector<song::WavePoint> curve = note.pitch_curve();
  if (curve.empty()) {
    return std::vector<song::WavePoint>{
        {0.0f, base_hz * tuning.ratio(note.pitch + offset_steps), song::Curve::linear()}};
  }
  Result<std::vector<song::WavePoint>> points = repeat_envelope(curve, note.pitch_repeat, sound_what(note.sound));
  if (!points) return points;
  // The curve's y is added in tuning steps before the ratio is taken, not multiplied onto the
  // frequency.
  for (song::WavePoint& p : *points) p.y = base_hz * tuning.ratio(note.pitch + offset_steps + p.y);
  return points;
}

}  // namespace audio::envelope
