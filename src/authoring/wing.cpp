/*
 * Turns a drawing of one wing into a part with two mirrored wings. wing_from_image averages the
 * inked pixels into blocks and uses these twice: each becomes a flat splat on both sides, and rays
 * reads the fan of feather directions from the denser ones. Splats and chain points go through the
 * same place function with one Surface, which keeps the bones on the sheet of splats. The scale
 * depends on which blocks were kept, so they must be collected before the Surface is filled in.
 */
#include "authoring/wing.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "authoring/drawing.h"
#include "splats/pose.h"

namespace dabframe {

WingPlacement::WingPlacement(std::array<std::size_t, 4> region, std::array<float, 2> root, Vector anchor, float span)
    : region(region), root(root), anchor(anchor), span(span) {
  springs.stiffness = 400;
  springs.damping = 14;
  springs.gravity = {0, -2, 0};
  springs.wind = {};
  springs.drag = 0;
  springs.gust = 0;
  springs.gust_frequency = 0.7f;
  springs.flutter = 0;
}

std::string WingError::message() const {
  switch (kind) {
    case Kind::ImageSize: return drawing::size_message(width, height, expected, got);
    case Kind::Region: return "the region lies outside the image or has no area";
    case Kind::Span: return "the span must be a positive number of metres";
    case Kind::NoFeathers: return "the region holds no feathers";
  }
  return {};
}

namespace wing {

std::pair<std::array<float, 3>, float> ink(std::array<uint8_t, 4> pixel) {
  const float r = pixel[0] / 255.0f, g = pixel[1] / 255.0f, b = pixel[2] / 255.0f;
  const float lo = std::min({r, g, b, 1.0f});
  const float hi = std::max({r, g, b});
  // The darkest channel sets the ink strength: none from 0.97 up, full from 0.80 down. Grey 230 is
  // 0.902, so k is 0.068 / 0.17 = 0.4.
  const float k = std::clamp((0.97f - lo) / 0.17f, 0.0f, 1.0f);
  if (k == 0 || g > b + 0.04f || (hi < 0.3f && hi - lo < 0.15f)) return {{0, 0, 0}, 0};
  // Takes white paper out of the mix c = k * ink + (1 - k): grey 0.902 at k 0.4 gives 0.302 / 0.4
  // = 0.755. A zero k has already returned.
  const auto unblend = [k](float c) { return std::clamp((c - (1 - k)) / k, 0.0f, 1.0f); };
  return {{unblend(r), unblend(g), unblend(b)}, pixel[3] * k / 255.0f};
}

std::pair<float, float> polar(std::array<float, 2> point, std::array<float, 2> root, float mirror) {
  const float dx = (point[0] - root[0]) * mirror, dy = point[1] - root[1];
  return {std::atan2(dy, dx), std::hypot(dx, dy)};
}

std::vector<Ray> rays(const std::vector<Block>& blocks, std::array<float, 2> root, float mirror,
                      std::size_t feathers) {
  std::vector<std::pair<float, float>> points;
  float rmax = 0;
  for (const Block& b : blocks) {
    if (!(b.coverage >= 0.5f)) continue;
    points.push_back(polar({b.x, b.y}, root, mirror));
    rmax = std::max(rmax, points.back().second);
  }
  bool any = false;
  float lo = 0, hi = 0;
  for (const auto& [angle, radius] : points) {
    // Close to the root a small offset turns the angle a lot, so the inner tenth does not widen
    // the fan; those points can still give a ray its length.
    if (!(radius > 0.1f * rmax)) continue;
    lo = any ? std::min(lo, angle) : angle;
    hi = any ? std::max(hi, angle) : angle;
    any = true;
  }
  std::vector<Ray> out;
  if (!any) return out;
  const std::size_t f = std::max<std::size_t>(feathers, 1);
  const float w = (hi - lo) / static_cast<float>(f);
  for (std::size_t i = 0; i < f; ++i) {
    const float a0 = lo + static_cast<float>(i) * w;
    float length = 0;
    for (const auto& [angle, radius] : points) {
      // Both borders are inclusive. With all angles equal w is 0 and each sector still finds the
      // points, giving identical rays; an empty sector gives no ray, so fewer than feathers may
      // come back.
      if (angle >= a0 && angle <= a0 + w) length = std::max(length, radius);
    }
    if (length > 0) out.push_back({a0 + 0.5f * w, length});
  }
  return out;
}

namespace {

struct Placed {
  Vector position;
  Vector normal;
};

Placed place(const Surface& s, float px, float py, float side) {
  const float k = s.metres_per_pixel;
  const float dx = (px - s.root[0]) * s.mirror * k;
  const float dy = (py - s.root[1]) * k;
  const Vector position{s.anchor.x - s.sweep * std::max(dy, 0.0f) - s.bend * dx * dx, s.anchor.y - dy,
                        side * (s.anchor.z + dx)};
  // The normal holds the negated slopes of x over y and z: the sweep tilts it only below the root,
  // the bend by 2 * bend * dx, more the farther out.
  const float d = dy > 0 ? -s.sweep : 0.0f;
  const float nz = side * 2 * s.bend * dx;
  const float len = std::sqrt(1 + d * d + (2 * s.bend * dx) * (2 * s.bend * dx));
  return {position, Vector{1, d, nz} / len};
}

}  // namespace

Splat splat_of(const Block& block, const Surface& surface, float size, float side) {
  const Placed p = place(surface, block.x, block.y, side);
  const Rotor r = splats::math::rotor_between({1, 0, 0}, p.normal);
  // Reorders the rotor into x, y, z, w. A quaternion and its negative are the same rotation, so
  // the one with w >= 0 is chosen.
  std::array<float, 4> q{-r.yz, r.xz, -r.xy, r.scalar};
  if (q[3] < 0) {
    for (float& c : q) c = -c;
  }
  Splat s;
  s.rotation = q;
  s.position = p.position;
  s.scale = {0.001f, size, size};
  s.color = {block.color[0], block.color[1], block.color[2], block.coverage};
  return s;
}

std::vector<Vector> chain_points(const Ray& ray, std::size_t count, const Surface& surface, float side) {
  // At least two points, since n - 1 divides below. Point 0 is the root pixel, which place maps to
  // the anchor, where the side's root bone stands.
  const std::size_t n = std::max<std::size_t>(count, 2);
  std::vector<Vector> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) * ray.length / static_cast<float>(n - 1);
    const float px = surface.root[0] + surface.mirror * std::cos(ray.angle) * t;
    const float py = surface.root[1] + std::sin(ray.angle) * t;
    out.push_back(place(surface, px, py, side).position);
  }
  return out;
}

