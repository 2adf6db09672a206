/*
 * Looks for the first reason a song could not be rendered: a name that resolves to nothing, a
 * sample file that does not open, or a tempo, loop or layer length out of range. A song's layers
 * are resolved together, since their lengths set the tempo, and then checked one by one in song
 * order. From each layer the walk follows placements to sounds, and from sounds to waves and
 * sample files, stopping at the first refusal. Sounds and files that passed are remembered across
 * calls, while the release and the placements walked start afresh for each layer.
 */
#include "songs/track/graph/render_names.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/bounded_file.h"
#include "songs/track/graph/program.h"
#include "songs/track/multisong/first_by_name.h"
#include "songs/track/serialize/numbers.h"

namespace track::song_layers {
namespace walk {

// The largest sample file the renderer opens.
constexpr std::uint64_t kSampleFileLimit = 512 * common::kMiB;

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// Where a name is written: the entry and the line's first word.
struct At {
  // The fields borrow: song() points them at its own locals, so an At must not outlive the call
  // that made it. refusal() copies them into strings.
  std::string_view section;
  const std::string* entry;
  const std::optional<std::string>* origin;
  std::string_view keyword;
};

// The sound a placement gives every note below it, and where it names it.
struct GivenSound {
  // The placement's location travels with the name, so an unknown sound is reported at the
  // subtrack line that gave it, not at the layer whose notes would play it.
  const std::string* name;
  At at;
};

}  // namespace walk

using namespace walk;

// Keeps references to the sections and the base path, and pointers to layers as keys, so both must
// outlive it and the sections must stay unchanged between calls.
class RenderRefusals::Walk {
 public:
  Walk(const TrackSections& s, const std::optional<std::string>& base)
      : s_(s),
        layers_(s.layers),
        sounds_(s.sounds),
        samples_(s.samples),
        tunings_(s.tunings),
        scales_(s.scales),
        waves_(s.waves),
        motifs_(s.motifs),
        reverb_(s.reverb),
        base_(base) {}

  // All layer names are resolved before a layer is checked, so an unknown last layer is reported
  // ahead of an unknown sound in the first.
  std::optional<RenderRefusal> song(std::string_view name, const song::Song& song) {
    const std::optional<std::string> own;
    const std::string entry(name);
    const At at{"Songs", &entry, &own, "@layer"};
    std::vector<const datafile::Named<song::Layer>*> layers;
    for (const std::string& l : song.layers) {
      const auto* layer = layers_.named(l);
      if (!layer) return refusal(at, l, "unknown layer " + in_quotes(l));
      layers.push_back(layer);
    }
    std::vector<const song::Layer*> values;
    for (const auto* l : layers) values.push_back(&l->value);
    // The tempo change spans the whole song, not each layer. render_tempo keeps that span above
    // zero, which layer() relies on when it divides by it.
    const song::Tempo tempo = render_tempo(song.tempo, song_length(s_, song, values));
    for (const auto* l : layers) {
      if (auto r = layer(*l, tempo, at)) return r;
    }
    return std::nullopt;
  }

  // Run for the list of opened files; the refusal is dropped, and one file that fails does not
  // keep the sound's other files from being tried.
  void sound_files(std::string_view name) {
    if (const auto* named = sounds_.named(name)) zones(*named, true);
  }

  const std::vector<std::string>& opened() const { return opened_; }

 private:
  // `last` is set by the refusals about tempo and length, which carry no name; those about names
  // and files leave it false.
  std::optional<RenderRefusal> refusal(const At& at, std::string_view name, std::string message, bool last = false) {
    return RenderRefusal{std::string(at.section), *at.entry, *at.origin, std::string(at.keyword), std::string(name),
                         last, std::move(message)};
  }

