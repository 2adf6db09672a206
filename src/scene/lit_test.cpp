// The lit pipeline: the globals, the recorded pass on the fake backend, and pixels of the
// shader on the headless GL device.

#include "scene/lit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gpu/testing.h"
#include "math/vector.h"
#include "scene/mesh.h"

namespace dovr_assets {
extern const unsigned char lit_shader[];
extern const std::size_t lit_shader_size;
}  // namespace dovr_assets

namespace lit_test {

namespace {

using scene::lit::Draw;
using scene::lit::DrawLists;
using scene::lit::Globals;
using scene::lit::Instance;
using scene::lit::Lighting;
using scene::lit::LitPipeline;
using scene::mesh::MeshData;
using Vec3 = std::array<float, 3>;

// Reads the same embedded bytes that `LitPipeline::create` compiles, so the checker judges the
// text the pipelines run on.
std::string lit_source() {
  return std::string(reinterpret_cast<const char*>(dovr_assets::lit_shader),
                     dovr_assets::lit_shader_size);
}

// The world renderer's daytime settings, flats far away.
Lighting day() {
  // A fire reach of 0 means no fire light, and the flats lie about 140 km from the origin, so
  // neither colours a picture unless a test changes them.
  return {.sun_direction = {-0.55f, -0.62f, -0.26f},
          .sun_color = {1.25f, 0.98f, 0.72f},
          .sky_color = {0.3f, 0.32f, 0.44f},
          .fog_color = {0.92f, 0.76f, 0.62f},
          .fog_density = 0.00022f,
          .fire_light = {0, 0, 0, 0},
          .fire_color = {3.0f, 1.4f, 0.4f},
          .salt_flats = {1e5f, 1e5f, 10},
          .bone_flats = {-1e5f, 1e5f, 10}};
}

// The matrix applies `look` first and the projection second. z is up, so a view straight along z
// cannot be built here, which is why the degenerate cases below make their matrix by hand.
frame::View view_of(Vec3 eye, Vec3 target, float fov, float aspect, float time = 0) {
  const vector::Vector e{eye[0], eye[1], eye[2]};
  const vector::Vector t{target[0], target[1], target[2]};
  const auto projection = matrix::Matrix4::perspective(fov, aspect, 0.1f, 9000.0f);
  const auto look = matrix::Matrix4::look_at(e, t, {0, 0, 1});
  return {.view_projection = projection * look, .eye = eye, .target = target, .fov = fov,
          .time = time};
}

// Leaves out w, which holds other data in several fields of Globals.
float length3(const scene::lit::Vec4& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// ---- Shader text ----------------------------------------------------------------------

TEST(LitShader, EveryEntryPointPassesTheChecker) {
  // Surface pipelines are built only when first drawn, so a broken entry could go unnoticed for
  // long. An entry added to the table in lit.cpp belongs in this list too.
  const std::string source = lit_source();
  const std::pair<gpu::ShaderStage, const char*> entries[] = {
      {gpu::ShaderStage::Vertex, "vertex"},
      {gpu::ShaderStage::Vertex, "sky_vertex"},
      {gpu::ShaderStage::Vertex, "sky_band_vertex"},
      {gpu::ShaderStage::Fragment, "fragment"},
      {gpu::ShaderStage::Fragment, "plain_fragment"},
      {gpu::ShaderStage::Fragment, "rock_fragment"},
      {gpu::ShaderStage::Fragment, "sand_fragment"},
      {gpu::ShaderStage::Fragment, "sand_flats_fragment"},
      {gpu::ShaderStage::Fragment, "road_fragment"},
      {gpu::ShaderStage::Fragment, "road_flats_fragment"},
      {gpu::ShaderStage::Fragment, "glow"},
      {gpu::ShaderStage::Fragment, "sky_fragment"},
      {gpu::ShaderStage::Fragment, "sky_high_fragment"},
  };
  for (const auto& [stage, entry] : entries) {
    // An empty string from the checker means success; otherwise its message appears in the
    // failure.
    EXPECT_EQ(gpu::testing::check_glsl(source, stage, entry), "") << entry;
  }
}

// ---- Globals --------------------------------------------------------------------------

TEST(LitGlobals, PerspectiveViewGivesUnitAxesAndRayScales) {
  // The eye looks along +y and level, so the expected axes can be read off: right is +x and up is
  // +z. The scales should be tan(0.5) = 0.546 vertically and 16/9 of that, 0.971, horizontally.
  const float fov = 1.0f, aspect = 16.0f / 9.0f;
  const frame::View view = view_of({10, 20, 5}, {10, 120, 5}, fov, aspect, 12.5f);
  Lighting lighting = day();
  lighting.fire_light = {1, 2, 3, 9};
  const Globals g = LitPipeline::globals(view, lighting);

  EXPECT_EQ(g.view_projection, view.view_projection);
  EXPECT_EQ(g.eye, (scene::lit::Vec4{10, 20, 5, 12.5f}));
  EXPECT_EQ(g.camera_forward, (scene::lit::Vec4{0, 1, 0, 0}));
  // forward x z, then right x forward.
  EXPECT_EQ(g.camera_right, (scene::lit::Vec4{1, 0, 0, g.camera_right[3]}));
  // The up axis comes from a cross product and is compared with a tolerance, whereas forward and
  // right are exact here: the view vector (0, 100, 0) divided by its length of 100 has no
  // rounding.
  EXPECT_NEAR(g.camera_up[0], 0, 1e-6);
  EXPECT_NEAR(g.camera_up[1], 0, 1e-6);
  EXPECT_NEAR(g.camera_up[2], 1, 1e-6);
  EXPECT_NEAR(g.camera_right[3], aspect * std::tan(fov / 2), 1e-5);
  EXPECT_NEAR(g.camera_up[3], std::tan(fov / 2), 1e-5);

  EXPECT_NEAR(length3(g.sun_direction), 1, 1e-6);
  EXPECT_EQ(g.sun_direction[3], 0);
  EXPECT_EQ(g.sun_color, (scene::lit::Vec4{1.25f, 0.98f, 0.72f, 0}));
  EXPECT_EQ(g.sky_color, (scene::lit::Vec4{0.3f, 0.32f, 0.44f, 0}));
  EXPECT_EQ(g.fog_color, (scene::lit::Vec4{0.92f, 0.76f, 0.62f, 0}));
  EXPECT_EQ(g.fire_light, (scene::lit::Vec4{1, 2, 3, 9}));
  EXPECT_EQ(g.fire_color, (scene::lit::Vec4{3.0f, 1.4f, 0.4f, 0}));
  EXPECT_EQ(g.params[0], 0.00022f);
  // Recomputes the split from the finished block, which holds only if `globals` stored the camera
  // fields before it called `sky_split`.
  EXPECT_EQ(g.params[1], scene::lit::sky_split(g, 0.07f));
  EXPECT_EQ(g.params[2], 0);
  EXPECT_EQ(g.params[3], 0);
  EXPECT_EQ(g.salt_flats, (scene::lit::Vec4{1e5f, 1e5f, 10, 0}));
  EXPECT_EQ(g.bone_flats, (scene::lit::Vec4{-1e5f, 1e5f, 10, 0}));
}

TEST(LitGlobals, DegenerateViewsKeepFiniteAxes) {
  // Straight down leaves no level right axis, and an eye on its target leaves no direction at all.
  // Each fallback must still give perpendicular unit axes: for straight down, right (0, -1, 0) x
  // forward (0, 0, -1) = up (1, 0, 0).
  struct Case {
    const char* name;
    Vec3 eye, target;
    scene::lit::Vec4 forward;
    Vec3 right, up;
  };
  const Case cases[] = {
      {"straight down", {0, 0, 50}, {0, 0, 0}, {0, 0, -1, 0}, {0, -1, 0}, {1, 0, 0}},
      {"eye on target", {3, 3, 3}, {3, 3, 3}, {1, 0, 0, 0}, {0, -1, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Any finite matrix; the look-at of these views has none.
    frame::View view{.view_projection = matrix::Matrix4::perspective(1.0f, 2.0f, 0.1f, 100.0f),
                     .eye = c.eye,
                     .target = c.target};
    const Globals g = LitPipeline::globals(view, day());
    EXPECT_EQ(g.camera_forward, c.forward) << c.name;
    // The scale is compared with itself here, so that this line checks the axis alone; the lines
    // below limit the scale.
    EXPECT_EQ(g.camera_right, (scene::lit::Vec4{c.right[0], c.right[1], c.right[2], g.camera_right[3]})) << c.name;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(g.camera_up[i], c.up[i], 1e-6) << c.name;
    EXPECT_TRUE(std::isfinite(g.camera_right[3]) && std::isfinite(g.camera_up[3])) << c.name;
    // No screen scale beyond 1 / 1e-4.
    EXPECT_LE(g.camera_right[3], 1.0001e4f) << c.name;
    // The matrix does not belong to these axes, so its rows can be perpendicular to them. The
    // floor of 1e-4 then decides the scale, and the slight excess over 10000 allows for float
    // rounding.
    EXPECT_LE(g.camera_up[3], 1.0001e4f) << c.name;
  }
}

TEST(LitGlobals, SunDirectionOfAnyLengthBecomesUnitAndZeroStaysZero) {
  struct Case {
    Vec3 in;
    scene::lit::Vec4 out;
  };
  // The length of 0.001 is short but above the floor of 1e-6, so it is still normalised fully:
  // 0.001 / 0.001 = 1. The zero vector is divided by the floor and stays zero, without a NaN.
  const Case cases[] = {
      {{0, 0, -5}, {0, 0, -1, 0}},
      {{3, 4, 0}, {0.6f, 0.8f, 0, 0}},
      {{0, 1e-3f, 0}, {0, 1, 0, 0}},
      {{0, 0, 0}, {0, 0, 0, 0}},
  };
  const frame::View view = view_of({0, 0, 2}, {10, 0, 2}, 1.0f, 1.0f);
  for (const Case& c : cases) {
    Lighting lighting = day();
    lighting.sun_direction = c.in;
    const Globals g = LitPipeline::globals(view, lighting);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(g.sun_direction[i], c.out[i], 1e-6) << i;
  }
}

// ---- Surface entries and the sky split --------------------------------------------------

TEST(LitSurfaces, EachDrawGetsTheCheapestEntryThatCoversIt) {
  using namespace scene::lit::surface;
  using scene::lit::Shading;
  struct Case {
    Shading shading;
    std::string entry;
  };
  // The pairs with and without flats show when the flag counts: it moves sand and roads to another
  // entry but leaves plain and strata where they were. Mixed sets such as sand with asphalt fit no
  // smaller entry and need the full one.
  const Case cases[] = {
      {{kPlain, false}, "plain_fragment"},
      {{kPlain, true}, "plain_fragment"},
      {{kStrata, false}, "rock_fragment"},
      {{kPlain | kStrata, true}, "rock_fragment"},
      {{kSand, false}, "sand_fragment"},
      {{kSand | kPlain, true}, "sand_flats_fragment"},
      {{kAsphalt, false}, "road_fragment"},
      {{kDirt, false}, "road_fragment"},
      {{kAsphalt | kDirt, true}, "road_flats_fragment"},
      {{kSand | kAsphalt, false}, "fragment"},
      {{kStrata | kSand, false}, "fragment"},
      {{kAll, true}, "fragment"},
      {{0, false}, "plain_fragment"},  // no triangles
      {Shading{}, "fragment"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene::lit::surface_entry(c.shading), c.entry)
        << int(c.shading.surfaces) << " " << c.shading.flats;
  }
  // 1.5 and 1.51 lie on either side of a threshold: the comparison is strict, so the threshold
  // itself belongs to the lower surface.
  EXPECT_EQ(of(0.0f), kPlain);
  EXPECT_EQ(of(1.5f), kPlain);
  EXPECT_EQ(of(1.51f), kSand);
  EXPECT_EQ(of(3.0f), kAsphalt);
  EXPECT_EQ(of(4.0f), kDirt);
  EXPECT_EQ(of(5.0f), kStrata);
  EXPECT_EQ(of(std::nanf("")), kPlain);
}

// The least rise of a ray along a row, as the sky shader's rays give it.
float least_rise(const Globals& g, float y) {
  // Starts above 1, the largest rise a unit ray can have, so the first sample replaces it.
  float least = 2;
  // Steps of 1/64 are exact in binary, so the loop does reach x = 1, the screen's side, where the
  // least rise of a climbing row lies.
  for (float x = -1; x <= 1; x += 1.0f / 64) {
    float d[3];
    for (int k = 0; k < 3; ++k) {
      // Builds whole rays and measures them, instead of using the closed form in `sky_split`, so a
      // mistake in that formula cannot hide in the test as well.
      d[k] = g.camera_forward[k] + g.camera_right[k] * x * g.camera_right[3] +
             g.camera_up[k] * y * g.camera_up[3];
    }
    least = std::min(least, d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
  }
  return least;
}

// Tests both sides of the split. Rows above it must clear the rise of 0.07, and a row 0.05 below
// it must not exceed the goal of 0.074 by more than a little, so a split placed far too high would
// fail too.
TEST(LitSkySplit, EveryRowAboveTheSplitClimbsAndTheRowsJustBelowDoNot) {
  struct Case {
    const char* name;
    Vec3 target;  // from an eye at (0, 0, 2)
    float fov;
  };
  // The views cover the different outcomes of the search. The steep one clears the goal even in
  // its lowest row and gives -1; the level one finds its split inside the screen, at about 0.19.
  const Case cases[] = {
      {"level", {100, 0, 2}, 1.0f},
      {"looking down", {100, 30, -40}, 1.05f},
      {"looking up", {100, -20, 60}, 0.9f},
      {"steeply up", {10, 0, 200}, 1.2f},
      {"wide", {0, 100, 2}, 2.0f},
  };
  for (const Case& c : cases) {
    const Globals g = LitPipeline::globals(view_of({0, 0, 2}, c.target, c.fov, 16.0f / 9.0f), day());
    const float split = scene::lit::sky_split(g, 0.07f);
    ASSERT_GE(split, -1.0f) << c.name;
    ASSERT_LE(split, 1.0f) << c.name;
    for (float y = split; y <= 1; y += 1.0f / 256) EXPECT_GE(least_rise(g, y), 0.07f) << c.name << " " << y;
    // At -1 there is no row below the split to look at. Otherwise the max keeps the probed row on
    // the screen.
    if (split > -1) {
      EXPECT_LT(least_rise(g, std::max(split - 0.05f, -1.0f)), 0.0745f) << c.name;
    }
  }
  // Looking down at the ground: no row clears the rise.
  const Globals down = LitPipeline::globals(view_of({0, 0, 50}, {1, 0, 0}, 1.0f, 1.0f), day());
  EXPECT_EQ(scene::lit::sky_split(down, 0.07f), 1.0f);
  // A broken camera: no split.
  Globals broken = down;
  // With NaN in the up axis the least rise is NaN for any row. The result must be 1, which leaves
  // the whole screen to the full sky.
  broken.camera_up = {NAN, NAN, NAN, NAN};
  EXPECT_EQ(scene::lit::sky_split(broken, 0.07f), 1.0f);
}

// ---- The recorded pass (fake backend) -------------------------------------------------

class LitRecording : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body but still run TearDown, which is why
  // that one checks `errors` for null before using it.
  void SetUp() override {
    auto h = gpu::testing::headless(gpu::Backend::Fake);
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
  }
  // Errors the device collected do not fail a test by themselves; this turns the first of them
  // into a failure.
  void TearDown() override {
    if (gpu_.errors && !gpu_.errors->empty()) ADD_FAILURE() << "first error: " << gpu_.errors->front();
  }

  frame::Target target() {
    const auto color = gpu_.device.create_texture(
        {.label = "color", .size = {16, 8, 1}, .usage = gpu::TextureUsage::RenderAttachment});
    const auto depth = gpu_.device.create_texture({.label = "depth",
                                                   .size = {16, 8, 1},
                                                   .format = gpu::TextureFormat::Depth32Float,
                                                   .usage = gpu::TextureUsage::RenderAttachment});
    return {.color = color.create_view(), .depth = depth.create_view()};
  }

  // A white quad of two triangles, uploaded.
  scene::mesh::Mesh unit_quad() {
    // Two triangles make 6 indices, the number on which the counts and triangle weights below are
    // built.
    MeshData quad;
    quad.quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1, 0});
    return scene::mesh::Mesh::upload(gpu_.device, quad);
  }

  gpu::testing::Headless gpu_;
};

// Checks what is made at once and what is made on demand. After `create` there are three
// pipelines; each new combination of layer, entry and culling adds one, and asking again returns
// the same id.
TEST_F(LitRecording, CreatesItsObjectsWithTheirLabels) {
  const gpu::Device& device = gpu_.device;
  const auto lit = LitPipeline::create(device, gpu::TextureFormat::Rgba8Unorm);
  const gpu::Trace& trace = device.trace();
  EXPECT_EQ(trace.count(gpu::CallKind::CreateShaderModule, "lit shader"), 1u);
  EXPECT_EQ(trace.count(gpu::CallKind::CreateBindGroupLayout, "lit globals layout"), 1u);
  EXPECT_EQ(trace.count(gpu::CallKind::CreateBindGroup, "lit globals group"), 1u);
  EXPECT_EQ(trace.count(gpu::CallKind::CreatePipelineLayout, "lit layout"), 1u);
  const auto buffers = trace.of(gpu::CallKind::CreateBuffer);
  ASSERT_EQ(buffers.size(), 1u);
  EXPECT_EQ(buffers[0].label, "lit globals");
  EXPECT_EQ(buffers[0].size, 272u);
  EXPECT_EQ(buffers[0].usage, uint64_t(gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst));
  std::vector<std::string> labels;
  for (const auto& call : trace.of(gpu::CallKind::CreateRenderPipeline)) labels.push_back(call.label);
  // The surface pipelines come at their first use, each once per layer.
  EXPECT_EQ(labels, (std::vector<std::string>{"glow", "sky pipeline", "high sky pipeline"}));
  EXPECT_TRUE(lit.glow && lit.sky && lit.sky_high);
  const gpu::RenderPipeline& sand = lit.surface(scene::lit::Layer::Solid, "sand_fragment");
  EXPECT_TRUE(sand);
  EXPECT_EQ(lit.surface(scene::lit::Layer::Solid, "sand_fragment").id(), sand.id());
  EXPECT_NE(lit.surface(scene::lit::Layer::Road, "sand_fragment").id(), sand.id());
  // Solid and road each made one, and the repeated request for solid made none.
  EXPECT_EQ(trace.count(gpu::CallKind::CreateRenderPipeline, "sand_fragment"), 2u);
  // Back-face culling is a pipeline of its own, kept as well.
  const gpu::RenderPipeline& culled = lit.surface(scene::lit::Layer::Solid, "sand_fragment", true);
  EXPECT_NE(culled.id(), sand.id());
  EXPECT_EQ(lit.surface(scene::lit::Layer::Solid, "sand_fragment", true).id(), culled.id());
  EXPECT_EQ(trace.count(gpu::CallKind::CreateRenderPipeline, "sand_fragment"), 3u);
}

TEST_F(LitRecording, DrawsInPassOrderAndSkipsEmptyDraws) {
  const gpu::Device& device = gpu_.device;
  const auto lit = LitPipeline::create(device, gpu::TextureFormat::Rgba8Unorm);
  const auto mesh = unit_quad();
  // Buffers but no indices.
  scene::mesh::Mesh no_indices = mesh;
  // The copy still refers to the uploaded buffers, so only the index count can cause it to be
  // skipped.
  no_indices.index_count = 0;

  const std::vector<Instance> one(1), three(3);
  DrawLists lists;
  // Only the first of the four can be drawn. The others lack, in turn, instances, indices and a
  // mesh, each a separate condition in `drawable`. None of them may leave a buffer or a draw call.
  lists.opaque = {{&mesh, three}, {&mesh, {}}, {&no_indices, one}, {nullptr, one}};
  lists.roads = {{&mesh, one}};
  lists.junctions = {};
  // A stretch of the indices, cut at the mesh's end.
  lists.ground = {{&mesh, one, 4, 100, {scene::lit::surface::kSand, false}}};
  lists.glows = {{&mesh, {}}, {&mesh, one}};

  // Forgets the calls made by `create` and the mesh upload, so that the counts below belong to
  // `draw` alone.
  device.trace().clear();
  const auto encoder = device.create_command_encoder();
  lit.draw(device, gpu_.queue, encoder, target(), LitPipeline::globals(view_of({0, 0, 2}, {9, 0, 2}, 1, 1), day()), lists);
  gpu_.queue.submit(encoder.finish());
  const gpu::Trace& trace = device.trace();

  const auto writes = trace.of(gpu::CallKind::WriteBuffer);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].object, lit.globals_buffer.id());
  EXPECT_EQ(writes[0].size, 272u);

