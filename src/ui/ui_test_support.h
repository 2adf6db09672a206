#pragma once
// Test support: a recording canvas (the void renderer) with the interface's fonts, and a
// fresh app on the test world.

#include <memory>

#include "app/app.h"
#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "ui/kit.h"
#include "ui/ui.h"
#include "world/test_world.h"

namespace ui::testing {

struct Recording {
  canvas::Canvas canvas = canvas::Canvas::make(std::make_unique<canvas::Void>()).value();
  Ui ui = Ui::make(canvas).value();

  Recording() { canvas.set_size(1920, 1080, 1.0f); }

  kit::Frame frame() const {
    kit::Frame f;
    f.fonts = ui.fonts;
    return f;
  }
};

inline app::App fresh_app(app::Save save = app::Save::defaults()) {
  return app::App::create(std::move(save), std::nullopt, world::built_for_tests().clone());
}

}  // namespace ui::testing
