// The frame's drawing order, its depth buffer and the UI timers it resets, over recording
// layers on the fake GPU backend, and one picture on the headless GL device.

#include "shell/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/walker.h"
#include "gpu/testing.h"

namespace frame_test {

namespace {

using frame::Frame;
using frame::Size;
using Log = std::vector<std::string>;
namespace ev = app::app_event;

// Each test gets its own device through this bundle, so the call trace that one test clears or
// counts is never shared with another.
struct Gpu {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<std::vector<std::string>> errors = std::make_shared<std::vector<std::string>>();
};

// Both requests are unwrapped at once, so the tests never deal with a missing fake adapter. The
// queue comes from the same device, which is why work submitted through `g.queue` shows up in
// `g.device.trace()`.
Gpu fake_gpu() {
  const auto instance = gpu::Instance::create({.backend = gpu::Backend::Fake});
  Gpu g;
  g.device = instance.request_adapter().value().request_device().value();
  g.queue = g.device.queue();
  return g;
}

// ---- Recording layers -------------------------------------------------------------------

struct World final : layers::WorldRenderer {
  // The log is borrowed, not owned. In each test the `Recorded` that holds it is declared before
  // the frame, so it is destroyed after the layers that write to it.
  explicit World(Log* log) : log(log) {}
  void draw(const gpu::Device&, const gpu::Queue&, const gpu::CommandEncoder&,
            const frame::Target& target, const frame::View& view, const app::App&) override {
    log->push_back("world.draw");
    // Target and view are copied, so a test can still inspect them after render has returned and
    // the frame's own values have gone.
    targets.push_back(target);
    views.push_back(view);
  }
  Log* log;
  std::vector<frame::Target> targets;
  std::vector<frame::View> views;
};

struct Riders final : layers::Riders {
  explicit Riders(Log* log) : log(log) {}
  void update(const app::App&, float) override { log->push_back("riders.update"); }
  void draw(const gpu::Device&, const gpu::Queue&, const gpu::CommandEncoder&,
            const frame::Target&, const frame::View&) override {
    log->push_back("riders.draw");
  }
  Log* log;
};

struct Effects final : layers::Effects {
  explicit Effects(Log* log) : log(log) {}
  void react(const app::AppEvent& event, const app::App&) override {
    // The logged number is the position of the alternative in the `AppEvent` variant. Inserting or
    // reordering alternatives there changes the strings that the react test expects.
    log->push_back("effects.react " + std::to_string(event.index()));
  }
  void update(const app::App&, float) override { log->push_back("effects.update"); }
  void draw(const gpu::Device&, const gpu::Queue&, const gpu::CommandEncoder&,
            const frame::Target&, const frame::View&, const app::App&) override {
    log->push_back("effects.draw");
  }
  Log* log;
};

struct Canvas final : layers::Canvas {
  // The device is kept because the flush has to produce a genuine command buffer, and the flush
  // call itself passes no device.
  Canvas(Log* log, gpu::Device device) : log(log), device(std::move(device)) {}
  void set_size(uint32_t w, uint32_t h, float ratio) override {
    // `std::to_string` prints a float with six decimals, so a ratio of 1 appears in the log as
    // "1.000000".
    log->push_back("canvas.size " + std::to_string(w) + "x" + std::to_string(h) + " " +
                   std::to_string(ratio));
  }
  void reset_transform() override { log->push_back("canvas.identity"); }
  gpu::Result<layers::FontId> add_font_mem(std::span<const std::byte>) override { return 7; }
  std::optional<gpu::CommandBuffer> flush_to_output(const gpu::Texture&) override {
    log->push_back("canvas.flush");
    // The encoder is finished without recording anything; an empty buffer is enough to make the
    // canvas submit visible in the trace. Its own label keeps it out of the count of encoders
    // called "frame".
    return device.create_command_encoder({.label = "canvas"}).finish();
  }
  Log* log;
  gpu::Device device;
};

struct Ui final : layers::Ui {
  explicit Ui(Log* log) : log(log) {}
  void draw(layers::Canvas&, const app::App&, const frame::View&, layers::Point size) override {
    // The size is cut to whole numbers so that the expected string stays short: a size of 0 by 0
    // is logged as "ui.draw 0x0".
    log->push_back("ui.draw " + std::to_string(int(size[0])) + "x" + std::to_string(int(size[1])));
  }
  void draw_flame_tuning(layers::Canvas&, layers::Point) override { log->push_back("ui.tuning"); }
  void update(const app::App&, float) override { log->push_back("ui.update"); }
  bool flame_tuning_press(layers::Point, layers::Point) override { return false; }
  void flame_tuning_drag(layers::Point, layers::Point) override {}
  std::span<const std::byte> loud_face() const override { return {}; }
  Log* log;
};

// Every layer, logging into `log`; `world` and `ui` see the last instances built.
struct Recorded {
  // The factories returned by `layers()` capture `this`, and the layers they build hold this log's
  // address. An instance must therefore stay in place, and alive, for as long as its factories or
  // layers are used.
  Log log;
  // Neither this pointer nor `ui` owns anything. The unique_ptr handed out by the factory does, so
  // both are valid only while those layers exist.
  World* world = nullptr;
  Ui* ui = nullptr;
  // Holds the address the world factory was given, so a test can tell the app's own world from a
  // copy of it.
  const world::World* world_given = nullptr;

