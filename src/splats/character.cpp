/*
 * Colour grading for a figure's splats, the rest translations of its bones, and a height measure
 * that stray splats can't stretch. grade runs every splat through ColorGrade::apply and writes
 * back only the three colour channels.
 */
#include "splats/character.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"

namespace splats {

Rgb ColorGrade::apply(const Rgb& rgb) const {
  // The weighted luma is the grey that saturation pulls towards: (0.2, 0.5, 0.8) gives 0.45788,
  // which all channels become at saturation 0.
  const float m = std::fma(rgb[2], 0.0722f, std::fma(rgb[0], 0.2126f, 0.7152f * rgb[1]));
  Rgb out{};
  for (int c = 0; c < 3; ++c) {
    const float c1 = std::fma(rgb[c] - m, saturation, m);
    const float c2 = std::fma(c1 - 0.5f, contrast, 0.5f);
    const float c3 = (c2 + brightness) * gain[c];
    float v = c3 < 0.0f ? 0.0f : c3;
    v = v > 1.0f ? 1.0f : v;
    out[c] = v;
  }
  return out;
}

std::vector<Vector> Character::rest_positions() const {
  std::vector<Vector> out;
  out.reserve(skeleton.size());
  for (const Bone& bone : skeleton.bones()) out.push_back(bone.rest.translation);
  return out;
}

void Character::grade(const ColorGrade& g) {
  for (Splat& s : splats) {
    const Rgb rgb = g.apply({s.color[0], s.color[1], s.color[2]});
    s.color[0] = rgb[0];
    s.color[1] = rgb[1];
    s.color[2] = rgb[2];
  }
}

Extent vertical_extent(std::span<const Splat> splats) {
  std::vector<float> ys;
  ys.reserve(splats.size());
  for (const Splat& s : splats) ys.push_back(s.position.y);
  std::stable_sort(ys.begin(), ys.end(), common::total_less<float>);
  const std::size_t n = ys.size();
  // The count cut from each end: 1000 splats give 5, so ys[5] and ys[994] bound the range.
  const std::size_t i = common::saturating_cast<std::size_t>(static_cast<float>(n) * 0.005f);
  const float low = ys[i];
  const float high = ys[n - 1 - i];
  return {std::max(high - low, 0.1f), low};
}

}  // namespace splats
