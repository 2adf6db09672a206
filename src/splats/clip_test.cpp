/*
 * Checks parsing GLB bytes into a clip, sampling its tracks and binding it to a skeleton, on small
 * files built in memory. Many inputs are the quarter-turn clip's JSON with snippets swapped by
 * replaced(), so the tests depend on the exact text of that fixture. The error tables compare the
 * kind and the whole message, while the sampling tests bind to the two-bone skeleton from
 * one_bone() and hand in a rest pose plus an output list. The last test sends damaged bytes
 * through parsing, binding and sampling in a row.
 */
#include "splats/clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "splats/test_glb.h"

namespace clip_test {

namespace {

using splats::BoundClip;
using splats::ClipError;
using splats::Pose;
using splats::Rotor;
using splats::Vector;
using splats::clip::Clip;
namespace t = splats::test;

// Swaps the first occurrence only. When the snippet is absent the expectation fails and the text
// comes back unchanged, so a reworded fixture can't quietly turn a case into a test of the
// unedited clip.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Bone 0 is the parentless root and bone 1 the named child, which is why the tests read out[0] and
// out[1]. The child's rest offset (5, 6, 7) is far from zero, so a bone left at rest can be told
// from one reset to the identity.
splats::Skeleton one_bone(const char* name = "pelvis") {
  splats::Bone root{"root", std::nullopt, Pose::identity()};
  splats::Bone bone{name, 0, Pose{Rotor::identity(), {5, 6, 7}}};
  return std::move(splats::Skeleton::from_bones({root, bone})).value();
}

// Compares component by component, so a rotor and its negative count as different although they
// rotate alike; the root alignment cases depend on that sign.
void expect_rotor(const Rotor& r, float s, float xy, float xz, float yz) {
  EXPECT_NEAR(r.scalar, s, 1e-5f);
  EXPECT_NEAR(r.xy, xy, 1e-5f);
  EXPECT_NEAR(r.xz, xz, 1e-5f);
  EXPECT_NEAR(r.yz, yz, 1e-5f);
}

TEST(ClipContainer, Errors) {
  std::vector<uint8_t> v1 = t::glb("{}");
  // Byte 4 is the low byte of the little-endian version that follows the four-byte magic, so this
  // file claims version 1.
  v1[4] = 1;
  std::vector<uint8_t> past = t::glb("{}");
  // Byte 12 starts the first chunk's length, after the 12-byte header. Raising it to 200 makes the
  // chunk claim more bytes than this tiny file holds.
  past[12] = 200;
  struct Case {
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The rows pin the order of the checks: a wrong magic is reported even when a version 2 follows,
  // and a bare magic fails on the version. A header whose total length field is zero still gets as
  // far as the search for chunks, and three stray bytes after it are too few for a chunk header,
  // so they count as no chunk.
  const Case cases[] = {
      {{}, "bad magic"},
      {{'g', 'l', 'T'}, "bad magic"},
      {{'g', 'l', 'T', 'X', 2, 0, 0, 0}, "bad magic"},
      {{'g', 'l', 'T', 'F'}, "not glTF version 2"},
      {v1, "not glTF version 2"},
      {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0}, "no JSON chunk"},
      {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, "no JSON chunk"},
      {past, "chunk runs past the end of the file"},
  };
  for (const Case& c : cases) {
    const auto r = Clip::parse_glb(c.bytes);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), (ClipError{ClipError::Kind::Container, c.message}));
  }
  // Just the kind and the prefix are compared here, which leaves the detail after the prefix free
  // to change.
  const auto bad_json = Clip::parse_glb(t::glb("{\"a\": }"));
  ASSERT_FALSE(bad_json.ok());
  EXPECT_EQ(bad_json.error().kind, ClipError::Kind::Container);
  EXPECT_TRUE(bad_json.error().text().starts_with("not a usable GLB: ")) << bad_json.error().text();
  // A second value after a complete JSON document is an error, not ignored padding.
  const auto trailing = Clip::parse_glb(t::glb("{} {}"));
  EXPECT_EQ(trailing.error().kind, ClipError::Kind::Container);
  // An empty object is a valid container, so the failure moves on to the content stage and text()
  // puts that stage's prefix before the message.
  EXPECT_EQ(Clip::parse_glb(t::glb("{}")).error().text(), "glTF content: no animation");
}

