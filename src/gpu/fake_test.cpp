// The recording fake backend, validation, mapping, adapters and the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/testing.h"

namespace fake_test {

namespace {

using namespace gpu;

// Backs each test with its own headless fake device, since gtest builds a new fixture object per
// test. The exact counts asserted below hold only while SetUp and the helpers record nothing the
// test doesn't expect.
class GpuFake : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so a test never runs with an unset
  // device or queue.
  void SetUp() override {
    auto h = gpu::testing::headless(Backend::Fake);
    ASSERT_TRUE(h.ok()) << h.error();
    gpu_ = *h;
    device = gpu_.device;
    queue = gpu_.queue;
  }

  // Refused calls leave their messages here instead of returning them. The reference is to the
  // live list, so a test can clear it between steps.
  std::vector<std::string>& errors() { return *gpu_.errors; }

  // Only the label varies, so a test can find this pipeline in the trace by name. The stride of 16
  // bytes is exactly one Float32x4, four floats of 4 bytes.
  RenderPipeline pipeline(const std::string& label) {
    ShaderModule m = device.create_shader_module({.label = "m", .source = "void main() {}"});
    return device.create_render_pipeline(
        {.label = label,
         .vertex = {.module = m,
                    .buffers = {{.array_stride = 16, .attributes = {{VertexFormat::Float32x4, 0, 0}}}}},
         .fragment = FragmentState{.module = m, .targets = {{}}}});
  }

