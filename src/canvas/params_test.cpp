/*
 * Checks the parameter builder and the uniform block against values worked out by hand. Two tests
 * pin the block's layout, one byte by byte for a real paint and one by marking the fields with
 * numbers. The others call Params::make for gradients, scissors and images and compare the
 * resulting fields. Transforms are mostly the identity, so that the expected numbers come from the
 * paint or scissor alone.
 */
#include "canvas/params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "canvas/image.h"
#include "canvas/void_renderer.h"

namespace canvas {
namespace params_test {
namespace {

const Scissor no_scissor{};

// An empty image store is enough, since a plain colour never looks up an image. Stroke width and
// fringe are both 1, which gives a stroke_mult of 1.
Params solid(const Transform2D& t, Color c, const Scissor& s = no_scissor) {
  ImageStore images;
  return Params::make(images, t, PaintFlavor::Color{c}, 0, s, 1.0f, 1.0f, -1.0f);
}

TEST(UniformArray, SolidPaintBlockByteForByte) {
  const Params p = solid(Transform2D{1, 0, 0, 1, 10, 20}, Color{1.0f, 0.5f, 0.25f, 0.5f});
  // The 56 words of the block, by bit pattern (0 where not listed).
  std::array<uint32_t, 56> words{};
  // Float bit patterns written out, so the expectation does not depend on the conversion under
  // test.
  const uint32_t one = 0x3f800000, half = 0x3f000000, quarter = 0x3e800000, eighth = 0x3e000000;
  // paint_mat: the inverse of the translation, as columns (1, 0, 0, 0) (0, 1, 0, 0) (-10, -20, 1, 0)
  // The inverse negates b and c, so they are -0.0.
  words[12] = one;
  words[13] = 0x80000000;
  words[16] = 0x80000000;
  words[17] = one;
  words[20] = 0xc1200000;  // -10
  words[21] = 0xc1a00000;  // -20
  words[22] = one;
  for (int i : {24, 28}) {  // inner and outer colour, premultiplied
    words[i + 0] = half;
    words[i + 1] = quarter;
    words[i + 2] = eighth;
    words[i + 3] = half;
  }
  words[32] = words[33] = one;  // no scissor: extent (1, 1)
  words[34] = words[35] = one;  // and scale (1, 1)
  words[40] = one;              // stroke_mult (1 * 0.5 + 1 * 0.5) / 1
  words[41] = 0xbf800000;       // stroke_thr -1
  words[43] = 0x40a00000;       // shader type 5, fill colour

  unsigned char expected[224];
  // Lowest byte first, so the expected bytes are those of a little-endian machine: 0x3f800000
  // becomes 00 00 80 3f.
  for (size_t i = 0; i < 56; ++i)
    for (size_t b = 0; b < 4; ++b) expected[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  const UniformArray u = UniformArray::from(p);
  unsigned char actual[224];
  // Copies the object itself rather than reading `values`, so the check covers the memory as it
  // would be uploaded.
  std::memcpy(actual, &u, sizeof actual);
  for (size_t i = 0; i < 224; ++i) ASSERT_EQ(actual[i], expected[i]) << "byte " << i;
  EXPECT_EQ(u.bits(), words);
}

// Numbers the fields so that two swapped copies in UniformArray::from would show up as a wrong
// value. The matrices use 100 to 111 and 200 to 211 to stay clear of the small numbers.
TEST(UniformArray, EveryFieldLandsAtItsOffset) {
  Params p;
  for (size_t i = 0; i < 12; ++i) {
    p.scissor_mat[i] = 100.0f + static_cast<float>(i);
    p.paint_mat[i] = 200.0f + static_cast<float>(i);
  }
  p.inner_col = {1, 2, 3, 4};
  p.outer_col = {5, 6, 7, 8};
  p.scissor_ext = {9, 10};
  p.scissor_scale = {11, 12};
  p.extent = {13, 14};
  p.radius = 15;
  p.feather = 16;
  p.stroke_mult = 17;
  p.stroke_thr = 18;
  p.tex_type = 19;
  p.shader_type = ShaderType::FillImageGradientConic;
  p.glyph_texture_type = 2;
  p.image_blur_filter_sigma = 20;
  p.image_blur_filter_direction = {21, 22};
  p.image_blur_filter_coeff = {23, 24, 25};
  const UniformArray u = UniformArray::from(p);
  // Takes byte offsets, as a shader layout is usually given, and turns them into float indices:
  // 172 / 4 is word 43, the shader type.
  const auto at = [&](size_t byte_offset) { return u.values[byte_offset / 4]; };
  EXPECT_EQ(at(0), 100.0f);
  // The last element of scissor_mat, word 11; paint_mat must begin right after it at byte 48.
  EXPECT_EQ(at(44), 111.0f);
  EXPECT_EQ(at(48), 200.0f);
  EXPECT_EQ(at(96), 1.0f);
  EXPECT_EQ(at(112), 5.0f);
  EXPECT_EQ(at(128), 9.0f);
  EXPECT_EQ(at(136), 11.0f);
  EXPECT_EQ(at(144), 13.0f);
  EXPECT_EQ(at(152), 15.0f);
  EXPECT_EQ(at(156), 16.0f);
  EXPECT_EQ(at(160), 17.0f);
  EXPECT_EQ(at(164), 18.0f);
  EXPECT_EQ(at(168), 19.0f);
  // The enum is stored as its number converted to float, so FillImageGradientConic reads as 9.
  EXPECT_EQ(at(172), 9.0f);
  EXPECT_EQ(at(176), 2.0f);
  EXPECT_EQ(at(180), 20.0f);
  EXPECT_EQ(at(184), 21.0f);
  EXPECT_EQ(at(188), 22.0f);
  EXPECT_EQ(at(192), 23.0f);
  EXPECT_EQ(at(200), 25.0f);
  // Bytes 204 to 223 are the five words after the blur coefficients.
  for (size_t b = 204; b < 224; b += 4) EXPECT_EQ(at(b), 0.0f);
}

// Runs each gradient kind through Params::make under the identity and compares extent, radius,
// feather and shader type. The table includes the degenerate shapes, equal ends and equal radii,
// where the feather must stop at 1 instead of 0.
TEST(Params, GradientShapes) {
  ImageStore images;
  const Transform2D id{};
  struct Case {
    const char* name;
    PaintFlavor paint;
    std::array<float, 2> extent;
    float radius, feather;
    ShaderType type;
  };
  // Both colours are opaque, so premultiplying leaves them unchanged.
  const TwoStop two{{1, 0, 0, 1}, {0, 0, 1, 1}};
  // The linear case has length hypot(30, 40) = 50, hence 100000 + 25. The 10 by 6 box has half
  // sizes 5 and 3. The last case has an empty stop list and still selects the image gradient,
  // because the choice rests on the kind of colours, not on the number of stops.
  const Case cases[] = {
      {"linear, start = end", PaintFlavor::LinearGradient{two, {5, 5}, {5, 5}}, {100000, 100000}, 0, 1,
       ShaderType::FillGradient},
      {"linear", PaintFlavor::LinearGradient{two, {0, 0}, {30, 40}}, {100000, 100025}, 0, 50,
       ShaderType::FillGradient},
      {"radial, r1 = r0", PaintFlavor::RadialGradient{two, {0, 0}, 4, 4}, {4, 4}, 4, 1, ShaderType::FillGradient},
      {"radial", PaintFlavor::RadialGradient{two, {0, 0}, 2, 6}, {4, 4}, 4, 4, ShaderType::FillGradient},
      {"box", PaintFlavor::BoxGradient{two, 0, 0, 10, 6, 2, 3}, {5, 3}, 2, 3, ShaderType::FillGradient},
      {"conic", PaintFlavor::ConicGradient{two, {1, 2}}, {0, 0}, 0, 0, ShaderType::FillGradientConic},
      {"conic, stops", PaintFlavor::ConicGradient{MultiStopGradient::make({}), {1, 2}}, {0, 0}, 0, 0,
       ShaderType::FillImageGradientConic},
  };
  for (const Case& c : cases) {
    const Params p = Params::make(images, id, c.paint, 0, no_scissor, 1, 1, -1);
    EXPECT_EQ(p.extent, c.extent) << c.name;
    EXPECT_EQ(p.radius, c.radius) << c.name;
    EXPECT_EQ(p.feather, c.feather) << c.name;
    EXPECT_EQ(p.shader_type, c.type) << c.name;
  }
  // Start = end: the direction is (0, 1), so the paint space is the start moved by 100000 up.
  const Params p = Params::make(images, id, cases[0].paint, 0, no_scissor, 1, 1, -1);
  // Float comparison takes -0.0 and 0.0 as equal, so the signs of zeros left by the inversion do
  // not matter here.
  EXPECT_EQ(p.paint_mat, to_columns(Transform2D{1, 0, 0, 1, 5, 5 - 100000.0f}.inverse()));
  EXPECT_EQ(p.inner_col, (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(p.outer_col, (std::array<float, 4>{0, 0, 1, 1}));
}

// Covers the scissor and paint matrices when no inverse exists, the cut-off that disables a
// scissor, and the scaling by a fringe other than 1.
TEST(Params, SingularTransformsAndDisabledScissors) {
  const Transform2D singular{1, 2, 2, 4, 5, 6};  // determinant 0
  Scissor s;
  s.transform = singular;
  s.extent = std::array<float, 2>{10, 10};
  const Params p = solid(singular, Color{}, s);
  // A matrix without an inverse is expected to yield the identity, so no infinities or NaNs reach
  // the block.
  EXPECT_EQ(p.paint_mat, to_columns(Transform2D{}));
  EXPECT_EQ(p.scissor_mat, to_columns(Transform2D{}));
  // The extent is kept, since only the extent decides whether a scissor is on, not its transform.
  EXPECT_EQ(p.scissor_ext, (std::array<float, 2>{10, 10}));

  Scissor off;
  off.extent = std::array<float, 2>{-0.6f, 10};  // below -0.5: no scissoring
  const Params q = solid(Transform2D{}, Color{}, off);
  // All zeros, not the identity: the disabled branch leaves the matrix at its default.
  EXPECT_EQ(q.scissor_mat, Mat3Columns{});
  EXPECT_EQ(q.scissor_ext, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(q.scissor_scale, (std::array<float, 2>{1, 1}));

  Scissor scaled;
  scaled.transform = Transform2D{2, 0, 0, 3, 50, 60};
  scaled.extent = std::array<float, 2>{4, 5};
  ImageStore images;
  const Params r = Params::make(images, Transform2D{}, PaintFlavor::Color{}, 0, scaled, 1, 0.5f, -1);
  EXPECT_EQ(r.scissor_scale, (std::array<float, 2>{4, 6}));  // axis lengths over the fringe
  // (1 * 0.5 + 0.5 * 0.5) / 0.5.
  EXPECT_EQ(r.stroke_mult, 1.5f);
}

TEST(Params, ImagePatterns) {
  Void renderer;
  ImageStore images;
  // Every image is 8 by 4. Params::make reads only format and flags from the store, and the
  // placement comes from the paint's axes.
  const auto image = [&](PixelFormat f, ImageFlags flags) {
    return images.alloc(renderer, ImageInfo{8, 4, flags, f}).value();
  };
  struct Case {
    PixelFormat format;
    ImageFlags flags;
    float tex_type;
  };
  // Only Rgba8 depends on the PREMULTIPLIED flag, as the other two formats carry no alpha.
  const Case cases[] = {
      {PixelFormat::Rgba8, ImageFlags::None, 1},
      {PixelFormat::Rgba8, ImageFlags::PREMULTIPLIED, 0},
      {PixelFormat::Rgb8, ImageFlags::None, 0},
      {PixelFormat::Gray8, ImageFlags::None, 2},
  };
  for (const Case& c : cases) {
    const PaintFlavor paint = PaintFlavor::Image{image(c.format, c.flags), {10, 20}, {8, 0}, {0, 4}, {1, 1, 1, 0.5f}};
    const Params p = Params::make(images, Transform2D{}, paint, 0, no_scissor, 1, 1, -1);
    EXPECT_EQ(p.tex_type, c.tex_type);
    EXPECT_EQ(p.shader_type, ShaderType::FillImage);
    EXPECT_EQ(p.extent, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(p.inner_col, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    // The image's unit square covers (10, 20)-(18, 24).
    EXPECT_EQ(p.paint_mat, to_columns(Transform2D{8, 0, 0, 4, 10, 20}.inverse()));
  }
  // FLIP_Y maps v to 1 - v: the last row at the top edge.
  const PaintFlavor flipped = PaintFlavor::Image{image(PixelFormat::Rgba8, ImageFlags::FLIP_Y), {10, 20}, {8, 0}, {0, 4}, {}};
  const Params f = Params::make(images, Transform2D{}, flipped, 0, no_scissor, 1, 1, -1);
  // Flipping turns the y axis from (0, 4) into (0, -4) and moves the origin to the far edge, 20 +
  // 4 = 24.
  EXPECT_EQ(f.paint_mat, to_columns(Transform2D{8, 0, 0, -4, 10, 24}.inverse()));
  // A stale image draws nothing visible.
  const ImageId gone = image(PixelFormat::Rgba8, ImageFlags::None);
  // The id outlives its image, so the lookup in Params::make finds nothing and returns early.
  images.remove(renderer, gone);
  const Params g = Params::make(images, Transform2D{}, PaintFlavor::Image{gone, {}, {1, 0}, {0, 1}, {1, 1, 1, 1}},
                                0, no_scissor, 1, 1, -1);
  // FillGradient is merely the default type; the zero colours are what make the draw invisible.
  EXPECT_EQ(g.shader_type, ShaderType::FillGradient);
  EXPECT_EQ(g.inner_col, (std::array<float, 4>{}));
}

}  // namespace
}  // namespace params_test
}  // namespace canvas
