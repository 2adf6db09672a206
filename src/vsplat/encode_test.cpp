/*
 * Checks the writer in two ways. Some tests take the encoded bytes apart with parse and
 * block_bytes and compare exact header text and block contents; others send a character through
 * encode and decode and compare it with the original, exactly or within the error that
 * quantisation allows. Edge cases cover zero quaternions and weights, infinite values, empty
 * characters and the palette size at which indices widen. The expected numbers follow from the
 * writer's rounding, so a change there shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "vsplat/standard_skeleton.h"
#include "vsplat/test_files.h"

namespace encode_test {

namespace {

using nlohmann::json;
using vsplat::decode::decode;
using splats::Vector;
using vsplat::encode::encode;

// Little-endian read. The top byte is cast to unsigned before its shift, because a value of 128 or
// more would otherwise reach the sign bit of int. The caller must make sure that four bytes exist
// at the position.
uint32_t u32_at(const std::vector<uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Keeps the header text beside the parsed JSON, because parsing drops the padding and the key
// order that the layout test looks at.
struct Parsed {
  json header;
  std::string text;
  std::vector<uint8_t> payload;
};

Parsed parse(const std::vector<uint8_t>& bytes) {
  // The header length is the last prefix field, at 16; the text starts at 20 and the payload right
  // behind it.
  const uint32_t j = u32_at(bytes, 16);
  Parsed p;
  p.text.assign(bytes.begin() + 20, bytes.begin() + 20 + j);
  p.header = json::parse(p.text);
  p.payload.assign(bytes.begin() + 20 + j, bytes.end());
  return p;
}

// Offsets count from the payload's start, not the file's. The block must exist, since a const json
// lookup does not create a missing key.
std::vector<uint8_t> block_bytes(const Parsed& p, const char* name) {
  const json& e = p.header["blocks"][name];
  const auto at = p.payload.begin() + e["offset"].get<std::ptrdiff_t>();
  return {at, at + e["length"].get<std::ptrdiff_t>()};
}

// The writer adds joints only for a skeleton with the standard bone count, so tests that expect
// that block go through here.
splats::Character on_standard(splats::Character c) {
  c.skeleton = vsplat::skeleton::standard_skeleton();
  return c;
}

TEST(VsplatWriter, LayoutAndHeader) {
  const std::vector<uint8_t> bytes = encode(on_standard(vsplat::testing::small_character()));
  EXPECT_EQ(std::memcmp(bytes.data(), "VIGGCHAR", 8), 0);
  EXPECT_EQ(u32_at(bytes, 8), 1u);
  EXPECT_EQ(u32_at(bytes, 12), bytes.size());
  const Parsed p = parse(bytes);
  EXPECT_EQ((20 + p.text.size()) % 4, 0u);
  // Compact, keys ascending, 0 to 3 spaces after it.
  const std::string compact = p.header.dump();
  EXPECT_EQ(p.text.substr(0, compact.size()), compact);
  EXPECT_LE(p.text.size() - compact.size(), 3u);
  // The first space must be where the padding starts, or absent when there is none; a space inside
  // the JSON would be found earlier.
  EXPECT_EQ(p.text.find(' '), compact.size() == p.text.size() ? std::string::npos : compact.size());
  // rfind limited to position 0 is a starts-with test.
  EXPECT_EQ(compact.rfind("{\"blocks\":{\"boneIndex\":{\"components\":4,\"count\":3,\"dtype\":\"u8\",", 0), 0u);
  EXPECT_EQ(p.header["numSplats"], 3);
  for (const char* name : {"position", "scale", "rotation", "color", "opacity", "boneIndex", "boneWeight", "joints"}) {
    ASSERT_TRUE(p.header["blocks"].contains(name)) << name;
    EXPECT_EQ(p.header["blocks"][name]["offset"].get<std::size_t>() % 4, 0u) << name;
  }
  EXPECT_EQ(p.header["blocks"]["position"]["dtype"], "u16");
  EXPECT_EQ(p.header["blocks"]["joints"]["count"], 86);
  // The palette holds each bone used once, in ascending order.
  EXPECT_EQ(p.header["blocks"]["boneIndex"]["palette"], json({0, 1, 2, 3, 9, 10, 11, 85}));
  // Zero bytes between blocks: rotation (9 bytes) is padded to 12 before color.
  const auto& b = p.header["blocks"];
  EXPECT_EQ(b["color"]["offset"].get<int>() - b["rotation"]["offset"].get<int>(), 12);
}

TEST(VsplatWriter, EdgeValues) {
  splats::Character c;
  c.splats = {
      {{0, 0, 0, -1}, {1, 1, 1}, {0, 1, 1}, {0.5f, 0.5f, 0.5f, 1}},
      {{0, 0, 0, 0}, {1, 1, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f, 0}},
  };
  c.influences = {{{0.5f, 0.25f, 0.25f, 0}, {4, 5, 6, 7}}, {{0, 0, 0, 0}, {4, 5, 6, 7}}};
  const Parsed p = parse(encode(c));
  EXPECT_FALSE(p.header["blocks"].contains("joints"));
  // Both the quaternion with w = -1 and the all-zero one store x = y = z = 0, and 0 is byte 128.
  EXPECT_EQ(block_bytes(p, "rotation"), (std::vector<uint8_t>{128, 128, 128, 128, 128, 128}));
  // Read in pairs, one per component: the first splat has 128, 63, 64 from running sums 128, 191,
  // 255, and the second has zeros.
  EXPECT_EQ(block_bytes(p, "boneWeight"), (std::vector<uint8_t>{128, 0, 63, 0, 64, 0}));
  // One position for all: bounds min = max and codes 0.
  EXPECT_EQ(p.header["blocks"]["position"]["min"], p.header["blocks"]["position"]["max"]);
  // Two splats of three u16 components make 12 bytes.
  EXPECT_EQ(block_bytes(p, "position"), std::vector<uint8_t>(12, 0));
  // The scale of 0 is raised to 1e-8, whose natural logarithm this is.
  EXPECT_FLOAT_EQ(p.header["blocks"]["scale"]["min"][0].get<float>(), -18.420681f);
  // Alpha 1 is clamped to 0.999999, and ln(0.999999 / 0.000001) is about 13.8155; alpha 0 mirrors
  // it.
  EXPECT_NEAR(p.header["blocks"]["opacity"]["max"][0].get<double>(), 13.8155, 1e-4);
  EXPECT_NEAR(p.header["blocks"]["opacity"]["min"][0].get<double>(), -13.8155, 1e-4);

  const auto back = decode(encode(c));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->splats[0].position, (splats::Vector{1, 1, 1}));
  // x, y and z come back on the grid of 2/255 round 0, and w >= 0.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(back->splats[0].rotation[k], 1.0f / 255, 1e-6f);
  // Unit length gives w = sqrt(1 - 3/255²), about 0.99998, hence the tolerance.
  EXPECT_NEAR(back->splats[0].rotation[3], 1.0f, 1e-4f);
  EXPECT_EQ(back->influences[0].weights[3], 0.0f);
  // Three zero bytes leave the whole weight to the fourth bone, so all-zero weights do not survive
  // the trip unchanged.
  EXPECT_EQ(back->influences[1].weights, (std::array<float, 4>{0, 0, 0, 1}));
  // The character was written without joints, and the reader falls back to the standard skeleton.
  EXPECT_EQ(back->skeleton, vsplat::skeleton::standard_skeleton());
}

TEST(VsplatWriter, ByteHelpers) {
  // 0.75 * 255 is 191.25 and goes down; 0.5 gives 127.5 and goes away from zero, to 128.
  EXPECT_EQ(vsplat::encode::unit_byte(0.75f), 191);
  EXPECT_EQ(vsplat::encode::unit_byte(0.5f), 128);
  EXPECT_EQ(vsplat::encode::unit_byte(-2), 0);
  EXPECT_EQ(vsplat::encode::unit_byte(7), 255);
  EXPECT_EQ(vsplat::encode::unit_byte(NAN), 0);
  EXPECT_EQ(vsplat::encode::signed_byte(-1), 0);
  EXPECT_EQ(vsplat::encode::signed_byte(0), 128);
  EXPECT_EQ(vsplat::encode::signed_byte(1), 255);
  // NaN leaves the bounds alone and takes code 0. The empty second component adds no codes but
  // still has bounds of 0, so min and max keep one value per component.
  const auto q = vsplat::encode::quantize({{0, 1, 0.25f, NAN}, {}}, 255);
  EXPECT_EQ(q.codes, (std::vector<uint8_t>{0, 255, 64, 0}));
  EXPECT_EQ(q.min, (std::vector<float>{0, 0}));
  EXPECT_EQ(q.max, (std::vector<float>{1, 0}));
  // Above 255 each code takes two bytes: 0, then 65535.
  const auto wide = vsplat::encode::quantize({{-1, 1}}, 65535);
  EXPECT_EQ(wide.codes, (std::vector<uint8_t>{0, 0, 255, 255}));
}

TEST(VsplatWriter, PaletteWidth) {
  // The two sizes on either side of the switch from byte to u16 indices.
  for (const std::size_t bones : {256u, 257u}) {
    splats::Character c;
    for (std::size_t i = 0; i < bones; i += 4) {
      c.splats.push_back({});
      splats::Influences inf{{1, 0, 0, 0}, {}};
      // Every splat takes the next four bones. With 257 the last splat starts at bone 256 and min
      // repeats it four times, so no bone beyond the count appears.
      for (std::size_t j = 0; j < 4; ++j) inf.bones[j] = static_cast<uint16_t>(std::min(i + j, bones - 1));
      c.influences.push_back(inf);
    }
    const Parsed p = parse(encode(c));
    EXPECT_EQ(p.header["blocks"]["boneIndex"]["dtype"], bones > 256 ? "u16" : "u8");
    EXPECT_EQ(p.header["blocks"]["boneIndex"]["palette"].size(), bones);
    const auto back = decode(encode(c));
    ASSERT_TRUE(back.ok());
    // The highest bone sits at the last palette position, 255 or 256, the one that would wrap if
    // the index were too narrow.
    EXPECT_EQ(back->influences.back().bones[3], bones - 1);
  }
}

TEST(VsplatWriter, CharactersWithoutSplatsOrInfluences) {
  // Zero splats still produce the five splat blocks, with length 0 and bounds of 0. Joints depend
  // on the skeleton alone, so they are written as well.
  splats::Character empty = on_standard({});
  const Parsed p = parse(encode(empty));
  EXPECT_EQ(p.header["numSplats"], 0);
  for (const char* name : {"position", "scale", "rotation", "color", "opacity"}) {
    EXPECT_EQ(p.header["blocks"][name]["length"], 0) << name;
  }
  EXPECT_EQ(p.header["blocks"]["scale"]["min"], json({0.0, 0.0, 0.0}));
  EXPECT_FALSE(p.header["blocks"].contains("boneIndex"));
  EXPECT_TRUE(p.header["blocks"].contains("joints"));

  splats::Character unrigged = vsplat::testing::small_character();
  unrigged.influences.clear();
  const auto back = decode(encode(unrigged));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->splats.size(), 3u);
  EXPECT_TRUE(back->influences.empty());
}

TEST(VsplatWriter, InfiniteValuesStayReadable) {
  splats::Character c = vsplat::testing::small_character();
  c.splats[0].position.x = INFINITY;
  c.splats[1].position.x = -INFINITY;
  c.splats[2].scale.y = INFINITY;
  const auto back = decode(encode(c));
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The third splat has the only finite x, so both bounds equal it. The step is then 0, and either
  // infinity gets code 0 and reads back as that x.
  EXPECT_EQ(back->splats[0].position.x, 0.3f);
  EXPECT_EQ(back->splats[1].position.x, 0.3f);
}

TEST(VsplatWriter, RoundTripWithinTolerances) {
  splats::Character c = on_standard({});
  // A fixed seed and wrapping unsigned arithmetic repeat the same characters on each run.
  uint32_t state = 12345;
  auto next = [&state] {
    // The shift leaves 24 bits, which a float holds exactly, so the result stays below 1.
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;  // 0..1
  };
  for (int i = 0; i < 500; ++i) {
    splats::Splat s;
    float q[4] = {next() - 0.5f, next() - 0.5f, next() - 0.5f, next() - 0.5f};
    const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    s.rotation = {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
    s.position = {next() * 2 - 1, next() * 1.8f, next() - 0.5f};
    s.scale = {0.001f + next() * 0.05f, 0.001f + next() * 0.05f, 0.001f + next() * 0.05f};
    // Alpha keeps to about 0.01..0.99, clear of the writer's clamp, so the logits compared below
    // are finite.
    s.color = {next(), next(), next(), 0.01f + next() * 0.98f};
    c.splats.push_back(s);
    splats::Influences inf;
    float w[4] = {next(), next(), next(), next()};
    const float total = w[0] + w[1] + w[2] + w[3];
    for (int j = 0; j < 4; ++j) {
      inf.weights[j] = w[j] / total;
      // Truncation gives bones 0..85, all within the standard skeleton.
      inf.bones[j] = static_cast<uint16_t>(next() * 86);
    }
    c.influences.push_back(inf);
  }
  std::vector<splats::Bone> bones = c.skeleton.bones();
  // Moves each bone off its standard place, so that a reader ignoring the joints block would fail.
  for (auto& b : bones) b.rest.translation = b.rest.translation + splats::Vector{0.01f, -0.02f, 0.03f};
  c.skeleton = std::move(splats::Skeleton::from_bones(bones)).value();

  const auto back = decode(encode(c));
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->splats.size(), c.splats.size());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const auto& s : c.splats) {
    const float p[3] = {s.position.x, s.position.y, s.position.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::fmin(lo[k], p[k]), hi[k] = std::fmax(hi[k], p[k]);
  }
  for (std::size_t i = 0; i < c.splats.size(); ++i) {
    const splats::Splat& a = c.splats[i];
    const splats::Splat& b = back->splats[i];
    const float pa[3] = {a.position.x, a.position.y, a.position.z}, pb[3] = {b.position.x, b.position.y, b.position.z};
    // Rounding costs at most half a step of range / 65535; the extra 1% and 1e-7 absorb float
    // error.
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(pa[k] - pb[k]), (hi[k] - lo[k]) / 65535 / 2 * 1.01f + 1e-7f);
    const float sa[3] = {a.scale.x, a.scale.y, a.scale.z}, sb[3] = {b.scale.x, b.scale.y, b.scale.z};
    // Log scales span at most ln(0.051 / 0.001), about 3.93, so half a byte step is near 0.008.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::log(sb[k]), std::log(sa[k]), 0.03f);
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(a.color[k] - b.color[k]), 1.0f / 510 + 1e-6f);
    const float la = std::log(a.color[3] / (1 - a.color[3])), lb = std::log(b.color[3] / (1 - b.color[3]));
    EXPECT_NEAR(la, lb, 0.05f);
    // The same rotation: |q·q'| close to 1.
    float d = 0;
    for (int k = 0; k < 4; ++k) d += a.rotation[k] * b.rotation[k];
    // The sign may have been flipped by the writer, so only the absolute value counts.
    EXPECT_GT(std::fabs(d), 0.98f);
    EXPECT_EQ(back->influences[i].bones, c.influences[i].bones);
    int sum = 0;
    for (int k = 0; k < 3; ++k) sum += static_cast<int>(std::lround(back->influences[i].weights[k] * 255));
    EXPECT_LE(sum, 255);
    // A stored weight is the difference of two rounded sums, each off by up to half a step, so the
    // error can reach one step; 1.5 leaves room.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(back->influences[i].weights[k], c.influences[i].weights[k], 1.5f / 255);
  }
  const splats::Skeleton standard = vsplat::skeleton::standard_skeleton();
  for (std::size_t i = 0; i < 86; ++i) {
    // Toes are expected at their standard rest translation, not the shifted one that was written.
    const Vector want = vsplat::skeleton::is_toe(bones[i].name) ? standard.bones()[i].rest.translation
                                                                : bones[i].rest.translation;
    EXPECT_EQ(back->skeleton.bones()[i].rest.translation, want);
  }
}

}  // namespace

}  // namespace encode_test