TEST(ClipContent, Errors) {
  const std::string j = t::quarter_turn_json();
  // Has to match accessor 1 of the fixture to the letter, since replaced() searches for it. That
  // accessor holds the two rotation keys, 16 bytes each, which fill the 32-byte view.
  const std::string acc1 = R"({"bufferView":1,"componentType":5126,"count":2})";
  struct Case {
    std::string json;
    const char* message;
  };
  // A negative index is reported like an absent one. CUBICSPLINE needs three values per key, so
  // two keys want 6 and the 2 present fail. The last two rows aim at 64-bit wraparound: an offset
  // of 2^64 - 1 wraps once a size is added, and 2^62 rotations of 16 bytes make 2^66, which wraps
  // to 0. A plain sum or product would then look as if it fitted the BIN chunk, so the bounds
  // check must not rely on one.
  const Case cases[] = {
      {"{}", "no animation"},
      {R"({"animations":[]})", "no animation"},
      {R"({"animations":[{}]})", "the animation drives no node"},
      {replaced(j, R"("sampler":0,)", R"("sampler":5,)"), "channel names a missing sampler"},
      {replaced(j, R"("sampler":0,)", ""), "channel names a missing sampler"},
      {replaced(j, R"("interpolation":"LINEAR")", R"("interpolation":"linear")"),
       "interpolation linear is not supported"},
      {replaced(j, R"({"input":0,"output":1})", R"({"output":1})"), "sampler without input"},
      {replaced(j, R"({"input":0,"output":1})", R"({"input":0,"output":-1})"), "sampler without output"},
      {replaced(j, R"({"input":0,"output":1})", R"({"input":0,"output":1,"interpolation":"CUBICSPLINE"})"),
       "2 values for 2 keys"},
      {replaced(j, acc1, R"({"bufferView":1,"componentType":5126,"count":1})"), "1 values for 2 keys"},
      {replaced(j, R"({"input":0,"output":1})", R"({"input":9,"output":1})"), "accessor 9 missing"},
      {replaced(j, acc1, R"({"componentType":5126,"count":2})"), "accessor 1 is sparse"},
      {replaced(j, acc1, R"({"bufferView":7,"componentType":5126,"count":2})"), "bufferView 7 missing"},
      {replaced(j, R"("byteOffset":8,"byteLength":32})", R"("byteOffset":8,"byteLength":32,"byteStride":16})"),
       "accessor 1 is interleaved"},
      {replaced(j, acc1, R"({"bufferView":1,"componentType":5122,"count":2})"),
       "accessor 1: only FLOAT and normalized SHORT are read"},
      {replaced(j, acc1, R"({"bufferView":1,"count":2})"), "accessor 1: only FLOAT and normalized SHORT are read"},
      {replaced(j, acc1, R"({"bufferView":1,"componentType":5126,"count":8})"), "accessor 1 runs past the BIN chunk"},
      {replaced(j, acc1, R"({"bufferView":1,"componentType":5126,"count":2,"byteOffset":18446744073709551615})"),
       "accessor 1 runs past the BIN chunk"},
      {replaced(j, acc1, R"({"bufferView":1,"componentType":5126,"count":4611686018427387904})"),
       "accessor 1 runs past the BIN chunk"},
  };
  for (const Case& c : cases) {
    const auto r = Clip::parse_glb(t::glb(c.json, t::quarter_turn_bin()));
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_EQ(r.error(), (ClipError{ClipError::Kind::Content, c.message})) << r.error().text();
  }
}

