/*
 * Tests the path from clip text to bound animation, sampled transforms, morph weights and back to
 * document text. The read helper parses a clip from text, and make_error reduces a bind to "ok" or
 * its message. The cases cover channels left unbound, binds that fail, several channels driving
 * one part, and a document that reads back equal after being written.
 */
#include "meshdoc/animation.h"

#include <gtest/gtest.h>

#include "dataformat/blocks.h"
#include "meshdoc/model.h"

namespace mesh {
namespace animation_test {
namespace {

::animation::clip::Clip read(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view l : datafile::split_lines(text)) lines.emplace_back(l);
  return ::animation::clip::Clip::parse(lines).value();
}

std::string make_error(std::string_view text) {
  auto a = Animation::make("a", read(text));
  return a ? "ok" : a.error().message();
}

TEST(MeshAnimation, SlotsAndBindingErrors) {
  EXPECT_EQ(make_error("channel door.rotation\nk 0 1 0 0 0\n"), "ok");
  EXPECT_EQ(make_error("channel door.rotation\nk 0 1 0 0\n"), "channel `door.rotation`: key 0 is not a Rotor value");
  EXPECT_EQ(make_error("channel arm.translation\ncycle 1 0 1 0 sine\n"), "channel `arm.translation`: `cycle` needs a scalar channel");
  EXPECT_EQ(make_error("channel jaw.morph open\nk 0 rest\n"), "channel `jaw.morph`: key 0 is `rest` but the target has no rest value");
  // Four of the six channels get no slot: a morph without its target, a scale with an argument, a
  // name with no property, and a property in the wrong case. They are listed as unbound and the
  // bind still succeeds.
  auto a = Animation::make("a", read("channel face.morph smile\nk 0 1\nchannel face.morph\nk 0 1\nchannel arm.scale 2\n"
                                     "k 0 1 1 1\nchannel hips\nk 0 1\nchannel Hips.Translation\nk 0 1\nchannel .scale\nk 0 2 2 2\n"));
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(a->channel_slots.size(), 6u);
  ASSERT_TRUE(a->channel_slots[0]);
  EXPECT_EQ(a->channel_slots[0]->kind, animation::Slot::Kind::Morph);
  EXPECT_EQ(a->channel_slots[0]->morph_target, "smile");
  EXPECT_EQ(a->bound.unbound, (std::vector<std::string>{"face.morph", "arm.scale", "hips", "Hips.Translation"}));
  ASSERT_TRUE(a->channel_slots[5]);
  // `.scale` splits at its dot into an empty object name and a valid property, so it gets a slot.
  EXPECT_EQ(a->channel_slots[5]->object, "");

  // Frame f0 sets no arm.rotation, so the conversion gives that channel a `rest` key at frame 0,
  // which this bind can't resolve.
  auto legacy = ::animation::legacy::frames(datafile::Instance{
      "l", {}, {{"f0", {"duration 1"}, {}, 2}, {"f1", {"duration 1", "arm.rotation 1"}, {}, 4}}, 1});
  ASSERT_TRUE(legacy);
  auto bound = Animation::make("l", *legacy);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().message(), "channel `arm.rotation`: key 0 is `rest` but the target has no rest value");
}

TEST(MeshAnimation, Sampling) {
  auto a = Animation::make("walk", read("fps 10\nchannel arm.translation\nk 0 0 0 0\nk 10 2 4 6\n"
                                        "channel arm.translation\nk 0 9 9 9\nchannel door.rotation\nk 0 1 0 0 0\n"
                                        "channel face.morph smile\ncycle 40 0 2 1 sine\nchannel face.morph smile\nk 0 0.25\n"
                                        "channel cheek.morph puff\nk 0 0.5\n"));
  ASSERT_TRUE(a) << a.error().message();
  // At 10 fps, 0.5 s is frame 5, where the first arm channel alone would give (1, 2, 3).
  auto s = a->sample(0.5f);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s["arm"].translation, (std::array<float, 3>{9, 9, 9}));  // the later channel wins
  EXPECT_FALSE(s["arm"].rotation);
  EXPECT_EQ(s["door"].rotation, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_FALSE(s["door"].translation);
  EXPECT_FALSE(s["door"].scale);
  EXPECT_FALSE(s.contains("face"));
  auto m = a->sample_morph_weights(0.0f);
  ASSERT_EQ(m.size(), 2u);
  // The keyed channel comes after the cycle on the same morph target and replaces its value.
  EXPECT_EQ(m["face"]["smile"], 0.25f);
  EXPECT_EQ(m["cheek"]["puff"], 0.5f);
  auto only_cycle = Animation::make("c", read("channel face.morph smile\ncycle 40 0 2 1 sine\n"));
  // The sine wave is a cosine, at its peak of 1 for phase 0: offset 1 plus amplitude 2 gives 3.
  EXPECT_FLOAT_EQ(only_cycle->sample_morph_weights(0.0f)["face"]["smile"], 3.0f);

  // The dot product is -1, so the second rotor is negated to equal the first. Without that the
  // midpoint would have zero length.
  EXPECT_EQ(animation::nlerp_rotor({1, 0, 0, 0}, {-1, 0, 0, 0}, 0.5f), (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(animation::nlerp_rotor({1, 0, 0, 0}, {0, 1, 0, 0}, 0.5f), (std::array<float, 4>{0.70710677f, 0.70710677f, 0, 0}));
}

TEST(MeshAnimation, DocumentReadsAndWritesAnimations) {
  const std::string text =
      "# Scenes\n\n## s\n@object arm\n\n# Animations\n\n## walk\nfps 24\nchannel arm.translation\nk 0 0 0 0\n"
      "\n## wave\n@fps 30\nchannel arm.scale\nk 0 1 1 1\n";
  auto doc = Document::parse(text);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->animations.size(), 2u);
  EXPECT_EQ(doc->animations[1].name, "wave");
  // `@fps` with no `loop` or `hold` line makes the clip loop. The written form has a plain `fps`
  // and states `loop` outright.
  EXPECT_TRUE(doc->animations[1].clip.looping);
  const std::string out = doc->to_string();
  EXPECT_EQ(out,
            "# Scenes\n\n## s\n@object arm\n\n\n# Animations\n\n## walk\nfps 24\n\nchannel arm.translation\nk 0 0 0 0\n"
            "\n## wave\nfps 30\nloop\n\nchannel arm.scale\nk 0 1 1 1\n");
  auto again = Document::parse(out);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *doc);
}

}  // namespace
}  // namespace animation_test
}  // namespace mesh
