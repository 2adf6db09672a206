/*
 * Plays one song at a time: prepared buffers go to install(), which builds a mixer on a new sink
 * and replaces the controls of the song before. Starting a program, a triggered jump and a timed
 * jump all end there. The setters reach the running mixer through shared_, using slots_ to turn a
 * song layer index into a mixer layer index. The host has to keep calling update(), which applies
 * bindings, fires timed jumps and moves on to the following song. A song with no mixer layers has
 * a playback_ but no sink_ or shared_, so methods test these separately.
 */
#include "audio/track/player/song_player.h"

#include <algorithm>
#include <cmath>

#include "audio/track/mixer/mixer_build.h"
#include "audio/track/player/flatten.h"
#include "audio/track/player/render.h"

namespace audio {
namespace {

effects::Params defaults_of(const song::Song& song) { return song_layers::params_of(song.params); }

// Divides the nanosecond count in double and narrows afterwards, so a long position loses less
// precision than a float division would.
float seconds_of(output::Duration d) { return static_cast<float>(static_cast<double>(d.count()) / 1e9); }

}  // namespace

std::uint64_t stinger_start_frame(const song::Tempo& tempo, float beats_per_bar, std::uint64_t p,
                                  StingerTiming timing) {
  if (timing == StingerTiming::Now) return p;
  const float b = tempo.beat_at(static_cast<float>(p) / 44100.0f);
  float target = 0;
  if (timing == StingerTiming::NextBeat) {
    target = std::floor(b) + 1.0f;
  } else {
    // Keeps the division below defined when the bar length is zero, negative or NaN.
    const float bar = std::fmax(beats_per_bar, 1.0f);
    target = (std::floor(b / bar) + 1.0f) * bar;
  }
  return mix::song_end_frame(tempo, target);
}

// Reduces the condition's source to one number and lets the condition judge it. Only the random
// source changes state: it advances rng, so the order in which conditions are tested affects later
// draws.
bool Playback::test_condition(const song::JumpCondition& c, std::uint32_t count, const effects::Params& live,
                              const effects::Params& defaults) {
  float value = 0;
  switch (c.source) {
    case song::ConditionSource::Plays:
      value = static_cast<float>(count);
      break;
    case song::ConditionSource::Random:
      // One xorshift step, whose state is then scaled from 32 bits to the range 0 to 1. The same
      // seed and the same sequence of tests repeat the same draws.
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      value = static_cast<float>(rng) * (1.0f / 4294967296.0f);
      break;
    case song::ConditionSource::Param:
      // A live value wins over the song's default; a parameter found in neither map is tested as
      // 0.
      if (auto it = live.find(c.param); it != live.end()) {
        value = it->second;
      } else if (auto d = defaults.find(c.param); d != defaults.end()) {
        value = d->second;
      }
      break;
  }
  return c.holds(value);
}

SongPlayer::~SongPlayer() = default;
SongPlayer::SongPlayer(SongPlayer&&) noexcept = default;
SongPlayer& SongPlayer::operator=(SongPlayer&&) noexcept = default;

Result<void> SongPlayer::play(SoundSystem& system, track::SongProgram program) {
  return play_at(system, std::move(program), 0.0f);
}

Result<void> SongPlayer::play_at(SoundSystem& system, track::SongProgram program, float beat) {
  // Clears the old playback first, so a program that then fails to start leaves silence, not the
  // previous song.
  stop();
  master_volume_ = 1.0f;
  latency_ = system.output_latency();
  // Only the document is moved out of the program, so entry and base can still be read below.
  // Sharing it as const lets the prepared songs and banks use the same document.
  auto document = std::make_shared<const track::SongDocument>(std::move(program.document));
  playback_.emplace(Playback{program.entry, {}, program.base, std::nullopt, document, {}, 0x2545F491u});
  return enter_song(system, program.entry, beat, std::nullopt);
}

// Does the bookkeeping of enter_song() itself, since install() sets neither the fired flags nor
// the seed. Name, document, jump count and seed must be read before prepared is moved away.
Result<void> SongPlayer::play_prepared(SoundSystem& system, PreparedSong prepared, std::optional<std::string> base) {
  stop();
  master_volume_ = 1.0f;
  latency_ = system.output_latency();
  playback_.emplace(Playback{prepared.name, {}, std::move(base), std::nullopt, prepared.document, {}, 0x2545F491u});
  playback_->fired.assign(prepared.song->jump_ats.size(), false);
  if (prepared.song->seed) playback_->rng = *prepared.song->seed;
  return install(system, std::move(prepared));
}

// Prepares the new song completely before touching any state, so a song that cannot be prepared
// returns its error while the old one keeps sounding.
Result<void> SongPlayer::enter_song(SoundSystem& system, const std::string& name, float beat,
                                    std::optional<float> tempo) {
  if (!playback_) return PlayerError::of(PlayerError::Kind::UnknownSong, name);
  Result<PreparedSong> prepared =
      prepare_song(playback_->document, name, PrepareArgs{beat, tempo, params, playback_->base, honour_mute_solo});
  if (!prepared) return std::move(prepared).error();
  playback_->song = name;
  // One flag per timed jump, all cleared, so entering a song again, even from itself, re-arms its
  // jumps. A song without a seed carries on with the current rng state.
  playback_->fired.assign(prepared->song->jump_ats.size(), false);
  if (prepared->song->seed) playback_->rng = *prepared->song->seed;
  return install(system, std::move(*prepared));
}

// A render still in progress is handed to the graveyard, which update() prunes, instead of being
// destroyed here. The other states of next_ hold no job and are simply reset.
void SongPlayer::drop_next() {
  if (next_) {
    if (auto* r = std::get_if<next_song::Rendering>(&*next_)) graveyard_.bury(std::move(r->job));
  }
  next_.reset();
}

// Copies what later calls need from the song. The bindings are pushed for each layer, bound or
// not, so their index stays the song layer index that slots_ also uses.
void SongPlayer::take_controls(const song::Song& song, const std::string& name,
                               const std::vector<const song::Layer*>& layers) {
  bindings_ = {};
  for (const song::Layer* l : layers) {
    bindings_.volume.push_back(l->volume_binding);
    bindings_.cutoff.push_back(l->cutoff_binding);
    bindings_.pan.push_back(l->pan_binding);
  }
  subtitles_.clear();
  if (playback_) {
    if (auto s = track::resolve_subtitles(playback_->document->sections, name)) subtitles_.assign(s->begin(), s->end());
  }
  tempo_param_ = song.tempo_param;
  // At least 1, so a signature of zero beats still gives a usable bar.
  beats_per_bar_ = static_cast<float>(std::max<std::uint32_t>(song.signature.beats_per_bar, 1));
  song_params_ = defaults_of(song);
}

// Swaps the running mixer for one built from the prepared song. The caller must already have set
// the song name, fired flags and seed in playback_.
Result<void> SongPlayer::install(SoundSystem& system, PreparedSong p) {
  const effects::Params defaults = defaults_of(*p.song);
  mix::MixerBuild build =
      mix::build_mixer_from(p.layers, std::move(p.buffers), defaults, p.tempo, p.start_frame, p.live);
  const std::uint64_t end_frame = mix::song_end_frame(p.tempo, p.length);
  // The old sink goes before its mailboxes and shared mix are dropped, and the pending follower
  // goes too, because it was chosen for the song that is ending.
  if (sink_) sink_->stop();
  sink_.reset();
  stinger_tx_.reset();
  follower_tx_.reset();
  drop_next();
  shared_.reset();
  slots_ = std::move(build.slots);
  take_controls(*p.song, p.name, p.layers);
  tempo_ = p.tempo;
  start_frame_ = p.start_frame;
  const bool silent = build.layers.empty();
  if (!silent) {
    std::optional<mix::LoopWindow> window;
    // The loop runs from the loop start to the song's end, both converted from beats to frames
    // with the same tempo.
    if (p.loop_start) window = mix::LoopWindow{mix::song_end_frame(p.tempo, *p.loop_start), end_frame};
    auto shared = mix::SharedMix::make(build.volumes, build.pans, build.cutoffs, master_volume_);
    Result<output::Player> sink = system.create_sink();
    // The new mailboxes and shared mix are still locals here, so on failure the members stay empty
    // and the setters do nothing.
    if (!sink) return PlayerError::of(PlayerError::Kind::CouldNotCreateSink, {});
    auto stingers = std::make_shared<mix::StingerBox>();
    auto follower = std::make_shared<mix::FollowerBox>();
    sink->append(std::make_unique<mix::MasterMix>(std::move(build.layers), shared, p.start_frame, window,
                                                  !window.has_value(), end_frame, stingers, follower));
    sink->play();
    sink_.emplace(std::move(*sink));
    shared_ = std::move(shared);
    stinger_tx_ = std::move(stingers);
    follower_tx_ = std::move(follower);
  }
  // The end time is what makes update() look for a follower. A looping song has none, a silent one
  // ends at once, and any other ends at its last frame.
  if (playback_) {
    if (p.loop_start) {
      playback_->end.reset();
    } else if (silent) {
      playback_->end = output::Duration::zero();
    } else {
      playback_->end = mix::frames_duration(end_frame);
      // shared_ is set here, because a song that is not silent only gets this far once its sink
      // exists.
      shared_->set_expects_follower(true);
    }
  }
  return {};
}

// Leaves params and master_volume_ alone. Bindings and the tempo parameter also stay, but have no
// effect without shared_ and sink_.
void SongPlayer::stop() {
  if (sink_) sink_->stop();
  sink_.reset();
  shared_.reset();
  slots_.clear();
  playback_.reset();
  subtitles_.clear();
  stinger_tx_.reset();
  follower_tx_.reset();
  drop_next();
}

void SongPlayer::pause() {
  if (sink_) sink_->pause();
}
void SongPlayer::resume() {
  if (sink_) sink_->play();
}
bool SongPlayer::is_paused() const { return sink_ && sink_->is_paused(); }
bool SongPlayer::is_playing() const { return sink_ && sink_->len() > 0; }
// While the song has a tempo parameter, the next update() replaces a speed set here.
void SongPlayer::set_speed(float speed) {
  if (sink_) sink_->set_speed(speed);
}

void SongPlayer::set_master_volume(float volume) {
  // Negative and NaN volumes become 0. The value is kept so that install() can give it to the next
  // song's mixer.
  master_volume_ = std::fmax(volume, 0.0f);
  if (shared_) shared_->set_master_volume(master_volume_);
}

namespace {
// The mixer layer of a song layer, when it has one.
std::optional<std::size_t> mixer_index(const std::vector<std::optional<std::size_t>>& slots,
                                       const std::shared_ptr<mix::SharedMix>& shared, std::size_t index) {
  // A layer without a slot is one the mixer does not carry. The bounds check must precede the slot
  // access, and callers may use shared_ freely once an index comes back.
  if (!shared || index >= slots.size() || !slots[index] || *slots[index] >= shared->layers()) return std::nullopt;
  return slots[index];
}
}  // namespace

void SongPlayer::set_layer_volume(std::size_t index, float volume) {
  if (auto j = mixer_index(slots_, shared_, index)) shared_->set_layer_volume(*j, std::fmax(volume, 0.0f));
}
void SongPlayer::set_layer_pan(std::size_t index, float pan) {
  if (auto j = mixer_index(slots_, shared_, index)) shared_->set_layer_pan(*j, pan);
}
void SongPlayer::set_layer_cutoff(std::size_t index, float hz) {
  if (auto j = mixer_index(slots_, shared_, index)) shared_->set_layer_cutoff(*j, hz);
}
void SongPlayer::duck_layer(std::size_t index, float gain, output::Duration time) {
  if (auto j = mixer_index(slots_, shared_, index)) {
    // Converts whole seconds and the remainder separately to keep the fraction precise: 2.5 s
    // becomes 2 + 500000000 / 1e9.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(time);
    const float seconds = static_cast<float>(secs.count()) + static_cast<float>((time - secs).count()) / 1e9f;
    shared_->duck_layer(*j, std::fmax(gain, 0.0f), seconds);
  }
}

output::Duration SongPlayer::position() const {
  if (!shared_) return output::Duration::zero();
  // Subtracts the output latency to approximate what is being heard, clamped because the first
  // moments would come out negative. Jumps and stingers use the mixer's own position instead.
  return std::max(shared_->position() - latency_, output::Duration::zero());
}

std::optional<float> SongPlayer::current_song_beat() const {
  if (!playback_) return std::nullopt;
  return tempo_.beat_at(seconds_of(position()));
}

std::vector<mix::meter::Levels> SongPlayer::layer_levels() const {
  std::vector<mix::meter::Levels> out;
  if (!shared_) return out;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const auto j = mixer_index(slots_, shared_, i);
    // Unmixed layers get default levels, so the result still lines up with the song's layer
    // indices.
    out.push_back(j ? shared_->layer_levels(*j) : mix::meter::Levels{});
  }
  return out;
}