  // The 8 by 4 size reappears in the recorded render pass and in the copy extents. CopySrc is
  // there for the test that copies the texture into a buffer.
  Texture target() {
    return device.create_texture({.label = "target",
                                  .size = {8, 4, 1},
                                  .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  }

  gpu::testing::Headless gpu_;
  Device device;
  Queue queue;
};

TEST_F(GpuFake, RecordsCreationsWithLabelsSizesAndUsages) {
  Buffer a = device.create_buffer({.label = "Vertex Buffer", .size = 1024, .usage = BufferUsage::Vertex | BufferUsage::CopyDst});
  Buffer b = device.create_buffer({.label = "Main Vertex Buffer", .size = 2048, .usage = BufferUsage::Vertex});
  Texture t = device.create_texture({.label = "Stencil buffer", .size = {64, 32, 1}, .format = TextureFormat::Stencil8,
                                     .usage = TextureUsage::RenderAttachment});
  const auto buffers = device.trace().of(CallKind::CreateBuffer);
  ASSERT_EQ(buffers.size(), 2u);
  EXPECT_EQ(buffers[0].label, "Vertex Buffer");
  EXPECT_EQ(buffers[0].size, 1024u);
  EXPECT_EQ(buffers[0].usage, uint64_t(BufferUsage::Vertex | BufferUsage::CopyDst));
  EXPECT_EQ(buffers[0].object, a.id());
  EXPECT_EQ(buffers[1].size, 2048u);
  const auto textures = device.trace().of(CallKind::CreateTexture);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0].label, "Stencil buffer");
  // The record's size field depends on the call: bytes for a buffer, width for a texture, with the
  // height kept separately.
  EXPECT_EQ(textures[0].size, 64u);
  EXPECT_EQ(textures[0].height, 32u);
  EXPECT_EQ(device.trace().count(CallKind::CreateBuffer, "Main Vertex Buffer"), 1u);
  // Assigning an empty handle gives up the only reference to this buffer, which records the drop
  // at once. The other buffer is still held, so the total stays at one.
  a = {};
  EXPECT_EQ(device.trace().count(CallKind::DropBuffer, "Vertex Buffer"), 1u);
  EXPECT_EQ(device.trace().count(CallKind::DropBuffer), 1u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(GpuFake, EncodedCommandsAreRecordedWhenSubmitted) {
  RenderPipeline pipe = pipeline("sprites");
  Buffer vb = device.create_buffer({.label = "fx sprites", .size = 4096, .usage = BufferUsage::Vertex});
  Texture t = target();
  CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
  {
    // The pass has no explicit end call. It ends when p goes out of scope at the closing brace,
    // and that is where the single EndRenderPass comes from; the block must close before finish().
    RenderPassEncoder p = encoder.begin_render_pass(
        {.label = "fx pass", .color_attachments = {{.view = t.create_view(), .load_op = LoadOp::Load}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.draw(6, 3, 0, 0);
    // Starts at instance 3, just after the first draw's instances 0 to 2, so a nonzero first
    // instance is shown to reach the trace.
    p.draw(6, 2, 0, 3);
  }
  EXPECT_EQ(device.trace().count(CallKind::Draw), 0u);  // recorded, not yet run
  CommandBuffer cb = encoder.finish();
  queue.submit(std::move(cb));
  const auto draws = device.trace().of(CallKind::Draw);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].count, 6u);
  EXPECT_EQ(draws[0].instances, 3u);
  EXPECT_EQ(draws[1].first_instance, 3u);
  const auto passes = device.trace().of(CallKind::BeginRenderPass);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].label, "fx pass");
  // The pass was given no size of its own; 8 by 4 is that of the attached texture.
  EXPECT_EQ(passes[0].size, 8u);
  EXPECT_EQ(passes[0].height, 4u);
  EXPECT_EQ(device.trace().count(CallKind::SetPipeline, "sprites"), 1u);
  EXPECT_EQ(device.trace().count(CallKind::SetVertexBuffer, "fx sprites"), 1u);
  EXPECT_EQ(device.trace().count(CallKind::EndRenderPass), 1u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(GpuFake, ADroppedBufferLivesUntilItsCommandsHaveRun) {
  Texture t = target();
  CommandEncoder encoder = device.create_command_encoder();
  {
    // Pipeline, buffer and pass handles all die at the end of this block, so from there on only
    // the recorded commands can keep the buffer alive.
    RenderPipeline pipe = pipeline("p");
    Buffer vb = device.create_buffer({.label = "instances", .size = 64, .usage = BufferUsage::Vertex});
    RenderPassEncoder p = encoder.begin_render_pass({.color_attachments = {{.view = t.create_view()}}});
    p.set_pipeline(pipe);
    p.set_vertex_buffer(0, vb);
    p.draw(4);
  }
  EXPECT_EQ(device.trace().count(CallKind::DropBuffer, "instances"), 0u);
  CommandBuffer cb = encoder.finish();
  // Emptying the encoder as well leaves the command buffer as the sole remaining holder. The
  // submit below moves it away, so nothing in the test prolongs the buffer's life afterwards.
  encoder = {};
  EXPECT_EQ(device.trace().count(CallKind::DropBuffer, "instances"), 0u);
  queue.submit(std::move(cb));
  // Dropped once its draw has run, not before.
  const auto& calls = device.trace().calls();
  // The list's length stands for "not found". Checking drop alone is enough: if no draw were
  // recorded, draw would stay at the length and the comparison with a valid drop index would fail
  // too.
  std::size_t draw = calls.size(), drop = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].kind == CallKind::Draw) draw = i;
    if (calls[i].kind == CallKind::DropBuffer && calls[i].label == "instances") drop = i;
  }
  ASSERT_LT(drop, calls.size());
  EXPECT_LT(draw, drop);
  EXPECT_TRUE(errors().empty());
}

TEST_F(GpuFake, BufferContentsFollowWritesCopiesAndClears) {
  std::vector<uint32_t> words = {1, 2, 3, 4};
  Buffer src = device.create_buffer_init({.label = "src", .contents = bytes_of(words), .usage = BufferUsage::CopySrc | BufferUsage::CopyDst});
  Buffer dst = device.create_buffer({.label = "dst", .size = 16, .usage = BufferUsage::CopyDst | BufferUsage::CopySrc});
  const uint32_t nine = 9;
  // Byte offset 4 is the second word, so src becomes 1, 9, 3, 4. The copy carries that to dst, and
  // clearing 4 bytes at offset 12 zeroes the last word, giving 1, 9, 3, 0.
  queue.write_buffer(src, 4, bytes_of(nine));
  CommandEncoder e = device.create_command_encoder();
  e.copy_buffer_to_buffer(src, 0, dst, 0, 16);
  e.clear_buffer(dst, 12, 4);
  queue.submit(e.finish());
  const auto bytes = gpu::testing::read_buffer(device, dst);
  ASSERT_EQ(bytes.size(), 16u);
  uint32_t out[4];
  // Copied out rather than cast, because a byte container's data may not be read through a
  // uint32_t pointer.
  std::memcpy(out, bytes.data(), 16);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(out[1], 9u);
  EXPECT_EQ(out[2], 3u);
  EXPECT_EQ(out[3], 0u);
  const auto writes = device.trace().of(CallKind::WriteBuffer);
  // Only the explicit write is recorded as WriteBuffer; the initial contents passed at creation
  // are not.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].size, 4u);
  EXPECT_EQ(writes[0].offset, 4u);
  EXPECT_TRUE(errors().empty());
}

TEST_F(GpuFake, InvalidCallsAreReportedAndDoNothing) {
  Buffer small = device.create_buffer({.label = "small", .size = 16, .usage = BufferUsage::CopyDst});
  Buffer no_copy = device.create_buffer({.label = "no copy", .size = 16, .usage = BufferUsage::Vertex});
  // Twenty bytes overrun the 16-byte buffer yet are still a multiple of 4, so the first case
  // breaks only the range rule. The later cases take the first 4 bytes, which fit.
  const std::vector<uint8_t> twenty(20, 1);
  // Pairs a call that breaks one rule with a fragment of the message it must produce. The lambdas
  // capture the locals by reference, so they must run within this test.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"write past the end", [&] { queue.write_buffer(small, 0, std::as_bytes(std::span(twenty))); }, "reach beyond"},
      {"write unaligned", [&] { queue.write_buffer(small, 2, std::as_bytes(std::span(twenty).first(4))); }, "multiples of 4"},
      {"write without copy-destination", [&] { queue.write_buffer(no_copy, 0, std::as_bytes(std::span(twenty).first(4))); }, "copy-destination"},
      {"map without map-read", [&] { small.map_async(MapMode::Read, 0, std::nullopt, nullptr); }, "map-read"},
      {"map-read with vertex usage", [&] { device.create_buffer({.label = "bad", .size = 4, .usage = BufferUsage::MapRead | BufferUsage::Vertex}); }, "map-read goes only"},
      {"texture without usage", [&] { device.create_texture({.label = "t", .size = {4, 4, 1}}); }, "no usage"},
      {"sampler binding that is no sampler", [&] {
         // Binding 0 names binding 1 as its sampler, but binding 1 is declared as a buffer.
         device.create_bind_group_layout({.label = "l", .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{.sampler = 1}},
                                                                    {1, ShaderStage::Fragment, BufferBindingLayout{}}}});
       }, "which is no sampler"},
      {"binding beyond the group", [&] {
         // Bindings count from 0, so with 8 per group the last valid one is 7 and 8 is the first
         // to be refused.
         device.create_bind_group_layout({.label = "l", .entries = {{8, ShaderStage::Fragment, BufferBindingLayout{}}}});
       }, "beyond the 8 bindings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so that the check for exactly one message covers this call alone.
    errors().clear();
    c.call();
    // Fatal on purpose: the next line indexes the list, which must not be empty.
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find(c.says), std::string::npos) << errors()[0];
  }
  // Three of the cases were writes, and a refused write must leave no record.
  EXPECT_EQ(device.trace().count(CallKind::WriteBuffer), 0u);
}

