/*
 * Adapts ui::Ui to the layers::Ui interface. Outside code works on the fields of the layer, while
 * ui_ keeps its own set: pull copies them in before drawing or updating, and push copies most of
 * them back after an update. Drawing needs a canvas that is really a CanvasLayer, and the factory
 * builds a UiLayer on no other kind.
 */
#include "shell/ui_layer.h"

#include <memory>
#include <utility>

#include "canvas/error.h"
#include "shell/canvas_layer.h"

namespace game {

void UiLayer::pull() {
  ui_.pad_glyphs = pad_glyphs;
  ui_.lesson_time = lesson_time;
  ui_.throttle_used = throttle_used;
  ui_.steer_used = steer_used;
  ui_.lesson_dismissed = lesson_dismissed;
  ui_.verdict = verdict;
  ui_.verdict_time = verdict_time;
  ui_.tracked_mission = tracked_mission;
  ui_.mission_time = mission_time;
  ui_.cursor_time = cursor_time;
  ui_.hud_hidden = hud_hidden;
  ui_.speaker_tags = speaker_tags;
  ui_.title_mode = title_mode;
  ui_.caption = caption;
  ui_.screen_time = screen_time;
}

// hud_hidden, speaker_tags, title_mode and caption travel inwards only, so they are left out here.
// A field that ui_ advances itself must be in both lists, or the next pull would put its old value
// back.
void UiLayer::push() {
  pad_glyphs = ui_.pad_glyphs;
  lesson_time = ui_.lesson_time;
  throttle_used = ui_.throttle_used;
  steer_used = ui_.steer_used;
  lesson_dismissed = ui_.lesson_dismissed;
  verdict = ui_.verdict;
  verdict_time = ui_.verdict_time;
  tracked_mission = ui_.tracked_mission;
  mission_time = ui_.mission_time;
  cursor_time = ui_.cursor_time;
  screen_time = ui_.screen_time;
}

void UiLayer::draw(layers::Canvas& canvas, const app::App& app, const frame::View& view,
                   layers::Point size) {
  auto* layer = dynamic_cast<CanvasLayer*>(&canvas);
  if (!layer) return;
  pull();
  ui_.draw(layer->canvas(), app, view, size);
}

void UiLayer::draw_flame_tuning(layers::Canvas& canvas, layers::Point size) {
  auto* layer = dynamic_cast<CanvasLayer*>(&canvas);
  if (!layer) return;
  pull();
  ui_.draw_flame_tuning(layer->canvas(), size);
}

bool UiLayer::flame_tuning_press(layers::Point cursor, layers::Point window) {
  return ui_.flame_tuning_press(cursor, window);
}

void UiLayer::flame_tuning_drag(layers::Point cursor, layers::Point window) {
  // Only the horizontal position steers a drag, so the cursor may wander off the row vertically.
  ui_.flame_tuning_drag(cursor[0], window);
}

void UiLayer::update(const app::App& app, float dt) {
  pull();
  ui_.update(app, dt);
  push();
}

std::span<const std::byte> UiLayer::loud_face() const { return std::as_bytes(ui::loud_face()); }

layers::UiFactory ui_layer_factory(ui::PortraitRenderer portraits, ui::PortraitWork work) {
  return [portraits = std::move(portraits), work](layers::Canvas& canvas) -> gpu::Result<std::unique_ptr<layers::Ui>> {
    auto* layer = dynamic_cast<CanvasLayer*>(&canvas);
    if (!layer) return gpu::Error{"the canvas layer holds no vector canvas"};
    // portraits is not moved out of the closure, so the factory can be called more than once.
    canvas::Result<ui::Ui> made = ui::Ui::make(layer->canvas(), portraits, work);
    if (!made) return gpu::Error{canvas::ErrorKind::text()};
    return std::unique_ptr<layers::Ui>(std::make_unique<UiLayer>(std::move(made).value()));
  };
}

}  // namespace game
