/*
 * Draws a rider's head by projecting splats to 2D Gaussian discs and blending them onto a square
 * float canvas. `frame` places a window around the "head" joint of the bind pose and has `project`
 * turn the splats into discs sorted back to front. `paint_cost` and `render` both start from those
 * discs and count the pixels of their boxes through `box_of`. `paint` walks the same boxes, so the
 * count bounds its work, and `render` begins painting only once the count is within the budget.
 */
#include "rider/portrait.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace rider::portrait {
namespace {

// Framing, as shares of the rider's height.
constexpr float kWindowShare = 0.3f;
constexpr float kCentreAboveHead = 0.08f;
// Added to each disc's variance along x and y, in square pixels, so that no disc is thinner
// than about a pixel.
constexpr float kBlur = 0.3f;
constexpr float kMinDeterminant = 1e-9f;
// The exponent is half the squared distance in standard deviations: 0.5 * 3 * 3 = 4.5, where the
// weight has fallen to about 0.011.
constexpr float kMaxExponent = 4.5f;  // 3 standard deviations
constexpr float kMinAlpha = 1.0f / 255;

struct Disc {
  float x = 0, y = 0;  // pixels, y downward
  float depth = 0;     // toward the viewer
  // The symmetric covariance in square pixels; `xy` stands for both off-diagonal entries.
  float xx = 0, xy = 0, yy = 0;
  std::array<float, 3> color{};
  float opacity = 0;
};

// Takes a quaternion as x, y, z, w and normalises it first. The floor on the length avoids
// dividing by zero, and an all-zero quaternion comes out as the identity.
Rows rotation_rows(const std::array<float, 4>& rotation) {
  const float length = std::max(std::sqrt(rotation[0] * rotation[0] + rotation[1] * rotation[1] +
                                          rotation[2] * rotation[2] + rotation[3] * rotation[3]),
                                1e-8f);
  const float x = rotation[0] / length, y = rotation[1] / length, z = rotation[2] / length,
              w = rotation[3] / length;
  return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
           {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
           {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

// Floats ordered as the total order: negative NaN, negatives, -0, 0, positives, NaN.
int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<int32_t>(f);
  // A negative float gets the mask 0x7fffffff, which reverses the order of its magnitudes; others
  // get 0. So -0 becomes -1, just below the 0 of positive zero.
  return bits ^ static_cast<int32_t>(static_cast<uint32_t>(bits >> 31) >> 1);
}

// The viewer looks from +x toward -x: model -z runs to the right and -y downward, so the
// image covariance keeps the sign of the model's yz entry.
std::vector<Disc> project(const std::vector<splats::Splat>& splats, float left, float top, float scale) {
  std::vector<Disc> discs;
  discs.reserve(splats.size());
  const float scale2 = scale * scale;
  for (const splats::Splat& s : splats) {
    const Rows rows = rotation_rows(s.rotation);
    const std::array<float, 3> scales{s.scale.x, s.scale.y, s.scale.z};
    Disc d;
    // The window's left edge has the largest z, so x in the image grows as z falls.
    d.x = (left - s.position.z) * scale;
    d.y = (top - s.position.y) * scale;
    d.depth = s.position.x;
    // Index 2 is the model's z, which runs along image x, and index 1 its y. Variances grow with
    // the square of the scale.
    d.xx = covariance_entry(rows, scales, 2, 2) * scale2 + kBlur;
    d.xy = covariance_entry(rows, scales, 1, 2) * scale2;
    d.yy = covariance_entry(rows, scales, 1, 1) * scale2 + kBlur;
    d.color = {s.color[0], s.color[1], s.color[2]};
    d.opacity = s.color[3];
    discs.push_back(d);
  }
  // Equal depths keep the order of the splats, so the later one is painted on top. Comparing
  // integer keys keeps the ordering valid for a NaN depth, which a plain `<` on floats would not.
  std::stable_sort(discs.begin(), discs.end(), [](const Disc& a, const Disc& b) {
    return total_order_key(a.depth) < total_order_key(b.depth);
  });
  return discs;
}

// The inclusive pixel range a disc's box covers along one axis, or none.
std::optional<std::array<uint32_t, 2>> box_range(float centre, float r, uint32_t n) {
  // With n = 64, centre 10 and r 3 give 7..13. A disc beyond the right edge has lo > hi and gets
  // none; one beyond the left edge gets 0..0, which the exponent test in `paint` then rejects. The
  // value comes first in std::max so that a NaN survives to the test below.
  const float lo = std::max(std::floor(centre - r), 0.0f);
  const float hi = std::max(std::min(std::ceil(centre + r), static_cast<float>(n - 1)), 0.0f);
  if (!(lo <= hi)) return std::nullopt;  // also NaN
  return std::array<uint32_t, 2>{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)};
}

struct Box {
  std::array<uint32_t, 2> columns{}, rows{};
  // Both ends are inclusive, so 7..13 counts as 7.
  uint64_t pixels() const { return uint64_t{columns[1] - columns[0] + 1} * (rows[1] - rows[0] + 1); }
};

// The pixels a disc may paint, or none.
std::optional<Box> box_of(const Disc& d, uint32_t n) {
  const float det = std::fma(d.xx, d.yy, -(d.xy * d.xy));
  // `paint` divides by the determinant, so a nearly flat disc is dropped here; the negated test
  // drops NaN as well.
  if (!(det > kMinDeterminant)) return std::nullopt;
  // The larger variance serves both axes, so the box holds the whole ellipse out to 3 standard
  // deviations however it is tilted.
  const float r = 3 * std::sqrt(std::max(d.xx, d.yy));
  const auto columns = box_range(d.x, r, n);
  const auto rows = box_range(d.y, r, n);
  if (!columns || !rows) return std::nullopt;
  return Box{*columns, *rows};
}

void paint(const Disc& d, uint32_t n, std::vector<std::array<float, 4>>& canvas) {
  const std::optional<Box> box = box_of(d, n);
  if (!box) return;
  const float det = std::fma(d.xx, d.yy, -(d.xy * d.xy));
  const auto& columns = box->columns;
  for (uint32_t w = box->rows[0]; w <= box->rows[1]; ++w) {
    const float dy = static_cast<float>(w) + 0.5f - d.y;
    for (uint32_t c = columns[0]; c <= columns[1]; ++c) {
      const float dx = static_cast<float>(c) + 0.5f - d.x;
      // Half of the offset times the inverse covariance times the offset, with the 2x2 inverse
      // written out over `det`.
      const float e = 0.5f * (d.yy * dx * dx - 2 * d.xy * dx * dy + d.xx * dy * dy) / det;
      if (e > kMaxExponent) continue;
      const float alpha = std::clamp(std::exp(-e) * d.opacity, 0.0f, 1.0f);
      if (alpha < kMinAlpha) continue;
      std::array<float, 4>& p = canvas[static_cast<std::size_t>(w) * n + c];
      const float keep = 1 - alpha;
      // The canvas holds colour already multiplied by coverage. Colour 0.2 at alpha 0.5 on an
      // empty pixel stores 0.1 with coverage 0.5, and `render` divides it back to 0.2, byte 51.
      for (int k = 0; k < 3; ++k) p[k] = p[k] * keep + d.color[k] * alpha;
      p[3] = p[3] * keep + alpha;
    }
  }
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255)); }

}  // namespace

