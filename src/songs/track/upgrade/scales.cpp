// Tunings that were scales become full grids with a scale of the same name; pitches that
// counted scale degrees are rewritten in grid steps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/numeric.h"
#include "songs/track/upgrade/upgrade.h"

namespace track::upgrade::scales {
namespace {

// Division rounding down, where C++ rounds towards zero. For -1 and 7, a / b gives 0 with a
// remainder and differing signs, so the result is -1. Pitches below zero need this to land in the
// octave below. b must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// At least 1, so that an empty list can still be divided by, and at most the 32-bit maximum, so
// that products with a 32-bit degree fit in 64 bits.
std::int64_t clamped_count(std::size_t n) {
  return static_cast<std::int64_t>(std::clamp<std::size_t>(std::max<std::size_t>(n, 1), 1, std::numeric_limits<std::int32_t>::max()));
}

// The grid step of degree d.
double degree_pitch(const song::GridAndScale& g, std::int64_t d) {
  // Splits the degree into whole turns of the scale and a slot within it. With slots 0 2 4 5 7 9
  // 11 on 12 steps, degree 9 is turn 1, slot 2, so 12 + 4 = 16, and degree -1 is turn -1, slot 6,
  // so -12 + 11 = -1.
  const std::int64_t s = clamped_count(g.scale.size());
  const std::int64_t n = clamped_count(g.tuning.ratios.size());
  const std::int64_t q = floor_div(d, s);
  const std::int64_t r = d - q * s;
  // The fallback to 0 covers an empty scale, where each degree then moves a full grid.
  const std::int64_t step = static_cast<std::size_t>(r) < g.scale.size() ? static_cast<std::int64_t>(g.scale[static_cast<std::size_t>(r)]) : 0;
  return static_cast<double>(q * n + step);
}

// Infinity equals its own floor, so it has to be ruled out separately.
bool whole(float x) { return std::isfinite(x) && x == std::floor(x); }

// For a positive n the result lies in 0 to n - 1, also for negative a: -1 modulo 12 is 11.
std::int64_t floor_mod(std::int64_t a, std::int64_t n) { return a - floor_div(a, n) * n; }

}  // namespace

// Whole degrees map directly, and those between are interpolated between their two neighbours. If
// degrees 1 and 2 lie on steps 2 and 4, then 1.5 becomes 3.
float map_pitch(const song::GridAndScale& g, float x) {
  // Degrees beyond the 32-bit range are held at its ends, which also keeps d + 1 from overflowing.
  const std::int64_t d = common::saturating_cast<std::int32_t>(std::floor(x));
  const float lo = static_cast<float>(degree_pitch(g, d));
  if (!(x - std::floor(x) != 0.0f)) return lo;
  const float hi = static_cast<float>(degree_pitch(g, d + 1));
  return std::fma(hi - lo, x - std::floor(x), lo);
}

// Segment changes are relative, and a degree spans a varying number of steps, so a change cannot
// be mapped by itself. a follows the old absolute pitch and b the new one, and each change becomes
// the difference of two mapped pitches. On slots 0 2 4 5, a change of 1 is 2 steps from degree 0
// but 1 step from degree 2.
void remap_note(song::Note& note, const song::GridAndScale& g) {
  float a = note.pitch;
  float b = map_pitch(g, note.pitch);
  note.pitch = b;
  auto walk = [&](song::PitchSegment& s) {
    a += s.pitch_change;
    const float n = map_pitch(g, a);
    s.pitch_change = n - b;
    b = n;
  };
  for (song::PitchSegment& s : note.segments) walk(s);
  // The last segment is stored apart from the others and must come after them, as its change
  // builds on their sum.
  walk(note.last_segment);
}

// Overrides address notes by their place in play order, not in storage. The stable sort keeps
// notes with equal starts in stored order, so the numbering is well defined.
std::vector<Anchor> play_order_anchors(std::span<const song::Note> notes) {
  std::vector<const song::Note*> order;
  for (const song::Note& n : notes) order.push_back(&n);
  std::stable_sort(order.begin(), order.end(),
                   [](const song::Note* a, const song::Note* b) { return common::total_less(a->start, b->start); });
  std::vector<Anchor> out;
  out.reserve(order.size());
  for (const song::Note* n : order) {
    Anchor a{n->pitch, std::nullopt};
    // Only a note with a single segment has one change that can serve as its glide. Otherwise the
    // glide stays empty.
    if (n->segments.empty()) a.glide = n->last_segment.pitch_change;
    out.push_back(a);
  }
  return out;
}

// The anchors must hold the pitches from before the notes were remapped, because u is read as a
// degree. An override whose starting pitch is unknown, having neither its own pitch nor an anchor,
// is left as it is.
void remap_overrides(std::vector<song::NoteOverride>& overrides, std::optional<std::span<const Anchor>> anchors,
                     const song::GridAndScale& g) {
  for (song::NoteOverride& o : overrides) {
    const Anchor* anchor = anchors && o.index < anchors->size() ? &(*anchors)[o.index] : nullptr;
    float u = 0;
    if (o.pitch) {
      u = *o.pitch;
      o.pitch = map_pitch(g, u);
    } else if (anchor) {
      // o.pitch stays empty here, since the note it inherits from is remapped itself.
      u = anchor->pitch;
    } else {
      continue;
    }
    const float base = map_pitch(g, u);
    if (o.glide) {
      o.glide = map_pitch(g, u + *o.glide) - base;
    } else if (!o.pitch_curve && anchor && anchor->glide && *anchor->glide != 0.0f && u != anchor->pitch) {
      // The inherited glide was sized for the note's own pitch, and from another pitch the same
      // degrees span other steps, so it is written out. On slots 0 2 4 5, a note at 0 with glide 1
      // moves 2 steps, but overridden to pitch 2 it must move 1.
      o.glide = map_pitch(g, u + *anchor->glide) - base;
    }
    if (o.pitch_curve) {
      // Curve heights are offsets from u, so they are mapped as absolute pitches and made relative
      // again. The x values do not change.
      for (song::WavePoint& p : *o.pitch_curve) p.y = map_pitch(g, p.y + u) - base;
    }
  }
}

// Collects for each motif the distinct tunings it is placed under, in order of first appearance. A
// placement's own tuning wins over its layer's, and an empty entry stands for a placement with
// neither. Callers that take the first match rely on this order.
std::map<std::string, std::vector<std::optional<std::string>>> motif_tunings(const SongDocument& document) {
  std::map<std::string, std::vector<std::optional<std::string>>> out;
  for (const auto& item : document.sections.layers.items) {
    const song::Layer& layer = item.value;
    for (const song::MotifInstance& m : layer.motifs) {
      const std::optional<std::string> t = m.tuning ? m.tuning : layer.tuning;
      auto& list = out[m.motif];
      if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
    }
  }
  return out;
}

// Keeps the first named tuning for each motif. A motif placed only without a tuning gets no entry.
std::map<std::string, std::string> motif_placement_tunings(const SongDocument& document) {
  std::map<std::string, std::string> out;
  for (const auto& [motif, list] : motif_tunings(document)) {
    for (const auto& t : list) {
      if (t) {
        out.emplace(motif, *t);
        break;
      }
    }
  }
  return out;
}

// Returns the names of the converted tunings in document order, or an empty list with the document
// unchanged. The order of steps matters: anchors are taken first, then overrides are remapped
// against them, and only then the notes.
std::vector<std::string> upgrade_scale_tunings(SongDocument& document, std::size_t grid_size) {
  TrackSections& s = document.sections;
  std::map<std::string, song::GridAndScale> converted;
  std::vector<std::string> names;
  for (const auto& item : s.tunings.items) {
    // With a repeated name the first tuning that splits decides, and later ones do not replace it.
    if (converted.count(item.name)) continue;
    if (auto split = item.value.split_grid_and_scale(std::max<std::size_t>(grid_size, 1))) {
      converted.emplace(item.name, std::move(*split));
      names.push_back(item.name);
    }
  }
  if (names.empty()) return names;
  const auto is_converted = [&](const std::optional<std::string>& t) { return t && converted.count(*t) > 0; };

  // A motif's notes are stored once and can be rewritten for one tuning only, so each motif is
  // tied to the first converted tuning it is placed under.
  std::map<std::string, std::string> pins;
  for (const auto& [motif, list] : motif_tunings(document)) {
    for (const auto& t : list) {
      if (is_converted(t)) {
        pins.emplace(motif, *t);
        break;
      }
    }
  }
  for (auto& item : s.layers.items) {
    song::Layer& layer = item.value;
    for (song::MotifInstance& m : layer.motifs) {
      const auto pin = pins.find(m.motif);
      if (pin == pins.end()) continue;
      const std::optional<std::string> effective = m.tuning ? m.tuning : layer.tuning;
      if (!effective) continue;
      if (*effective != pin->second && is_converted(effective)) {
        // This placement uses another converted tuning than the one its motif is rewritten for. It
        // gives up its own tuning and snaps to the scale that carries that tuning's name.
        m.snap = *effective;
        m.tuning.reset();
      }
    }
  }
  // These are copies of the old pitches. The spans handed out by anchors_of point into the two
  // maps, so the maps must stay unchanged while in use.
  std::map<std::string, std::vector<Anchor>> motif_anchors;
  for (const auto& item : s.motifs.items) motif_anchors.emplace(item.name, play_order_anchors(item.value.notes));
  std::map<std::string, std::vector<Anchor>> layer_anchors;
  for (const auto& item : s.layers.items) layer_anchors.emplace(item.name, play_order_anchors(item.value.notes));
  const auto anchors_of = [](const std::map<std::string, std::vector<Anchor>>& map,
                             const std::string& name) -> std::optional<std::span<const Anchor>> {
    const auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return std::span<const Anchor>(it->second);
  };

  for (auto& item : s.layers.items) {
    song::Layer& layer = item.value;
    for (song::MotifInstance& m : layer.motifs) {
      const auto pin = pins.find(m.motif);
      if (pin == pins.end()) continue;
      // The motif's tuning decides here, not the placement's, because the motif's notes are
      // rewritten with the same one.
      remap_overrides(m.overrides, anchors_of(motif_anchors, m.motif), converted.at(pin->second));
    }
    for (song::SubtrackInstance& sub : layer.subtracks) {
      const std::optional<std::string> effective = sub.tuning ? sub.tuning : layer.tuning;
      if (!is_converted(effective)) continue;
      remap_overrides(sub.overrides, anchors_of(layer_anchors, sub.layer), converted.at(*effective));
    }
  }
  for (auto& item : s.layers.items) {
    song::Layer& layer = item.value;
    if (!is_converted(layer.tuning)) continue;
    const song::GridAndScale& g = converted.at(*layer.tuning);
    for (song::Note& n : layer.notes) remap_note(n, g);
    // The transpose also counted degrees: on a seven-slot scale over 12 steps, 7 becomes 12.
    for (song::MotifInstance& m : layer.motifs) m.transpose = map_pitch(g, m.transpose);
    layer.scale = *layer.tuning;
  }
  for (auto& item : s.motifs.items) {
    const auto pin = pins.find(item.name);
    if (pin == pins.end()) continue;
    for (song::Note& n : item.value.notes) remap_note(n, converted.at(pin->second));
  }
  for (auto& item : s.tunings.items) {
    const auto it = converted.find(item.name);
    if (it == converted.end()) continue;
    item.value.ratios = it->second.tuning.ratios;
    item.value.period = it->second.tuning.period;
  }
  for (const std::string& name : names) {
    // A scale already present under this name is kept and not overwritten.
    if (s.scales.get(name)) continue;
    song::Scale scale;
    scale.slots = converted.at(name).scale;
    s.scales.items.push_back({name, std::move(scale), std::nullopt});
  }
  return names;
}

// Works out where each note should land when source degrees are counted on from c along the target
// scale, then reaches those pitches by shift, snap or override. Returns true if it set the snap or
// wrote an override.
bool Pinning::pin(std::span<const std::size_t> source, float c, std::optional<std::string>& snap,
                  std::vector<song::NoteOverride>& overrides, const std::optional<song::note::Trim>& window,
                  std::span<const Anchor> anchors) const {
  // The guards come before any write, so a refusal leaves snap and overrides untouched.
  if (snap && *snap != name) return false;
  if (!whole(c) || target.empty()) return false;
  const std::int64_t n = clamped_count(grid_size);
  const std::int64_t t = static_cast<std::int64_t>(target.size());
  const std::int64_t m = static_cast<std::int64_t>(source.size());
  const std::int64_t ci = static_cast<std::int64_t>(c);
  const auto target_index = std::find(target.begin(), target.end(), static_cast<std::size_t>(floor_mod(ci, n)));
  if (target_index == target.end()) return false;
  // f is the degree of c on the target scale. With slots 0 2 4 5 7 9 11 on 12 steps, c = 7 gives
  // 4, and c = -5 gives 4 - 7 = -3.
  const std::int64_t f = (target_index - target.begin()) + floor_div(ci, n) * t;
  // The target pitch of source pitch u, or none when u is not on the source scale.
  const auto map_to_target = [&](float u) -> std::optional<std::int64_t> {
    if (!whole(u) || m == 0) return std::nullopt;
    const std::int64_t ui = static_cast<std::int64_t>(u);
    const auto k = std::find(source.begin(), source.end(), static_cast<std::size_t>(floor_mod(ui, n)));
    if (k == source.end()) return std::nullopt;
    // Adds the degree of u to f. With f = 4 and source slots 0 2 3 5 7 8 10, u = 3 is degree 2, so
    // i = 6 and the pitch is 11, where a plain shift by 7 gives 10.
    const std::int64_t i = f + (k - source.begin()) + floor_div(ui, n) * m;
    return floor_div(i, t) * n + static_cast<std::int64_t>(target[static_cast<std::size_t>(floor_mod(i, t))]);
  };
  struct Mapped {
    std::size_t index;
    float u;
    std::int64_t pitch;
    std::optional<float> glide;
    std::optional<std::int64_t> glide_end;
  };
  std::vector<Mapped> mapped;
  bool complete = true;
  for (std::size_t j = 0; j < anchors.size(); ++j) {
    const song::NoteOverride* o = nullptr;
    for (const song::NoteOverride& x : overrides) {
      if (x.index == j) {
        o = &x;
        break;
      }
    }
    const float u = o && o->pitch ? *o->pitch : anchors[j].pitch;
    const std::optional<float> glide = o && o->glide ? o->glide : anchors[j].glide;
    const auto p = map_to_target(u);
    if (!p) {
      // One note off the source scale rules out snapping for the whole placement. This is checked
      // before the window, so it also holds for notes outside it.
      complete = false;
      continue;
    }
    if (window && (j < window->from || j >= window->from + window->count)) continue;
    Mapped entry{j, u, *p, std::nullopt, std::nullopt};
    // Only whole, non-zero glides have an end that can be looked up on the scale. For others just
    // the pitch is handled.
    if (glide && *glide != 0.0f && whole(*glide)) {
      const auto end = map_to_target(u + *glide);
      if (!end) {
        complete = false;
        continue;
      }
      entry.glide = glide;
      entry.glide_end = end;
    }
    mapped.push_back(entry);
  }
  song::Scale target_scale;
  target_scale.slots = target;
  const auto snapped = [&](float v) -> float {
    return static_cast<float>(target_scale.snap(common::saturating_cast<std::int32_t>(std::round(v)), grid_size));
  };
  bool snapping = false;
  bool changed = false;
  if (complete) {
    for (const Mapped& e : mapped) {
      const float plain = e.u + c;
      // One note that the shift misses and snapping puts right is enough to turn snapping on.
      if (plain != static_cast<float>(e.pitch) && snapped(plain) == static_cast<float>(e.pitch)) {
        snap = name;
        snapping = true;
        changed = true;
        break;
      }
    }
  }
  for (const Mapped& e : mapped) {
    // Judged with the snap chosen above, so only notes still off their target get an override.
    const float plain = snapping ? snapped(e.u + c) : e.u + c;
    bool differs = plain != static_cast<float>(e.pitch);
    if (e.glide) {
      const float end = snapping ? snapped(e.u + *e.glide + c) : e.u + *e.glide + c;
      differs = differs || end != static_cast<float>(*e.glide_end);
    }
    if (!differs) continue;
    song::NoteOverride* o = nullptr;
    for (song::NoteOverride& x : overrides) {
      if (x.index == e.index) {
        o = &x;
        break;
      }
    }
    if (!o) {
      overrides.push_back(song::NoteOverride{});
      overrides.back().index = e.index;
      o = &overrides.back();
    }
    // The shift by c is applied on top of an override's pitch, so it is taken off here: 11 with c
    // = 7 is stored as 4. In the glide it cancels out.
    o->pitch = static_cast<float>(e.pitch) - c;
    if (e.glide) o->glide = static_cast<float>(*e.glide_end - e.pitch);
    changed = true;
  }
  // New overrides were added at the end, so the order by index is restored.
  std::stable_sort(overrides.begin(), overrides.end(),
                   [](const song::NoteOverride& a, const song::NoteOverride& b) { return a.index < b.index; });
  return changed;
}

}  // namespace track::upgrade::scales