  std::optional<RenderRefusal> layer(const datafile::Named<song::Layer>& named, const song::Tempo& tempo,
                                     const At& song_at) {
    const song::Layer& l = named.value;
    const At at{"Layers", &named.name, &named.origin, ""};
    const auto on = [&](std::string_view keyword) { return At{at.section, at.entry, at.origin, keyword}; };
    if (l.tuning && !tunings_.named(*l.tuning)) return refusal(on("@tuning"), *l.tuning, "unknown tuning " + in_quotes(*l.tuning));
    std::vector<std::string> stack;
    // A looping layer is measured by its loop, however long its content is.
    const float beats = l.loop_length ? *l.loop_length : layer_content_end_recursive(s_, l, stack);
    if (beats > 0.0f) {
      // The tempo line runs on past the song's span, so a layer longer than "@length" can reach
      // zero. With 120 bpm, ratio 0.5 and a span of 8, beat 8 is at 60 bpm and beat 16 at 120 * (1
      // - 0.5 * 2) = 0, which is refused. The negated test below also catches NaN.
      const float at_end = tempo.bpm * (1.0f + (tempo.ratio - 1.0f) * beats / tempo.span);
      if (!(at_end > 0.0f) || !std::isfinite(at_end) || std::isnan(tempo.seconds_at(beats))) {
        return tempo_refusal(song_at, named.name, beats, at_end);
      }
    }
    // At a steady 120 bpm, 0.00004 beats last 0.00002 s, or 0.88 of a frame, which truncates to 0
    // and is refused. fmax turns a negative or NaN time into 0, so those are refused too.
    if (l.loop_length && !(std::trunc(std::fmax(tempo.seconds_at(*l.loop_length), 0.0f) * 44100.0f) >= 1.0f)) {
      return refusal(on("@loop"), {},
                     "layer " + in_quotes(named.name) + " loops over " + serialize::plain_float(*l.loop_length) +
                         " beats, less than one frame",
                     true);
    }
    for (const song::Effect& e : l.effects) {
      if (const auto* p = std::get_if<song::note::effect::ReverbPreset>(&e); p && !reverb_.named(p->name)) {
        return refusal(on("@effect"), p->name, "unknown reverb " + in_quotes(p->name));
      }
    }
    // Both are reset together: a placement skipped as already walked adds no release, so keeping
    // walked_ from the layer before would leave this layer's release too short.
    release_ = 0.0f;
    walked_.clear();
    if (auto r = placements(named, {})) return r;
    // A note sounds on for its release past its end; a loop cuts it at the loop's end.
    constexpr float kMostSeconds = 600.0f;
    // Needs release_ from the walk above. A layer ending at 598 s with a 3 s release makes 601 s
    // and is refused; looped at 598 s it passes, as does exactly 600 s.
    const float seconds = tempo.seconds_at(beats) + (l.loop_length ? 0.0f : release_);
    if (seconds > kMostSeconds) {
      return refusal(on(l.loop_length ? "@loop" : ""), {},
                     "layer " + in_quotes(named.name) + " would be longer than 10 minutes", true);
    }
    return std::nullopt;
  }

  // Reported at the song's "@tempo" line, where the tempo is written, with the layer that runs too
  // far named in the message.
  std::optional<RenderRefusal> tempo_refusal(const At& song_at, const std::string& layer, float beats, float bpm) {
    const At at{song_at.section, song_at.entry, song_at.origin, "@tempo"};
    const std::string what = std::isfinite(bpm) ? "falls to 0 bpm or below" : "is not finite";
    return refusal(at, {}, "the tempo " + what + " by beat " + serialize::plain_float(beats) + ", which layer " +
                               in_quotes(layer) + " reaches",
                   true);
  }

  // A tuning or snap scale a placement names.
  std::optional<RenderRefusal> options(const At& at, const std::optional<std::string>& tuning,
                                       const std::optional<std::string>& snap) {
    if (tuning && !tunings_.named(*tuning)) return refusal(at, *tuning, "unknown tuning " + in_quotes(*tuning));
    if (snap && !scales_.named(*snap)) return refusal(at, *snap, "unknown scale " + in_quotes(*snap));
    return std::nullopt;
  }

