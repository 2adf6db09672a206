/*
 * Paints a picture onto the splats of a character, looking along x. paint_from_image resolves the
 * bone names, makes a premultiplied and optionally blurred Mask from the picture, and lets
 * surface_layer sort the selected splats into a front layer and those beneath it. It then builds a
 * new character in which surface splats are blended toward the picture, after being split into
 * smaller children where asked, and splats beneath may be faded. The layer flags use the same
 * indices as the source splats, and the mask stays unchanged once made. Failures come back as
 * PaintError values from checks in a fixed order.
 */
#include "authoring/paint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "authoring/drawing.h"
#include "common/numeric.h"

namespace dabframe {

std::string PaintError::message() const {
  switch (kind) {
    case Kind::MissingBone: return fmt::format("the base has no bone {}", name);
    case Kind::ImageSize: return drawing::size_message(width, height, expected, got);
    case Kind::NoArea: return "the image or the face box has no area";
    case Kind::ZeroDensify: return "densify must be at least 1";
    case Kind::DensifyTooLarge: return fmt::format("densify must be at most {}, got {}", paint::max_densify, got);
    case Kind::BlurTooWide:
      return fmt::format("the blur reaches {} pixels, at most {} are allowed", got, paint::max_blur_radius);
    case Kind::NothingSelected: return fmt::format("no splat of {} lies in the box", name);
    case Kind::NothingPainted: return "the drawing covers no splat of the surface layer";
  }
  return {};
}

namespace {

PaintError error(PaintError::Kind kind) {
  PaintError e;
  e.kind = kind;
  return e;
}

// Marks a grid cell that holds no splat; any finite x is greater.
constexpr float low = -std::numeric_limits<float>::infinity();

}  // namespace

BoneSelection BoneSelection::parse(std::string_view text) {
  if (text == "all") return every();
  BoneSelection out;
  std::size_t start = 0;
  // Empty items are skipped and spaces are kept: "a,,b" gives a and b. Empty text gives no names,
  // which selects no splat.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    if (comma > start) out.names.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

PaintResult<std::optional<std::vector<uint16_t>>> BoneSelection::resolve(const Skeleton& skeleton) const {
  // An empty optional means no bone filter at all, unlike an empty list, which matches nothing.
  if (all) return std::optional<std::vector<uint16_t>>{};
  std::vector<uint16_t> out;
  for (const std::string& name : names) {
    const auto index = skeleton.index_of(name);
    // Influences store bones in 16 bits, so an index that does not fit is reported as missing.
    if (!index || *index > 0xffff) {
      PaintError e = error(PaintError::Kind::MissingBone);
      e.name = name;
      return e;
    }
    out.push_back(static_cast<uint16_t>(*index));
  }
  return std::optional<std::vector<uint16_t>>{std::move(out)};
}

namespace paint {

// Picks the bone of the heaviest positive slot, with ties going to the later one: weights 0.5,
// 0.5, 0, 0 choose slot 1. Without a positive weight there is no bone.
std::optional<uint16_t> dominant_bone(const Influences& influences) {
  std::optional<std::size_t> best;
  for (std::size_t s = 0; s < 4; ++s) {
    const float w = influences.weights[s];
    if (w > 0 && (!best || w >= influences.weights[*best])) best = s;
  }
  if (!best) return std::nullopt;
  return influences.bones[*best];
}

namespace {

// ceil(3 sigma) as a 32-bit integer, saturating.
int32_t kernel_radius(float sigma) { return common::saturating_cast<int32_t>(std::ceil(3 * sigma)); }

}  // namespace

std::vector<float> kernel(float sigma) {
  // The negated test also catches NaN. A single tap of 1 leaves a line unchanged.
  if (!(sigma >= 0.05f)) return {1.0f};
  const int32_t r = kernel_radius(sigma);
  std::vector<float> taps;
  taps.reserve(static_cast<std::size_t>(r) * 2 + 1);
  float sum = 0;
  // The 64-bit counter can step past r even when r has saturated at the 32-bit maximum. Sigma 1
  // gives r 3 and seven taps.
  for (int64_t i = -r; i <= r; ++i) {
    const float x = static_cast<float>(i);
    taps.push_back(std::exp(-(x * x) / (2 * sigma * sigma)));
    sum += taps.back();
  }
  // The taps must add up to 1, or the blur would brighten or darken the inside of the picture.
  for (float& t : taps) t /= sum;
  return taps;
}

std::vector<Rgba> convolve(const std::vector<Rgba>& line, const std::vector<float>& kernel) {
  const auto n = static_cast<int64_t>(line.size());
  const auto c = static_cast<int64_t>(kernel.size() / 2);
  std::vector<Rgba> out(line.size(), Rgba{});
  for (int64_t i = 0; i < n; ++i) {
    Rgba acc{};
    // The tap range is trimmed to the line, so everything outside counts as transparent black and
    // edges fade. With three pixels and three taps, pixel 0 uses taps 1 and 2, which read pixels 0
    // and 1.
    const int64_t k0 = std::max<int64_t>(0, c - i);
    const int64_t k1 = std::min<int64_t>(static_cast<int64_t>(kernel.size()), n - i + c);
    for (int64_t k = k0; k < k1; ++k) {
      const Rgba& p = line[static_cast<std::size_t>(i + k - c)];
      const float t = kernel[static_cast<std::size_t>(k)];
      for (std::size_t ch = 0; ch < 4; ++ch) acc[ch] = std::fma(t, p[ch], acc[ch]);
    }
    out[static_cast<std::size_t>(i)] = acc;
  }
  return out;
}

// Checks the byte count first, then the area, then the blur width, and touches pixel data only
// after all three hold. Pixel size and origin are kept in z, y order.
PaintResult<Mask> Mask::make(const RgbaImage& image, const Bounds& region, float feather) {
  const auto bytes = drawing::rgba_bytes(image.width, image.height);
  if (!bytes || *bytes != image.rgba.size()) {
    PaintError e = error(PaintError::Kind::ImageSize);
    e.width = image.width;
    e.height = image.height;
    e.expected = drawing::needed_bytes(image.width, image.height);
    e.got = image.rgba.size();
    return e;
  }
  Mask mask;
  mask.width = image.width;
  mask.height = image.height;
  mask.pixel_size = {(region.max.z - region.min.z) / static_cast<float>(image.width),
                     (region.max.y - region.min.y) / static_cast<float>(image.height)};
  const auto positive = [](float v) { return std::isfinite(v) && v > 0; };
  if (image.width == 0 || image.height == 0 || !positive(mask.pixel_size[0]) || !positive(mask.pixel_size[1])) {
    return error(PaintError::Kind::NoArea);
  }
  const bool blur = feather > 0;
  // The feather is a length in the region's units. Each axis gets its own sigma in pixels, since
  // pixels need not be square: feather 0.1 over pixels of 0.05 gives sigma 2 and a reach of 6.
  const float sigma_z = feather / mask.pixel_size[0], sigma_y = feather / mask.pixel_size[1];
  if (blur) {
    for (const float sigma : {sigma_z, sigma_y}) {
      // A sigma below 0.05 uses the single tap, so its radius does not matter.
      if (sigma >= 0.05f && kernel_radius(sigma) > static_cast<int32_t>(max_blur_radius)) {
        PaintError e = error(PaintError::Kind::BlurTooWide);
        e.got = static_cast<std::size_t>(kernel_radius(sigma));
        return e;
      }
    }
  }
  const std::size_t w = image.width, h = image.height;
  mask.pixels.resize(w * h);
  for (std::size_t k = 0; k < w * h; ++k) {
    const uint8_t* p = image.rgba.data() + k * 4;
    const float a = p[3] / 255.0f;
    // Colour is multiplied by alpha so that the blur and the sampling weigh each pixel by its
    // opacity. The colour stored under a fully transparent pixel then cannot bleed into its
    // neighbours.
    mask.pixels[k] = {p[0] / 255.0f * a, p[1] / 255.0f * a, p[2] / 255.0f * a, a};
  }
  if (blur) {
    // A Gaussian splits into a pass over rows and one over columns, which costs far less than a
    // full two-dimensional kernel.
    const std::vector<float> row_kernel = kernel(sigma_z);
    std::vector<Rgba> line(w);
    for (std::size_t r = 0; r < h; ++r) {
      std::copy_n(mask.pixels.begin() + static_cast<std::ptrdiff_t>(r * w), w, line.begin());
      const std::vector<Rgba> out = convolve(line, row_kernel);
      std::copy(out.begin(), out.end(), mask.pixels.begin() + static_cast<std::ptrdiff_t>(r * w));
    }
    const std::vector<float> column_kernel = kernel(sigma_y);
    // The same buffer now holds a column, so its length changes from w to h.
    line.resize(h);
    for (std::size_t c = 0; c < w; ++c) {
      for (std::size_t r = 0; r < h; ++r) line[r] = mask.pixels[r * w + c];
      const std::vector<Rgba> out = convolve(line, column_kernel);
      for (std::size_t r = 0; r < h; ++r) mask.pixels[r * w + c] = out[r];
    }
  }
  mask.origin = {region.max.z, region.max.y};
  return mask;
}

std::optional<std::pair<std::array<float, 3>, float>> Mask::sample(float y, float z) const {
  // The half shifts pixel centres onto whole numbers. With origin 2 and pixel size 1, z 1.5 gives
  // u 0, exactly column 0, and z 1 gives 0.5, midway between columns 0 and 1.
  const float u = (origin[0] - z) / pixel_size[0] - 0.5f;
  const float v = (origin[1] - y) / pixel_size[1] - 0.5f;
  const auto c0 = common::saturating_cast<int64_t>(std::floor(u));
  const auto r0 = common::saturating_cast<int64_t>(std::floor(v));
  const float fu = u - static_cast<float>(c0), fv = v - static_cast<float>(r0);
  Rgba acc{};
  const auto add = [&](int64_t c, int64_t r, float weight) {
    // Neighbours outside the picture add nothing, so coverage falls to half at the border and to
    // zero half a pixel beyond it.
    if (c < 0 || r < 0 || static_cast<uint64_t>(c) >= width || static_cast<uint64_t>(r) >= height) return;
    const Rgba& p = pixels[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)];
    for (std::size_t ch = 0; ch < 4; ++ch) acc[ch] = std::fma(p[ch], weight, acc[ch]);
  };
  // c0 + 1 and r0 + 1 cannot overflow usefully: at the largest value they lie outside anyway.
  const int64_t c1 = c0 == std::numeric_limits<int64_t>::max() ? c0 : c0 + 1;
  const int64_t r1 = r0 == std::numeric_limits<int64_t>::max() ? r0 : r0 + 1;
  add(c0, r0, (1 - fu) * (1 - fv));
  add(c1, r0, fu * (1 - fv));
  add(c0, r1, (1 - fu) * fv);
  add(c1, r1, fu * fv);
  // No value means no coverage here. Otherwise dividing by the alpha turns the premultiplied sum
  // back into plain colour, and the alpha is returned as the coverage.
  if (!(acc[3] > 0)) return std::nullopt;
  return std::pair{std::array<float, 3>{acc[0] / acc[3], acc[1] / acc[3], acc[2] / acc[3]}, acc[3]};
}

// Averages colour weighted by alpha. One opaque red pixel and one blue pixel at half alpha sum to
// red 1, blue 0.5 and alpha 1.5, which gives about 0.67 red and 0.33 blue.
std::optional<std::array<float, 3>> Mask::mean_color() const {
  Rgba sum{};
  for (const Rgba& p : pixels) {
    for (std::size_t ch = 0; ch < 4; ++ch) sum[ch] += p[ch];
  }
  if (!(sum[3] > 0)) return std::nullopt;
  return std::array<float, 3>{sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3]};
}

std::vector<uint8_t> Mask::rgba() const {
  std::vector<uint8_t> out;
  out.reserve(pixels.size() * 4);
  const auto byte = [](float v) {
    const float x = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f);
    return static_cast<uint8_t>(std::clamp(x, 0.0f, 255.0f));
  };
  for (const Rgba& p : pixels) {
    Rgba straight{};
    // Undoes the premultiplication. A pixel with alpha 0 has no colour to recover and becomes four
    // zero bytes.
    if (p[3] > 0) straight = {p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]};
    for (const float v : straight) out.push_back(byte(v));
  }
  return out;
}

