/*
 * Turns a flat RGBA picture into a part made of thin splats that float just in front of the splats
 * one bone owns inside a box. overlay_from_image checks its input, builds a depth map with one x
 * value per pixel from the base splats, emits a splat for each visible pixel with a known depth,
 * and passes the fully opaque ones to hiding_rectangles to make hide boxes. The picture lies in
 * the y-z plane and a larger x is further forward. Failures come back as OverlayError values whose
 * fields are filled where the check fails.
 */
#include "authoring/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "authoring/drawing.h"
#include "common/numeric.h"

namespace dabframe {

std::string OverlayError::message() const {
  switch (kind) {
    case Kind::MissingBone: return fmt::format("the base has no bone {}", bone);
    case Kind::ImageSize: return drawing::size_message(width, height, needed, got);
    case Kind::NoArea: return "the image or the face box has no area";
    case Kind::NoSplatBehind: return fmt::format("no splat of {} lies behind a visible pixel", bone);
  }
  return {};
}

namespace overlay {

namespace {

OverlayError error(OverlayError::Kind kind, std::string bone = {}) {
  OverlayError e;
  e.kind = kind;
  e.bone = std::move(bone);
  return e;
}

// The bone of the heaviest positive slot; the later slot wins ties.
std::optional<uint16_t> owning_bone(const Influences& influences) {
  std::optional<std::size_t> best;
  for (std::size_t s = 0; s < 4; ++s) {
    const float w = influences.weights[s];
    if (w > 0 && (!best || w >= influences.weights[*best])) best = s;
  }
  if (!best) return std::nullopt;
  return influences.bones[*best];
}

// The pixel rows (or columns) from floor(lo) to floor(hi), limited to [0, count).
std::optional<std::pair<std::size_t, std::size_t>> covered(float lo, float hi, std::size_t count) {
  const auto first = common::saturating_cast<int64_t>(std::floor(lo));
  const auto last = common::saturating_cast<int64_t>(std::floor(hi));
  // Both ends are inclusive. A range wholly outside gives nothing and one that crosses an edge is
  // cut to it: lo -0.5 and hi 1.5 with count 2 floor to -1 and 1 and give 0 to 1.
  if (std::isnan(lo) || std::isnan(hi) || last < 0 || first > last) return std::nullopt;
  const auto top = static_cast<int64_t>(std::min<std::size_t>(count, std::numeric_limits<int64_t>::max()));
  if (first >= top) return std::nullopt;
  return std::pair{static_cast<std::size_t>(std::max<int64_t>(first, 0)),
                   static_cast<std::size_t>(std::min<int64_t>(last, top - 1))};
}

}  // namespace

std::vector<HidingRectangle> hiding_rectangles(const std::vector<bool>& mask, std::size_t width,
                                               std::size_t height) {
  struct Run {
    std::size_t start, end, first_row;
  };
  std::vector<HidingRectangle> out;
  std::vector<Run> open;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  // The loop runs one row past the last with no spans, so runs still open at the bottom are closed
  // with end_row equal to height.
  for (std::size_t row = 0; row <= height; ++row) {
    spans.clear();
    if (row < height) {
      for (std::size_t c = 0; c < width; ++c) {
        if (!mask[row * width + c]) continue;
        if (!spans.empty() && spans.back().second == c) {
          spans.back().second = c + 1;
        } else {
          spans.emplace_back(c, c + 1);
        }
      }
    }
    std::vector<Run> next;
    next.reserve(spans.size());
    for (const auto& [start, end] : spans) {
      const auto it = std::find_if(open.begin(), open.end(), [&](const Run& r) { return r.start == start && r.end == end; });
      if (it != open.end()) {
        // Taking the matched run out of open leaves there just the runs that end above this row.
        // Filling the gap with the last run can change their order.
        next.push_back(*it);
        *it = open.back();
        open.pop_back();
      } else {
        next.push_back({start, end, row});
      }
    }
    for (const Run& r : open) out.push_back({r.start, r.end, r.first_row, row});
    open = std::move(next);
  }
  return out;
}

datafile::Result<Part, OverlayError> overlay_from_image(const Character& base, std::span<const uint8_t> rgba,
                                                        std::size_t width, std::size_t height,
                                                        const Bounds& face_box, const std::string& bone) {
  const auto face = base.skeleton.index_of(bone);
  // An index at or above max_bones is reported as a missing bone too.
  if (!face || *face >= max_bones) return error(OverlayError::Kind::MissingBone, bone);
  const auto bytes = drawing::rgba_bytes(width, height);
  // The byte count must match exactly, because the pixel loop below reads four bytes per pixel
  // without further checks.
  if (!bytes || *bytes != rgba.size()) {
    OverlayError e = error(OverlayError::Kind::ImageSize);
    e.width = width;
    e.height = height;
    e.needed = drawing::needed_bytes(width, height);
    e.got = rgba.size();
    return e;
  }
  // A zero width or height gives infinity or NaN here, not a trap, and the check below turns it
  // into NoArea.
  const float py = (face_box.max.y - face_box.min.y) / static_cast<float>(height);
  const float pz = (face_box.max.z - face_box.min.z) / static_cast<float>(width);
  const auto positive = [](float v) { return std::isfinite(v) && v > 0; };
  if (width == 0 || height == 0 || !positive(py) || !positive(pz)) return error(OverlayError::Kind::NoArea);

  const std::size_t pixels = width * height;
  const float low = -std::numeric_limits<float>::infinity();
  std::vector<float> depth(pixels, low);
  const std::size_t n = std::min(base.splats.size(), base.influences.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Splat& s = base.splats[i];
    const Vector& p = s.position;
    // The x range is half open. y and z are not tested here, since a splat centred outside the box
    // can still reach into the picture.
    if (!(face_box.min.x <= p.x && p.x < face_box.max.x)) continue;
    // A splat with no positive weight has no owner, and an empty optional differs from any bone,
    // so it is skipped.
    if (owning_bone(base.influences[i]) != static_cast<uint16_t>(*face)) continue;
    // The footprint is a square with the largest scale as half its side, whatever the rotation.
    // The 0 keeps negative scales from inverting the range.
    const float r = std::max({s.scale.x, s.scale.y, s.scale.z, 0.0f});
    const float dy = face_box.max.y - p.y, dz = face_box.max.z - p.z;
    const auto rows = covered((dy - r) / py, (dy + r) / py, height);
    const auto cols = covered((dz - r) / pz, (dz + r) / pz, width);
    if (!rows || !cols) continue;
    for (std::size_t row = rows->first; row <= rows->second; ++row) {
      for (std::size_t col = cols->first; col <= cols->second; ++col) {
        float& d = depth[row * width + col];
        // The frontmost centre wins, so the overlay clears the nearest splat behind each pixel.
        d = std::max(d, p.x);
      }
    }
  }

  Part part;
  part.name = "overlay";
  std::vector<bool> opaque(pixels, false);
  // Tells a fully transparent picture, which gives an empty part, from visible pixels with nothing
  // behind them, which is an error.
  bool visible = false;
  for (std::size_t k = 0; k < pixels; ++k) {
    const uint8_t* px = rgba.data() + k * 4;
    if (px[3] == 0) continue;
    visible = true;
    // A visible pixel without a splat behind it is dropped before it can be marked opaque, so it
    // hides nothing either.
    if (depth[k] == low) continue;
    const std::size_t row = k / width, col = k % width;
    Splat s;
    s.rotation = {0, 0, 0, 1};
    // With a 2 x 2 picture on a box 2 high and 2 wide, pixel 0 over depth 0.5 lands at x 0.504 and
    // y and z 2 - 0.5 = 1.5.
    s.position = {depth[k] + 0.004f, face_box.max.y - (static_cast<float>(row) + 0.5f) * py,
                  face_box.max.z - (static_cast<float>(col) + 0.5f) * pz};
    s.scale = {0.001f, 0.9f * py, 0.9f * pz};
    s.color = {px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
    part.splats.push_back(s);
    if (px[3] == 255) opaque[k] = true;
  }
  if (part.splats.empty() && visible) return error(OverlayError::Kind::NoSplatBehind, bone);

  for (const HidingRectangle& r : hiding_rectangles(opaque, width, height)) {
    // Rows and columns count down from max y and max z, so the exclusive ends give the minimum
    // corner. The box takes the full x range of face_box.
    Bounds b;
    b.min = {face_box.min.x, face_box.max.y - static_cast<float>(r.end_row) * py,
             face_box.max.z - static_cast<float>(r.end) * pz};
    b.max = {face_box.max.x, face_box.max.y - static_cast<float>(r.first_row) * py,
             face_box.max.z - static_cast<float>(r.start) * pz};
    part.hide.push_back(b);
  }
  PartSkin::Palette palette;
  palette.names = {bone};
  // The bone index 0 refers to the palette's single name, not to the base skeleton.
  palette.influences.assign(part.splats.size(), Influences{{1, 0, 0, 0}, {0, 0, 0, 0}});
  part.skin = PartSkin::palette(std::move(palette));
  return part;
}

}  // namespace overlay

}  // namespace dabframe
