/*
 * Orders and compares gradients, reads their colours and fades paints. Both operators of a type
 * rest on one three-way compare, so equality and order cannot disagree. A multi-stop gradient
 * holds its stops in a shared constant list; fading changes only the factor beside it, and pairs()
 * applies that factor later to copies of the stops.
 */
#include "canvas/paint.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "common/numeric.h"

namespace canvas {

namespace {

// -1, 0 or 1 by the IEEE total order of f32.
int compare_total(float a, float b) {
  // The integer keys give every bit pattern a place: -0 sorts below +0, and a NaN equals itself,
  // which plain float comparison would not give and sorted containers need.
  const int32_t ka = common::total_order_key(a), kb = common::total_order_key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int compare(const GradientStop& a, const GradientStop& b) {
  // Listed from most to least significant; the first field that differs decides.
  for (auto [x, y] : {std::pair{a.offset, b.offset}, std::pair{a.color.r, b.color.r},
                      std::pair{a.color.g, b.color.g}, std::pair{a.color.b, b.color.b},
                      std::pair{a.color.a, b.color.a}}) {
    if (int c = compare_total(x, y)) return c;
  }
  return 0;
}

// A null list counts as empty. Two gradients sharing one list skip the walk and differ by alpha
// alone.
int compare(const MultiStopGradient& a, const MultiStopGradient& b) {
  static const std::vector<GradientStop> none;
  const std::vector<GradientStop>& sa = a.stops ? *a.stops : none;
  const std::vector<GradientStop>& sb = b.stops ? *b.stops : none;
  if (&sa != &sb) {
    const size_t n = std::min(sa.size(), sb.size());
    for (size_t i = 0; i < n; ++i)
      if (int c = compare(sa[i], sb[i])) return c;
    // The common part is equal here, so the shorter list sorts first: one stop comes before the
    // same stop followed by another.
    if (sa.size() != sb.size()) return sa.size() < sb.size() ? -1 : 1;
  }
  return compare_total(a.alpha, b.alpha);
}

void scale_alpha(Color& c, float factor) { c.a *= factor; }

}  // namespace

bool operator<(const GradientStop& a, const GradientStop& b) { return compare(a, b) < 0; }
bool operator==(const GradientStop& a, const GradientStop& b) { return compare(a, b) == 0; }
bool operator<(const MultiStopGradient& a, const MultiStopGradient& b) { return compare(a, b) < 0; }
bool operator==(const MultiStopGradient& a, const MultiStopGradient& b) { return compare(a, b) == 0; }

MultiStopGradient MultiStopGradient::make(std::vector<GradientStop> stops, float alpha) {
  return MultiStopGradient{std::make_shared<const std::vector<GradientStop>>(std::move(stops)), alpha};
}

// Three stops give two pairs; a null list or a single stop gives none. A stop alpha of 0.8 with a
// factor of 0.5 comes out as 0.4.
std::vector<std::pair<GradientStop, GradientStop>> MultiStopGradient::pairs() const {
  std::vector<std::pair<GradientStop, GradientStop>> out;
  if (!stops || stops->size() < 2) return out;
  out.reserve(stops->size() - 1);
  for (size_t i = 0; i + 1 < stops->size(); ++i) {
    GradientStop s0 = (*stops)[i], s1 = (*stops)[i + 1];
    scale_alpha(s0.color, alpha);
    scale_alpha(s1.color, alpha);
    out.emplace_back(s0, s1);
  }
  return out;
}

const GradientColors* PaintFlavor::gradient_colors() const {
  return std::visit(
      [](const auto& f) -> const GradientColors* {
        // Picks out the gradients by their colors member, so a new flavor with such a member is
        // covered unchanged. The pointer leads into this object's variant and lasts only until the
        // flavor is replaced.
        if constexpr (requires { f.colors; }) return &f.colors;
        else return nullptr;
      },
      value);
}

const MultiStopGradient* PaintFlavor::multi_stop() const {
  const GradientColors* colors = gradient_colors();
  return colors ? std::get_if<MultiStopGradient>(colors) : nullptr;
}

// Repeated calls compound: 0.5 twice leaves a quarter. Nothing is clamped.
void PaintFlavor::multiply_alpha(float factor) {
  std::visit(
      [factor](auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, Color>) {
          scale_alpha(f.color, factor);
        } else if constexpr (std::is_same_v<F, Image>) {
          scale_alpha(f.tint, factor);
        } else if (auto* two = std::get_if<TwoStop>(&f.colors)) {
          scale_alpha(two->start_color, factor);
          scale_alpha(two->end_color, factor);
        } else {
          // Other paints may share the stops, so only this copy's factor changes.
          std::get<MultiStopGradient>(f.colors).alpha *= factor;
        }
      },
      value);
}

Paint Paint::linear_gradient(Position start, Position end, canvas::Color start_color,
                             canvas::Color end_color) {
  return Paint{PaintFlavor::LinearGradient{TwoStop{start_color, end_color}, start, end}, true};
}

Paint Paint::image_tint(ImageId id, Position origin, Vector size, float angle,
                        canvas::Color tint) {
  // The axes are the rotated sides of the image, at right angles to each other. A size of (2, 3)
  // turned by a quarter gives about (0, 2) and (-3, 0).
  const float cs = std::cos(angle), sn = std::sin(angle);
  return Paint{PaintFlavor::Image{id, origin, {size.x * cs, size.x * sn}, {-size.y * sn, size.y * cs}, tint},
               true};
}

}  // namespace canvas
