/*
 * Checks the projection against values worked out by hand or recomputed from the formulas. The
 * early tests send single splats through project_splat to cover culling, keys, ellipse axes,
 * colour and skinning; the next two check the rotation helpers directly. The last three run whole
 * lists through ProjectionScratch to check order, short influence lists and storage reuse. Most
 * use either an identity view projection, where clip space equals world space, or the scene
 * camera.
 */
#include "splats/render/projection.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "splats/render/test_scenes.h"

namespace projection_test {

namespace {

using namespace splats::render;
using splats::Influences;
using splats::Splat;
using scenes::camera;
using scenes::splat_at;

constexpr float kW = 64, kH = 32;

// Tint strength is zero here, so colours come through as plain linear values unless a test sets
// the tint.
ProjectionInput input(const Matrix4& view_projection = camera(2.0f)) {
  return {Matrix4::identity(), view_projection, {0, 0, 0, 0}, kW, kH};
}

// The major axis's length in pixels.
float major_pixels(const ProjectedSplat& p, float w, float h) {
  // Undoes the scaling by w / viewport size that project_one applies to the axes.
  const float x = p.axes[0] * w / p.clip_center[3], y = p.axes[1] * h / p.clip_center[3];
  return std::sqrt(x * x + y * y);
}

// Each case goes through project_splat without a skin. Culled cases must return the fixed culled
// record, and visible ones must match a fresh computation of centre, key and opacity.
TEST(ProjectSplat, CullsAndKeysAsTheTableSays) {
  // A camera whose clip space is world space (w = 1), so that n.z is the splat's z.
  const Matrix4 flat = Matrix4::identity();
  struct Case {
    std::string name;
    Matrix4 view_projection;
    Splat splat;
    bool culled;
  };
  // The partly visible splat has its centre at x = 1.2, outside the edge at 1. Its axes are capped
  // at 64 against a width of 64, so it reaches 1 inwards: 1.2 - 1 = 0.2 is not beyond w = 1, and
  // it stays.
  const Case cases[] = {
      {"in view", camera(2.0f), splat_at(0, 0, 0, 0.1f, {0.5f, 0.5f, 0.5f, 1}), false},
      {"n.z = +0 gives the culled marker", flat, splat_at(0, 0, 0.0f, 0.1f, {1, 1, 1, 1}), true},
      {"just past the near plane", flat, splat_at(0, 0, 1e-6f, 0.1f, {1, 1, 1, 1}), false},
      {"in front of the near plane", flat, splat_at(0, 0, -1e-3f, 0.1f, {1, 1, 1, 1}), true},
      {"beyond the far plane", flat, splat_at(0, 0, 1.001f, 0.1f, {1, 1, 1, 1}), true},
      {"behind the camera (c.w < 0)", camera(2.0f), splat_at(0, 0, 6, 0.1f, {1, 1, 1, 1}), true},
      {"off screen", camera(2.0f), splat_at(30, 0, 0, 0.1f, {1, 1, 1, 1}), true},
      {"partly on screen", flat, splat_at(1.2f, 0, 0.5f, 2.0f, {1, 1, 1, 1}), false},
      {"opacity 1/255", camera(2.0f), splat_at(0, 0, 0, 0.1f, {1, 1, 1, 1.0f / 255}), true},
      {"opacity 2/255", camera(2.0f), splat_at(0, 0, 0, 0.1f, {1, 1, 1, 2.0f / 255}), false},
  };
  for (const Case& c : cases) {
    const Projection p = project_splat(input(c.view_projection), c.splat, std::nullopt);
    EXPECT_EQ(p.key == kCulledKey, c.culled) << c.name;
    // Finds names that start with "n.z". That case gets the culled key from the complement of zero
    // bits, not from a culling test, so its record holds real values and cannot equal
    // kCulledSplat.
    if (c.culled && c.name.rfind("n.z", 0) != 0) {
      EXPECT_EQ(p.splat, kCulledSplat) << c.name;
    }
    if (!c.culled) {
      const Vec4 world{c.splat.position.x, c.splat.position.y, c.splat.position.z, 1};
      // Exact equality holds because an identity model and no skin leave the position unchanged
      // before the same matrix_vector call.
      EXPECT_EQ(p.splat.clip_center, matrix_vector(c.view_projection, world)) << c.name;
      EXPECT_EQ(p.key, ~std::bit_cast<uint32_t>(p.splat.clip_center[2] / p.splat.clip_center[3])) << c.name;
      EXPECT_EQ(p.splat.color[3], c.splat.color[3]) << c.name;
    }
  }
}

TEST(ProjectSplat, ARoundSplatGetsEqualAxesFromTheScreenCovariance) {
  // Identity camera: J is the viewport scale, so the covariance is diag(s² W² + 0.3, ...).
  const float s = 0.05f;
  const Projection p = project_splat({Matrix4::identity(), Matrix4::identity(), {}, 100, 100},
                                     splat_at(0, 0, 0.5f, s, {1, 1, 1, 1}), std::nullopt);
  // 0.05² * 100² + 0.3 = 25.3, so both axes should be 2 * sqrt(50.6), about 14.23, well under the
  // cap of 200.
  const float l = s * s * 100 * 100 + 0.3f;
  EXPECT_NEAR(major_pixels(p.splat, 100, 100), 2 * std::sqrt(2 * l), 1e-3f);
  // No division by w is needed, since the identity camera leaves it at 1.
  const float minor = std::hypot(p.splat.axes[2] * 100, p.splat.axes[3] * 100);
  EXPECT_NEAR(minor, 2 * std::sqrt(2 * l), 1e-3f);
  // The major and minor axes are perpendicular.
  EXPECT_NEAR(p.splat.axes[0] * p.splat.axes[2] + p.splat.axes[1] * p.splat.axes[3], 0, 1e-6f);
}

TEST(ProjectSplat, CapsEachAxisAtTwiceTheSmallerViewportSide) {
  struct Case {
    float w, h, cap;
  };
  // The half-axis limit is the smallest of width, height and 1024. So 64 x 32 gives 32 and a cap
  // of 64, 300 x 500 gives 300 and 600, and 4096 x 2048 hits the 1024 limit for 2048. A splat
  // scale of 50 is large enough to reach the cap in each case.
  for (const Case c : {Case{64, 32, 64}, Case{300, 500, 600}, Case{4096, 2048, 2048}}) {
    const Matrix4 vp = Matrix4::perspective(1.0f, c.w / c.h, 0.1f, 50.0f) *
                       Matrix4::look_at({0, 0, 4}, {0, 0, 0}, {0, 1, 0});
    const Projection p = project_splat({Matrix4::identity(), vp, {}, c.w, c.h},
                                       splat_at(0, 0, 0, 50.0f, {1, 1, 1, 1}), std::nullopt);
    // A culled record has zero axes, so the length checks below would say nothing useful about the
    // cap.
    ASSERT_NE(p.key, kCulledKey);
    EXPECT_NEAR(major_pixels(p.splat, c.w, c.h), c.cap, c.cap * 1e-5f) << c.w << "x" << c.h;
    // A half-axis spans at most the viewport's whole width or height.
    EXPECT_LE(std::fabs(p.splat.axes[0] / p.splat.clip_center[3]), 2.0f * c.cap / c.w + 1e-5f);
  }
}

TEST(ProjectSplat, ColourIsLinearAndPulledTowardTheTint) {
  // One channel for each path through the colour code: 0.5 takes the power curve, 0.02 the
  // straight piece near black, and 1.5 is clamped to 1 first.
  const Splat s = splat_at(0, 0, 0, 0.1f, {0.5f, 0.02f, 1.5f, 0.7f});
  ProjectionInput in = input();
  const Projection plain = project_splat(in, s, std::nullopt);
  EXPECT_NEAR(plain.splat.color[0], std::pow((0.5f + 0.055f) / 1.055f, 2.4f), 1e-6f);
  EXPECT_FLOAT_EQ(plain.splat.color[1], 0.02f / 12.92f);
  EXPECT_FLOAT_EQ(plain.splat.color[2], 1.0f);  // clamped first
  EXPECT_FLOAT_EQ(plain.splat.color[3], 0.7f);
  in.tint = {0.1f, 0.2f, 0.3f, 1};
  const Projection tinted = project_splat(in, s, std::nullopt);
  // At full tint the splat's own colour is multiplied by zero, so the match is exact. Opacity is
  // not part of the mix and stays 0.7.
  EXPECT_EQ(tinted.splat.color, (Vec4{0.1f, 0.2f, 0.3f, 0.7f}));
  in.tint = {0.1f, 0.2f, 0.3f, 7};  // clamped to 1
  EXPECT_EQ(project_splat(in, s, std::nullopt).splat.color, tinted.splat.color);
  EXPECT_FLOAT_EQ(linear_from_srgb(0.04045f), 0.04045f / 12.92f);
  EXPECT_FLOAT_EQ(linear_from_srgb(1.0f), 1.0f);
}

TEST(ProjectSplat, SkinsByTheWeightedPaletteAndSkipsBonesBeyondIt) {
  const Matrix4 up = Matrix4::from_trs({0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
  const Matrix4 right = Matrix4::from_trs({1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
  const std::vector<Matrix4> palette{up, right};
  const Splat s = splat_at(0, 0, 0.5f, 0.05f, {1, 1, 1, 1});
  const Matrix4 flat = Matrix4::identity();
  const ProjectionInput in{Matrix4::identity(), flat, {}, 64, 64};
  struct Case {
    const char* name;
    Influences influence;
    std::optional<Vec4> center;  // none: culled
  };
  // Each influence lists four weights, then four bone indices. With bone 200 skipped, only half of
  // the upward move remains: (0, 1, 0.5, 1) * 0.5 = (0, 0.5, 0.25, 0.5). In the last case, index 2
  // is the first one past a palette of two. The two cases with nothing left to sum end with w = 0
  // and are culled.
  const Case cases[] = {
      {"one bone", {{1, 0, 0, 0}, {1, 0, 0, 0}}, Vec4{1, 0, 0.5f, 1}},
      {"half and half", {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}}, Vec4{0.5f, 0.5f, 0.5f, 1}},
      {"bone 200 skipped", {{0.5f, 0.5f, 0, 0}, {0, 200, 0, 0}}, Vec4{0, 0.5f, 0.25f, 0.5f}},
      {"negative weight skipped", {{1, -1, 0, 0}, {1, 0, 0, 0}}, Vec4{1, 0, 0.5f, 1}},
      {"all weights zero", {{0, 0, 0, 0}, {0, 1, 0, 0}}, std::nullopt},
      {"only bones beyond", {{1, 0, 0, 0}, {2, 0, 0, 0}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Projection p = project_splat(in, s, Skin{c.influence, palette});
    if (!c.center) {
      EXPECT_EQ(p.key, kCulledKey) << c.name;
      continue;
    }
    EXPECT_EQ(p.splat.clip_center, *c.center) << c.name;
  }
}

TEST(RigidAxes, QuaternionOfARotationTakesEachOfItsFourBranches) {
  // Identity (trace > 0), then half turns about x, y and z (trace -1, each diagonal wins).
  const Vec4 quaternions[] = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                              {0.5f, 0.5f, 0.5f, 0.5f}, {0.6f, 0, 0, -0.8f}};
  // The all-0.5 quaternion has trace 0 and equal diagonal entries, so it falls through to the last
  // branch. For (0.6, 0, 0, -0.8) the trace is 1.56 and the result has a positive w, so it comes
  // back with every sign flipped.
  for (const Vec4& q : quaternions) {
    const Vec4 back = quaternion_of(rotation_basis(q));
    // q and -q are the same rotation, so the sign of their dot product decides which one to
    // compare with.
    const float sign = back[0] * q[0] + back[1] * q[1] + back[2] * q[2] + back[3] * q[3] < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i] * sign, q[i], 1e-6f) << i;
  }
}

TEST(RigidAxes, KeepsTheSplatsSizeAndTakesOnlyTheRotation) {
  // A sheared, shrunk linear part: rotation about z by 90 degrees, columns scaled 0.5, 2, 1.
  const Basis rotation = rotation_basis({0, 0, 0.70710678f, 0.70710678f});
  const Basis linear{Vec3{rotation[0][0] * 0.5f, rotation[0][1] * 0.5f, rotation[0][2] * 0.5f},
                     Vec3{rotation[1][0] * 2, rotation[1][1] * 2, rotation[1][2] * 2}, rotation[2]};
  const Matrix4 model = Matrix4::from_trs({5, 0, 0}, {0, 0, 0, 1}, {3, 3, 3});
  const Vec3 scale{0.1f, 0.2f, 0.3f};
  // The fallback axes passed here are all zero, so taking the fallback by mistake would fail the
  // comparison. The 0.5 and 2 in linear must not show in the result: the first axis is 0.1 * 3 =
  // 0.3 long.
  const Basis g = rigid_axes(linear, model, {0, 0, 0, 1}, scale, {});
  // Each world axis is the rotated local axis at the splat's size times the model's scale.
  const Basis expected{Vec3{0, 0.3f, 0}, Vec3{-0.6f, 0, 0}, Vec3{0, 0, 0.9f}};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(g[c][r], expected[c][r], 1e-6f) << c << r;
  }
  // A collapsed column keeps the given axes.
  Basis collapsed = linear;
  // 1e-6 is below the 1e-5 limit, so the fallback axes come back untouched and can be compared
  // exactly.
  collapsed[1] = {0, 1e-6f, 0};
  const Basis kept{Vec3{1, 2, 3}, Vec3{4, 5, 6}, Vec3{7, 8, 9}};
  EXPECT_EQ(rigid_axes(collapsed, model, {0, 0, 0, 1}, scale, kept), kept);
}

TEST(ProjectionScratch, SortsFarthestFirstAndEqualDepthsInSplatOrder) {
  // Colours name the splats; 1 and 3 lie at the same depth, 2 farthest, 4 culled.
  const std::vector<Splat> splats{
      splat_at(0, 0, 1.0f, 0.1f, {0.1f, 0, 0, 1}), splat_at(-0.5f, 0, 0, 0.1f, {0.2f, 0, 0, 1}),
      splat_at(0, 0, -2, 0.1f, {0.3f, 0, 0, 1}),   splat_at(0.5f, 0, 0, 0.1f, {0.4f, 0, 0, 1}),
      splat_at(0, 0, 9, 0.1f, {0.5f, 0, 0, 1})};
  ProjectionScratch scratch;
  const auto instances = scratch.project(input(), splats, std::nullopt);
  ASSERT_EQ(instances.size(), 4u);
  const float expected[] = {0.3f, 0.2f, 0.4f, 0.1f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(instances[i].color[0], linear_from_srgb(expected[i])) << i;
  EXPECT_EQ(scratch.projected().size(), splats.size());
  EXPECT_EQ(scratch.projected()[4], kCulledSplat);
  EXPECT_TRUE(std::is_sorted(scratch.keys().begin(), scratch.keys().end()));
  // The low 32 bits of a key are the splat's index, and splat 2 is the farthest.
  EXPECT_EQ(scratch.keys()[0] & 0xFFFFFFFFu, 2u);
}

TEST(ProjectionScratch, SkinsWithTheInfluencesAndCountsSplatsBeyondThemAsUnweighted) {
  const std::vector<Splat> splats{splat_at(0, 0, 0, 0.1f, {1, 1, 1, 1}), splat_at(0, 0, 0, 0.1f, {1, 1, 1, 1})};
  // One entry for two splats: the second gets no weights, so its skin matrix is zero and it is
  // culled.
  const std::vector<Influences> influences{{{1, 0, 0, 0}, {0, 0, 0, 0}}};
  const std::vector<Matrix4> palette{Matrix4::identity()};
  ProjectionScratch scratch;
  const auto instances = scratch.project(input(), splats, SkinningInput{influences, palette});
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(scratch.keys()[0] & 0xFFFFFFFFu, 0u);
  EXPECT_EQ(scratch.projected()[1], kCulledSplat);
}

TEST(ProjectionScratch, ASteadyFrameReusesItsLists) {
  const std::vector<Splat> splats = scenes::cloud(5000);
  ProjectionScratch scratch;
  const auto first = scratch.project(input(), splats, std::nullopt);
  const ProjectedSplat* data = first.data();
  // The span views storage that the next call overwrites, so the first result has to be copied
  // before it can be compared.
  const std::vector<ProjectedSplat> copy(first.begin(), first.end());
  const auto second = scratch.project(input(), splats, std::nullopt);
  // Clearing a vector keeps its capacity, so a second frame of the same size must land at the same
  // address.
  EXPECT_EQ(second.data(), data);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), copy.begin(), copy.end()));
  // Farthest first, equal depths by index: the order of the whole 64-bit values.
  std::vector<uint64_t> sorted = scratch.keys();
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(scratch.keys(), sorted);
  // Guards against passing on a nearly empty list, which would be sorted whatever the code did.
  EXPECT_GT(sorted.size(), 4000u);
}

}  // namespace

}  // namespace projection_test
