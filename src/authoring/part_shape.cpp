/*
 * Turns a polyline into splats laid out as tube rings or sheet strips. Walker finds the point,
 * direction and length fraction at an arc position, Sampling fixes how many samples there are and
 * where, and layout turns one sample into its splat count, axes and colour. generate and
 * splat_count loop over the same helpers, so an exact count agrees with the splats made only while
 * both keep sharing them.
 */
#include "authoring/part_shape.h"

#include <cmath>
#include <limits>
#include <optional>

#include "common/numeric.h"
#include "splats/pose.h"

namespace dabframe {

namespace {

constexpr float two_pi = 6.2831855f;
constexpr float pi = 3.1415927f;
constexpr float eps = 1.1920929e-7f;
constexpr uint64_t most = std::numeric_limits<uint64_t>::max();

uint64_t add_saturating(uint64_t a, uint64_t b) { return b > most - a ? most : a + b; }

uint64_t mul_saturating(uint64_t a, uint64_t b) { return a != 0 && b > most / a ? most : a * b; }

struct Segment {
  Vector p0, p1, dir;
  float len = 0;
};

struct Sample {
  Vector position, dir;
  float f = 0;
};

// The polyline walked by arc length. Arc positions only grow from sample to sample, so the
// walk resumes where the previous one stopped: the same segments, sums and comparisons as
// a walk from the first segment every time.
class Walker {
 public:
  explicit Walker(std::span<const Vector> points) {
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const Vector d = points[i + 1] - points[i];
      const float len = vector::length(d);
      length_ += len;
      // A segment this short gives no reliable direction and is left out, yet its length is
      // already in the total that sets the sample count and fraction.
      if (len <= eps) continue;
      usable_.push_back({points[i], points[i + 1], d / len, len});
    }
  }

  float length() const { return length_; }
  bool usable() const { return !usable_.empty(); }

  // Nothing when no segment is usable.
  std::optional<Sample> at(float t) {
    while (next_ < usable_.size()) {
      const Segment& s = usable_[next_];
      // The segment stays current after a hit, since the next sample may fall in it too. A
      // position exactly on a joint belongs to the earlier segment.
      if (acc_ + s.len >= t) return Sample{s.p0 + s.dir * (t - acc_), s.dir, length_ > 0 ? t / length_ : 0};
      acc_ += s.len;
      ++next_;
    }
    if (usable_.empty()) return std::nullopt;
    // Rounding or left-out segments can make the usable sum fall short of t; the walk then ends on
    // the last usable point.
    return Sample{usable_.back().p1, usable_.back().dir, 1};
  }

 private:
  std::vector<Segment> usable_;
  float length_ = 0;
  std::size_t next_ = 0;
  float acc_ = 0;
};

// The samples of a chain: d, n and the arc position of sample i.
struct Sampling {
  float d = eps;
  uint64_t n = 0;
  bool none = false;  // n saturated: no splats at all
  float length = 0;

  float t(uint64_t i) const {
    float t = static_cast<float>(i) / d;
    if (!std::isnan(length)) t = std::fmin(t, length);
    return t;
  }
};

Sampling sampling(const ChainShape& shape, float length) {
  Sampling s;
  s.length = length;
  s.d = std::fmax(shape.density, eps);
  s.n = common::saturating_cast<uint64_t>(std::ceil(length * s.d));
  s.none = s.n == most;
  return s;
}

// The ring or strip of one sample.
struct Layout {
  uint64_t count = 0;
  float radius = 0;  // tube
  float twist = 0;   // tube
  Vector u, v;       // tube ring axes
  float width = 0;   // sheet
  Vector side;       // sheet
  float extent = 0;  // half the sheet's width, or the tube's radius
  std::array<float, 3> rgb{};
};

// w is an axis with its part along dir removed, so it is short when that axis nearly follows dir.
// Below length 0.3 the x axis is projected instead. This happens for sheets running close to z,
// where x is far enough from dir to be usable.
Vector unit_or_x_fallback(const Vector& w, const Vector& dir) {
  if (vector::length_squared(w) >= 0.09f) return w / vector::length(w);
  const Vector x = Vector{1, 0, 0} - dir * dir.x;
  return x / vector::length(x);
}

Layout layout(const ChainShape& shape, const Sample& s, uint64_t i, float d) {
  Layout l;
  const float f = s.f;
  const float r = std::fma(shape.radius[1] - shape.radius[0], f, shape.radius[0]);
  const float w = std::fma(shape.width[1] - shape.width[0], f, shape.width[0]);
  for (std::size_t c = 0; c < 3; ++c) l.rgb[c] = std::fma(shape.color[3 + c] - shape.color[c], f, shape.color[c]);
  const Vector& dir = s.dir;
  if (shape.kind == ChainShapeKind::Tube) {
    l.radius = std::fmax(r, 0.0f);
    // Radius 0.03 at density 60 gives 11.3, so 11 splats. Results below 4 become 3, which keeps
    // even a zero radius from dividing by zero in the twist.
    l.count = common::saturating_cast<uint64_t>(std::round(l.radius * two_pi * d));
    if (l.count < 4) l.count = 3;
    // Each sample turns its ring by a further half of the angular step, so neighbouring rings with
    // equal counts are staggered.
    l.twist = static_cast<float>(i) * pi / static_cast<float>(l.count);
    const Vector a = std::fabs(dir.y) < 0.9f ? Vector{0, 1, 0} : Vector{1, 0, 0};
    l.u = unit_or_x_fallback(a - dir * vector::dot(a, dir), dir);
    l.v = vector::cross(dir, l.u);
    l.extent = l.radius;
  } else {
    l.width = std::fmax(w, 0.0f);
    l.side = unit_or_x_fallback(Vector{0, 0, 1} - dir * dir.z, dir);
    // There is one position more than gaps: width 0.2 at density 60 gives 12 gaps and 13
    // positions. Zero width leaves one.
    const uint64_t m = common::saturating_cast<uint64_t>(std::ceil(d * l.width));
    l.count = add_saturating(m, 1);
    if (l.count < 2) l.count = 1;
    l.extent = l.width * 0.5f;
  }
  return l;
}

void append_ring(std::vector<Vector>& out, std::size_t count, float twist, const Vector& centre, const Vector& u,
                 const Vector& v, float radius) {
  for (std::size_t j = 0; j < count; ++j) {
    const float theta = std::fma(static_cast<float>(j) / static_cast<float>(count), two_pi, twist);
    out.push_back(centre + (u * std::cos(theta) + v * std::sin(theta)) * radius);
  }
}

void append_strip(std::vector<Vector>& out, std::size_t count, float width, const Vector& centre,
                  const Vector& side) {
  if (count < 2) {
    out.push_back(centre);
    return;
  }
  const float last = static_cast<float>(count - 1);
  for (std::size_t j = 0; j < count; ++j) {
    out.push_back(centre + side * ((static_cast<float>(j) / last - 0.5f) * width));
  }
}

// The fixed-seed linear congruential generator; a draw lies in [-1, 1).
struct Lcg {
  uint32_t state = 0x5EEDF00Du;
  float draw() {
    // The arithmetic wraps modulo 2^32. Dropping the low 8 bits leaves 24, which a float holds
    // exactly.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * 0x1p-23f - 1.0f;
  }
};

float limited(float c) {
  if (c < 0) c = 0;
  if (c > 1) c = 1;
  return c;
}

// Turns the x axis onto dir, with the scalar stored last. A quaternion and its negative are the
// same rotation, so the one with a non-negative scalar is chosen.
std::array<float, 4> rotation_along(const Vector& dir) {
  const splats::Rotor r = splats::math::rotor_between({1, 0, 0}, dir);
  std::array<float, 4> q{-r.yz, r.xz, -r.xy, r.scalar};
  if (r.scalar < 0) {
    for (float& c : q) c = -c;
  }
  return q;
}

}  // namespace

