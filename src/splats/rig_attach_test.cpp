/*
 * Checks how tails and capes described in rig text become springs on a small skeleton, and how a
 * rig's clips are read from files. The attachment tests build a fresh body() and a list of splats,
 * parse a rig and pass all of it to attach_all, which adds bones to the skeleton, fills the
 * influences held in step with the splats, and returns one entry for each tail or cape attached.
 * Failures are compared as whole messages, so the wording and number format are tested too.
 * LoadClips replaces the disk with an in-memory reader.
 */
#include "splats/rig_attach.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "splats/test_glb.h"

namespace rig_attach_test {

namespace {

using splats::Influences;
using splats::Pose;
using splats::Rig;
using splats::Skeleton;
using splats::Splat;
using splats::Vector;

// root, pelvis at (0, 0.9, 0), spine_05 above it, thigh_l below.
Skeleton body() {
  const splats::Rotor id = splats::Rotor::identity();
  // Parents are given by index and translations are relative to the parent, which puts spine_05 at
  // y 1.4 and thigh_l at y 0.8. The order matters: the tests expect pelvis at 1, spine_05 at 2,
  // thigh_l at 3, and the first attached bone at 4.
  return std::move(Skeleton::from_bones({{"root", std::nullopt, Pose::identity()},
                                         {"pelvis", 0, {id, {0, 0.9f, 0}}},
                                         {"spine_05", 1, {id, {0, 0.5f, 0}}},
                                         {"thigh_l", 1, {id, {0, -0.1f, -0.1f}}}}))
      .value();
}

// Red and blue are equal by default, so a splat has warmth 0 (red less blue) unless a test asks
// for more.
Splat splat(Vector p, float red = 0.5f, float blue = 0.5f) {
  Splat s;
  s.position = p;
  s.color = {red, 0, blue, 1};
  return s;
}

// A tail's worth of splats behind the pelvis, inside the default region.
std::vector<Splat> tail_cloud() {
  std::vector<Splat> out;
  // x runs from -0.25 to -0.6, below both the default region's limit of -0.2 and the bind region's
  // -0.12.
  for (int i = 0; i < 8; ++i) out.push_back(splat({-0.25f - 0.05f * static_cast<float>(i), 0.9f, 0}));
  return out;
}

// A parse failure is recorded without ending the test, and an empty rig is handed back so the
// caller can go on. The check on ok() inside the message keeps error() from being called on a
// success.
Rig rig(const std::string& text) {
  auto r = Rig::parse(text);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
  return r.ok() ? std::move(r).value() : Rig{};
}

// Each call gets its own skeleton, so bones added by one case cannot clash with the names of the
// next.
std::string attach_error(const std::string& text, std::vector<Splat> splats = tail_cloud()) {
  Skeleton skeleton = body();
  std::vector<Influences> influences(splats.size());
  auto r = rig(text).attach_all(skeleton, splats, influences);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? "" : r.error().message();
}

TEST(RigAttach, BuildErrors) {
  // Setting only min also discards the default max of (-0.2, 1, inf), which is why the upper
  // corner is printed as inf on every axis.
  EXPECT_EQ(attach_error("# Tails\n## t\nmin 5 5 5\n"),
            "t: no splat lies in the region from [5.0, 5.0, 5.0] to [inf, inf, inf]");
  EXPECT_EQ(attach_error("# Tails\n## t\n", {}),
            "t: no splat lies in the region from [-inf, -inf, -inf] to [-0.2, 1.0, inf]");
  // Zero segments gives the same error as an empty region, even though the cloud lies inside the
  // region printed.
  EXPECT_EQ(attach_error("# Tails\n## t\nsegments 0\n"),
            "t: no splat lies in the region from [-inf, -inf, -inf] to [-0.2, 1.0, inf]");
  EXPECT_EQ(attach_error("# Tails\n## t\nparent hips\n"), "t: the skeleton has no bone called hips");
  // A key without a value parses as an empty name, so the failure comes only when the bone is
  // looked up.
  EXPECT_EQ(attach_error("# Tails\n## t\nparent\n"), "t: the skeleton has no bone called ");
  EXPECT_EQ(attach_error("# Tails\n## t\ncollide thigh_l:0.1 knee:0.1\n"),
            "t: collide names knee, which the skeleton does not have");
  // Bones take the tail's name plus a number from 01, so a second tail of the same name collides
  // on its first bone.
  EXPECT_EQ(attach_error("# Tails\n## tail\n## tail\n"), "tail: bone 'tail_01' exists already");
  // Two columns from one point: every splat falls to column 0.
  EXPECT_EQ(attach_error("# Capes\n## c\ntop-left 0 1 0\ntop-right 0 1 0\ncolumns 2\nmax 1 1 1\n"),
            "c: no splat lies in the region from [-inf, -inf, -inf] to [1.0, 1.0, 1.0]");
}

TEST(RigAttach, EmptyRigChangesNothing) {
  Skeleton skeleton = body();
  const auto splats = tail_cloud();
  std::vector<Influences> influences(splats.size());
  auto r = rig("# Clips\n## idle\n").attach_all(skeleton, splats, influences);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->empty());
  // The skeleton is compared with a newly built one, which catches added bones as well as changed
  // poses.
  EXPECT_EQ(skeleton, body());
  EXPECT_EQ(influences, std::vector<Influences>(splats.size()));
}

TEST(RigAttach, TailBindsAndLifts) {
  Skeleton skeleton = body();
  auto splats = tail_cloud();
  splats.push_back(splat({-0.1f, 0.9f, 0}));  // outside the bind region (x < -0.12)
  std::vector<Influences> influences(splats.size());
  auto r = rig("# Tails\n## tail\nroot -0.2 0.9 0\nsegments 4\nlift 0.3\ncollide thigh_l:0.1\n")
               .attach_all(skeleton, splats, influences);
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  const splats::AttachedChain& a = (*r)[0];
  EXPECT_EQ(a.name, "tail");
  // Nine splats go in and the last, at x -0.1, is left out.
  EXPECT_EQ(a.bound, 8u);
  const splats::SecondaryChain& chain = *a.spring.chain();
  EXPECT_EQ(chain.bones.size(), 4u);
  EXPECT_EQ(chain.parent, 1u);
  EXPECT_EQ(chain.rest_rotors.size(), 4u);
  ASSERT_EQ(chain.colliders.size(), 1u);
  // Collider names are resolved to skeleton indices during the attachment; 3 is thigh_l.
  EXPECT_EQ(chain.colliders[0].bone, 3u);
  EXPECT_EQ(skeleton.bones()[4].name, "tail_01");
  EXPECT_EQ(influences.back(), Influences{});
  // Bones 0 to 3 belong to the body, so an index of 4 or more means a tail bone comes first, even
  // near the root where the first segment is blended with the parent.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_GE(influences[i].bones[0], 4) << i;
}

// All three springs start at the same place and compete for the same eight splats. Higher priority
// goes first, a tail precedes a cape of equal priority, and whichever comes first keeps what it
// binds.
TEST(RigAttach, PriorityOrderAndFirstClaimWins) {
  Skeleton skeleton = body();
  auto splats = tail_cloud();
  std::vector<Influences> influences(splats.size());
  const Rig r = rig(
      "# Tails\n## a\nroot -0.2 0.9 0\nsegments 2\n## b\nroot -0.2 0.9 0\nsegments 2\npriority 5\n"
      "# Capes\n## c\ntop-left -0.2 0.9 -0.01\ntop-right -0.2 0.9 0.01\ncolumns 1\nsegments 2\npriority 5\n"
      "max -0.2 1 1\n");
  auto out = r.attach_all(skeleton, splats, influences);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0].name, "b");  // priority 5, a tail before a cape
  EXPECT_EQ((*out)[1].name, "c");
  EXPECT_EQ((*out)[2].name, "a");
  EXPECT_EQ((*out)[0].bound, 8u);
  EXPECT_EQ((*out)[1].bound, 0u);
  EXPECT_EQ((*out)[2].bound, 0u);
  EXPECT_EQ(skeleton.bones()[4].name, "b_01");
  // A spring that binds nothing still adds its bones: b takes indices 4 and 5, so the cape's first
  // column starts at 6.
  EXPECT_EQ(skeleton.bones()[6].name, "c_c1_01");
}