  std::vector<uint64_t> instance_sizes;
  for (const auto& call : trace.of(gpu::CallKind::CreateBuffer)) {
    EXPECT_EQ(call.label, "instances");
    instance_sizes.push_back(call.size);
  }
  // An instance takes 80 bytes, so three take 240. The order follows the lists as `draw` uploads
  // them (opaque, roads, ground, glows), not the order in which they are drawn.
  EXPECT_EQ(instance_sizes, (std::vector<uint64_t>{240, 80, 80, 80}));

  const auto passes = trace.of(gpu::CallKind::BeginRenderPass);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].label, "lit pass");

  // The ground and the two sky bands, then each layer's draws under the pipeline of their
  // shading, set only when it changes; the glows.
  using scene::lit::Layer;
  std::vector<uint64_t> pipelines;
  for (const auto& call : trace.of(gpu::CallKind::SetPipeline)) pipelines.push_back(call.object);
  // Ground shading of sand without flats selects "sand_fragment"; the opaque and road draws keep
  // the default shading and use "fragment", each in its own layer. `surface` returns the pipelines
  // made during the draw, so the ids can be compared.
  EXPECT_EQ(pipelines, (std::vector<uint64_t>{lit.surface(Layer::Solid, "sand_fragment").id(),
                                              lit.sky_high.id(), lit.sky.id(),
                                              lit.surface(Layer::Solid, "fragment").id(),
                                              lit.surface(Layer::Road, "fragment").id(),
                                              lit.glow.id()}));

  const auto indexed = trace.of(gpu::CallKind::DrawIndexed);
  ASSERT_EQ(indexed.size(), 4u);
  const uint32_t expected_instances[] = {1, 3, 1, 1};
  // The ground asked for 100 indices from index 4 of 6 and gets the remaining 2. The others use
  // the whole quad.
  const uint32_t expected_counts[] = {2, 6, 6, 6};
  const uint32_t expected_firsts[] = {4, 0, 0, 0};
  for (std::size_t i = 0; i < indexed.size(); ++i) {
    EXPECT_EQ(indexed[i].count, expected_counts[i]) << i;
    EXPECT_EQ(indexed[i].instances, expected_instances[i]) << i;
    EXPECT_EQ(indexed[i].first, expected_firsts[i]) << i;
    EXPECT_EQ(indexed[i].base_vertex, 0) << i;
    EXPECT_EQ(indexed[i].first_instance, 0u) << i;
  }
  const auto sky = trace.of(gpu::CallKind::Draw);
  ASSERT_EQ(sky.size(), 2u);
  for (const auto& band : sky) {
    EXPECT_EQ(band.count, 6u);
    EXPECT_EQ(band.instances, 1u);
  }
  EXPECT_EQ(sky[0].first, 0u);
  EXPECT_EQ(sky[1].first, 6u);
}

