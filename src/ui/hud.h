#pragma once
// The riding HUD as far as it is drawn: the speaker tag of a recorded dialogue and the
// radio dialogue box.

#include "gpu/target.h"
#include "ui/kit.h"

namespace app {
struct App;
struct Session;
}
namespace canvas {
class Canvas;
}

namespace ui {
class Ui;
class Portraits;
}

namespace ui::hud {

void draw(canvas::Canvas& canvas, const kit::Frame& frame, const app::App& app,
          const frame::View& view, const Ui& ui);
// The front line of the dialogue queue in its box; nothing when the queue is empty.
void dialogue(canvas::Canvas& canvas, const kit::Frame& frame, const app::Session& session,
              const Portraits& portraits);
// The first characters of `text` the box shows `age` seconds after the line came up.
std::size_t typed_characters(float age, bool reveal_all, std::size_t total);

}  // namespace ui::hud
