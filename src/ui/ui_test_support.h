#pragma once
// Test support: a recording canvas (the void renderer) with the interface's fonts, and a
// fresh app on the test world.

#include <memory>

#include "app/app.h"
#include "canvas/canvas.h"
#include "canvas/void_renderer.h"
#include "gpu/target.h"
#include "math/matrix.h"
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

// A camera at `eye` looking at `at`, 60 degrees high, 16:9.
inline frame::View view_from(vector::Vector eye, vector::Vector at) {
  frame::View v;
  v.view_projection = matrix::Matrix4::perspective(1.0471976f, 16.0f / 9.0f, 0.1f, 5000.0f) *
                      matrix::Matrix4::look_at(eye, at, {0, 0, 1});
  v.target = {at.x, at.y, at.z};
  return v;
}

}  // namespace ui::testing