namespace {

WingError error(WingError::Kind kind) {
  WingError e;
  e.kind = kind;
  return e;
}

// Even-odd rule; a polygon of fewer than two distinct heights contains nothing.
bool contains(const std::vector<std::array<float, 2>>& outline, float cx, float cy) {
  bool in = false;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const auto& p0 = outline[i];
    const auto& p1 = outline[(i + 1) % outline.size()];
    // Strict on one end only, so a corner shared by two edges is not counted twice; level edges
    // drop out before the division by their height difference.
    if ((p0[1] > cy) == (p1[1] > cy)) continue;
    const float x = p0[0] + (cy - p0[1]) * (p1[0] - p0[0]) / (p1[1] - p0[1]);
    if (x > cx) in = !in;
  }
  return in;
}

}  // namespace

}  // namespace wing

datafile::Result<Part, WingError> wing_from_image(std::span<const uint8_t> rgba, std::size_t width,
                                                  std::size_t height, const WingPlacement& placement) {
  // Checked first, because the pixel loop indexes rgba by width and height without further tests.
  const auto bytes = drawing::rgba_bytes(width, height);
  if (!bytes || *bytes != rgba.size()) {
    WingError e = wing::error(WingError::Kind::ImageSize);
    e.width = width;
    e.height = height;
    e.expected = drawing::needed_bytes(width, height);
    e.got = rgba.size();
    return e;
  }
  const auto [left, top, right_given, bottom_given] = placement.region;
  // Only the far edges are clamped; a left or top beyond the image then fails the next test.
  const std::size_t right = std::min(right_given, width), bottom = std::min(bottom_given, height);
  if (left >= right || top >= bottom) return wing::error(WingError::Kind::Region);
  if (!(placement.span > 0)) return wing::error(WingError::Kind::Span);

  const std::size_t b = std::max<std::size_t>(placement.block_size, 1);
  const float half = static_cast<float>(b) * 0.5f;
  std::vector<wing::Block> blocks;
  // Compares the remaining rows with b before adding, so a huge block size cannot overflow y + b;
  // the last block may be shorter.
  for (std::size_t y = top; y < bottom; y = bottom - y > b ? y + b : bottom) {
    const std::size_t y_end = std::min(bottom - y, b) + y;
    for (std::size_t x = left; x < right; x = right - x > b ? x + b : right) {
      const std::size_t x_end = std::min(right - x, b) + x;
      const float cx = static_cast<float>(x) + half, cy = static_cast<float>(y) + half;
      if (!placement.outline.empty() && !wing::contains(placement.outline, cx, cy)) continue;
      float w = 0;
      std::array<float, 3> c{};
      for (std::size_t py = y; py < y_end; ++py) {
        for (std::size_t px = x; px < x_end; ++px) {
          const uint8_t* p = rgba.data() + (py * width + px) * 4;
          const auto [color, weight] = wing::ink({p[0], p[1], p[2], p[3]});
          w += weight;
          for (std::size_t ch = 0; ch < 3; ++ch) c[ch] = std::fma(color[ch], weight, c[ch]);
        }
      }
      // Divides by the pixels really read, so a block cut off at the border does not count as
      // fainter.
      const float n = static_cast<float>((y_end - y) * (x_end - x));
      const float coverage = w / n;
      // Also keeps the colour division below away from w = 0.
      if (!(coverage >= 0.08f)) continue;
      blocks.push_back({cx, cy, {c[0] / w, c[1] / w, c[2] / w}, coverage});
    }
  }
  if (blocks.empty()) return wing::error(WingError::Kind::NoFeathers);

  float lo = blocks[0].x, hi = blocks[0].x;
  for (const wing::Block& block : blocks) {
    lo = std::min(lo, block.x);
    hi = std::max(hi, block.x);
  }
  wing::Surface surface;
  surface.root = placement.root;
  surface.mirror = placement.mirrored ? -1.0f : 1.0f;
  // Centres lie half a block inside the inked area, so one block is added: centres 1 to 15 with b
  // 2 make 16 pixels, and a span of 1.6 gives 0.1 metres each.
  surface.metres_per_pixel = placement.span / (hi - lo + static_cast<float>(b));
  surface.anchor = placement.anchor;
  surface.sweep = placement.sweep;
  surface.bend = placement.bend;
  const float size = surface.metres_per_pixel * static_cast<float>(b) * 0.85f;

  Part part;
  part.name = "wings";
  for (const float side : {1.0f, -1.0f}) {
    for (const wing::Block& block : blocks) part.splats.push_back(wing::splat_of(block, surface, size, side));
  }
  // Rays are measured in pixels from the root, so one set serves both sides.
  const std::vector<wing::Ray> rays = wing::rays(blocks, placement.root, surface.mirror, placement.feathers);
  for (const auto& [letter, side] : {std::pair{'l', 1.0f}, std::pair{'r', -1.0f}}) {
    const std::string root_name = fmt::format("wing_root_{}", letter);
    Pose pose;
    pose.translation = {placement.anchor.x, placement.anchor.y, side * placement.anchor.z};
    part.bones.push_back({root_name, placement.parent, pose});
    for (std::size_t i = 0; i < rays.size(); ++i) {
      part.chains.push_back({fmt::format("wing_{}_{}", letter, i + 1), root_name,
                             wing::chain_points(rays[i], placement.points_per_chain, surface, side),
                             placement.springs});
    }
  }
  part.skin = PartSkin::chains(0.5f, 1.0f);
  return part;
}

}  // namespace dabframe
