/*
 * Answers frame queries on a parsed clip and turns its channels into typed tracks that can be
 * sampled at a moment. Clip::bind resolves a channel to a target, has bind_keys parse the key
 * tokens, and copies length, fps and looping into the bound clip. The sample functions reduce a
 * frame or a time to a position in the loop, then Track::at picks the surrounding keys, segment
 * eases between them, and cycles are added on top. Binding must come first, because sampling
 * relies on the key order it checks.
 */
#include "meshdoc/clip_sampling.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace animation {
namespace {

// ceil(length) limited to the u32 range.
uint32_t ceil_frames(double length) {
  const double c = std::ceil(length);
  // Written as a negation so that NaN also gives 0, along with zero and negative lengths. The next
  // check is needed because converting an out-of-range double to an integer is undefined.
  if (!(c > 0)) return 0;
  if (c >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(c);
}

// At least 1, since callers use the result as a divisor. A length of 10.5 loops over 11 whole
// frames.
uint32_t loop_length(double length) {
  const uint32_t l = ceil_frames(length);
  return l <= 1 ? 1 : l;
}

}  // namespace

namespace clip {

// An explicit length wins even when content runs past it. Otherwise the last key stands for its
// whole channel, which presumes ascending keys; cycles add nothing to the length.
double Clip::length_or_content() const {
  if (length) return *length;
  double out = 0;
  for (const Channel& c : channels) {
    if (!c.keys.empty()) out = std::fmax(out, c.keys.back().frame);
  }
  for (const timeline::Marker& m : markers) out = std::fmax(out, static_cast<double>(m.frame));
  for (const timeline::Span& s : spans) out = std::fmax(out, static_cast<double>(s.to));
  return out;
}

uint32_t Clip::length_frames() const {
  const uint32_t l = ceil_frames(length_or_content());
  return looping && l == 0 ? 1 : l;
}

uint32_t Clip::local_frame(uint32_t frame) const {
  return looping ? frame % loop_length(length_or_content()) : frame;
}

// Covers the frames after `from` up to and including `to`; without `from`, frame 0 counts too.
// Listed markers keep their own frame within the clip, not the running frame at which they were
// passed.
timeline::Crossed Clip::markers_crossed(std::optional<uint32_t> from, uint32_t to) const {
  timeline::Crossed out;
  // Widened before adding 1, so the largest 32-bit frame does not wrap to 0.
  const uint64_t lo = from ? uint64_t{*from} + 1 : 0;
  if (to < lo) return out;
  std::vector<const timeline::Marker*> ordered;
  ordered.reserve(markers.size());
  for (const timeline::Marker& m : markers) ordered.push_back(&m);
  // Stable, so markers on the same frame stay in the order they were declared.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const timeline::Marker* a, const timeline::Marker* b) { return a->frame < b->frame; });
  // First ordered marker at or after frame f, and first one after it.
  const auto first_from = [&](uint64_t f) {
    return static_cast<std::size_t>(std::partition_point(ordered.begin(), ordered.end(),
                                                         [&](const timeline::Marker* m) { return m->frame < f; }) -
                                    ordered.begin());
  };
  const auto first_after = [&](uint64_t f) {
    return static_cast<std::size_t>(std::partition_point(ordered.begin(), ordered.end(),
                                                         [&](const timeline::Marker* m) { return m->frame <= f; }) -
                                    ordered.begin());
  };
  // Lists ordered[begin, end) until the bound is reached; false once it is.
  const auto list = [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (out.markers.size() == timeline::Crossed::kMaxListed) return false;
      out.markers.push_back(*ordered[i]);
    }
    return true;
  };
  uint64_t total = 0;
  if (!looping) {
    const std::size_t begin = first_from(lo), end = std::max(begin, first_after(to));
    total = end - begin;
    list(begin, end);
  } else {
    // Cycle starts in 64 bits: G + L never wraps. Only markers below L take part.
    const uint64_t l = loop_length(length_or_content());
    const std::size_t k = first_from(l);
    // Besides being a shortcut, this bounds the loop over whole cycles below: each pass must list
    // at least one marker, or billions of empty cycles could be walked.
    if (k == 0) return out;
    const uint64_t g_first = lo - lo % l, g_last = to - to % l;
    const std::size_t head = first_from(lo % l);   // first marker in the first cycle
    const std::size_t tail = first_after(to % l);  // end of the markers in the last cycle
    if (g_first == g_last) {
      total = tail > head ? tail - head : 0;
      if (tail > head) list(head, tail);
    } else {
      // With L = 10, markers at 2, 5 and 9, from = 8 and to = 23: lo is 9, the cycle starts are 0
      // and 20, head is 2, tail is 1 and whole is 1. The total is 1 + 3 + 1 = 5, for frames 9, 12,
      // 15, 19 and 22.
      const uint64_t whole = (g_last - g_first) / l - 1;  // cycles between the first and the last
      total = (k - head) + whole * k + tail;
      bool room = list(head, k);
      for (uint64_t c = 0; room && c < whole; ++c) room = list(0, k);
      if (room) list(0, tail);
    }
  }
  out.more = total - out.markers.size();
  return out;
}

std::vector<timeline::Span> Clip::spans_at(uint32_t frame) const {
  const uint32_t f = local_frame(frame);
  std::vector<timeline::Span> out;
  for (const timeline::Span& s : spans) {
    // Both ends are inclusive, and a looping clip compares the frame already folded into its
    // cycle.
    if (s.from <= f && f <= s.to) out.push_back(s);
  }
  return out;
}

datafile::Result<bind::Bound, bind::BindError> Clip::bind(const bind::Resolver& resolver) const {
  bind::Bound out;
  for (const Channel& c : channels) {
    auto binding = resolver.resolve(c);
    if (!binding) {
      // An unresolved channel is recorded and skipped, whereas the errors below abandon the whole
      // bind.
      out.unbound.push_back(c.target);
      continue;
    }
    if (!c.cycles.empty() && binding->kind != value::Kind::Scalar) {
      return bind::BindError(bind::BindError::Kind::CycleNotScalar, c.target);
    }
    auto keys = bind::bind_keys(c, *binding);
    if (!keys) return std::move(keys).error();
    if (keys->empty() && c.cycles.empty()) continue;
    out.clip.tracks.push_back(bind::Track{std::move(*keys), c.cycles, binding->target});
  }
  out.clip.length = length_or_content();
  out.clip.fps = fps;
  out.clip.looping = looping;
  return out;
}

}  // namespace clip