// Takes {column, row} and gives the index into heights, or nothing outside the grid, so front()
// can ask for neighbours without checking them.
std::optional<std::size_t> Surface::slot(std::array<int64_t, 2> cell) const {
  const auto [c, r] = cell;
  if (c < 0 || r < 0 || static_cast<uint64_t>(c) >= columns || static_cast<uint64_t>(r) >= rows) return std::nullopt;
  return static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * columns;
}

// Gives the largest x in the 3 x 3 block of cells around the point, or low if those cells are
// empty. Looking at neighbours keeps the result from depending on where a cell border happens to
// fall.
float Surface::front(float y, float z) const {
  // Clamping just past the grid keeps the neighbours' arithmetic in range and finds the
  // same cells.
  const auto limit = [](float v, std::size_t count) {
    const auto i = common::saturating_cast<int64_t>(std::floor(v));
    // At -2 and count + 1 even the nearest neighbours, -1 and count, are still outside the grid.
    return std::clamp<int64_t>(i, -2, static_cast<int64_t>(count) + 1);
  };
  const int64_t c = limit((z - origin[1]) / cell, columns);
  const int64_t r = limit((y - origin[0]) / cell, rows);
  float best = low;
  for (int64_t dr = -1; dr <= 1; ++dr) {
    for (int64_t dc = -1; dc <= 1; ++dc) {
      const auto s = slot({c + dc, r + dr});
      if (s && heights[*s] > best) best = heights[*s];
    }
  }
  return best;
}