TEST(ClipContent, ReadsTracksNamesAndRoot) {
  const auto clip = Clip::parse_glb(t::quarter_turn_clip());
  ASSERT_TRUE(clip.ok()) << clip.error().text();
  EXPECT_EQ(clip->name, "turn");
  ASSERT_EQ(clip->channels.size(), 1u);
  EXPECT_EQ(clip->channels[0].name, "pelvis");
  EXPECT_TRUE(clip->channels[0].rotation.has_value());
  EXPECT_TRUE(clip->channels[0].translation.has_value());
  EXPECT_EQ(clip->duration, 1.0f);
  EXPECT_EQ(clip->root, Rotor::identity());

  const std::string j = t::quarter_turn_json();
  // A scale channel with a missing sampler is skipped; a later rotation channel wins.
  const std::string extra = replaced(
      j, R"("channels":[)",
      R"("channels":[{"sampler":9,"target":{"node":0,"path":"scale"}},{"sampler":0,"target":{"node":0,"path":"rotation"}},)");
  // Appends a third sampler, index 2, that reads the same accessors with STEP, and a last channel
  // that sends it to node 0's rotation. Three channels now drive that rotation, besides the scale
  // channel whose sampler 9 does not exist.
  const auto two = Clip::parse_glb(t::glb(
      replaced(replaced(extra, R"("interpolation":"LINEAR"}])",
                        R"("interpolation":"LINEAR"},{"input":0,"output":1,"interpolation":"STEP"}])"),
               R"("path":"translation"}}])",
               R"("path":"translation"}},{"sampler":2,"target":{"node":0,"path":"rotation"}}])"),
      t::quarter_turn_bin()));
  ASSERT_TRUE(two.ok()) << two.error().text();
  // The earlier rotation channels use sampler 0, which names no interpolation, so Step can only
  // have come from the last channel.
  EXPECT_EQ(two->channels[0].rotation->interpolation, splats::clip::Interpolation::Step);

  // Nameless nodes and nodes beyond the list.
  const auto nameless = Clip::parse_glb(t::glb(
      replaced(replaced(replaced(j, R"({"name":"pelvis"})", R"({"name":"a"},{})"), R"("node":0,"path":"rotation")",
                        R"("node":1,"path":"rotation")"),
               R"("node":0,"path":"translation")", R"("node":7,"path":"translation")"),
      t::quarter_turn_bin()));
  ASSERT_TRUE(nameless.ok()) << nameless.error().text();
  // Rotation now drives node 1, which exists without a name, and translation drives node 7 of a
  // two-node list. Both are named after their index, and the undriven node "a" gets no channel.
  ASSERT_EQ(nameless->channels.size(), 2u);
  EXPECT_EQ(nameless->channels[0].name, "node 1");
  EXPECT_EQ(nameless->channels[1].name, "node 7");
  const auto beyond = Clip::parse_glb(t::glb(
      replaced(replaced(j, R"("node":0,"path":"rotation")", R"("node":7,"path":"rotation")"),
               R"("node":0,"path":"translation")", R"("node":7,"path":"translation")"),
      t::quarter_turn_bin()));
  // Both paths target node 7 of a one-node list. They are not merged as they would be for a listed
  // node: the result is two channels, the first without a translation.
  ASSERT_EQ(beyond->channels.size(), 2u);
  EXPECT_EQ(beyond->channels[1].name, "node 7");
  EXPECT_FALSE(beyond->channels[0].translation.has_value());
  const splats::Skeleton seven = one_bone("node 7");
  // Bindings are indexed by bone and hold a channel index. Two channels share the name "node 7",
  // and bone 1 takes the first of them.
  EXPECT_EQ(beyond->bind(seven).bindings()[1], 0u);

  // Root alignment from the first joint of the first skin.
  struct Root {
    const char* rotation;
    Rotor expected;
  };
  // The strings are glTF quaternions in x, y, z, w order: w becomes the scalar and y becomes xz
  // with its sign flipped. Three numbers or a zero length fall back to the identity. In the last
  // row the string is skipped, which leaves 0, 2, 0, 0; that is normalised, so y = 2 gives xz =
  // -1.
  const Root roots[] = {
      {"[0,0.70710677,0,-0.70710677]", {-0.70710677f, 0, -0.70710677f, 0}},
      {"[0,0.70710677,0]", Rotor::identity()},
      {"[0,0,0,0]", Rotor::identity()},
      {R"([0,"x",2,0,0])", {0, 0, -1, 0}},
  };
  for (const Root& r : roots) {
    // The skin is put in front of the animations key and names node 0 as its first joint, the node
    // that receives the rotation under test.
    const std::string with_skin = replaced(replaced(j, R"({"name":"pelvis"})",
                                                    std::string(R"({"name":"pelvis","rotation":)") + r.rotation + "}"),
                                           R"("animations")", R"("skins":[{"joints":[0]}],"animations")");
    const auto c = Clip::parse_glb(t::glb(with_skin, t::quarter_turn_bin()));
    ASSERT_TRUE(c.ok());
    expect_rotor(c->root, r.expected.scalar, r.expected.xy, r.expected.xz, r.expected.yz);
  }
}

