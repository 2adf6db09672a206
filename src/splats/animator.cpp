/*
 * Clips are stored by name, bound to a skeleton, and then played on one figure as a list of local
 * poses. A library is bound once into a separate lookup, and the animator takes shared clips from
 * it, so a playing clip outlives the library it came from. Starting a clip with a fade moves the
 * current one into the fade, and each update advances both, samples them and blends the result.
 * Poses change only in update, so a seek or a switch shows after the next one.
 */
#include "splats/animator.h"

#include <algorithm>
#include <cmath>

namespace splats {

void ClipLibrary::insert(std::string name, clip::Clip clip, ClipSettings settings) {
  insert_shared(std::move(name), std::make_shared<const clip::Clip>(std::move(clip)), settings);
}

// Replacing in place keeps the entry's position and its shared name; the old clip lives on for
// whoever still holds it.
void ClipLibrary::insert_shared(std::string name, std::shared_ptr<const clip::Clip> clip, ClipSettings settings) {
  for (Entry& e : entries_) {
    if (*e.name == name) {
      e.clip = std::move(clip);
      e.settings = settings;
      return;
    }
  }
  entries_.push_back({std::make_shared<const std::string>(std::move(name)), std::move(clip), settings});
}

std::optional<ClipSettings> ClipLibrary::settings(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (*e.name == name) return e.settings;
  }
  return std::nullopt;
}

BoundLibrary ClipLibrary::bind(const Skeleton& skeleton) const {
  BoundLibrary out;
  for (const Entry& e : entries_) {
    // The index is taken before the push, so it equals the position the entry is about to get. The
    // result is a snapshot: later inserts into the library do not reach it.
    out.index_.emplace(*e.name, out.entries_.size());
    out.entries_.push_back({e.name, std::make_shared<const BoundClip>(e.clip->bind(skeleton)), e.settings});
  }
  return out;
}

const BoundLibrary::Entry* BoundLibrary::entry(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  if (it == index_.end() || it->second >= entries_.size()) return nullptr;
  return &entries_[it->second];
}

std::shared_ptr<const BoundClip> BoundLibrary::clip(std::string_view name) const {
  const Entry* e = entry(name);
  return e ? e->clip : nullptr;
}

std::optional<ClipSettings> BoundLibrary::settings(std::string_view name) const {
  const Entry* e = entry(name);
  if (!e) return std::nullopt;
  return e->settings;
}

namespace {

// Loop wraps and Once clamps to the clip's ends. fmod keeps the sign of its input, so -0.25 in a
// clip of 1 s stays -0.25 and needs the added length to become 0.75. A missing clip or a zero
// length yields 0.
float wrapped(const Playing& p, float time) {
  const float d = p.clip ? p.clip->duration() : 0.0f;
  if (p.playback == Playback::Loop && d > 0) {
    float r = std::fmod(time, d);
    if (r < 0) r += d;
    return r;
  }
  return std::clamp(time, 0.0f, d);
}

void advance(Playing& p, float c) { p.time = wrapped(p, std::fma(c, p.speed, p.time)); }

void sample_or_rest(const std::optional<Playing>& p, const std::vector<Pose>& rest, std::vector<Pose>& out) {
  if (p && p->clip) {
    p->clip->sample(p->time, rest, out);
  } else {
    std::copy(rest.begin(), rest.end(), out.begin());
  }
}

}  // namespace

Animator::Animator(const Skeleton& skeleton)
    : pelvis_(skeleton.index_of("pelvis")),
      rest_(skeleton.rest_locals()),
      fade_poses_(rest_),
      poses_(rest_) {}

// Clips started by crossfade_to or play carry no name, so they never match here and a request
// fades away from them.
bool Animator::request(const BoundLibrary& library, std::string_view name) {
  if (current_ && current_->name && *current_->name == name) return true;
  return restart(library, name);
}

bool Animator::restart(const BoundLibrary& library, std::string_view name) {
  const BoundLibrary::Entry* e = library.entry(name);
  if (!e) return false;
  fade_into({e->clip, e->name, 0, e->settings.speed, e->settings.playback}, e->settings.blend);
  return true;
}

void Animator::crossfade_to(std::shared_ptr<const BoundClip> clip, Playback playback, float blend) {
  fade_into({std::move(clip), nullptr, 0, 1, playback}, blend);
}

void Animator::fade_into(Playing playing, float blend) {
  // The stop must come first: it moves the outgoing clip into the fade before current_ is
  // overwritten.
  stop(blend);
  current_ = std::move(playing);
}

void Animator::play(std::shared_ptr<const BoundClip> clip, Playback playback) {
  fade_.reset();
  current_ = Playing{std::move(clip), nullptr, 0, 1, playback};
}

void Animator::stop(float blend) {
  fade_.reset();
  // The duration is kept above zero because update divides by it; a blend of 0 then completes on
  // the first update with a normal time step.
  fade_ = Fade{std::move(current_), 0, std::fmax(blend, 1.1920929e-7f)};
  current_.reset();
}

void Animator::seek(float time) {
  if (current_) current_->time = wrapped(*current_, time);
}

float Animator::time() const { return current_ ? current_->time : 0.0f; }
float Animator::duration() const { return current_ && current_->clip ? current_->clip->duration() : 0.0f; }

void Animator::update(float dt) {
  const float c = rate * dt;
  if (current_) advance(*current_, c);
  if (fade_) {
    // The fade runs on unscaled time while the clips follow rate, so a fade still finishes when
    // rate is 0 or negative.
    fade_->elapsed += dt;
    if (fade_->from) advance(*fade_->from, c);
  }
  sample_or_rest(current_, rest_, poses_);
  if (fade_) {
    const float w = std::clamp(fade_->elapsed / fade_->duration, 0.0f, 1.0f);
    sample_or_rest(fade_->from, rest_, fade_poses_);
    for (std::size_t i = 0; i < poses_.size(); ++i) poses_[i] = Pose::blend(fade_poses_[i], poses_[i], w);
    // The fade is dropped after blending, so the outgoing clip is released once it no longer
    // contributes.
    if (w >= 1) fade_.reset();
  }
  // Only x and z return to rest, which stops travel over the ground but keeps the vertical bob.
  if (in_place && pelvis_ && *pelvis_ < poses_.size() && *pelvis_ < rest_.size()) {
    poses_[*pelvis_].translation.x = rest_[*pelvis_].translation.x;
    poses_[*pelvis_].translation.z = rest_[*pelvis_].translation.z;
  }
}

}  // namespace splats
