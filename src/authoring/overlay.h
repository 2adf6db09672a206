#pragma once
// A face overlay from a flat RGBA picture: one thin splat per visible pixel laid just in
// front of the face splats behind it, skinned to the face bone, with hide boxes behind the
// fully opaque pixels.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "authoring/part.h"
#include "dataformat/error.h"

namespace dabframe {

struct OverlayError {
  enum class Kind { MissingBone, ImageSize, NoArea, NoSplatBehind };
  Kind kind = Kind::MissingBone;
  std::string bone;         // MissingBone, NoSplatBehind
  std::size_t width = 0;    // ImageSize
  std::size_t height = 0;   // ImageSize
  std::size_t needed = 0;   // ImageSize
  std::size_t got = 0;      // ImageSize

  std::string message() const;

  friend bool operator==(const OverlayError&, const OverlayError&) = default;
};

namespace overlay {

// Columns [start, end) over rows [first_row, end_row).
struct HidingRectangle {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t first_row = 0;
  std::size_t end_row = 0;

  friend bool operator==(const HidingRectangle&, const HidingRectangle&) = default;
};

// The picture lies on the face box's y-z plane: row 0 at max y, column 0 at max z.
datafile::Result<Part, OverlayError> overlay_from_image(const Character& base, std::span<const uint8_t> rgba,
                                                        std::size_t width, std::size_t height,
                                                        const Bounds& face_box, const std::string& bone);
// The mask's row spans merged down the rows while they keep the same start and end.
std::vector<HidingRectangle> hiding_rectangles(const std::vector<bool>& mask, std::size_t width,
                                               std::size_t height);

}  // namespace overlay

}  // namespace dabframe
