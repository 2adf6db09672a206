/*
 * Turns multi-stop gradients into 256x1 textures and caches them across frames. A lookup first
 * tries the previous frame's map, then the current one, and rasterizes and uploads a row only when
 * both miss. A hit in the previous map moves the entry to the current one, so a gradient sits in
 * at most one map and whatever is left behind at release time went unused.
 */
#include "canvas/gradient.h"

#include <algorithm>
#include <cmath>

#include "canvas/image.h"
#include "canvas/renderer.h"
#include "common/numeric.h"

namespace canvas {

namespace {

// Premultiplied bytes of a colour whose alpha already holds the gradient's factor.
void put_texel(GradientRow& row, size_t i, float r, float g, float b, float a) {
  const auto byte = [](float v) {
    return common::saturating_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  row[i * 4 + 0] = byte(r * a * 255.0f);
  row[i * 4 + 1] = byte(g * a * 255.0f);
  row[i * 4 + 2] = byte(b * a * 255.0f);
  row[i * 4 + 3] = byte(a * 255.0f);
}

void put_color(GradientRow& row, size_t i, const Color& c) { put_texel(row, i, c.r, c.g, c.b, c.a); }

// An offset of 0.25 gives texel 64, and 1.0 gives 256, one past the row, which is why the loops
// also test against 256.
size_t texel_at(float offset) { return common::saturating_cast<size_t>(std::floor(offset * 256.0f)); }

}  // namespace

GradientRow linear_gradient_stops(const MultiStopGradient& gradient) {
  GradientRow row{};
  const std::vector<GradientStop> empty;
  const std::vector<GradientStop>& stops = gradient.stops ? *gradient.stops : empty;
  const float alpha = gradient.alpha;
  if (stops.empty()) {
    for (size_t i = 0; i < 256; ++i) put_texel(row, i, 0.0f, 0.0f, 0.0f, alpha);
    return row;
  }
  const auto with_alpha = [&](Color c) {
    c.a *= alpha;
    return c;
  };
  const GradientStop& first = stops.front();
  if (first.offset > 0.0f) {
    const size_t end = texel_at(std::min(first.offset, 1.0f));
    const Color c = with_alpha(first.color);
    for (size_t i = 0; i < end && i < 256; ++i) put_color(row, i, c);
  }
  for (const auto& [s0, s1] : gradient.pairs()) {
    // A pair that straddles the end is not blended: the colour of its first stop is held flat up
    // to the last texel.
    if (s0.offset < 1.0f && s1.offset > 1.0f) {
      for (size_t i = texel_at(std::max(s0.offset, 0.0f)); i < 256; ++i) put_color(row, i, s0.color);
    } else {
      const size_t from = texel_at(std::clamp(s0.offset, 0.0f, 1.0f));
      const size_t to = texel_at(std::clamp(s1.offset, 0.0f, 1.0f));
      // Equal or descending offsets write nothing; 0.75 followed by 0.25 gives from 192 and to 64.
      if (from < to) {
        const size_t n = to - from;
        const Color& c0 = s0.color;
        const Color& c1 = s1.color;
        for (size_t i = 0; i < n && from + i < 256; ++i) {
          // t starts at 0 and stays below 1. For stops at 0.25 and 0.75, n is 128, so texel 128
          // has t = 0.5 and texel 191 has 127/128.
          const float t = static_cast<float>(i) / static_cast<float>(n);
          put_texel(row, from + i, c0.r + (c1.r - c0.r) * t, c0.g + (c1.g - c0.g) * t,
                    c0.b + (c1.b - c0.b) * t, c0.a + (c1.a - c0.a) * t);
        }
      }
    }
    if (s0.offset > 1.0f) break;
  }
  return row;
}

Result<ImageId> GradientStore::lookup_or_add(const MultiStopGradient& gradient,
                                             ImageStore& images, Renderer& renderer) {
  if (auto it = prev_frame_.find(gradient); it != prev_frame_.end()) {
    // The id is copied out first because erasing the entry invalidates the iterator.
    const ImageId id = it->second;
    prev_frame_.erase(it);
    this_frame_.emplace(gradient, id);
    return id;
  }
  if (auto it = this_frame_.find(gradient); it != this_frame_.end()) return it->second;

  Result<ImageId> id = images.alloc(
      renderer, ImageInfo{256, 1, ImageFlags::REPEAT_Y, PixelFormat::Rgba8});
  if (!id) return id;
  const GradientRow row = linear_gradient_stops(gradient);
  const ImageSource source = ImageSource::packed(PixelFormat::Rgba8, row, 256, 1).value();
  if (Status s = images.update(renderer, id.value(), source, 0, 0); !s) return s.error();
  this_frame_.emplace(gradient, id.value());
  return id;
}

void GradientStore::release_old_gradients(ImageStore& images, Renderer& renderer) {
  for (const auto& [gradient, id] : prev_frame_) images.remove(renderer, id);
  prev_frame_ = std::move(this_frame_);
  // A moved-from map has unspecified contents, so it is cleared before the next frame fills it.
  this_frame_.clear();
}

}  // namespace canvas
