/*
 * Checks the figure against poses and positions worked out by hand: the lean, where the placement
 * matrix puts feet, head and pelvis, and what happens with unknown riders, clips and bones. A
 * typical test loads a built-in rider, advances it and compares locals() or the model matrix with
 * the expected numbers; the clip library is loaded once and shared. The last test needs a GPU
 * device and follows an upload through its release.
 */
#include "rider/figure.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rider/builtin.h"
#include "splats/render/gpu_fixture.h"

namespace rider {
namespace figure_test {
namespace {

using splats::Pose;

const splats::ClipLibrary& clips() {
  static const splats::ClipLibrary library = std::move(*source::clip_library());
  return library;
}

// The key must name a built-in row, since find's result is used unchecked. Without the rig the row
// is loaded from its bytes alone.
source::Source loaded(std::string_view key, bool with_rig = true) {
  const builtin::Row& row = *builtin::find(key);
  auto source = source::Source::load(row.bytes, with_rig ? row.rig : std::nullopt);
  EXPECT_TRUE(source) << source.error();
  return std::move(*source);
}

vector::Vector apply(const matrix::Matrix4& m, vector::Vector p) {
  const auto c = matrix::project(m, p);
  return {c[0], c[1], c[2]};
}

TEST(RiderFigure, UnknownKeyFails) {
  const auto figure = load_figure(clips(), "nobody");
  ASSERT_FALSE(figure);
  EXPECT_EQ(figure.error(), "no rider called nobody");
  EXPECT_TRUE(load_figure(clips(), "reda"));
}

TEST(RiderFigure, LeanTurnsTheSpineBonesByAThirdEach) {
  figure::Figure upright(loaded("dune"), clips());
  figure::Figure leaning(loaded("dune"), clips());
  upright.advance("idle", 0.3f, 0);
  // Same clip and same step as the upright figure, so the lean is the only difference between the
  // two poses.
  leaning.advance("idle", 0.3f, 0.25f);
  // Without lean the clip's pose is kept exactly.
  EXPECT_EQ(upright.locals(), upright.animator().poses());

  const splats::Skeleton& skeleton = upright.skeleton();
  const std::vector<Pose> straight = skeleton.model_poses(upright.locals());
  const std::vector<Pose> bent = skeleton.model_poses(leaning.locals());
  float turned = 0;
  for (const char* name : {"spine_02", "spine_03", "spine_04"}) {
    const std::size_t bone = *skeleton.index_of(name);
    const std::size_t parent = *skeleton.bones()[bone].parent;
    // Each bone adds 1/12 rad to what its parent turned, about the model z axis.
    if (parent == *skeleton.index_of("spine_02") || parent == *skeleton.index_of("spine_03")) {
      // The turns add up along the chain: 0.0833 at spine_02, 0.1667 at spine_03 and 0.25 at
      // spine_04.
      turned += 0.25f / 3;
    } else {
      turned = 0.25f / 3;
    }
    // Taking the straight rotation off the bent one leaves the added turn in model space, free of
    // the clip's own pose.
    const splats::Rotor change =
        splats::compose(bent[bone].rotor, rotor::reverse(splats::math::normalized(straight[bone].rotor)));
    const vector::Vector up = splats::math::rotate(change, {0, 1, 0});
    EXPECT_NEAR(up.x, std::sin(turned), 1e-5f) << name;  // +y tips toward +x
    EXPECT_NEAR(up.y, std::cos(turned), 1e-5f) << name;
    EXPECT_NEAR(up.z, 0, 1e-5f) << name;
  }
  EXPECT_NEAR(turned, 0.25f, 1e-6f);
  EXPECT_EQ(bent[*skeleton.index_of("pelvis")], straight[*skeleton.index_of("pelvis")]);
}

TEST(RiderFigure, ModelStandsTheFeetOnTheOrigin) {
  source::Source source = loaded("sol");
  // A set height and base make the expected places easy to work out: the scale is 1.7 / 1.8 =
  // 0.944, and a head at y 1.85 ends at (1.85 - 0.05) · 0.944 = 1.7.
  source.height = 1.8f;
  source.base = 0.05f;
  figure::Figure figure(std::move(source), clips());
  figure.advance("idle", 0, 0);
  const matrix::Matrix4 m = figure.model(matrix::Matrix4::identity(), std::nullopt, 1.7f);
  const float s = 1.7f / 1.8f;
  // Model y up becomes world z; model z becomes world -y.
  const vector::Vector feet = apply(m, {0, 0.05f, 0});
  EXPECT_NEAR(feet.z, 0, 1e-6f);
  const vector::Vector head = apply(m, {1, 1.85f, 2});
  EXPECT_NEAR(head.x, s, 1e-6f);
  EXPECT_NEAR(head.y, -2 * s, 1e-6f);
  EXPECT_NEAR(head.z, 1.7f, 1e-6f);
  EXPECT_FLOAT_EQ(m.cols[3][2], -0.05f * s);
}

TEST(RiderFigure, AnchorTakesThePelvis) {
  figure::Figure figure(loaded("vex"), clips());
  figure.advance("crouch", 0.4f, 0.25f);
  const vector::Vector anchor{0.35f, 0, 1.32f};
  const matrix::Matrix4 world = matrix::Matrix4::from_columns(
      {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}});  // a quarter turn, then a move
  const matrix::Matrix4 m = figure.model(world, anchor, 1.7f);
  const std::size_t pelvis = *figure.skeleton().index_of("pelvis");
  const vector::Vector at = apply(m, figure.skeleton().model_poses(figure.locals())[pelvis].translation);
  // The anchor is given before the world matrix, so it goes through it too: (0.35, 0, 1.32) turns
  // to (0, 0.35, 1.32) and moves to (5, 6.35, 8.32).
  const vector::Vector expected = apply(world, anchor);
  EXPECT_NEAR(at.x, expected.x, 1e-5f);
  EXPECT_NEAR(at.y, expected.y, 1e-5f);
  EXPECT_NEAR(at.z, expected.z, 1e-5f);
}

TEST(RiderFigure, AnchorWithoutPelvisTakesTheModelOrigin) {
  source::Source source;
  source.character.splats.resize(1);
  source.character.influences.resize(1);
  source.skeleton = *splats::Skeleton::from_bones({{"root", std::nullopt, Pose::identity()}});
  source.character.skeleton = source.skeleton;
  source.height = 2;
  figure::Figure figure(std::move(source), clips());
  figure.advance("idle", 0.1f, 0.25f);  // no spine: the lean is left out
  // With no pelvis nothing is subtracted from the anchor, and the zero point is untouched by the
  // scale of 1 / 2, so the comparison can be exact.
  const matrix::Matrix4 m = figure.model(matrix::Matrix4::identity(), vector::Vector{1, 2, 3}, 1);
  const vector::Vector origin = apply(m, {0, 0, 0});
  EXPECT_EQ(origin, (vector::Vector{1, 2, 3}));
}

TEST(RiderFigure, UnknownClipKeepsTheCurrentOne) {
  figure::Figure figure(loaded("pip"), clips());
  figure.advance("walk", 0.1f, 0);
  figure.advance("moonwalk", 0.1f, 0);
  ASSERT_TRUE(figure.animator().current());
  EXPECT_EQ(*figure.animator().current()->name, "walk");
  EXPECT_EQ(figure.matrices().size(), figure.skeleton().size());
}

class RiderFigureGpu : public splats::render::scenes::HeadlessGpu {};

TEST_F(RiderFigureGpu, UploadOnceUntilReleased) {
  const auto renderer = splats::render::SplatRenderer::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm,
                                                              gpu::TextureFormat::Depth32Float);
  figure::Figure figure(loaded("reda"), clips());
  EXPECT_EQ(figure.gpu(), nullptr);
  figure.upload(renderer, gpu_.device);
  ASSERT_NE(figure.gpu(), nullptr);
  const uint32_t bones = figure.gpu()->bones();
  EXPECT_EQ(bones, figure.skeleton().size());  // with the cape's bones
  figure.gpu()->update_palette(gpu_.queue, figure.matrices());
  // The figure still holds its upload, so this call must change nothing; only after release() does
  // the next one make a new upload.
  figure.upload(renderer, gpu_.device);
  EXPECT_EQ(figure.gpu()->bones(), bones);
  figure.release();
  EXPECT_EQ(figure.gpu(), nullptr);
  figure.upload(renderer, gpu_.device);
  EXPECT_NE(figure.gpu(), nullptr);
}

}  // namespace
}  // namespace figure_test
}  // namespace rider
