// The objective panel's laid-out lines in staged missions: a number keeps its unit.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "record/stage.h"
#include "ui/hud.h"
#include "ui/ui_test_support.h"
#include "world/test_world.h"

namespace objective_lines_test {

namespace {

// Lays the panel out at two window sizes and checks where its lines broke. The mission is staged
// on a clone of the built world.
TEST(ObjectivePanelLines, TheGapKeeps150MetresASecondOnOneLine) {
  shots::Staged staged = shots::stage("the-gap", world::built_for_tests().clone());
  ASSERT_TRUE(std::holds_alternative<app::App>(staged)) << std::get<std::string>(staged);
  const app::App& app = std::get<app::App>(staged);
  ASSERT_TRUE(app.session.run);
  const std::vector<app::mission::Objective> objectives = app.session.run->objectives(app.session.world);
  const struct {
    float width, height;
  } sizes[] = {{1280, 720}, {1920, 1080}};
  for (const auto& size : sizes) {
    ui::testing::Recording rec;
    rec.canvas.set_size(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), 1.0f);
    const float s = ui::virtual_scale(size.width, size.height);
    rec.canvas.scale(s, s);  // as the interface draws
    ui::kit::Frame frame = rec.frame();
    // The canvas multiplies by s from here on, so the frame is measured in units before scaling:
    // its width times s is the window's pixel width again.
    frame.width = size.width / s;
    frame.height = size.height / s;
    const vector::Vector rider = ui::hud::rider_position(app.session);
    const float width = ui::hud::mission_panel_width(rec.canvas, frame, rider, objectives);
    const ui::hud::ListLayout rows = ui::hud::list_layout(rec.canvas, frame, rider, objectives, width);
    std::string lines;
    bool whole = false;
    for (const ui::hud::ListRow& row : rows) {
      for (const std::string& line : row.lines) {
        // Brackets mark both ends of a line, so a failure message shows the breaks, as in
        // "[150][m/s]".
        lines += "[" + line + "]";
        // Searched line by line: a break inside "150 m/s" leaves no line holding all of it.
        whole = whole || line.find("150 m/s") != std::string::npos;
      }
    }
    // This phrase must stay unbroken too, since a break would put "][" inside it.
    EXPECT_NE(lines.find("Hit the ramp above"), std::string::npos) << lines;
    EXPECT_TRUE(whole) << size.width << "x" << size.height << ": " << lines;
  }
}

}  // namespace

}  // namespace objective_lines_test
