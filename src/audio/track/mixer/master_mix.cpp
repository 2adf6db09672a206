/*
 * Turns the layer buffers of a song into one interleaved stereo stream, a sample per call to next.
 * mix_frame first settles where the song stands (loop jump, handover to a follower, or end), then
 * pulls a frame from the layers, runs it through their slots, adds the playing stingers and
 * applies the master volume. Settings are read from the SharedMix frame by frame, while the
 * position and meters go back through it. Layers and slots are matched by index, so their order
 * must agree with the shared values.
 */
#include "audio/track/mixer/master_mix.h"

#include <algorithm>
#include <cmath>

#include "audio/track/player/render.h"
#include "common/numeric.h"

namespace audio::mix {
namespace {

float coefficient_of(float cutoff) { return 1.0f - std::exp(cutoff * -6.2831855f / 44100.0f); }

// Folds an index at or past the end back into the loop: with loop_start 4 and length 10, index 14
// becomes 4 + 4 % 6 = 8. Callers first check s >= length and loop_start < length, or the
// subtraction would wrap and the modulo could divide by zero.
std::size_t wrapped(std::size_t s, std::size_t loop_start, std::size_t length) {
  return loop_start + (s - length) % (length - loop_start);
}

}  // namespace

MixerLayer::MixerLayer(LayerBuffer b, bool l, std::uint64_t loop_start_frame, std::uint64_t start_frame)
    : looping(l), buffer(std::move(b)) {
  const std::size_t length = buffer.size();
  // Doubling turns frames into sample indexes; a frame too large to double saturates, and the
  // steps below bring it into range.
  auto twice = [](std::uint64_t f) { return f > SIZE_MAX / 2 ? SIZE_MAX : static_cast<std::size_t>(2 * f); };
  if (looping) loop_start = std::min(length, twice(loop_start_frame));
  position = twice(start_frame);
  if (looping && loop_start < length && position >= length) position = wrapped(position, loop_start, length);
  position = std::min(position, length);
}

std::optional<std::pair<float, float>> MixerLayer::take_frame() {
  const std::size_t length = buffer.size();
  if (position + 1 < length) {
    std::pair<float, float> f{buffer[position], buffer[position + 1]};
    position += 2;
    return f;
  }
  if (looping && loop_start + 1 < length) {
    position = loop_start;
    std::pair<float, float> f{buffer[position], buffer[position + 1]};
    position += 2;
    return f;
  }
  return std::nullopt;
}

void MixerLayer::seek_to_frame(std::uint64_t frame) {
  const std::size_t length = buffer.size();
  std::size_t s = frame > SIZE_MAX / 2 ? SIZE_MAX : static_cast<std::size_t>(2 * frame);
  if (looping && loop_start < length && s >= length) s = wrapped(s, loop_start, length);
  position = std::min(s, length);
}

// Equal-power pan scaled to unity at the centre: pan 0 gives 1 on both sides, pan -1 gives about
// 1.414 left and 0 right.
PanGlide::PanGlide(float p) : pan(p) {
  const float q = std::clamp(p, -1.0f, 1.0f);
  const float angle = (q + 1.0f) * 0.7853982f;
  left = std::cos(angle) / 0.70710677f;
  right = std::sin(angle) / 0.70710677f;
}

std::pair<float, float> PanGlide::advance(float target) {
  const float moved = pan + (target - pan) * 0.005f;
  if (moved != pan) *this = PanGlide(moved);
  return {left, right};
}

void DuckRamp::advance(const glide::Duck& duck) {
  const std::uint32_t s = duck.serial.load(std::memory_order_acquire);
  // A changed serial marks a new request. Going from 1 to 0.25 over 0.5 s takes 22050 frames, a
  // step of about 0.000034; a time shorter than one frame gives step 0, which jumps to the target.
  if (s != serial) {
    serial = s;
    target = std::fmax(duck.target.load(), 0.0f);
    const float frames = std::fmax(duck.seconds.load(), 0.0f) * 44100.0f;
    step = frames >= 1.0f ? std::fabs(target - current) / frames : 0.0f;
  }
  if (step <= 0.0f) {
    current = target;
  } else if (current < target) {
    current = std::fmin(current + step, target);
  } else {
    current = std::fmax(current - step, target);
  }
}

namespace meter {
void Accumulator::add(std::pair<float, float> f) {
  peak = std::fmax(peak, std::fmax(std::fabs(f.first), std::fabs(f.second)));
  sum_squares += f.first * f.first + f.second * f.second;
}
// frames counts stereo pairs, hence the factor of 2, and must not be 0. A constant 0.5 over 1024
// frames sums to 512, and 512 / 2048 has the root 0.5.
void Accumulator::publish(Meter& m, std::uint64_t frames) {
  m.peak.store(peak);
  m.rms.store(std::sqrt(sum_squares / (2.0f * static_cast<float>(frames))));
  peak = 0;
  sum_squares = 0;
}
}  // namespace meter

LayerSlot::Out LayerSlot::advance(const SharedMix& shared, std::size_t i, std::pair<float, float> frame) {
  float duck_gain = 1.0f;
  if (const glide::Duck* d = shared.duck(i)) {
    duck.advance(*d);
    duck_gain = duck.current;
  }
  // Closing 0.5% of the gap per frame spreads a sudden change over many frames, which avoids a
  // click.
  volume += (shared.layer_volume(i) - volume) * 0.005f;
  const auto [l, r] = pan.advance(shared.layer_pan(i));
  if (filter_enabled) {
    const float target = coefficient_of(std::fmax(shared.layer_cutoff(i), 0.0f));
    coefficient += (target - coefficient) * 0.005f;
    state_left += coefficient * (frame.first - state_left);
    state_right += coefficient * (frame.second - state_right);
    frame = {state_left, state_right};
  }
  return {frame, duck_gain * volume, l, r};
}

MasterMix::MasterMix(std::vector<MixerLayer> layers, std::shared_ptr<SharedMix> shared, std::uint64_t start_frame,
                     std::optional<LoopWindow> loop, bool follow_at_end, std::uint64_t end_frame,
                     std::shared_ptr<StingerBox> stingers, std::shared_ptr<FollowerBox> follower)
    : loop_(loop),
      follow_at_end_(follow_at_end),
      end_frame_(end_frame),
      stingers_(std::move(stingers)),
      follower_(std::move(follower)),
      layers_(std::move(layers)),
      shared_(std::move(shared)),
      position_(start_frame) {
  slots_.resize(layers_.size());
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    LayerSlot& s = slots_[i];
    // Glided values start at their shared settings, so the first frames do not sweep in from the
    // defaults. Whether a layer is filtered is decided here and stays fixed.
    s.volume = shared_->layer_volume(i);
    const float cutoff = shared_->layer_cutoff(i);
    s.filter_enabled = cutoff > 0.0f;
    if (s.filter_enabled) s.coefficient = coefficient_of(cutoff);
    s.pan = PanGlide(shared_->layer_pan(i));
  }
  shared_->set_position_frames(start_frame);
}

