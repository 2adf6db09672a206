#pragma once
// Painting a flat RGBA drawing onto the visible front layer of a character: the drawing is
// projected along x onto the splats inside a box (by default only the head's), optionally
// blurred, colour-matched, split into finer splats, spared where splats are seen edge-on,
// and used to dim the splats behind the painted layer. The input is never changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataformat/error.h"
#include "splats/character.h"
#include "splats/rig.h"

namespace dabframe {

using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Skeleton;
using splats::Splat;

// A borrowed drawing.
struct RgbaImage {
  std::span<const uint8_t> rgba;
  std::size_t width = 0;
  std::size_t height = 0;
};

struct PaintError {
  enum class Kind { MissingBone, ImageSize, NoArea, ZeroDensify, DensifyTooLarge, BlurTooWide, NothingSelected, NothingPainted };
  Kind kind = Kind::MissingBone;
  std::string name;          // MissingBone: the bone; NothingSelected: the joined names or "all"
  std::size_t width = 0;     // ImageSize
  std::size_t height = 0;    // ImageSize
  std::size_t expected = 0;  // ImageSize
  std::size_t got = 0;       // ImageSize; DensifyTooLarge: the densify asked for; BlurTooWide: the radius

  std::string message() const;

  friend bool operator==(const PaintError&, const PaintError&) = default;
};

template <class T>
using PaintResult = datafile::Result<T, PaintError>;

struct BoneSelection {
  bool all = false;
  std::vector<std::string> names;  // when not all, in the order given

  static BoneSelection every() { return {true, {}}; }
  // "all", else the pieces between commas, empty pieces dropped, not trimmed.
  static BoneSelection parse(std::string_view text);
  // No list for all; else the first bone of each name, or MissingBone for the first miss.
  PaintResult<std::optional<std::vector<uint16_t>>> resolve(const Skeleton& skeleton) const;

  friend bool operator==(const BoneSelection&, const BoneSelection&) = default;
};

struct PaintSettings {
  BoneSelection bones{false, {"head"}};
  std::size_t densify = 1;   // splats replacing each covered front splat, 1 to max_densify
  float min_facing = 0;      // cosine from which flat splats paint fully; <= 0 turns it off
  float feather = 0;         // blur standard deviation, metres; <= 0 means none
  float layer_depth = 0.02f; // metres behind the front that still count as the front layer
  bool hide_beneath = false;
  bool match_color = false;
};

struct Painted {
  Character character;
  std::size_t painted = 0;
  std::size_t added = 0;
  std::size_t hidden = 0;
};

namespace paint {

// Bounds on the work one call may do.
inline constexpr std::size_t max_densify = 64;
inline constexpr uint32_t max_blur_radius = 1024;  // pixels, ceil(3 x feather / pixel size)
inline constexpr float cell = 0.004f;              // metres per surface cell
inline constexpr std::size_t max_cells = 1024;     // per axis

using Rgba = std::array<float, 4>;

// The drawing prepared for sampling: premultiplied pixels in image order.
struct Mask {
  std::vector<Rgba> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
  std::array<float, 2> origin{};      // the box's max z, then max y
  std::array<float, 2> pixel_size{};  // metres per pixel along z, then y

  static PaintResult<Mask> make(const RgbaImage& image, const Bounds& region, float feather);
  // Bilinear lookup at a character point: straight rgb and alpha, or nothing.
  std::optional<std::pair<std::array<float, 3>, float>> sample(float y, float z) const;
  std::optional<std::array<float, 3>> mean_color() const;
  std::vector<uint8_t> rgba() const;
};

// A height field of the front layer over 4 mm cells in the y-z plane.
struct Surface {
  std::vector<float> heights;  // largest candidate x per cell, -inf where none
  std::size_t columns = 0;     // along z
  std::size_t rows = 0;        // along y
  std::array<float, 2> origin{};  // the box's min y, then min z

  std::optional<std::size_t> slot(std::array<int64_t, 2> cell) const;
  // The highest of the nine cells around (y, z) that lie in the grid.
  float front(float y, float z) const;
};

// Which splats are selected, and which of those lie on the front layer.
struct Layer {
  std::vector<bool> surface;
  std::vector<bool> beneath;
};

// The later slot wins ties among positive weights; no positive weight gives none.
std::optional<uint16_t> dominant_bone(const Influences& influences);
std::vector<float> kernel(float sigma);
std::vector<Rgba> convolve(const std::vector<Rgba>& line, const std::vector<float>& kernel);
// The smallest scale axis and how flat the splat is (0 round, 1 a disc).
std::pair<std::size_t, float> thin_axis(const splats::Vector& scale);
std::vector<Splat> children(const Splat& splat, std::size_t index, std::size_t densify, std::size_t axis,
                            float flatness);
Layer surface_layer(const Character& character, const Bounds& region,
                    const std::optional<std::vector<uint16_t>>& bones, float layer_depth);
// The mean colour of the surface splats the drawing leaves uncovered (all, if none is).
std::array<float, 3> base_color(const Character& character, const std::vector<bool>& surface, const Mask& mask);

}  // namespace paint

PaintResult<Painted> paint_from_image(const Character& character, const RgbaImage& image, const Bounds& region,
                                      const PaintSettings& settings);
// The drawing as it will be sampled, after the blur.
PaintResult<std::vector<uint8_t>> feathered_rgba(const RgbaImage& image, const Bounds& region, float feather);

}  // namespace dabframe