// Follows the pass count as the rest grows. One heavy draw exceeds 8192 triangles and leaves the
// ground's pass; two exceed 16384 and allow a further cut; with six the limit of two parts still
// holds, so the count stays at three.
TEST_F(LitRecording, HeavyListsCutIntoPassesKeepEveryDrawInOrder) {
  const gpu::Device& device = gpu_.device;
  const auto lit = LitPipeline::create(device, gpu::TextureFormat::Rgba8Unorm);
  const auto mesh = unit_quad();
  // 2 triangles times 4096 copies: 8192 triangles a draw.
  const std::vector<Instance> one(1), many(4096);
  struct Case {
    std::size_t heavy_opaque;
    bool heavy_road;
    std::size_t passes;
  };
  // The ground and sky pass, then the rest when it is heavy.
  for (const Case c : {Case{0, false, 1}, Case{1, false, 2}, Case{2, false, 3},
                       Case{3, true, 3}, Case{6, true, 3}}) {
    DrawLists lists;
    for (std::size_t i = 0; i < c.heavy_opaque; ++i) lists.opaque.push_back({&mesh, many});
    // A light draw closes the opaque list. With two heavy draws the rest weighs 16388; after the
    // first, twice 8192 is 16384, just short, so the cut falls before this draw.
    lists.opaque.push_back({&mesh, one});
    lists.roads = {{&mesh, c.heavy_road ? many : one}};
    lists.ground = {{&mesh, one}};
    lists.glows = {{&mesh, one}};
    device.trace().clear();
    const auto encoder = device.create_command_encoder();
    lit.draw(device, gpu_.queue, encoder, target(),
             LitPipeline::globals(view_of({0, 0, 2}, {9, 0, 2}, 1, 1), day()), lists);
    gpu_.queue.submit(encoder.finish());
    const gpu::Trace& trace = device.trace();
    EXPECT_EQ(trace.count(gpu::CallKind::BeginRenderPass, "lit pass"), c.passes) << c.heavy_opaque;
    EXPECT_EQ(trace.count(gpu::CallKind::BeginRenderPass), c.passes) << c.heavy_opaque;
    // Every draw once: the ground, then the rest in list order; the sky bands in the first
    // pass, the glows in the last.
    std::vector<uint32_t> instances;
    // The number of passes already closed at this point of the trace: 0 during the first pass, and
    // one less than the total during the last.
    std::size_t ends = 0;
    std::size_t sky_bands_in_first = 0;
    bool glows_in_last = false;
    for (const gpu::Call& call : trace.calls()) {
      if (call.kind == gpu::CallKind::DrawIndexed) instances.push_back(call.instances);
      if (call.kind == gpu::CallKind::Draw && ends == 0) ++sky_bands_in_first;
      if (call.kind == gpu::CallKind::SetPipeline && call.object == lit.glow.id()) {
        // The glow pipeline is set once per frame, so it marks where the glows begin. The
        // comparison is true only if exactly one pass is still to be closed.
        glows_in_last = ends + 1 == c.passes;
      }
      if (call.kind == gpu::CallKind::EndRenderPass) ++ends;
    }
    std::vector<uint32_t> want{1u};
    // Each draw is recognised by its instance count, 4096 for a heavy one and 1 for a light one. A
    // draw lost, repeated or moved across a cut would change this sequence.
    want.insert(want.end(), c.heavy_opaque, 4096u);
    for (const uint32_t n : {1u, c.heavy_road ? 4096u : 1u, 1u}) want.push_back(n);
    EXPECT_EQ(instances, want) << c.heavy_opaque;
    EXPECT_EQ(ends, c.passes) << c.heavy_opaque;
    EXPECT_EQ(sky_bands_in_first, 2u) << c.heavy_opaque;
    EXPECT_TRUE(glows_in_last) << c.heavy_opaque;
  }
}