  frame::Layers layers(const gpu::Device& device) {
    frame::Layers l;
    // The device is captured by value because the closure is called after this function has
    // returned, when the reference parameter may no longer be valid.
    l.canvas = [this, device](const gpu::Device&, const gpu::Queue&)
        -> gpu::Result<std::unique_ptr<layers::Canvas>> {
      return std::unique_ptr<layers::Canvas>(std::make_unique<Canvas>(&log, device));
    };
    l.ui = [this](layers::Canvas&) -> gpu::Result<std::unique_ptr<layers::Ui>> {
      auto made = std::make_unique<Ui>(&log);
      // The raw pointer is taken before ownership moves away. Moving a unique_ptr does not move
      // the object, so the address stays right.
      ui = made.get();
      return std::unique_ptr<layers::Ui>(std::move(made));
    };
    l.world = [this](const gpu::Device&, gpu::TextureFormat, const world::World& w) {
      world_given = &w;
      auto made = std::make_unique<World>(&log);
      world = made.get();
      return std::unique_ptr<layers::WorldRenderer>(std::move(made));
    };
    l.effects = [this](const gpu::Device&, gpu::TextureFormat, bool counters) {
      // Checked inside the factory because the flag is not stored anywhere; a frame that asked for
      // counters would fail every test that builds recorded effects.
      EXPECT_FALSE(counters);
      return std::unique_ptr<layers::Effects>(std::make_unique<Effects>(&log));
    };
    l.riders = [this](const gpu::Device&, gpu::TextureFormat) {
      return std::unique_ptr<layers::Riders>(std::make_unique<Riders>(&log));
    };
    return l;
  }
};

// Each side is raised to at least one texel, since a texture cannot have an empty side and several
// tests pass 0 x 0. The render usage is for drawing; the copy usage lets `first_texel` read the
// result back.
gpu::Texture target_of(const gpu::Device& device, Size size) {
  return device.create_texture({.label = "target",
                                .size = {std::max(size.width, 1u), std::max(size.height, 1u), 1},
                                .format = gpu::TextureFormat::Rgba8Unorm,
                                .usage = gpu::TextureUsage::RenderAttachment |
                                         gpu::TextureUsage::CopySrc});
}

class FrameFake : public ::testing::Test {
 protected:
  // The camera is set before each test body, so the frame's view can be compared with a projection
  // computed from the same camera.
  void SetUp() override { app.session.camera = app::ChaseCamera::create({5, 5, 0}, 1.0f); }

  Gpu g = fake_gpu();
  app::App app{};