TEST(ClipSample, QuarterTurnAndTranslation) {
  auto clip = Clip::parse_glb(t::quarter_turn_clip());
  ASSERT_TRUE(clip.ok());
  const splats::Skeleton skeleton = one_bone();
  const BoundClip bound = std::move(*clip).bind(skeleton);
  const std::vector<Pose> rest = skeleton.rest_locals();
  std::vector<Pose> out(2);
  struct Case {
    float time;
    Rotor rotor;
    float z;
  };
  // Times before the first key and after the last hold the end values. At 0.25 the rotor is a
  // normalised linear blend, not a spherical one: the scalar goes from 1 to 0.92678 and xy from 0
  // to -0.17678, and dividing by the length 0.94349 gives 0.98229 and -0.18737. A spherical blend
  // would give 0.98079 and -0.19509 and fail the tolerance.
  const Case cases[] = {
      {-1, Rotor::identity(), 1},
      {0, Rotor::identity(), 1},
      {0.25f, {0.98229f, -0.18737f, 0, 0}, 1.25f},
      {1, {0.70711f, -0.70711f, 0, 0}, 2},
      {2, {0.70711f, -0.70711f, 0, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    bound.sample(c.time, rest, out);
    EXPECT_NEAR(out[1].rotor.scalar, c.rotor.scalar, 1e-5f);
    EXPECT_NEAR(out[1].rotor.xy, c.rotor.xy, 1e-5f);
    EXPECT_EQ(out[1].translation.z, c.z);
    // The clip has no channel for the root, so its pose must equal the rest pose exactly.
    EXPECT_EQ(out[0], rest[0]);
  }
  // Shorter lists leave the rest untouched.
  std::vector<Pose> one(1, Pose{Rotor::identity(), {9, 9, 9}});
  // Three output entries against two bones and two rest poses: the third has no source and must
  // keep its 9s.
  std::vector<Pose> longer(3, Pose{Rotor::identity(), {9, 9, 9}});
  bound.sample(0.5f, rest, longer);
  EXPECT_EQ(longer[2].translation, (Vector{9, 9, 9}));
  // With one rest pose and one output entry just the root is written, and it takes the identity
  // from the list passed in, not from the skeleton.
  bound.sample(0.5f, std::vector<Pose>(1), one);
  EXPECT_EQ(one[0], Pose::identity());
}

TEST(ClipSample, SegmentsAndDroppedTranslations) {
  splats::clip::Track<3> track;
  // Two keys share time 1, which makes a jump. Sampling exactly there must give the later key's
  // value, 2, and halfway to the next key 2 + 0.5 = 2.5.
  track.times = {0, 1, 1, 2};
  track.values = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const auto s = track.segment(1);
  EXPECT_EQ(s.b, 2u);
  EXPECT_EQ(s.c, 3u);
  EXPECT_EQ(s.u, 0.0f);
  EXPECT_EQ(track.value_at(1)[0], 2.0f);
  EXPECT_EQ(track.value_at(1.5f)[0], 2.5f);
  // NaN compares false with every key time, so a search by comparison finds no match; the segment
  // must still come out in order and not degenerate.
  const auto nan = track.segment(std::nanf(""));
  EXPECT_LT(nan.b, nan.c);

  // Translation keys that differ by 5e-6 are dropped; by 2e-5 they stay.
  for (const auto& [delta, kept] : {std::pair{5e-6f, false}, std::pair{2e-5f, true}}) {
    std::vector<uint8_t> bin;
    // Two key times fill the first 8 bytes, where the second buffer view starts, followed by the
    // translations (0, 0, 1) and (0, 0, 1 + delta).
    t::put_floats(bin, {0, 1, 0, 0, 1, 0, 0, 1.0f + delta});
    const auto c = Clip::parse_glb(t::glb(R"({"nodes":[{"name":"a"}],
      "bufferViews":[{"byteOffset":0},{"byteOffset":8}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":2},{"bufferView":1,"componentType":5126,"count":2}],
      "animations":[{"samplers":[{"input":0,"output":1}],"channels":[{"sampler":0,"target":{"node":0,"path":"translation"}}]}]})",
                                          bin));
    ASSERT_TRUE(c.ok()) << c.error().text();
    EXPECT_EQ(c->name, "unnamed");
    EXPECT_EQ(c->channels[0].translation.has_value(), kept);
    // The duration stays 1 even when the only track is dropped, so it can't be derived from the
    // surviving tracks alone.
    EXPECT_EQ(c->duration, 1.0f);
  }
}

TEST(ClipSample, CubicSplineAndShorts) {
  splats::clip::Track<3> track;
  track.interpolation = splats::clip::Interpolation::CubicSpline;
  track.times = {0, 2};
  // In-tangent, value, out-tangent per key: a straight line from 0 to 4 over 2 s.
  track.values = {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}, {0, 0, 0}};
  // Halfway, the spline weights both values by 0.5 and the tangents by 0.125 and -0.125. The equal
  // tangents cancel, leaving 0.5 * 0 + 0.5 * 4 = 2.
  EXPECT_NEAR(track.value_at(1)[0], 2.0f, 1e-6f);
  // Past the end the result is the middle entry of the last triple, the value 4, and not the
  // out-tangent 0 stored after it.
  EXPECT_EQ(track.value_at(3)[0], 4.0f);

  std::vector<uint8_t> bin;
  // One key time takes 4 bytes, so the shorts start at offset 4 as the second buffer view says.
  // They are written low byte first, as glTF requires.
  t::put_floats(bin, {0});
  for (int16_t v : {int16_t(-32768), int16_t(0), int16_t(0), int16_t(32767)}) {
    bin.push_back(static_cast<uint8_t>(v));
    bin.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  const auto c = Clip::parse_glb(t::glb(R"({"nodes":[{"name":"a"}],
      "bufferViews":[{"byteOffset":0},{"byteOffset":4}],
      "accessors":[{"bufferView":0,"componentType":5126,"count":1},
                   {"bufferView":1,"componentType":5122,"normalized":true,"count":1}],
      "animations":[{"samplers":[{"input":0,"output":1}],"channels":[{"sampler":0,"target":{"node":0,"path":"rotation"}}]}]})",
                                        bin));
  ASSERT_TRUE(c.ok()) << c.error().text();
  // Dividing -32768 by 32767 gives slightly less than -1, so the exact -1 shows the clamp. The
  // values are also kept as read: this quaternion's length is about 1.414, not 1.
  EXPECT_EQ(c->channels[0].rotation->values[0], (std::array<float, 4>{-1, 0, 0, 1}));
}