// Frees the playing stingers and closes the mailboxes so that later sends fail. Null pointers are
// skipped, so it does nothing on a moved-from mixer and may run again after the end.
void MasterMix::release() {
  StingerBox::free_list(active_);
  active_ = nullptr;
  if (follower_) follower_->close();
  if (stingers_) stingers_->close();
}

MasterMix::~MasterMix() { release(); }

MasterMix::MasterMix(MasterMix&& o) noexcept { *this = std::move(o); }

MasterMix& MasterMix::operator=(MasterMix&& o) noexcept {
  if (this == &o) return *this;
  release();
  loop_ = o.loop_;
  follow_at_end_ = o.follow_at_end_;
  end_frame_ = o.end_frame_;
  stingers_ = std::move(o.stingers_);
  follower_ = std::move(o.follower_);
  layers_ = std::move(o.layers_);
  slots_ = std::move(o.slots_);
  active_ = std::exchange(o.active_, nullptr);
  pending_right_ = o.pending_right_;
  shared_ = std::move(o.shared_);
  position_ = o.position_;
  meter_frames_ = o.meter_frames_;
  master_meter_ = o.master_meter_;
  seek_speed_ = o.seek_speed_;
  ended_ = o.ended_;
  return *this;
}

bool MasterMix::mix_frame(float& left, float& right) {
  if (loop_) {
    if (position_ >= loop_->at) {
      for (MixerLayer& l : layers_) l.seek_to_frame(loop_->to);
      position_ = loop_->to;
    }
  } else {
    if (follow_at_end_ && position_ >= end_frame_ && follower_) {
      if (FollowerBox::Node* node = follower_->take_all()) {
        // The oldest waiting mixer is moved to a local before its node is freed, because it must
        // outlive the assignment, which may drop the mailbox it came from. Later ones are
        // discarded.
        std::unique_ptr<MasterMix> next = std::move(node->value);
        FollowerBox::free_list(node);
        // The follower replaces this mixer whole (its old state is released here).
        *this = std::move(*next);
        return mix_frame(left, right);
      }
    }
    // While a follower is expected, frames keep coming even when the layers have run out.
    // Otherwise the song ends once no layer can yield a frame and, with follow_at_end_ set,
    // end_frame_ has been reached.
    if (!shared_->expects_follower()) {
      bool finished = true;
      for (const MixerLayer& l : layers_) {
        const std::size_t n = l.buffer.size();
        finished = finished && !(l.position + 1 < n || (l.looping && l.loop_start + 1 < n));
      }
      if (finished && (!follow_at_end_ || position_ >= end_frame_)) return false;
    }
  }
  float sl = 0, sr = 0;
  const std::size_t n = std::min(layers_.size(), slots_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::pair<float, float> f = layers_[i].take_frame().value_or(std::pair<float, float>{0.0f, 0.0f});
    const LayerSlot::Out o = slots_[i].advance(*shared_, i, f);
    const std::pair<float, float> out{o.gain * o.frame.first * o.left, o.gain * o.frame.second * o.right};
    sl += out.first;
    sr += out.second;
    slots_[i].meter.add(out);
  }
  if (stingers_) {
    if (StingerBox::Node* fresh = stingers_->take_all()) {
      for (StingerBox::Node* s = fresh; s; s = s->next) {
        // Frames left until the start: start 1000 at position 400 waits 600, and a start already
        // passed plays at once.
        s->value.wait = s->value.start > position_ ? s->value.start - position_ : 0;
        s->value.read = 0;
      }
      StingerBox::Node** tail = &active_;
      while (*tail) tail = &(*tail)->next;
      *tail = fresh;
    }
  }
  // at points to the link holding the current node, so unlinking the first or a middle node is the
  // same write. After a removal it stays put, as that link already leads to the next node.
  for (StingerBox::Node** at = &active_; *at;) {
    PendingStinger& s = (*at)->value;
    if (s.wait > 0) {
      --s.wait;
    } else if (s.read + 1 < s.buffer.size()) {
      sl += s.buffer[s.read];
      sr += s.buffer[s.read + 1];
      s.read += 2;
    } else {
      StingerBox::Node* done = *at;
      *at = done->next;
      delete done;
      continue;
    }
    at = &(*at)->next;
  }
  const float master = shared_->master_volume();
  left = render::soft_clip(sl * master);
  right = render::soft_clip(sr * master);
  master_meter_.add({left, right});
  ++position_;
  shared_->set_position_frames(position_);
  // Publishes about every 23 ms. Layers and master share one frame count, so their sums must be
  // reset together.
  if (++meter_frames_ >= 1024) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (meter::Meter* m = shared_->layer_meter(i)) slots_[i].meter.publish(*m, meter_frames_);
    }
    master_meter_.publish(shared_->master_meter(), meter_frames_);
    meter_frames_ = 0;
  }
  return true;
}

bool MasterMix::next(float& sample) {
  if (pending_right_) {
    sample = *pending_right_;
    pending_right_.reset();
    return true;
  }
  if (ended_) return false;
  float l = 0, r = 0;
  if (!mix_frame(l, r)) {
    ended_ = true;
    release();
    return false;
  }
  sample = l;
  pending_right_ = r;
  return true;
}

std::optional<output::SeekError> MasterMix::try_seek(output::Duration time) {
  const double seconds = static_cast<double>(time.count()) / 1e9 * seek_speed_;
  const auto frames = common::saturating_cast<std::uint64_t>(std::trunc(seconds * 44100.0));
  for (MixerLayer& l : layers_) l.seek_to_frame(frames);
  for (LayerSlot& s : slots_) {
    if (s.filter_enabled) s.state_left = s.state_right = 0;
  }
  position_ = frames;
  shared_->set_position_frames(frames);
  // A leftover right sample belongs to the old position; dropping it makes the next sample the
  // left one of the new frame.
  pending_right_.reset();
  return std::nullopt;
}

}  // namespace audio::mix
