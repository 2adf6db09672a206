// The song that follows: chosen half a second before the end, rendered on a worker,
// handed to the playing mixer, and switched to at the end.

#include <chrono>

#include "audio/track/mixer/mixer_build.h"
#include "audio/track/player/flatten.h"
#include "audio/track/player/song_player.h"

namespace audio {

// Needs playback_ and its end to be set, as both are dereferenced. With the end at 60 s the
// follower is chosen from 59.5 s on. Calls before the end poll the worker, while a call at or past
// the end blocks for it, so that the switch finds the render finished.
Result<void> SongPlayer::follow(SoundSystem& system) {
  const output::Duration pos = shared_ ? shared_->position() : output::Duration::zero();
  const output::Duration end = *playback_->end;
  if (!next_ && pos + std::chrono::milliseconds(500) >= end) choose_follower();
  if (next_ && std::holds_alternative<next_song::Rendering>(*next_)) {
    Result<void> r = collect_follower(pos >= end);
    if (!r) return r;
  }
  if (pos >= end) return switch_follower(system);
  return {};
}

// Counts the play that is ending before the conditions are tested, so n includes it. Leaves next_
// as NoFollower, Deferred or Rendering, which also keeps `follow` from choosing a second time.
void SongPlayer::choose_follower() {
  const effects::Params live = params;
  const std::uint32_t n = ++playback_->plays[playback_->song];
  const track::TrackSections& sections = playback_->document->sections;
  const song::Song* song = track::resolve_song(sections, playback_->song);
  if (!song) {
    next_ = next_song::NoFollower{};
    return;
  }
  const effects::Params defaults = song_layers::params_of(song->params);
  const song::Jump* chosen = nullptr;
  // The first match in list order wins. A jump without a condition matches at once, so the jumps
  // after it are not reached.
  for (const song::Jump& j : song->jumps) {
    if (!j.condition || playback_->test_condition(*j.condition, n, live, defaults)) {
      chosen = &j;
      break;
    }
  }
  if (!chosen || !track::resolve_song(sections, chosen->target)) {
    next_ = next_song::NoFollower{};
    return;
  }
  const std::optional<float> tempo = tempo_override(chosen->tempo);
  // Without a channel to the playing mixer nothing can be handed over, so the jump is kept and
  // entered at the end instead.
  if (!follower_tx_) {
    next_ = next_song::Deferred{chosen->target, chosen->transition, tempo, chosen->skip};
    return;
  }
  // The job holds its own copies of the target and the live values and a share of the document, so
  // the worker reads nothing of the player while that goes on changing.
  PrepareArgs args{chosen->skip, tempo, live, playback_->base, honour_mute_solo};
  auto job = std::make_unique<SongJob>([document = playback_->document, target = chosen->target, args] {
    return prepare_song(document, target, args);
  });
  next_ = next_song::Rendering{std::move(job), chosen->target, chosen->transition, tempo, chosen->skip};
}

// Turns a finished render into a mixer, sends it to the playing one and leaves next_ as Ready.
// With no layers to play, or nobody to take the mixer, it falls back to Deferred. Without `block`,
// an unfinished render leaves next_ as it was.
Result<void> SongPlayer::collect_follower(bool block) {
  auto& rendering = std::get<next_song::Rendering>(*next_);
  std::optional<Result<PreparedSong>> result = block ? rendering.job->wait() : rendering.job->poll();
  if (!result) {
    // The worker ended without a result: following ends quietly.
    if (block) {
      playback_->end.reset();
      if (shared_) shared_->set_expects_follower(false);
      next_.reset();
    }
    return {};
  }
  // Copied out now because `rendering` refers into next_, which the fallbacks below overwrite.
  next_song::Deferred deferred{rendering.target, rendering.transition, rendering.tempo, rendering.skip};
  if (!*result) {
    playback_->end.reset();
    if (shared_) shared_->set_expects_follower(false);
    next_.reset();
    return std::move(*result).error();
  }
  PreparedSong& p = **result;
  mix::MixerBuild build = mix::build_mixer_from(p.layers, std::move(p.buffers), song_layers::params_of(p.song->params),
                                                p.tempo, p.start_frame, params);
  if (build.layers.empty()) {
    next_ = std::move(deferred);
    return {};
  }
  const std::uint64_t end_frame = mix::song_end_frame(p.tempo, p.length);
  std::optional<mix::LoopWindow> window;
  std::optional<output::Duration> end;
  // A song that loops gets a window and no end. With a loop start of 4 beats and a length of 16,
  // the window runs from the frame of beat 4 to that of beat 16.
  if (p.loop_start) {
    window = mix::LoopWindow{mix::song_end_frame(p.tempo, *p.loop_start), end_frame};
  } else {
    end = mix::frames_duration(end_frame);
  }
  auto shared = mix::SharedMix::make(build.volumes, build.pans, build.cutoffs, master_volume_);
  if (!window) shared->set_expects_follower(true);
  auto stingers = std::make_shared<mix::StingerBox>();
  auto follower = std::make_shared<mix::FollowerBox>();
  auto mixer = std::make_unique<mix::MasterMix>(std::move(build.layers), shared, p.start_frame, window,
                                                !window.has_value(), end_frame, stingers, follower);
  if (!follower_tx_ || !follower_tx_->send(std::move(mixer))) {
    next_ = std::move(deferred);
    return {};
  }
  next_ = next_song::Ready{std::move(stingers), std::move(follower), rendering.target, std::move(build.slots),
                           rendering.transition,  rendering.tempo,      end,
                           std::move(shared),      p.tempo,              p.start_frame};
  return {};
}

Result<void> SongPlayer::switch_follower(SoundSystem& system) {
  if (auto* ready = std::get_if<next_song::Ready>(&*next_)) {
    // Rendered before the player's own state is touched: a transition that fails drops the
    // follower but leaves shared_, slots_ and the channels as they were.
    Result<std::vector<float>> transition = render_transition(ready->transition);
    if (!transition) {
      next_.reset();
      return std::move(transition).error();
    }
    next_song::Ready r = std::move(*ready);
    next_.reset();
    // The mix was made with the master volume of that moment, which may have changed while it
    // waited.
    r.shared->set_master_volume(master_volume_);
    shared_ = std::move(r.shared);
    slots_ = std::move(r.slots);
    stinger_tx_ = std::move(r.stinger_tx);
    follower_tx_ = std::move(r.follower_tx);
    start_frame_ = r.start_frame;
    playback_->song = r.target;
    // None when the new song loops inside the mixer.
    playback_->end = r.end;
    const track::TrackSections& sections = playback_->document->sections;
    if (const song::Song* song = track::resolve_song(sections, r.target)) {
      Result<std::vector<const song::Layer*>> layers = song_layers::resolve_layers(sections, *song);
      // The new mix is already in place here, so layers that do not resolve become an empty list
      // rather than a failure.
      take_controls(*song, r.target, layers ? *layers : std::vector<const song::Layer*>{});
      playback_->fired.assign(song->jump_ats.size(), false);
    }
    tempo_ = r.render_tempo;
    deliver(std::move(*transition));
    return {};
  }
  if (auto* deferred = std::get_if<next_song::Deferred>(&*next_)) {
    // Moved out first, since the reset destroys the state that `deferred` points to.
    const next_song::Deferred d = std::move(*deferred);
    next_.reset();
    song::Jump jump;
    jump.target = d.target;
    jump.skip = d.skip;
    jump.transition = d.transition;
    return enter_via(system, jump, d.tempo);
  }
  if (std::holds_alternative<next_song::NoFollower>(*next_)) {
    if (shared_) shared_->set_expects_follower(false);
    playback_.reset();
    next_.reset();
  }
  return {};
}

}  // namespace audio
