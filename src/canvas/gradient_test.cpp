/*
 * Checks gradient rasterizing, the ordering of gradients as map keys, and the life of their
 * textures. The row tests call the rasterizer directly and compare exact bytes. The fixture tests
 * go through a canvas on the Void renderer, reading the recorded commands for image ids and the
 * renderer's counts for live textures. They depend on the order of fills and flushes, since each
 * flush ages the cached gradients by one frame.
 */
#include "canvas/gradient.h"

#include <gtest/gtest.h>

#include "canvas/canvas.h"
#include "canvas/path.h"
#include "canvas/void_renderer.h"

namespace canvas {
namespace gradient_test {
namespace {

constexpr Color red{1, 0, 0, 1}, blue{0, 0, 1, 1}, white{1, 1, 1, 1};

std::array<uint8_t, 4> texel(const GradientRow& row, size_t i) {
  return {row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]};
}

TEST(GradientRow, StopsFillTheirRangesAndLeaveTheTailTransparent) {
  using T = std::array<uint8_t, 4>;
  struct Range {
    size_t from, to;  // inclusive
    T value;
  };
  struct Case {
    const char* name;
    MultiStopGradient gradient;
    std::vector<Range> ranges;
  };
  // Stops at 0.25 and 0.75 map to texels 64 and 192. Halfway, at texel 128, red is 127.5 and is
  // stored as 127. At texel 191 t is 127/128, so red is 1.99 and blue 253.01, stored as 1 and 253.
  const Case cases[] = {
      {"two stops", MultiStopGradient::make({{0.25f, red}, {0.75f, blue}}),
       {{0, 63, {255, 0, 0, 255}}, {64, 64, {255, 0, 0, 255}}, {128, 128, {127, 0, 127, 255}},
        {191, 191, {1, 0, 253, 255}}, {192, 255, {0, 0, 0, 0}}}},
      {"one stop", MultiStopGradient::make({{0.5f, blue}}),
       {{0, 127, {0, 0, 255, 255}}, {128, 255, {0, 0, 0, 0}}}},
      {"past the end", MultiStopGradient::make({{0.0f, red}, {2.0f, blue}}), {{0, 255, {255, 0, 0, 255}}}},
      {"half alpha", MultiStopGradient::make({{1.0f, white}}, 0.5f), {{0, 255, {127, 127, 127, 127}}}},
      {"no stops", MultiStopGradient::make({}), {{0, 255, {0, 0, 0, 255}}}},
      {"unsorted", MultiStopGradient::make({{0.75f, red}, {0.25f, blue}}),
       {{0, 191, {255, 0, 0, 255}}, {192, 255, {0, 0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    const GradientRow row = linear_gradient_stops(c.gradient);
    for (const Range& r : c.ranges)
      for (size_t i = r.from; i <= r.to; ++i) ASSERT_EQ(texel(row, i), r.value) << c.name << " texel " << i;
  }
  // The ramp between the two stops moves monotonically from red to blue.
  const GradientRow row = linear_gradient_stops(cases[0].gradient);
  // Starts at 65 so that the first comparison is with texel 64, where the ramp begins.
  for (size_t i = 65; i < 192; ++i) {
    EXPECT_LE(texel(row, i)[0], texel(row, i - 1)[0]);
    EXPECT_GE(texel(row, i)[2], texel(row, i - 1)[2]);
  }
}

TEST(GradientOrder, IsTotalOverStopsThenAlpha) {
  const auto g = [](float offset, float alpha) { return MultiStopGradient::make({{offset, red}}, alpha); };
  // The built-in comparison treats the two zeros as equal, so this holds only if the ordering
  // tells them apart.
  EXPECT_TRUE(g(-0.0f, 1) < g(0.0f, 1));  // -0.0 sorts first
  EXPECT_TRUE(g(0.5f, 0.5f) < g(0.5f, 1));
  EXPECT_TRUE(MultiStopGradient::make({{0.5f, red}}) <
              MultiStopGradient::make({{0.5f, red}, {0.6f, red}}));  // a prefix sorts first
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN offset must still equal itself here, unlike with the built-in float comparison;
  // otherwise such a gradient would not match its own key.
  EXPECT_TRUE(g(nan, 1) == g(nan, 1));
  EXPECT_FALSE(g(0.5f, 1) < g(0.5f, 1));
}

// A fill with a multi-stop paint over the canvas's whole frame cycle.
struct GradientCanvas : ::testing::Test {
  GradientCanvas() : canvas(Canvas::make(std::make_unique<Void>()).value()) {
    canvas.set_size(100, 100, 1.0f);
    square.rect({10, 10}, {20, 20});
  }
  void fill(const MultiStopGradient& g) {
    canvas.fill_path(square, Paint::with_flavor(PaintFlavor::LinearGradient{g, {0, 0}, {10, 0}}));
  }
  // The downcast is valid because the constructor always builds the canvas on a Void.
  const Void& renderer() { return static_cast<Void&>(canvas.renderer()); }
  Canvas canvas;
  Path square;
};

TEST_F(GradientCanvas, TexturesAreSharedPerFrameAndDeletedAfterAnIdleFrame) {
  const MultiStopGradient g = MultiStopGradient::make({{0.0f, red}, {1.0f, blue}});
  const MultiStopGradient same_stops = g;  // shares the list
  fill(g);
  fill(same_stops);
  // Asserted before the fills' commands are read at indexes 2 and 3, so that the indexing stays in
  // range.
  ASSERT_EQ(canvas.commands().size(), 4u);
  const std::optional<ImageId> first = canvas.commands()[2].image;
  ASSERT_TRUE(first);
  EXPECT_EQ(canvas.commands()[3].image, first);
  EXPECT_EQ(canvas.image_info(*first)->width, 256u);
  EXPECT_EQ(canvas.image_info(*first)->flags, ImageFlags::REPEAT_Y);

  canvas.flush_to_output({});  // used this frame: kept
  fill(g);
  EXPECT_EQ(canvas.commands().back().image, first);
  // The refill brought the entry back to the current frame, so this flush only ages it; the next
  // one finds it unused and deletes it.
  canvas.flush_to_output({});
  canvas.flush_to_output({});  // a frame without it: deleted
  EXPECT_EQ(canvas.image_info(*first), nullptr);
  EXPECT_EQ(renderer().counts().images_alive, 0u);
  fill(g);
  // The gradient is the same, but a removed image's id never matches a newer entry, even one in
  // the same slot.
  EXPECT_NE(canvas.commands().back().image, first);
  EXPECT_EQ(renderer().counts().images_alive, 1u);
}

TEST_F(GradientCanvas, GlobalAlphaFoldsIntoTheAlphaFactor) {
  const MultiStopGradient g = MultiStopGradient::make({{0.0f, red}, {1.0f, blue}});
  fill(g);
  canvas.set_global_alpha(0.5f);
  fill(g);
  // The alpha factor takes part in the gradient ordering, so 1.0 and 0.5 are separate keys with
  // separate textures.
  EXPECT_NE(canvas.commands()[2].image, canvas.commands()[3].image);  // two textures
  EXPECT_EQ(canvas.gradients().this_frame_size(), 2u);
  EXPECT_EQ(g.alpha, 1.0f);  // the caller's paint is unchanged
  // Multi-stop colours come from the texture: the shader's colours stay zero.
  EXPECT_EQ(canvas.commands()[3].cmd_type.params.shader_type, ShaderType::FillImageGradient);
  EXPECT_EQ(canvas.commands()[3].cmd_type.params.inner_col, (std::array<float, 4>{}));
}

}  // namespace
}  // namespace gradient_test
}  // namespace canvas
