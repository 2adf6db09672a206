/*
 * Builds the flame's strands as stretched sprites along Bezier curves, then adds two nozzle glows.
 * For each strand, hashes of its index choose a start point, a length and a wander from knot to
 * knot; the knots are pulled toward the flame axis, lifted and kept above a floor, and the curve
 * through them is sampled 23 times. No state is kept between calls: the same input gives the same
 * strands, and phase supplies the motion.
 */
#include "fx/strands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "fx/exhaust.h"
#include "fx/particles.h"

namespace fx::strands {

namespace {

constexpr float kTau = 6.2831855f;
constexpr uint32_t kGolden = 0x9e3779b1u;
constexpr uint32_t kKnotStep = 0x17af29acu;
// Samples sit at s / 24 for s from 1 to 23, so the neighbours 1/24 to either side stay within 0
// and 1.
constexpr int kSprites = 23;

// Maps 0 to 0, so callers add a different constant for each quantity; it also keeps strand 0 from
// hashing to 0 throughout.
uint32_t mix(uint32_t x) {
  x ^= x >> 15;
  x *= 0x85ebca6bu;
  x ^= x >> 13;
  x *= 0xc2b2ae35u;
  return x;
}

// Folds the top byte into the low bits; the value stays below 2^24, so the result is below 1.
float unit(uint32_t x) { return static_cast<float>((x >> 8) ^ (x >> 24)) * 0x1p-24f; }

float smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// De Casteljau's method: each round blends neighbouring points until one is left. The count must
// be from 1 to 9, and the work is done on a copy so the knots can be sampled again.
Vector bezier(const std::array<Vector, 9>& points, std::size_t count, float t) {
  std::array<Vector, 9> p = points;
  for (std::size_t round = count - 1; round > 0; --round) {
    for (std::size_t j = 0; j < round; ++j) p[j] = p[j] + (p[j + 1] - p[j]) * t;
  }
  return p[0];
}

}  // namespace

std::vector<SpriteInstance> strand_sprites(const app::Flame& flame, const Settings& settings,
                                           float phase, float width, Vector vref) {
  const std::size_t n = settings.strands;
  std::vector<SpriteInstance> out;
  out.reserve(24 * n + 2);

  const float L = flame.visual_length();
  const float pace = flame.pace();
  const Color c0 = exhaust::pace_color(pace);
  const Color c1 = exhaust::pace_color(pace + 0.15f);
  const float fade = flame.fire_fade();
  // Dims strands as their number grows: the root is 1 at 36 strands and 0.5 at 144. With no
  // strands it is infinite, but the loop that uses A does not run.
  const float A = width * 0.7f * fade * std::sqrt(36.0f / static_cast<float>(n));
  // At most 8 segments, since their 9 knots fill the points array.
  const std::size_t m = settings.segments == 0 ? 1 : std::min<std::size_t>(settings.segments, 8);
  const float mf = static_cast<float>(m);
  const float Kx = std::pow(settings.length, 0.75f);
  const float Jx = std::pow(std::max(Kx, 1.0f), 0.7f);
  // The lowest height for a knot: an origin at 1.1 gives 0.77.
  const float zmin = (flame.origin.z - 0.48000002f) + 0.15f;
  const float stab = std::clamp(settings.stability, 0.0f, 1.0f);
  const float loose = 1.0f - stab;

  const Vector D = flame.visual_direction();
  const float g = std::sqrt(D.x * D.x + D.y * D.y);
  // A horizontal axis at right angles to D. A nearly vertical D has no usable horizontal part, so
  // the y axis stands in and the division by g is avoided.
  const Vector P = g * g >= 1e-6f ? Vector{-D.y / g, D.x / g, 0.0f} : Vector{0.0f, 1.0f, 0.0f};
  const Vector U = cross(D, P);

  for (std::size_t i = 0; i < n; ++i) {
    // Unsigned wrap-around is intended. The values depend on the index alone, so a strand keeps
    // its character from frame to frame.
    const uint32_t base = static_cast<uint32_t>(i) * kGolden;
    const uint32_t base2 = 0xc56fdf46u + static_cast<uint32_t>(i) * kGolden;
    const float angle = kTau * unit(mix(base + 0x27d4eb2fu));
    // The square root spreads the start points evenly over the disc's area instead of crowding its
    // centre; the radius stays below 0.54.
    const float radius = std::sqrt(unit(mix(base + 0xadc0b59au))) * 0.6f * 0.9f;
    const Vector q0 = flame.origin + P * (radius * std::cos(angle)) + U * (radius * std::sin(angle));

    const float e = std::pow(unit(mix(base + 0x33ac8005u)), 1.5f);
    // Runs from 1 down to 0.45; the power of 1.5 above favours the longer strands.
    const float gi = 1.0f - 0.55f * e;
    const float seg = gi * L * Kx / mf;
    const float sag = 0.05f * gi * L * Kx;
    // More segments mean smaller sideways steps, by sqrt(3 / m), so the wander does not grow with
    // their number.
    const float amp0 = L * Kx * settings.offset * 0.15f *
                       (0.9f - (1.0f - gi) * 0.19999999f / 0.55f) * std::sqrt(3.0f / mf);

    std::array<Vector, 9> points{};
    Vector pt = q0;
    for (std::size_t k = 0; k <= m; ++k) {
      if (k >= 1) {
        const uint32_t j = static_cast<uint32_t>(k - 1) * kKnotStep;
        const float a = unit(mix(base + j + 0xd147741cu));
        const float b = unit(mix(base + j + 0x57333e87u));
        const float c = unit(mix(base2 + static_cast<uint32_t>(k) * kKnotStep));
        const float d = unit(mix(base + j + 0x630ad35du));
        // A fixed angle per knot that turns with phase at a rate between -0.7 and 0.7.
        const float gam = kTau * b + 0.7f * (2.0f * a - 1.0f) * phase;
        const float s = std::sin(kTau * d + (c + 0.6f) * 0.45f * phase);
        // Swings between 0.55 and 1 times amp0 as s goes from -1 to 1.
        const float amplitude = amp0 * (0.55f + 0.225f * (s + 1.0f));
        pt = pt + D * seg + P * (amplitude * std::cos(gam)) + U * (amplitude * std::sin(gam));
      }
      const float kf = static_cast<float>(k);
      const Vector x = flame.origin + D * (seg * kf);
      const float t = kf / mf;
      // The offset from the axis point of the same knot; at stability 1 it vanishes and the knot
      // lies on the axis line.
      const Vector o = (pt - x) * loose;
      float prof;
      if (t <= 0.65f) {
        // The share of the offset kept: 0.05 at the nozzle, 1 at t = 0.65, then down to 0.3 at the
        // tip.
        prof = 0.05f + 0.95f * std::pow(t / 0.65f, 1.7f);
      } else {
        const float u = std::clamp((t - 0.65f) / 0.35000002f, 0.0f, 1.0f);
        prof = 1.0f - 0.7f * (u * u * (3.0f - 2.0f * u));
      }
      Vector cp = x + (P * dot(P, o) + U * (0.6f * dot(U, o)) + D * dot(D, o)) * prof;
      // Lifts the knot with the square of t: a quarter of sag halfway along, the whole of it at
      // the tip.
      cp.z += sag * (t * t);
      // Comes after the lift. A Bezier curve stays within the span of its knots' heights, so its
      // samples keep above zmin too.
      cp.z = std::max(cp.z, zmin);
      points[k] = cp;
    }

    const float T = std::max(gi * L * Kx * 0.04f / Jx, 0.07f);
    for (int s = 1; s <= kSprites; ++s) {
      const float t = static_cast<float>(s) / 24.0f;
      const Vector p1 = bezier(points, m + 1, t - 1.0f / 24.0f);
      const Vector p2 = bezier(points, m + 1, t + 1.0f / 24.0f);
      const float size =
          std::max((0.4f + 0.6f * smooth(std::clamp(std::min(t, 1.0f - t) / 0.2f, 0.0f, 1.0f))) * T,
                   0.035f);
      // Zero at both ends and 1 from t = 0.4 to 0.6; at t = 0.75 it is about 0.684.
      const float br = (1.0f - smooth(std::clamp((t - 0.6f) / 0.39999998f, 0.0f, 1.0f))) *
                       (0.3f + 0.7f * smooth(std::min(t / 0.4f, 1.0f))) *
                       smooth(std::min(t / 0.12f, 1.0f));
      // Whitens the colour most near the nozzle: 0.075 at t = 0.5, nothing at the tip.
      const float wt = 0.3f * (1.0f - t) * (1.0f - t);
      const auto channel = [&](float a, float b) {
        const float x = a + (b - a) * t;
        return (x + (1.0f - x) * wt) * (A * br);
      };
      const Color color{channel(c0.x, c1.x), channel(c0.y, c1.y), channel(c0.z, c1.z)};
      Particle p;
      p.position = p2;
      // The instance subtracts vref again, and with a stretch of 1 the sprite spans p2 - p1.
      p.velocity = (p2 - p1) + vref;
      p.life = 1.0f;
      p.size_start = size;
      p.size_end = size;
      p.color_start = color;
      p.color_end = color;
      p.opacity = 1.0f;
      p.stretch = 1.0f;
      p.shape = SpriteShape::Spindle;
      p.placement = SpritePlacement::Stretched;
      out.push_back(p.steady_instance(vref));
    }
  }

  // Both glows sit 0.2 behind the origin: a wide one in the flame's colour, then a smaller, whiter
  // and brighter one.
  const Vector nozzle = flame.origin - D * 0.2f;
  out.push_back(fx::glow(nozzle, vref, 1.0f, fade, fade, c0 * (1.5f * fade), c0 * (1.5f * fade))
                    .steady_instance(vref));
  const Color hot = exhaust::whitened(exhaust::pace_color(pace + 0.2f), 0.75f) * (2.2f * fade);
  out.push_back(fx::glow(nozzle, vref, 1.0f, 0.55f * fade, 0.55f * fade, hot, hot)
                    .steady_instance(vref));
  return out;
}

}  // namespace fx::strands
