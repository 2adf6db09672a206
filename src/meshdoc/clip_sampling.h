#pragma once
// Binding a keyframe clip to the things it animates and sampling it in time.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meshdoc/clip.h"

namespace animation::bind {

struct Binding {
  std::optional<value::Value> rest;
  std::size_t target = 0;
  value::Kind kind = value::Kind::Scalar;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Nothing when the channel's target is unknown.
  virtual std::optional<Binding> resolve(const clip::Channel& channel) const = 0;
};

struct BoundKey {
  value::Value value;
  double frame = 0;
  Easing easing = Easing::Linear;
};

struct Track {
  std::vector<BoundKey> keys;  // frames never decreasing
  std::vector<Cycle> cycles;
  std::size_t target = 0;

  std::optional<value::Value> at(double frame, bool looping, double length) const;
};

struct BoundClip {
  std::vector<Track> tracks;
  double length = 0;
  uint32_t fps = 1;
  bool looping = false;

  // (target, value) per track, at a clip frame or at a time in seconds.
  std::vector<std::pair<std::size_t, std::optional<value::Value>>> sample(uint32_t frame) const;
  std::vector<std::pair<std::size_t, std::optional<value::Value>>> sample_seconds(double seconds) const;
  std::vector<std::pair<std::size_t, std::optional<value::Value>>> sample_at(double frame) const;
};

struct Bound {
  BoundClip clip;
  std::vector<std::string> unbound;
};

class BindError : public datafile::Error {
 public:
  enum class Kind { WrongKind, NoRest, CycleNotScalar, OutOfOrder };
  BindError(Kind kind, std::string channel, std::size_t key = 0, value::Kind value_kind = value::Kind::Scalar)
      : kind_(kind), channel_(std::move(channel)), key_(key), value_kind_(value_kind) {}
  Kind kind() const { return kind_; }
  std::string message() const override;

 private:
  Kind kind_;
  std::string channel_;
  std::size_t key_;
  value::Kind value_kind_;
};

// The keys of one channel bound to a kind and rest value.
datafile::Result<std::vector<BoundKey>, BindError> bind_keys(const clip::Channel& channel, const Binding& binding);
// The value between two keys at frame x, eased by the first key's curve.
value::Value segment(const BoundKey& from, const BoundKey& to, double f0, double f1, double x);
// The eased factor of t in 0..1.
double eased(Easing e, double t);

}  // namespace animation::bind