// ---- Pixels (llvmpipe) ----------------------------------------------------------------

using Rgba = std::array<int, 4>;
constexpr uint32_t kWidth = 256, kHeight = 144;

// Renders with the real shader and reads colour and depth back. `render` replaces `pixels_` and
// `depths_`, so a test that compares two frames must copy the first one before it renders again.
class LitPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    auto h = gpu::testing::headless();
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    // The format given here must be that of the colour texture below, because the pipelines are
    // built for one colour format.
    lit_ = LitPipeline::create(gpu_.device, gpu::TextureFormat::Rgba8Unorm);
    color_ = gpu_.device.create_texture(
        {.label = "color",
         .size = {kWidth, kHeight, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    depth_ = gpu_.device.create_texture(
        {.label = "depth",
         .size = {kWidth, kHeight, 1},
         .format = gpu::TextureFormat::Depth32Float,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
  }
  void TearDown() override {
    if (gpu_.errors && !gpu_.errors->empty()) ADD_FAILURE() << "first error: " << gpu_.errors->front();
  }

  void render(const frame::View& view, const DrawLists& lists, const Lighting& lighting = day()) {
    const auto encoder = gpu_.device.create_command_encoder({.label = "lit test"});
    lit_.draw(gpu_.device, gpu_.queue, encoder,
              {.color = color_.create_view(), .depth = depth_.create_view()},
              LitPipeline::globals(view, lighting), lists);
    gpu_.queue.submit(encoder.finish());
    // Reading comes after the submit, since recording alone draws nothing. The bytes are taken as
    // rows without padding, four per pixel, so pixel (x, y) begins at (y * 256 + x) * 4.
    const auto bytes = gpu::testing::read_texture(gpu_.device, color_);
    pixels_.assign(kWidth * kHeight, Rgba{});
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
      for (int c = 0; c < 4; ++c) pixels_[i][c] = std::to_integer<int>(bytes[i * 4 + c]);
    }
    const auto depth_bytes = gpu::testing::read_texture(gpu_.device, depth_);
    depths_.assign(kWidth * kHeight, 0.0f);
    std::memcpy(depths_.data(), depth_bytes.data(), depths_.size() * sizeof(float));
  }

  scene::mesh::Mesh upload(const MeshData& data) { return scene::mesh::Mesh::upload(gpu_.device, data); }

  const Rgba& at(uint32_t x, uint32_t y) const { return pixels_[y * kWidth + x]; }
  float depth_at(uint32_t x, uint32_t y) const { return depths_[y * kWidth + x]; }

  // The pixel a world point lands on.
  static std::pair<uint32_t, uint32_t> pixel_of(const frame::View& view, Vec3 p) {
    // Dividing by w gives -1 to 1; y is flipped because row 0 is at the top. The point must lie in
    // front of the camera and on the screen, as the result is used as an index without a check.
    const auto clip = matrix::project(view.view_projection, {p[0], p[1], p[2]});
    const float x = (clip[0] / clip[3] + 1) / 2 * kWidth;
    const float y = (1 - clip[1] / clip[3]) / 2 * kHeight;
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
  }

  gpu::testing::Headless gpu_;
  LitPipeline lit_;
  gpu::Texture color_, depth_;
  std::vector<Rgba> pixels_;
  std::vector<float> depths_;
};

// Looking along -x, the sun behind the camera.
frame::View level_view() { return view_of({0, 0, 2}, {-100, 0, 2}, 1.0f, float(kWidth) / kHeight, 3.0f); }
// Looking down along -x at the ground 10 m below.
frame::View ground_view() { return view_of({0, 0, 10}, {-40, 0, 0}, 1.0f, float(kWidth) / kHeight); }

// The material goes into the colour's alpha, which selects the surface: 2 is sand, 3 asphalt. The
// square is centred on the origin, so the cameras here stand above it.
MeshData ground(float material, float half = 200) {
  MeshData m;
  m.quad({-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}, {1, 1, 1, material});
  return m;
}

int blue_minus_red(const Rgba& p) { return p[2] - p[0]; }

// With nothing but sky, the depth must remain at its cleared 1 everywhere, which shows both that
// the sky passes the test against that value and that it writes none.
TEST_F(LitPixels, EmptyListsGiveSkyEverywhereBluerAtTheTop) {
  const frame::View view = level_view();
  render(view, {});
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(depth_at(x, y), 1.0f) << x << "," << y;
      ASSERT_EQ(at(x, y)[3], 255) << x << "," << y;
      // Never the cleared black.
      ASSERT_GT(at(x, y)[0] + at(x, y)[1] + at(x, y)[2], 150) << x << "," << y;
    }
  }
  // A distant point at eye height projects to clip y = 0 and so to the middle row, 72 of 144.
  const uint32_t horizon = pixel_of(view, {-1000, 0, 2}).second;
  ASSERT_NEAR(horizon, kHeight / 2, 1);
  for (uint32_t x = 0; x < kWidth; x += 16) {
    const Rgba& top = at(x, 0);
    const Rgba& level = at(x, horizon);
    EXPECT_GT(top[2], top[0]) << x;          // blue over red at the top
    EXPECT_LT(level[2], level[0]) << x;      // warm at the horizon
    EXPECT_GT(blue_minus_red(top), blue_minus_red(level) + 40) << x;
  }
  // Below the horizon the sky is the horizon colour: warm and bright.
  const Rgba& below = at(kWidth / 2, kHeight - 1);
  EXPECT_GT(below[0], 180);
  EXPECT_GT(below[0], below[1]);
  EXPECT_GT(below[1], below[2]);
}