  // The layer and everything placed in it, each layer once per sound given to it; with a
  // stack of its own, so that a long chain of placements cannot exhaust the thread's.
  std::optional<RenderRefusal> placements(const datafile::Named<song::Layer>& top, std::optional<GivenSound> given) {
    struct Frame {
      const datafile::Named<song::Layer>* layer;
      std::optional<GivenSound> given;
      std::size_t next = 0;
    };
    std::vector<Frame> frames;
    std::unordered_set<std::string_view> on_path;
    // Checks a layer's own notes and motifs before its frame is pushed, so their refusals come
    // before those of its subtracks.
    const auto enter = [&](const datafile::Named<song::Layer>& named,
                           std::optional<GivenSound> sound) -> std::optional<RenderRefusal> {
      const song::Layer& l = named.value;
      const At at{"Layers", &named.name, &named.origin, ""};
      const auto on = [&](std::string_view keyword) { return At{at.section, at.entry, at.origin, keyword}; };
      // A given sound replaces the notes' own, whose names are then not looked up. Without notes
      // the given sound is not looked up here either.
      if (sound) {
        if (!l.notes.empty()) {
          if (auto r = this->sound(*sound->name, sound->at)) return r;
        }
      } else {
        for (const song::Note& n : l.notes) {
          if (auto r = this->sound(n.sound, at)) return r;
        }
      }
      // Motif placements keep their own sound even under a given one.
      for (const song::MotifInstance& m : l.motifs) {
        const auto* motif = motifs_.named(m.motif);
        if (!motif) return refusal(on("motif"), m.motif, "unknown motif " + in_quotes(m.motif));
        if (auto r = options(on("motif"), m.tuning, m.snap)) return r;
        if (!motif->value.notes.empty()) {
          if (auto r = this->sound(m.sound, on("motif"))) return r;
        }
      }
      frames.push_back({&named, sound, 0});
      return std::nullopt;
    };
    if (auto r = enter(top, given)) return r;
    while (!frames.empty()) {
      Frame& f = frames.back();
      const song::Layer& l = f.layer->value;
      if (f.next == l.subtracks.size()) {
        on_path.erase(f.layer->name);
        frames.pop_back();
        continue;
      }
      const song::SubtrackInstance& st = l.subtracks[f.next++];
      const At at{"Layers", &f.layer->name, &f.layer->origin, "subtrack"};
      // A cycle is skipped, not refused. The top layer is compared by name because it is never put
      // on the path.
      if (on_path.count(st.layer) || st.layer == top.name) continue;
      const auto* placed = layers_.named(st.layer);
      if (!placed) return refusal(at, st.layer, "unknown layer " + in_quotes(st.layer));
      // Checked before the repeat test below, since two placements of one layer may name different
      // tunings or scales.
      if (auto r = options(at, st.tuning, st.snap)) return r;
      // The innermost sound wins: a placement without one passes on what it was given.
      std::optional<GivenSound> sound = f.given;
      if (st.sound) sound = GivenSound{&*st.sound, at};
      // A layer placed many times under "lead" is walked once, and once more under "bass", whose
      // sound and release may differ. "\x01" keys the walk with no given sound.
      if (!walked_.insert({placed, sound ? *sound->name : std::string("\x01")}).second) continue;
      on_path.insert(st.layer);
      // enter() may grow `frames` and move them, so `f` must not be used after this call.
      if (auto r = enter(*placed, sound)) return r;
    }
    return std::nullopt;
  }

  std::optional<RenderRefusal> sound(const std::string& name, const At& at) {
    const auto* named = sounds_.named(name);
    // The release is taken before the early return below, because a sound passed for an earlier
    // layer still lengthens this one. A document's sound goes before a built-in of the same name.
    if (named) {
      release_ = std::fmax(release_, named->value.release.time);
    } else if (const auto builtin = song::default_instrument(name)) {
      release_ = std::fmax(release_, builtin->release.time);
    }
    if (!sounds_ok_.insert(name).second) return std::nullopt;
    if (!named) {
      if (song::default_instrument(name)) return std::nullopt;
      // Taken out again so that the next use of the name is refused too, instead of passing as
      // already checked.
      sounds_ok_.erase(name);
      return refusal(at, name, "unknown sound " + in_quotes(name));
    }
    std::optional<RenderRefusal> r = sound_parts(*named);
    if (r) sounds_ok_.erase(name);
    return r;
  }

  std::optional<RenderRefusal> sound_parts(const datafile::Named<song::Sound>& named) {
    const song::Sound& s = named.value;
    if (auto r = zones(named, false)) return r;
    // With neither harmonics nor noise, the wave names of vibrato and tremolo are not looked up.
    if (s.harmonics.empty() && s.noise == 0) return std::nullopt;
    const At waves{"Sounds", &named.name, &named.origin, ""};
    for (const song::Harmonic& h : s.harmonics) {
      // A harmonic with a duty above 0 passes without its wave name being looked up.
      if (h.duty > 0) continue;
      if (auto r = wave(waves, h.wave)) return r;
    }
    if (s.vibrato.depth > 0) {
      if (auto r = wave(waves, s.vibrato.wave.empty() ? std::string_view("sine") : s.vibrato.wave)) return r;
    }
    if (s.tremolo.depth > 0) {
      if (auto r = wave(waves, s.tremolo.wave.empty() ? std::string_view("sine") : s.tremolo.wave)) return r;
    }
    return std::nullopt;
  }

