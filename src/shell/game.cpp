/*
 * Drives the running game from two sides: window events and timed updates. Events fill the
 * controls, the typed form text and the cursor; each update then reads the controls, steps the app
 * and passes the resulting events to audio, rider creation and the frame. The frame is built on
 * the first event for a known window, because it needs that window's device, and it is drawn when
 * a redraw is requested. Fullscreen and quit requests arise during an update but are held in
 * fields until an event supplies the window or the loop. Services, audio and frame may all be
 * absent and are tested before use.
 */
#include "shell/game.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_keycode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/walker.h"
#include "common/utf8.h"
#include "input/sdl_backend.h"
#include "shell/window.h"

namespace game {

namespace {

using app::MenuAction;
using app::Screen;

// Inherits the call operators of several lambdas, so `std::visit` picks one by the alternative's
// type. A generic lambda among them serves as the fallback for types that have no exact match.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

bool from_gamepad(const bindkit::ButtonSource& source) {
  return std::holds_alternative<bindkit::ButtonSource::PadButton>(source.value) ||
         std::holds_alternative<bindkit::ButtonSource::PadChord>(source.value);
}

// A direction put together from pad buttons counts as the pad just as an analogue stick does.
bool from_gamepad(const bindkit::StickSource& source) {
  return std::holds_alternative<bindkit::StickSource::PadStick>(source.value) ||
         std::holds_alternative<bindkit::StickSource::PadButtons>(source.value);
}

bool from_gamepad(const bindkit::AxisSource& source) {
  return std::holds_alternative<bindkit::AxisSource::PadAxis>(source.value) ||
         std::holds_alternative<bindkit::AxisSource::PadButtons>(source.value);
}

layers::Point window_size(const loopkit::WindowData& window) {
  return {static_cast<float>(window.config.width), static_cast<float>(window.config.height)};
}

}  // namespace

Game Game::create(app::App app, std::unique_ptr<layers::Audio> audio, Services services) {
  return Game(std::move(app), std::move(audio), std::move(services));
}

// The services are taken apart member by member, each moved once. A fresh `Input` is made only
// when none was supplied.
Game::Game(app::App app, std::unique_ptr<layers::Audio> audio, Services services)
    : flame_pad_(fx::tuning::Pad::create()),
      rider_creation_(std::move(services.riders)),
      tuning_(std::move(services.tuning)),
      layers_(std::move(services.layers)),
      capture_(std::move(services.capture)),
      audio_(std::move(audio)),
      input_(services.input ? std::move(*services.input) : Input::create()),
      app_(std::move(app)) {}

Game::Game(Game&&) noexcept = default;
Game::~Game() = default;

void Game::update(float dt) {
  const float length = fx::tuning::current().length;
  // The reach grows more slowly than the flame: a length of 1 gives 1, and a length of 16 gives 8.
  // It is set before the app steps, so this update already uses the current tuning.
  app::walker::set_flame_reach(std::pow(length, 0.75f));

  bindkit::Controls& controls = input_.controls;
  controls.update();

  // A button press can switch the flag either way, while a stick or axis can only switch it to the
  // pad. With no input the last device stands.
  if (const auto pressed = controls.detect_pressed()) {
    input_.last_device_was_pad = from_gamepad(*pressed);
  } else if (const auto stick = controls.detect_stick(); stick && from_gamepad(*stick)) {
    input_.last_device_was_pad = true;
  } else if (const auto axis = controls.detect_axis(); axis && from_gamepad(*axis)) {
    input_.last_device_was_pad = true;
  }

  // Read before the app steps, so the whole update keeps the screen it began with, even if a menu
  // action changes it.
  const bool playing = app_.screen == Screen::Playing;
  std::vector<MenuAction> menu = input_.menu(playing);
  app::RideInput ride = input_.ride_input();

  const bool tuning = fx::tuning::enabled();
  if (tuning) {
    // While the panel is open the stick and buttons belong to it, so steering, brake and boost are
    // cleared. This is tested before the toggle below, so the update that opens the panel still
    // passes them through.
    if (fx::tuning::is_open()) {
      ride.move_x = 0;
      ride.move_y = 0;
      ride.brake = 0;
      ride.boost = false;
    }
    using fx::tuning::PadKey;
    const auto& pad = flame_pad_.bindings;
    if (controls.button(pad, PadKey::Toggle).pressed) fx::tuning::toggle();
    const float x = controls.stick(pad, PadKey::Stick).x;
    const bool left = controls.button(pad, PadKey::Left).held;
    const bool right = controls.button(pad, PadKey::Right).held;
    // Opposite inputs cancel out: a stick at 0.6 with Left held gives 1 - 1 = 0. A stick at
    // exactly 0.5 does not count.
    const int direction = int(x > 0.5f || right) - int(x < -0.5f || left);
    if (tuning_) tuning_->hold(direction, dt);

    if (playing && fx::tuning::is_open()) {
      for (const MenuAction action : input_.menu(false)) {
        // Depends on the order of the enum: whatever comes up to and including `Confirm` goes to
        // the panel as navigation.
        if (action <= MenuAction::Confirm) {
          if (tuning_) tuning_->navigate(action);
        } else if (action == MenuAction::Back) {
          fx::tuning::close();
          // The same press may also have been read as a pause in the riding menu; removing it
          // keeps closing the panel from pausing the ride too.
          std::erase(menu, MenuAction::Pause);
        }
      }
    }
    std::erase(menu, MenuAction::RideToNext);
    // Applies whether or not the panel is open, and it also makes the throttle check further down
    // mark the throttle as used.
    ride.throttle = 1.0f;
  }

  last_ride_ = ride;
  const app::AppEvents events = app_.update(menu, ride, dt);

  if (tuning) {
    if (tuning_) tuning_->keep_riding(app_);
    if (auto notice = fx::tuning::take_toast()) add_notice(std::move(*notice));
  }

  // Routed before the frame reacts, so an imported rider is refreshed first. The job is polled
  // afterwards, so one started here is polled in this same update.
  route_events(events);
  if (frame_) frame_->react(events, app_);
  poll_job();
  if (capture_) {
    capture_->update();
    drain_reports();
  }
  if (audio_) audio_->update(app_, dt);
  // Comes after the audio update, and passes null when there is no audio.
  if (capture_) capture_->record_audio(audio_.get());

  if (frame_) {
    if (layers::Ui* ui = frame_->ui()) {
      ui->pad_glyphs = input_.last_device_was_pad;
      // These flags are only ever set here, and before the frame's update, so the UI sees them in
      // the same pass. Small drift does not count: steering has to exceed 0.25 to either side.
      if (ride.throttle > 0.2f) ui->throttle_used = true;
      if (std::fabs(ride.move_x) > 0.25f) ui->steer_used = true;
    }
    frame_->update(app_, dt);
  }

  controls.end_frame();
}

void Game::route_events(const app::AppEvents& events) {
  namespace ev = app::app_event;
  for (const app::AppEvent& event : events) {
    if (audio_) audio_->react(event, app_);
    if (const auto* fullscreen = std::get_if<ev::FullscreenChanged>(&event)) {
      // No window is at hand during an update, so the wish is stored for the next window event. If
      // several arrive, the last one wins.
      pending_fullscreen_ = fullscreen->fullscreen;
    } else if (const auto* import = std::get_if<ev::ImportRider>(&event)) {
      if (!rider_creation_) continue;
      if (auto error = rider_creation_->import(import->file, import->key)) {
        std::fprintf(stderr, "Error: importing a rider: %s\n", common::utf8::printable_line(*error).c_str());
        app_.form.fail_import(*error, import->file);
      } else {
        rider_ready(import->key);
      }
    } else if (const auto* generate = std::get_if<ev::GenerateRider>(&event)) {
      // One generation runs at a time; a further request is dropped and leaves the form as it is.
      if (!rider_creation_ || job_) continue;
      job_ = RiderJob{rider_creation_->start(generate->image, generate->key), generate->key};
      app_.form.status = app::FormStatus::Working{};
    } else if (std::holds_alternative<ev::Quit>(event)) {
      // The settings reach the file even when nothing asked for a write this run.
      app_.store();
      quit_ = true;
    }
  }
}

// Starting a job may have yielded an error text in place of a running job, so that is handled
// before polling. Each way of ending clears `job_`, which lets the next request through.
void Game::poll_job() {
  if (!job_) return;
  auto fail = [this](std::string_view text) {
    // The generation's errors may carry the web service's text: the form keeps what it
    // shows of it, standard error gets one bounded line. The text may live in the job, so
    // the job goes last.
    std::fprintf(stderr, "Error: generating a rider: %s\n", common::utf8::printable_line(text).c_str());
    app_.form.fail(common::utf8::printable(text));
    job_.reset();
  };
  if (auto* error = std::get_if<std::string>(&job_->job)) {
    fail(*error);
    return;
  }
  auto& running = std::get<std::unique_ptr<layers::GenerateJob>>(job_->job);
  if (!running) {
    fail("the generation did not start");
    return;
  }
  std::visit(Overload{
                 [&](const layers::job::Working& working) {
                   // Unknown progress becomes false with 0, so the form can tell it from a real 0.
                   app_.form.status = app::FormStatus::Working{working.progress.has_value(),
                                                               working.progress.value_or(0)};
                 },
                 [&](const layers::job::Finished&) {
                   // The key lives inside the job, so it is moved out before the reset destroys
                   // it.
                   std::string key = std::move(job_->key);
                   job_.reset();
                   rider_ready(key);
                 },
                 [&](const layers::job::Failed& failed) { fail(failed.message); },
             },
             running->poll());
}

void Game::drain_reports() {
  for (layers::Report& report : capture_->take_reports()) {
    // Printed before the move below empties the text.
    if (report.failed()) std::fprintf(stderr, "Error: %s\n", report.text.c_str());
    add_notice(std::move(report.text));
  }
}

void Game::add_notice(std::string text) {
  app_.session.notices.push_back(app::TimedNotice{std::move(text), 0});
}

void Game::rider_ready(const std::string& key) {
  // The key may have named another rider, or one that failed, until now.
  if (frame_) frame_->forget_rider(key);
  if (rider_creation_) app_.riders = rider_creation_->available();
  const auto found = std::find(app_.riders.begin(), app_.riders.end(), key);
  // The choice is saved only if the refreshed list contains the key; otherwise save and cursor
  // stay as they were, though the form still reports ready. The cursor takes the rider's index, so
  // the third rider gives 2.
  if (found != app_.riders.end()) {
    app_.save.rider = key;
    app_.cursor = static_cast<std::size_t>(found - app_.riders.begin());
    app_.store();
  }
  app_.form.status = app::FormStatus::Ready{key};
}

void Game::input(loopkit::WindowId id, const loopkit::WindowEvent& event,
                 loopkit::ActiveEventLoop& event_loop, loopkit::AppData&,
                 loopkit::Windows& windows) {
  loopkit::Windows::Entry* entry = windows.find(id);
  if (!entry) return;
  const loopkit::WindowData& window = entry->data;

  // A failed creation is remembered, or every later event would try again and print the error
  // again.
  if (!frame_ && !frame_failed_) {
    frame_ = frame::Frame::create(window.device, window.queue, window.config.format,
                                  {window.config.width, window.config.height}, app_, layers_);
    if (!frame_) {
      frame_failed_ = true;
    } else if (layers::Canvas* canvas = frame_->canvas(); canvas && capture_) {
      overlay_ = capture_->make_overlay(*canvas);
    }
  }

  if (pending_fullscreen_) {
    // The exchange empties the field first, so one request changes the window once.
    const bool fullscreen = *std::exchange(pending_fullscreen_, std::nullopt);
    loopkit::set_fullscreen(window, fullscreen);
  }

  const bool mouse = std::holds_alternative<loopkit::MouseWheel>(event) ||
                     std::holds_alternative<loopkit::MouseInput>(event);
  // With Ctrl held, clicks and the wheel stop here. Cursor movement still passes, so the stored
  // position stays current.
  if (mouse && capture_ && (capture_->left_ctrl || capture_->right_ctrl)) return;

  std::visit(
      Overload{
          [&](const loopkit::CloseRequested&) {
            // `window` refers into the entry removed here, so it must not be used after this call.
            windows.remove(id);
            event_loop.exit();
          },
          [&](const loopkit::DroppedFile& dropped) {
            if (app_.screen != Screen::Hangar) return;
            const uint8_t row = app_.form.accept_dropped_file(dropped.path);
            // The list is read after the form has taken the file, so the cursor lands on the row
            // as it now stands; a row that is not listed leaves the cursor alone.
            const std::vector<app::Item> items = app_.items();
            const auto it = std::find(items.begin(), items.end(), app::Item::form_row(row));
            if (it != items.end()) app_.cursor = static_cast<std::size_t>(it - items.begin());
          },
          [&](const loopkit::Focused& focused) {
            // A key released while another window has focus may never be reported here, which
            // would leave Ctrl set and the mouse blocked.
            if (!focused.focused && capture_) capture_->left_ctrl = capture_->right_ctrl = false;
          },
          [&](const loopkit::KeyEvent& key) { key_event(key); },
          [&](const loopkit::TextInput& text) { text_event(text); },
          [&](const loopkit::ModifiersChanged& changed) {
            if (!capture_) return;
            if ((changed.modifiers & KMOD_CTRL) == 0) {
              capture_->left_ctrl = capture_->right_ctrl = false;
            } else if (!capture_->left_ctrl && !capture_->right_ctrl) {
              capture_->left_ctrl = true;
            }
          },
          [&](const loopkit::CursorMoved& moved) {
            cursor_ = {static_cast<float>(moved.x), static_cast<float>(moved.y)};
            if (!fx::tuning::dragging() || !frame_) return;
            if (layers::Ui* ui = frame_->ui()) ui->flame_tuning_drag(cursor_, window_size(window));
          },
          [&](const loopkit::MouseInput& button) {
            if (button.button != loopkit::MouseButton::Left) return;
            if (button.pressed) {
              if (layers::Ui* ui = frame_ ? frame_->ui() : nullptr) {
                ui->flame_tuning_press(cursor_, window_size(window));
              }
            } else if (tuning_) {
              tuning_->release();
            }
          },
          [&](const loopkit::RedrawRequested&) { redraw(window, event_loop); },
          [](const auto&) {},
      },
      event);
}

// False for releases, so they still reach the controls while a field has focus; a key held down as
// typing began would otherwise stay pressed.
bool Game::typing(bool pressed) const {
  return pressed && app_.screen == Screen::Hangar && app_.form.focus.has_value();
}

void Game::key_event(const loopkit::KeyEvent& key) {
  const bindkit::key::Key code = bindkit::sdl::key_from_scancode(key.scancode);
  const bool typed = typing(key.pressed);
  if (code != bindkit::key::Key::Unknown) {
    // Keys are offered to capture first, even during typing, then to the tuning panel, and last to
    // the controls.
    if (capture_ &&
        capture_->process_key(code, key.pressed, key.repeat) != layers::KeyAnswer::NotHandled) {
      return;
    }
    if (!typed) {
      if (tuning_ && tuning_->handle_key(code, key.pressed)) return;
      input_.controls.handle_key(code, key.pressed);
      return;
    }
  } else if (!typed) {
    // A key without a known code cannot drive a control, but during typing its keycode may still
    // be an editing key.
    return;
  }
  // Typed text arrives as its own event; here only the editing keys.
  switch (key.keycode) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_ESCAPE: app_.form.focus.reset(); break;
    case SDLK_BACKSPACE: app_.form.backspace(); break;
    default: break;
  }
}