  // Passes the fixture's `app`, whose address the world factory later reports. Called without
  // arguments it gives a frame that has no layers at all. The failure check is an EXPECT because
  // an ASSERT cannot be used in a function that returns a value.
  Frame make(const frame::Layers& layers = {}, Size size = {64, 36}) {
    auto frame = Frame::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, size, app, layers);
    EXPECT_TRUE(frame.has_value());
    return std::move(*frame);
  }
  // The trace accumulates, so callers compare two readings instead of trusting one. Textures from
  // `target_of` are labelled "target" and do not count.
  std::size_t depth_textures() const {
    return g.device.trace().count(gpu::CallKind::CreateTexture, "depth");
  }
};

// ---- Depth buffer -----------------------------------------------------------------------

TEST_F(FrameFake, DepthBufferIsAtLeastOneByOneAndKeepsTheRequestedSize) {
  struct Case {
    Size requested;
    uint32_t width, height;
  };
  for (const Case c : {Case{{0, 0}, 1, 1}, Case{{0, 5}, 1, 5}, Case{{800, 600}, 800, 600}}) {
    const auto depth = frame::DepthBuffer::create(g.device, c.requested);
    // The stored size is the requested one, not the clamped one: a request for 0 x 5 keeps 0 x 5
    // here while the texture itself is 1 x 5.
    EXPECT_EQ(depth.size, c.requested);
    EXPECT_EQ(depth.texture.width(), c.width);
    EXPECT_EQ(depth.texture.height(), c.height);
    EXPECT_EQ(depth.texture.format(), gpu::TextureFormat::Depth32Float);
    EXPECT_EQ(depth.texture.usage(),
              gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding);
    EXPECT_EQ(depth.view.texture().width(), c.width);
  }
}

TEST_F(FrameFake, DepthBufferIsRebuiltOnlyWhenTheRequestedSizeChanges) {
  struct Case {
    const char* name;
    Size first, second;
    std::size_t rebuilt;
  };
  // The third row is the telling one. 0 x 0 and 1 x 1 both need a 1 x 1 texture, yet one rebuild
  // is expected, because the comparison is made on requested sizes and not on the texture's.
  const Case cases[] = {
      {"same size", {800, 600}, {800, 600}, 0},
      {"one pixel wider", {800, 600}, {801, 600}, 1},
      {"both clamp to 1 x 1", {0, 0}, {1, 1}, 1},
      {"swapped", {600, 800}, {800, 600}, 1},
  };
  for (const Case& c : cases) {
    Frame frame = make({}, c.first);
    // This first render uses the size the frame was created with, so anything it builds is already
    // in `before` and the difference belongs to the second render alone.
    frame.render(g.device, g.queue, target_of(g.device, c.first), c.first, app);
    const std::size_t before = depth_textures();
    frame.render(g.device, g.queue, target_of(g.device, c.second), c.second, app);
    EXPECT_EQ(depth_textures() - before, c.rebuilt) << c.name;
    EXPECT_EQ(frame.depth().size, c.second) << c.name;
  }
}

// ---- View -------------------------------------------------------------------------------

TEST(FrameView, ZeroSizeGivesAspectOne) {
  app::ChaseCamera camera = app::ChaseCamera::create({10, 20, 0}, 0.5f);
  // Dividing 0 by 0 would put NaN into the whole projection, so an aspect of 1 is expected, while
  // `view.size` still reports 0 x 0.
  const auto view = frame::view_of(camera, {0, 0}, 3.5f);
  EXPECT_EQ(view.view_projection, camera.view_projection(1.0f));
  EXPECT_EQ(frame::view_of(camera, {1600, 900}, 0).view_projection,
            camera.view_projection(1600.0f / 900.0f));
  EXPECT_EQ(view.size, (Size{0, 0}));
  EXPECT_EQ(view.time, 3.5f);
  EXPECT_EQ(view.fov, camera.fov);
  EXPECT_EQ(view.eye[0], camera.eye.x);
  EXPECT_EQ(view.target[2], camera.target.z);
}

TEST(FrameView, ForwardIsUnitOrZeroWhenEyeMeetsTarget) {
  frame::View view;
  view.eye = {1, 2, 3};
  view.target = {1, 2, 3};
  // With eye and target equal the length is 0; normalising must give a zero vector and not NaN.
  EXPECT_EQ(view.forward(), (std::array<float, 3>{0, 0, 0}));
  // The difference to the eye is (0, 4, -3), whose length is 5, hence 0, 0.8 and -0.6 below.
  view.target = {1, 6, 0};
  const auto f = view.forward();
  EXPECT_FLOAT_EQ(f[0], 0.0f);
  EXPECT_FLOAT_EQ(f[1], 0.8f);
  EXPECT_FLOAT_EQ(f[2], -0.6f);
}

// ---- Building and drawing ---------------------------------------------------------------

TEST_F(FrameFake, DrawsWorldRidersEffectsThenUiThenPanelThroughTheCanvas) {
  Recorded rec;
  Frame frame = make(rec.layers(g.device));
  EXPECT_EQ(rec.world_given, &app.session.world);
  // Drops the calls made while the frame was being built, so the counts below cover one render.
  g.device.trace().clear();
  const Size size{0, 0};
  frame.render(g.device, g.queue, target_of(g.device, size), size, app);

  // The three scene layers come first because the interface is painted over them. The canvas gets
  // its size and an identity transform before the UI draws, and the flush comes last because it
  // turns what was drawn into a command buffer.
  EXPECT_EQ(rec.log, (Log{"world.draw", "riders.draw", "effects.draw", "canvas.size 0x0 1.000000",
                          "canvas.identity", "ui.draw 0x0", "ui.tuning", "canvas.flush"}));
  const auto& trace = g.device.trace();
  EXPECT_EQ(trace.count(gpu::CallKind::CreateCommandEncoder, "frame"), 1u);
  // One submit carries the scene's "frame" encoder and the other the buffer returned by the canvas
  // flush. Without a canvas the next test sees a single submit.
  EXPECT_EQ(trace.count(gpu::CallKind::Submit), 2u);
  ASSERT_EQ(rec.world->targets.size(), 1u);
  EXPECT_EQ(rec.world->targets[0].depth.texture().width(), 1u);  // 0 x 0 draws on 1 x 1
  EXPECT_EQ(rec.world->targets[0].format, gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(rec.world->views[0].view_projection, app.session.camera.view_projection(1.0f));
}

TEST_F(FrameFake, WithoutLayersOnlyTheEmptyThreeDListIsSubmitted) {
  Frame frame = make();
  EXPECT_EQ(frame.canvas(), nullptr);
  EXPECT_EQ(frame.ui(), nullptr);
  g.device.trace().clear();
  frame.render(g.device, g.queue, target_of(g.device, {64, 36}), {64, 36}, app);
  const auto& trace = g.device.trace();
  EXPECT_EQ(trace.count(gpu::CallKind::Submit), 1u);
  // The frame opens no pass of its own here; clearing the target is left to the world layer, so
  // with no layers the target is not even cleared.
  EXPECT_EQ(trace.count(gpu::CallKind::BeginRenderPass), 0u);
  EXPECT_EQ(trace.count(gpu::CallKind::Draw), 0u);
}

TEST_F(FrameFake, CanvasOrUiFontFailureGivesNoFrameWithOneMessage) {
  struct Case {
    bool canvas_fails;
    const char* message;
  };
  for (const Case c : {Case{true, "Error: creating the canvas: no renderer\n"},
                       Case{false, "Error: creating the UI: bad face\n"}}) {
    // Starts from a full working set and replaces one factory, so each case has a single cause of
    // failure.
    Recorded rec;
    frame::Layers layers = rec.layers(g.device);
    if (c.canvas_fails) {
      layers.canvas = [](const gpu::Device&, const gpu::Queue&)
          -> gpu::Result<std::unique_ptr<layers::Canvas>> { return gpu::Error{"no renderer"}; };
    } else {
      layers.ui = [](layers::Canvas&) -> gpu::Result<std::unique_ptr<layers::Ui>> {
        return gpu::Error{"bad face"};
      };
    }
    ::testing::internal::CaptureStderr();
    auto frame = Frame::create(g.device, g.queue, gpu::TextureFormat::Rgba8Unorm, {8, 8}, app, layers);
    // The whole captured text is compared, newline included, so a second message from any later
    // step would fail the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_FALSE(frame.has_value());
  }
}

TEST_F(FrameFake, UpdateRunsEffectsRidersUiAndReactPassesEveryEventToTheEffects) {
  Recorded rec;
  Frame frame = make(rec.layers(g.device));
  // Removes whatever the layers logged during construction, leaving the update and react calls.
  rec.log.clear();
  frame.update(app, app::kTickSeconds);
  // The events are deliberately not in index order: 14 has to be logged before 1, which shows that
  // the list is passed on in the order given.
  frame.react({ev::Quit{}, ev::CursorMoved{}}, app);
  EXPECT_EQ(rec.log, (Log{"effects.update", "riders.update", "ui.update", "effects.react 14",
                          "effects.react 1"}));
}

// ---- UI timers --------------------------------------------------------------------------

app::AppEvent success() {
  // A success is not an alternative of `AppEvent` itself; it arrives as a mission event wrapped in
  // a session event, so the frame has to look through both layers to find it.
  return ev::Session{app::session_event::Mission{app::mission::event::Success{}}};
}

TEST_F(FrameFake, VerdictFollowsStartFailureAndSuccess) {
  using M = story::Mission;
  struct Case {
    const char* name;
    app::AppEvents events;
    uint8_t verdict;  // 0 success, 1 failure, 2 none
    float time;
  };
  const Case cases[] = {
      {"start", {ev::MissionStarted{M::LastPump}}, 2, 0},
      {"start then failure", {ev::MissionStarted{M::LastPump}, ev::MissionFailed{M::LastPump}}, 1, 0},
      {"failure without a verdict", {ev::MissionFailed{M::LastPump}}, 1, 0},
      {"start then success", {ev::MissionStarted{M::LastPump}, success()}, 0, 0},
      {"failure after success", {success(), ev::MissionFailed{M::LastPump}}, 0, 0},
      {"success after failure", {ev::MissionFailed{M::LastPump}, success()}, 0, 0},
  };
  for (const Case& c : cases) {
    Recorded rec;
    Frame frame = make(rec.layers(g.device));
    // A non-zero start makes a reset to 0 visible. In "failure after success" the success sets
    // verdict 0 and time 0, and the later failure changes neither.
    rec.ui->verdict_time = 4;
    frame.react(c.events, app);
    EXPECT_EQ(rec.ui->verdict, c.verdict) << c.name;
    EXPECT_EQ(rec.ui->verdict_time, c.time) << c.name;
  }
  // Checked apart from the table because it begins with a success already on screen. The time has
  // to stay at 4 as well: restarting it would show the old verdict afresh.
  Recorded rec;
  Frame frame = make(rec.layers(g.device));
  rec.ui->verdict = 0;
  rec.ui->verdict_time = 4;
  frame.react({ev::MissionFailed{M::LastPump}}, app);
  EXPECT_EQ(rec.ui->verdict, 0) << "a failure keeps a success";
  EXPECT_EQ(rec.ui->verdict_time, 4);
}

TEST_F(FrameFake, MissionStartResetsTheLessonAndMenuEventsTheCursorTime) {
  Recorded rec;
  Frame frame = make(rec.layers(g.device));
  layers::Ui& ui = *rec.ui;
  // Every field is first given a value that differs from the expected one, so an assignment
  // missing from the reset cannot pass unnoticed.
  ui.lesson_time = 3;
  ui.throttle_used = ui.steer_used = ui.lesson_dismissed = true;
  ui.mission_time = 9;
  ui.verdict = 1;
  frame.react({ev::MissionStarted{story::Mission::FirstLight}}, app);
  EXPECT_EQ(ui.tracked_mission, story::Mission::FirstLight);
  EXPECT_EQ(ui.mission_time, 0);
  EXPECT_EQ(ui.verdict, 2);
  EXPECT_EQ(ui.lesson_time, 0);
  EXPECT_FALSE(ui.throttle_used || ui.steer_used || ui.lesson_dismissed);

  for (const app::AppEvent& e : {app::AppEvent{ev::CursorMoved{}}, app::AppEvent{ev::Confirmed{}},
                                 app::AppEvent{ev::VolumeChanged{}}, app::AppEvent{ev::Back{}}}) {
    // Set again on each pass because the previous event may have reset it. `Back` is the contrast
    // case: it must leave the 2 alone, where the other events bring it to 0.
    ui.cursor_time = 2;
    frame.react({e}, app);
    EXPECT_EQ(ui.cursor_time, std::holds_alternative<ev::Back>(e) ? 2.0f : 0.0f) << e.index();
  }
}

// ---- One picture on the GL device -------------------------------------------------------

// Clears colour and depth in the frame's one lit pass, as the world renderer does.
struct ClearingWorld final : layers::WorldRenderer {
  void draw(const gpu::Device&, const gpu::Queue&, const gpu::CommandEncoder& encoder,
            const frame::Target& target, const frame::View&, const app::App&) override {
    // The pass ends without a draw, since beginning it already performs the clears. Red at full
    // alpha, (1, 0, 0, 1), becomes the bytes 255, 0, 0, 255 in the target. Attaching the frame's
    // depth view puts it to use together with every target size.
    auto pass = encoder.begin_render_pass(
        {.label = "lit pass",
         .color_attachments = {{.view = target.color, .clear_value = {1, 0, 0, 1}}},
         .depth_stencil_attachment = gpu::RenderPassDepthStencilAttachment{
             .view = target.depth, .depth_ops = gpu::DepthOperations{}}});
    pass.end();
  }
};

// Copies one texel into a mappable buffer and reads its four bytes. When mapping fails the result
// stays all zero, which differs from the expected opaque red, so the caller's check fails too.
std::array<uint8_t, 4> first_texel(const gpu::Device& device, const gpu::Texture& texture) {
  const auto buffer = device.create_buffer(
      {.label = "read", .size = 256, .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  const auto encoder = device.create_command_encoder();
  encoder.copy_texture_to_buffer({.texture = texture}, {.buffer = buffer}, {1, 1, 1});
  device.queue().submit(encoder.finish());
  std::array<uint8_t, 4> out{};
  bool mapped = false;
  buffer.map_async(gpu::MapMode::Read, 0, std::nullopt,
                   [&](std::optional<gpu::Error> error) { mapped = !error; });
  // Waits for the copy and the mapping. The callback writes to a local by reference, so it has to
  // run before this function returns.
  device.poll(true);
  if (!mapped) return out;
  // The range points into mapped memory, so the bytes are copied out before the unmap.
  const auto range = buffer.mapped_range();
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(range[i]);
  buffer.unmap();
  return out;
}

TEST(FrameGl, DepthFollowsTheTargetThroughResizesIncludingZero) {
  gpu::testing::shader_cache_for_tests();
  const auto instance = gpu::Instance::create({.backend = gpu::Backend::Gl, .debug = true});
  auto adapter = instance.request_adapter();
  // A machine that offers no GL adapter skips this test and does not fail it.
  if (!adapter) GTEST_SKIP() << adapter.error();
  const gpu::Device device = adapter->request_device().value();
  std::vector<std::string> errors;
  device.set_error_handler([&](gpu::ErrorKind, const std::string& m) { errors.push_back(m); });

  app::App app{};
  // With the world as the sole layer, no canvas or UI paints over the colour being checked.
  frame::Layers layers;
  layers.world = [](const gpu::Device&, gpu::TextureFormat, const world::World&) {
    return std::unique_ptr<layers::WorldRenderer>(std::make_unique<ClearingWorld>());
  };
  auto frame = Frame::create(device, device.queue(), gpu::TextureFormat::Rgba8Unorm, {64, 36}, app,
                             layers);
  ASSERT_TRUE(frame);
  // The frame was built at 64 x 36, so the loop covers an unchanged size, a shrink, and an empty
  // size that falls back to one texel.
  for (const Size size : {Size{64, 36}, Size{32, 18}, Size{0, 0}}) {
    const gpu::Texture target = target_of(device, size);
    frame->render(device, device.queue(), target, size, app);
    EXPECT_EQ(first_texel(device, target), (std::array<uint8_t, 4>{255, 0, 0, 255}))
        << size.width << "x" << size.height;
    EXPECT_EQ(frame->depth().texture.width(), std::max(size.width, 1u));
  }
  // The streamed message is evaluated only when the check fails, so `front()` is never called on
  // an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

}  // namespace frame_test
