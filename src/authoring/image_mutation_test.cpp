// Random drawings, sizes and boxes fed to the three drawing operations: each must give a
// result or an error, without crashing or allocating out of proportion to its input.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "authoring/overlay.h"
#include "authoring/paint.h"
#include "authoring/wing.h"

namespace image_mutation_test {

namespace {

using splats::Bounds;
using splats::Character;
using splats::Influences;
using splats::Splat;
using splats::Vector;

constexpr float inf = std::numeric_limits<float>::infinity();

// Draws all test input from one seeded generator. Each draw advances it, so adding, removing or
// reordering a call changes every input that follows.
class Source {
 public:
  explicit Source(uint32_t seed) : rng_(seed) {}
  // The distribution includes both ends, hence n - 1. n must be at least 1, since 0 would wrap to
  // the full range of size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  // Mostly ordinary numbers, sometimes the awkward ones.
  float number(float lo, float hi) {
    // Four outcomes in twelve are special, so about a third of the numbers are NaN, an infinity or
    // 0.
    switch (below(12)) {
      case 0: return std::nanf("");
      case 1: return inf;
      case 2: return -inf;
      case 3: return 0;
      default: return uniform(lo, hi);
    }
  }
  std::size_t size() {
    switch (below(12)) {
      case 0: return 0;
      // Sizes that overflow when multiplied: with a 64-bit size_t, 2^62 times 4 bytes per pixel
      // wraps to 0, which an unchecked size comparison could take for an empty drawing.
      case 1: return std::size_t{1} << 62;
      case 2: return std::numeric_limits<std::size_t>::max() / 3;
      case 3: return 1;
      default: return 1 + below(24);
    }
  }
  Bounds box() {
    Bounds b;
    b.min = {number(-1, 1), number(-1, 2), number(-1, 1)};
    b.max = {number(-1, 1), number(-1, 2), number(-1, 1)};
    // Three boxes in four are replaced by one whose max is min plus a non-negative extent, so it
    // is never inverted. The rest keep corners drawn independently, which may be inverted or not
    // finite.
    if (below(4) != 0) {
      // An ordinary box around the character, often enough to reach the later steps.
      b.min = {uniform(-0.5f, 0.2f), uniform(0, 1.5f), uniform(-0.5f, 0)};
      b.max = {b.min.x + uniform(0, 1), b.min.y + uniform(0, 1), b.min.z + uniform(0, 1)};
    }
    return b;
  }
  // Bytes for a width x height drawing: the right count, a wrong one, or none.
  std::vector<uint8_t> drawing(std::size_t width, std::size_t height) {
    std::size_t count = 0;
    // Keeps the multiplication below from wrapping and the buffer small: at most 64 * 64 * 4 =
    // 16384 bytes, plus 4 for the wrong count.
    const bool small = width <= 64 && height <= 64;
    switch (below(6)) {
      case 0: count = below(300); break;
      case 1: count = small ? width * height * 4 + 4 : 12; break;
      default: count = small ? width * height * 4 : below(64); break;
    }
    std::vector<uint8_t> out(count);
    const bool paper = below(2) == 0;
    // On paper drawings two bytes in three are 255 outright, giving mostly bright pixels;
    // otherwise every byte is random.
    for (uint8_t& b : out) b = paper && below(3) ? 255 : static_cast<uint8_t>(below(256));
    return out;
  }