  // The sample file of each zone opened; the first refusal, found after the rest with `every`.
  std::optional<RenderRefusal> zones(const datafile::Named<song::Sound>& named, bool every) {
    const At at{"Sounds", &named.name, &named.origin, "@sample"};
    std::optional<RenderRefusal> first;
    for (const song::SampleZone& z : named.value.sample_zones) {
      std::optional<RenderRefusal> r;
      if (z.source.kind == song::SampleSource::Kind::File) {
        r = file(at, z.source.name);
      } else if (const auto* sample = samples_.named(z.source.name)) {
        // The path is written in the sample's own entry, so a refusal points there and not at the
        // sound's zone.
        r = file(At{"Samples", &sample->name, &sample->origin, "@file"}, sample->value.file);
      } else {
        r = refusal(at, z.source.name, "unknown sample " + in_quotes(z.source.name));
      }
      if (r && !first) first = std::move(r);
      if (first && !every) break;
    }
    return first;
  }

  std::optional<RenderRefusal> wave(const At& at, std::string_view name) {
    if (waves_.named(name) || song::standard_waveform(name, 2)) return std::nullopt;
    return refusal(at, name, "unknown wave " + in_quotes(name));
  }

  // A sample file, opened as the renderer opens it.
  std::optional<RenderRefusal> file(const At& at, const std::string& written) {
    namespace fs = std::filesystem;
    // With base "songs", "kick.wav" becomes "songs/kick.wav"; an absolute path, or a missing base,
    // leaves it as written.
    const fs::path path = !base_ || fs::path(written).is_absolute() ? fs::path(written) : fs::path(*base_) / written;
    // A path that opened before is neither opened nor listed twice; one that fails is erased
    // below, so it is tried and refused again.
    if (!files_ok_.insert(path.string()).second) return std::nullopt;
    common::BoundedRead opened;
    const int fd = common::open_bounded(path, kSampleFileLimit, opened);
    if (fd >= 0) {
      ::close(fd);
      opened_.push_back(path.string());
      return std::nullopt;
    }
    files_ok_.erase(path.string());
    return refusal(at, written,
                   "could not open audio file " + in_quotes(path.string()) + ": " + opened.reason(kSampleFileLimit));
  }

  const TrackSections& s_;
  FirstByName<song::Layer> layers_;
  FirstByName<song::Sound> sounds_;
  FirstByName<song::Sample> samples_;
  FirstByName<song::Tuning> tunings_;
  FirstByName<song::Scale> scales_;
  FirstByName<song::Wave> waves_;
  FirstByName<song::Motif> motifs_;
  FirstByName<song::ReverbPreset> reverb_;
  const std::optional<std::string>& base_;
  std::unordered_set<std::string> sounds_ok_;
  std::unordered_set<std::string> files_ok_;
  std::vector<std::string> opened_;  // files_ok_ in the order opened
  // Layer entry and given sound name, for the layer being checked.
  std::set<std::pair<const void*, std::string>> walked_;
  float release_ = 0.0f;  // the longest release of the sounds the layer being walked plays
};

RenderRefusals::RenderRefusals(const TrackSections& sections, const std::optional<std::string>& base)
    : walk_(std::make_unique<Walk>(sections, base)) {}
// Defined here, where Walk is a complete type, as the owning pointer needs to delete it.
RenderRefusals::~RenderRefusals() = default;

std::optional<RenderRefusal> RenderRefusals::of_song(std::string_view name, const song::Song& song) {
  return walk_->song(name, song);
}

void RenderRefusals::of_sound(std::string_view name) { walk_->sound_files(name); }

// The list covers both songs and sounds asked about so far, and later calls may add to it.
const std::vector<std::string>& RenderRefusals::sample_files() const { return walk_->opened(); }

}  // namespace track::song_layers