void Game::text_event(const loopkit::TextInput& text) {
  if (typing(true)) app_.form.type_text(text.text);
}

void Game::redraw(const loopkit::WindowData& window, loopkit::ActiveEventLoop& event_loop) {
  const frame::Size size{window.config.width, window.config.height};
  // The flag is cleared before the frame is tested, so a request made while there is no frame is
  // dropped and not kept for later.
  if (capture_ && std::exchange(capture_->pending_screenshot, false) && frame_) {
    capture_->report(
        capture_->screenshot(window.device, window.queue, *frame_, size.width, size.height, app_));
  }
  if (frame_) {
    auto acquired = window.surface.current_texture();
    // Without a surface texture this redraw is skipped, and the quit check below waits for the
    // next one.
    if (!acquired) return;
    gpu::SurfaceTexture& surface = *acquired;
    frame_->render(window.device, window.queue, surface.texture, size, app_);
    if (capture_) {
      // Handed to capture before the badge is drawn, so the texture holds the plain frame at this
      // point.
      capture_->after_frame(window.device, window.queue, surface.texture, window.config.format);
      std::optional<layers::BadgeState> badge;
      float seconds = 0;
      if (capture_->recording) {
        badge = layers::BadgeState::Recording;
        // Counts 60 frames to the second, so 90 frames show as 1.5; a negative count shows as 0.
        seconds = static_cast<float>(std::max<int64_t>(capture_->recording->frames, 0)) / 60.0f;
      } else if (capture_->finishing > 0) {
        badge = layers::BadgeState::Rendering;
      }
      layers::Canvas* canvas = frame_->canvas();
      if (badge && overlay_ && canvas) {
        capture_->draw_badge(*overlay_, *canvas, window.queue, surface.texture, *badge, seconds);
      }
    }
    surface.present();
  }
  // Tested after presenting, so the final picture is shown before the loop ends.
  if (quit_) event_loop.exit();
}

}  // namespace game