TEST_F(LitPixels, SandGroundAndEmissiveQuadGiveTheirColours) {
  const frame::View view = ground_view();
  const auto sand = upload(ground(2));
  MeshData panel;
  // Facing +x, toward the camera.
  panel.quad({-20, -3, 0}, {-20, 3, 0}, {-20, 3, 4}, {-20, -3, 4}, {0.2f, 0.8f, 0.3f, 1});
  const auto emissive = upload(panel);
  const std::vector<Instance> identity(1);
  DrawLists lists;
  lists.opaque = {{&sand, identity}, {&emissive, identity}};
  render(view, lists);

  // Near ground below the panel: sand, r > g > b, lit by sun and sky.
  int sand_pixels = 0;
  // The panel's foot, 20 m away and 10 m below the eye, lands near row 101, so the rows from 110
  // down show ground only and can be checked in full width.
  for (uint32_t y = 110; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const Rgba& p = at(x, y);
      ASSERT_TRUE(p[0] > p[1] && p[1] > p[2]) << x << "," << y;
      ASSERT_GE(p[0], 110) << x << "," << y;
      ASSERT_LE(p[0], 200) << x << "," << y;
      ASSERT_GE(p[2], 40) << x << "," << y;
      ASSERT_LE(p[2], 110) << x << "," << y;
      ASSERT_LT(depth_at(x, y), 1.0f);
      ++sand_pixels;
    }
  }
  EXPECT_GT(sand_pixels, 0);

  // The panel's middle: base x 1.6, green clamped, a trace of fog.
  const auto [px, py] = pixel_of(view, {-20, 0, 2});
  const Rgba& p = at(px, py);
  // Full emission multiplies the base colour by 1.6: red 0.2 gives 0.32, blue 0.3 gives 0.48, and
  // green 0.8 gives 1.28, which is cut off at 255. The tolerance leaves room for the fog.
  EXPECT_NEAR(p[0], 0.32 * 255, 8) << p[0];
  EXPECT_EQ(p[1], 255);
  EXPECT_NEAR(p[2], 0.48 * 255, 8) << p[2];
  EXPECT_LT(depth_at(px, py), 1.0f);
  // The sky above the horizon still shows.
  EXPECT_EQ(depth_at(kWidth / 2, 0), 1.0f);
}