TEST(RigAttach, BindRegionAndWarmthBounds) {
  // Returns how many splats the tail bound out of the eight in the cloud plus the extra ones. The
  // cloud has warmth 0, so a warmth limit acts on it as well as on the extras.
  const auto bound_count = [](const std::string& extra, std::vector<Splat> extra_splats) {
    Skeleton skeleton = body();
    auto splats = tail_cloud();
    for (const Splat& s : extra_splats) splats.push_back(s);
    std::vector<Influences> influences(splats.size());
    auto out = rig("# Tails\n## t\nroot -0.2 0.9 0\nmin -inf -inf -inf\nmax -0.22 1 inf\nreach 1\n" + extra)
                   .attach_all(skeleton, splats, influences);
    EXPECT_TRUE(out.ok());
    return out.ok() ? (*out)[0].bound : 0;
  };
  // Warmth: low inclusive, high exclusive.
  EXPECT_EQ(bound_count("warmth-min 0\nwarmth-max 0.5\n", {splat({-0.3f, 0.95f, 0}, 0.75f, 0.25f)}), 8u);
  // The extra splat's warmth is 0.75 - 0.25 = 0.5, which is under 0.6, so it joins the eight of
  // the cloud.
  EXPECT_EQ(bound_count("warmth-min 0\nwarmth-max 0.6\n", {splat({-0.3f, 0.95f, 0}, 0.75f, 0.25f)}), 9u);
  // The lower limit now shuts out the whole cloud at warmth 0 and leaves the one splat lying
  // exactly on it.
  EXPECT_EQ(bound_count("warmth-min 0.5\n", {splat({-0.3f, 0.95f, 0}, 0.75f, 0.25f)}), 1u);
  // Bind box: min inclusive, max exclusive.
  EXPECT_EQ(bound_count("bind-min -0.3 0.95 -inf\nbind-max inf 0.96 inf\n",
                        {splat({-0.3f, 0.95f, 0}), splat({-0.3f, 0.96f, 0})}),
            1u);
}