namespace bind {

std::string BindError::message() const {
  switch (kind_) {
    case Kind::WrongKind:
      return fmt::format("channel `{}`: key {} is not a {} value", channel_, key_, value::kind_name(value_kind_));
    case Kind::NoRest: return fmt::format("channel `{}`: key {} is `rest` but the target has no rest value", channel_, key_);
    case Kind::CycleNotScalar: return fmt::format("channel `{}`: `cycle` needs a scalar channel", channel_);
    case Kind::OutOfOrder: return fmt::format("channel `{}`: key {} is earlier than the key before it", channel_, key_);
  }
  return {};
}

datafile::Result<std::vector<BoundKey>, BindError> bind_keys(const clip::Channel& c, const Binding& binding) {
  std::vector<BoundKey> keys;
  keys.reserve(c.keys.size());
  for (std::size_t j = 0; j < c.keys.size(); ++j) {
    const clip::Key& k = c.keys[j];
    // Equal frames are allowed and make a jump; only a step backwards fails, as Track::at searches
    // the keys by bisection. The reported index j counts from 0.
    if (j > 0 && c.keys[j - 1].frame > k.frame) return BindError(BindError::Kind::OutOfOrder, c.target, j);
    std::optional<value::Value> v;
    // Tested before parsing, so a lone `rest` means the target's rest value for every kind,
    // symbols included.
    if (k.values.size() == 1 && k.values[0] == "rest") {
      if (!binding.rest) return BindError(BindError::Kind::NoRest, c.target, j);
      v = binding.rest;
    } else {
      v = value::Value::parse(binding.kind, k.values);
      if (!v) return BindError(BindError::Kind::WrongKind, c.target, j, binding.kind);
    }
    keys.push_back(BoundKey{std::move(*v), k.frame, k.easing ? *k.easing : c.easing ? *c.easing : Easing::Linear});
  }
  return keys;
}

// Maps progress 0..1 to a blend factor. Step stays at 0, so the value changes only on reaching the
// next key. EaseOutBack overshoots: at t = 0.5 it gives about 1.088.
double eased(Easing e, double t) {
  constexpr double pi = 3.141592653589793;
  switch (e) {
    case Easing::Step: return 0;
    case Easing::Linear: return t;
    case Easing::EaseIn: return 1 - std::cos(t * pi / 2);
    case Easing::EaseOut: return std::sin(t * pi / 2);
    case Easing::Ease: return (1 - std::cos(t * pi)) * 0.5;
    case Easing::QuadIn: return t * t;
    case Easing::QuadOut: return (2 - t) * t;
    case Easing::Smoothstep: return std::fma(t, -2, 3) * (t * t);
    case Easing::EaseOutBack: {
      const double u = t - 1;
      return std::fma(u * (u * u), 2.70158, std::fma(u * u, 1.70158, 1));
    }
  }
  return t;
}

// The easing comes from the key being left, not the one approached. An empty or reversed stretch
// yields the later value, which also avoids dividing by zero.
value::Value segment(const BoundKey& from, const BoundKey& to, double f0, double f1, double x) {
  const double d = f1 - f0;
  if (d <= 0) return to.value;
  double t = (x - f0) / d;
  t = std::max(t, 0.0);
  t = std::min(t, 1.0);
  return value::Value::blend(from.value, to.value, eased(from.easing, t));
}

std::optional<value::Value> Track::at(double x, bool looping, double length) const {
  std::optional<value::Value> key;
  if (!keys.empty()) {
    const BoundKey& first = keys.front();
    const BoundKey& last = keys.back();
    // Wrapping blends the last key into the first across the loop's seam. With length 20 and keys
    // at 5 and 15, x = 18 runs from 15 to 25 (t = 0.3), and x = 2 runs from -5 to 5 (t = 0.7).
    const bool wraps = looping && length > last.frame;
    if (x < first.frame) {
      key = wraps ? segment(last, first, last.frame - length, first.frame, x) : first.value;
    } else if (x >= first.frame) {
      // Finds the first key later than x, so among keys sharing a frame the last one takes effect
      // there.
      const auto it = std::upper_bound(keys.begin(), keys.end(), x,
                                       [](double v, const BoundKey& k) { return v < k.frame; });
      const std::size_t h = static_cast<std::size_t>(it - keys.begin());
      if (h < keys.size()) {
        key = segment(keys[h - 1], keys[h], keys[h - 1].frame, keys[h].frame, x);
      } else {
        key = wraps ? segment(last, first, last.frame, length + first.frame, x) : last.value;
      }
    }
  }
  if (cycles.empty()) return key;
  // Negative zero is the true neutral start for a sum; starting at 0.0 would turn a -0.0 result
  // into +0.0.
  double sum = -0.0;
  for (const Cycle& c : cycles) sum += c.at(x);
  if (!key) return value::Value{value::Scalar{sum}};
  if (const auto* s = std::get_if<value::Scalar>(&key->v)) return value::Value{value::Scalar{sum + s->v}};
  return key;
}

std::vector<std::pair<std::size_t, std::optional<value::Value>>> BoundClip::sample_at(double frame) const {
  std::vector<std::pair<std::size_t, std::optional<value::Value>>> out;
  out.reserve(tracks.size());
  for (const Track& t : tracks) out.emplace_back(t.target, t.at(frame, looping, length));
  return out;
}

std::vector<std::pair<std::size_t, std::optional<value::Value>>> BoundClip::sample(uint32_t frame) const {
  double x = frame;
  // Folds by the exact length, not the rounded-up one local_frame uses: with length 10.5, frame 11
  // samples at 0.5.
  if (looping && length > 0) x = std::fmod(x, length);
  return sample_at(x);
}

std::vector<std::pair<std::size_t, std::optional<value::Value>>> BoundClip::sample_seconds(double seconds) const {
  double x = static_cast<double>(fps) * seconds;
  if (looping && length > 0) {
    x = std::fmod(x, length);
    // fmod keeps the sign of its input, so time before the start is shifted up: at 10 fps and
    // length 20, -0.5 seconds becomes -5, then 15.
    if (x < 0) x += length;
  }
  return sample_at(x);
}

}  // namespace bind
}  // namespace animation
