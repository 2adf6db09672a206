/*
 * Checks the reader against files built in memory: most tests take a small valid character, spoil
 * one thing and compare the exact error message, and the others compare decoded values.
 * small_payload supplies the blocks, assemble joins them with a header, and error_of reduces the
 * outcome to a text. Edits of the JSON entries leave the payload bytes as they were, so a case
 * aimed at a late check has to keep the earlier ones satisfied.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "vsplat/blocks.h"
#include "vsplat/decode.h"
#include "vsplat/encode.h"
#include "vsplat/standard_skeleton.h"
#include "vsplat/test_files.h"

namespace decode_test {

namespace {

using nlohmann::json;
using vsplat::VsplatError;
using vsplat::decode::decode;
using vsplat::encode::Payload;
using vsplat::testing::assemble;
using vsplat::testing::small_character;

// The small character's payload, ready for edits of its entries.
Payload small_payload() {
  // Callers declare three splats for this payload, which must equal the row count of its blocks.
  const splats::Character c = small_character();
  Payload p;
  vsplat::encode::push_splats(p, c.splats);
  vsplat::encode::push_influences(p, c);
  return p;
}

std::string error_of(const std::vector<uint8_t>& bytes) {
  const auto result = decode(bytes);
  // A fixed word for success lets one table hold both accepted and refused files.
  if (result.ok()) return "decoded";
  return result.error().message();
}

// Writes the lowest byte first, the order read_u32 expects, and overwrites in place, so `at` + 4
// must lie within the file.
void put_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(VsplatContainer, ErrorsOfTheFixedFields) {
  const std::vector<uint8_t> good = assemble(small_payload(), 3);
  const uint32_t total = static_cast<uint32_t>(good.size());
  struct Case {
    std::function<std::vector<uint8_t>()> make;
    std::string text;
  };
  // The cuts at 7, 11 and 15 bytes each end one byte short of a field: the magic, the version and
  // the total. A declared total of 18 hides half of the header length although the bytes are
  // there. A header length equal to the total overshoots by the 20 bytes in front of it, and
  // 0xFFFFFFFF would slip through if the sum with 20 were made in 32 bits.
  const Case cases[] = {
      {[&] { return std::vector<uint8_t>(good.begin(), good.begin() + 7); }, "not a VIGGCHAR bundle"},
      {[&] { auto b = good; b[7] = 'X'; return b; }, "not a VIGGCHAR bundle"},
      {[&] { return std::vector<uint8_t>(good.begin(), good.begin() + 11); }, "truncated: no u32 at byte 8"},
      {[&] { auto b = good; put_u32(b, 8, 2); return b; }, "bundle version 2, this reader implements 1"},
      {[&] { return std::vector<uint8_t>(good.begin(), good.begin() + 15); }, "truncated: no u32 at byte 12"},
      {[&] { return std::vector<uint8_t>(good.begin(), good.end() - 1); },
       "truncated: header declares " + std::to_string(total) + " B, file has " + std::to_string(total - 1) + " B"},
      {[&] { auto b = good; put_u32(b, 12, 18); return b; }, "truncated: no u32 at byte 16"},
      {[&] { auto b = good; put_u32(b, 16, total); return b; }, "truncated: header runs past the end of the file"},
      {[&] { auto b = good; put_u32(b, 16, 0xFFFFFFFFu); return b; },
       "truncated: header runs past the end of the file"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.make()), c.text);
  // The untouched file must decode, or the cases above would prove nothing about their edits.
  EXPECT_EQ(error_of(good), "decoded");
}

TEST(VsplatContainer, BytesPastTheTotalAreIgnored) {
  std::vector<uint8_t> bytes = assemble(small_payload(), 3);
  const auto plain = decode(bytes);
  ASSERT_TRUE(plain.ok());
  // The total was written before these bytes were added, so they lie beyond it, and the whole
  // character must come out equal.
  bytes.insert(bytes.end(), {1, 2, 3, 4, 5});
  const auto longer = decode(bytes);
  ASSERT_TRUE(longer.ok());
  EXPECT_EQ(*longer, *plain);
}

TEST(VsplatHeader, ErrorsOfTheHeaderText) {
  const Payload p = small_payload();
  const json blocks = vsplat::testing::header_of(p, 3)["blocks"];
  struct Case {
    // Headers are given as text, since spellings such as 3.0 and 1e3, surrounding white space and
    // the order of keys are what is under test.
    std::string header;
    std::string text;
  };
  const std::string b = blocks.dump();
  // The text around the blocks, from the opening brace to "blocks": and the closing brace, is 25
  // characters. Padding with the limit - 25 - b.size() spaces thus gives exactly 1048576 bytes,
  // which is still accepted. One space more makes 1048577, which the file declares as 1048580.
  // Arrays nested 20000 deep decode when they are closed; the same brackets left open are
  // malformed.
  const Case cases[] = {
      {"{", "malformed header: "},
      {"", "malformed header: "},
      {"[1, 2]", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"blocks\":" + b + "}", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"numSplats\":3.0,\"blocks\":" + b + "}", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"numSplats\":-1,\"blocks\":" + b + "}", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"numSplats\":1e3,\"blocks\":" + b + "}", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"numSplats\":\"3\",\"blocks\":" + b + "}", "block 'numSplats': missing or not a non-negative integer"},
      {"{\"numSplats\":3}", "block 'blocks': missing or not an object"},
      {"{\"numSplats\":3,\"blocks\":[]}", "block 'blocks': missing or not an object"},
      {" \n{\"numSplats\":3,\"blocks\":" + b + "}\t ", "decoded"},
      {"{\"extra\":{\"a\":1},\"blocks\":" + b + ",\"numSplats\":3}", "decoded"},
      {"{\"deep\":" + std::string(20000, '[') + std::string(20000, ']') + ",\"numSplats\":3,\"blocks\":" + b + "}",
       "decoded"},
      {std::string(20000, '['), "malformed header: "},
      // The longest header is parsed; a longer one is refused unread.
      {"{\"numSplats\":3,\"blocks\":" + b + "}" + std::string(vsplat::decode::kMaxHeaderBytes - 25 - b.size(), ' '),
       "decoded"},
      {"{\"numSplats\":3,\"blocks\":" + b + "}" + std::string(vsplat::decode::kMaxHeaderBytes - 24 - b.size(), ' '),
       "malformed header: 1048580 B, more than the 1048576 B a header may have"},
  };
  for (const Case& c : cases) {
    const std::string got = error_of(assemble(c.header, p.bytes));
    // The bare prefix marks cases whose ending is the JSON parser's own wording. For them the
    // message must begin with the prefix and have something after it.
    if (c.text == "malformed header: ") {
      EXPECT_EQ(got.rfind(c.text, 0), 0u) << got;
      EXPECT_GT(got.size(), c.text.size());
    } else {
      EXPECT_EQ(got, c.text) << c.header;
    }
  }
}

// Edits the entries of the small file and returns the decode's message.
std::string edited(const std::function<void(json&)>& edit, json num_splats = 3) {
  Payload p = small_payload();
  json header = vsplat::testing::header_of(p, num_splats);
  // The header is dumped after the edit while p.bytes stays the same, so a changed offset or
  // length just points at other bytes of the same payload.
  edit(header["blocks"]);
  return error_of(assemble(header.dump(), p.bytes));
}

TEST(VsplatBlocks, ErrorsOfLocatingAndShapes) {
  struct Case {
    std::function<void(json&)> edit;
    std::string text;
  };
  // The count of 2^63 times 3 components overflows 64 bits, and the offset of 2^64 - 1 overflows
  // once the length is added; both must be caught before a view is cut. The last three entries are
  // accepted: "i8" and a missing dtype both count as one byte, and a block the reader does not
  // know is never located.
  const Case cases[] = {
      {[](json& b) { b.erase("position"); }, "block 'position': required block is missing"},
      {[](json& b) { b.erase("opacity"); }, "block 'opacity': required block is missing"},
      {[](json& b) { b["scale"] = json::array(); }, "block 'scale': entry is not an object"},
      {[](json& b) { b["rotation"].erase("offset"); }, "block 'rotation': 'offset' missing or not a non-negative integer"},
      {[](json& b) { b["rotation"]["length"] = -9; }, "block 'rotation': 'length' missing or not a non-negative integer"},
      {[](json& b) { b["color"]["components"] = 3.0; }, "block 'color': 'components' missing or not a non-negative integer"},
      {[](json& b) { b["color"]["count"] = "3"; }, "block 'color': 'count' missing or not a non-negative integer"},
      {[](json& b) { b["position"]["length"] = 5; }, "block 'position': length 5 B, but 3 \u00d7 3 \u00d7 2 B = 18 B"},
      {[](json& b) { b["scale"]["count"] = 0x8000000000000000ull; },
       "block 'scale': length 9 B, but 3 \u00d7 9223372036854775808 \u00d7 1 B = more than 2^64 B"},
      {[](json& b) { b["color"]["offset"] = 4000; }, "truncated: block 'color' runs past the end of the file"},
      {[](json& b) { b["color"]["offset"] = 0xFFFFFFFFFFFFFFFFull; },
       "truncated: block 'color' runs past the end of the file"},
      {[](json& b) {
         // Three components of one row still make 3 bytes, so the length check passes and the
         // shape check answers.
         b["opacity"]["components"] = 3;
         b["opacity"]["count"] = 1;
       },
       "block 'opacity': 3 components \u00d7 1 rows, expected 1 \u00d7 3"},
      {[](json& b) { b["position"].erase("min"); }, "block 'position': 'min' missing"},
      {[](json& b) { b["position"]["max"] = 1; }, "block 'position': 'max' missing"},
      {[](json& b) { b["scale"]["min"] = {1, 2}; }, "block 'scale': 'min' has 2 entries, expected 3"},
      {[](json& b) { b["opacity"]["max"] = {"x"}; }, "block 'opacity': 'max' holds a non-number"},
      // The declared element size must be the one the values are read with.
      {[](json& b) {
         // The length follows the false dtype, 3 x 3 x 1 = 9, because a left-over 18 would fail in
         // the length check first.
         b["position"]["dtype"] = "u8";
         b["position"]["length"] = 9;
       },
       "block 'position': dtype must be u16"},
      {[](json& b) {
         // Likewise 3 x 3 x 2 = 18 gets past the length check.
         b["scale"]["dtype"] = "u16";
         b["scale"]["length"] = 18;
       },
       "block 'scale': dtype must be u8"},
      {[](json& b) { b["rotation"]["dtype"] = "i8"; }, "decoded"},
      {[](json& b) { b["color"].erase("dtype"); }, "decoded"},
      {[](json& b) { b["extra"] = {{"offset", 99999}}; }, "decoded"},
  };
  for (const Case& c : cases) EXPECT_EQ(edited(c.edit), c.text);
}

TEST(VsplatBlocks, ErrorsOfSkinningAndJoints) {
  struct Case {
    std::function<void(json&)> edit;
    std::string text;
  };
  // Whichever skinning block is missing, the message names boneIndex. The palette value 65535 is
  // the largest accepted, one below the refused 65536. The joints cases show that their elements
  // count as 4 bytes whatever the dtype: 2 x 2 x 4 = 16 gets as far as the component check, while
  // 15 bytes fail against 3 x 1 x 4 = 12 in spite of "u8".
  const Case cases[] = {
      {[](json& b) { b.erase("boneWeight"); }, "block 'boneIndex': skinning needs both boneIndex and boneWeight"},
      {[](json& b) { b.erase("boneIndex"); }, "block 'boneIndex': skinning needs both boneIndex and boneWeight"},
      {[](json& b) {
         // One row of five one-byte codes agrees with its length of 5. The influence count is
         // tested before the rows, so the wrong row count does not show.
         b["boneIndex"]["components"] = 5;
         b["boneIndex"]["count"] = 1;
         b["boneIndex"]["length"] = 5;
       },
       "block 'boneIndex': 5 influences, this reader carries 1 to 4"},
      {[](json& b) {
         // No components and no bytes are consistent for locate, so the lower limit on influences
         // has to refuse this.
         b["boneIndex"]["components"] = 0;
         b["boneIndex"]["length"] = 0;
       },
       "block 'boneIndex': 0 influences, this reader carries 1 to 4"},
      {[](json& b) {
         // The index block is valid in itself with 2 x 3 = 6 bytes; the weights still have three
         // components where two influences need one.
         b["boneIndex"]["components"] = 2;
         b["boneIndex"]["length"] = 6;
       },
       "block 'boneWeight': 3 components \u00d7 3 rows, expected 1 \u00d7 3"},
      {[](json& b) { b["boneIndex"].erase("palette"); }, "block 'boneIndex': 'palette' missing"},
      {[](json& b) { b["boneIndex"]["palette"][1] = 65536; }, "block 'boneIndex': 'palette' holds a non-index"},
      {[](json& b) { b["boneIndex"]["palette"][1] = -1; }, "block 'boneIndex': 'palette' holds a non-index"},
      {[](json& b) { b["boneIndex"]["palette"][1] = 2.5; }, "block 'boneIndex': 'palette' holds a non-index"},
      {[](json& b) { b["boneIndex"]["palette"][1] = 65535; }, "decoded"},
      // Palette: 0 1 2 3 9 10 11 85; splat 1 stores 4 (bone 9) in its first slot.
      {[](json& b) { b["boneIndex"]["palette"] = {0, 1, 2, 3}; },
       "block 'boneIndex': splat 1 stores 4, outside its 4-entry palette"},
      {[](json& b) {
         // Four components of 3 rows at 4 bytes make 48. Offset 0 lets them fit into the payload,
         // so the dtype check answers and not the bounds check.
         b["boneIndex"]["dtype"] = "f32";
         b["boneIndex"]["offset"] = 0;
         b["boneIndex"]["length"] = 48;
       },
       "block 'boneIndex': dtype must be u8 or u16"},
      {[](json& b) {
         // Again the numbers agree, 3 x 3 x 2 = 18, to leave only the dtype at fault.
         b["boneWeight"]["dtype"] = "u16";
         b["boneWeight"]["offset"] = 0;
         b["boneWeight"]["length"] = 18;
       },
       "block 'boneWeight': dtype must be u8"},
      {[](json& b) { b["joints"] = {{"offset", 0}, {"length", 16}, {"components", 2}, {"count", 2}}; },
       "block 'joints': expected 3 components"},
      {[](json& b) { b["joints"] = {{"offset", 0}, {"length", 15}, {"components", 3}, {"count", 1}, {"dtype", "u8"}}; },
       "block 'joints': length 15 B, but 3 \u00d7 1 \u00d7 4 B = 12 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(edited(c.edit), c.text);
}

TEST(VsplatJoints, RowCountsOtherThanTheSkeletonsGiveTheStandardOne) {
  for (const std::size_t rows : {85u, 86u, 87u}) {
    Payload p = small_payload();
    // Twelve bytes a row are three f32 values. All zeros make it easy to see whether the rows
    // reached the skeleton.
    std::vector<uint8_t> data(rows * 12, 0);
    p.push("joints", "f32", 3, rows, data);
    const auto c = decode(assemble(p, 3));
    ASSERT_TRUE(c.ok());
    const splats::Skeleton standard = vsplat::skeleton::standard_skeleton();
    // Of the three counts only 86 has an effect: bone 1 then takes the zero translation, while
    // bone 60 keeps its standard one.
    if (rows != 86) {
      EXPECT_EQ(c->skeleton, standard) << rows;
    } else {
      EXPECT_EQ(c->skeleton.bones()[1].rest.translation, (splats::Vector{0, 0, 0}));
      EXPECT_EQ(c->skeleton.bones()[60].rest.translation, standard.bones()[60].rest.translation);
    }
  }
}

TEST(VsplatBlocks, EmptyCharacter) {
  Payload p;
  // Blocks of zero rows must still pass the length, shape and range checks. Without skinning or
  // joints the influences stay empty and the skeleton is the standard one.
  vsplat::encode::push_splats(p, {});
  const auto c = decode(assemble(p, 0));
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->splats.empty());
  EXPECT_TRUE(c->influences.empty());
  EXPECT_EQ(c->skeleton, vsplat::skeleton::standard_skeleton());
}

// Skinning blocks of K components over the small character's splat blocks.
vsplat::Result<splats::Character> with_skinning(std::size_t k, const std::vector<uint8_t>& index_codes,
                                                const std::vector<uint8_t>& weight_bytes) {
  Payload p;
  vsplat::encode::push_splats(p, small_character().splats);
  // Codes run slot by slot: the first three bytes are slot 0 of splats 0 to 2, the next three slot
  // 1.
  p.push("boneIndex", "u8", k, 3, index_codes);
  // No palette value equals its own position, so a code that was stored without the lookup would
  // show.
  p.entries["boneIndex"]["palette"] = {7, 8, 9, 10};
  // For k = 1 this is a block of no components and no bytes, which the reader still requires.
  p.push("boneWeight", "u8", k - 1, 3, weight_bytes);
  return decode(assemble(p, 3));
}

TEST(VsplatInfluences, WeightsOfEachInfluenceCount) {
  const auto one = with_skinning(1, {0, 1, 2}, {});
  ASSERT_TRUE(one.ok());
  // Code 2 maps to bone 9, and a single influence has the full weight without a stored byte.
  EXPECT_EQ(one->influences[2], (splats::Influences{{1, 0, 0, 0}, {9, 0, 0, 0}}));

  const auto two = with_skinning(2, {0, 1, 2, 3, 3, 3}, {255, 0, 51});
  ASSERT_TRUE(two.ok());
  // Splat 1 has the codes 1 and 3, hence bones 8 and 10. Its weight byte 0 leaves the whole 255 to
  // the second bone, and byte 51 of splat 2 leaves 204.
  EXPECT_EQ(two->influences[1].bones, (std::array<uint16_t, 4>{8, 10, 0, 0}));
  EXPECT_EQ(two->influences[1].weights, (std::array<float, 4>{0, 1, 0, 0}));
  EXPECT_FLOAT_EQ(two->influences[2].weights[1], 204.0f / 255.0f);

  const auto three = with_skinning(3, {0, 0, 0, 1, 1, 1, 2, 2, 2}, {200, 0, 10, 100, 0, 10});
  ASSERT_TRUE(three.ok());
  // Splat 0 stores 200 and 100, more than 255 together, so its last weight is held at 0. Splat 1
  // stores nothing but zeros and gets 1, and splat 2 gets 255 - 10 - 10 = 235.
  EXPECT_EQ(three->influences[0].weights, (std::array<float, 4>{200.0f / 255.0f, 100.0f / 255.0f, 0, 0}));
  EXPECT_EQ(three->influences[1].weights[2], 1.0f);
  EXPECT_EQ(three->influences[2].weights[2], 235.0f / 255.0f);

  const auto four = with_skinning(4, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {128, 0, 0, 63, 0, 0, 64, 0, 255});
  ASSERT_TRUE(four.ok());
  // The bytes 128, 63 and 64 add up to exactly 255 and leave nothing for the fourth bone.
  EXPECT_EQ(four->influences[0].weights[3], 0.0f);
  EXPECT_EQ(four->influences[1].weights[3], 1.0f);
  EXPECT_EQ(four->influences[2].weights, (std::array<float, 4>{0, 0, 1, 0}));
}

TEST(VsplatSplats, RotationBytesOutsideTheUnitBall) {
  Payload p;
  vsplat::encode::push_splats(p, small_character().splats);
  // Row 0 gets x = y = z = 1: the sum of squares is 3, so w = 0.
  const std::size_t at = p.entries["rotation"]["offset"].get<std::size_t>();
  // With three rows the y and z runs start 3 and 6 bytes after x, so these are the three bytes of
  // one splat.
  p.bytes[at] = p.bytes[at + 3] = p.bytes[at + 6] = 255;
  const auto c = decode(assemble(p, 3));
  ASSERT_TRUE(c.ok());
  const auto q = c->splats[0].rotation;
  EXPECT_EQ(q[3], 0.0f);
  // Normalizing must bring the length back to 1, with about 0.577 in each part. The loop below
  // checks that w, rebuilt as a root, is never negative in the other splats either.
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 1.0f, 1e-6f);
  for (const splats::Splat& s : c->splats) EXPECT_GE(s.rotation[3], 0.0f);
}

TEST(VsplatBlockViews, ComponentsAndHelpers) {
  using namespace vsplat::decode;
  EXPECT_EQ(dtype_size("u16"), 2u);
  EXPECT_EQ(dtype_size("f32"), 4u);
  EXPECT_EQ(dtype_size("U16"), 1u);
  EXPECT_EQ(dtype_of(json{{"dtype", 4}}), "");
  // Five bytes from offset 2 leave three, one too few for a u32.
  EXPECT_EQ(read_u32(std::vector<uint8_t>{1, 0, 0, 0, 2}, 2).error().message(), "truncated: no u32 at byte 2");
  EXPECT_EQ(*read_u32(std::vector<uint8_t>{1, 2, 0, 0}, 0), 0x0201u);
  // Read as u16 by component, this is 1, 2 and then 3 + 256 = 259, 4.
  const std::vector<uint8_t> payload = {1, 0, 2, 0, 3, 1, 4, 0};
  const json entry = {{"offset", 0}, {"length", 8}, {"components", 2}, {"count", 2}, {"dtype", "u16"}};
  const auto block = Block::locate("b", entry, payload, 2);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->unsigned_component(1, "u16"), (std::vector<uint16_t>{259, 4}));
  // With one-byte elements a run is just 2 bytes, so component 1 is bytes 2 and 3. The width comes
  // from the argument and not from the located entry.
  EXPECT_EQ(block->unsigned_component(1, "u8"), (std::vector<uint16_t>{2, 0}));
  // Component 2 does not exist. As f32 it would start at byte 16, past the 8 there are; as u16 it
  // would start right at the end with no bytes left. Both give an empty view.
  EXPECT_TRUE(block->f32_component(2).empty());
  EXPECT_TRUE(block->u16_component(2).empty());
}

}  // namespace

}  // namespace decode_test
