/*
 * Checks that the built-in riders' rigs attach and come to rest, and that the built-in clip list
 * loads with the expected settings. The two rig tests share one path: rigged_rows picks the
 * riders, attach decodes one and binds its rig, and chains_of flattens a tail or a cape into plain
 * chains. The clip test stands apart and needs no rider.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "rider/builtin.h"
#include "rider/clips.h"
#include "splats/rig_attach.h"
#include "vsplat/decode.h"

namespace rigs_test {

namespace {

namespace builtin = rider::builtin;
using splats::Pose;

// The character keeps the skeleton it was decoded with, while the separate skeleton also receives
// the bones of the attached chains. Comparing the two sizes shows how many bones were added.
struct Attached {
  splats::Character character;
  splats::Skeleton skeleton;
  std::vector<splats::AttachedChain> springs;
};

Attached attach(const builtin::Row& row) {
  auto c = vsplat::decode::decode(row.bytes);
  EXPECT_TRUE(c.ok());
  Attached a{std::move(c).value(), {}, {}};
  // Copied before attach_all runs, so that the character's own skeleton stays as the measure of
  // the size before attaching.
  a.skeleton = a.character.skeleton;
  auto rig = splats::Rig::parse(*row.rig);
  EXPECT_TRUE(rig.ok()) << rig.error().message();
  auto springs = rig->attach_all(a.skeleton, a.character.splats, a.character.influences);
  EXPECT_TRUE(springs.ok()) << springs.error().message();
  // After a failed attachment the list stays empty, which both rig tests assert against before
  // they go on.
  if (springs.ok()) a.springs = std::move(springs).value();
  return a;
}

// Offered riders come first, then the cast. A rigged rider present in both tables would appear
// twice and break the count of five.
std::vector<const builtin::Row*> rigged_rows() {
  std::vector<const builtin::Row*> rows;
  for (const auto table : {builtin::offered(), builtin::cast()}) {
    for (const builtin::Row& row : table) {
      if (row.rig) rows.push_back(&row);
    }
  }
  return rows;
}

// A spring without a single chain is taken to be a cape, whose columns are listed instead. The
// pointers lead into the spring, so it must outlive the returned list.
std::vector<const splats::SecondaryChain*> chains_of(const splats::Spring& spring) {
  if (const auto* chain = spring.chain()) return {chain};
  std::vector<const splats::SecondaryChain*> out;
  for (const auto& column : spring.cape()->columns) out.push_back(&column);
  return out;
}

TEST(BuiltinRigs, EachAttachesAndEveryChainBindsSplats) {
  const auto rows = rigged_rows();
  ASSERT_EQ(rows.size(), 5u);
  for (const builtin::Row* row : rows) {
    SCOPED_TRACE(std::string(row->key));
    const Attached a = attach(*row);
    ASSERT_EQ(a.springs.size(), 1u);
    const splats::AttachedChain& spring = a.springs[0];
    EXPECT_EQ(spring.name, row->key == "reda" ? "feathers" : "tail");
    EXPECT_GT(spring.bound, 100u);
    // The skeleton must have grown by exactly the spring's own bones: none lost, none added twice.
    EXPECT_EQ(a.skeleton.size(), a.character.skeleton.size() + spring.spring.bones().size());
    // Collects the bones that really move a splat. Slots with zero weight are skipped, because the
    // bone index in them would otherwise count as bound.
    std::set<std::size_t> weighted;
    for (const splats::Influences& inf : a.character.influences) {
      for (int s = 0; s < 4; ++s) {
        if (inf.weights[s] > 0) weighted.insert(inf.bones[s]);
      }
    }
    const auto chains = chains_of(spring.spring);
    EXPECT_EQ(chains.size(), row->key == "reda" ? 3u : 1u);
    for (const splats::SecondaryChain* chain : chains) {
      EXPECT_GE(chain->bones.size(), 2u);
      EXPECT_TRUE(weighted.count(chain->bones[0])) << a.skeleton.bones()[chain->bones[0]].name;
    }
  }
}

// The stored velocities keep what the length constraint takes away each step, so stillness
// is measured on the points themselves.
TEST(BuiltinRigs, RestingBodySettles) {
  for (const builtin::Row* row : rigged_rows()) {
    SCOPED_TRACE(std::string(row->key));
    Attached a = attach(*row);
    ASSERT_FALSE(a.springs.empty());
    std::vector<Pose> locals = a.skeleton.rest_locals();
    // 120 steps of 1/60 s give each rig two seconds to settle while the body holds its rest pose.
    constexpr float dt = 1.0f / 60;
    std::vector<splats::Vector> before;
    for (int step = 0; step < 120; ++step) {
      // Refilled ahead of each step, so after the loop it holds the points as they were just
      // before the last step.
      before.clear();
      for (const auto& s : a.springs) {
        for (const auto* chain : chains_of(s.spring)) before.insert(before.end(), chain->points.begin(), chain->points.end());
      }
      splats::springs::simulate_all(a.springs, a.skeleton, Pose::identity(), locals, dt);
    }
    // Runs on across chains and springs without a reset, matching the flat order in which the
    // points were stored.
    std::size_t i = 0;
    for (const auto& s : a.springs) {
      for (const auto* chain : chains_of(s.spring)) {
        for (std::size_t k = 0; k < chain->points.size(); ++k, ++i) {
          const splats::Vector p = chain->points[k];
          ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
          // The distance moved in the last step divided by its time is a speed: below 0.1 per
          // second, a point may move at most about 0.0017 in one step.
          EXPECT_LT(vector::length(p - before[i]) / dt, 0.1f) << k;
        }
      }
    }
    for (const Pose& p : locals) ASSERT_TRUE(std::isfinite(p.rotor.scalar) && std::isfinite(p.translation.y));
  }
}

TEST(BuiltinClips, ListLoadsThroughTheRig) {
  const auto rig = splats::Rig::parse(builtin::clip_list());
  ASSERT_TRUE(rig.ok()) << rig.error().message();
  const auto& clips = rig->sections.clips.items;
  ASSERT_EQ(clips.size(), 9u);
  // Names and blends run parallel and follow the order of the clip list, so reordering the list
  // means reordering both.
  const char* names[] = {"idle", "walk", "run", "crouch", "fall", "jump", "dash", "hurt", "win"};
  const float blends[] = {0.25f, 0.2f, 0.25f, 0.2f, 0.2f, 0.1f, 0.1f, 0.05f, 0.2f};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(clips[i].name, names[i]);
    EXPECT_EQ(clips[i].value.file, std::string(names[i]) + ".glb");
    EXPECT_EQ(clips[i].value.blend, blends[i]);
    EXPECT_EQ(clips[i].value.speed, 1);
    const bool once = clips[i].name == "jump" || clips[i].name == "hurt";
    EXPECT_EQ(clips[i].value.playback, once ? splats::Playback::Once : splats::Playback::Loop);
  }
  EXPECT_TRUE(rig->tails().empty() && rig->capes().empty());

  const auto library = rig->load_clips(std::nullopt, builtin::read_clip);
  ASSERT_TRUE(library.ok()) << library.error().message();
  ASSERT_EQ(library->entries().size(), 9u);
  // Entries keep the list's order: index 5 is "jump", as in the names above.
  EXPECT_EQ(*library->entries()[5].name, "jump");
  EXPECT_EQ(library->settings("hurt")->playback, splats::Playback::Once);
  EXPECT_EQ(library->entries()[0].clip->duration, 2.96f);

  // The first clip can be read and the second cannot, so the error has to name the failing clip
  // and its file rather than just the first entry.
  auto missing = splats::Rig::parse("# Clips\n## idle\nfile idle.glb\n## skip\nfile hop.glb\n");
  const auto failed = missing->load_clips(std::nullopt, builtin::read_clip);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "clip skip: cannot read hop.glb");

  // Folders ahead of the file name do not matter; only the last part picks the clip.
  EXPECT_TRUE(builtin::read_clip("some/folder/run.glb").has_value());
  EXPECT_EQ(builtin::read_clip("run.glb")->size(), builtin::clip_file("run.glb")->size());
  // Refused in turn: an empty path, a missing extension, a wrong case, a trailing slash, a stray
  // byte after the name, and a wrong extension behind a folder that is not UTF-8.
  for (const char* path : {"", "run", "Run.glb", "run.glb/", "run.glb\xff", "\xff/run.glbx"}) {
    EXPECT_FALSE(builtin::read_clip(path).has_value()) << path;
  }
}

}  // namespace

}  // namespace rigs_test