TEST(RigAttach, CapeColumns) {
  Skeleton skeleton = body();
  std::vector<Splat> splats;
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 3; ++col) {
      // The z values -0.14, 0 and 0.14 fall on the roots of the default three columns, giving each
      // column four splats from y 1.3 down to 1.0.
      splats.push_back(splat({-0.12f, 1.3f - 0.1f * static_cast<float>(row), -0.14f + 0.14f * static_cast<float>(col)}));
    }
  }
  std::vector<Influences> influences(splats.size());
  auto out = rig("# Capes\n## feathers\ntop-left -0.1 1.4 -0.14\ntop-right -0.1 1.4 0.14\nsegments 2\n")
                 .attach_all(skeleton, splats, influences);
  ASSERT_TRUE(out.ok()) << out.error().message();
  const splats::Cape& cape = *(*out)[0].spring.cape();
  ASSERT_EQ(cape.columns.size(), 3u);
  // Phases grow by 1.3 per column. Exact comparison holds for 2.6f because doubling 1.3f loses no
  // bits.
  const float phases[] = {0, 1.3f, 2.6f};
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(skeleton.bones()[cape.columns[j].bones[0]].name, "feathers_c" + std::to_string(j + 1) + "_01");
    EXPECT_EQ(cape.columns[j].phase, phases[j]);
    EXPECT_EQ(cape.columns[j].parent, 2u);
    // Two segments need three points, the column's root included.
    EXPECT_EQ(cape.columns[j].rest_points.size(), 3u);
    EXPECT_NEAR(cape.columns[j].rest_points[2].z, -0.14f + 0.14f * static_cast<float>(j), 1e-6f);
  }
  ASSERT_EQ(cape.across.size(), 2u);
  ASSERT_EQ(cape.across[0].size(), 2u);
  // The top edge is 0.28 long and has two gaps between its three columns, so neighbours rest 0.14
  // apart.
  EXPECT_NEAR(cape.across[0][1], 0.14f, 1e-6f);
  EXPECT_EQ((*out)[0].bound, splats.size());

  // One column (or none asked for) hangs halfway along the top edge.
  for (const char* columns : {"1", "0"}) {
    splats::CapeRig c;
    c.columns = std::stoul(columns);
    c.top_left = {0, 1, -1};
    c.top_right = {0, 1, 1};
    EXPECT_EQ(c.column_root(0), (Vector{0, 1, 0}));
    // With a single column there is nothing to interpolate, so the result is 0 wherever the point
    // lies.
    EXPECT_EQ(c.across({0, 0, 0.7f}), 0);
    Skeleton s = body();
    auto built = c.build("c", s, splats);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->columns.size(), 1u);
    EXPECT_EQ(built->columns[0].rest_points[0], (Vector{0, 1, 0}));
  }
  splats::CapeRig c;
  c.top_left = {0, 1, -1};
  c.top_right = {0, 1, 1};
  // across gives a fractional column index: z 0.5 is 1.5 along an edge of length 2, or 0.75 of it,
  // times the last index 2 makes 1.5.
  EXPECT_EQ(c.across({0, 0, 0.5f}), 1.5f);
  // Points beyond the edge are clamped to the last column.
  EXPECT_EQ(c.across({0, 0, 9}), 2);
  EXPECT_EQ(c.column_root(2), (Vector{0, 1, 1}));
}