TEST_F(LitPixels, HeavyListsSplitIntoPassesThatKeepWhatCameBefore) {
  const frame::View view = ground_view();
  const auto sand = upload(ground(2));
  MeshData near_panel, far_panel;
  near_panel.quad({-20, -3, 0}, {-20, 3, 0}, {-20, 3, 4}, {-20, -3, 4}, {0.2f, 0.8f, 0.3f, 1});
  // Wider and behind it: only its sides show.
  far_panel.quad({-26, -6, 0}, {-26, 6, 0}, {-26, 6, 5}, {-26, -6, 5}, {0.2f, 0.3f, 0.9f, 1});
  const auto near_mesh = upload(near_panel);
  const auto far_mesh = upload(far_panel);
  const std::vector<Instance> identity(1);
  // The same panel 9000 times over: 18000 triangles, two passes' worth.
  const std::vector<Instance> many(9000);

  // Returns a copy of the pixels, so the first frame is still there after the second has been
  // rendered.
  const auto frame = [&](const std::vector<Instance>& copies) {
    DrawLists lists;
    // With 9000 copies the weights are 18000 and 2, which gives cuts before both draws: the ground
    // and sky, the near panel and the far panel each get a pass. The copies coincide and fail the
    // Less test against the first, so they add load but no change to the picture.
    lists.opaque = {{&near_mesh, copies}, {&far_mesh, identity}};
    lists.ground = {{&sand, identity}};
    render(view, lists);
    return pixels_;
  };
  const std::vector<Rgba> light = frame(identity);
  const std::vector<Rgba> heavy = frame(many);
  // The far panel and the ground, drawn in the second pass, stay behind the near panel.
  EXPECT_EQ(heavy, light);
  const auto [px, py] = pixel_of(view, {-20, 0, 2});
  EXPECT_EQ(at(px, py)[1], 255);
  // The line of sight to this point crosses the near panel's plane at y = 5 x 20/26 = 3.85, beyond
  // its edge at 3, so the far panel's blue must be seen.
  const auto [sx, sy] = pixel_of(view, {-26, 5, 2});
  EXPECT_GT(at(sx, sy)[2], at(sx, sy)[0]) << "the far panel's side";
}