namespace {

// The box is half open on all three axes, so boxes that share a face never both claim a point. NaN
// is outside.
bool inside(const Bounds& b, const splats::Vector& p) {
  return b.min.x <= p.x && p.x < b.max.x && b.min.y <= p.y && p.y < b.max.y && b.min.z <= p.z && p.z < b.max.z;
}

// At least one cell, so the clamp in cell_of has a valid range, and at most max_cells, which
// bounds the memory of the grid.
std::size_t cells_along(float extent) {
  const auto n = common::saturating_cast<std::size_t>(std::ceil(extent / cell));
  return std::clamp<std::size_t>(n, 1, max_cells);
}

// The result is kept inside the grid, which lets surface_layer dereference slot() without testing
// it.
int64_t cell_of(float v, float origin, std::size_t count) {
  const auto i = common::saturating_cast<int64_t>(std::floor((v - origin) / cell));
  return std::clamp<int64_t>(i, 0, static_cast<int64_t>(count) - 1);
}

// The rotation quaternion (x, y, z, w) applied to v.
splats::Vector turn(const std::array<float, 4>& q, const splats::Vector& v) {
  const splats::Vector u{q[0], q[1], q[2]};
  // This form needs no matrix but holds for unit quaternions only. The identity 0, 0, 0, 1 returns
  // v unchanged.
  const splats::Vector t = vector::cross(u, v) * (2 * q[3]);
  return v + t + vector::cross(u, vector::cross(u, v)) * 2.0f;
}

float component(const splats::Vector& v, std::size_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& component(splats::Vector& v, std::size_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// A fixed bit mixer with no state: the same seed gives the same value, so the children of a splat
// come out alike on each run.
uint64_t splitmix64(uint64_t seed) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

// Selects splats by box and bone, records the frontmost x per grid cell, then compares each
// selected splat with that front. The grid must be complete before the comparison starts, hence
// the separate passes. A selected splat ends up in exactly one of the two lists.
Layer surface_layer(const Character& character, const Bounds& region,
                    const std::optional<std::vector<uint16_t>>& bones, float layer_depth) {
  const std::size_t count = character.splats.size();
  // Splats without an influence entry are never selected.
  const std::size_t walk = std::min(count, character.influences.size());
  std::vector<bool> selected(count, false), candidate(count, false);
  for (std::size_t i = 0; i < walk; ++i) {
    const Splat& s = character.splats[i];
    if (!inside(region, s.position)) continue;
    if (bones) {
      const auto bone = dominant_bone(character.influences[i]);
      if (!bone || std::find(bones->begin(), bones->end(), *bone) == bones->end()) continue;
    }
    selected[i] = true;
    // A fainter splat neither raises the front nor joins the surface; if selected, it counts as
    // beneath.
    candidate[i] = s.color[3] >= 0.2f;
  }
  Surface surface;
  surface.columns = cells_along(region.max.z - region.min.z);
  surface.rows = cells_along(region.max.y - region.min.y);
  surface.origin = {region.min.y, region.min.z};
  surface.heights.assign(surface.columns * surface.rows, low);
  for (std::size_t i = 0; i < walk; ++i) {
    if (!candidate[i]) continue;
    const splats::Vector& p = character.splats[i].position;
    const int64_t c = cell_of(p.z, region.min.z, surface.columns);
    const int64_t r = cell_of(p.y, region.min.y, surface.rows);
    float& h = surface.heights[*surface.slot({c, r})];
    if (p.x > h) h = p.x;
  }
  Layer layer{std::vector<bool>(count, false), std::vector<bool>(count, false)};
  for (std::size_t i = 0; i < walk; ++i) {
    if (!selected[i]) continue;
    const splats::Vector& p = character.splats[i].position;
    // With the front at 0.50 and a layer depth of 0.02, a splat at 0.49 is surface and one at 0.47
    // is beneath.
    if (candidate[i] && surface.front(p.y, p.z) <= p.x + layer_depth) {
      layer.surface[i] = true;
    } else {
      layer.beneath[i] = true;
    }
  }
  return layer;
}

// Averages the surface splats that the picture leaves bare, meaning coverage of 0.05 or less. If
// it covers them all, the average of the whole surface is used instead. The surface flags must not
// outnumber the character's splats.
std::array<float, 3> base_color(const Character& character, const std::vector<bool>& surface, const Mask& mask) {
  std::array<double, 3> uncovered{}, all{};
  std::size_t n_uncovered = 0, n_all = 0;
  for (std::size_t i = 0; i < surface.size(); ++i) {
    if (!surface[i]) continue;
    const Splat& s = character.splats[i];
    const auto hit = mask.sample(s.position.y, s.position.z);
    const bool covered = hit && hit->second > 0.05f;
    for (std::size_t ch = 0; ch < 3; ++ch) {
      all[ch] += s.color[ch];
      if (!covered) uncovered[ch] += s.color[ch];
    }
    ++n_all;
    if (!covered) ++n_uncovered;
  }
  const auto& sum = n_uncovered > 0 ? uncovered : all;
  // The minimum of 1 avoids a division by zero when no surface splat exists, and the result is
  // then black.
  const double n = static_cast<double>(n_uncovered > 0 ? n_uncovered : std::max<std::size_t>(n_all, 1));
  return {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n), static_cast<float>(sum[2] / n)};
}

// Finds the smallest axis a and the second smallest b, and a flatness from their ratio: 0 when
// they are equal, 0.5 when a is three quarters of b, and 1 once a is half of b or less.
std::pair<std::size_t, float> thin_axis(const splats::Vector& scale) {
  std::size_t a = scale.y < scale.x ? 1 : 0;
  std::size_t b = 1 - a;
  // b starts as the larger of x and y; z replaces it if smaller, or pushes both along if it is the
  // smallest of all.
  if (scale.z < component(scale, b)) {
    if (scale.z < component(scale, a)) {
      b = a;
      a = 2;
    } else {
      b = 2;
    }
  }
  const float sb = component(scale, b);
  const float f = sb > 0 ? std::clamp(2 * (1 - component(scale, a) / sb), 0.0f, 1.0f) : 0.0f;
  return {a, f};
}

// Scatters densify smaller copies inside the splat's ellipsoid. Rotation and colour are copied
// from the parent, and the positions depend only on the index and the sizes passed in.
std::vector<Splat> children(const Splat& splat, std::size_t index, std::size_t densify, std::size_t axis,
                            float flatness) {
  std::vector<Splat> out;
  out.reserve(densify);
  // Four children get half the width each, so on a flat splat their summed area equals the
  // parent's.
  const float e = 1 / std::sqrt(static_cast<float>(densify));
  for (std::size_t i = 0; i < densify; ++i) {
    // No two children share a key, because i stays below densify. The factor 4 below gives each
    // key its own seeds for the three draws.
    const uint64_t key = static_cast<uint64_t>(index) * densify + i;
    std::array<float, 3> u{};
    for (uint64_t j = 0; j < 3; ++j) {
      // The upper 24 bits fit a float exactly, so the value lies in [0, 1) and cannot round up to
      // 1.
      u[j] = static_cast<float>(splitmix64(4 * key + j) >> 40) / 16777216.0f;
    }
    const float cos_t = 2 * u[0] - 1;
    const float phi = 2 * std::numbers::pi_v<float> * u[1];
    // Volume grows with the cube of the radius, so the cube root spreads points evenly through the
    // ball; a draw of 0.125 gives radius 0.5.
    const float rho = std::cbrt(u[2]);
    const float sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
    splats::Vector p{rho * sin_t * std::cos(phi), rho * sin_t * std::sin(phi), rho * cos_t};
    // Full flatness puts the children on the parent's middle plane, while a round splat keeps the
    // full spread.
    component(p, axis) *= 1 - flatness;
    Splat child = splat;
    child.scale = splat.scale * e;
    // The thin axis keeps its size at flatness 1 and shrinks by e like the others at flatness 0.
    component(child.scale, axis) = component(splat.scale, axis) * (e + flatness * (1 - e));
    // The offset is stretched along the splat's own axes first and rotated afterwards; the other
    // order would leave the ellipsoid.
    const splats::Vector offset{p.x * splat.scale.x, p.y * splat.scale.y, p.z * splat.scale.z};
    child.position = splat.position + turn(splat.rotation, offset);
    out.push_back(child);
  }
  return out;
}

namespace {

// How fully a surface splat takes the paint, from how squarely a flat splat faces +x.
float facing(const Splat& splat, float min_facing) {
  // Zero, a negative value or NaN turns the facing test off, which also avoids dividing by zero
  // below.
  if (!(min_facing > 0)) return 1;
  const auto [axis, f] = thin_axis(splat.scale);
  splats::Vector local{};
  component(local, axis) = 1;
  const splats::Vector n = turn(splat.rotation, local);
  const float x = min_facing;
  // The sign of the normal does not matter. With min_facing 0.5, an x part of 0.3 or less gives 0,
  // 0.4 gives 0.5, and 0.5 or more gives 1; the next line smooths the ramp.
  const float t = std::clamp((std::fabs(n.x) - 0.6f * x) / (x - 0.6f * x), 0.0f, 1.0f);
  const float s = t * t * (3 - 2 * t);
  // Flatness decides how much the direction counts: a round splat has no clear normal and takes
  // full paint.
  return 1 + f * (s - 1);
}

}  // namespace

}  // namespace paint

PaintResult<Painted> paint_from_image(const Character& character, const RgbaImage& image, const Bounds& region,
                                      const PaintSettings& settings) {
  auto bones = settings.bones.resolve(character.skeleton);
  if (!bones) return bones.error();
  if (settings.densify == 0) return error(PaintError::Kind::ZeroDensify);
  if (settings.densify > paint::max_densify) {
    PaintError e = error(PaintError::Kind::DensifyTooLarge);
    e.got = settings.densify;
    return e;
  }
  auto made = paint::Mask::make(image, region, settings.feather);
  if (!made) return made.error();
  const paint::Mask& mask = *made;
  const paint::Layer layer = paint::surface_layer(character, region, *bones, settings.layer_depth);
  // Selected splats that are all too faint also end here, since they count only as beneath.
  if (std::find(layer.surface.begin(), layer.surface.end(), true) == layer.surface.end()) {
    PaintError e = error(PaintError::Kind::NothingSelected);
    if (settings.bones.all) {
      e.name = "all";
    } else {
      for (std::size_t i = 0; i < settings.bones.names.size(); ++i) {
        if (i > 0) e.name += ",";
        e.name += settings.bones.names[i];
      }
    }
    return e;
  }
  std::array<float, 3> offset{};
  if (settings.match_color) {
    if (const auto m = mask.mean_color()) {
      const auto base = paint::base_color(character, layer.surface, mask);
      // Shifts each channel so that the picture's mean meets that of the base: a picture mean of
      // 0.6 over a base of 0.5 gives -0.1.
      for (std::size_t ch = 0; ch < 3; ++ch) offset[ch] = base[ch] - (*m)[ch];
    }
  }

  Painted out;
  out.character.skeleton = character.skeleton;
  // Influences are copied only when there is one per splat, so that the output lists stay
  // parallel.
  const bool skinned = character.influences.size() == character.splats.size();
  std::vector<Splat> pieces;
  for (std::size_t l = 0; l < character.splats.size(); ++l) {
    const Splat& s = character.splats[l];
    const bool surface = layer.surface[l], beneath = layer.beneath[l];
    const float g = surface ? paint::facing(s, settings.min_facing) : 0.0f;
    pieces.clear();
    bool split = false;
    if (surface && settings.densify > 1 && g > 0) {
      // A splat whose centre misses the picture can still have children inside it, so four points
      // one largest scale away in y and z are tried as well.
      const float m = std::max({0.0f, s.scale.x, s.scale.y, s.scale.z});
      const std::array<std::array<float, 2>, 5> probes{{{0, 0}, {m, 0}, {-m, 0}, {0, m}, {0, -m}}};
      for (const auto& [dy, dz] : probes) {
        if (mask.sample(s.position.y + dy, s.position.z + dz)) {
          split = true;
          break;
        }
      }
    }
    if (split) {
      const auto [axis, f] = paint::thin_axis(s.scale);
      pieces = paint::children(s, l, settings.densify, axis, f);
    } else {
      pieces.push_back(s);
    }
    // Each child samples the mask at its own position, which is how splitting adds detail to the
    // painted colour.
    for (Splat& piece : pieces) {
      if (surface && g > 0) {
        if (const auto hit = mask.sample(piece.position.y, piece.position.z)) {
          const float w = hit->second * g;
          for (std::size_t ch = 0; ch < 3; ++ch) {
            const float target = std::clamp(hit->first[ch] + offset[ch], 0.0f, 1.0f);
            // Moves the colour toward the target by w: 0.2 with target 0.8 and w 0.5 becomes 0.5.
            // Alpha stays as it was.
            piece.color[ch] = std::fma(target - piece.color[ch], w, piece.color[ch]);
          }
          // Counts output pieces, not source splats, so one split splat can add several.
          ++out.painted;
        }
      }
      if (beneath && settings.hide_beneath) {
        if (const auto hit = mask.sample(piece.position.y, piece.position.z)) {
          // Coverage 0.75 leaves a quarter of the alpha. The splat stays in the list even at alpha
          // 0, so no index is lost.
          piece.color[3] *= 1 - hit->second;
          ++out.hidden;
        }
      }
      out.character.splats.push_back(piece);
      if (skinned) out.character.influences.push_back(character.influences[l]);
    }
  }
  // Fading splats beneath is not enough; at least one surface piece must have been painted.
  if (out.painted == 0) return error(PaintError::Kind::NothingPainted);
  // Every source splat yields one piece or densify pieces, so this cannot go below zero.
  out.added = out.character.splats.size() - character.splats.size();
  return out;
}

// Uses the same Mask::make as the painting, so the bytes show the picture with the blur that
// painting would apply, and the same input errors apply.
PaintResult<std::vector<uint8_t>> feathered_rgba(const RgbaImage& image, const Bounds& region, float feather) {
  auto mask = paint::Mask::make(image, region, feather);
  if (!mask) return mask.error();
  return mask->rgba();
}

}  // namespace dabframe
