#pragma once
// The executable's top-level object in windowed play: the game model, the window's frame,
// the input state and bindings, the sound front, the live capture and a running rider
// generation. The application loop calls update once per tick and input for each window
// event.

#include <memory>
#include <optional>
#include <string>

#include "app/app.h"
#include "capture/live.h"
#include "shell/frame.h"
#include "shell/game_input.h"
#include "shell/layers/audio.h"
#include "shell/layers/riders.h"
#include "shell/layers/tuning.h"
#include "shell/loop.h"

namespace game {

// The parts of the game that other subsystems provide; each one left empty is left out.
struct Services {
  std::unique_ptr<layers::Capture> capture{};
  std::unique_ptr<layers::TuningMenu> tuning{};  // the flame-tuning menu's behaviour
  std::unique_ptr<layers::RiderCreation> riders{};
  frame::Layers layers{};  // how the window's frame is built
  std::optional<Input> input{};  // none: Input::create() with the platform's gamepads
};

class Game final : public loopkit::Update, public loopkit::WindowInput {
 public:
  // Default bindings, no frame yet, cursor (0, 0).
  static Game create(app::App app, std::unique_ptr<layers::Audio> audio, Services services = {});

  Game(Game&&) noexcept;
  Game& operator=(Game&&) = delete;
  // Releases the app first and the capture after the sound front (a running recording is
  // finished there).
  ~Game() override;

  // One fixed tick.
  void update(float timestep) override;
  // One window event.
  void input(loopkit::WindowId id, const loopkit::WindowEvent& event,
             loopkit::ActiveEventLoop& event_loop, loopkit::AppData& app_data,
             loopkit::Windows& windows) override;
  // A new rider exists on disk: the rider list is read again and the rider chosen.
  void rider_ready(const std::string& key);

  app::App& app() { return app_; }
  const app::App& app() const { return app_; }
  Input& input_state() { return input_; }
  frame::Frame* frame() { return frame_ ? &*frame_ : nullptr; }
  layers::Capture* capture() { return capture_.get(); }
  bool quit_requested() const { return quit_; }
  bool generating() const { return job_.has_value(); }
  // The ride input the last tick gave the app.
  const app::RideInput& last_ride() const { return last_ride_; }

 private:
  struct RiderJob {
    layers::GenerateStart job;
    std::string key;  // the finished rider's key
  };

  Game(app::App app, std::unique_ptr<layers::Audio> audio, Services services);

  void route_events(const app::AppEvents& events);
  void poll_job();
  void drain_reports();
  void key_event(const loopkit::KeyEvent& key);
  void text_event(const loopkit::TextInput& text);
  void redraw(const loopkit::WindowData& window, loopkit::ActiveEventLoop& event_loop);
  bool typing(bool pressed) const;
  void add_notice(std::string text);

  // Declared in reverse: released from the app down to the pending fullscreen.
  std::optional<bool> pending_fullscreen_{};
  app::RideInput last_ride_{};
  bool quit_ = false;
  layers::Point cursor_{0, 0};
  std::optional<layers::FontId> overlay_{};
  fx::tuning::Pad flame_pad_;
  std::unique_ptr<layers::RiderCreation> rider_creation_;
  std::unique_ptr<layers::TuningMenu> tuning_;
  frame::Layers layers_;
  bool frame_failed_ = false;  // a frame that failed is not tried again
  std::optional<RiderJob> job_{};
  std::unique_ptr<layers::Capture> capture_;
  std::unique_ptr<layers::Audio> audio_;
  Input input_;
  std::optional<frame::Frame> frame_{};
  app::App app_;
};

}  // namespace game