// The sixth case shows a heavy draw using up several shares. The total is 40 and a share 10;
// before draw 1 lie 30, so it cuts there and the next share wanted is 30 x 4 / 40 + 1 = 4. That is
// no longer below the 4 parts, and the walk ends with one cut.
TEST(LitPassCuts, PartsOfAboutEqualWeightAtMostMostAndEachAtLeastLeast) {
  struct Case {
    std::vector<uint64_t> weights;
    std::size_t most;
    uint64_t least;
    std::vector<std::size_t> cuts;
  };
  const Case cases[] = {
      {{}, 4, 10, {}},
      {{5, 4}, 4, 10, {}},                        // lighter than one part
      {{10, 10, 10, 10}, 4, 10, {1, 2, 3}},       // four parts
      {{10, 10, 10, 10}, 2, 10, {2}},             // at most two
      {{10, 10, 10, 10}, 4, 20, {2}},             // each of 20 or more
      {{0, 40, 0, 0}, 4, 10, {2}},                // one heavy draw: no part before it is empty
      {{30, 1, 1, 1, 1, 6}, 4, 10, {1}},          // a heavy draw passes three shares
      {{10, 5, 5, 20}, 4, 10, {1, 3}},            // the next share reached
      {{1, 1, 1, 1, 1, 1, 1, 1}, 4, 2, {2, 4, 6}},
      {{10, 10, 10, 10}, 0, 10, {}},
      {{10, 10, 10, 10}, 4, 0, {1, 2, 3}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(scene::lit::pass_cuts(c.weights, c.most, c.least), c.cuts) << i;
  }
}

// Emission can come from the mesh or from the instance. Either one at 1 must give the same green,
// and a half must lie midway between the lit and the fully emissive colour.
TEST_F(LitPixels, EmissionComesFromColourAlphaOrTintAlpha) {
  struct Case {
    const char* name;
    float color_alpha, tint_alpha;
  };
  const frame::View view = ground_view();
  const Case cases[] = {
      {"colour alpha 1", 1.0f, 0.0f},
      {"tint alpha 1", 0.0f, 1.0f},
      {"half way", 0.5f, 0.0f},
      {"none", 0.0f, 0.0f},
  };
  std::vector<int> green;
  for (const Case& c : cases) {
    MeshData panel;
    panel.quad({-20, -3, 0}, {-20, 3, 0}, {-20, 3, 4}, {-20, -3, 4}, {0.1f, 0.5f, 0.1f, c.color_alpha});
    const auto mesh = upload(panel);
    std::vector<Instance> tinted(1);
    tinted[0].tint = {1, 1, 1, c.tint_alpha};
    DrawLists lists;
    lists.opaque = {{&mesh, tinted}};
    render(view, lists);
    const auto [px, py] = pixel_of(view, {-20, 0, 2});
    green.push_back(at(px, py)[1]);
  }
  // Full emission: 0.5 x 1.6 = 0.8.
  EXPECT_NEAR(green[0], 0.8 * 255, 6);
  EXPECT_EQ(green[0], green[1]);
  // Half way between lit and emissive.
  EXPECT_NEAR(green[2], (green[0] + green[3]) / 2.0, 3);
  // Guards against a scene so bright that lit and emissive look alike, in which case the checks
  // above would prove little.
  EXPECT_LT(green[3], green[0] - 40);
}

// Draws the asphalt after the sand in the same plane. With equal depths Less rejects it in the
// opaque list, while the bias of the road and junction layers brings it forward. If the bias were
// lost, the overlay cases would show sand.
TEST_F(LitPixels, OverlaysCoplanarWithTheGroundWinTheDepthTest) {
  const frame::View view = ground_view();
  const auto sand = upload(ground(2));
  // The same quad as asphalt 2 m beside the centre line of a 12 m road: neither paint nor
  // shoulder. Equal geometry gives equal depths, so only the bias decides.
  MeshData strip = ground(3);
  // Replaces the colour with the values a road vertex carries: lateral offset 2, distance along
  // the road 5, half width 6 and material 3. They are constant over the quad, so the points
  // compared have the same surface inputs.
  for (auto& v : strip.vertices) v.color = {2, 5, 6, 3};
  const auto road = upload(strip);
  const std::vector<Instance> identity(1);

  enum class List { Opaque, Roads, Junctions };
  struct Case {
    const char* name;
    List list;
    bool asphalt;
  };
  const Case cases[] = {
      {"opaque after the ground loses", List::Opaque, false},
      {"road overlay", List::Roads, true},
      {"junction overlay", List::Junctions, true},
  };
  for (const Case& c : cases) {
    DrawLists lists;
    lists.opaque = {{&sand, identity}};
    if (c.list == List::Opaque) lists.opaque.push_back({&road, identity});
    if (c.list == List::Roads) lists.roads = {{&road, identity}};
    if (c.list == List::Junctions) lists.junctions = {{&road, identity}};
    render(view, lists);
    int checked = 0;
    for (float x : {-12.0f, -20.0f, -35.0f}) {
      for (float y : {-3.0f, 0.0f, 3.0f}) {
        const auto [px, py] = pixel_of(view, {x, y, 0});
        const Rgba& p = at(px, py);
        // Asphalt is dark and nearly neutral, while lit sand is much redder than it is blue, so
        // both conditions together tell the two apart.
        const bool grey = p[0] < 80 && std::abs(p[0] - p[2]) < 20;
        EXPECT_EQ(grey, c.asphalt) << c.name << " at " << x << "," << y << ": " << p[0] << " "
                                   << p[1] << " " << p[2];
        ++checked;
      }
    }
    EXPECT_EQ(checked, 9);
  }
}

// A strip of road surface from y = -8 to 8 along x, half width 4: lateral offset y, distance
// along x, so the paint, the verges and the sand beyond all show.
MeshData road_strip(float material, float x0, float x1) {
  MeshData m;
  m.quad({x0, -8, 0}, {x1, -8, 0}, {x1, 8, 0}, {x0, 8, 0}, {0, 0, 0, material});
  // Offset and distance are taken from the position, so they vary over the strip. The quad reaches
  // 8 m to each side at a half width of 4, which leaves room for what lies beyond the road's edge.
  for (auto& v : m.vertices) v.color = {v.position[1], v.position[0], 4, material};
  return m;
}

// Renders one scene with the full shader, then with the entry chosen for each draw, and allows a
// difference of one colour level. An entry that left out something its surfaces need would show
// here.
TEST_F(LitPixels, EachSurfaceEntryShadesItsSurfacesAsTheFullShaderDoes) {
  using namespace scene::lit::surface;
  using scene::lit::Shading;
  // Salt flats with their cracks under the view.
  Lighting lighting = day();
  // A radius of 250 m around a point ahead of the camera puts the ground in view inside the salt
  // flats, so the entries with flats have something to shade.
  lighting.salt_flats = {-40, 0, 250};
  const frame::View view = ground_view();
  const auto sand = upload(ground(2));
  const auto asphalt = upload(road_strip(3, -60, -25));
  const auto dirt = upload(road_strip(4, -25, -8));
  MeshData rock_box = MeshData::cuboid({-30, -14, 3}, {3, 3, 3}, {0.6f, 0.4f, 0.3f, 5});
  const auto rock = upload(rock_box);
  MeshData panel;
  panel.quad({-20, 10, 0}, {-20, 16, 0}, {-20, 16, 4}, {-20, 10, 4}, {0.2f, 0.5f, 0.3f, 0.4f});
  const auto plain = upload(panel);
  const std::vector<Instance> identity(1);

  const auto lists = [&](bool specialised, bool flats) {
    const auto shading = [&](uint8_t surfaces) {
      // Without specialising, the default Shading names all surfaces with flats and so selects
      // "fragment". The `flats` argument has no effect then.
      return specialised ? Shading{surfaces, flats} : Shading{};
    };
    DrawLists l;
    l.opaque = {{&rock, identity, 0, UINT32_MAX, shading(kStrata)},
                {&plain, identity, 0, UINT32_MAX, shading(kPlain)}};
    l.roads = {{&asphalt, identity, 0, UINT32_MAX, shading(kAsphalt)},
               {&dirt, identity, 0, UINT32_MAX, shading(kDirt)}};
    l.ground = {{&sand, identity, 0, UINT32_MAX, shading(kSand)}};
    return l;
  };
  render(view, lists(false, true), lighting);
  const std::vector<Rgba> full = pixels_;
  render(view, lists(true, true), lighting);
  int worst = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(full[i][c] - pixels_[i][c]));
  }
  EXPECT_LE(worst, 1);
  // Leaving the flats out where they show changes the sand.
  render(view, lists(true, false), lighting);
  int changed = 0;
  for (std::size_t i = 0; i < full.size(); ++i) changed += full[i] != pixels_[i];
  // A counter-check: with the flag off, the sand and road draws use entries without flats. If the
  // picture stayed the same, the scene would not show the flats and the comparison above would say
  // nothing about them.
  EXPECT_GT(changed, 200);
}

