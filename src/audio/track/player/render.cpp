/*
 * Renders song layers into interleaved stereo sample buffers at 44100 Hz, on several threads at
 * once. A layer goes through two passes over the same flattened notes: the first loads samples,
 * measures lengths and finds what must be refused, the second synthesises and mixes. The effect
 * chain then runs over the finished buffer. Workers draw layers from a shared counter and a shared
 * byte budget, which holds a layer back until there is room for its buffer. When several layers
 * fail, the error of the earliest in the list is the one returned.
 */
#include "audio/track/player/render.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/synth/stage_tables.h"
#include "audio/track/player/envelope.h"
#include "audio/track/player/flatten.h"
#include "audio/track/player/samples.h"
#include "audio/track/player/voices.h"
#include "common/numeric.h"

#include <sched.h>

namespace audio::render {

// Bounds the bytes that layers in progress hold together. A worker takes an estimate before it
// allocates its buffer, may add to it later, and gives the whole sum back when its layer is done.
class BufferBudget {
 public:
  explicit BufferBudget(std::size_t bytes) : bytes_(bytes) {}
  void take(std::size_t n) {
    std::unique_lock lock(mutex_);
    // With nothing held, a request is let in whatever its size, or a layer larger than the budget
    // would wait forever. The min matters because `add` can push held_ past the limit: with 100
    // allowed and 130 held, the room is 0 instead of a wrapped, huge number.
    room_.wait(lock, [&] { return held_ == 0 || n <= bytes_ - std::min(held_, bytes_); });
    held_ += n;
  }
  // More for a layer already holding some: it does not wait, since the others may be
  // waiting for it to finish.
  void add(std::size_t n) {
    const std::lock_guard lock(mutex_);
    held_ += n;
  }
  void give(std::size_t n) {
    {
      const std::lock_guard lock(mutex_);
      held_ -= n;
    }
    // Wakes all waiters, as the requests differ in size and the room may suit several of them, or
    // just one that a single wake would miss.
    room_.notify_all();
  }