// Sums over the splat's own axes, whose variances are the squared scales.
float covariance_entry(const Rows& rows, const std::array<float, 3>& scales, std::size_t i, std::size_t j) {
  if (i > 2 || j > 2) return 0;
  float sum = 0;
  for (std::size_t k = 0; k < 3; ++k) sum += rows[i][k] * rows[j][k] * (scales[k] * scales[k]);
  return sum;
}

namespace {

struct Framed {
  std::vector<Disc> discs;  // back to front
  uint32_t n = 0;
};

std::optional<Framed> frame(const splats::Character& character, const splats::Skeleton& skeleton, float height,
                            uint32_t size) {
  const std::optional<std::size_t> head = skeleton.index_of("head");
  if (!head) return std::nullopt;
  const std::vector<splats::Pose> bind = skeleton.bind_poses();
  if (*head >= bind.size()) return std::nullopt;
  const float hy = bind[*head].translation.y;
  const float hz = bind[*head].translation.z;

  const float window = kWindowShare * height;
  // For a height of 2 the window is 0.6 wide and centred 0.16 above the joint, so its top lies
  // 0.46 above it. `height` must be positive, because the scale below divides by the window.
  const float top = hy + kCentreAboveHead * height + 0.5f * window;
  const float left = hz + 0.5f * window;
  const uint32_t n = std::clamp(size, kMinSize, kMaxSize);
  const float scale = static_cast<float>(n) / window;
  return Framed{project(character.splats, left, top, scale), n};
}

// Overlapping boxes are counted once per disc, as `paint` visits them.
uint64_t box_pixels(const Framed& framed) {
  uint64_t pixels = 0;
  for (const Disc& d : framed.discs) {
    if (const std::optional<Box> box = box_of(d, framed.n)) pixels += box->pixels();
  }
  return pixels;
}

}  // namespace

// A disc whose box covers the whole image costs 1, so 40 such discs cost 40 whatever the size.
std::optional<double> paint_cost(const splats::Character& character, const splats::Skeleton& skeleton,
                                 float height, uint32_t size) {
  const std::optional<Framed> framed = frame(character, skeleton, height, size);
  if (!framed) return std::nullopt;
  return static_cast<double>(box_pixels(*framed)) / (static_cast<double>(framed->n) * framed->n);
}

std::optional<PortraitImage> render(const splats::Character& character, const splats::Skeleton& skeleton,
                                    float height, uint32_t size) {
  const std::optional<Framed> framed = frame(character, skeleton, height, size);
  if (!framed) return std::nullopt;
  const uint32_t n = framed->n;
  // Counted before a pixel is painted, so that no rider holds up its caller.
  if (static_cast<double>(box_pixels(*framed)) > kPaintBudget * n * n) return std::nullopt;
  std::vector<std::array<float, 4>> canvas(static_cast<std::size_t>(n) * n, {0, 0, 0, 0});
  for (const Disc& d : framed->discs) paint(d, n, canvas);

  PortraitImage image;
  image.width = n;
  image.height = n;
  image.pixels.resize(canvas.size() * 4);
  for (std::size_t i = 0; i < canvas.size(); ++i) {
    const std::array<float, 4>& p = canvas[i];
    // A pixel with no coverage stays black, which avoids dividing by zero.
    for (int k = 0; k < 3; ++k) image.pixels[i * 4 + k] = p[3] > 0 ? to_byte(p[k] / p[3]) : 0;
    image.pixels[i * 4 + 3] = to_byte(p[3]);
  }
  return image;
}

}  // namespace rider::portrait