mix::meter::Levels SongPlayer::master_levels() const { return shared_ ? shared_->master_levels() : mix::meter::Levels{}; }

std::optional<std::string> SongPlayer::current_subtitle() const {
  return mix::active_subtitle(subtitles_, tempo_.beat_at(seconds_of(position())));
}

float SongPlayer::lookup(const std::string& name) const {
  if (auto it = params.find(name); it != params.end()) return it->second;
  if (auto it = song_params_.find(name); it != song_params_.end()) return it->second;
  return 0.0f;
}

// Writes bound controls again on each update, so a manual setting on a bound layer lasts only
// until the next one.
void SongPlayer::apply_bindings() {
  for (std::size_t i = 0; i < bindings_.volume.size(); ++i) {
    if (!bindings_.volume[i]) continue;
    if (auto j = mixer_index(slots_, shared_, i)) {
      shared_->set_layer_volume(*j, std::fmax(lookup(bindings_.volume[i]->param) * bindings_.volume[i]->scale, 0.0f));
    }
  }
  for (std::size_t i = 0; i < bindings_.cutoff.size(); ++i) {
    const auto& b = bindings_.cutoff[i];
    if (!b) continue;
    // Only a layer that already has a cutoff above 0 is steered. The floor of 1 Hz below keeps a
    // bound layer above 0, or this test would shut it out from then on. With 200 Hz at 0 and 2200
    // Hz at 1, a parameter of 0.25 gives 700 Hz.
    if (auto j = mixer_index(slots_, shared_, i); j && shared_->layer_cutoff(*j) > 0.0f) {
      const float v = std::clamp(lookup(b->param), 0.0f, 1.0f);
      shared_->set_layer_cutoff(*j, std::fmax(b->hz_at_0 + (b->hz_at_1 - b->hz_at_0) * v, 1.0f));
    }
  }
  for (std::size_t i = 0; i < bindings_.pan.size(); ++i) {
    const auto& b = bindings_.pan[i];
    if (!b) continue;
    if (auto j = mixer_index(slots_, shared_, i)) {
      const float v = std::clamp(lookup(b->param), 0.0f, 1.0f);
      shared_->set_layer_pan(*j, std::clamp(b->pan_at_0 + (b->pan_at_1 - b->pan_at_0) * v, -1.0f, 1.0f));
    }
  }
}