// Compares the two-band sky with one whose split is moved to the top. The cheaper high sky may be
// used only where the full one would give the same colours.
TEST_F(LitPixels, TheHighSkyIsTheFullSkyAboveTheSplit) {
  for (const Vec3 target : {Vec3{-100, 0, 2}, Vec3{-100, 10, 40}}) {
    const frame::View view = view_of({0, 0, 2}, target, 1.0f, float(kWidth) / kHeight, 3.0f);
    Globals g = LitPipeline::globals(view, day());
    // If the view had no split, both renderings would use the same shader over the whole screen
    // and agree without testing anything.
    ASSERT_LT(g.params[1], 1.0f);
    const auto sky = [&](const Globals& globals) {
      const auto encoder = gpu_.device.create_command_encoder({.label = "sky test"});
      lit_.draw(gpu_.device, gpu_.queue, encoder,
                {.color = color_.create_view(), .depth = depth_.create_view()}, globals, {});
      gpu_.queue.submit(encoder.finish());
      return gpu::testing::read_texture(gpu_.device, color_);
    };
    const auto split = sky(g);
    g.params[1] = 1.0f;  // the full sky everywhere
    const auto whole = sky(g);
    int worst = 0;
    for (std::size_t i = 0; i < split.size(); ++i) {
      worst = std::max(worst, std::abs(std::to_integer<int>(split[i]) - std::to_integer<int>(whole[i])));
    }
    EXPECT_LE(worst, 1) << target[2];
  }
}

// Picks two points on the glow, both seen against the sky, with the wall in front of only one. The
// sight line to (-50, -5, 20) crosses x = -30 at y = -3 and z = 12.8, inside the wall; the one to
// (-50, 5, 20) passes at y = 3, beside it.
TEST_F(LitPixels, GlowsBlendOverTheSkyAndHideBehindSolids) {
  const frame::View view = level_view();
  MeshData glow_quad;
  // A red glow at half opacity up in the sky.
  glow_quad.quad({-50, 10, 10}, {-50, -10, 10}, {-50, -10, 30}, {-50, 10, 30}, {1, 0, 0, 0.5f});
  const auto glow = upload(glow_quad);
  MeshData wall_quad;
  wall_quad.quad({-30, 0, 10}, {-30, -10, 10}, {-30, -10, 30}, {-30, 0, 30}, {0.2f, 0.2f, 0.2f, 0});
  const auto wall = upload(wall_quad);
  std::vector<Instance> opaque_glow(1);
  // For glows the tint's alpha is the opacity factor, and its default of 0 would make the glow
  // vanish. At 1 the quad's own 0.5 remains.
  opaque_glow[0].tint = {1, 1, 1, 1};
  const std::vector<Instance> identity(1);

  render(view, {});
  const auto [sx, sy] = pixel_of(view, {-50, 5, 20});
  const auto [wx, wy] = pixel_of(view, {-50, -5, 20});
  // Copies, not references: the next `render` overwrites the pixels.
  const Rgba sky = at(sx, sy);
  const Rgba sky_behind_wall = at(wx, wy);

  DrawLists lists;
  lists.opaque = {{&wall, identity}};
  lists.glows = {{&glow, opaque_glow}};
  render(view, lists);
  const Rgba& blended = at(sx, sy);
  // About half red over half sky (fog at 50 m is slight).
  EXPECT_NEAR(blended[0], (255 + sky[0]) / 2.0, 6);
  // Blending adds half the glow to half the sky. The glow has no green or blue, so these channels
  // drop to half, while red rises toward 255.
  EXPECT_NEAR(blended[1], sky[1] / 2.0, 6);
  EXPECT_NEAR(blended[2], sky[2] / 2.0, 6);
  EXPECT_EQ(depth_at(sx, sy), 1.0f);  // glows write no depth
  // Behind the wall the glow is depth-tested away.
  const Rgba& hidden = at(wx, wy);
  // The wall is dark grey, so a glow that got past the depth test would add half of full red,
  // about 128, and exceed this limit.
  EXPECT_LT(hidden[0], 80);
  EXPECT_LT(hidden[0], sky_behind_wall[0]);
}

}  // namespace

}  // namespace lit_test
