/*
 * Checks the nine stored clips by parsing them, binding them to the standard skeleton and sampling
 * poses from them. One helper turns a file name and a time into model-space poses, and the pose
 * tests compare heights and positions of named bones, with y up and the figure facing +x. The last
 * tests rerun the generator to show that its output is stable and equals the stored bytes, and
 * feed damaged copies of a clip to the parser.
 */
#include "rider/clips.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/test_dir.h"
#include "splats/animator.h"
#include "splats/clip.h"
#include "vsplat/standard_skeleton.h"

namespace clips_test {

namespace {

namespace builtin = rider::builtin;
using splats::Pose;

TEST(BuiltinClips, NineClipsOverTheStandardSkeleton) {
  const auto files = builtin::clip_files();
  ASSERT_EQ(files.size(), 9u);
  const splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  for (const builtin::ClipFile& f : files) {
    SCOPED_TRACE(std::string(f.name));
    // Equal data pointers show that the lookup returns a view of the stored bytes and not of a
    // copy.
    EXPECT_EQ(builtin::clip_file(f.name)->data(), f.bytes.data());
    const auto clip = splats::clip::Clip::parse_glb(f.bytes);
    ASSERT_TRUE(clip.ok()) << clip.error().text();
    EXPECT_EQ(clip->name + ".glb", f.name);
    EXPECT_EQ(clip->duration, 2.96f);
    EXPECT_EQ(clip->root, (splats::Rotor{-0.70710677f, 0, -0.70710677f, 0}));
    EXPECT_EQ(clip->channels.size(), vsplat::skeleton::standard_bone_count);
    const splats::BoundClip bound = clip->bind(skeleton);
    // The loop starts at 1 because bone 0 is expected to have no binding, as checked just after
    // it.
    for (std::size_t b = 1; b < skeleton.size(); ++b) {
      EXPECT_TRUE(bound.bindings()[b].has_value()) << skeleton.bones()[b].name;
    }
    EXPECT_FALSE(bound.bindings()[0].has_value());
    std::size_t pelvis_keys = 0;
    for (const auto& ch : clip->channels) {
      // 75 keys leave 74 steps, which is 0.04 s each if they are spread evenly over the 2.96 s.
      EXPECT_EQ(ch.rotation->times.size(), 75u);
      if (ch.translation) pelvis_keys = ch.name == "pelvis" ? ch.translation->times.size() : 1000;
    }
    EXPECT_EQ(pelvis_keys, 75u);
  }
  EXPECT_FALSE(builtin::clip_file("idle").has_value());
  EXPECT_FALSE(builtin::clip_file("Idle.glb").has_value());
}

// Model-space poses of the clip at a time, without the in-place pin.
std::vector<Pose> posed(const char* file, float time, const splats::Skeleton& skeleton) {
  auto clip = splats::clip::Clip::parse_glb(*builtin::clip_file(file));
  const splats::BoundClip bound = std::move(*clip).bind(skeleton);
  // The locals start as the rest pose, so a bone that sampling leaves untouched stays at rest.
  std::vector<Pose> locals = skeleton.rest_locals();
  bound.sample(time, skeleton.rest_locals(), locals);
  return skeleton.model_poses(locals);
}

TEST(BuiltinClips, IdleStandsAsTheBindPose) {
  const splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  const auto bind = skeleton.bind_poses();
  const auto idle = posed("idle.glb", 0, skeleton);
  for (const char* bone : {"head", "foot_l", "foot_r", "ball_l", "ball_r", "pelvis", "hand_l"}) {
    const std::size_t i = *skeleton.index_of(bone);
    SCOPED_TRACE(bone);
    // The hand's place in the ground plane is not compared, as idle may hold the arms differently
    // from the bind pose.
    if (std::string(bone) != "hand_l") {
      EXPECT_NEAR(idle[i].translation.x, bind[i].translation.x, 0.02f);
      EXPECT_NEAR(idle[i].translation.z, bind[i].translation.z, 0.02f);
    }
    // Only "hand_l" begins with "ha", so it alone gets the loose 2 m bound, while "head" keeps
    // 0.02 m.
    EXPECT_NEAR(idle[i].translation.y, bind[i].translation.y, bone[0] == 'h' && bone[1] == 'a' ? 2.0f : 0.02f);
  }
  // Facing +x: the balls of the feet lie ahead of the ankles.
  EXPECT_GT(idle[*skeleton.index_of("ball_l")].translation.x, idle[*skeleton.index_of("foot_l")].translation.x);
}

TEST(BuiltinClips, PosesKeepTheFigureTogether) {
  const splats::Skeleton skeleton = vsplat::skeleton::standard_skeleton();
  const std::size_t head = *skeleton.index_of("head"), foot = *skeleton.index_of("foot_l");
  const std::size_t pelvis = *skeleton.index_of("pelvis");
  for (const builtin::ClipFile& f : builtin::clip_files()) {
    const std::string name(f.name);
    for (float t : {0.0f, 0.7f, 1.5f, 2.96f}) {
      SCOPED_TRACE(name + " at " + std::to_string(t));
      const auto m = posed(name.c_str(), t, skeleton);
      // One NaN or infinite component makes the whole sum non-finite, so a single test covers all
      // three.
      for (const Pose& p : m) ASSERT_TRUE(std::isfinite(p.translation.x + p.translation.y + p.translation.z));
      // The hurt clip is exempt because it ends with the figure down, its head below 0.5 m, as
      // checked at the end of this test.
      if (name != "hurt.glb") {
        EXPECT_GT(m[head].translation.y, m[foot].translation.y + 0.5f);
      }
      EXPECT_GT(m[pelvis].translation.y, 0.1f);
    }
  }
  // Loops end where they start; crouch sits lower than idle stands.
  const auto idle = posed("idle.glb", 0, skeleton);
  const auto crouch = posed("crouch.glb", 0, skeleton);
  EXPECT_LT(crouch[pelvis].translation.y, idle[pelvis].translation.y - 0.2f);
  const auto win = posed("win.glb", 1, skeleton);
  EXPECT_GT(win[*skeleton.index_of("hand_l")].translation.y, win[head].translation.y);
  for (const char* loop : {"idle.glb", "walk.glb", "run.glb", "crouch.glb", "win.glb"}) {
    // 2.96 s is the clips' full duration, so this compares the first pose of a loop with its last;
    // a difference would show as a jump at each repeat.
    const auto a = posed(loop, 0, skeleton), b = posed(loop, 2.96f, skeleton);
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i].translation.y, b[i].translation.y, 1e-3f) << loop;
  }
  const auto hurt = posed("hurt.glb", 2.96f, skeleton);
  EXPECT_LT(hurt[head].translation.y, 0.5f);
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BuiltinClips, GeneratorIsRepeatable) {
  const common::testing::TestDir scratch("dovr-gen-clips");
  const std::filesystem::path& base = scratch.path();
  for (const char* run : {"a", "b"}) {
    // The captured output sits beside the run's folder and not in it, so it does not mix with the
    // generated clips.
    const std::filesystem::path out = base / (std::string(run) + ".out");
    const std::string cmd = std::string(DOVR_GEN_CLIPS) + " " + (base / run).string() + " > " + out.string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(out), "");
  }
  for (const builtin::ClipFile& f : builtin::clip_files()) {
    const std::string a = slurp(base / "a" / f.name);
    EXPECT_EQ(a, slurp(base / "b" / f.name)) << f.name;
    // This ties the stored bytes to the generator: changing it without rebuilding the embedded
    // files fails here.
    EXPECT_EQ(a, std::string(f.bytes.begin(), f.bytes.end())) << f.name;
  }
}

// Fixed-seed mutants of a stored clip parse or fail with an error.
TEST(BuiltinClips, MutantsParseOrFail) {
  const auto bytes = *builtin::clip_file("jump.glb");
  // A fixed non-zero seed gives the same mutants on each run, so a failure can be repeated. Zero
  // would not do, as shifts and xors would keep it at zero.
  uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 40; ++i) {
    std::vector<uint8_t> m(bytes.begin(), bytes.end());
    // The right side of an assignment is evaluated first, so the new byte is drawn before its
    // position. Swapping that order would change every mutant.
    for (int e = 0; e < 3; ++e) m[next() % m.size()] = static_cast<uint8_t>(next());
    // Eight of the 40 mutants, at i = 0, 5 and so on to 35, are also cut to a random length from 0
    // to one byte less than the original.
    if (i % 5 == 0) m.resize(next() % m.size());
    const auto r = splats::clip::Clip::parse_glb(m);
    // Either outcome is accepted, since a mutant may still be a valid clip; a failure must carry a
    // message.
    if (!r.ok()) {
      EXPECT_FALSE(r.error().message.empty());
    }
  }
}

}  // namespace

}  // namespace clips_test