 private:
  const std::size_t bytes_;
  std::size_t held_ = 0;
  std::mutex mutex_;
  std::condition_variable room_;
};

namespace {

// Rounds down to whole frames: 0.5 s gives 22050. Negative times and NaN become 0 through fmax,
// and the cast saturates where the value is too large for the type.
std::uint64_t frames_of(float seconds) {
  return common::saturating_cast<std::uint64_t>(std::trunc(std::fmax(seconds, 0.0f) * 44100.0f));
}

// 32-bit FNV-1a. The bytes are read as unsigned so that those above 127 do not sign-extend into
// the upper bits of the hash.
std::uint32_t fnv1a(std::string_view s) {
  std::uint32_t h = 0x811C9DC5u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// Sticks at the largest value, so that an enormous estimate cannot wrap round to a small one and
// slip through the budget.
std::size_t saturating_add(std::size_t a, std::size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }

std::string layer_what(std::string_view name) { return "layer '" + std::string(name) + "'"; }

output::Duration duration_of(float seconds) {
  // Widened to double before scaling, since a float has too few digits for a count of this size:
  // 1.5 s becomes 1500000000.
  return output::Duration(common::saturating_cast<std::int64_t>(static_cast<double>(seconds) * 1e9));
}

// Samples rendered ahead, played back once.
class SpanSource final : public output::Source {
 public:
  // Borrows the samples, which must stay in place and unchanged until the source has been mixed.
  SpanSource(const float* samples, std::size_t n) : samples_(samples), n_(n) {}
  bool next(float& sample) override {
    if (pos_ == n_) return false;
    sample = samples_[pos_++];
    return true;
  }
  std::size_t fill(float* out, std::size_t n) override {
    const std::size_t got = std::min(n, n_ - pos_);
    std::copy(samples_ + pos_, samples_ + pos_ + got, out);
    pos_ += got;
    return got;
  }
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return 44100; }
  std::pair<std::size_t, std::optional<std::size_t>> size_hint() const override { return {n_ - pos_, n_ - pos_}; }

 private:
  const float* samples_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// The work on one layer. `prepare` must succeed before `play` runs, because it fills in the
// tuning, the notes and the loop length, and warms the caches that `play` reads again. Holds the
// layer and the arguments by reference, so both must outlive it.
struct LayerRender {
  LayerRender(const song::Layer& l, const RenderArgs& a) : layer(l), args(a) {}

  const song::Layer& layer;
  const RenderArgs& args;
  const song::Tuning* tuning = nullptr;
  std::vector<FlatNote> notes;
  std::vector<flatten::SoundSite> sites;  // where each note's sound is written
  std::set<std::string, std::less<>> zones_loaded;  // the sounds whose every zone is loaded
  std::optional<std::uint64_t> loop_frames;
  std::uint64_t end_frame = 0;  // the end of the prepared source that ends last, as `play` mixes it
  // Equal gains of 1/√2, which stay in force when the caller asks for a centred render.
  float left = 0.70710677f;
  float right = 0.70710677f;
  LayerBuffer buffer;
  samples::SampleCache sample_cache;
  std::map<std::string, synth::SharedTables, std::less<>> tables;
  // Per sound: its vibrato and tremolo tables and its stage values.
  struct Shared {
    std::vector<float> vibrato;
    std::vector<float> tremolo;
    synth::SharedStages stages;
  };
  std::map<std::string, Shared, std::less<>> shared;

  Result<void> mix(output::Source& source, std::uint64_t start) {
    return voices::mix_mono_into_stereo(buffer, source, start, left, right, loop_frames, layer_what(layer.name));
  }

  // Filtered voices wait for the next ones, so that a group of them renders with their
  // filters side by side; the voices that come between wait with them, and every voice
  // is mixed in its turn, as the notes come.
  struct Waiting {
    std::unique_ptr<synth::Voice> voice;
    std::uint64_t start;
    bool filtered;
  };
  // Bounds the whole queue, so that a few filtered voices followed by many plain ones do not hold
  // them all back.
  static constexpr std::size_t kMostWaiting = 16;
  std::vector<Waiting> waiting;
  std::size_t filtered_waiting = 0;
  // Scratch a group renders into; every sample is written before it is read, so it
  // grows without being cleared or copied.
  struct Ahead {
    LayerBuffer data;
    float* at_least(std::size_t n) {
      if (data.capacity() < n) {
        const std::size_t room = std::max(n, 2 * data.capacity());
        // The old block is let go before the new one is reserved, because growing in place would
        // copy samples nobody needs. Asking for 1500 with room for 1000 reserves 2000.
        data = LayerBuffer();
        data.reserve(room);
      }
      data.grow_unset(n);
      return data.data();
    }
  };
  Ahead ahead[synth::Voice::kGroup];

  // The samples `mix` takes from a voice from `start`: to the loop's end, and one past
  // the length limit at most.
  std::size_t mixed_count(const synth::Voice& v, std::uint64_t start) const {
    // A voice that reports no upper bound counts as empty here. With a loop of 1000 frames, a
    // voice of 500 samples from frame 800 is cut to 200, and one from frame 1000 on gives 0.
    std::uint64_t n = v.size_hint().second.value_or(0);
    if (loop_frames) n = start >= *loop_frames ? 0 : std::min(n, *loop_frames - start);
    // The one sample past the limit is what lets `mix` notice that a voice rendered ahead is too
    // long, just as it would with the voice itself.
    const std::uint64_t limit = start < kMaxFrames ? kMaxFrames - start + 1 : 1;
    return static_cast<std::size_t>(std::min(n, limit));
  }

  // Renders and mixes the waiting voices.
  Result<void> flush() {
    if (waiting.empty()) return {};
    // The queue and its count are emptied before any mixing, so the members are consistent again
    // even when a mix fails and returns early.
    std::vector<Waiting> queue = std::move(waiting);
    waiting.clear();
    const std::size_t m = std::exchange(filtered_waiting, 0);
    synth::Voice* voices[synth::Voice::kGroup];
    float* outs[synth::Voice::kGroup];
    std::size_t counts[synth::Voice::kGroup];
    std::size_t got[synth::Voice::kGroup];
    // A lone filtered voice gains nothing from the scratch buffers and is mixed directly below.
    // The arrays cannot overrun, since `mix_voice` flushes as soon as kGroup filtered voices wait.
    if (m > 1) {
      std::size_t j = 0;
      for (const Waiting& w : queue) {
        if (!w.filtered) continue;
        voices[j] = w.voice.get();
        counts[j] = mixed_count(*w.voice, w.start);
        outs[j] = ahead[j].at_least(counts[j]);
        ++j;
      }
      synth::Voice::fill_group({voices, m}, {outs, m}, {counts, m}, {got, m});
    }
    // Runs over the queue in the same order as the loop above, so j meets the filtered voices at
    // the index they were rendered to. Queue order matters because float sums depend on the order
    // of adding.
    std::size_t j = 0;
    for (const Waiting& w : queue) {
      if (m > 1 && w.filtered) {
        SpanSource source(outs[j], got[j]);
        ++j;
        if (Result<void> r = mix(source, w.start); !r) return r;
      } else if (Result<void> r = mix(*w.voice, w.start); !r) {
        return r;
      }
    }
    return {};
  }

  // The queue starts with a filtered voice, so a plain one that finds none waiting has nothing
  // ahead of it and is mixed at once. Otherwise it joins the queue to keep its turn. A full group
  // or a full queue is flushed here, and what remains is left to the flush in `play`.
  Result<void> mix_voice(std::unique_ptr<synth::Voice> voice, std::uint64_t start) {
    const bool filtered = voice->pairs_filter();
    if (!filtered && filtered_waiting == 0) {
      Result<void> r = flush();
      if (!r) return r;
      return mix(*voice, start);
    }
    waiting.push_back(Waiting{std::move(voice), start, filtered});
    if (filtered) ++filtered_waiting;
    if (filtered_waiting < synth::Voice::kGroup && waiting.size() < kMostWaiting) return {};
    return flush();
  }

  // Resolves a sound's waves once for the layer and shares the result between its notes. A failure
  // is not stored.
  Result<synth::SharedTables> tables_of(const song::Sound& sound, std::string_view name) {
    if (auto it = tables.find(name); it != tables.end()) return it->second;
    Result<synth::WaveTables> waves = bank::resolve_waves(args.bank, sound.harmonics);
    if (!waves) return std::move(waves).error();
    auto shared = std::make_shared<const synth::WaveTables>(std::move(*waves));
    tables.emplace(std::string(name), shared);
    return shared;
  }

  // The site of a refusal of the layer's length: its loop, or its header without one.
  Refusal too_long() const {
    return Refusal{PlayerError::too_long(layer_what(layer.name)),
                   RefusalSite{&layer, layer.loop_length ? "@loop" : "", "", true}};
  }

  // Mixing fails only on a sample past the length limit.
  template <class Mixing>
  Refused<void> or_too_long(Mixing mixing) {
    if (Result<void> r = mixing(); !r) return Refusal{std::move(r).error(), too_long().site};
    return {};
  }

  // Whether a source of `count` samples from frame `start` stays inside the length limit,
  // as mixing it does: a loop cuts it first. A source that stays grows the buffer to its end.
  Refused<void> fits(std::uint64_t count, std::uint64_t start) {
    if (loop_frames || count == 0) return {};
    // Compared by subtraction so that start + count cannot overflow. The first test keeps the
    // subtraction itself from going below zero.
    if (start >= kMaxFrames || count > kMaxFrames - start) return too_long();
    end_frame = std::max(end_frame, start + count);
    return {};
  }

  // A zone's samples through the layer's cache, refused at the line that names what failed.
  Refused<samples::PreparedSample> load(const song::SampleZone& zone, const std::string& sound_name) {
    // Failures are placed by cause. For a named sample entry, a length failure points at its
    // stretch line and others at its file line. A zone that names a file directly, or an entry the
    // bank does not have, points at the line of the sound instead.
    Result<samples::PreparedSample> p = sample_cache.load(args.bank, zone, args.base);
    if (p) return std::move(*p);
    PlayerError e = std::move(p).error();
    const song::Sample* entry =
        zone.source.kind == song::SampleSource::Kind::File ? nullptr : args.bank.sample(zone.source.name);
    std::optional<RefusalSite> site;
    if (entry) {
      const bool stretch = e.kind == PlayerError::Kind::TooLong;
      site = RefusalSite{entry, stretch ? "@stretch" : "@file", stretch ? std::string() : entry->file};
    } else if (const song::Sound* sound = args.bank.sound(sound_name)) {
      site = RefusalSite{sound, "@sample", zone.source.name};
    }
    return Refusal{std::move(e), std::move(site)};
  }

  // A wave of the sound that does not resolve.
  Refusal wave_refusal(PlayerError e, std::string_view sound_name) const {
    std::optional<RefusalSite> site;
    if (const song::Sound* sound = args.bank.sound(sound_name)) site = RefusalSite{sound, "", e.name};
    return Refusal{std::move(e), std::move(site)};
  }

  // With `play`, the note's sources mixed in; without, everything before: the samples the
  // sound can pick loaded (all of its zones, on its first note) and each source's length
  // measured. Both take the same steps, so what the first lets through the second mixes.
  Refused<void> sample_part(const song::Note& note, const Voicing& v, const song::Sound& sound, float detune,
                            float scale, std::uint64_t start, std::size_t k, bool play) {
    // Loads all the zones on the first note of a sound, including those no note picks, so a broken
    // zone is refused whichever pitches the layer plays.
    if (!play && zones_loaded.insert(note.sound).second) {
      for (const song::SampleZone& z : sound.sample_zones) {
        if (Refused<samples::PreparedSample> p = load(z, note.sound); !p) return std::move(p).error();
      }
    }
    // Needs at least one zone, which `note` checks before calling.
    const song::SampleZone* zone = resample::select_zone(sound.sample_zones, note.pitch);
    Refused<samples::PreparedSample> prepared = load(*zone, note.sound);
    if (!prepared) return std::move(prepared).error();
    const std::size_t n = prepared->samples->size();
    // The speed relative to pitch 0, so a note at pitch 0 without detune plays the sample at its
    // own rate.
    const float rate = v.tuning->ratio(note.pitch + detune) / v.tuning->ratio(0);
    const auto [offset, length] = resample::clip_window(n, note.clip);
    Result<std::vector<song::WavePoint>> env = envelope::volume_envelope(note, scale);
    if (!env) return Refusal{std::move(env).error(), sound_site(k)};
    const std::optional<samples::Loop>& loop = prepared->loop;
    // The sample's loop is used only if it lies wholly inside the clip. With a clip of 5000
    // samples from 1000, a loop of 2000 to 4000 is passed on as 1000 to 3000, counted from the
    // clip's start. A loop ending at 6500 passes the clip's end at 6000, so the clip plays through
    // without looping.
    if (loop && loop->first >= offset && loop->second >= offset && loop->first < loop->second &&
        loop->second <= offset + length) {
      // How long the looped sample is held: the note's span in seconds at the song's tempo.
      // Checked against the limit before it is narrowed to size_t below.
      const std::uint64_t hold = frames_of(args.tempo.span_seconds(note.start, note.duration()));
      if (hold > kMaxFrames) return too_long();
      resample::Resampled r = resample::resample_looped_with_volume(
          prepared->samples, offset, length, rate, sound.volume, std::move(*env),
          {loop->first - offset, loop->second - offset}, static_cast<std::size_t>(hold));
      if (!play) return fits(std::visit([](const auto& s) { return s.total(); }, r.inner()), start);
      return or_too_long([&] { return mix(r, start); });
    }
    resample::Resample r =
        resample::resample_with_volume(prepared->samples, offset, length, rate, sound.volume, std::move(*env));
    if (!play) return fits(r.total(), start);
    return or_too_long([&] { return mix(r, start); });
  }

  Refused<void> synth_part(const song::Note& note, const Voicing& v, const song::Sound& sound, float detune,
                           float scale, std::uint64_t start, std::size_t k, bool play) {
    const float seconds = args.tempo.seconds_at(note.start + note.duration()) - args.tempo.seconds_at(note.start);
    // A note that ends before it starts sounds nothing.
    if (!(seconds >= 0.0f) || !std::isfinite(seconds)) return {};
    Result<synth::SharedTables> waves = tables_of(sound, note.sound);
    if (!waves) return wave_refusal(std::move(waves).error(), note.sound);
    auto it = shared.find(note.sound);
    if (it == shared.end()) {
      Result<std::pair<std::vector<float>, std::vector<float>>> lfo = voices::lfo_tables(args.bank, sound);
      if (!lfo) return wave_refusal(std::move(lfo).error(), note.sound);
      // Built while lfo->first still holds the table, which the next line moves into the cache.
      auto stages = std::make_shared<synth::StageTables>(sound, lfo->first, *waves);
      it = shared.emplace(note.sound, Shared{std::move(lfo->first), std::move(lfo->second), std::move(stages)}).first;
    }
    // Both envelopes are worked out in the preparing pass too, though it needs neither, because
    // either can refuse the note.
    Result<std::vector<song::WavePoint>> freq = envelope::frequency_envelope(note, *v.tuning, v.root, detune);
    if (!freq) return Refusal{std::move(freq).error(), sound_site(k)};
    Result<std::vector<song::WavePoint>> vol = envelope::volume_envelope(note, scale);
    if (!vol) return Refusal{std::move(vol).error(), sound_site(k)};
    // Measured from the sound and the duration alone, so preparing a note constructs no voice.
    if (!play) return fits(synth::Voice::ramped_length(sound, duration_of(seconds)), start);
    auto voice = std::make_unique<synth::Voice>(
        synth::Voice::ramped(sound, std::move(*freq), std::move(*vol), duration_of(seconds))
            .with_shared_tables(std::move(*waves))
            .with_lfo_tables(it->second.vibrato, it->second.tremolo)
            .with_stage_tables(it->second.stages));
    return or_too_long([&] { return mix_voice(std::move(voice), start); });
  }

  // Note k of the flattened notes.
  Refused<void> note(const song::Note& note, const Voicing& v, std::size_t k, bool play) {
    Result<song::Sound> sound = bank::resolve_sound(args.bank, note.sound);
    if (!sound) return Refusal{std::move(sound).error(), sound_site(k)};
    const std::uint32_t h = fnv1a(note.sound);
    // The seed depends on the pitch, start and sound alone, so both passes, and later renders,
    // vary a note alike. The rotation keeps equal values from cancelling: pitch 1.0 and start 1.0
    // have the same bits and would xor to 0, but with it they give 0x3F803F80.
    const std::uint32_t seed = std::rotl(std::bit_cast<std::uint32_t>(note.pitch), 16) ^
                               std::bit_cast<std::uint32_t>(note.start) ^ h;
    const auto [detune, scale] = voices::variation(*sound, seed);
    const std::uint64_t start = frames_of(args.tempo.seconds_at(note.start));
    if (!sound->sample_zones.empty()) {
      if (play) {
        // Samples are mixed directly, so the voices waiting from earlier notes go first to keep
        // the order of the notes.
        if (Refused<void> r = or_too_long([&] { return flush(); }); !r) return r;
      }
      if (Refused<void> r = sample_part(note, v, *sound, detune, scale, start, k, play); !r) return r;
    }
    if (bank::is_synthesisable(*sound)) return synth_part(note, v, *sound, detune, scale, start, k, play);
    return {};
  }

  // Room for the loop, or for the notes and a few seconds of tails, so that the buffer
  // is not moved as it grows. The budget's share also holds the effects' delay buffers,
  // sized for a buffer of that length, since they live beside it.
  void reserve_for(const std::vector<FlatNote>& notes) {
    float end = 0;
    for (const auto& [n, v] : notes) end = std::fmax(end, args.tempo.seconds_at(n.start + n.duration()));
    // Notes that end at 10 s ask for 14 s, which is 617400 frames or 1234800 floats, two for each
    // frame. A loop replaces this estimate with its own length.
    std::uint64_t frames = std::min(frames_of(end + 4.0f), kMaxFrames);
    if (loop_frames) frames = *loop_frames;
    const auto samples = static_cast<std::size_t>(2 * frames);
    if (args.budget && args.taken) {
      std::size_t bytes = samples * sizeof(float);
      // A chain that does not resolve fails once the notes are done, as without a budget.
      if (Result<std::vector<song::Effect>> chain = apply_layer_effects(layer.effects, args.bank, args.tempo)) {
        bytes = saturating_add(bytes, effects::chain_bytes(*chain, 44100, static_cast<std::size_t>(frames)));
      }
      // May block until other layers finish, and so comes before the buffer is reserved. The
      // amount is noted in `taken` so that it can be given back.
      args.budget->take(bytes);
      *args.taken += bytes;
    }
    buffer.reserve(samples);
  }

  RefusalSite sound_site(std::size_t k) const {
    return RefusalSite{sites[k].layer, std::string(sites[k].keyword), notes[k].first.sound};
  }

  // Everything before the synthesis that can refuse the layer, in the order the render
  // would meet it, without a sample of sound made.
  Refused<void> prepare() {
    // Fills the state that `play` relies on. The tuning and the loop come first, because
    // flattening needs the one and the length checks need the other.
    tuning = &flatten::default_tuning();
    if (layer.tuning) {
      tuning = args.bank.tuning(*layer.tuning);
      if (!tuning) {
        return Refusal{PlayerError::of(PlayerError::Kind::UnknownTuning, *layer.tuning),
                       RefusalSite{&layer, "@tuning", *layer.tuning}};
      }
    }
    if (layer.loop_length) {
      loop_frames = frames_of(args.tempo.seconds_at(*layer.loop_length));
      if (*loop_frames > kMaxFrames) return too_long();
    }
    Refused<std::vector<FlatNote>> flat = flatten::flatten_layer_at(layer, *tuning, layer.root, args.bank, &sites);
    if (!flat) return std::move(flat).error();
    notes = std::move(*flat);
    std::optional<std::size_t> voice_note;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const auto& [n, v] = notes[k];
      Result<bool> is_voice = bank::sound_is_voice(args.bank, n.sound);
      if (!is_voice) return Refusal{std::move(is_voice).error(), sound_site(k)};
      if (*is_voice) {
        // The first spoken note is just remembered here and refused after the loop, so a fault in
        // another note is reported first even if that note comes later.
        if (!voice_note) voice_note = k;
        continue;
      }
      if (Refused<void> r = note(n, v, k, false); !r) return r;
    }
    if (voice_note) {
      return Refusal{PlayerError::of(PlayerError::Kind::VoiceSoundNeedsSpeech, notes[*voice_note].first.sound),
                     sound_site(*voice_note)};
    }
    return {};
  }

  // The notes prepared, synthesised and mixed.
  Result<LayerBuffer> play() {
    // A bound pan slides between its two ends with the live parameter, held to 0 to 1. From -1 to
    // 1 with the parameter at 0.25, the pan is -0.5. A parameter that is not set counts as 0.
    if (!args.centred) {
      float pan = layer.pan;
      if (layer.pan_binding) {
        const auto it = args.params.find(layer.pan_binding->param);
        const float v = it == args.params.end() ? 0.0f : it->second;
        pan = layer.pan_binding->pan_at_0 +
              std::clamp(v, 0.0f, 1.0f) * (layer.pan_binding->pan_at_1 - layer.pan_binding->pan_at_0);
      }
      std::tie(left, right) = voices::pan_gains(pan);
    }
    reserve_for(notes);
    for (std::size_t k = 0; k < notes.size(); ++k) {
      const auto& [n, v] = notes[k];
      Result<bool> is_voice = bank::sound_is_voice(args.bank, n.sound);
      if (!is_voice || *is_voice) continue;
      if (Refused<void> r = note(n, v, k, true); !r) return std::move(r).error().error;
    }
    // Voices still queued after the last note are mixed here, before the buffer gets its final
    // size.
    if (Result<void> r = flush(); !r) return std::move(r).error();
    // Makes the buffer exactly as long as the loop, with silence after the last sound, so that it
    // repeats on time.
    if (loop_frames) buffer.resize(static_cast<std::size_t>(2 * *loop_frames), 0.0f);
    return std::move(buffer);
  }
};

// Resolves the chain just to see whether it fails, and places the failure at the effect line that
// holds the unknown name.
Refused<void> resolved_effects(const song::Layer& layer, const SoundBank& bank, const song::Tempo& tempo) {
  Result<std::vector<song::Effect>> chain = apply_layer_effects(layer.effects, bank, tempo);
  if (chain) return {};
  PlayerError e = std::move(chain).error();
  RefusalSite site{&layer, "@effect", e.name};
  return Refusal{std::move(e), std::move(site)};
}

}  // namespace

// The dry layer, without its effects. The site of a refusal is dropped and the plain error
// returned.
Result<LayerBuffer> render_layer(const song::Layer& layer, const RenderArgs& args) {
  LayerRender r{layer, args};
  if (Refused<void> p = r.prepare(); !p) return std::move(p).error().error;
  return r.play();
}

// Checks a layer without synthesising it and returns its length in frames. The effects are looked
// at last, as in a real render, so both report the same failure first.
Refused<std::uint64_t> prepare_layer(const song::Layer& layer, const RenderArgs& args) {
  std::uint64_t frames = 0;
  {
    LayerRender r{layer, args};
    if (Refused<void> p = r.prepare(); !p) return std::move(p).error();
    // A loop sizes the buffer to itself; the effects keep its length.
    frames = r.loop_frames.value_or(r.end_frame);
  }
  if (Refused<void> r = resolved_effects(layer, args.bank, args.tempo); !r) return std::move(r).error();
  return frames;
}

// Turns effects that depend on the song into plain ones: a delay in beats becomes an echo in
// seconds, and a named reverb its stored values. The rest are copied, and the order is kept.
Result<std::vector<song::Effect>> apply_layer_effects(std::span<const song::Effect> effects, const SoundBank& bank,
                                                      const song::Tempo& tempo) {
  namespace fx = song::note::effect;
  std::vector<song::Effect> out;
  out.reserve(effects.size());
  for (const song::Effect& e : effects) {
    if (const auto* d = std::get_if<fx::DelaySync>(&e)) {
      out.emplace_back(fx::Echo{tempo.seconds_at(d->beats), d->feedback, d->mix});
    } else if (const auto* p = std::get_if<fx::ReverbPreset>(&e)) {
      const song::ReverbPreset* preset = bank.reverb_preset(p->name);
      if (!preset) return PlayerError::of(PlayerError::Kind::UnknownReverb, p->name);
      out.emplace_back(fx::Reverb{preset->room_size, preset->decay, preset->mix, preset->predelay});
    } else {
      out.push_back(e);
    }
  }
  return out;
}

Result<LayerBuffer> render_layer_buffer(const song::Layer& layer, const RenderArgs& args) {
  Result<LayerBuffer> buffer = render_layer(layer, args);
  if (!buffer) return buffer;
  Result<std::vector<song::Effect>> chain = apply_layer_effects(layer.effects, args.bank, args.tempo);
  if (!chain) return std::move(chain).error();
  if (args.budget && args.taken) {
    // A buffer that grew past its estimate, with the delay buffers sized for it.
    const std::size_t held = saturating_add(buffer->capacity() * sizeof(float),
                                            effects::chain_bytes(*chain, 44100, buffer->size() / 2));
    // Charges only the difference. With 40 MB taken as the estimate and 46 MB in use, 6 MB are
    // added. A buffer smaller than its estimate keeps the larger charge until the layer is done.
    if (held > *args.taken) {
      args.budget->add(held - *args.taken);
      *args.taken = held;
    }
  }
  effects::apply_effects(*buffer, *chain, 44100, &args.params);
  return buffer;
}

// Counts the processors this process may run on, which can be fewer than the machine has. If that
// call fails, the count of hardware threads is used, which may be 0 when unknown, hence the floor
// of 1.
unsigned default_render_workers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

// Returns indices into `layers` in rising order. With three layers and the second on solo the
// result is {1}. A layer both muted and on solo is left out, yet still silences the others.
std::vector<std::size_t> rendered_layers(std::span<const song::Layer* const> layers, bool honour_mute_solo) {
  bool any_solo = false;
  if (honour_mute_solo) {
    for (const song::Layer* l : layers) any_solo = any_solo || l->solo;
  }
  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const song::Layer& l = *layers[i];
    if (!(honour_mute_solo && (l.mute || (any_solo && !l.solo)))) wanted.push_back(i);
  }
  return wanted;
}