std::optional<float> SongPlayer::tempo_override(const song::JumpTempo& t) const {
  switch (t.kind) {
    // Carry scales the tempo now in force: 120 bpm at ratio 1.5 with a value of 0.5 gives 90. It
    // must be computed before the switch, since install() overwrites tempo_.
    case song::JumpTempo::Kind::Carry: return t.value * tempo_.bpm * tempo_.ratio;
    case song::JumpTempo::Kind::Fixed: return t.value;
    case song::JumpTempo::Kind::None: break;
  }
  return std::nullopt;
}

std::uint64_t SongPlayer::mix_position_frames() const { return shared_ ? shared_->position_frames() : 0; }

// The order matters: a timed jump that fires returns at once, so the old song's follower is not
// considered in the same call.
Result<void> SongPlayer::update(SoundSystem& system) {
  graveyard_.prune();
  apply_bindings();
  if (tempo_param_ && sink_) set_speed(std::fmax(lookup(tempo_param_->name) * tempo_param_->scale, 0.0f));
  if (!playback_) return {};
  if (std::optional<Result<void>> fired = fire_jump_ats(system)) return std::move(*fired);
  if (playback_ && playback_->end) return follow(system);
  return {};
}

// Returns nothing when no jump was taken, which lets update() carry on, and otherwise the result
// of entering the target. Rules are tried in list order, not by beat, and the first that can jump
// wins.
std::optional<Result<void>> SongPlayer::fire_jump_ats(SoundSystem& system) {
  const song::Song* song = track::resolve_song(playback_->document->sections, playback_->song);
  if (!song) return std::nullopt;
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < song->jump_ats.size() && i < playback_->fired.size(); ++i) {
    if (!playback_->fired[i]) pending.push_back(i);
  }
  if (pending.empty()) return std::nullopt;
  const float beat = tempo_.beat_at(static_cast<float>(mix_position_frames()) / 44100.0f);
  const auto count = playback_->plays.find(playback_->song);
  const std::uint32_t plays = count == playback_->plays.end() ? 0 : count->second;
  const effects::Params live = params;
  const effects::Params defaults = defaults_of(*song);
  for (std::size_t i : pending) {
    const song::JumpAt& rule = song->jump_ats[i];
    const std::optional<float> at = rule.position.beat_in(song->markers);
    // Passing the position is enough: a jump at beat 16 fires on an update that reads 16.02. A
    // position that cannot be resolved stays pending.
    if (!at || !(*at <= beat)) continue;
    // Marked before the condition is tested, so a rule gets one chance per entry of the song, even
    // if its condition fails or its target is unknown.
    playback_->fired[i] = true;
    const song::Jump& jump = rule.jump;
    if (jump.condition && !playback_->test_condition(*jump.condition, plays, live, defaults)) continue;
    if (!track::resolve_song(playback_->document->sections, jump.target)) continue;
    // The loop must not continue after this, as entering a song replaces the fired flags.
    return enter_via(system, jump, tempo_override(jump.tempo));
  }
  return std::nullopt;
}

