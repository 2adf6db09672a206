/*
 * Does the float arithmetic for transforms, rectangles, boxes, segment distances and colours.
 * Dividing transforms chains inverse and then, colour parsing hands each digit pair to hex_to_u8,
 * and hsl forwards to hsla. Input without a usable answer gives a fallback value instead of an
 * error, such as the identity for a near-singular matrix. Normalizing, skewing and growing change
 * the object in place; the other functions leave their operands alone.
 */
#include "canvas/geometry.h"

#include <bit>
#include <cmath>

#include "common/hash.h"

namespace canvas {

float Position::segment_distance(Position p, Position q) const {
  const float dx = q.x - p.x;
  const float dy = q.y - p.y;
  const float d = dx * dx + dy * dy;
  float t = (x - p.x) * dx + (y - p.y) * dy;
  // A zero-length segment has d = 0 and t = 0 already; skipping the division avoids 0/0 and leaves
  // p as the nearest point.
  if (d > 0.0f) t /= d;
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float ex = p.x + t * dx - x;
  const float ey = p.y + t * dy - y;
  return ex * ex + ey * ey;
}

float Vector::normalize() {
  const float len = std::hypot(x, y);
  if (len > 1e-6f) {
    const float inv = 1.0f / len;
    x *= inv;
    y *= inv;
  }
  return len;
}

float Transform2D::average_scale() const {
  const float sx = std::hypot(a, c);
  const float sy = std::hypot(b, d);
  return static_cast<float>((static_cast<double>(sx) + static_cast<double>(sy)) * 0.5);
}

uint64_t Transform2D::cache_key() const {
  common::Fnv1a64 hash;
  for (const float v : {a, b, c, d, e, f}) hash.write_u32(std::bit_cast<uint32_t>(v));
  return hash.finish();
}

// Acts after the existing transform, like then() with {1, 0, t, 1, 0, 0}, so the translation is
// skewed too.
void Transform2D::skew_x(float angle) {
  const float t = std::tan(angle);
  a = a + b * t;
  c = c + d * t;
  e = e + f * t;
}

void Transform2D::skew_y(float angle) {
  const float t = std::tan(angle);
  b = b + a * t;
  d = d + c * t;
  f = f + e * t;
}

// Order matters: scaling by 2 and then moving by 3 gives e = 3, while moving first gives e = 3 * 2
// = 6.
Transform2D Transform2D::then(const Transform2D& n) const {
  return {a * n.a + b * n.c,       a * n.b + b * n.d,       c * n.a + d * n.c,
          c * n.b + d * n.d,       e * n.a + f * n.c + n.e, e * n.b + f * n.d + n.f};
}

Transform2D Transform2D::inverse() const {
  const double da = a, db = b, dc = c, dd = d, de = e, df = f;
  const double det = da * dd - dc * db;
  // The limit is absolute, so a uniform scale of 0.0005 (det 2.5e-7) also yields the identity.
  if (std::fabs(det) < 1e-6) return identity();
  const double i = 1.0 / det;
  return {static_cast<float>(dd * i),
          static_cast<float>(-db * i),
          static_cast<float>(-dc * i),
          static_cast<float>(da * i),
          static_cast<float>((dc * df - dd * de) * i),
          static_cast<float>((db * de - da * df) * i)};
}

Transform2D operator/(const Transform2D& lhs, const Transform2D& rhs) {
  return lhs.then(rhs.inverse());
}

Rect Rect::intersect(const Rect& o) const {
  const float left = std::fmax(x, o.x);
  const float top = std::fmax(y, o.y);
  const float right = std::fmin(x + w, o.x + o.w);
  const float bottom = std::fmin(y + h, o.y + o.h);
  return {left, top, std::fmax(right - left, 0.0f), std::fmax(bottom - top, 0.0f)};
}

void Bounds::grow(float x, float y) {
  // As fmin / fmax (a NaN operand gives the other one), written out so it inlines.
  auto lower = [](float m, float v) { return v < m || m != m ? v : m; };
  // m != m holds only for a NaN m, which v then replaces; a NaN v fails the comparison and m
  // stays.
  auto upper = [](float m, float v) { return v > m || m != m ? v : m; };
  minx = lower(minx, x);
  miny = lower(miny, y);
  maxx = upper(maxx, x);
  maxy = upper(maxy, y);
}

namespace {

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Channel value at hue t: rises from m1 to m2 over the first sixth, holds until 1/2, falls until
// 2/3, then stays at m1. It wraps t just once, so t must lie in -1..2.
float hue(float t, float m1, float m2) {
  if (t < 0.0f) t += 1.0f;
  if (t > 1.0f) t -= 1.0f;
  if (t < 0.16666667f) return m1 + (m2 - m1) * t * 6.0f;
  if (t < 0.5f) return m2;
  if (t < 0.6666667f) return m1 + (m2 - m1) * (0.6666667f - t) * 6.0f;
  return m1;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

uint8_t hex_to_u8(std::string_view pair) {
  if (pair.size() != 2) return 0;
  if (pair[0] == '+') {
    const int lo = hex_digit(pair[1]);
    return lo < 0 ? 0 : static_cast<uint8_t>(lo);
  }
  const int hi = hex_digit(pair[0]);
  const int lo = hex_digit(pair[1]);
  if (hi < 0 || lo < 0) return 0;
  return static_cast<uint8_t>(hi * 16 + lo);
}

Color Color::hex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return {0.0f, 0.0f, 0.0f, 1.0f};
  float ch[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (size_t i = 0; i * 2 < text.size(); ++i) {
    ch[i] = static_cast<float>(hex_to_u8(text.substr(i * 2, 2))) / 255.0f;
  }
  return {ch[0], ch[1], ch[2], ch[3]};
}

Color Color::hsl(float h, float s, float l) { return hsla(h, s, l, 1.0f); }

Color Color::hsla(float h, float s, float l, float a) {
  // fmod keeps the sign, so -0.75 stays -0.75 and the next line makes it 0.25.
  h = std::fmod(h, 1.0f);
  if (h < 0.0f) h += 1.0f;
  s = clamp01(s);
  l = clamp01(l);
  // m2 is the largest channel and m1 the smallest, with l midway: s = 1, l = 0.5 gives 1 and 0.
  const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float m1 = 2.0f * l - m2;
  return {clamp01(hue(h + 0.33333334f, m1, m2)), clamp01(hue(h, m1, m2)),
          clamp01(hue(h - 0.33333334f, m1, m2)), a};
}

}  // namespace canvas
