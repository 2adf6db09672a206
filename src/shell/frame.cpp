/*
 * Builds the layers of one render target and drives them through each frame. Events reach the
 * effects and the UI timers, updates advance effects, riders and UI, and rendering records the 3D
 * layers into one command list before the canvas is flushed on top. Every layer is a pointer that
 * may be null and is tested before use, so a partly built frame still runs.
 */
#include "shell/frame.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <variant>

#include "app/walker.h"

namespace frame {

View view_of(const app::ChaseCamera& camera, Size size, float time) {
  // Clamping both sides to 1 keeps a minimised window from dividing by zero: 800 x 0 gives an
  // aspect of 800, and 1280 x 720 gives about 1.78.
  const float aspect =
      static_cast<float>(std::max(size.width, 1u)) / static_cast<float>(std::max(size.height, 1u));
  View view;
  view.view_projection = camera.view_projection(aspect);
  view.size = size;
  view.eye = {camera.eye.x, camera.eye.y, camera.eye.z};
  view.target = {camera.target.x, camera.target.y, camera.target.z};
  view.fov = camera.fov;
  view.time = time;
  return view;
}

DepthBuffer DepthBuffer::create(const gpu::Device& device, Size size) {
  DepthBuffer depth;
  depth.size = size;
  depth.texture = device.create_texture({
      .label = "depth",
      .size = {std::max(size.width, 1u), std::max(size.height, 1u), 1},
      .mip_level_count = 1,
      .sample_count = 1,
      .dimension = gpu::TextureDimension::D2,
      .format = gpu::TextureFormat::Depth32Float,
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding,
      .view_formats = {},
  });
  depth.view = depth.texture.create_view();
  return depth;
}

// The comparison uses the size as requested, not as clamped. A 0 x 0 window therefore gets one 1 x
// 1 texture and keeps it, instead of a new one each frame.
void DepthBuffer::ensure(const gpu::Device& device, Size requested) {
  if (size == requested) return;
  *this = create(device, requested);
}

std::optional<Frame> Frame::create(const gpu::Device& device, const gpu::Queue& queue,
                                   gpu::TextureFormat format, Size size, const app::App& app,
                                   const Layers& layers) {
  Frame frame;
  // The two layers that can fail come first, so a failure returns before the world, effects and
  // riders are built. The UI is made from the finished canvas and is skipped without one.
  if (layers.canvas) {
    auto canvas = layers.canvas(device, queue);
    if (!canvas) {
      std::fprintf(stderr, "Error: creating the canvas: %s\n", canvas.error().c_str());
      return std::nullopt;
    }
    frame.canvas_ = std::move(canvas).value();
    if (layers.ui && frame.canvas_) {
      auto ui = layers.ui(*frame.canvas_);
      if (!ui) {
        std::fprintf(stderr, "Error: creating the UI: %s\n", ui.error().c_str());
        return std::nullopt;
      }
      frame.ui_ = std::move(ui).value();
    }
  }
  if (layers.world) frame.world_ = layers.world(device, format, app.session.world);
  if (layers.effects) frame.effects_ = layers.effects(device, format, false);
  if (layers.riders) frame.riders_ = layers.riders(device, format);
  frame.depth_ = DepthBuffer::create(device, size);
  frame.format_ = format;
  return frame;
}

Frame::Frame(Frame&&) noexcept = default;
Frame& Frame::operator=(Frame&&) noexcept = default;
Frame::~Frame() = default;

void Frame::render(const gpu::Device& device, const gpu::Queue& queue, const gpu::Texture& target,
                   Size size, const app::App& app) {
  // This must precede taking `depth_.view`, since a size change replaces the texture and its view.
  depth_.ensure(device, size);
  const Target bundle{target.create_view(), depth_.view, format_};
  const View view = view_of(app.session.camera, size, app.play_clock);

  const gpu::CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
  // The world's pass clears colour and depth, so riders and effects must be recorded after it or
  // they would be wiped.
  if (world_) world_->draw(device, queue, encoder, bundle, view, app);
  if (riders_) riders_->draw(device, queue, encoder, bundle, view);
  if (effects_) effects_->draw(device, queue, encoder, bundle, view, app);
  queue.submit(encoder.finish());

  if (!canvas_) return;
  // A pixel ratio of 1 makes canvas units equal target pixels, matching the extent given to the
  // UI.
  canvas_->set_size(size.width, size.height, 1.0f);
  canvas_->reset_transform();
  if (ui_) {
    const layers::Point extent{static_cast<float>(size.width), static_cast<float>(size.height)};
    ui_->draw(*canvas_, app, view, extent);
    ui_->draw_flame_tuning(*canvas_, extent);
  }
  // The flush runs even when no UI has drawn; without a command buffer there is no second
  // submission.
  if (auto commands = canvas_->flush_to_output(target)) queue.submit(std::move(*commands));
}

namespace {

bool mission_success(const app::AppEvent& event) {
  const auto* session = std::get_if<app::app_event::Session>(&event);
  if (!session) return false;
  const auto* mission = std::get_if<app::session_event::Mission>(&session->event);
  return mission && std::holds_alternative<app::mission::event::Success>(mission->event);
}

// Restarts the UI clocks that an event concerns. A success overrides an earlier failure, but a
// failure counts only while there is no verdict, so one that follows a success or another failure
// changes nothing and does not restart the verdict's clock.
void reset_timers(layers::Ui& ui, const app::AppEvent& event) {
  constexpr uint8_t kSuccess = 0, kFailure = 1, kNone = 2;
  if (mission_success(event)) {
    ui.verdict = kSuccess;
    ui.verdict_time = 0;
  } else if (std::holds_alternative<app::app_event::CursorMoved>(event) ||
             std::holds_alternative<app::app_event::Confirmed>(event) ||
             std::holds_alternative<app::app_event::VolumeChanged>(event)) {
    ui.cursor_time = 0;
  } else if (const auto* started = std::get_if<app::app_event::MissionStarted>(&event)) {
    // Back to no verdict, without which a failure in the new mission would be ignored.
    ui.tracked_mission = started->mission;
    ui.mission_time = 0;
    ui.verdict = kNone;
    ui.verdict_time = 0;
    ui.lesson_time = 0;
    ui.throttle_used = false;
    ui.steer_used = false;
    ui.lesson_dismissed = false;
  } else if (std::holds_alternative<app::app_event::MissionFailed>(event)) {
    if (ui.verdict == kNone) {
      ui.verdict = kFailure;
      ui.verdict_time = 0;
    }
  }
}

}  // namespace

// Order within the batch matters: a failure followed by a mission start ends with no verdict, the
// reverse with a failure.
void Frame::react(const app::AppEvents& events, const app::App& app) {
  for (const app::AppEvent& event : events) {
    if (effects_) effects_->react(event, app);
    if (ui_) reset_timers(*ui_, event);
  }
}

void Frame::forget_rider(const std::string& rider) {
  if (riders_) riders_->forget(rider);
  if (ui_) ui_->forget_portrait(rider);
}

void Frame::update(const app::App& app, float dt) {
  if (effects_) effects_->update(app, dt);
  if (riders_) riders_->update(app, dt);
  if (ui_) ui_->update(app, dt);
}

}  // namespace frame