std::vector<Splat> ChainShape::generate(std::span<const Vector> points) const {
  std::vector<Splat> out;
  if (points.size() < 2) return out;
  Walker walk(points);
  const Sampling sm = sampling(*this, walk.length());
  if (sm.none || !walk.usable()) return out;
  Lcg lcg;
  std::vector<Vector> positions;
  for (uint64_t i = 0;; ++i) {
    const std::optional<Sample> s = walk.at(sm.t(i));
    if (s) {
      const Layout l = layout(*this, *s, i, sm.d);
      positions.clear();
      if (kind == ChainShapeKind::Tube) {
        append_ring(positions, l.count, l.twist, s->position, l.u, l.v, l.radius);
      } else {
        append_strip(positions, l.count, l.width, s->position, l.side);
      }
      // At density 60 the size is at most 0.01. A thin tube or sheet lowers it further, but not
      // below 0.001.
      float size = std::fmin(l.extent, 0.6f / sm.d);
      size = std::fmax(size, 0.001f);
      const std::array<float, 4> rotation = rotation_along(s->dir);
      for (const Vector& p : positions) {
        // Each splat takes five draws in a fixed order: size, brightness, red, green, blue. Adding
        // or swapping one changes the result for the same input. Jitter 0.12 keeps the size factor
        // within 0.88 to 1.12.
        const float g = std::fma(jitter, lcg.draw(), 1.0f);
        const float b = std::fma(jitter, lcg.draw(), 1.0f);
        const float fr = std::fma(0.3f * jitter, lcg.draw(), b);
        const float fg = std::fma(0.3f * jitter, lcg.draw(), b);
        const float fb = std::fma(0.3f * jitter, lcg.draw(), b);
        Splat splat;
        splat.rotation = rotation;
        splat.position = p;
        splat.scale = {stretch * size * g, size * g, size * g};
        splat.color = {limited(l.rgb[0] * fr), limited(l.rgb[1] * fg), limited(l.rgb[2] * fb), 1.0f};
        out.push_back(splat);
      }
    }
    if (i == sm.n) break;
  }
  return out;
}

uint64_t ChainShape::splat_count(std::span<const Vector> points, uint64_t limit) const {
  if (points.size() < 2) return 0;
  Walker walk(points);
  const Sampling sm = sampling(*this, walk.length());
  if (sm.none || !walk.usable()) return 0;
  const uint64_t samples = sm.n + 1;
  // Skips the walk when there are too many samples, using 3 splats per ring or 1 per strip: 200
  // tube samples against a limit of 100 give 600. Testing limit first keeps limit + 1 from
  // wrapping.
  if (limit < most && samples > limit + 1) return mul_saturating(samples, kind == ChainShapeKind::Tube ? 3 : 1);
  uint64_t total = 0;
  for (uint64_t i = 0;; ++i) {
    if (const std::optional<Sample> s = walk.at(sm.t(i))) total = add_saturating(total, layout(*this, *s, i, sm.d).count);
    if (i == sm.n) break;
  }
  return total;
}

namespace shape {

std::vector<Vector> ring_positions(std::size_t count, float twist, const Vector& centre, const Vector& u,
                                   const Vector& v, float radius) {
  std::vector<Vector> out;
  out.reserve(count);
  append_ring(out, count, twist, centre, u, v, radius);
  return out;
}

std::vector<Vector> strip_positions(std::size_t count, float width, const Vector& centre, const Vector& side) {
  std::vector<Vector> out;
  append_strip(out, count, width, centre, side);
  return out;
}

}  // namespace shape

}  // namespace dabframe
