/*
 * Converts a note's pitch path between two forms: segments, which hold relative pitch steps with
 * their lengths, and curve points, which hold x as a share of the whole duration and y as an
 * offset from the note's pitch. A note starts as one flat hold, and note_from_options then lays
 * the pitch points over that length.
 */
#include "songs/song/note.h"

namespace song::note {

Note Note::held(std::string sound, float start, float pitch, float duration) {
  Note n;
  n.sound = std::move(sound);
  n.start = start;
  n.pitch = pitch;
  n.last_segment = {0, duration, Curve::ease()};
  return n;
}

float Note::duration() const {
  float total = 0;
  for (const PitchSegment& s : segments) total += s.duration;
  return total + last_segment.duration;
}

// Each segment adds the point where it begins, and a last point closes the path. Segments of +12
// over 0.5 and 0 over 1.5 give (0, 0), (0.25, 12) and (1, 12).
std::vector<WavePoint> Note::pitch_curve() const {
  if (segments.empty() && last_segment.pitch_change == 0.0f) return {};
  const float total = duration();
  std::vector<WavePoint> points;
  points.reserve(segments.size() + 2);
  float p = 0;
  float t = 0;
  // A note of zero length would divide by zero, so its points all sit at x = 0.
  auto at = [&](float time) { return total > 0.0f ? time / total : 0.0f; };
  auto walk = [&](const PitchSegment& s) {
    points.push_back({at(t), p, s.curve});
    p += s.pitch_change;
    t += s.duration;
  };
  for (const PitchSegment& s : segments) walk(s);
  walk(last_segment);
  points.push_back({at(t), p, Curve::linear()});
  // A first step of zero length is a jump at the start. Dropping the point before it turns (0, 0),
  // (0, 3), (1, 3) into (0, 3), (1, 3), which trajectory_from_curve turns back into the same jump.
  if (points.size() >= 2 && points[1].x == 0.0f) points.erase(points.begin());
  return points;
}

void Note::set_pitch_curve(std::span<const WavePoint> points) {
  // The duration is summed from the old segments, so it has to be read before they are replaced.
  Trajectory t = trajectory_from_curve(points, duration());
  segments = std::move(t.segments);
  last_segment = t.last_segment;
}

Trajectory trajectory_from_curve(std::span<const WavePoint> points, float total) {
  Trajectory out;
  if (points.empty()) {
    out.last_segment = {0, total, Curve::ease()};
    return out;
  }
  std::vector<PitchSegment> all;
  all.reserve(points.size() + 2);
  const float t0 = points[0].x * total;
  // The jump to the first y comes before the hold up to the first x. A first point (0.25, 4) with
  // a total of 2 gives +4 over 0, then a hold of 0.5.
  if (points[0].y != 0.0f) all.push_back({points[0].y, 0, Curve::linear()});
  if (t0 > 0.0f) all.push_back({0, t0, Curve::ease()});
  float previous_t = t0;
  for (std::size_t k = 1; k < points.size(); ++k) {
    const float tk = points[k].x * total;
    all.push_back({points[k].y - points[k - 1].y, tk - previous_t, points[k - 1].curve});
    previous_t = tk;
  }
  // A curve that ends early is held at its last pitch, so the note keeps its full length.
  if (total > previous_t) all.push_back({0, total - previous_t, Curve::ease()});
  // Reached, for example, by a single point (0, 0) with a total of 0; without an entry, back()
  // below would be undefined.
  if (all.empty()) all.push_back({0, total - previous_t, Curve::ease()});
  out.last_segment = all.back();
  all.pop_back();
  out.segments = std::move(all);
  return out;
}

Note note_from_options(std::string sound, float start, float pitch, float duration, NoteOptions o) {
  Note note = Note::held(std::move(sound), start, pitch, duration);
  note.volume = o.volume;
  note.volume_curve = std::move(o.volume_points);
  note.text = std::move(o.text);
  note.text_marked = o.text_marked;
  note.arpeggio = std::move(o.arpeggio);
  note.clip = o.clip;
  note.pitch_repeat = o.pitch_repeat;
  note.volume_repeat = o.volume_repeat;
  note.set_pitch_curve(o.pitch_points);
  return note;
}

}  // namespace song::note