 private:
  std::mt19937 rng_;
};

// Builds a character of 20 to 79 splats on three bones. Positions, scales and weights may be NaN
// or infinite, and rotations are not normalised.
Character base(Source& s) {
  Character c;
  c.skeleton = splats::Skeleton::from_bones({{"root", std::nullopt, {}}, {"head", 0, {}}, {"spine_05", 0, {}}}).value();
  const std::size_t n = 20 + s.below(60);
  for (std::size_t i = 0; i < n; ++i) {
    Splat sp;
    sp.position = {s.number(-0.5f, 0.5f), s.number(0, 2), s.number(-0.5f, 0.5f)};
    sp.scale = {s.number(0, 0.05f), s.number(0, 0.05f), s.number(0, 0.05f)};
    sp.rotation = {s.uniform(-1, 1), s.uniform(-1, 1), s.uniform(-1, 1), s.uniform(-1, 1)};
    sp.color = {s.uniform(0, 1), s.uniform(0, 1), s.uniform(0, 1), s.uniform(0, 1)};
    c.splats.push_back(sp);
    // Gives 0 to 3, while the skeleton has bones 0 to 2, so about one splat in four names a bone
    // that does not exist.
    const auto bone = static_cast<uint16_t>(s.below(4));
    c.influences.push_back(Influences{{s.number(0, 1), s.number(0, 1), 0, 0}, {bone, 1, 2, 0}});
  }
  // One character in four has fewer influences than splats, possibly none.
  if (s.below(4) == 0) c.influences.resize(s.below(n));
  return c;
}

TEST(ImageInputMutation, OverlayPaintAndWingsNeverCrash) {
  Source s(20261216);
  // Successes for the overlay, the paint and the wings, in that order. The check at the end wants
  // at least 5 of each, so a change that makes nearly every input fail early is noticed.
  std::array<std::size_t, 3> results{};
  for (int round = 0; round < 300; ++round) {
    const Character c = base(s);
    const std::size_t width = s.size(), height = s.size();
    const std::vector<uint8_t> rgba = s.drawing(width, height);

    // The box and the bone name are drawn inside one argument list, whose evaluation order C++
    // leaves open, so the same seed may give other inputs with another compiler. The skeleton has
    // no jaw, so one call in five names an unknown bone.
    const auto overlay = dabframe::overlay::overlay_from_image(c, rgba, width, height, s.box(),
                                                               s.below(5) ? "head" : "jaw");
    if (overlay.ok()) {
      ++results[0];
      // A pixel takes four bytes, so this allows at most one splat per pixel supplied.
      EXPECT_LE(overlay->splats.size(), rgba.size() / 4);
      EXPECT_EQ(overlay->skin.as_palette()->influences.size(), overlay->splats.size());
    } else {
      EXPECT_FALSE(overlay.error().message().empty());
    }

    dabframe::PaintSettings settings;
    // Two in three name the head, one in six takes all, and one in six is a list with an empty
    // item in the middle.
    settings.bones = dabframe::BoneSelection::parse(s.below(3) ? "head" : s.below(2) ? "all" : "head,,spine_05");
    // Usually 1 to 6, but one time in four anything from 0 to 99, so zero is covered too.
    settings.densify = s.below(4) ? 1 + s.below(6) : s.below(100);
    settings.feather = s.below(2) ? 0 : s.number(0, 0.05f);
    settings.min_facing = s.below(2) ? 0 : s.number(0, 1);
    settings.layer_depth = s.number(0, 0.05f);
    settings.hide_beneath = s.below(2) == 0;
    settings.match_color = s.below(2) == 0;
    const dabframe::RgbaImage image{rgba, width, height};
    const Bounds region = s.box();
    const auto painted = dabframe::paint_from_image(c, image, region, settings);
    if (painted.ok()) {
      ++results[1];
      // Ties the output to the input: 50 splats with densify at 4 may give at most 200.
      EXPECT_LE(painted->character.splats.size(), c.splats.size() * settings.densify);
      EXPECT_GT(painted->painted, 0u);
    } else {
      EXPECT_FALSE(painted.error().message().empty());
    }
    const auto feathered = dabframe::feathered_rgba(image, region, settings.feather);
    // Either outcome is accepted here; only a success is checked, for keeping the byte count, and
    // it is not tallied in results.
    if (feathered.ok()) {
      EXPECT_EQ(feathered->size(), rgba.size());
    }

    const std::size_t big = std::numeric_limits<std::size_t>::max();
    // Three of the four values can be the largest size_t, so adding anything to them wraps around.
    const std::array<std::size_t, 4> area{s.below(3) ? s.below(20) : big, s.below(20), s.below(3) ? s.below(40) : big,
                                          s.below(3) ? s.below(40) : big};
    dabframe::WingPlacement w(area, {s.number(-5, 30), s.number(-5, 30)}, {0, 1.4f, 0.1f}, s.number(0, 3));
    w.block_size = s.below(4) ? s.below(6) : big;
    w.feathers = s.below(12);
    w.points_per_chain = s.below(8);
    w.mirrored = s.below(2) == 0;
    // Two times in three the outline stays empty; otherwise it gets 0 to 5 points, which covers
    // outlines too short to enclose an area.
    for (std::size_t k = s.below(3) ? 0 : s.below(6); k > 0; --k) w.outline.push_back({s.number(-5, 30), s.number(-5, 30)});
    const auto wings = dabframe::wing_from_image(rgba, width, height, w);
    if (wings.ok()) {
      ++results[2];
      // Success means exactly two bones and an even number of splats, whatever the value of
      // mirrored.
      EXPECT_EQ(wings->bones.size(), 2u);
      EXPECT_EQ(wings->splats.size() % 2, 0u);
    } else {
      EXPECT_FALSE(wings.error().message().empty());
    }
  }
  // The inputs reach past the checks often enough to exercise the real work.
  for (const std::size_t n : results) EXPECT_GE(n, 5u);
}

}  // namespace

}  // namespace image_mutation_test