TEST_F(GpuFake, CopiesNeed256ByteRows) {
  Texture t = target();
  Buffer b = device.create_buffer({.label = "b", .size = 4096, .usage = BufferUsage::CopyDst});
  CommandEncoder e = device.create_command_encoder();
  // The 32 bytes per row are refused while recording, before any submit.
  e.copy_texture_to_buffer({.texture = t}, {.buffer = b, .layout = {0, 32, 4}}, {8, 4, 1});
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("multiple of 256"), std::string::npos);
  // The same copy with 256-byte rows is accepted on the same encoder, so the earlier refusal did
  // not spoil it. The error count staying at 1 shows that nothing new was reported, and the submit
  // then runs just this one copy.
  e.copy_texture_to_buffer({.texture = t}, {.buffer = b, .layout = {0, 256, 4}}, {8, 4, 1});
  EXPECT_EQ(errors().size(), 1u);
  queue.submit(e.finish());
  EXPECT_EQ(device.trace().count(CallKind::CopyTextureToBuffer), 1u);
}

TEST_F(GpuFake, MappingRunsItsCallbackAtPollAndGuardsItsState) {
  Buffer b = device.create_buffer({.label = "readback", .size = 64, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  std::vector<std::string> outcomes;
  // No error means success, noted as "ok". The order of the entries shows which request was
  // answered first.
  const auto note = [&](std::optional<Error> e) { outcomes.push_back(e ? e->message : "ok"); };
  // Without a size the mapping reaches to the end of the buffer, here all 64 bytes.
  b.map_async(MapMode::Read, 0, std::nullopt, note);
  EXPECT_TRUE(outcomes.empty());
  b.map_async(MapMode::Read, 0, std::nullopt, note);  // while pending
  ASSERT_EQ(outcomes.size(), 1u);
  // The second request is turned down immediately through its own callback, so its outcome comes
  // before that of the first, which still waits for the poll.
  EXPECT_NE(outcomes[0].find("already mapped"), std::string::npos);
  device.poll(true);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[1], "ok");
  EXPECT_TRUE(b.is_mapped());
  EXPECT_EQ(b.mapped_range(16, 16).size(), 16u);
  // Bytes 60 to 68 would pass the end at 64; the answer is an empty span, not a shortened one.
  EXPECT_TRUE(b.mapped_range(60, 8).empty());  // beyond the mapping
  b.unmap();
  EXPECT_FALSE(b.is_mapped());

  // Unmapped or dropped before the poll: the callback hears of it.
  b.map_async(MapMode::Read, 0, 32, note);
  // Unmapping while the request is still pending cancels it, and the callback gets an error
  // containing "aborted".
  b.unmap();
  Buffer gone = device.create_buffer({.label = "gone", .size = 8, .usage = BufferUsage::MapRead});
  gone.map_async(MapMode::Read, 0, std::nullopt, note);
  gone = {};
  device.poll(true);
  // Counted only after the poll, so the test does not fix whether the two callbacks run at the
  // unmap and drop or later. It does fix that each runs once and in request order.
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_NE(outcomes[2].find("aborted"), std::string::npos);
  EXPECT_NE(outcomes[3].find("dropped"), std::string::npos);
}

TEST_F(GpuFake, MappedAtCreationWritesOnUnmap) {
  // Mapping at creation needs no map usage: CopySrc is the only one given.
  Buffer b = device.create_buffer({.label = "init", .size = 8, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
  auto range = b.mapped_range_mut();
  ASSERT_EQ(range.size(), 8u);
  // Written into the mapped range; it counts as buffer content once unmap has run, which is why
  // the read comes after it.
  range[3] = std::byte{42};
  b.unmap();
  const auto bytes = gpu::testing::read_buffer(device, b);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(int(bytes[3]), 42);
}

TEST_F(GpuFake, SubmittingTwiceIsRefused) {
  CommandEncoder e = device.create_command_encoder({.label = "once"});
  CommandBuffer cb = e.finish();
  // Passed as a copy, not moved, so the same command buffer can be handed in again.
  queue.submit(cb);
  queue.submit(cb);
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("submitted before"), std::string::npos);
  // submit returns a running number. The refused second call used up 2, so this empty submission
  // gets 3.
  EXPECT_EQ(queue.submit(std::vector<CommandBuffer>{}), 3u);  // submissions still count
}

TEST(GpuFakeDevice, TakesTheRequestedLimitsAsTheyAre) {
  Instance instance = Instance::create({.backend = Backend::Fake});
  auto adapter = instance.request_adapter();
  ASSERT_TRUE(adapter.ok());
  EXPECT_EQ(adapter->info().backend, Backend::Fake);
  Limits limits;
  // Limits that are asked for come back unchanged, whether lowered or raised, and the plain
  // request further down shows the defaults.
  limits.max_bind_groups = 1;
  limits.max_compute_workgroup_size_x = 128;
  auto device = adapter->request_device({.required_limits = limits});
  ASSERT_TRUE(device.ok());
  EXPECT_EQ(device->limits().max_bind_groups, 1u);
  EXPECT_EQ(device->limits().max_compute_workgroup_size_x, 128u);
  auto plain = adapter->request_device();
  EXPECT_EQ(plain->limits().min_uniform_buffer_offset_alignment, 256u);
  // 256 MiB, that is 256 * 1024 * 1024.
  EXPECT_EQ(plain->limits().max_buffer_size, 268435456u);
}

TEST(GpuFakeSurface, ConfigureAcquireAndPresentAreRecorded) {
  Instance instance = Instance::create({.backend = Backend::Fake});
  // The fake backend accepts a null window, so the test needs no display.
  auto surface = instance.create_surface(nullptr);
  ASSERT_TRUE(surface.ok());
  auto adapter = instance.request_adapter({.compatible_surface = &*surface});
  ASSERT_TRUE(adapter.ok()) << adapter.error();
  auto device = adapter->request_device();
  auto config = surface->default_configuration(*adapter, 160, 90);
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(is_srgb(config->format));  // the first format; callers pick the linear twin
  EXPECT_EQ(config->present_mode, PresentMode::Fifo);
  EXPECT_FALSE(surface->current_texture().ok());  // not configured yet
  // Must be changed before configure, since the acquired texture takes its format and size from
  // the configuration.
  config->format = TextureFormat::Rgba8Unorm;
  surface->configure(*device, *config);
  auto frame = surface->current_texture();
  ASSERT_TRUE(frame.ok()) << frame.error();
  EXPECT_EQ(frame->texture.width(), 160u);
  EXPECT_EQ(frame->texture.format(), TextureFormat::Rgba8Unorm);
  frame->present();
  // Acquiring and presenting go through the surface and the frame, yet they are recorded in the
  // trace of the device the surface was configured with.
  const Trace& trace = device->trace();
  EXPECT_EQ(trace.count(CallKind::ConfigureSurface), 1u);
  EXPECT_EQ(trace.count(CallKind::AcquireTexture), 1u);
  EXPECT_EQ(trace.count(CallKind::Present), 1u);
  // The early current_texture failure came back in its result and does not count as a device
  // error.
  EXPECT_EQ(device->error_count(), 0u);
}

// ---- Adapters and the environment (GL) ----

class GpuEnvironment : public ::testing::Test {
 protected:
  // Saves and then unsets the variables, so that settings on the machine running the tests cannot
  // change the outcome.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied into a string before unsetenv, as the pointer from getenv may not
      // outlive it. An empty optional means the variable was unset, which differs from set but
      // empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  // gtest runs this after a failed assertion too, so the environment is restored either way.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // A test may only set variables listed here; one that is missing would be neither cleared
  // beforehand nor restored, and would leak into later tests.
  static constexpr const char* kNames[] = {"DOVR_GPU_BACKEND", "DOVR_GPU_ADAPTER", "DOVR_GPU_POWER",
                                           "DOVR_GPU_DEBUG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(GpuEnvironment, InstanceOptionsComeFromTheEnvironment) {
  // With every variable unset, these are the defaults: GL and no debugging.
  EXPECT_EQ(InstanceDescriptor::from_env().backend, Backend::Gl);
  EXPECT_FALSE(InstanceDescriptor::from_env().debug);
  setenv("DOVR_GPU_BACKEND", "FAKE", 1);
  setenv("DOVR_GPU_DEBUG", "on", 1);
  // Values match in any letter case, and the environment is read anew on each call, so no state
  // carries over between the steps.
  EXPECT_EQ(InstanceDescriptor::from_env().backend, Backend::Fake);
  EXPECT_TRUE(InstanceDescriptor::from_env().debug);
  setenv("DOVR_GPU_BACKEND", "vulkan", 1);  // not understood: unset
  setenv("DOVR_GPU_DEBUG", "0", 1);
  EXPECT_EQ(InstanceDescriptor::from_env().backend, Backend::Gl);
  EXPECT_FALSE(InstanceDescriptor::from_env().debug);
  // The last pair is a word that isn't understood and must yield no preference, like an unset
  // variable.
  for (const auto& [text, power] : {std::pair{"low", PowerPreference::LowPower},
                                    std::pair{"HIGH", PowerPreference::HighPerformance},
                                    std::pair{"medium", PowerPreference::None}}) {
    setenv("DOVR_GPU_POWER", text, 1);
    EXPECT_EQ(RequestAdapterOptions::from_env().power_preference, power) << text;
  }
}

TEST_F(GpuEnvironment, AdapterNamedInAnyCaseAndAsAnyPartOfItsName) {
  Instance instance = Instance::create();
  auto any = instance.adapter_from_env();
  ASSERT_TRUE(any.ok()) << any.error();
  const std::string name = any->info().name;
  // Four characters guarantee that the three taken from index 1 exist.
  ASSERT_GE(name.size(), 4u);
  // Skipping the first character makes this an inner part and not a prefix. A name such as
  // "llvmpipe" gives "lvm", then "LVM" after the loop, which tests both partial and caseless
  // matching.
  std::string part = name.substr(1, 3);
  // The cast to unsigned char matters because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  setenv("DOVR_GPU_ADAPTER", part.c_str(), 1);
  auto named = instance.adapter_from_env();
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(named->info().name, name);
  setenv("DOVR_GPU_ADAPTER", "no such gpu", 1);
  auto none = instance.adapter_from_env();
  ASSERT_FALSE(none.ok());
  // rfind with position 0 can only match at the start, so this checks the message's prefix.
  EXPECT_EQ(none.error().rfind("no compatible GPU adapter found: ", 0), 0u) << none.error();
  EXPECT_NE(none.error().find(name), std::string::npos);  // lists what there is
}

TEST(GpuAdapter, HeadlessAdapterReportsItsRendererAndLimits) {
  Instance instance = Instance::create();
  const auto adapters = instance.enumerate_adapters();
  ASSERT_FALSE(adapters.empty());
  const AdapterInfo info = adapters[0].info();
  EXPECT_FALSE(info.name.empty());
  EXPECT_EQ(info.backend, Backend::Gl);
  const Limits l = adapters[0].limits();
  // These are lower bounds, not exact values, because the adapter depends on the machine.
  EXPECT_GE(l.max_bind_groups, 4u);
  EXPECT_GE(l.max_storage_buffers_per_shader_stage, 5u);
  EXPECT_GE(l.max_compute_invocations_per_workgroup, 256u);
  EXPECT_EQ(l.min_uniform_buffer_offset_alignment, 256u);
  // Fallback means software only; llvmpipe is one.
  auto fallback = instance.request_adapter({.force_fallback_adapter = true});
  // Only when the first adapter is a CPU one is a fallback certain to exist; on other machines the
  // result is left unchecked.
  if (info.device_type == DeviceType::Cpu) {
    EXPECT_TRUE(fallback.ok());
  }
  // Limits beyond the adapter's are refused.
  Limits too_much;
  // Doubling the adapter's own limit puts the request out of reach on whatever machine runs this.
  too_much.max_texture_dimension_2d = l.max_texture_dimension_2d * 2;
  auto refused = adapters[0].request_device({.required_limits = too_much});
  ASSERT_FALSE(refused.ok());
  // The message must name the limit that was exceeded, so a caller can tell which one to lower.
  EXPECT_NE(refused.error().find("max_texture_dimension_2d"), std::string::npos);
}

}  // namespace

}  // namespace fake_test