TEST(ClipBind, RootsAreTurnedNotDriven) {
  const std::string j = t::quarter_turn_json();
  // Renames the driven node to match the skeleton's root bone, so the clip has a channel that
  // would fit bone 0 by name.
  const std::string json = replaced(replaced(j, R"({"name":"pelvis"})",
                                             R"({"name":"root","rotation":[0,0.70710677,0,-0.70710677]})"),
                                    R"("animations")", R"("skins":[{"joints":[0]}],"animations")");
  const auto clip = Clip::parse_glb(t::glb(json, t::quarter_turn_bin()));
  ASSERT_TRUE(clip.ok());
  const splats::Skeleton skeleton = one_bone();
  const BoundClip bound = clip->bind(skeleton);
  // Despite the matching name the root bone gets no channel. It is flagged in roots() instead, and
  // sampling turns its rest pose by the clip's root rotor.
  EXPECT_FALSE(bound.bindings()[0].has_value());
  EXPECT_EQ(bound.roots(), (std::vector<bool>{true, false}));
  std::vector<Pose> out(2);
  bound.sample(0.5f, skeleton.rest_locals(), out);
  expect_rotor(out[0].rotor, -0.70710677f, 0, -0.70710677f, 0);
  EXPECT_EQ(out[0].translation, Vector{});
  // No channel is called "pelvis" any more, so the child stays exactly at rest.
  EXPECT_EQ(out[1], skeleton.rest_locals()[1]);
}

// Fixed-seed mutants of a small clip: each parses or fails with an error, nothing worse.
TEST(ClipMutation, MutantsParseOrFail) {
  const std::vector<uint8_t> base = t::quarter_turn_clip();
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // An xorshift generator: a zero state would stay zero for good, so the seed must not be zero.
  // The fixed seed makes each run produce the same 3000 mutants.
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::size_t failures = 0;
  const splats::Skeleton skeleton = one_bone();
  std::vector<Pose> out(2);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> m = base;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = next() % m.size();
      // The four edits are overwriting a byte, flipping one bit, deleting a byte and cutting the
      // file off at the chosen place.
      switch (next() % 4) {
        case 0: m[at] = static_cast<uint8_t>(next()); break;
        case 1: m[at] ^= static_cast<uint8_t>(1u << (next() % 8)); break;
        case 2: m.erase(m.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: m.resize(at); break;
      }
      // Ends the edits for this mutant, because the next position is taken modulo the size and an
      // empty file would divide by zero. The empty file is still parsed.
      if (m.empty()) break;
    }
    const auto r = Clip::parse_glb(m);
    if (!r.ok()) {
      ++failures;
      EXPECT_FALSE(r.error().message.empty());
      continue;
    }
    // A mutant that parses must also bind and sample without a crash, since damaged key times or
    // values can get past the parser.
    r->bind(skeleton).sample(0.3f, skeleton.rest_locals(), out);
  }
  // Guards the test itself: if no mutant failed to parse, the edits would not be reaching anything
  // the parser checks.
  EXPECT_GT(failures, 0u);
}

}  // namespace

}  // namespace clip_test
