/*
 * Checks the compute path at three depths: the plain arithmetic of padding, sort steps and record
 * layouts; real frames read back from a headless device; and the calls a fake backend records. The
 * device tests go through one helper that uploads, writes the palette, prepares, submits and only
 * then reads back, since the results exist only once the submitted commands have run. Its output
 * is compared with the CPU projection, with a second run from records packed ahead, or with an
 * order known from the scene.
 */
#include "splats/render/compute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "gpu/testing.h"
#include "splats/render/renderer.h"
#include "splats/render/gpu_fixture.h"
#include "splats/render/test_scenes.h"

namespace compute_test {

namespace {

using namespace splats::render;
using namespace splats::render::compute;
using splats::Influences;
using splats::Splat;

TEST(ComputeLayout, SortStepsStridesAndPadding) {
  EXPECT_EQ(padded_count(0), 1u);
  EXPECT_EQ(padded_count(1), 1u);
  EXPECT_EQ(padded_count(2), 2u);
  EXPECT_EQ(padded_count(300), 512u);
  EXPECT_EQ(padded_count(512), 512u);
  EXPECT_EQ(padded_count(513), 1024u);

  EXPECT_TRUE(sort_steps(1).empty());
  EXPECT_EQ(sort_steps(2), (std::vector<SortStep>{{2, 1}}));
  // 8 is 2^3, so 3 * 4 / 2 = 6 steps. In each stage the distance starts at half the stage and
  // halves down to 1, and the list order is the order the steps must run in.
  EXPECT_EQ(sort_steps(8), (std::vector<SortStep>{{2, 1}, {4, 2}, {4, 1}, {8, 4}, {8, 2}, {8, 1}}));
  // 512 is 2^9: 9 * 10 / 2 = 45.
  EXPECT_EQ(sort_steps(512).size(), 45u);

  struct Case {
    uint32_t alignment, stride;
  };
  // The stride is the 8-byte step rounded up to a multiple of the alignment, so 4 still gives 8
  // and 64 gives 64.
  for (const Case c : {Case{256, 256}, Case{64, 64}, Case{4, 8}, Case{8, 8}, Case{0, 8}, Case{1, 8}}) {
    EXPECT_EQ(step_stride(c.alignment), c.stride) << c.alignment;
  }
}

TEST(ComputeLayout, RecordsConvertAsLaidOut) {
  // Nearly all values differ, so a swapped field shows up. Opacity, the colour's fourth value, has
  // to move into the centre's w and leave 1 behind.
  const Splat s{{0.1f, 0.2f, 0.3f, 0.9f}, {1, 2, 3}, {4, 5, 6}, {0.7f, 0.8f, 0.9f, 0.5f}};
  const GpuSplat g = gpu_splat(s);
  EXPECT_EQ(g.center_opacity, (Vec4{1, 2, 3, 0.5f}));
  EXPECT_EQ(g.rotation, s.rotation);
  EXPECT_EQ(g.scale, (Vec4{4, 5, 6, 0}));
  EXPECT_EQ(g.color, (Vec4{0.7f, 0.8f, 0.9f, 1}));
  // 65535 is the largest 16-bit bone index and must widen to 32 bits unchanged.
  const GpuInfluence i = gpu_influence({{0.5f, 0.25f, 0.25f, 0}, {3, 65535, 7, 0}});
  EXPECT_EQ(i.bones, (std::array<uint32_t, 4>{3, 65535, 7, 0}));
  const FrameUniform f = frame_uniform({.viewport = {640, 360}}, 12, true);
  EXPECT_EQ(f.viewport, (std::array<float, 2>{640, 360}));
  EXPECT_EQ(f.count, 12u);
  EXPECT_EQ(f.skinned, 1u);
  // Two 64-byte matrices put the tint at 128, its 16 bytes put the viewport at 144, and the
  // viewport and count put the skinned flag at 156.
  EXPECT_EQ(offsetof(FrameUniform, tint), 128u);
  EXPECT_EQ(offsetof(FrameUniform, viewport), 144u);
  EXPECT_EQ(offsetof(FrameUniform, skinned), 156u);
}

class ComputePath : public scenes::HeadlessGpu {
 protected:

  // Uploads, prepares one frame and reads the results back.
  ComputeResults run(const std::vector<Splat>& splats, const std::vector<Influences>& influences,
                     const std::vector<Matrix4>& palette, const DrawParams& params,
                     const Packed* packed = nullptr) {
    const SplatRenderer renderer =
        SplatRenderer::with_path(gpu_.device, gpu::TextureFormat::Rgba8Unorm, std::nullopt, false);
    const auto bones = static_cast<uint32_t>(palette.size());
    GpuCharacter character = packed ? renderer.upload(gpu_.device, splats, influences, bones, *packed)
                                    : renderer.upload(gpu_.device, splats, influences, bones);
    character.update_palette(gpu_.queue, palette);
    const gpu::CommandEncoder encoder = gpu_.device.create_command_encoder();
    renderer.prepare(gpu_.queue, encoder, character, params);
    gpu_.queue.submit(encoder.finish());
    auto results = character.read_compute_results(gpu_.device, gpu_.queue);
    EXPECT_TRUE(results.has_value());
    EXPECT_TRUE(results->ok()) << results->error();
    return std::move(**results);
  }

};

// Each component within 1e-4 of the record's largest magnitude in that vector.
void expect_close(const Vec4& gpu, const Vec4& cpu, const char* what, std::size_t i) {
  // The floor keeps the tolerance above zero when the expected vector is all zeros. Otherwise it
  // follows the largest component: a vector whose largest value is 160 allows 0.016 on all four.
  float scale = 1e-6f;
  for (float v : cpu) scale = std::max(scale, std::fabs(v));
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(gpu[k], cpu[k], 1e-4f * scale) << what << " of splat " << i << " [" << k << "]";
}

TEST_F(ComputePath, ReadResultsMatchTheCpuProjectionAndAscend) {
  // 300 rigged splats over three bones, posed, with a model matrix that scales and moves.
  std::vector<Splat> splats = scenes::cloud(300);
  splats[17].color[3] = 0.5f / 255;    // too faint
  splats[18].position = {0, 0, 20};    // behind the camera
  std::vector<Influences> influences;
  scenes::Lcg r{99};
  for (std::size_t i = 0; i < splats.size(); ++i) {
    // The weights sum to one and the two bones always differ, so each splat is a true blend of two
    // palette matrices.
    const float w = 0.5f + 0.5f * std::fabs(r.next());
    influences.push_back({{w, 1 - w, 0, 0}, {static_cast<uint16_t>(i % 3), static_cast<uint16_t>((i + 1) % 3), 0, 0}});
  }
  // Bone 1 turns 45 degrees about z; bone 2 turns 30 degrees about x and scales unevenly, so a
  // mistake in how the matrices are blended or applied changes the axes too.
  const std::vector<Matrix4> palette{
      Matrix4::identity(), Matrix4::from_trs({0.1f, 0.2f, 0}, {0, 0, 0.3826834f, 0.9238795f}, {1, 1, 1}),
      Matrix4::from_trs({0, -0.1f, 0.2f}, {0.2588190f, 0, 0, 0.9659258f}, {1.1f, 0.9f, 1})};
  const DrawParams params{Matrix4::from_trs({0.2f, 0, 0}, {0, 0.1305262f, 0, 0.9914449f}, {1.2f, 1.2f, 1.2f}),
                          scenes::camera(16.0f / 9), {0, 0, 0, 0}, {160, 90}};
  const ComputeResults results = run(splats, influences, palette, params);

  ProjectionScratch scratch;
  // The CPU projection gets the same matrices, tint, viewport and skinning, and serves as the
  // reference for everything below.
  scratch.project({params.model, params.view_projection, params.tint, 160, 90}, splats,
                  SkinningInput{influences, palette});
  ASSERT_EQ(results.projected.size(), splats.size());
  ASSERT_EQ(results.order.size(), 512u);
  for (std::size_t i = 0; i < splats.size(); ++i) {
    expect_close(results.projected[i].clip_center, scratch.projected()[i].clip_center, "centre", i);
    expect_close(results.projected[i].axes, scratch.projected()[i].axes, "axes", i);
    expect_close(results.projected[i].color, scratch.projected()[i].color, "colour", i);
  }
  // Keys ascend; the visible entries are the CPU's, then the culled and filler ones.
  for (std::size_t i = 1; i < results.order.size(); ++i) {
    // Equal neighbours are allowed because the culled and filler entries all share one key.
    ASSERT_LE(results.order[i - 1].key, results.order[i].key) << i;
  }
  const std::size_t visible = scratch.keys().size();
  // 300 less the faint splat and the one behind the camera.
  EXPECT_EQ(visible, 298u);
  // Sets are compared, not sequences: rounding may swap two splats of nearly equal depth between
  // GPU and CPU. The depth at each rank is still checked.
  std::set<uint32_t> gpu_visible, cpu_visible;
  for (std::size_t k = 0; k < visible; ++k) {
    gpu_visible.insert(results.order[k].index);
    // The CPU key holds the depth key in its upper 32 bits and the splat index in the lower 32.
    cpu_visible.insert(static_cast<uint32_t>(scratch.keys()[k]));
    // The key is the complement of the depth's float bits, so ascending keys run from far to near:
    // depth 2 has bits 0x40000000 and key 0xBFFFFFFF, below depth 1 with key 0xC07FFFFF.
    const float gpu_depth = std::bit_cast<float>(~results.order[k].key);
    const float cpu_depth = std::bit_cast<float>(~static_cast<uint32_t>(scratch.keys()[k] >> 32));
    EXPECT_NEAR(gpu_depth, cpu_depth, 1e-4f * cpu_depth) << k;
  }
  EXPECT_EQ(gpu_visible, cpu_visible);
  std::size_t fillers = 0;
  // 214 entries remain. The two culled splats keep their own index and may land anywhere among the
  // fillers, so only the number of fillers is checked.
  for (std::size_t k = visible; k < results.order.size(); ++k) {
    EXPECT_EQ(results.order[k].key, kCulledKey) << k;
    if (results.order[k].index == kCulledKey) ++fillers;
  }
  EXPECT_EQ(fillers, 212u);  // entries 300 to 511
}

TEST_F(ComputePath, RecordsPackedBeforehandDrawAsTheSplatsDo) {
  // Packed on another thread, then uploaded: the same records, order and skinning.
  std::vector<Splat> splats = scenes::cloud(300);
  std::vector<Influences> influences;
  for (std::size_t i = 0; i < splats.size(); ++i) {
    influences.push_back({{0.7f, 0.3f, 0, 0}, {static_cast<uint16_t>(i % 2), static_cast<uint16_t>((i + 1) % 2), 0, 0}});
  }
  const std::vector<Matrix4> palette{
      Matrix4::identity(), Matrix4::from_trs({0.1f, 0.2f, 0}, {0, 0, 0.3826834f, 0.9238795f}, {1, 1, 1})};
  const DrawParams params{Matrix4::identity(), scenes::camera(16.0f / 9), {0, 0, 0, 0}, {160, 90}};
  Packed packed;
  // The join must come before any use of the records, as the thread writes them through the
  // captured reference.
  std::thread([&] { packed = pack(splats, influences); }).join();
  ASSERT_EQ(packed.splats.size(), splats.size());
  EXPECT_TRUE(packed.skinned);
  const ComputeResults direct = run(splats, influences, palette, params);
  const ComputeResults ahead = run(splats, influences, palette, params, &packed);
  ASSERT_EQ(ahead.projected.size(), direct.projected.size());
  for (std::size_t i = 0; i < direct.projected.size(); ++i) {
    // Equal input to the same shader should give equal bits, so there is no tolerance here.
    ASSERT_EQ(std::memcmp(&ahead.projected[i], &direct.projected[i], sizeof(ProjectedSplat)), 0) << i;
  }
  EXPECT_EQ(ahead.order, direct.order);

  // Nothing to pack still gives one record of each, unskinned.
  const Packed empty = pack({}, {});
  EXPECT_EQ(empty.splats.size(), 1u);
  EXPECT_EQ(empty.influences.size(), 1u);
  EXPECT_FALSE(empty.skinned);
}

// A padded length of 1 yields an empty step list, so the projection alone has to leave a valid
// order entry.
TEST_F(ComputePath, OneSplatNeedsNoSortStep) {
  const ComputeResults results = run({scenes::splat_at(0, 0, 0, 0.1f, {1, 1, 1, 1})}, {}, {Matrix4::identity()},
                                     {.view_projection = scenes::camera(), .viewport = {32, 32}});
  ASSERT_EQ(results.order.size(), 1u);
  EXPECT_EQ(results.order[0].index, 0u);
  EXPECT_NE(results.order[0].key, kCulledKey);
}

TEST_F(ComputePath, SortsAReversedOrderAcrossWorkgroups) {
  // 1500 splats in a row from near to far in index order: the sort must reverse them all,
  // which needs every step to see the swaps of the one before across workgroups.
  std::vector<Splat> splats;
  // Depth runs from z = 3.0 down to about -3.0. Padded to 2048, the order spans eight workgroups
  // of 256, so entries have to cross group borders.
  for (int i = 0; i < 1500; ++i) splats.push_back(scenes::splat_at(0, 0, 3.0f - 0.004f * i, 0.01f, {1, 1, 1, 1}));
  const ComputeResults results = run(splats, {}, {Matrix4::identity()},
                                     {.view_projection = scenes::camera(), .viewport = {64, 64}});
  ASSERT_EQ(results.order.size(), 2048u);
  // Rank 0 is the farthest splat, index 1499, and rank 1499 the nearest, index 0.
  for (uint32_t k = 0; k < 1500; ++k) ASSERT_EQ(results.order[k].index, 1499 - k) << k;
  for (uint32_t k = 1500; k < 2048; ++k) ASSERT_EQ(results.order[k].index, kCulledKey) << k;
}

TEST(ComputeUpload, BuffersHoldOneRecordForAnEmptyCharacter) {
  auto h = gpu::testing::headless(gpu::Backend::Fake);
  ASSERT_TRUE(h.ok()) << h.error();
  const SplatRenderer renderer = SplatRenderer::with_path(h->device, gpu::TextureFormat::Rgba8Unorm, std::nullopt, false);
  // Drops the calls made while the renderer was created, so that the lookups below see only the
  // upload.
  h->device.trace().clear();
  GpuCharacter empty = renderer.upload(h->device, {}, {}, 0);
  // Gives the size of the first buffer with that label, or 0 if there is none; the trace must
  // therefore be cleared before each upload.
  const auto size_of = [&](std::string_view label) {
    for (const gpu::Call& c : h->device.trace().of(gpu::CallKind::CreateBuffer)) {
      if (c.label == label) return c.size;
    }
    return uint64_t{0};
  };
  // Each size is one record, so no buffer is empty even with no splats and no bones.
  EXPECT_EQ(size_of("viggle splat frame"), 160u);
  EXPECT_EQ(size_of("viggle palette"), 64u);
  EXPECT_EQ(size_of("viggle projected splats"), 48u);
  EXPECT_EQ(size_of("viggle splat order"), 8u);
  EXPECT_EQ(size_of("viggle splats"), 64u);
  EXPECT_EQ(size_of("viggle influences"), 32u);
  // One full stride is kept although a single entry needs no sort step.
  EXPECT_EQ(size_of("viggle sort steps"), 256u);
  EXPECT_EQ(empty.bones(), 1u);

  // 300 splats: 45 steps at a stride of 256, two workgroups per dispatch.
  h->device.trace().clear();
  GpuCharacter many = renderer.upload(h->device, scenes::cloud(300), {}, 1);
  // Each 8-byte step sits in its own 256-byte slot, so that a dynamic offset can select it.
  EXPECT_EQ(size_of("viggle sort steps"), 45u * 256);
  EXPECT_EQ(size_of("viggle splat order"), 512u * 8);
  const gpu::CommandEncoder encoder = h->device.create_command_encoder();
  renderer.prepare(h->queue, encoder, many, {.viewport = {8, 8}});
  h->queue.submit(encoder.finish());
  const auto dispatches = h->device.trace().of(gpu::CallKind::DispatchWorkgroups);
  // One projection dispatch and 45 sort steps. 300 splats and 512 order entries both round up to
  // two groups of 256.
  ASSERT_EQ(dispatches.size(), 46u);
  for (const gpu::Call& d : dispatches) EXPECT_EQ(d.count, 2u);
  std::vector<uint32_t> offsets;
  for (const gpu::Call& c : h->device.trace().of(gpu::CallKind::SetBindGroup)) {
    // Slot 1 is the sort-step group, whose one dynamic offset picks the step.
    if (c.slot == 1) offsets.push_back(c.dynamic_offsets.at(0));
  }
  ASSERT_EQ(offsets.size(), 46u);
  // The first binding belongs to the projection, so sort step j is found at j + 1.
  for (uint32_t j = 0; j < 45; ++j) EXPECT_EQ(offsets[j + 1], j * 256) << j;
  EXPECT_EQ(h->device.trace().count(gpu::CallKind::BeginComputePass, "viggle splat project and sort"), 1u);
}

}  // namespace

}  // namespace compute_test