// Wraps the motif in a temporary one-layer song part, so it goes through the ordinary layer
// renderer. It uses the current tempo and the song's default parameters, not the live ones.
Result<std::vector<float>> SongPlayer::render_motif(const SoundBank& bank, const std::string& motif,
                                                    const std::string& sound, const std::optional<std::string>& base,
                                                    float transpose) const {
  song::Layer layer;
  layer.motifs.push_back(song::MotifInstance{motif, 0, sound, transpose, std::nullopt, std::nullopt, std::nullopt, {}});
  Result<LayerBuffer> b = render::render_layer(layer, render::RenderArgs{bank, base, tempo_, song_params_, false});
  if (!b) return std::move(b).error();
  return std::vector<float>(b->begin(), b->end());
}

Result<std::vector<float>> SongPlayer::render_transition(const std::optional<song::JumpTransition>& t) const {
  if (!t || !playback_) return std::vector<float>{};
  const DocumentBank bank(playback_->document);
  return render_motif(bank, t->motif, t->sound, playback_->base, 0.0f);
}

// Has to run after install(), which replaces both the mailbox and start_frame_. If the new song is
// silent there is no mailbox and the transition is dropped.
void SongPlayer::deliver(std::vector<float> transition) {
  if (transition.empty() || !stinger_tx_) return;
  stinger_tx_->send(mix::PendingStinger{std::move(transition), start_frame_, 0, 0});
}