TEST(RigAttach, RecipesAndSingleTails) {
  splats::TailRig tail;
  tail.root = {-0.2f, 0.9f, 0};
  tail.lift = 0.4f;
  Skeleton skeleton = body();
  const auto splats = tail_cloud();
  std::vector<Influences> influences(splats.size());
  auto one = tail.attach("t", skeleton, splats, influences);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->second, 8u);
  splats::SecondaryChain chain = one->first;
  // Copied before retune, which rewrites the rotors in place.
  const auto lifted = chain.rest_rotors;
  tail.lift = 0;
  tail.springs.stiffness = 3;
  // Retuning carries new lift and spring settings into an existing chain without another
  // attachment, so no bones are added.
  tail.retune(chain, skeleton);
  EXPECT_EQ(chain.settings.stiffness, 3);
  EXPECT_NE(chain.rest_rotors, lifted);
  // A tail recipe leaves a cape spring alone.
  splats::Spring cape{splats::Cape{}};
  splats::springs::Recipe(tail).lift(cape, skeleton);
  EXPECT_TRUE(cape.cape()->columns.empty());
  splats::TailRig warm;
  // The test splats sit at the origin, which the default bind limit of x < -0.12 would refuse
  // before warmth mattered.
  warm.bind_region = splats::Bounds::open();
  warm.warmth = {0, 0.5f};
  EXPECT_TRUE(splats::springs::Recipe(warm).may_bind(splat({}, 0.5f, 0.5f)));
  EXPECT_FALSE(splats::springs::Recipe(warm).may_bind(splat({}, 0.75f, 0.25f)));
  // Recipe stores only a pointer, so the temporary CapeRig has to be used within this expression.
  EXPECT_EQ(splats::springs::Recipe(splats::CapeRig{}).root_blend(), 0.5f);
}

TEST(RigAttach, LoadClips) {
  const std::vector<uint8_t> good = splats::test::quarter_turn_clip();
  std::map<std::string, std::vector<uint8_t>> files{{"clips/run.glb", good}, {"bad.glb", {1, 2, 3}}};
  std::vector<std::string> asked;
  // Records every path asked for, so the tests can check how names are resolved; nullopt stands
  // for a file that cannot be read.
  const auto reader = [&](const std::string& path) -> std::optional<std::vector<uint8_t>> {
    asked.push_back(path);
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  };
  auto lib = rig("# Clips\n## run\nfile run.glb\nplayback once\nblend 0.5\nspeed 2\n").load_clips("clips", reader);
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  ASSERT_EQ(lib->entries().size(), 1u);
  EXPECT_EQ(*lib->settings("run"), (splats::ClipSettings{0.5f, 2, splats::Playback::Once}));
  EXPECT_EQ(lib->entries()[0].clip->duration, 1);

  // An entry from an imported file resolves against that file's folder.
  Rig imported = rig("# Clips\n## run\nfile run.glb\n");
  // The origin's folder, clips, takes precedence over the folder passed to load_clips.
  imported.sections.set_origin("clips/lib.rig");
  asked.clear();
  EXPECT_TRUE(imported.load_clips("elsewhere", reader).ok());
  EXPECT_EQ(asked, (std::vector<std::string>{"clips/run.glb"}));

  // One unreadable file fails the whole load, although run itself can be read.
  auto missing = rig("# Clips\n## run\nfile run.glb\n## walk\nfile walk.glb\n").load_clips("clips", reader);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "clip walk: cannot read clips/walk.glb");
  // With no file line and no folder the resolved path is empty, and the message ends after "read
  // ".
  auto empty = rig("# Clips\n## idle\n").load_clips(std::nullopt, reader);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "clip idle: cannot read ");
  // The bytes are found but do not decode, so the clip's own error follows the entry name instead
  // of a path.
  auto broken = rig("# Clips\n## b\nfile bad.glb\n").load_clips(std::nullopt, reader);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message().starts_with("clip b: not a usable GLB: ")) << broken.error().message();
  EXPECT_TRUE(rig("# Tails\n## t\n").load_clips(std::nullopt, reader)->entries().empty());
}

}  // namespace

}  // namespace rig_attach_test