// `done` runs on the worker threads, possibly several at once and in no fixed order, so it must
// cope with that. It may already have received some layers when an error is returned.
Result<void> render_layers_each(std::span<const song::Layer* const> layers, const RenderArgs& args,
                                bool honour_mute_solo, unsigned workers,
                                common::FunctionRef<void(std::size_t, LayerBuffer&&)> done) {
  const std::vector<std::size_t> wanted = rendered_layers(layers, honour_mute_solo);
  const std::size_t n = wanted.size();
  // One slot for each wanted layer, written by the worker that drew it, so no lock is needed.
  std::vector<std::optional<PlayerError>> errors(n);
  std::vector<std::exception_ptr> thrown(n);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{n};
  BufferBudget budget(kLayerBytesInFlight);
  const auto work = [&] {
    for (std::size_t k = next++; k < n; k = next++) {
      // A later layer's result would not be looked at.
      if (k > first_failed.load()) continue;
      std::size_t taken = 0;
      RenderArgs own = args;
      own.budget = &budget;
      own.taken = &taken;
      // The room goes back once the buffer has been handed on, whatever happened.
      struct Give {
        BufferBudget& budget;
        std::size_t& taken;
        ~Give() { budget.give(taken); }
      } give{budget, taken};
      // An exception must not leave a thread's function, which would end the program, so it is
      // kept for the caller's thread.
      try {
        Result<LayerBuffer> r = render_layer_buffer(*layers[wanted[k]], own);
        if (r) {
          done(wanted[k], std::move(*r));
          continue;
        }
        errors[k] = std::move(r).error();
      } catch (...) {
        thrown[k] = std::current_exception();
      }
      // Lowers first_failed to k unless it is already lower. If it reads 5 and k is 3 while
      // another worker stores 2, the exchange fails, f becomes 2 and the loop stops.
      for (std::size_t f = first_failed.load(); k < f && !first_failed.compare_exchange_weak(f, k);) {
      }
    }
  };
  {
    // The calling thread works as well, so it counts as one of the workers: 4 workers start 3
    // threads, or fewer when there are fewer layers.
    const std::size_t extra = std::min<std::size_t>((workers == 0 ? default_render_workers() : workers) - 1, n);
    std::vector<std::jthread> threads;
    threads.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        // A thread that cannot start is no failure, as the running ones and the caller share the
        // remaining layers.
        break;
      }
    }
    work();
  }
  // The threads have been joined at the end of the block above, so the slots can be read without a
  // lock. Going in layer order makes the outcome independent of which worker failed first.
  for (std::size_t k = 0; k < n; ++k) {
    if (thrown[k]) std::rethrow_exception(thrown[k]);
    if (errors[k]) return std::move(*errors[k]);
  }
  return {};
}

Result<std::vector<std::optional<LayerBuffer>>> render_layers_threaded(std::span<const song::Layer* const> layers,
                                                                        const RenderArgs& args, bool honour_mute_solo,
                                                                        unsigned workers) {
  // Sized up front so that workers write to separate elements and nothing moves. Layers left out
  // by mute or solo stay empty, which keeps the indices in step with `layers`.
  std::vector<std::optional<LayerBuffer>> out(layers.size());
  Result<void> r = render_layers_each(layers, args, honour_mute_solo, workers,
                                      [&out](std::size_t i, LayerBuffer&& buffer) { out[i] = std::move(buffer); });
  if (!r) return std::move(r).error();
  return out;
}

// Leaves levels up to 0.8 as they are and bends louder ones smoothly towards 1, keeping the sign:
// 1.0 becomes about 0.952. The curve joins without a step or a kink at 0.8. The negated comparison
// passes NaN through unchanged.
float soft_clip(float x) {
  const float a = std::fabs(x);
  if (!(a > 0.8f)) return x;
  constexpr float k = 0.19999999f;
  return std::copysign(0.8f + k * std::tanh((a - 0.8f) / k), x);
}

}  // namespace audio::render