Result<void> SongPlayer::enter_via(SoundSystem& system, const song::Jump& jump, std::optional<float> tempo) {
  // Rendered before the switch, so it takes the tempo and defaults of the song being left, and a
  // failed render leaves that song playing.
  Result<std::vector<float>> transition = render_transition(jump.transition);
  if (!transition) return std::move(transition).error();
  Result<void> entered = enter_song(system, jump.target, jump.skip, tempo);
  if (!entered) return entered;
  deliver(std::move(*transition));
  return {};
}

// Takes the jump without testing its condition. With nothing playing it succeeds and does nothing.
Result<void> SongPlayer::trigger_jump(SoundSystem& system, std::size_t index) {
  if (!playback_) return {};
  const song::Song* song = track::resolve_song(playback_->document->sections, playback_->song);
  if (!song) return PlayerError::of(PlayerError::Kind::UnknownSong, playback_->song);
  if (index >= song->jumps.size()) {
    PlayerError e = PlayerError::of(PlayerError::Kind::NoJumpAtIndex, {});
    e.index = index;
    return e;
  }
  const song::Jump jump = song->jumps[index];
  return enter_via(system, jump, tempo_override(jump.tempo));
}

Result<void> SongPlayer::fire_transition(const song::JumpTransition& transition) {
  if (!playback_ || !stinger_tx_ || !shared_) return {};
  Result<std::vector<float>> buffer = render_transition(transition);
  if (!buffer) return std::move(buffer).error();
  if (!buffer->empty()) stinger_tx_->send(mix::PendingStinger{std::move(*buffer), shared_->position_frames(), 0, 0});
  return {};
}

Result<void> SongPlayer::play_stinger(const SoundBank& bank, const std::string& motif, const std::string& sound,
                                      StingerTiming timing, const std::optional<std::string>& base) {
  return play_stinger_transposed(bank, motif, sound, timing, base, 0.0f);
}

Result<void> SongPlayer::play_stinger_transposed(const SoundBank& bank, const std::string& motif,
                                                 const std::string& sound, StingerTiming timing,
                                                 const std::optional<std::string>& base, float transpose) {
  if (!stinger_tx_ || !shared_) return {};
  Result<std::vector<float>> buffer = render_motif(bank, motif, sound, base, transpose);
  if (!buffer) return std::move(buffer).error();
  if (buffer->empty()) return {};
  // The position is read after rendering, so time spent there does not put the start behind the
  // mixer.
  const std::uint64_t start = stinger_start_frame(tempo_, beats_per_bar_, shared_->position_frames(), timing);
  stinger_tx_->send(mix::PendingStinger{std::move(*buffer), start, 0, 0});
  return {};
}

bool SongPlayer::apply_snapshot(const std::string& name) {
  if (!playback_) return false;
  const song::Snapshot* s = track::resolve_snapshot(playback_->document->sections, name);
  if (!s) return false;
  // Overwrites the listed parameters and keeps the others. Bindings pick the values up on the next
  // update().
  for (const auto& [k, v] : s->values) params.insert_or_assign(k, v);
  return true;
}

}  // namespace audio
